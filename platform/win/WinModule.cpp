#include "win/WinModule.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace
{

// On this platform a loader handle is the loaded object's link map, so a module handle can be
// had both from dlopen and from an address inside the object.
link_map* MapOf(HMODULE module)
{
    return reinterpret_cast<link_map*>(module);
}
HMODULE ModuleOf(link_map* map)
{
    return reinterpret_cast<HMODULE>(map);
}

link_map* MapContaining(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return map;
}

std::string RunningProgramPath()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size())
        return {};
    path.resize(static_cast<size_t>(length));
    return path;
}

// The file mapped at `address`, as the system names it: always a full path. Empty when the
// address lies in no file's mapping.
std::string MappedFilePath(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line))
    {
        // "start-end perms offset device inode path"
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        if (!(fields >> range >> perms >> offset >> device >> inode))
            continue;
        const size_t dash = range.find('-');
        if (dash == std::string::npos)
            continue;
        const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (wanted < start || wanted >= end)
            continue;
        const size_t path = line.find('/');
        if (path == std::string::npos)
            return {};
        std::string name = line.substr(path);
        // A library replaced on disk while loaded keeps its old name.
        constexpr std::string_view deleted = " (deleted)";
        if (name.size() > deleted.size() &&
            name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
            name.resize(name.size() - deleted.size());
        return name;
    }
    return {};
}

std::string ModulePath(HMODULE module)
{
    if (!module)
        return RunningProgramPath();
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    // The running program's own map carries no name.
    if (!map->l_name || map->l_name[0] == '\0')
        return RunningProgramPath();
    if (map->l_name[0] == '/')
        return map->l_name;
    // The loader keeps a relative name as it was given; callers need the full name, which
    // the system keeps for the mapping and which no later change of directory alters.
    return MappedFilePath(map->l_ld);
}

} // namespace

HMODULE LoadLibraryA(const char* path)
{
    if (!path || path[0] != '/')
        return nullptr;
    return reinterpret_cast<HMODULE>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

void* GetProcAddress(HMODULE module, const char* name)
{
    if (!module || !name)
        return nullptr;
    dlerror();
    void* address = dlsym(module, name);
    if (!address)
        return nullptr;
    // dlsym also searches the module's dependencies; the answer must come from the module.
    if (MapContaining(address) != MapOf(module))
        return nullptr;
    return address;
}

bool FreeLibrary(HMODULE module)
{
    if (!module)
        return false;
    return dlclose(module) == 0;
}

uint32_t GetModuleFileNameA(HMODULE module, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    const std::string path = ModulePath(module);
    if (path.empty())
    {
        buffer[0] = '\0';
        return 0;
    }
    if (path.size() >= size)
    {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<uint32_t>(path.size());
}

bool GetModuleHandleExA(uint32_t flags, const char* nameOrAddress, HMODULE* module)
{
    if (!module)
        return false;
    *module = nullptr;
    const bool keepCount = (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
    link_map* map = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
    {
        map = MapContaining(nameOrAddress);
        if (!map)
            return false;
        if (!keepCount && map->l_name && map->l_name[0] != '\0')
            dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD);
    }
    else if (!nameOrAddress)
    {
        void* self = dlopen(nullptr, RTLD_LAZY);
        if (!self || dlinfo(self, RTLD_DI_LINKMAP, &map) != 0)
            return false;
    }
    else
    {
        void* found = dlopen(nameOrAddress, RTLD_LAZY | RTLD_NOLOAD);
        if (!found)
            return false;
        if (keepCount)
            dlclose(found);
        map = MapOf(reinterpret_cast<HMODULE>(found));
    }
    *module = ModuleOf(map);
    return true;
}
