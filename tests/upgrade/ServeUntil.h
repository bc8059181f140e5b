#pragma once
// A wait for a condition that serves the GUI thread's events meanwhile, for
// the upgrade end-to-end test and the benchmark.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace upgradetest {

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
