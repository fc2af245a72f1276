#pragma once
// What the interrupt log learns from the driver: the device's interrupts with their handler
// addresses, the cycle count, and the switch of interrupt logging. Also the plain switches and
// questions the analysis subsystems ask of the driver without a lock.
#include "abi/DkLocation.h"

#include <cstdint>
#include <string>
#include <vector>

struct InterruptListEntry
{
    uint32_t id = 0;      // the exception number, which the interrupt log uses as an index
    uint32_t handler = 0; // the vector-table word for that exception
    std::string name;
};

// Appends the device's interrupts (from its SVD file or its device description file) and the
// M-profile system exceptions that the list does not hold yet. Nothing on other cores, and
// nothing while the driver is busy, stopping or detaching. Gets through while the core runs.
void ListDeviceInterrupts(std::vector<InterruptListEntry>& list);
void SetInterruptLogging(bool on);

// The interrupt log's view of the driver.
class TdInterruptTarget
{
public:
    uint32_t Query0() const { return 1; }
    bool Query1() const { return true; }
    bool Query2() const { return true; }
    bool Query3() const { return false; }
    bool Query4() const { return false; }
    void InterruptList(std::vector<InterruptListEntry>& list) const { ListDeviceInterrupts(list); }
    // The count is left alone when the driver refuses (a run in progress, an error pending).
    void CycleCount(uint64_t& count) const;
    void Switch(bool on) const { SetInterruptLogging(on); }
};

// For the analysis subsystems; no guard, no lock.
bool SwoSetPcSamplingEnabled(bool on);
// The SWO engine's CPU clock in Hz when SWO is on, otherwise 1.
uint64_t GetTraceCpuClock();
void SetDataLogEnabled(bool on);
void SetEventLogEnabled(bool on);
// On M-profile cores the trace engines decide; on others the exception vectors below 0x20 are
// the entries.
bool IsExceptionEntryLocation(const DkLocation& location);
