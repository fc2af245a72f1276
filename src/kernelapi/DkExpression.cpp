#include "kernelapi/DkExpression.h"

#include "kernelapi/DkValue.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <array>

struct DkExpression::Rep
{
    DkHandle handle = 0;
    bool parsed = false;
    ~Rep()
    {
        if (handle != 0)
            if (const auto release = KernelOp<DkKopFn_Expression_Free>(DkKop_Expression_Free))
                release(handle);
    }
};

DkExpression::DkExpression() : rep_(std::in_place) {}

DkExpression::DkExpression(const DkExpression& other) = default;
DkExpression& DkExpression::operator=(const DkExpression& other) = default;
DkExpression::~DkExpression() = default;

DkHandle DkExpression::GetHandle() const
{
    return rep_->handle;
}

bool DkExpression::IsParsed() const
{
    return rep_->parsed;
}

DkStatus DkExpression::Parse(const std::string& text, const DkContext& context, bool flag, std::string* error)
{
    // A new expression of its own; copies keep the one they share.
    rep_ = DkShared<Rep>(std::in_place);
    const auto parse = KernelOp<DkKopFn_Expression_Parse>(DkKop_Expression_Parse);
    if (!parse)
        return DkFailedReported;
    std::array<char, kErrorSize> buffer{};
    const DkStatus status = KernelStatus(parse(text.c_str(), &rep_->handle, context.GetHandle(), flag ? 1 : 0,
                                               error ? buffer.data() : nullptr, kErrorSize));
    if (error)
    {
        buffer.back() = '\0';
        *error = buffer.data();
    }
    if (status == DkOk)
        rep_->parsed = true;
    return status;
}

DkStatus DkExpression::Parse(const std::string& text, bool flag, std::string* error)
{
    return Parse(text, GetCurrentContext(), flag, error);
}

DkStatus DkExpression::Evaluate(DkValue& result, const DkContext& context, bool flag1, std::string* error,
                                bool flag2, bool flag4) const
{
    if (!rep_->parsed)
        return DkFailedReported;
    result = DkValue();
    result.SetContext(context);
    const uint32_t flags = (flag1 ? 1u : 0u) | (flag2 ? 2u : 0u) | (flag4 ? 4u : 0u);
    std::array<char, kErrorSize> buffer{};
    const auto evaluate = KernelOp<DkKopFn_Expression_Evaluate>(DkKop_Expression_Evaluate);
    if (!evaluate)
        return DkFailedReported;
    const DkStatus status = KernelStatus(evaluate(rep_->handle, result.GetHandle(), context.GetHandle(),
                                                  flags, error ? buffer.data() : nullptr, kErrorSize));
    if (error)
    {
        buffer.back() = '\0';
        *error = buffer.data();
    }
    return status;
}

DkStatus DkExpression::Evaluate(DkValue& result, bool flag1, std::string* error, bool flag2, bool flag4) const
{
    return Evaluate(result, GetCurrentContext(), flag1, error, flag2, flag4);
}

DkStatus CheckExpressionText(const std::string& text, bool flag)
{
    const auto check = KernelOp<DkKopFn_Expression_Op2BC>(DkKop_Expression_Op2BC);
    return check ? KernelStatus(check(text.c_str(), flag ? 1 : 0)) : DkStatus{DkFailedReported};
}

bool IsExecFeatureSupported(uint32_t kind)
{
    const auto ask = KernelOp<DkKopFn_Exec_Op364>(DkKop_Exec_Op364);
    if (!ask)
        return false;
    switch (kind)
    {
    case 1:
        return ask(0) != 0;
    case 2:
        return ask(1) != 0;
    case 3:
        return ask(2) != 0;
    case 4:
        return ask(1) != 0 && ask(2) != 0;
    default:
        return false;
    }
}
