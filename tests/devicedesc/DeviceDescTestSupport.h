#pragma once
// Scratch directories, files and captured warnings for the device description tests.
#include "devicedesc/DdfWarning.h"
#include "runtime/DbuMessages.h"

#include <filesystem>
#include <string>
#include <vector>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes the file (creating directories) and returns its absolute name.
    std::string Write(const std::string& relativeName, const std::string& content) const;

private:
    std::filesystem::path path_;
};

// The warnings that reach the host log while an instance lives.
class WarningLog
{
public:
    WarningLog();
    ~WarningLog();

    const std::vector<std::string>& Lines() const;
    void Clear();

    // The line the reporters write for text `id` citing `args`, composed the same way the
    // readers compose it, so assertions hold whatever the texts and their routing become.
    template <typename... Args> static std::string Expected(uint32_t id, const Args&... args)
    {
        BeginExpectation();
        ReportDdfWarning(id, args...);
        return EndExpectation();
    }

    bool Contains(const std::string& line) const;

private:
    static void BeginExpectation();
    static std::string EndExpectation();
};

// The test data directory of this program.
std::filesystem::path DeviceDescDataDir();
