#include "vesk/VeskSession.h"

#include "norfra/UxHostDoor.h"

#include <dlfcn.h>

#include <cstddef>

#include <filesystem>

VeskSession::VeskSession()
{
    // vesk reads no recorded kernel calls back; keeping them grew a long session without bound.
    kernel_.Recorder().SetKeeping(false);
}

VeskSession::~VeskSession()
{
    // Uses the default 30 s limit; when the detach times out, the library stays loaded.
    Unload();
}

void VeskSession::AttachDriver()
{
    // Without a loaded table this does nothing, so it is only useful after a successful Load.
    if (table_)
        kernel_.Host().Attach(table_);
}

bool VeskSession::Load(const std::string& libraryPath, std::string& error)
{
    std::error_code failure;
    const std::filesystem::path full = std::filesystem::absolute(libraryPath, failure);
    if (failure)
    {
        error = "cannot make the path absolute: " + failure.message();
        return false;
    }
    // RTLD_NOW binds every symbol now, so an unresolved one fails here and not at a later call.
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded afterwards.
    library_ = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_)
    {
        const char* reason = dlerror();
        error = reason ? reason : "dlopen failed";
        return false;
    }
    auto api = reinterpret_cast<DkDriverApiFn>(dlsym(library_, DK_DRIVER_EXPORT_NAME));
    if (!api)
    {
        error = std::string("the library does not export ") + DK_DRIVER_EXPORT_NAME;
        // Releases the handle so a failed Load leaves the session unloaded, with both pointers
        // null.
        Unload();
        return false;
    }
    table_ = api();
    if (!table_)
    {
        error = std::string(DK_DRIVER_EXPORT_NAME) + " returned no table";
        Unload();
        return false;
    }
    return true;
}

void* VeskSession::Symbol(const char* name) const
{
    return library_ ? dlsym(library_, name) : nullptr;
}

std::optional<std::string> VeskSession::HostText(const char* name) const
{
    using DoorFn = const UxHostDoor* (*)();
    const auto doorOf = reinterpret_cast<DoorFn>(Symbol("UxGetHostDoor"));
    const UxHostDoor* door = doorOf ? doorOf() : nullptr;
    // A library built before its door published texts answers with a shorter record.
    if (!door || door->size < offsetof(UxHostDoor, HostText) + sizeof door->HostText || !door->HostText)
        return std::nullopt;
    char* text = door->HostText(name);
    if (!text)
        return std::nullopt;
    // The text belongs to the library, so it is copied before FreeText hands it back.
    std::string copy(text);
    door->FreeText(text);
    return copy;
}

int16_t VeskSession::DriverInit()
{
    // Needs a successful Load: table_ is dereferenced unchecked.
    return table_->DbDriverInit(kernel_.Table());
}

int16_t VeskSession::OptionsParse(const std::vector<std::string>& options)
{
    // The pointers borrow from `options` and are valid only during the call. The count excludes
    // the closing null, as C's argv does.
    std::vector<const char*> argv;
    for (const std::string& option : options)
        argv.push_back(option.c_str());
    argv.push_back(nullptr);
    return table_->DbOptionsParse(static_cast<int32_t>(options.size()), argv.data());
}

bool VeskSession::Unload(std::chrono::milliseconds limit)
{
    // The library's code must not go while the execution thread may still run in it.
    if (kernel_.Host().Attached() && !kernel_.Host().Detach(limit))
        return false;
    // Reached only once the host side is detached, or was never attached.
    table_ = nullptr;
    if (library_)
    {
        dlclose(library_);
        library_ = nullptr;
    }
    return true;
}
