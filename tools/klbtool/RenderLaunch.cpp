/*
 * Hands the render command to the helper program by replacing the running process. The folder of
 * the running executable is read from /proc, two candidate paths are built from it, and execv is
 * tried on each in turn. A successful execv does not return, so the code after that call deals
 * with failure alone.
 */
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/Render.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace klbtool {

namespace {

constexpr const char* kHelper = "klbtool-render";

// The folder of the running executable, "" when it cannot be told.
std::string ExecutableFolder()
{
    std::string path(4096, '\0');
    // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
    // counts as unknown.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

int LaunchRender(int argc, char** argv)
{
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "klbtool: cannot find %s: the running program's folder is unknown\n", kHelper);
        return kExitFile;
    }
    // The root folder becomes an empty prefix, so the joined path is /klbtool-render, without a
    // doubled slash.
    const std::string base = folder == "/" ? std::string() : folder;
    const std::string places[] = {base + "/" + kHelper, base + "/../libexec/klbws/" + kHelper};
    std::vector<char*> args;
    args.reserve(static_cast<size_t>(argc) + 2);
    args.push_back(nullptr);  // the program's own name, set per place
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);

    // Output still buffered in stdio would vanish with the old process image.
    std::fflush(nullptr);
    int why = ENOENT;
    for (const std::string& place : places) {
        args[0] = const_cast<char*>(place.c_str());
        ::execv(place.c_str(), args.data());
        // Missing here: try the next place; any other failure is the answer.
        if (errno != ENOENT && errno != ENOTDIR) {
            std::fprintf(stderr, "klbtool: cannot run %s: %s\n", Printable(place).c_str(), std::strerror(errno));
            return kExitFile;
        }
        why = errno;
    }
    std::fprintf(stderr, "klbtool: %s is missing (looked for it in %s and %s): %s\n", kHelper,
                 Printable(folder).c_str(), Printable(base + "/../libexec/klbws").c_str(), std::strerror(why));
    return kExitFile;
}

}  // namespace klbtool
