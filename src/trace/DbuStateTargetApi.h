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
    uint32_t reserved = 0;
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

// The manager's handle; the log subsystem's.
class DbuStateManagerApi
{
public:
    virtual ~DbuStateManagerApi() = default;
};

using DbuUnitLogManagerFactory = std::unique_ptr<DbuStateManagerApi> (*)(DbuStateTargetApi& target);
void SetUnitLogManagerFactory(DbuUnitLogManagerFactory factory);
// Creates and starts the state-log manager for the target; null without a log subsystem.
std::unique_ptr<DbuStateManagerApi> CreateUnitLogManager(DbuStateTargetApi& target);
