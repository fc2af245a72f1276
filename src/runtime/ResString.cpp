#include "runtime/ResString.h"

#include "norfra/UxCompareStubFrameworkGeneration.h"
#include "norfra/UxCurrentLanguage.h"
#include "norfra/UxDynamicCmd.h"
#include "norfra/UxGenerateMiniDumpReport.h"
#include "norfra/UxResourceModuleHandle.h"
#include "norfra/UxText.h"
#include "win/WinDebugOutput.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

std::string FormatLoadFailure(uint32_t id, const char* operation)
{
    char text[64];
    std::snprintf(text, sizeof text, "<%u (failed: %s)>", id, operation);
    return text;
}

namespace
{

// Layout of the table a language module exports; the generator of the modules writes the same.
struct ZelTextEntry
{
    uint32_t id;
    const char* text;
};
struct ZelTextTable
{
    uint32_t version;
    uint32_t count;
    const ZelTextEntry* entries;
};
constexpr uint32_t kTextTableVersion = 1;
constexpr const char* kTextTableSymbol = "ZelLanguageTexts";

// The framework generation this library's use of the framework is written for.
constexpr int kStubFrameworkGeneration = 7;
// The file-name buffer of the own module: a name that fills it is taken as no usable name.
constexpr uint32_t kModuleFileNameSize = 260;
constexpr const char* kFallbackLanguage = "ENU";

// Set at library attach and detach, read by every text load on any thread.
std::atomic<HMODULE> ownModule{nullptr};
std::atomic<DbuResourceModuleRecord*> currentRecord{nullptr};
std::atomic<HMODULE> moduleStateResource{nullptr};

// A language code names a file beside the library: anything but letters and digits could
// lead the loader to another directory and run a library from there.
bool IsPlainLanguageCode(const std::string& code)
{
    if (code.empty() || code.size() > 8)
        return false;
    for (const char ch : code)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            return false;
    return true;
}

// "<dir>/<base>.<code>.so" where <base> is the library's file name without its extension.
std::string LanguageModulePath(const std::string& libraryFileName, const std::string& code)
{
    const size_t slash = libraryFileName.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = libraryFileName.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        dot = libraryFileName.size();
    return libraryFileName.substr(0, dot) + "." + code + ".so";
}

HMODULE LoadLanguageModule(const std::string& libraryFileName, const std::string& code)
{
    if (!IsPlainLanguageCode(code))
        return nullptr;
    return LoadLibraryA(LanguageModulePath(libraryFileName, code).c_str());
}

const ZelTextTable* TextTableOf(HMODULE module)
{
    if (!module)
        return nullptr;
    const auto* table = static_cast<const ZelTextTable*>(GetProcAddress(module, kTextTableSymbol));
    if (!table || table->version != kTextTableVersion || (table->count > 0 && !table->entries))
        return nullptr;
    return table;
}

} // namespace

void InitResourceModule(HMODULE module)
{
    ownModule = module;
    UxCompareStubFrameworkGeneration(module, kStubFrameworkGeneration);
}

HMODULE LoadLanguageDll(const std::string& libraryFileName)
{
    const std::string code = UxGetCurrentLanguage();
    if (HMODULE module = LoadLanguageModule(libraryFileName, code))
        return module;
    if (code != kFallbackLanguage)
        return LoadLanguageModule(libraryFileName, kFallbackLanguage);
    // Not shown to the user: the library runs on with the failure texts.
    OutputDebugStringA(("Failed to load language DLL for " + libraryFileName + "\n").c_str());
    return nullptr;
}

void RegisterLanguageDll(DbuResourceModuleRecord& record)
{
    currentRecord = &record;
    char fileName[kModuleFileNameSize];
    const uint32_t length = GetModuleFileNameA(record.hModule, fileName, kModuleFileNameSize);
    if (length == 0 || length == kModuleFileNameSize)
        return;
    HMODULE languageModule = LoadLanguageDll(std::string(fileName, length));
    if (!languageModule)
        return;
    UxRegisterResourceModuleHandle(ownModule, languageModule);
    record.hResource = languageModule;
}

void UnloadLanguageDll(DbuResourceModuleRecord& record)
{
    currentRecord = nullptr;
    // The program's record starts with the own module as its resource module, which is not
    // ours to free; a freed language module is forgotten so that a second unload is harmless.
    if (record.hResource == record.hModule || record.hResource == ownModule.load() || !record.hResource)
        return;
    UxUnregisterResourceModuleHandle(ownModule);
    if (!FreeLibrary(record.hResource))
        UxGenerateMiniDumpReport("the language module could not be freed");
    record.hResource = record.hModule;
}

HMODULE GetResourceModule()
{
    const DbuResourceModuleRecord* record = currentRecord.load();
    return record ? record->hResource : ownModule.load();
}

void SetupModuleResources()
{
    // Lives as long as the program: it stays the current resource record.
    static DbuResourceModuleRecord programRecord;
    programRecord.hModule = nullptr;
    programRecord.hResource = ownModule;
    RegisterLanguageDll(programRecord);
    moduleStateResource = programRecord.hResource;
}

HMODULE GetModuleStateResourceModule()
{
    return moduleStateResource;
}

bool FindModuleText(HMODULE module, uint32_t id, std::string& text)
{
    const ZelTextTable* table = TextTableOf(module);
    if (!table)
        return false;
    const ZelTextEntry* begin = table->entries;
    const ZelTextEntry* end = begin + table->count;
    const ZelTextEntry* found = std::lower_bound(
        begin, end, id, [](const ZelTextEntry& entry, uint32_t wanted) { return entry.id < wanted; });
    if (found == end || found->id != id || !found->text)
        return false;
    text = found->text;
    return true;
}

bool LoadResString(uint32_t id, std::string& text)
{
    const HMODULE resourceModule = GetResourceModule();
    // A dynamic command's text lives in the module that added the command, under its local id.
    if (HMODULE commandModule = UxDynamicCmdModule(id))
    {
        if (commandModule != resourceModule)
        {
            text.clear();
            return false;
        }
        id = UxDynamicCmd2ModuleLocal(id);
    }
    if (FindModuleText(resourceModule, id, text))
        return true;
    // The module-state resource module stands for the chain of modules the class library searches.
    const HMODULE stateModule = GetModuleStateResourceModule();
    if (stateModule && stateModule != resourceModule && FindModuleText(stateModule, id, text))
        return true;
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
        case 0:
            replacement = "\\0";
            break;
        case 7:
            replacement = "\\a";
            break;
        case 8:
            replacement = "\\b";
            break;
        case 9:
            replacement = "\\t";
            break;
        case 10:
            replacement = "\\n";
            break;
        case 11:
            replacement = "\\v";
            break;
        case 12:
            replacement = "\\f";
            break;
        case 13:
            replacement = "\\r";
            break;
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

ResFormat::ResFormat(uint32_t id)
{
    Init(LoadStrW(id));
}
ResFormat::ResFormat(const char* format)
{
    Init(UxM2U(format));
}
ResFormat::ResFormat(const std::string& format)
{
    Init(UxM2U(format));
}
ResFormat::ResFormat(const wchar_t* format)
{
    Init(format ? std::wstring(format) : std::wstring());
}
ResFormat::ResFormat(const std::wstring& format)
{
    Init(format);
}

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

std::string ResFormat::Str() const
{
    return UxU2M(format_.str());
}
