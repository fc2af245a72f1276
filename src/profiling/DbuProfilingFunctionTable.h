#pragma once
// The application's functions as profiling knows them, built once from the debugger's function
// symbols: the calls profiler makes one row per entry and roots its call stack at the last
// entry, and trace decoding asks whether a code address starts a function (exact start
// addresses only, compared in their low 32 bits).
//
// Entries carry an identifier (1 up, in table order; the root's is the last) that call records
// hand on in place of the entry itself.
//
// The first Build runs on whichever thread asks first (the user-interface thread, or a trace
// worker setting up its decoder); every other thread that asks meanwhile waits for it. Once
// built the table never changes, so lookups read it without a lock.
#include "abi/DkLocation.h"
#include "kernelapi/DkSymbol.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class DbuProfilingSymbolSource;

class DbuProfilingFunctionTable
{
public:
    struct Entry
    {
        uint32_t id = 0;
        DkFunctionSymbol symbol; // empty for the root
        std::string qualifiedName;
        std::string name;
        bool hasLocation = false;
        DkLocation start{};
    };

    explicit DbuProfilingFunctionTable(DbuProfilingSymbolSource& source);
    ~DbuProfilingFunctionTable();
    DbuProfilingFunctionTable(const DbuProfilingFunctionTable&) = delete;
    DbuProfilingFunctionTable& operator=(const DbuProfilingFunctionTable&) = delete;

    // The process-wide table over the kernel's symbols.
    static DbuProfilingFunctionTable& Instance();

    // Builds the table unless it is built.
    void Build();
    bool IsBuilt() const { return built_.load(std::memory_order_acquire); }
    // Builds when needed, then appends every entry (the root last); answers their count.
    size_t GetEntries(std::vector<const Entry*>& out);
    // Null before the first build.
    const Entry* GetRootEntry() const;
    // The entry that starts exactly at the address's low 32 bits; null before the first build.
    const Entry* FindFunction(uint64_t address) const;
    // The entry of an identifier; null for 0, an unknown one, or before the first build.
    const Entry* FindById(uint32_t id) const;

private:
    DbuProfilingSymbolSource& source_;
    std::mutex buildMutex_;
    std::atomic<bool> built_{false};
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<uint32_t, const Entry*> starts_;
};

// "-" for a total of 0; else value / total * 100 with 2 decimals, right-aligned in 5 characters.
std::string FormatPercent(uint64_t value, uint64_t total);

// A clock's base frequency changed: every log that converts trace times hears of it. The logs
// built after profiling register here; listeners are called in the order they registered.
class DbuCpuClockListener
{
public:
    virtual ~DbuCpuClockListener() = default;
    virtual void OnCpuClockChanged() = 0;
};
void AddCpuClockListener(DbuCpuClockListener* listener);
void RemoveCpuClockListener(DbuCpuClockListener* listener);
void NotifyCpuClockChanged();
