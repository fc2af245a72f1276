#include "runtime/ResString.h"

#include "norfra/UxText.h"

#include <cstdio>

std::string FormatLoadFailure(uint32_t id, const char* operation)
{
    char text[64];
    std::snprintf(text, sizeof text, "<%u (failed: %s)>", id, operation);
    return text;
}

bool LoadResString(uint32_t, std::string& text)
{
    // No language module is loaded yet.
    text.clear();
    return false;
}

std::string LoadStr(uint32_t id)
{
    std::string text;
    if (LoadResString(id, text))
        return text;
    return FormatLoadFailure(id, "LoadStr");
}

std::wstring LoadStrW(uint32_t id)
{
    std::string text;
    if (LoadResString(id, text))
        return UxM2U(text);
    return UxM2U(FormatLoadFailure(id, "LoadStrW"));
}

void EscapeControlChars(std::string& text)
{
    bool hasControl = false;
    for (const char ch : text)
    {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 32 || byte == 127)
            hasControl = true;
    }
    if (!hasControl)
        return;
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char ch : text)
    {
        const auto byte = static_cast<unsigned char>(ch);
        const char* replacement = nullptr;
        switch (byte)
        {
        case 0: replacement = "\\0"; break;
        case 7: replacement = "\\a"; break;
        case 8: replacement = "\\b"; break;
        case 9: replacement = "\\t"; break;
        case 10: replacement = "\\n"; break;
        case 11: replacement = "\\v"; break;
        case 12: replacement = "\\f"; break;
        case 13: replacement = "\\r"; break;
        default:
            if (byte < 32 || byte == 127)
                replacement = ".";
        }
        if (replacement)
            escaped += replacement;
        else
            escaped.push_back(ch);
    }
    text.swap(escaped);
}

void ResFormat::Init(const std::wstring& format)
{
    format_.exceptions(boost::io::no_error_bits);
    format_.parse(format);
}

ResFormat::ResFormat(uint32_t id) { Init(LoadStrW(id)); }
ResFormat::ResFormat(const char* format) { Init(UxM2U(format)); }
ResFormat::ResFormat(const std::string& format) { Init(UxM2U(format)); }
ResFormat::ResFormat(const wchar_t* format) { Init(format ? std::wstring(format) : std::wstring()); }
ResFormat::ResFormat(const std::wstring& format) { Init(format); }

ResFormat& ResFormat::operator%(const std::string& argument)
{
    format_ % UxM2U(argument);
    return *this;
}

ResFormat& ResFormat::operator%(const char* argument)
{
    format_ % UxM2U(argument);
    return *this;
}

std::string ResFormat::Str() const { return UxU2M(format_.str()); }
