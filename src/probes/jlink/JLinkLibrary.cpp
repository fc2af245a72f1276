#include "jlink/JLinkLibrary.h"

#include "jlink/JLinkTexts.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "win/WinModule.h"

#include <cstdio>

namespace
{
// The directory of the module this code is linked into: the driver library, or a test program.
std::string OwnDirectory()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const char*>(&OwnDirectory), &module))
        return {};
    char path[4096] = {};
    const uint32_t length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return {};
    const std::string full(path, length);
    const auto slash = full.find_last_of('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}
} // namespace

JLinkLibrary::~JLinkLibrary()
{
    // The library is left mapped: it may still run threads of its own that call the handlers
    // until it is closed, and the process ends soon after the driver object does.
}

void JLinkLibrary::RaiseNotBound() const
{
    ThrowError((ResFormat(JLinkText::LibraryNotLoaded) % (path_.empty() ? kLibraryFile : path_)).Str());
}

void JLinkLibrary::Release()
{
    functions_ = JLinkFunctions{};
    bound_ = false;
    if (module_)
        FreeLibrary(module_);
    module_ = nullptr;
}

JLinkLibrary::LoadResult JLinkLibrary::Load(const std::string& directory)
{
    if (bound_)
        return LoadResult::Ok;
    missing_.clear();
    version_ = 0;
    // Only the library in the configured directory (or the driver's own) is ever loaded: a bare
    // name left to the search path would run whatever library comes first there.
    const std::string from = directory.empty() ? OwnDirectory() : directory;
    path_ = from + "/" + kLibraryFile;
    if (from.empty() || from.front() != '/')
        return LoadResult::NotFound;
    module_ = LoadLibraryA(path_.c_str());
    if (!module_)
        return LoadResult::NotFound;

    bool complete = true;
    auto bind = [&](auto& slot, std::string_view name)
    {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
            GetProcAddress(module_, std::string(name).c_str()));
        if (!slot && complete)
        {
            complete = false;
            missing_ = std::string(name);
        }
    };
#define ZEL_JLINK_BIND(name) bind(functions_.name, JLinkFunctionName(JLinkFn::name));
    ZEL_JLINK_FUNCTIONS(ZEL_JLINK_BIND)
    ZEL_JLINK_SHORT_FUNCTIONS(ZEL_JLINK_BIND)
#undef ZEL_JLINK_BIND
    if (!complete)
    {
        Release();
        return LoadResult::MissingFunction;
    }
    version_ = functions_.GetDLLVersion();
    if (version_ < kMinimumVersion)
    {
        Release();
        return LoadResult::TooOld;
    }
    bound_ = true;
    return LoadResult::Ok;
}

std::string JLinkVersionLetter(uint32_t version)
{
    const uint32_t letter = version % 100;
    if (letter == 0)
        return {};
    if (letter <= 26)
        return std::string(1, static_cast<char>('a' + letter - 1));
    return std::to_string(letter);
}

std::string JLinkVersionText(uint32_t version)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u", version / 10000, (version / 100) % 100);
    return text + JLinkVersionLetter(version);
}
