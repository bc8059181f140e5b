#pragma once
// `klbsim --bootloader` as a child process for the end-to-end test and the
// benchmark, and a wait that serves the GUI thread's events meanwhile.

#include "tests/upgrade/UpgradeTestSupport.h"

#include <QCoreApplication>

#include <csignal>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace upgradetest {

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the simulated boot loader with its standard output in a file.
class Simulator {
public:
    Simulator(const std::vector<std::string>& args, const std::string& outPath) : out_(outPath)
    {
        const char* dir = std::getenv("KLB_BUILD_DIR");
        std::vector<std::string> all{std::string(dir ? dir : ".") + "/klbsim", "--bootloader"};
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
    ~Simulator()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return started_; }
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
    // The exit status once it ended by itself, or -1.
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

inline bool ServeUntil(const std::function<bool()>& done, int seconds)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace upgradetest
