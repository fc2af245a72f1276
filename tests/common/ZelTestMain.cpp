// Main of the test programs that read real texts: the program's own language module
// (<program>.ENU.so beside it, built from every text of the tree) is registered first, so
// messages read as users see them.
#include "runtime/ResString.h"
#include "win/WinModule.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    static int anchor;
    HMODULE own = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&anchor), &own);
    InitResourceModule(own);
    SetupModuleResources();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
