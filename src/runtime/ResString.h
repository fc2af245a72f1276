#pragma once
// Texts by id from the language module, and the message formatter.
#include "win/WinModule.h"

#include <boost/format.hpp>

#include <cstdint>
#include <string>

// A library's resource record: its own module and the module its resources are read from.
// Until a language module is loaded both are the same; a record whose module is null stands
// for the running program.
struct DbuResourceModuleRecord
{
    HMODULE hModule = nullptr;
    HMODULE hResource = nullptr;
};

// Language module, in the order of library attach and detach:
// Stores the library's own module handle and announces the framework generation it was built for.
void InitResourceModule(HMODULE ownModule);
// Makes `record` the current resource record, loads the language module that lies beside the
// record's module file and, when there is one, registers it and makes it the record's
// resource module.
void RegisterLanguageDll(DbuResourceModuleRecord& record);
// Clears the current resource record and frees the record's language module, if it has one.
void UnloadLanguageDll(DbuResourceModuleRecord& record);
// The module texts, templates, icons and menus are read from: the current record's resource
// module, or the own module while there is no current record.
HMODULE GetResourceModule();
// The registration for a library that is the running program: a record of the program whose
// resources start as the own module, registered as above; its resulting resource module also
// becomes the module-state resource module.
void SetupModuleResources();
// The module-state resource module that SetupModuleResources set, or null.
HMODULE GetModuleStateResourceModule();
// Loads the language module of the library whose full file name is `libraryFileName`:
// "<dir>/<base>.<LANG>.so" for the current language, falling back to "<base>.ENU.so".
// Null when there is none.
HMODULE LoadLanguageDll(const std::string& libraryFileName);
// Looks the text up in the table of one language module; false when it is not there.
bool FindModuleText(HMODULE module, uint32_t id, std::string& text);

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
