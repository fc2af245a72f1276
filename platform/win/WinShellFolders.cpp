/*
 * Hands out one folder lookup, and only for the name pair shfolder.dll and SHGetFolderPathA. The
 * lookup maps three folder identifiers to XDG paths taken from the environment, falls back to
 * paths under HOME, and copies the answer into the caller's fixed-size buffer.
 */
#include "win/WinShellFolders.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr long kFailed = -1;

std::string FromEnvironment(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? std::string(value) : std::string();
}

// The XDG base directories stand for the shell's folders.
std::string FolderPath(int folder)
{
    const std::string home = FromEnvironment("HOME");
    switch (folder)
    {
    case kWinFolderPersonal:
    {
        // A non-empty XDG variable wins; otherwise the path under HOME is used, and with no HOME
        // the folder is unknown.
        std::string documents = FromEnvironment("XDG_DOCUMENTS_DIR");
        if (!documents.empty())
            return documents;
        return home.empty() ? std::string() : home + "/Documents";
    }
    case kWinFolderAppData:
    {
        std::string config = FromEnvironment("XDG_CONFIG_HOME");
        if (!config.empty())
            return config;
        return home.empty() ? std::string() : home + "/.config";
    }
    case kWinFolderCommonAppData:
        return "/etc/xdg";
    default:
        return std::string();
    }
}

long ShGetFolderPathA(int folder, char* path)
{
    if (path == nullptr)
        return kFailed;
    const std::string answer = FolderPath(folder);
    // A path of 264 characters or more does not fit with its terminator, so the buffer is emptied
    // and -1 is returned.
    if (answer.empty() || answer.size() + 1 > kWinShellPathSize)
    {
        path[0] = '\0';
        return kFailed;
    }
    std::memcpy(path, answer.c_str(), answer.size() + 1);
    return 0;
}

} // namespace

WinShGetFolderPathFn WinLoadShellFolderFunction(const char* library, const char* function)
{
    if (library == nullptr || function == nullptr || std::strcmp(library, "shfolder.dll") != 0 ||
        std::strcmp(function, "SHGetFolderPathA") != 0)
        return nullptr;
    return &ShGetFolderPathA;
}
