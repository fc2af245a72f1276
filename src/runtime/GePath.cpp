/*
 * Implements GePath over an owned boost::filesystem::path whose text is kept as UTF-8. Narrow text
 * going in or out is converted through wide text, in UTF-8 or the system code page, according to a
 * process-wide flag read on each call. Queries that touch the disk first complete a relative path
 * against the current directory. Path and directory iterators wrap boost iterators behind owned
 * pointers. Output streams that rewrite a file go through GeReplacingOfstream.
 */
#include "runtime/GePath.h"

#include "runtime/GeReplacingOfstream.h"
#include "runtime/GeUnicode.h"
#include "win/WinModuleFileName.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <exception>
#include <ostream>

namespace fs = boost::filesystem;

namespace
{

// Set by EnableUtf8 and never cleared. Relaxed ordering is enough because only the flag itself is
// shared.
std::atomic<bool> g_utf8Mode{false};

// The path object holds the wide text in its UTF-8 form, the native form of this system.
std::string ToNative(const std::wstring& wide)
{
    return GeUnicode::WideToUtf8(wide);
}

std::wstring FromNativeText(const std::string& native)
{
    return GeUnicode::Utf8ToWide(native);
}

std::wstring NarrowToWide(const std::string& narrow, bool utf8)
{
    // Every narrow conversion goes through here or WideToNarrow. The mode is passed in, so each
    // caller decides whether to read the global flag.
    return utf8 ? GeUnicode::Utf8ToWide(narrow) : GeUnicode::SystemToWide(narrow);
}

std::string WideToNarrow(const std::wstring& wide, bool utf8)
{
    return utf8 ? GeUnicode::WideToUtf8(wide) : GeUnicode::WideToSystem(wide);
}

std::unique_ptr<fs::path> MakePath(const std::wstring& wide)
{
    return std::make_unique<fs::path>(ToNative(wide));
}

// Buffer size for the executable name; an answer of this length or more is taken as cut off.
constexpr size_t kExecutablePathSize = 2000;

} // namespace

// --- GePath::Iterator ---

struct GePath::Iterator::State
{
    fs::path::iterator position;
    std::string text;
};

GePath::Iterator::Iterator() = default;
GePath::Iterator::Iterator(std::unique_ptr<State> state) : state_(std::move(state)) {}
GePath::Iterator::Iterator(const Iterator& other)
    : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr)
{
}
GePath::Iterator& GePath::Iterator::operator=(const Iterator& other)
{
    // Copy-and-swap: the new state is built before the old one is given up, so a throwing copy
    // leaves *this unchanged.
    Iterator copy(other);
    state_.swap(copy.state_);
    return *this;
}
GePath::Iterator::Iterator(Iterator&&) noexcept = default;
GePath::Iterator& GePath::Iterator::operator=(Iterator&&) noexcept = default;
GePath::Iterator::~Iterator() = default;

const std::string& GePath::Iterator::operator*() const
{
    static const std::string kNothing;
    if (!state_)
        return kNothing;
    // The element is converted again on each dereference and cached in the state. That is why the
    // returned reference lasts only until the next dereference.
    state_->text = WideToNarrow(FromNativeText(state_->position->string()), GePath::Utf8Enabled());
    return state_->text;
}

GePath::Iterator& GePath::Iterator::operator++()
{
    if (state_)
        ++state_->position;
    return *this;
}

bool GePath::Iterator::operator==(const Iterator& other) const
{
    // Two default iterators compare equal. A default iterator and one made from a path never do,
    // even at the path's end.
    if (!state_ || !other.state_)
        return !state_ && !other.state_;
    return state_->position == other.state_->position;
}

// --- GePath::DirectoryIterator ---

GePath::DirectoryIterator::DirectoryIterator() : iterator_(std::make_unique<fs::directory_iterator>()) {}
GePath::DirectoryIterator::DirectoryIterator(std::unique_ptr<fs::directory_iterator> iterator)
    : iterator_(std::move(iterator))
{
}
// This clones the boost iterator. Boost directory iterators share their open search between
// copies, so advancing one copy moves the others.
GePath::DirectoryIterator::DirectoryIterator(const DirectoryIterator& other)
    : iterator_(std::make_unique<fs::directory_iterator>(*other.iterator_))
{
}
GePath::DirectoryIterator& GePath::DirectoryIterator::operator=(const DirectoryIterator& other)
{
    DirectoryIterator copy(other);
    iterator_.swap(copy.iterator_);
    return *this;
}
GePath::DirectoryIterator::~DirectoryIterator() = default;

GePath GePath::DirectoryIterator::Path() const
{
    return GePath::FromNative((*iterator_)->path());
}

GePath::DirectoryIterator& GePath::DirectoryIterator::operator++()
{
    ++*iterator_;
    return *this;
}

