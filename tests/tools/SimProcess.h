#pragma once
// Runs the klbsim program from the build folder for the length of a test:
// started with the given options, stopped with SIGTERM and reaped when the
// object goes away.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace simtest {

class SimProcess {
public:
    // Standard output (the device line) goes to `outPath`, or nowhere.
    explicit SimProcess(const std::vector<std::string>& args, const std::string& outPath = "/dev/null")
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
        posix_spawn_file_actions_destroy(&fa);
    }
    ~SimProcess()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

}  // namespace simtest
