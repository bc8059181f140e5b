// Files written whole or not at all: a failure keeps the old file, leaves
// no new file behind and says why; a success keeps modes and links.

#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks that klb::AtomicFile and klb::WriteWholeFile replace a file completely or leave it alone,
// using real files in a temporary folder. Each test puts files there, writes through the library,
// then compares content, mode bits, links and the sorted folder listing with what it expects. The
// failures are rows of one table, each with a step that prepares the folder and a step that
// writes. Writes that must hit a file size limit run in a forked child, which sends its failure
// back through a pipe. The remaining tests cover a successful replacement and a writer destroyed
// before it commits.
class AtomicFileTest : public ::testing::Test {
public:  // the cases below reach the folder through a reference
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    static void Put(const std::string& path, const std::string& bytes)
    {
        // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before a caller changes its mode or reads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string Get(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Skips only "." and "..", so a leftover temporary file shows up even if its name starts with
    // a dot. readdir gives no fixed order, hence the sort. A folder that cannot be opened gives an
    // empty list.
    std::vector<std::string> Names(const std::string& sub = "") const
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir((sub.empty() ? dir_ : Path(sub)).c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay above dir_: members are initialized in declaration order, and dir_ takes its value
    // from tmp_.
    klbtest::TempDir tmp_{"klb-atomic"};
    const std::string dir_ = tmp_.Path();
};

// Runs `write` in a child process whose files may grow to `limitBytes` only
// (a write past it fails with EFBIG, as one on a full disk fails with
// ENOSPC), and hands back its failure.
klb::WriteFailure Limited(rlim_t limitBytes, const std::function<klb::WriteFailure()>& write)
{
    int pipe[2];
    // None together with -1 means the child could not be run or did not report. No row of the
    // failure table expects that pair, so it fails the checks there.
    if (::pipe(pipe) != 0) return {klb::WriteFault::None, -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // Lowering the hard limit cannot be undone without privilege, so it happens in the child
        // only. SIGXFSZ has to be ignored first: its default action would kill the child before
        // write could return EFBIG.
        const struct rlimit limit {
            limitBytes, limitBytes
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const klb::WriteFailure f = write();
        // The failure crosses the pipe as two ints, fault then error, and the parent reads them in
        // that order. _exit then ends the child without running exit handlers or flushing stdio
        // buffers copied from the parent.
        const int out[2] = {static_cast<int>(f.Fault), f.Error};
        (void)!::write(pipe[1], out, sizeof out);
        ::_exit(0);
    }
    ::close(pipe[1]);
    int in[2] = {-1, -1};
    // The parent has closed its own write end by now, so a child that dies without reporting gives
    // end of file here instead of blocking the read for good.
    const bool got = child > 0 && ::read(pipe[0], in, sizeof in) == sizeof in;
    ::close(pipe[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    if (!got) return {klb::WriteFault::None, -1};
    return {static_cast<klb::WriteFault>(in[0]), in[1]};
}

// Every failure has the same shape: what the name held before is still
// there, nothing else is left in the folder, and the reason is named.
TEST_F(AtomicFileTest, FailureKeepsTheOldFileAndLeavesNothing)
{
    const std::string old = "old settings\r\nkept\r\n";
    const std::string big(256 * 1024, 'x');
    // `error` is the errno value expected with the fault, and 0 for IsInput and NotRegular. Where
    // `text` ends in a system message, that part is the C library's wording for `error`.
    struct Case {
        const char* what;
        std::function<void(AtomicFileTest&)> arrange;  // beside "keep", which holds `old`
        std::function<klb::WriteFailure(AtomicFileTest&)> write;
        klb::WriteFault fault;
        int error;
        const char* text;
    } cases[] = {
        {"a file size limit mid-way (a full disk)", [](AtomicFileTest&) {},
         [&](AtomicFileTest& t) {
             return Limited(64 * 1024, [&] { return klb::WriteWholeFile(t.Path("keep"), big); });
         },
         klb::WriteFault::Write, EFBIG, "cannot write: File too large"},
        {"the limit hit by one of many writes", [](AtomicFileTest&) {},
         [&](AtomicFileTest& t) {
             // 64 blocks of 4096 bytes make 256 KiB, four times the limit, which 16 blocks already
             // fill. The loop stops at the first refused write, and Failure() is read whether
             // Write or Commit met the limit.
             return Limited(64 * 1024, [&] {
                 klb::AtomicFile f;
                 bool ok = f.Open(t.Path("keep"));
                 for (int i = 0; i < 64 && ok; ++i) ok = f.Write(big.data(), 4096);
                 if (ok) f.Commit();
                 return f.Failure();
             });
         },
         klb::WriteFault::Write, EFBIG, "cannot write: File too large"},
        {"the file being read, through a link",
         [](AtomicFileTest& t) { ASSERT_EQ(::symlink("keep", t.Path("link").c_str()), 0); },
         [&](AtomicFileTest& t) {
             return klb::WriteWholeFile(t.Path("link"), "new", {klb::IdentifyFile(t.Path("keep"))});
         },
         klb::WriteFault::IsInput, 0, "is the file being read: give the output another name"},
        {"the file being read, another spelling", [](AtomicFileTest&) {},
         [&](AtomicFileTest& t) {
             return klb::WriteWholeFile(t.dir_ + "/./keep", "new", {klb::IdentifyFile(t.Path("keep"))});
         },
         klb::WriteFault::IsInput, 0, "is the file being read: give the output another name"},
        {"the file being read, a hard link",
         [](AtomicFileTest& t) { ASSERT_EQ(::link(t.Path("keep").c_str(), t.Path("hard").c_str()), 0); },
         [&](AtomicFileTest& t) {
             // Both names belong to one inode, so comparing paths, even resolved ones, would not
             // find the match.
             return klb::WriteWholeFile(t.Path("keep"), "new", {klb::IdentifyFile(t.Path("hard"))});
         },
         klb::WriteFault::IsInput, 0, "is the file being read: give the output another name"},
        {"the second of the files being read", [](AtomicFileTest&) {},
         [&](AtomicFileTest& t) {
             // The first input does not exist. It must neither match the target nor hide the match
             // with the second.
             return klb::WriteWholeFile(t.Path("keep"), "new", klb::IdentifyFiles({t.Path("missing"), t.Path("keep")}));
         },
         klb::WriteFault::IsInput, 0, "is the file being read: give the output another name"},
        {"a folder", [](AtomicFileTest& t) { ASSERT_EQ(::mkdir(t.Path("sub").c_str(), 0777), 0); },
         [&](AtomicFileTest& t) { return klb::WriteWholeFile(t.Path("sub"), "new"); }, klb::WriteFault::Folder, EISDIR,
         "is a folder"},
        {"a FIFO", [](AtomicFileTest& t) { ASSERT_EQ(::mkfifo(t.Path("fifo").c_str(), 0666), 0); },
         [&](AtomicFileTest& t) { return klb::WriteWholeFile(t.Path("fifo"), "new"); }, klb::WriteFault::NotRegular, 0,
         "not a regular file (only regular files are written)"},
        {"a read-only file", [](AtomicFileTest& t) { ASSERT_EQ(::chmod(t.Path("keep").c_str(), 0444), 0); },
         [&](AtomicFileTest& t) { return klb::WriteWholeFile(t.Path("keep"), "new"); }, klb::WriteFault::ReadOnly,
         EACCES, "cannot replace it: Permission denied"},
        {"a folder that is not there", [](AtomicFileTest&) {},
         [&](AtomicFileTest& t) { return klb::WriteWholeFile(t.Path("none/new"), "new"); }, klb::WriteFault::Create,
         ENOENT, "cannot create: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Put(Path("keep"), old);
        ASSERT_EQ(::chmod(Path("keep").c_str(), 0640), 0);
        c.arrange(*this);
        // An ASSERT inside the arrange lambda returns from that lambda only, so the loop has to
        // look for the failure itself.
        if (HasFatalFailure()) return;
        // Taken after arrange, so the links, folders or FIFOs it made belong to the expected
        // listing and only leftovers of the write differ.
        const std::vector<std::string> before = Names();
        const klb::WriteFailure f = c.write(*this);
        EXPECT_EQ(f.Fault, c.fault);
        EXPECT_EQ(f.Error, c.error) << std::strerror(f.Error);
        EXPECT_EQ(klb::FailureText(f), c.text);
        EXPECT_EQ(Get(Path("keep")), old);
        EXPECT_EQ(Names(), before);
    }
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsModeAndLinks)
{
    Put(Path("real"), "old");
    // A new file under the common umask 022 would get 0644, so finding 0604 afterwards shows that
    // the mode was carried over.
    ASSERT_EQ(::chmod(Path("real").c_str(), 0604), 0);
    // Run as root, a file of someone else's stays theirs.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(Path("real").c_str(), 4242, 4343), 0);
    }
    ASSERT_EQ(::symlink("real", Path("link").c_str()), 0);
    const klb::WriteFailure f = klb::WriteWholeFile(Path("link"), "new text");
    EXPECT_EQ(f.Fault, klb::WriteFault::None) << klb::FailureText(f);
    EXPECT_EQ(Get(Path("real")), "new text");
    struct stat st {};
    // lstat looks at the link itself; the stat further down follows it to the real file.
    ASSERT_EQ(::lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
    ASSERT_EQ(::stat(Path("real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_gid, 4343u);
    }

    // A new file gets the mode a new file gets.
    const mode_t mask = ::umask(027);
    const klb::WriteFailure g = klb::WriteWholeFile(Path("fresh"), "");
    ::umask(mask);
    EXPECT_EQ(g.Fault, klb::WriteFault::None) << klb::FailureText(g);
    ASSERT_EQ(::stat(Path("fresh").c_str(), &st), 0);
    // 0666 without the bits of umask 027 is 0640. The umask belongs to the whole process, so it is
    // put back before any check can leave the test.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"fresh", "link", "real"}));
}

// A file not committed (the writer gave up, or was destroyed) leaves the
// target as it was and nothing beside it.
TEST_F(AtomicFileTest, UncommittedFileLeavesNothing)
{
    Put(Path("keep"), "old");
    {
        klb::AtomicFile f;
        ASSERT_TRUE(f.Open(Path("keep")));
        ASSERT_TRUE(f.Write("new", 3));
        // While the writer is open, its unfinished file stands beside "keep". The end of this
        // block destroys the writer, which has to remove that file.
        EXPECT_EQ(Names().size(), 2u);
    }
    EXPECT_EQ(Get(Path("keep")), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"keep"});
}

}  // namespace
