#pragma once
// A location expression: a source position, an absolute address or an expression, parsed and
// kept by the kernel behind a handle. Every DkUle owns its own kernel expression: a copy is a
// clone in the kernel and the destructor frees it (also a handle of 0, which the kernel takes).
#include "abi/DkLocation.h"
#include "abi/DkResult.h"

#include <cstdint>
#include <string>
#include <vector>

class DkSourceUle;
class DkAbsoluteUle;
class DkExpressionUle;
class DkFunctionSymbol;

class DkUle
{
public:
    // The driver's order of kinds, which the location picker relies on.
    enum Kind : int32_t
    {
        Source = 0,
        Expression = 1,
        Absolute = 2,
    };

    DkUle() = default;
    explicit DkUle(DkHandle handle) : handle_(handle) {}
    DkUle(const DkUle& other);
    DkUle& operator=(const DkUle& other);
    virtual ~DkUle();

    virtual DkSourceUle AsSourceUle() const;
    virtual DkAbsoluteUle AsAbsoluteUle() const;
    virtual DkExpressionUle AsExpressionUle() const;
    virtual Kind GetKind() const;
    virtual std::string ToText() const;
    virtual std::string ToLongText() const;
    virtual std::vector<DkLocation> Resolve(uint8_t flag) const;
    virtual uint32_t GetSize() const;
    virtual uint32_t GetDefaultSize() const;
    virtual DkStatus SetSize(uint32_t size);
    virtual bool HasDefaultSize() const;
    virtual DkStatus ClearSize();
    // Not 0 when the expression exists.
    virtual DkHandle GetHandle() const { return handle_; }

    // Parsing: handle 0 when the kernel refuses the text; the kernel's error text, whatever
    // the outcome, when one is wanted. `context` is a context handle (borrowed).
    static DkUle ParseInContext(const std::string& text, bool a, DkHandle context, uint8_t b,
                                std::string* error);
    static DkUle ParseInZoneAndContext(const std::string& text, DkZoneId zone, DkHandle context, uint8_t b,
                                       std::string* error);
    // The same in the kernel's current context.
    static DkUle Parse(const std::string& text, bool a, uint8_t b, std::string* error);
    static DkUle ParseInZone(const std::string& text, DkZoneId zone, uint8_t b, std::string* error);

    // The kernel's status; on success `value` is a new kernel value the caller must release
    // (Value_Free), otherwise it is left as it was.
    DkStatus Evaluate(DkHandle& value) const;

    bool MatchFunctionName(const std::string& name) const;
    // True when the expression is bound to a function; its name in `name`.
    bool GetFunctionName(std::string& name) const;
    // The bound function's symbol; an empty symbol when none is bound.
    DkFunctionSymbol GetFunction() const;

protected:
    DkHandle handle_ = 0;
};
