#pragma once
// Every hardware comparator the driver programs apart from code breakpoints: data, data-log
// and trace requests, the two watch units of ARM7/ARM9-class cores with their saved settings,
// and vector catch. What is programmed depends on the core family:
//   M-profile  the DWT comparator table, applied with vector catch;
//   XScale     the probe's watchpoint operations;
//   ARM11      the probe's watchpoint operations, vector catch applied;
//   other      data requests in the watch units, trace requests in the ETM comparator table,
//              watch units and vector catch applied.
//
// All operations run inside entries that hold the access lock.
#include "driver/TdBreakRecord.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One watch unit as the watchpoint dialog edits it.
struct TdWatchpointSettings
{
    // Flags, kept in unit 0's record only.
    static constexpr uint32_t kUnit0Enabled = 0x1;
    static constexpr uint32_t kUnit1Enabled = 0x2;
    static constexpr uint32_t kChained = 0x4;
    static constexpr uint32_t kRange = 0x8;
    static constexpr uint32_t kUnit0Taken = 0x100; // by a data breakpoint
    static constexpr uint32_t kUnit1Taken = 0x200;

    uint32_t flags = 0;
    uint32_t addressValue = 0;
    std::string addressText;
    uint32_t addressMask = 0xFFFFFFFF; // 1 for the bits that are compared
    std::string addressMaskText;
    uint32_t dataValue = 0;
    std::string dataText;
    uint32_t dataMask = 0xFFFFFFFF;
    std::string dataMaskText;
    uint32_t size = 3;   // 0 any, 1 byte, 2 halfword, 3 word
    uint32_t access = 0; // 0 any, 1 fetch, 2 read, 3 write, 4 read or write
    uint32_t external = 0;
    uint32_t mode = 0; // 0 any, 1 user, 2 privileged
};

struct TdWatchpointPair
{
    std::array<TdWatchpointSettings, 2> unit;
};

// 0, or -1 with the reason in the debug log. `handle` receives the probe's watchpoint handle
// where the probe holds one.
int16_t SetDataBreak(uint32_t address, uint32_t type, const TdBreakExtra* extra, uint32_t& handle,
                     const std::string& text);
// 0, or non-zero when nothing of that kind is set at the address.
int16_t ClearDataBreak(uint32_t address, uint32_t type, uint32_t handle);

// Places what the tables hold (a full apply before a run; with `checkOnly` only what must change
// at once). 0, or 1 when something could not be placed.
int ApplyComparators(bool checkOnly);
// Disarms the comparators that are live only while the target runs.
void ResetComparators();
// The data breakpoints whose comparators matched since they were placed (M-profile cores: the
// MATCHED bit of DWT_FUNCTIONn, which the read clears), as {address, type} pairs; none on the
// other families. Read it before ResetComparators.
std::vector<std::pair<uint32_t, uint32_t>> MatchedDataComparators();

uint32_t GetVectorCatchMask();
void SetVectorCatchMask(uint32_t mask);

void GetWatchpointSettings(TdWatchpointPair& settings);
void SetWatchpointSettings(const TdWatchpointPair& settings);
// A watchpoint expression's address in the current frame: 0 resolved (the value stored), 1 not
// resolvable, 2 an empty text.
int ResolveWatchpointLocation(const std::string& text, uint32_t& value);
// 0 when the settings can be placed; otherwise non-zero with the reason in `message`.
int CheckWatchpointResources(const TdWatchpointPair& settings, std::string& message);

void LoadWatchpointsOnce();
void ResetWatchpointsOnce();
void SaveAllWatchpointSettings();

// The data-trace setting of the trace capture (2 makes data-log comparators also emit the
// address range); the trace code sets it.
void SetDwtDataTraceSetting(int setting);

// The ETM's address comparator pairs and data comparators; the trace code sets them.
void SetEtmComparatorLimits(uint32_t addressPairs, uint32_t dataComparators);
// Address comparators the ETM comparator table takes.
uint32_t EtmComparatorSlots();

// What the DWT comparator table holds, for the physical-breakpoint listing and the tests.
struct TdDwtEntry
{
    uint32_t value = 0;
    uint32_t addressMask = 0;
    uint32_t function = 0;
    uint32_t ownerKind = 0;
    uint32_t options = 0;
    bool dataMatch = false;
    std::string text;
    int dataLogSource = -1;
};
uint32_t DwtEntryCount();
const TdDwtEntry& DwtEntry(uint32_t index);
// The DWT and FPB numbers read from the debug unit (after the first set or apply).
uint32_t DwtComparatorCount();
uint32_t FpbCodeComparatorCount();
