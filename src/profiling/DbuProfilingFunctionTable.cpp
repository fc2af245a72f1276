#include "profiling/DbuProfilingFunctionTable.h"

#include "profiling/DbuProfilingSymbols.h"
#include "profiling/DbuProfilingTexts.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdio>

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

    std::vector<std::unique_ptr<Entry>> entries;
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

    std::unordered_map<uint32_t, const Entry*> starts;
    for (size_t index = 0; index < entries.size(); ++index)
    {
        Entry& entry = *entries[index];
        entry.id = static_cast<uint32_t>(index + 1);
        // Of two functions at one address the later one is found.
        if (entry.hasLocation)
            starts[static_cast<uint32_t>(entry.start.address)] = &entry;
    }
    entries_ = std::move(entries);
    starts_ = std::move(starts);
    built_.store(true, std::memory_order_release);
}

size_t DbuProfilingFunctionTable::GetEntries(std::vector<const Entry*>& out)
{
    Build();
    for (const std::unique_ptr<Entry>& entry : entries_)
        out.push_back(entry.get());
    return entries_.size();
}

const DbuProfilingFunctionTable::Entry* DbuProfilingFunctionTable::GetRootEntry() const
{
    return IsBuilt() ? entries_.back().get() : nullptr;
}

const DbuProfilingFunctionTable::Entry* DbuProfilingFunctionTable::FindFunction(uint64_t address) const
{
    if (!IsBuilt())
        return nullptr;
    const auto found = starts_.find(static_cast<uint32_t>(address));
    return found == starts_.end() ? nullptr : found->second;
}

const DbuProfilingFunctionTable::Entry* DbuProfilingFunctionTable::FindById(uint32_t id) const
{
    if (!IsBuilt() || id == 0 || id > entries_.size())
        return nullptr;
    return entries_[id - 1].get();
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
