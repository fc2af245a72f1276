#pragma once
// Calls the driver's callback-table entries the way the host does. Every buffer handed to
// the driver is followed by guard bytes; an entry that writes past the size it was given is
// reported as a problem.
#include "abi/PluginCallbackTable.h"

#include <cstdint>
#include <string>
#include <vector>

class KernelSim;

struct KsTextAnswer
{
    int32_t result = 0;
    std::string text;       // the buffer's text, up to its first zero or its end
    bool untouched = false; // the driver wrote nothing into the buffer
};

class KsDriverCallbacks
{
public:
    explicit KsDriverCallbacks(KernelSim& sim) : sim_(sim) {}

    // The table the driver registered, or null (reported) when it has not registered.
    const PluginCallbackTable* Table() const;

    int32_t VersionMajor();
    int32_t VersionMinor();
    DkDriverNameRecord DriverName();
    KsTextAnswer ResolveAlias(void* resolver, const std::string& text, uint32_t bufferSize);
    KsTextAnswer ExpandPath(void* expander, const std::string& text, uint32_t bufferSize);
    KsTextAnswer ExpandPathWith(void* expander, const std::string& text, const std::string& second,
                                uint32_t bufferSize);
    void Notify(uint32_t code);
    void Log(uint32_t kind, const std::string& text);
    KsTextAnswer GetTaskName(uint32_t task, uint32_t bufferSize);
    KsTextAnswer CategoryGetName(void* category, uint32_t bufferSize);
    KsTextAnswer CategoryGetDisplayName(void* category, uint32_t bufferSize);
    KsTextAnswer BreakpointGetText(void* breakpoint, uint32_t bufferSize, bool longForm);
    // The services the driver stored, at most `capacity`; the result is what it answered.
    std::vector<void*> CollectServices(uint32_t capacity, uint32_t& answered);
    int32_t LibSupportControl(uint32_t kind, uint32_t flag);
    int32_t LibSupportCheck(uint32_t kind);
    // Items the driver stored into room for `capacity`; `count` is what it said it stored.
    int32_t TaskContextItems(void* taskContext, uint32_t capacity, uint32_t& count);

private:
    template <typename Call> KsTextAnswer WithBuffer(const char* entry, uint32_t bufferSize, Call&& call);
    void CheckGuard(const char* entry, const std::vector<uint8_t>& block, size_t used);

    KernelSim& sim_;
};
