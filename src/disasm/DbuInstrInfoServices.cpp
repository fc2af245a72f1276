#include "disasm/DbuInstrInfoServices.h"

#include <atomic>

namespace
{

std::atomic<DbuInstrInfoServices*> installed{nullptr};

} // namespace

void SetInstrInfoServices(DbuInstrInfoServices* services)
{
    installed = services;
}

DbuInstrInfoServices* InstrInfoServices()
{
    return installed;
}
