// The library entry of each deliverable: its language module is loaded when the library is loaded and
// freed when it is unloaded; the host reaches the driver through the three exports kept here.
#include "abi/DkDriverFunctions.h"
#include "runtime/GuiModule.h"
#include "runtime/ResString.h"
#include "win/WinModule.h"

namespace
{

DbuResourceModuleRecord moduleRecord;

// Keeps the exports in the library although nothing inside calls them.
[[gnu::used]] void* const kExports[] = {
    reinterpret_cast<void*>(&DriverApi_5),
    reinterpret_cast<void*>(&UxStartGuiModule),
    reinterpret_cast<void*>(&UxShutDownGuiModule),
};

[[gnu::constructor]] void AttachLibrary()
{
    HMODULE own = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&moduleRecord), &own);
    InitResourceModule(own);
    moduleRecord.hModule = own;
    moduleRecord.hResource = own;
    RegisterLanguageDll(moduleRecord);
}

[[gnu::destructor]] void DetachLibrary()
{
    UnloadLanguageDll(moduleRecord);
}

} // namespace