bool GePath::DirectoryIterator::operator==(const DirectoryIterator& other) const
{
    // A default-constructed iterator is boost's end iterator, so this is how a comparison against
    // DirectoryEnd works.
    return *iterator_ == *other.iterator_;
}

// --- GePath ---

GePath::GePath() : path_(std::make_unique<fs::path>()) {}
GePath::GePath(const std::string& narrow) : GePath(narrow, Utf8Enabled()) {}
GePath::GePath(const char* narrow) : GePath(std::string(narrow != nullptr ? narrow : ""), Utf8Enabled()) {}
// Narrow text is widened in the chosen mode, then stored as UTF-8 through MakePath.
GePath::GePath(const std::string& narrow, bool utf8) : path_(MakePath(NarrowToWide(narrow, utf8))) {}
GePath::GePath(const char* narrow, bool utf8) : GePath(std::string(narrow != nullptr ? narrow : ""), utf8) {}
GePath::GePath(const std::wstring& wide) : path_(MakePath(wide)) {}
GePath::GePath(const wchar_t* wide) : GePath(std::wstring(wide != nullptr ? wide : L"")) {}
GePath::GePath(const GePath& other) : path_(std::make_unique<fs::path>(*other.path_)) {}
GePath::GePath(std::unique_ptr<fs::path> path) : path_(std::move(path)) {}

GePath& GePath::operator=(const GePath& other)
{
    GePath copy(other);
    Swap(copy);
    return *this;
}

GePath::~GePath() = default;

void GePath::Swap(GePath& other) noexcept
{
    path_.swap(other.path_);
}

// Wraps a copy of a boost path without any conversion, because its text is already in native form.
GePath GePath::FromNative(const fs::path& path)
{
    return GePath(std::make_unique<fs::path>(path));
}

void GePath::EnableUtf8()
{
    g_utf8Mode.store(true, std::memory_order_relaxed);
}

bool GePath::Utf8Enabled()
{
    return g_utf8Mode.load(std::memory_order_relaxed);
}

std::string GePath::String() const
{
    return String(Utf8Enabled());
}

// Native text is widened and then narrowed in the requested mode, so the same path can give
// different bytes before and after EnableUtf8.
std::string GePath::String(bool utf8) const
{
    return WideToNarrow(WString(), utf8);
}

std::string GePath::Utf8String() const
{
    return String(true);
}

std::wstring GePath::WString() const
{
    return FromNativeText(path_->string());
}

bool GePath::IsEmpty() const
{
    return path_->empty();
}

GePath GePath::Parent() const
{
    return FromNative(path_->parent_path());
}

GePath GePath::Leaf() const
{
    return FromNative(path_->filename());
}

GePath GePath::Stem() const
{
    return FromNative(path_->stem());
}

std::string GePath::Extension() const
{
    return Extension(Utf8Enabled());
}

std::string GePath::Extension(bool utf8) const
{
    return WideToNarrow(WExtension(), utf8);
}

std::string GePath::Utf8Extension() const
{
    return Extension(true);
}

std::wstring GePath::WExtension() const
{
    // Boost's extension keeps the leading dot: "a/b.txt" gives ".txt", and a name without a dot
    // gives empty text.
    return FromNativeText(path_->extension().string());
}

GePath GePath::Join(const GePath& first, const GePath& second)
{
    return FromNative(*first.path_ / *second.path_);
}

GePath& GePath::operator/=(const GePath& other)
{
    *path_ /= *other.path_;
    return *this;
}

GePath GePath::ReplaceExtension(const GePath& extension) const
{
    fs::path copy = *path_;
    // replace_extension adds a dot when the new extension lacks one: "report.cpp" with "obj" gives
    // "report.obj".
    copy.replace_extension(*extension.path_);
    return FromNative(copy);
}

GePath GePath::ReplaceExtension(const std::string& extension) const
{
    return ReplaceExtension(extension, Utf8Enabled());
}

GePath GePath::ReplaceExtension(const char* extension) const
{
    return ReplaceExtension(std::string(extension != nullptr ? extension : ""), Utf8Enabled());
}

GePath GePath::ReplaceExtension(const std::string& extension, bool utf8) const
{
    return ReplaceExtension(NarrowToWide(extension, utf8));
}

GePath GePath::ReplaceExtension(const std::wstring& extension) const
{
    return ReplaceExtension(GePath(extension));
}

GePath GePath::SystemComplete() const
{
    return FromNative(fs::system_complete(*path_));
}

bool GePath::IsComplete() const
{
    return path_->has_root_directory();
}

fs::path GePath::Completed() const
{
    // Complete paths are used as they are; others are resolved against the current directory at
    // the time of the call.
    return IsComplete() ? *path_ : fs::system_complete(*path_);
}

