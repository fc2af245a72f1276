#pragma once
// The probe's own macro functions: raw JTAG shifting, CoreSight access-port and debug-port
// registers, coprocessor 15, the TRST line and library commands. Each runs under the driver's
// macro guard with its own tag and reaches the J-Link probe driver that registered it.
#include "kernelapi/DkMacros.h"

#include <cstdint>
#include <span>

class TdJLinkDriver;

struct JLinkMacroRow
{
    const char* name;
    const char* argumentText;
    uint32_t argumentCount;
    DkMacroFunction callback;
};

// The seventeen functions, in the order they are registered.
std::span<const JLinkMacroRow> JLinkMacroRows();

// The driver the functions reach: the one whose option parsing registered them.
void SetJLinkMacroDriver(TdJLinkDriver* driver);
// A driver that goes away is no longer reached.
void ForgetJLinkMacroDriver(TdJLinkDriver* driver);
