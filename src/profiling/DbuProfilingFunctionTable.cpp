#include "profiling/DbuProfilingFunctionTable.h"

#include "profiling/DbuProfilingSymbols.h"
#include "profiling/DbuProfilingTexts.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdio>
#include <utility>

DbuProfilingFunctionTable::DbuProfilingFunctionTable(DbuProfilingSymbolSource& source) : source_(source) {}

DbuProfilingFunctionTable::~DbuProfilingFunctionTable() = default;

DbuProfilingFunctionTable& DbuProfilingFunctionTable::Instance()
{
    static DbuProfilingFunctionTable table(KernelProfilingSymbols());
    return table;
}

void DbuProfilingFunctionTable::Build()
{
    if (IsBuilt())
        return;
    std::lock_guard lock(buildMutex_);
    if (IsBuilt())
        return;
    std::shared_ptr<const Contents> made = Make();
    std::lock_guard currentLock(currentMutex_);
    current_ = std::move(made);
}

void DbuProfilingFunctionTable::Rebuild()
{
    std::lock_guard lock(buildMutex_);
    std::shared_ptr<const Contents> made = Make();
    // The build before goes with its last holder: outside the lock when that is this call.
    std::shared_ptr<const Contents> replaced;
    std::lock_guard currentLock(currentMutex_);
    replaced = std::exchange(current_, std::move(made));
}

std::shared_ptr<const DbuProfilingFunctionTable::Contents> DbuProfilingFunctionTable::Make()
{
    auto contents = std::make_shared<Contents>();
    std::vector<std::unique_ptr<Entry>>& entries = contents->entries_;
    for (DbuProfilingSymbol& symbol : source_.Functions())
    {
        auto entry = std::make_unique<Entry>();
        entry->symbol = DkFunctionSymbol(symbol.symbol.GetHandle());
        entry->qualifiedName = std::move(symbol.qualifiedName);
        entry->name = std::move(symbol.name);
        entry->hasLocation = symbol.hasLocation;
        entry->start = symbol.location;
        entries.push_back(std::move(entry));
    }
    auto root = std::make_unique<Entry>();
    root->qualifiedName = LoadStr(ProfilingText::kRootName);
    entries.push_back(std::move(root));

    for (const std::unique_ptr<Entry>& entry : entries)
    {
        entry->id = ++lastId_;
        // Of two functions at one address the later one is found.
        if (entry->hasLocation)
            contents->starts_[static_cast<uint32_t>(entry->start.address)] = entry.get();
    }
    return contents;
}

std::shared_ptr<const DbuProfilingFunctionTable::Contents> DbuProfilingFunctionTable::Current() const
{
    std::lock_guard lock(currentMutex_);
    return current_;
}

std::shared_ptr<const DbuProfilingFunctionTable::Contents> DbuProfilingFunctionTable::Get()
{
    Build();
    return Current();
}

uint32_t DbuProfilingFunctionTable::FunctionIdAt(uint64_t address) const
{
    const std::shared_ptr<const Contents> contents = Current();
    const Entry* entry = contents ? contents->FindFunction(address) : nullptr;
    return entry ? entry->id : 0;
}

std::string DbuProfilingFunctionTable::FunctionName(uint32_t id) const
{
    const std::shared_ptr<const Contents> contents = Current();
    const Entry* entry = contents ? contents->FindById(id) : nullptr;
    return entry ? entry->qualifiedName : std::string();
}

const DbuProfilingFunctionTable::Entry*
DbuProfilingFunctionTable::Contents::FindFunction(uint64_t address) const
{
    const auto found = starts_.find(static_cast<uint32_t>(address));
    return found == starts_.end() ? nullptr : found->second;
}

const DbuProfilingFunctionTable::Entry* DbuProfilingFunctionTable::Contents::FindById(uint32_t id) const
{
    // The identifiers of a build follow each other from its first entry's.
    const uint32_t first = entries_.front()->id;
    if (id < first || id - first >= entries_.size())
        return nullptr;
    return entries_[id - first].get();
}

std::string FormatPercent(uint64_t value, uint64_t total)
{
    if (total == 0)
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%5.2f",
                  static_cast<double>(value) / static_cast<double>(total) * 100.0);
    return text;
}

namespace
{

// Listeners are called under the lock, so one that leaves is never called after it left; the
// lock is recursive for a listener that joins or leaves from its call.
struct CpuClockListeners
{
    std::recursive_mutex mutex;
    std::vector<DbuCpuClockListener*> listeners;
};

CpuClockListeners& TheCpuClockListeners()
{
    static CpuClockListeners listeners;
    return listeners;
}

} // namespace

void AddCpuClockListener(DbuCpuClockListener* listener)
{
    CpuClockListeners& all = TheCpuClockListeners();
    std::lock_guard lock(all.mutex);
    all.listeners.push_back(listener);
}

void RemoveCpuClockListener(DbuCpuClockListener* listener)
{
    CpuClockListeners& all = TheCpuClockListeners();
    std::lock_guard lock(all.mutex);
    std::erase(all.listeners, listener);
}

void NotifyCpuClockChanged()
{
    CpuClockListeners& all = TheCpuClockListeners();
    std::lock_guard lock(all.mutex);
    const std::vector<DbuCpuClockListener*> listeners = all.listeners;
    for (DbuCpuClockListener* listener : listeners)
        if (std::find(all.listeners.begin(), all.listeners.end(), listener) != all.listeners.end())
            listener->OnCpuClockChanged();
}
