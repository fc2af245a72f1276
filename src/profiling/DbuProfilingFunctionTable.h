#pragma once
// The application's functions as profiling knows them, built from the debugger's function
// symbols: the calls profiler makes one row per entry and roots its call stack at the last
// entry, and trace decoding asks whether a code address starts a function (exact start
// addresses only, compared in their low 32 bits).
//
// The table is built on the first request, and built again from the debugger's symbols each
// time the application is downloaded: what was built before is of another program (the one
// loaded before, or a flash loader that ran before the application). Each build is a whole of
// its own that lives while anyone holds it, so a profiler or a trace worker that took one keeps
// reading it while the next is made.
//
// Entries carry an identifier that call records hand on in place of the entry itself: 1 up in
// table order in the first build (the root's is the last), and each build goes on from the last
// identifier of the build before, so that a record of an older build finds nothing in a newer
// one.
//
// The first Build runs on whichever thread asks first (the user-interface thread, or a trace
// worker setting up its decoder); every other thread that asks meanwhile waits for it.
#include "abi/DkLocation.h"
#include "kernelapi/DkSymbol.h"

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

    // One build of the table: its entries in the debugger's order with the root last, and
    // their starts. It never changes once made.
    class Contents
    {
    public:
        const std::vector<std::unique_ptr<Entry>>& Entries() const { return entries_; }
        const Entry* Root() const { return entries_.back().get(); }
        // The entry that starts exactly at the address's low 32 bits; null for none.
        const Entry* FindFunction(uint64_t address) const;
        // The entry of an identifier of this build; null for 0 and any other.
        const Entry* FindById(uint32_t id) const;

    private:
        friend class DbuProfilingFunctionTable;
        std::vector<std::unique_ptr<Entry>> entries_;
        std::unordered_map<uint32_t, const Entry*> starts_;
    };

    explicit DbuProfilingFunctionTable(DbuProfilingSymbolSource& source);
    ~DbuProfilingFunctionTable();
    DbuProfilingFunctionTable(const DbuProfilingFunctionTable&) = delete;
    DbuProfilingFunctionTable& operator=(const DbuProfilingFunctionTable&) = delete;

    // The process-wide table over the kernel's symbols.
    static DbuProfilingFunctionTable& Instance();

    // Builds the table unless it is built.
    void Build();
    // Builds the table anew from the symbols the debugger has now.
    void Rebuild();
    bool IsBuilt() const { return Current() != nullptr; }
    // The build in force; null before the first.
    std::shared_ptr<const Contents> Current() const;
    // The build in force, built first when there is none.
    std::shared_ptr<const Contents> Get();

    // Look-ups in the build in force, for threads that hold none; they never build.
    // The identifier of the function that starts exactly at the address; 0 for none.
    uint32_t FunctionIdAt(uint64_t address) const;
    // The qualified name of an entry of the build in force; empty for any other identifier.
    std::string FunctionName(uint32_t id) const;

private:
    std::shared_ptr<const Contents> Make();

    DbuProfilingSymbolSource& source_;
    // Held while a build asks the debugger, so that builds follow each other.
    std::mutex buildMutex_;
    uint32_t lastId_ = 0;
    mutable std::mutex currentMutex_;
    std::shared_ptr<const Contents> current_;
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
