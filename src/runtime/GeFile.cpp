/*
 * Path and file helpers for a POSIX system that accept Windows-style text. Backslashes count as
 * separators and are turned into slashes, and each wide form converts through GeUnicode to the
 * narrow form or back. Resolution joins a relative path to a base unless the path stands on its
 * own, then collapses "." and ".." only where that cannot change which entry is meant. Listing,
 * copying and deleting walk directories in sorted name order and use lstat, so links are copied
 * and removed as links and never entered. Files are written under GeFileReplacer's temporary name
 * and then committed.
 */
#include "runtime/GeFile.h"

#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "runtime/GeFileReplacer.h"
#include "runtime/GePath.h"
#include "runtime/GeString.h"
#include "runtime/GeUnicode.h"
#include "win/WinCodePage.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fnmatch.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace GeFile
{

namespace
{

// MakePath answers empty, and LongPathName fails, for a path of this many characters or more.
constexpr size_t kMaxPath = 260;
constexpr size_t kMaxDrive = 5;
// SplitPath clears all four pieces when the directory, name or extension exceeds this many
// characters.
constexpr size_t kMaxPiece = 511;

bool IsSeparator(wchar_t ch)
{
    return ch == L'/' || ch == L'\\';
}

bool IsSeparator(char ch)
{
    return ch == '/' || ch == '\\';
}

// Turns every backslash into a slash, for narrow and wide text alike; the text is taken by value
// and returned changed.
template <typename Text> Text WithSlashes(Text text)
{
    std::replace(text.begin(), text.end(), static_cast<typename Text::value_type>('\\'),
                 static_cast<typename Text::value_type>('/'));
    return text;
}

// A slash is added only when the directory does not already end in a separator: "a/" or "a" with
// "b" gives "a/b", and an empty directory gives the name alone.
std::string JoinName(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    return IsSeparator(directory.back()) ? directory + name : directory + "/" + name;
}

// The host's directory variables: a path holding one is complete once expanded.
constexpr std::array<const wchar_t*, 14> kDirectoryVariables = {
    L"$VT_DIR$",       L"$WS_DIR$",    L"$TOOLKIT_DIR$", L"$PROJ_DIR$",   L"$PROJ_PATH$",
    L"$LIST_DIR$",     L"$OBJ_DIR$",   L"$EXE_DIR$",     L"$TARGET_DIR$", L"$TARGET_PATH$",
    L"$TARGET_BPATH$", L"$FILE_PATH$", L"$FILE_BPATH$",  L"$FILE_DIR$",
};

bool HoldsDirectoryVariable(const std::wstring& path)
{
    // A plain substring search: a variable counts anywhere in the path, not only at its start.
    return std::any_of(kDirectoryVariables.begin(), kDirectoryVariables.end(),
                       [&](const wchar_t* variable) { return path.find(variable) != std::wstring::npos; });
}

// A path that begins with a user variable whose expansion is a complete path.
bool BeginsWithCompleteUserVariable(const std::wstring& path)
{
    std::string narrow = GeUnicode::WideToAnsi(path);
    GeString::Trim(narrow);
    if (narrow.empty())
        return false;
    // Each name in the host's "userArgVars" index is tried as "$name$" at the start of the path.
    for (const std::string& name : UxIndexedArgVarExpander::GetIndex("userArgVars"))
    {
        const std::string variable = "$" + name + "$";
        if (!GeString::StartsWith(narrow, variable))
            continue;
        std::string expanded = variable;
        // Up to three rounds of expansion let a variable whose value holds another variable still
        // reach a complete path. The loop stops early when expansion fails or changes nothing.
        // Only the variable itself is expanded and tested, not the rest of the path.
        for (int pass = 0; pass < 3; ++pass)
        {
            std::string before = expanded;
            std::string error;
            if (!UxExpandSingleArgVars(expanded, false, error) || expanded == before)
                break;
            if (IsCompletePath(expanded))
                return true;
        }
    }
    return false;
}

bool IsAbsoluteForResolution(const std::wstring& path)
{
    // A leading slash or backslash, a directory variable anywhere, or a leading user variable that
    // expands to a complete path makes ResolvePath ignore the base.
    if (!path.empty() && IsSeparator(path[0]))
        return true;
    return HoldsDirectoryVariable(path) || BeginsWithCompleteUserVariable(path);
}

// Whether a ".." of the path follows a folder that is a link on this machine: the system climbs
// out of the folder the link leads to, which the text does not tell.
bool ClimbsOutOfALink(const std::wstring& path)
{
    // Walks the path component by component. At each ".." it checks with symlink_status, which
    // does not follow the link, whether the part walked so far is a link. A failed check counts as
    // no link, and a relative path is checked from the current directory.
    fs::path walked;
    for (const fs::path& step : fs::path(GeUnicode::WideToAnsi(path)))
    {
        boost::system::error_code error;
        if (step == ".." && !walked.empty() && fs::is_symlink(fs::symlink_status(walked, error)))
            return true;
        walked /= step;
    }
    return false;
}

// ".." may climb freely except above an argument variable, or out of a linked folder.
bool MayNormalise(const std::wstring& path)
{
    // A path that starts with ".." is left unchanged.
    if (path.compare(0, 2, L"..") == 0 || ClimbsOutOfALink(path))
        return false;
    const GePath walked(WithSlashes(path));
    // depth counts the components a later ".." may still remove. It starts high, so a path with no
    // variable is never limited, and it drops to 0 at each "$...$" component. For example,
    // "$PROJ_DIR$/a/../.." gives depth 0, then 1, then 0, and the second ".." is refused.
    long depth = 1000000;
    for (GePath::Iterator it = walked.Begin(), end = walked.End(); it != end; ++it)
    {
        const std::wstring component = GePath(*it).WString();
        if (component.size() >= 2 && component.front() == L'$' && component.back() == L'$')
            depth = 0;
        else if (component == L"..")
        {
            if (depth == 0)
                return false;
            --depth;
        }
        else if (component != L".")
            ++depth;
    }
    return true;
}

// Lists a directory's entry names, or the current directory's when the name is empty, sorted by
// std::string's case-sensitive order and without "." and "..". listed is false when the directory
// cannot be opened or a listing step fails; the names gathered so far are still returned.
std::vector<std::string> SortedEntryNames(const std::string& directory, bool& listed)
{
    std::vector<std::string> names;
    boost::system::error_code error;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), error);
    listed = !error;
    if (error)
        return names;
    for (const fs::directory_iterator end; it != end; it.increment(error))
    {
        if (error)
            break;
        names.push_back(it->path().filename().string());
    }
    if (error)
        listed = false;
    std::sort(names.begin(), names.end());
    return names;
}

