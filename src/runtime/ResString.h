#pragma once
// Texts by id from the language module, and the message formatter.
#include <boost/format.hpp>

#include <cstdint>
#include <string>

// The narrow text of a resource id, or "<id (failed: LoadStr)>" when there is none.
std::string LoadStr(uint32_t id);
// The wide text of a resource id, or the failure text built with the name "LoadStrW".
std::wstring LoadStrW(uint32_t id);
// "<%d (failed: %s)>" for a text that could not be loaded.
std::string FormatLoadFailure(uint32_t id, const char* operation);
// Loads the text into `text`; on failure empties it and answers false.
bool LoadResString(uint32_t id, std::string& text);

// Rewrites control characters (below 32, and 127) as two-character escapes or ".".
void EscapeControlChars(std::string& text);

// The message formatter: positional "%1%", "%2%", ... with every formatting error switched
// off (missing arguments read as nothing, surplus ones are ignored).
class ResFormat
{
public:
    explicit ResFormat(uint32_t id);
    explicit ResFormat(int id) : ResFormat(static_cast<uint32_t>(id)) {}
    explicit ResFormat(const char* format);
    explicit ResFormat(const std::string& format);
    explicit ResFormat(const wchar_t* format);
    explicit ResFormat(const std::wstring& format);

    ResFormat& operator%(const std::string& argument);
    ResFormat& operator%(const char* argument);
    ResFormat& operator%(char* argument) { return *this % static_cast<const char*>(argument); }
    template <typename T> ResFormat& operator%(const T& argument)
    {
        format_ % argument;
        return *this;
    }

    // The formatted text, narrow.
    std::string Str() const;
    // The formatted text, wide.
    std::wstring str() const { return format_.str(); }

private:
    void Init(const std::wstring& format);
    boost::wformat format_;
};
