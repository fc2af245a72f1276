/*
 * Holds one module pointer for the process, null until SetDriverResourceModule stores one.
 */
#include "runtime/UxResourceModule.h"

namespace
{
void* resourceModule = nullptr;
}

void* DriverResourceModule()
{
    return resourceModule;
}

void SetDriverResourceModule(void* module)
{
    resourceModule = module;
}