bool MatchesPattern(const std::string& pattern, const std::string& name)
{
    // "*.*" matches even names without a dot; other patterns go to fnmatch, ignoring case.
    if (pattern == "*.*" || pattern == "*")
        return true;
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

enum class EntryKind
{
    Missing,
    Directory,
    File,
    Link,
    Special,
};

// lstat reports a link as Link whatever it points to, and any lstat failure counts as Missing.
EntryKind KindOf(const std::string& path)
{
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0)
        return EntryKind::Missing;
    if (S_ISDIR(entry.st_mode))
        return EntryKind::Directory;
    if (S_ISREG(entry.st_mode))
        return EntryKind::File;
    if (S_ISLNK(entry.st_mode))
        return EntryKind::Link;
    return EntryKind::Special;
}

// Unlike KindOf, this follows links, so a link to a directory counts as a directory.
bool IsDirectoryFollowingLinks(const std::string& path)
{
    struct stat entry;
    return stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

// The pattern may carry a directory part. It is resolved against directory and split at its last
// slash. The entries of that folder whose names match the rest, and whose kind (following links)
// is the one asked for, are appended as full paths. The count returned includes entries appended
// by nested calls.
size_t FindEntries(const std::string& pattern, const std::string& directory, std::vector<std::string>& out,
                   bool recursive, bool wantDirectories)
{
    const std::string listing = ResolvePath(directory, pattern);
    std::string listingDirectory;
    std::string namePattern;
    // A pattern without a slash lists the current directory and appends bare names; "/x*" lists
    // the root.
    if (!GeString::SplitAtLast(listing, "/", &listingDirectory, &namePattern))
        namePattern = listing;
    else if (listingDirectory.empty())
        listingDirectory = "/";
    bool listed = false;
    size_t count = 0;
    for (const std::string& name : SortedEntryNames(listingDirectory, listed))
    {
        if (!MatchesPattern(namePattern, name))
            continue;
        const std::string full = JoinName(listingDirectory, name);
        if (IsDirectoryFollowingLinks(full) == wantDirectories)
        {
            out.push_back(full);
            ++count;
        }
    }
    if (!recursive)
        return count;
    // Recursion walks the subfolders of directory itself, not those of the pattern's folder, and
    // passes the pattern on unchanged.
    const std::string resolved = ResolvePath(directory, std::string());
    for (const std::string& name : SortedEntryNames(resolved, listed))
    {
        const std::string full = JoinName(resolved, name);
        // A linked directory is reported but never entered.
        if (KindOf(full) == EntryKind::Directory)
            count += FindEntries(pattern, full, out, true, wantDirectories);
    }
    return count;
}

std::string SystemMessage(int error)
{
    // strerror's text, cut to 1023 characters, with trailing line ends and spaces removed.
    std::string message = std::strerror(error);
    if (message.size() > 1023)
        message.resize(1023);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

void SetCopyError(std::string* error, const std::string& target, int code)
{
    // A null pointer means the caller wants no text; code 0 gives a message without a reason line.
    if (error == nullptr)
        return;
    if (code != 0)
        *error = " Failed to copy file: \"" + target + "\"\n Reason: " + SystemMessage(code);
    else
        *error = " Failed to copy file \"" + target + "\"\n";
}

// Copies one regular file whole; the copy is writable by its owner even when the source is
// read-only.
bool CopyOneFile(const std::string& from, const std::string& to, int& code)
{
    // code stays 0 on success; otherwise it holds the errno value that SetCopyError turns into a
    // reason.
    code = 0;
    struct stat source;
    if (stat(from.c_str(), &source) != 0)
    {
        code = errno;
        return false;
    }
    std::ifstream in(from, std::ios::binary);
    if (!in)
    {
        code = errno != 0 ? errno : EACCES;
        return false;
    }
    // The bytes go to the replacer's temporary name; Commit is reached only after they are all
    // written and closed.
    GeFileReplacer replacer(to);
    if (!replacer.Create())
    {
        code = errno;
        return false;
    }
    {
        std::ofstream out(replacer.TempName(), std::ios::binary | std::ios::trunc);
        // Streaming rdbuf copies the whole source, and operator<< sets failbit when it inserts no
        // characters at all.
        if (!out || !(out << in.rdbuf()))
        {
            // An empty source makes the copy loop report nothing copied; that is no error.
            if (!(out && in.peek() == std::char_traits<char>::eof() && source.st_size == 0))
            {
                code = errno != 0 ? errno : EIO;
                return false;
            }
            // Clearing the failbit left by an empty copy lets the checks after close see only real
            // errors.
            out.clear();
        }
        out.close();
        // Closing flushes, so a write error that appears only on flush is caught here.
        if (!out || in.bad())
        {
            code = errno != 0 ? errno : EIO;
            return false;
        }
    }
    (void)chmod(replacer.TempName().c_str(), (source.st_mode & 07777) | S_IWUSR);
    // By this point the temporary file carries the source's mode bits plus owner write; a failed
    // chmod is ignored.
    if (!replacer.Commit())
    {
        code = errno;
        return false;
    }
    return true;
}

bool CopyLink(const std::string& from, const std::string& to, int& code)
{
    boost::system::error_code error;
    // An existing file or link at the target is removed first, because copy_symlink does not
    // overwrite; a directory there is left in place, and the copy then fails.
    if (KindOf(to) != EntryKind::Missing && KindOf(to) != EntryKind::Directory)
        fs::remove(to, error);
    fs::copy_symlink(from, to, error);
    code = error ? error.value() : 0;
    return !error;
}

// Whether `inner` is `outer` or lies below it, comparing their real locations.
bool LiesWithin(const std::string& inner, const std::string& outer)
{
    boost::system::error_code error;
    // The outer folder must exist for canonical. The inner path need not exist yet, because
    // weakly_canonical resolves only the part that does.
    const fs::path outerReal = fs::canonical(outer, error);
    if (error)
        return false;
    const fs::path innerReal = fs::weakly_canonical(fs::absolute(inner), error);
    if (error)
        return false;
    auto outerIt = outerReal.begin();
    auto innerIt = innerReal.begin();
    // Every component of the outer path must match the inner one in turn: "/a/b" lies within "/a",
    // but "/ab" does not.
    for (; outerIt != outerReal.end(); ++outerIt, ++innerIt)
    {
        if (innerIt == innerReal.end() || *innerIt != *outerIt)
            return false;
    }
    return true;
}

bool CopyTree(const std::string& source, const std::string& destination, std::string* error)
{
    // Copies in sorted order and skips names that start with a dot. A failed file, link or
    // directory creation stops the copy at once; a failed subtree only marks the copy incomplete.
    if (!CreateDirectoryRecursive(destination))
        return false;
    bool listed = false;
    const std::vector<std::string> names = SortedEntryNames(source, listed);
    if (!listed)
        return false;
    bool complete = true;
    for (const std::string& name : names)
    {
        if (name.front() == '.')
            continue;
        const std::string from = JoinName(source, name);
        const std::string to = JoinName(destination, name);
        int code = 0;
        switch (KindOf(from))
        {
        case EntryKind::Directory:
            // An existing directory at the target is accepted; anything else there stops the copy.
            if (mkdir(to.c_str(), 0777) != 0 && !(errno == EEXIST && KindOf(to) == EntryKind::Directory))
            {
                SetCopyError(error, to, errno);
                return false;
            }
            // A subtree that could not be copied whole makes the whole copy fail, but the
            // remaining entries are still copied.
            if (!CopyTree(from, to, complete ? error : nullptr))
                complete = false;
            break;
        case EntryKind::File:
            if (!CopyOneFile(from, to, code))
            {
                SetCopyError(error, to, code);
                return false;
            }
            break;
        case EntryKind::Link:
            if (!CopyLink(from, to, code))
            {
                SetCopyError(error, to, code);
                return false;
            }
            break;
        case EntryKind::Missing:
        case EntryKind::Special:
            // An entry that is a pipe, a device or another special kind, or one that vanished
            // after the listing, stops the copy with a message that has no reason line.
            SetCopyError(error, to, 0);
            return false;
        }
    }
    // False when any subtree failed; the error text then describes the first failure.
    return complete;
}

void DeleteContents(const std::string& directory)
{
    bool listed = false;
    for (const std::string& name : SortedEntryNames(directory, listed))
    {
        const std::string full = JoinName(directory, name);
        if (KindOf(full) == EntryKind::Directory)
        {
            DeleteContents(full);
            (void)rmdir(full.c_str());
        }
        else
        {
            // Links go as links: what they name is never touched.
            (void)unlink(full.c_str());
        }
    }
}

} // namespace

// --- path pieces ---

std::string MakePath(const std::string& drive, const std::string& directory, const std::string& name,
                     const std::string& extension)
{
    // Adds a slash after the directory and a dot before the extension only when they are missing:
    // "", "a", "b", "txt" gives "a/b.txt".
    std::string path = drive;
    if (!directory.empty())
    {
        path += directory;
        if (!IsSeparator(directory.back()))
            path.push_back('/');
    }
    path += name;
    if (!extension.empty())
    {
        if (extension.front() != '.')
            path.push_back('.');
        path += extension;
    }
    return path.size() < kMaxPath ? path : std::string();
}

std::wstring MakePath(const std::wstring& drive, const std::wstring& directory, const std::wstring& name,
                      const std::wstring& extension)
{
    // Each piece is converted to narrow text, so the narrow rules and length limit apply.
    return GeUnicode::AnsiToWide(MakePath(GeUnicode::WideToAnsi(drive), GeUnicode::WideToAnsi(directory),
                                          GeUnicode::WideToAnsi(name), GeUnicode::WideToAnsi(extension)));
}

void SplitPath(std::string path, std::string& drive, std::string& directory, std::string& name,
               std::string& extension)
{
    // drive always comes back empty: no drive letter is recognised, and a "C:" prefix stays in the
    // directory or the name.
    drive.clear();
    size_t nameStart = 0;
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (IsSeparator(path[i]))
            nameStart = i + 1;
    }
    directory = path.substr(0, nameStart);
    const std::string file = path.substr(nameStart);
    // The extension starts at the last dot of the file part and keeps it: "/d/a.tar.gz" gives
    // directory "/d/", name "a.tar" and extension ".gz". ".rc" gives an empty name and extension
    // ".rc".
    const size_t dot = file.rfind('.');
    name = dot == std::string::npos ? file : file.substr(0, dot);
    extension = dot == std::string::npos ? std::string() : file.substr(dot);
    if (drive.size() > kMaxDrive || directory.size() > kMaxPiece || name.size() > kMaxPiece ||
        extension.size() > kMaxPiece)
    {
        drive.clear();
        directory.clear();
        name.clear();
        extension.clear();
    }
}

