#pragma once
// Free functions on path text and the file system. Paths are POSIX; a backslash in a path
// (as written in project and description files) is read as a separator, and paths this
// module builds use "/". Narrow text is in the ANSI code page; wide forms convert through it.
// Recursive operations never follow a symbolic link.
#include <cstdint>
#include <string>
#include <vector>

namespace GeFile
{

// --- path pieces ---

// The joined path, or empty when it would be longer than 259 characters.
std::string MakePath(const std::string& drive, const std::string& directory, const std::string& name,
                     const std::string& extension);
std::wstring MakePath(const std::wstring& drive, const std::wstring& directory, const std::wstring& name,
                      const std::wstring& extension);
// The directory keeps its trailing separator, the extension its dot; the drive is always
// empty here. When a piece is longer than 511 characters all four are emptied.
void SplitPath(std::string path, std::string& drive, std::string& directory, std::string& name,
               std::string& extension);
void SplitPath(const std::wstring& path, std::wstring& drive, std::wstring& directory, std::wstring& name,
               std::wstring& extension);
std::string ChangeExtension(const std::string& path, const std::string& extension);
std::string DirectoryPart(const std::string& path);
std::wstring DirectoryPart(const std::wstring& path);
std::string FileNamePart(const std::string& path);
// The directory above the path, by its text alone ("/a/b/" gives "/a", "/a" gives "/").
std::wstring ParentDirectory(const std::wstring& path);
std::string ParentDirectory(const std::string& path);
bool IsCompletePath(const std::string& path);

// --- files ---

// True when the entry can be opened for reading and is no directory.
bool FileExists(const std::string& path);
// Last write time in 100-nanosecond units since 1601-01-01 (files and directories).
bool GetWriteTime(const std::string& path, uint64_t& fileTime);
// The existing path's absolute form, when it fits in 260 characters.
bool LongPathName(const std::string& path, std::string& result);
bool LongPathName(const std::wstring& path, std::wstring& result);
// False, leaving `text` alone, for an unreadable file or one that is not valid UTF-8. A
// byte-order mark stays in the text as U+FEFF.
bool ReadUtf8TextFile(const std::string& path, std::wstring& text);
// Writes the file whole (no byte-order mark) or not at all: false, with any old file left
// as it was, when the text has a value without a UTF-8 form or the file cannot be written.
bool WriteUtf8TextFile(const std::string& path, const std::wstring& text);

// --- directories ---

// True when the directory exists afterwards. A single relative name is never created.
bool CreateDirectoryRecursive(const std::string& path);
// Copies every entry whose name does not begin with "." (links as links); true only when
// everything was copied. `error` (may be null) receives the first failure's text.
bool CopyDirectoryTree(const std::string& source, const std::string& destination, std::string* error);
// Deletes what the directory holds (links as links) and keeps the directory; failures of
// single deletions are ignored. True when the directory could be listed.
bool DeleteDirectoryContents(const std::wstring& directory);
bool DeleteDirectoryContents(const std::string& directory);
// Appends the paths of the matching files (directories) and answers how many were appended.
// Patterns use "*" and "?", matched without regard to case; "*.*" matches every name.
size_t FindFiles(const std::string& pattern, const std::string& directory, std::vector<std::string>& out,
                 bool recursive);
size_t FindDirectories(const std::string& pattern, const std::string& directory,
                       std::vector<std::string>& out, bool recursive);
// The temporary directory, or its subdirectory `name`, created when missing; empty when it
// cannot be created.
std::string TempDirectory(const std::string& name);

// --- path resolution ---

// Removes "." and ".." components; false (result empty) when ".." would climb above the
// first component. Components are joined with "/"; a leading "//" is kept.
bool NormalisePath(const std::wstring& path, std::wstring& result);
bool NormalisePath(const std::string& path, std::string& result);
// The path made absolute against `base` and normalised; a path holding one of the host's
// argument variables counts as absolute, and ".." never climbs above a variable. A path with a
// ".." after a folder that is a link on this machine is left as it is, so that it still reaches
// what the system reaches by it.
std::wstring ResolvePath(const std::wstring& base, const std::wstring& path);
std::string ResolvePath(const std::string& base, const std::string& path);

} // namespace GeFile
