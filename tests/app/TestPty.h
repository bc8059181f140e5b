#pragma once
// A raw pseudo-terminal pair standing for a serial device: the slave path is
// what the workstation opens, the master end is the "sensor".

#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

struct TestPty {
    int master = -1;
    std::string slavePath;
    int slaveKeep = -1;  // keeps the line up while the engine reopens it

    TestPty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0) return;
        grantpt(master);
        unlockpt(master);
        slavePath = ptsname(master);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        slaveKeep = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        if (slaveKeep >= 0) {
            tcgetattr(slaveKeep, &t);
            cfmakeraw(&t);
            tcsetattr(slaveKeep, TCSANOW, &t);
        }
    }
    ~TestPty()
    {
        CloseSlaveKeep();
        CloseMaster();
    }
    void CloseMaster()
    {
        if (master >= 0) close(master);
        master = -1;
    }
    void CloseSlaveKeep()
    {
        if (slaveKeep >= 0) close(slaveKeep);
        slaveKeep = -1;
    }
    bool WriteAll(const std::vector<uint8_t>& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
};
