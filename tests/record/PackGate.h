#pragma once
// A seam for the recorder's packing thread: holds it before the file whose
// name ends with a given text until the test releases it, and keeps the
// order in which files came to be packed.

#include "record/Logfile.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class PackGate {
public:
    explicit PackGate(std::string hold) : hold_(std::move(hold)) {}
    void Install(TLogFile& rec)
    {
        rec.SetPackGate([this](const std::string& file) {
            std::unique_lock<std::mutex> lock(m_);
            seen_.push_back(std::filesystem::path(file).filename().string());
            if (file.size() < hold_.size() || file.compare(file.size() - hold_.size(), hold_.size(), hold_) != 0)
                return;
            held_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_; });
        });
    }
    void WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return held_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> lock(m_);
        return seen_;
    }

private:
    std::string hold_;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, released_ = false;
    std::vector<std::string> seen_;
};