void SplitPath(const std::wstring& path, std::wstring& drive, std::wstring& directory, std::wstring& name,
               std::wstring& extension)
{
    std::string narrowDrive;
    std::string narrowDirectory;
    std::string narrowName;
    std::string narrowExtension;
    SplitPath(GeUnicode::WideToAnsi(path), narrowDrive, narrowDirectory, narrowName, narrowExtension);
    drive = GeUnicode::AnsiToWide(narrowDrive);
    directory = GeUnicode::AnsiToWide(narrowDirectory);
    name = GeUnicode::AnsiToWide(narrowName);
    extension = GeUnicode::AnsiToWide(narrowExtension);
}

std::string ChangeExtension(const std::string& path, const std::string& extension)
{
    std::string drive, directory, name, oldExtension;
    SplitPath(path, drive, directory, name, oldExtension);
    return MakePath(drive, directory, name, extension);
}

std::string DirectoryPart(const std::string& path)
{
    std::string drive, directory, name, extension;
    SplitPath(path, drive, directory, name, extension);
    return MakePath(drive, directory, std::string(), std::string());
}

std::wstring DirectoryPart(const std::wstring& path)
{
    return GeUnicode::AnsiToWide(DirectoryPart(GeUnicode::WideToAnsi(path)));
}

std::string FileNamePart(const std::string& path)
{
    std::string drive, directory, name, extension;
    SplitPath(path, drive, directory, name, extension);
    return MakePath(std::string(), std::string(), name, extension);
}

