// klbtool: the workstation's recording files on the command line.
//
//   klbtool export FILE [--dismax N] [--time]   CSV of every record
//   klbtool info FILE [--dismax N]              entries with their sizes, record counts and time indexes
//   klbtool --help                     this list
//
// Exit codes: 0 success, 1 a file could not be read, 2 bad arguments.

#include "platform/AtomicFile.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/Render.h"

#include <cstdio>
#include <cstring>

namespace {

struct Command {
    const char* Name;
    int (*Run)(int argc, char** argv);
    const char* Usage;
};

// One row per subcommand.
const Command kCommands[] = {
    {"export", klbtool::RunExport,
     "klbtool export FILE [--dismax N] [--time]\n"
     "  prints every record as CSV: entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size;\n"
     "  --time adds utc_ms, the host's UTC time in ms since 1970 when the record's block was recorded\n"
     "  (from the entry's time index; empty, and said once on stderr, where the entry has none)\n"
     "klbtool export FILE --revolution K|all [--format csv|pcd] -o OUT\n"
     "  writes a scanner's K-th complete revolution (from 1) to OUT, or every one into the folder OUT;\n"
     "  CSV: angle_deg,distance_cm,x_cm,y_cm per point; PCD 0.7 ASCII: x y z in metres\n"},
    {"info", klbtool::RunInfo,
     "klbtool info FILE [--dismax N] [--revolutions]\n"
     "  prints every entry as CSV: entry,bytes,records,time_index,first_utc_ms,last_utc_ms\n"
     "  (time_index: yes, no, or damaged, when it was ignored; the times of its first and last block);\n"
     "  with --revolutions every complete revolution: revolution,number,first_record,last_record,points\n"
     "  (points: too long for a revolution of more than 1048576 records, which cannot be exported)\n"},
    {"render", klbtool::LaunchRender, "klbtool render FILE --mode M -o OUT.png [options]  (klbtool render --help)\n"},
};

void Usage(FILE* to)
{
    std::fputs("usage:\n", to);
    for (const Command& c : kCommands) std::fputs(c.Usage, to);
    std::fputs(
        "FILE is a recording archive (*.zip, any case) or a raw segment file (its time index: FILE.tix);\n"
        "--dismax N is the decoder's distance limit in cm (default 30000).\n",
        to);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        Usage(stderr);
        return klbtool::kExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        Usage(stdout);
        return std::fflush(stdout) == 0 ? klbtool::kExitOk : klbtool::kExitFile;
    }
    // A file being written that is stopped half way leaves nothing.
    klb::RemoveNewFilesOnStop();
    for (const Command& c : kCommands)
        if (std::strcmp(argv[1], c.Name) == 0) return c.Run(argc - 2, argv + 2);
    std::fprintf(stderr, "klbtool: unknown command '%s'\n", klbtool::Printable(argv[1]).c_str());
    Usage(stderr);
    return klbtool::kExitUsage;
}
