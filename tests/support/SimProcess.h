#pragma once
// Runs the klbsim program from the build folder for the length of a test:
// started with the given options (add "--bootloader" for the boot loader),
// no input, its standard output (the device line and reports, or the stream
// itself with --stdout) in a file and its errors in another or the test's,
// asked to stop with SIGTERM and reaped when the object goes away.
// RunToEnd runs it to its end and returns what it wrote.

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace klbtest {

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class SimProcess {
public:
    // errPath empty: errors go where the test's own go. `program`: another
    // program of the build folder (the recording service).
    explicit SimProcess(const std::vector<std::string>& args, const std::string& outPath = "/dev/null",
                        const std::string& errPath = "", const std::string& program = "klbsim")
        : out_(outPath)
    {
        const char* dir = std::getenv("KLB_BUILD_DIR");
        std::vector<std::string> all{std::string(dir ? dir : ".") + "/" + program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!errPath.empty())
            posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        started_ = pid_ > 0;
        posix_spawn_file_actions_destroy(&fa);
    }
    // A simulator that does not stop when asked is killed: a test must not
    // hang on it.
    ~SimProcess()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 250; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return started_; }
    // Sends a signal while it runs; false when it has ended.
    bool Signal(int sig) { return Running() && kill(pid_, sig) == 0; }
    // Started and not ended by itself yet.
    bool Running() { return started_ && !Ended(); }
    std::string Output() const { return ReadAll(out_); }
    // Whether it has ended by itself (without waiting); then ExitStatus().
    bool Ended()
    {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return started_ && pid_ <= 0;
    }
    // The exit status, -1 while it runs or when a signal ended it.
    int ExitStatus() const { return exit_; }
    // The exit status once it ended by itself within `seconds`, or -1.
    int Wait(int seconds)
    {
        for (int i = 0; i < seconds * 50 && !Ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return exit_;
    }

private:
    std::string out_;
    pid_t pid_ = -1;
    bool started_ = false;
    int exit_ = -1;
};

using TempFolder = TempDir;

// What a simulator run to its end left: its exit status (-1 when it did not
// start, was ended by a signal or ran past a minute) and its output.
struct SimRun {
    int exit = -1;
    std::string out, err;
};

inline SimRun RunToEnd(const std::vector<std::string>& args)
{
    TempFolder dir;
    const std::string out = dir.Path() + "/out", err = dir.Path() + "/err";
    SimRun r;
    {
        SimProcess sim(args, out, err);
        if (!sim.Started()) return r;
        r.exit = sim.Wait(60);
    }
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

}  // namespace klbtest