std::wstring ParentDirectory(const std::wstring& path)
{
    // Drops one trailing separator, then everything from the last separator on: "/a/b/" gives
    // "/a". Text with no separator left, such as "file" or "/", comes back unchanged.
    std::wstring copy = path;
    if (!copy.empty() && IsSeparator(copy.back()))
        copy.pop_back();
    size_t last = std::wstring::npos;
    for (size_t i = 0; i < copy.size(); ++i)
    {
        if (IsSeparator(copy[i]))
            last = i;
    }
    if (last == std::wstring::npos || last + 1 == copy.size())
        return path;
    copy.erase(last);
    // The parent of an entry directly below the root is the root.
    return copy.empty() ? std::wstring(L"/") : copy;
}

std::string ParentDirectory(const std::string& path)
{
    return GeUnicode::WideToAnsi(ParentDirectory(GeUnicode::AnsiToWide(path)));
}

bool IsCompletePath(const std::string& path)
{
    // Any exception from GePath counts as an incomplete path.
    try
    {
        return GePath(WithSlashes(path)).IsComplete();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// --- files ---

bool FileExists(const std::string& path)
{
    // Non-blocking, so that a named pipe does not stall the test.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A missing or unopenable entry counts as absent.
    if (fd < 0)
        return false;
    struct stat entry;
    // Anything but a directory counts, including pipes and devices.
    const bool readableFile = fstat(fd, &entry) == 0 && !S_ISDIR(entry.st_mode);
    close(fd);
    return readableFile;
}

bool GetWriteTime(const std::string& path, uint64_t& fileTime)
{
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr uint64_t kEpochDifference = 11644473600ULL;
    struct stat entry;
    if (stat(path.c_str(), &entry) != 0)
        return false;
    // Counts 100-nanosecond units from kEpochDifference's start: st_mtim of 1 s and 500000000 ns
    // gives (1 + 11644473600) × 10000000 + 5000000.
    fileTime = (static_cast<uint64_t>(entry.st_mtim.tv_sec) + kEpochDifference) * 10000000ULL +
               static_cast<uint64_t>(entry.st_mtim.tv_nsec) / 100;
    return true;
}

bool LongPathName(const std::string& path, std::string& result)
{
    try
    {
        boost::system::error_code error;
        // The path is made absolute and "." and ".." are removed by text alone, without resolving
        // links; only a path that exists succeeds.
        const fs::path absolute = fs::absolute(fs::path(WithSlashes(path))).lexically_normal();
        if (!fs::exists(absolute, error) || error)
            return false;
        std::string text = absolute.string();
        // A trailing slash is dropped, except for the root "/".
        if (text.size() > 1 && text.back() == '/')
            text.pop_back();
        // A path of kMaxPath characters or more fails and leaves result unchanged.
        if (text.size() >= kMaxPath)
            return false;
        result = text;
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool LongPathName(const std::wstring& path, std::wstring& result)
{
    std::string narrow;
    if (!LongPathName(GeUnicode::WideToAnsi(path), narrow))
        return false;
    result = GeUnicode::AnsiToWide(narrow);
    return true;
}

bool ReadUtf8TextFile(const std::string& path, std::wstring& text)
{
    // Opened without waiting, so that a named pipe cannot stall the caller; only regular
    // files hold text to read whole.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat entry;
    if (fstat(fd, &entry) != 0 || !S_ISREG(entry.st_mode))
    {
        close(fd);
        return false;
    }
    std::string bytes;
    char chunk[65536];
    bool failed = false;
    for (;;)
    {
        // Reads to end of file in 64 KiB chunks and retries calls interrupted by a signal.
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count == 0)
            break;
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        bytes.append(chunk, static_cast<size_t>(count));
    }
    close(fd);
    if (failed)
        return false;
    std::wstring decoded;
    // An empty file succeeds with empty text and no decoder call; a decoding failure leaves text
    // unchanged.
    if (!bytes.empty() && !WinAnsiToWide(bytes.data(), bytes.size(), decoded))
        return false;
    text.swap(decoded);
    return true;
}

bool WriteUtf8TextFile(const std::string& path, const std::wstring& text)
{
    std::string bytes;
    // Conversion comes first, so text that WinWideToAnsiStrict rejects fails before any file is
    // touched.
    if (!WinWideToAnsiStrict(text.data(), text.size(), bytes))
        return false;
    GeFileReplacer replacer(path);
    if (!replacer.Create())
        return false;
    {
        std::ofstream out(replacer.TempName(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Closing flushes; a failed write or flush returns false before Commit.
        if (!out)
            return false;
    }
    return replacer.Commit();
}

// --- directories ---

bool CreateDirectoryRecursive(const std::string& path)
{
    try
    {
        if (path.empty())
            return false;
        struct stat entry;
        // An existing entry succeeds only when it is a directory, following links.
        if (stat(path.c_str(), &entry) == 0)
            return S_ISDIR(entry.st_mode);
        const std::string parent = ParentDirectory(path);
        // Recursion ends when the parent is the path itself, as ParentDirectory answers for "/" or
        // a bare name.
        if (parent.empty() || parent == path)
            return false;
        if (!CreateDirectoryRecursive(parent))
            return false;
        if (mkdir(path.c_str(), 0777) == 0)
            return true;
        // Another creator may have been quicker.
        return errno == EEXIST && stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool CopyDirectoryTree(const std::string& source, const std::string& destination, std::string* error)
{
    const std::string from = WithSlashes(source);
    const std::string to = WithSlashes(destination);
    // A destination inside the source would be copied into itself without end.
    if (LiesWithin(to, from))
    {
        if (error != nullptr)
            *error = " Failed to copy directory \"" + from + "\" into itself: \"" + to + "\"\n";
        return false;
    }
    // CopyTree creates the destination and any missing parents before copying into it.
    return CopyTree(from, to, error);
}

bool DeleteDirectoryContents(const std::wstring& directory)
{
    return DeleteDirectoryContents(GeUnicode::WideToAnsi(directory));
}

bool DeleteDirectoryContents(const std::string& directory)
{
    const std::string resolved = WithSlashes(directory);
    bool listed = false;
    // Lists once only to learn whether the folder can be read; DeleteContents lists it again
    // itself.
    SortedEntryNames(resolved, listed);
    if (!listed)
        return false;
    DeleteContents(resolved);
    // True once the folder could be listed, even when some entries could not be removed.
    return true;
}

size_t FindFiles(const std::string& pattern, const std::string& directory, std::vector<std::string>& out,
                 bool recursive)
{
    // A file here is anything that is not a directory after following links, so a link that leads
    // nowhere counts as a file.
    return FindEntries(pattern, directory, out, recursive, false);
}

size_t FindDirectories(const std::string& pattern, const std::string& directory,
                       std::vector<std::string>& out, bool recursive)
{
    return FindEntries(pattern, directory, out, recursive, true);
}

std::string TempDirectory(const std::string& name)
{
    try
    {
        std::string path;
        // Uses the system temporary folder in LongPathName's form, or as reported when that fails.
        // name is resolved under it and the folder is created. The answer is empty on any failure.
        if (!LongPathName(fs::temp_directory_path().string(), path))
            path = fs::temp_directory_path().string();
        if (!name.empty())
            path = ResolvePath(path, name);
        return CreateDirectoryRecursive(path) ? path : std::string();
    }
    catch (const std::exception&)
    {
        return std::string();
    }
}

// --- path resolution ---

bool NormalisePath(const std::wstring& path, std::wstring& result)
{
    std::wstring rest = path;
    // A leading double separator marks a network path: both separators are removed here and
    // restored as "//" when joining.
    const bool network = rest.size() > 2 && IsSeparator(rest[0]) && IsSeparator(rest[1]);
    if (network)
        rest.erase(0, 2);
    std::vector<std::wstring> components;
    std::wstring current;
    for (const wchar_t ch : rest)
    {
        if (IsSeparator(ch))
        {
            components.push_back(current);
            current.clear();
        }
        else
        {
            current.push_back(ch);
        }
    }
    // Splitting keeps empty components, so "/a" gives "" and "a", and "a//b" keeps its empty
    // middle. A trailing separator adds nothing.
    if (!current.empty() || components.empty())
        components.push_back(current);
    std::vector<std::wstring> stack;
    for (const std::wstring& component : components)
    {
        if (component == L".")
            continue;
        if (component == L"..")
        {
            // The first component (a root, a server or a relative start) is never removed.
            if (stack.size() < 2)
            {
                result.clear();
                return false;
            }
            // For example, "/a/b/../c" gives "/a/c", while "/a/../.." fails with result cleared.
            stack.pop_back();
            continue;
        }
        stack.push_back(component);
    }
    std::wstring joined = network ? L"//" : L"";
    for (size_t i = 0; i < stack.size(); ++i)
    {
        if (i > 0)
            joined.push_back(L'/');
        joined += stack[i];
    }
    // The root alone keeps its separator.
    if (joined.empty() && !rest.empty() && IsSeparator(rest[0]))
        joined = L"/";
    result = joined;
    return true;
}

bool NormalisePath(const std::string& path, std::string& result)
{
    std::wstring wide;
    // result also receives the converted wide result, which is empty when normalising failed.
    const bool normalised = NormalisePath(GeUnicode::AnsiToWide(path), wide);
    result = GeUnicode::WideToAnsi(wide);
    return normalised;
}

std::wstring ResolvePath(const std::wstring& base, const std::wstring& path)
{
    std::wstring resolved;
    // A path that stands on its own replaces the base. Otherwise the path is appended to the base,
    // with a slash added only when the base does not already end in a separator.
    if (IsAbsoluteForResolution(path))
    {
        resolved = path;
    }
    else
    {
        std::wstring relative = path;
        if (!relative.empty() && IsSeparator(relative.front()))
            relative.erase(0, 1);
        resolved = base;
        if (!resolved.empty() && !IsSeparator(resolved.back()))
            resolved.push_back(L'/');
        resolved += relative;
    }
    resolved = WithSlashes(resolved);
    std::wstring normalised;
    // When MayNormalise refuses, or NormalisePath fails, the joined path is kept. Base "/p" with
    // "a/../b" gives "/p/b" when "/p/a" is not a link, while "$PROJ_DIR$/../x" stays as it is.
    if (MayNormalise(resolved) && NormalisePath(resolved, normalised))
        return normalised;
    return resolved;
}

std::string ResolvePath(const std::string& base, const std::string& path)
{
    return GeUnicode::WideToAnsi(ResolvePath(GeUnicode::AnsiToWide(base), GeUnicode::AnsiToWide(path)));
}

} // namespace GeFile
