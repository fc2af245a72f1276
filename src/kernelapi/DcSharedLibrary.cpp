/*
 * Wraps dlopen, dlsym, dlclose and dladdr, refusing relative paths before the loader is asked and
 * turning every failure into a null, false or empty result.
 */
#include "kernelapi/DcSharedLibrary.h"

#include <dlfcn.h>

namespace DcSharedLibrary
{

void* Open(const std::string& fullPath, std::string& error)
{
    if (fullPath.empty() || fullPath.front() != '/')
    {
        error = "not a full path; libraries are loaded by full path only";
        return nullptr;
    }
    // RTLD_NOW resolves all symbols at open, so an unresolved one fails here; RTLD_LOCAL keeps
    // this library's symbols from binding libraries loaded later.
    void* module = dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
    {
        const char* reason = dlerror();
        error = reason ? reason : "";
    }
    return module;
}

void* Symbol(void* module, const char* name)
{
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

bool Close(void* module)
{
    return module && dlclose(module) == 0;
}

std::string OwnFileName()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFileName), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

} // namespace DcSharedLibrary
