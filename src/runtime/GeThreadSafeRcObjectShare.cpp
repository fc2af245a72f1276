#include "runtime/GeThreadSafeRcObjectShare.h"

void GeThreadSafeRcObjectShare::AddRef()
{
    count.fetch_add(1, std::memory_order_relaxed);
}

void GeThreadSafeRcObjectShare::Release()
{
    // The last reference must see every write made under the others before it deletes.
    const int32_t left = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
}

bool GeThreadSafeRcObjectShare::IsShared() const
{
    return Count() > 1;
}

int32_t GeThreadSafeRcObjectShare::Count() const
{
    return count.load(std::memory_order_acquire);
}
