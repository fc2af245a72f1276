#pragma once
// A kernel value held through a shared record that also keeps the value's context alive.
// The last reference frees the kernel value (Value_Free accepts handle 0).
#include "abi/DkLocation.h"
#include "abi/DkResult.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkShared.h"

#include <cstdint>
#include <string>

class DkType;

// A kernel object made by the kernel on request, freed explicitly by its owner.
class DkKernelObject
{
public:
    DkKernelObject();
    DkHandle GetHandle() const { return handle_; }
    void FreeKernelHandle298();

private:
    DkHandle handle_ = 0;
};

class DkValue
{
public:
    // A new kernel value in the current context.
    DkValue();
    explicit DkValue(const DkKernelObject& object);
    // Adopts a value handle the kernel handed over (the driver frees it).
    static DkValue Adopt(DkHandle handle);
    DkValue(const DkValue& other);
    DkValue& operator=(const DkValue& other);
    ~DkValue();

    DkHandle GetHandle() const;
    DkHandle GetContextHandle() const;
    const DkContext& GetContext() const;
    // A value is evaluated in this context from now on.
    void SetContext(const DkContext& context);

    bool operator==(const DkValue& other) const;
    bool operator!=(const DkValue& other) const;
    DkType GetType() const;
    bool Op24C() const;
    bool Op250() const;
    bool GetLocation(DkLocation& out) const;
    bool GetLocationValue(DkLocation* out) const;
    bool GetInteger(int64_t* out) const;
    std::string ToString() const;
    // Formats 1..7 pass, anything else as 0; out changes only on success.
    DkStatus Format(std::string& out, uint32_t format, bool flag) const;
    // Kinds 1..10 pass, anything else as 0.
    DkStatus Format2(std::string& out, uint32_t kind, uint32_t format, bool flag) const;
    DkStatus Op25C(const DkValue& other) const;
    DkStatus Op2A8(const DkValue& other, uint32_t kind) const;
    DkStatus Op2AC(uint32_t kind, uint32_t a, uint32_t b) const;
    DkStatus SetSigned(int64_t value) const;
    DkStatus SetUnsigned(uint64_t value) const;
    DkStatus AssignText(const std::string& text) const;
    DkStatus Op55C(uint32_t a) const;
    DkStatus Op560(uint32_t a) const;
    DkStatus Op2A4(DkHandle wrapped, DkValue& result) const;
    DkStatus Op270(uint32_t a, DkValue& result) const;
    DkStatus Op274(DkValue& result) const;
    DkStatus Op278(uint32_t a, DkValue& result) const;

private:
    struct Rep;
    explicit DkValue(DkShared<Rep> rep);
    DkShared<Rep> rep_;
};

DkStatus ValueAtLocation(const DkLocation& at, DkHandle wrapped, DkValue& result);
