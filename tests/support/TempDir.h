#pragma once
// A folder of its own in the temporary folder for the length of a test (or
// a benchmark), removed with what it holds when the object goes away. The
// prefix names it, so one left by a crashed run says whose it was.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace klbtest {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "klb-test")
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = tmpl;
        text_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return text_; }
    const std::filesystem::path& path() const { return path_; }
    // The path of `name` in the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return File(name); }
    // Sorted names of what the folder holds.
    std::vector<std::string> List() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Writes `bytes` as the file `name` and returns its path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string p = File(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Removes what the folder holds and keeps the folder.
    void Clear() const
    {
        for (const auto& e : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(e.path());
    }

private:
    std::filesystem::path path_;
    std::string text_;
};

}  // namespace klbtest
