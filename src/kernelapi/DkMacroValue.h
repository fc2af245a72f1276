#pragma once
// A kernel value as the driver's macro functions receive their arguments and return their
// result: a shared record around the value's handle; the last copy frees the kernel value.
// The readers throw the 16-bit status -1 when the value is not of the kind asked for.
#include "abi/DkLocation.h"
#include "abi/DkResult.h"
#include "kernelapi/DkShared.h"

#include <cstdint>
#include <string>

class DkMacroValue
{
public:
    // A new, empty kernel value.
    DkMacroValue();
    // Adopts a handle the kernel handed over.
    explicit DkMacroValue(DkHandle handle);
    DkMacroValue(const DkMacroValue& other);
    DkMacroValue& operator=(const DkMacroValue& other);
    ~DkMacroValue();

    DkHandle GetHandle() const;

    // The text of a string value without its quotes.
    static std::string GetString(const DkMacroValue& value);
    static int64_t GetIntegerOrThrow(const DkMacroValue& value);
    static DkLocation GetLocationOrThrow(const DkMacroValue& value);

    DkStatus SetInteger(int64_t value);
    DkStatus SetText(const std::string& text);

private:
    struct Record;
    DkShared<Record> record_;
};
