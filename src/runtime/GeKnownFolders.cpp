/*
 * Answers shell folder paths through one function looked up when the single instance is built.
 * Each named accessor passes its folder code to Query, which copies the filled buffer into the
 * caller's string.
 */
#include "runtime/GeKnownFolders.h"

namespace GeFile
{

SpecialFolders::SpecialFolders() : query_(WinLoadShellFolderFunction("shfolder.dll", "SHGetFolderPathA")) {}

SpecialFolders& SpecialFolders::Instance()
{
    static SpecialFolders instance;
    return instance;
}

bool SpecialFolders::Documents(std::string& path) const
{
    return Query(kWinFolderPersonal, path);
}

bool SpecialFolders::CommonAppData(std::string& path) const
{
    return Query(kWinFolderCommonAppData, path);
}

bool SpecialFolders::AppData(std::string& path) const
{
    return Query(kWinFolderAppData, path);
}

bool SpecialFolders::Query(int folder, std::string& path) const
{
    path.clear();
    if (query_ == nullptr)
        return false;
    char buffer[kWinShellPathSize] = {};
    // Any nonzero answer is a failure, and path stays empty.
    if (query_(folder, buffer) != 0)
        return false;
    path = buffer;
    return true;
}

} // namespace GeFile
