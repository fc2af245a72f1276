#pragma once
// The IDE's help launcher. There is no help viewer here: each lookup is recorded with its help
// tag, for the host or a test to read. Thread-safe.
#include <mutex>
#include <string>
#include <vector>

class UxHelpLauncher
{
public:
    static UxHelpLauncher& Instance();

    // Opens the help page of the tag.
    void ContextHelpLookup(const std::string& helpTag);
    // The tags looked up so far, oldest first.
    std::vector<std::string> LookedUp() const;

private:
    UxHelpLauncher() = default;

    mutable std::mutex mutex_;
    std::vector<std::string> lookedUp_;
};
