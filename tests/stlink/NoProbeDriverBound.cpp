// The device-layer tests drive DbgDev directly; no probe driver is bound behind the driver
// core's entries in this program, so the binding finds none.
#include "driver/TdEmulDriver.h"

TdEmulDriver* TdGetProbeDriver(int& driverType)
{
    driverType = 0;
    return nullptr;
}
