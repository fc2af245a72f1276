#pragma once
// A parsed kernel expression held through a shared record. Parsing gives the wrapper a new
// record, so copies made before keep the expression they had.
#include "abi/DkResult.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkShared.h"

#include <cstdint>
#include <string>

class DkValue;

class DkExpression
{
public:
    DkExpression();
    DkExpression(const DkExpression& other);
    DkExpression& operator=(const DkExpression& other);
    ~DkExpression();

    DkHandle GetHandle() const;
    bool IsParsed() const;

    // The error text, when wanted, takes what the kernel wrote whatever the status.
    DkStatus Parse(const std::string& text, const DkContext& context, bool flag, std::string* error);
    DkStatus Parse(const std::string& text, bool flag, std::string* error);
    // -1 without a successful parse, the result untouched. The flags make the word 1, 2, 4.
    DkStatus Evaluate(DkValue& result, const DkContext& context, bool flag1, std::string* error, bool flag2,
                      bool flag4) const;
    DkStatus Evaluate(DkValue& result, bool flag1, std::string* error, bool flag2, bool flag4) const;

    // Size of the kernel's error buffer for a parse or an evaluation.
    static constexpr uint32_t kErrorSize = 512;

private:
    struct Rep;
    DkShared<Rep> rep_;
};

// Checks an expression's text without keeping anything.
DkStatus CheckExpressionText(const std::string& text, bool flag);

// Whether the kernel's execution supports a feature kind 1..4.
bool IsExecFeatureSupported(uint32_t kind);
