#pragma once
// A location expression of an absolute location with an optional length.
#include "kernelapi/DkUle.h"

class DkAbsoluteUle : public DkUle
{
public:
    DkAbsoluteUle() = default;
    explicit DkAbsoluteUle(DkHandle handle) : DkUle(handle) {}
    // A length of 0 or 1 keeps the default size.
    DkAbsoluteUle(const DkLocation& location, uint32_t length);
    ~DkAbsoluteUle() override = default;
    DkAbsoluteUle(const DkAbsoluteUle&) = default;
    DkAbsoluteUle& operator=(const DkAbsoluteUle&) = default;
};
