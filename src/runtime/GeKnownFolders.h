#pragma once
// The user's special folders through the shell's folder library, loaded once per process.
#include "win/WinShellFolders.h"

#include <string>

namespace GeFile
{

class SpecialFolders
{
public:
    // The process-wide instance, created on first use.
    static SpecialFolders& Instance();

    bool Documents(std::string& path) const;
    bool CommonAppData(std::string& path) const;
    bool AppData(std::string& path) const;
    // Empties `path`; on success fills it and answers true.
    bool Query(int folder, std::string& path) const;

    SpecialFolders(const SpecialFolders&) = delete;
    SpecialFolders& operator=(const SpecialFolders&) = delete;

private:
    SpecialFolders();
    WinShGetFolderPathFn query_;
};

} // namespace GeFile
