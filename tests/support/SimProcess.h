#pragma once
// Runs the klbsim program from the build folder for the length of a test:
// started with the given options (add "--bootloader" for the boot loader),
// its standard output (the device line and reports) in a file, asked to
// stop with SIGTERM and reaped when the object goes away.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
    explicit SimProcess(const std::vector<std::string>& args, const std::string& outPath = "/dev/null")
        : out_(outPath)
    {
        const char* dir = std::getenv("KLB_BUILD_DIR");
        std::vector<std::string> all{std::string(dir ? dir : ".") + "/klbsim"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

}  // namespace klbtest
