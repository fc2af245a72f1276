#pragma once
// A location expression the kernel evaluates to an address.
#include "kernelapi/DkUle.h"

class DkExpressionUle : public DkUle
{
public:
    DkExpressionUle() = default;
    explicit DkExpressionUle(DkHandle handle) : DkUle(handle) {}
    ~DkExpressionUle() override = default;
    DkExpressionUle(const DkExpressionUle&) = default;
    DkExpressionUle& operator=(const DkExpressionUle&) = default;

    // The location the expression stands for; the default location when the kernel cannot say.
    DkLocation GetLocation() const;
};
