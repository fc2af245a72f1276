#pragma once
// The units of power channels: current, voltage, power and energy, three each, each with how
// many nano-units it holds; and the display unit each kind of channel starts with.
#include <cstdint>

struct DbuPowerUnit
{
    const wchar_t* text;
    uint64_t nanoUnits;
};

inline constexpr DbuPowerUnit kDbuPowerUnits[] = {
    {L"nA", 1}, {L"uA", 1000}, {L"mA", 1000000}, {L"uV", 1000},  {L"mV", 1000000},  {L"V", 1000000000},
    {L"nW", 1}, {L"uW", 1000}, {L"mW", 1000000}, {L"uWs", 1000}, {L"mWs", 1000000}, {L"Ws", 1000000000},
};
inline constexpr int32_t kDbuPowerUnitCount =
    static_cast<int32_t>(sizeof kDbuPowerUnits / sizeof kDbuPowerUnits[0]);

// Channel kinds: 0 current, 1 voltage, 2 the probe's own current, 3 power, 4 energy.
inline constexpr int32_t kPowerKindProbeCurrent = 2;
inline constexpr int32_t kPowerKindDefaultUnit[] = {2, 4, 2, 8, 10};
inline constexpr int32_t kPowerKindCount =
    static_cast<int32_t>(sizeof kPowerKindDefaultUnit / sizeof(int32_t));

constexpr bool DbuPowerUnitValid(int32_t unit)
{
    return unit >= 0 && unit < kDbuPowerUnitCount;
}

// The default display unit of a kind; a kind the table does not know shows in "mV", the unit a
// channel has before the probe described it.
constexpr int32_t DbuPowerKindDefaultUnit(int32_t kind)
{
    return kind >= 0 && kind < kPowerKindCount ? kPowerKindDefaultUnit[kind] : 4;
}

// Nano-units of a unit; an index outside the table counts as 1 (the smallest).
constexpr double DbuPowerNanoUnits(int32_t unit)
{
    return DbuPowerUnitValid(unit) ? static_cast<double>(kDbuPowerUnits[unit].nanoUnits) : 1.0;
}

constexpr const wchar_t* DbuPowerUnitText(int32_t unit)
{
    return DbuPowerUnitValid(unit) ? kDbuPowerUnits[unit].text : L"";
}