bool GePath::Exists() const
{
    try
    {
        // An empty path is answered false before any disk lookup.
        if (IsEmpty())
            return false;
        boost::system::error_code error;
        const fs::file_status status = fs::status(Completed(), error);
        // With an error code, status reports a missing file as file_not_found and other failures
        // as status_error; both answer false.
        return status.type() != fs::status_error && status.type() != fs::file_not_found;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool GePath::IsDirectory() const
{
    return fs::is_directory(Completed());
}

bool GePath::Remove() const
{
    return fs::remove(Completed());
}

int64_t GePath::LastWriteTime() const
{
    return static_cast<int64_t>(fs::last_write_time(Completed()));
}

uint64_t GePath::FileSize() const
{
    return static_cast<uint64_t>(fs::file_size(Completed()));
}

bool GePath::CreateDirectories() const
{
    return fs::create_directories(*path_);
}

bool GePath::Rename(const GePath& from, const GePath& to)
{
    try
    {
        boost::system::error_code error;
        // A dangling link counts as an existing target: it is never replaced.
        if (fs::exists(fs::symlink_status(*to.path_, error)))
            return false;
        if (!fs::exists(fs::symlink_status(*from.path_, error)))
            return false;
        // The error-code overload reports failure through error instead of throwing.
        fs::rename(*from.path_, *to.path_, error);
        return !error;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

GePath GePath::TempDirectory()
{
    return FromNative(fs::temp_directory_path());
}

GePath GePath::ExecutablePath()
{
    try
    {
        char buffer[kExecutablePathSize];
        const size_t length = WinGetMainModuleFileName(buffer, sizeof buffer);
        // Zero means the lookup failed; a length equal to the buffer size means the name may have
        // been cut off.
        if (length > 0 && length < kExecutablePathSize)
            return FromNative(fs::path(std::string(buffer, length)));
    }
    catch (const std::exception&)
    {
    }
    return GePath();
}

std::unique_ptr<std::ofstream> GePath::OpenOutput(const GePath& path, std::ios_base::openmode mode)
{
    // A stream that starts the file afresh is written whole beside it and put in its place
    // when it is deleted; appending or updating streams work on the file itself.
    const bool startsAfresh =
        (mode & (std::ios_base::app | std::ios_base::in)) == 0 || (mode & std::ios_base::trunc) != 0;
    // Example: out and out|trunc go through the replacer. out|in and out|app open the file
    // directly, and so does out|app|trunc, because app is excluded here.
    if (startsAfresh && (mode & std::ios_base::app) == 0)
        return std::make_unique<GeReplacingOfstream>(path.path_->string(), mode);
    return std::make_unique<std::ofstream>(path.path_->string(), mode);
}

std::unique_ptr<std::ifstream> GePath::OpenInput(const GePath& path, std::ios_base::openmode mode)
{
    return std::make_unique<std::ifstream>(path.path_->string(), mode);
}

GePath GePath::ResolveOutputPath(const std::string& option, const GePath& source,
                                 const std::string& extension, const GePath& alternative)
{
    // The derived name is the source's leaf with the new extension: source dir/in.c with ".o"
    // gives in.o.
    const GePath derived = source.Leaf().ReplaceExtension(extension);
    if (option.empty())
        return derived;
    // "-" comes back as a path with that very text.
    if (option == "-")
        return GePath(option);
    // "+" without an alternative falls through and is treated as an ordinary name.
    if (option == "+" && !alternative.IsEmpty())
        return alternative.ReplaceExtension(extension);
    const GePath named(option);
    // An existing directory receives the derived name: option out with source in.c gives out/in.o.
    if (named.Exists() && named.IsDirectory())
        return Join(named, derived);
    // Example: option result becomes result.o, while result.bin is kept as it is.
    if (named.Extension().empty())
        return named.ReplaceExtension(extension);
    return named;
}

GePath::Iterator GePath::Begin() const
{
    // The iterator holds a boost iterator into this path's object, which is why the GePath must
    // outlive it.
    return Iterator(std::make_unique<Iterator::State>(Iterator::State{path_->begin(), std::string()}));
}

GePath::Iterator GePath::End() const
{
    return Iterator(std::make_unique<Iterator::State>(Iterator::State{path_->end(), std::string()}));
}

GePath::DirectoryIterator GePath::DirectoryBegin() const
{
    return DirectoryIterator(std::make_unique<fs::directory_iterator>(Completed()));
}

GePath::DirectoryIterator GePath::DirectoryEnd()
{
    return DirectoryIterator();
}

bool operator==(const GePath& first, const GePath& second)
{
    // This is boost's element-wise comparison of the stored text with no normalisation, so "a/b"
    // and "a/./b" differ.
    return *first.path_ == *second.path_;
}

bool operator<(const GePath& first, const GePath& second)
{
    return *first.path_ < *second.path_;
}

std::ostream& operator<<(std::ostream& stream, const GePath& path)
{
    return stream << path.String();
}
