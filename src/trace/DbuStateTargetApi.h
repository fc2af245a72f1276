#pragma once
// The state ("unit") log's target interface, and the log subsystem's factory of the state-log
// manager for a target. The log subsystem comes after the trace pipeline: it installs its
// factory here, and until it does no state log is made.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DbuStateEntry
{
    uint32_t id = 0;
    uint32_t address = 0; // an interrupt's handler; 0 for other states
    std::string name;
};

class DbuStateTargetApi
{
public:
    virtual ~DbuStateTargetApi() = default;
    virtual int32_t Query1() = 0;
    virtual bool Query2() = 0;
    virtual bool Query3() = 0;
    virtual bool Query4() = 0;
    virtual bool Query5() = 0;
    // Appends the states the target knows.
    virtual void GetStates(std::vector<DbuStateEntry>& states) = 0;
    virtual uint64_t Value() = 0;
    virtual void Enable(bool on) = 0;
};

struct SwoInterruptRecord;
namespace Dbu::Trace
{
class Timestamp;
}

// The manager's handle, the producer's side of a state log; the log subsystem's. The handle
// alone (no log subsystem behind it) takes nothing.
class DbuStateManagerApi
{
public:
    virtual ~DbuStateManagerApi() = default;
    // Registers or renames a state at run time.
    virtual void AddState(const DbuStateEntry& /*state*/) {}
    // Hands a block of transitions to the log, which owns them from here on.
    virtual void PushRecords(std::unique_ptr<SwoInterruptRecord[]> records, uint32_t count);
    virtual void AdvanceLatestTime(const Dbu::Trace::Timestamp& /*time*/) {}
    virtual void ClearLog() {}
    // Whether a transition of the state should stop the target.
    virtual bool CheckBreak(uint32_t /*id*/, bool /*enter*/) { return false; }
};

using DbuUnitLogManagerFactory = std::unique_ptr<DbuStateManagerApi> (*)(DbuStateTargetApi& target);
void SetUnitLogManagerFactory(DbuUnitLogManagerFactory factory);
// Creates and starts the state-log manager for the target; null without a log subsystem.
std::unique_ptr<DbuStateManagerApi> CreateUnitLogManager(DbuStateTargetApi& target);
