#pragma once
// A file-system path as a value: one owned pointer to a heap boost::filesystem::path, so
// that the host, which receives paths by reference, reads the same object the driver built.
// The path's text is kept exactly as given (no normalisation); narrow text is converted at
// the edges, in the process-wide narrow mode: the conversion locale until EnableUtf8, UTF-8
// for good afterwards.
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>

namespace boost::filesystem
{
class directory_iterator;
}

class GePath
{
public:
    // Walks the elements of a path (root directory, each name, "." for a trailing separator)
    // and hands them out as narrow text in the process mode. It borrows the GePath it came
    // from, which must outlive it.
    class Iterator
    {
    public:
        Iterator();
        Iterator(const Iterator& other);
        Iterator& operator=(const Iterator& other);
        Iterator(Iterator&&) noexcept;
        Iterator& operator=(Iterator&&) noexcept;
        ~Iterator();

        // Valid until the next dereference or the iterator's end.
        const std::string& operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& other) const;
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        friend class GePath;
        struct State;
        explicit Iterator(std::unique_ptr<State> state);
        std::unique_ptr<State> state_;
    };

    // The entries of a directory; copies share the open search.
    class DirectoryIterator
    {
    public:
        DirectoryIterator();
        DirectoryIterator(const DirectoryIterator& other);
        DirectoryIterator& operator=(const DirectoryIterator& other);
        ~DirectoryIterator();

        GePath Path() const;
        DirectoryIterator& operator++();
        bool operator==(const DirectoryIterator& other) const;
        bool operator!=(const DirectoryIterator& other) const { return !(*this == other); }

    private:
        friend class GePath;
        explicit DirectoryIterator(std::unique_ptr<boost::filesystem::directory_iterator> iterator);
        std::unique_ptr<boost::filesystem::directory_iterator> iterator_;
    };

    GePath();
    GePath(const std::string& narrow);
    GePath(const char* narrow);
    GePath(const std::string& narrow, bool utf8);
    GePath(const char* narrow, bool utf8);
    GePath(const std::wstring& wide);
    GePath(const wchar_t* wide);
    GePath(const GePath& other);
    GePath& operator=(const GePath& other);
    ~GePath();
    void Swap(GePath& other) noexcept;

    // Switches narrow text of every path to UTF-8 for the rest of the process.
    static void EnableUtf8();
    static bool Utf8Enabled();

    std::string String() const;
    std::string String(bool utf8) const;
    std::string Utf8String() const;
    std::wstring WString() const;
    bool IsEmpty() const;

    GePath Parent() const;
    GePath Leaf() const;
    GePath Stem() const;
    std::string Extension() const;
    std::string Extension(bool utf8) const;
    std::string Utf8Extension() const;
    std::wstring WExtension() const;
    static GePath Join(const GePath& first, const GePath& second);
    GePath& operator/=(const GePath& other);
    GePath ReplaceExtension(const GePath& extension) const;
    GePath ReplaceExtension(const std::string& extension) const;
    GePath ReplaceExtension(const char* extension) const;
    GePath ReplaceExtension(const std::string& extension, bool utf8) const;
    GePath ReplaceExtension(const std::wstring& extension) const;
    // Absolute form against the current directory; raises boost's filesystem error.
    GePath SystemComplete() const;
    // True for an absolute path (one with a root directory).
    bool IsComplete() const;

    // Never raises: every error answers false.
    bool Exists() const;
    // The following raise boost's filesystem error on failure.
    bool IsDirectory() const;
    bool Remove() const;
    int64_t LastWriteTime() const;
    uint64_t FileSize() const;
    bool CreateDirectories() const;
    // Refuses (false) when `to` exists or `from` does not; any error answers false.
    static bool Rename(const GePath& from, const GePath& to);
    static GePath TempDirectory();
    // The executable of the host process; empty when the system's answer does not fit.
    static GePath ExecutablePath();
    // New file streams on the path; a failed open shows in the stream's state. An output
    // stream that starts the file afresh writes it whole: the file takes its new contents
    // when the stream is deleted in a good state, and keeps its old ones otherwise.
    static std::unique_ptr<std::ofstream> OpenOutput(const GePath& path, std::ios_base::openmode mode);
    static std::unique_ptr<std::ifstream> OpenInput(const GePath& path, std::ios_base::openmode mode);
    // Output file name from an option value: empty for the source's name with the extension,
    // "-" for itself, "+" for the alternative base, a directory for the source's name in it,
    // any other name with the extension added when it has none.
    static GePath ResolveOutputPath(const std::string& option, const GePath& source,
                                    const std::string& extension, const GePath& alternative);

    Iterator Begin() const;
    Iterator End() const;
    DirectoryIterator DirectoryBegin() const;
    static DirectoryIterator DirectoryEnd();

    const boost::filesystem::path& Native() const { return *path_; }

    friend bool operator==(const GePath& first, const GePath& second);
    friend bool operator<(const GePath& first, const GePath& second);

private:
    explicit GePath(std::unique_ptr<boost::filesystem::path> path);
    static GePath FromNative(const boost::filesystem::path& path);
    boost::filesystem::path Completed() const;

    std::unique_ptr<boost::filesystem::path> path_;
};

std::ostream& operator<<(std::ostream& stream, const GePath& path);

// The host reads paths built by the driver: the value must stay one pointer.
static_assert(sizeof(GePath) == sizeof(void*));
