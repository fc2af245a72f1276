#pragma once
// The shell's folder library: the current path of a special folder by its identifier.
#include <cstddef>

// The folder query of the shell library: no window, no user token. Writes a zero-terminated
// path into `path` (room for `kWinShellPathSize` characters); 0 on success.
using WinShGetFolderPathFn = long (*)(int folder, char* path);
constexpr size_t kWinShellPathSize = 264;

constexpr int kWinFolderPersonal = 5;
constexpr int kWinFolderAppData = 26;
constexpr int kWinFolderCommonAppData = 35;

// Loads the shell folder library named `library` and looks up `function`; nullptr when
// either is missing. The one library is "shfolder.dll" with "SHGetFolderPathA".
WinShGetFolderPathFn WinLoadShellFolderFunction(const char* library, const char* function);
