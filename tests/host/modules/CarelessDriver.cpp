// A driver library that starts up cleanly but misuses the kernel on the way: it keeps a value
// it never frees and calls an operation the kernel stand-in does not answer.
#include "abi/DkDriverFunctions.h"

namespace
{

int16_t VersionMajor()
{
    return DkDriverVersionMajor;
}

int16_t VersionMinor()
{
    return DkDriverVersionMinor;
}

int16_t DriverInit(DkKernelFunctions_1* kernel)
{
    DkKernelOpAt<DkKopFn_Value_Create>(*kernel, DkKop_Value_Create)();
    DkKernelOpAt<DkKopFn_Exec_Op364>(*kernel, DkKop_Exec_Op364)(0);
    return 0;
}

int16_t OptionsParse(int32_t, const char* const*)
{
    return 0;
}

DkDriverFunctions table = []
{
    DkDriverFunctions filled{};
    filled.DbVersionMajor = &VersionMajor;
    filled.DbVersionMinor = &VersionMinor;
    filled.DbDriverInit = &DriverInit;
    filled.DbOptionsParse = &OptionsParse;
    return filled;
}();

} // namespace

extern "C" __attribute__((visibility("default"))) DkDriverFunctions* DriverApi_5()
{
    return &table;
}
