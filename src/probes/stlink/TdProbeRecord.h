#pragma once
// One ST-LINK probe as the driver lists it and the selection dialog shows it, and the selection
// dialog's data.
#include <cstdint>
#include <string>
#include <vector>

struct TdProbeRecord
{
    uint32_t index = 0; // in the vendor library's enumeration
    std::string serial; // as the vendor library reports it
    std::string name;   // the short serial, or USB<n> for probes without a usable one
    std::string reserved1;
    std::string reserved2;
    std::string type;     // "ST-Link/V2", with " -- Already in use" when another program has it
    std::string nickname; // the user's name for the probe; empty when none
};

struct TdProbeSelectDlgData
{
    std::string selected; // the chosen probe's name, in and out
    std::vector<TdProbeRecord> probes;
};
