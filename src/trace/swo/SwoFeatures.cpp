/*
 * Defines feature managers that switch the SWO engine's exception trace, timestamps and PC
 * sampling, plus a miscellaneous group that only reports the state asked of it. An ANY_SWO_FEATURE
 * manager answers for these groups together. CreateSwoFeatureClients builds one feature client per
 * row of a fixed table, each under one of those categories, and records each loaded display text
 * against its client name so SwoFeatureClientByDisplayName can map a shown text back to a name.
 * The client list and that map live in one registry with its own mutex.
 */
#include "trace/swo/SwoFeatures.h"

#include "runtime/ResString.h"
#include "trace/swo/TdJTagTraceSWO.h"

#include <map>
#include <memory>
#include <mutex>

namespace
{

class SwoExceptionManager : public DbuFeatureManager
{
public:
    SwoExceptionManager() : DbuFeatureManager("SWO_EXCEPTIONS", "SWO exceptions") {}
    bool SetActive(bool on) override
    {
        TheSwoEngine().SetExceptionTraceEnabled(on);
        return on;
    }
};

class SwoTimestampManager : public DbuFeatureManager
{
public:
    SwoTimestampManager() : DbuFeatureManager("SWO_TIMESTAMPS", "SWO timestamps") {}
    bool SetActive(bool on) override
    {
        TheSwoEngine().SetTimestampsEnabled(on);
        return on;
    }
};

class SwoMiscManager : public DbuFeatureManager
{
public:
    SwoMiscManager() : DbuFeatureManager("SWO_MISC", "SWO miscellaneous events") {}
    // Nothing in the engine is switched; the state asked for is only reported back.
    bool SetActive(bool on) override { return on; }
};

// PC sampling: on this system only the SWO engine samples the PC.
class SwoPcSamplingManager : public DbuFeatureManager
{
public:
    SwoPcSamplingManager() : DbuFeatureManager("PC_SAMPLING", "PC sampling") {}
    bool SetActive(bool on) override
    {
        TheSwoEngine().SetPcSamplingEnabled(on);
        return on;
    }
};

// One manager object of each kind exists for the life of the program.
SwoExceptionManager exceptionManager;
SwoTimestampManager timestampManager;
SwoMiscManager miscManager;
SwoPcSamplingManager pcSamplingManager;
DbuSwoClientManager anySwoFeatureManager;

struct ClientRow
{
    const char* name;
    const char* category;
    uint32_t displayText;
};

// Each row holds a client name, the category whose manager serves it, and the string resource id
// of its display text. POWERLOG_SAMPLE and POWER_TIMESTAMPS are the two clients the power sampling
// requests.
constexpr ClientRow kClients[] = {
    {"SWO_EXCP_DUMP", "SWO_EXCEPTIONS", 32503},
    {"SWO_EXCP_WIN", "SWO_EXCEPTIONS", 32504},
    {"FORCED_SAMPLE", "PC_SAMPLING", 32505},
    {"POWERLOG_SAMPLE", "PC_SAMPLING", 32492},
    {"FORCED_TIMESTAMPS", "SWO_TIMESTAMPS", 32493},
    {"INTLOG_TIMESTAMPS", "SWO_TIMESTAMPS", 32494},
    {"DATALOG_TIMESTAMPS", "SWO_TIMESTAMPS", 32495},
    {"ITMLOG_TIMESTAMPS", "SWO_TIMESTAMPS", 32506},
    {"POWER_TIMESTAMPS", "SWO_TIMESTAMPS", 32496},
    {"SWO_MISC_CPI", "SWO_MISC", 32497},
    {"SWO_MISC_EXC", "SWO_MISC", 32498},
    {"SWO_MISC_SLEEP", "SWO_MISC", 32499},
    {"SWO_MISC_LSU", "SWO_MISC", 32500},
    {"SWO_MISC_FOLD", "SWO_MISC", 32501},
    {"SWO_MISC_ITM", "SWO_MISC", 32502},
};

struct Clients
{
    std::mutex mutex;
    std::vector<std::unique_ptr<DbuFeatureClient>> clients;
    std::map<std::string, std::string> byDisplayText;
};

Clients& TheClients()
{
    // Function-local static, so the registry is built on first use.
    static Clients clients;
    return clients;
}

} // namespace

std::string InterruptLogFeatureGroupName(int core)
{
    return "INTERRUPT_LOGS_CORE" + std::to_string(core);
}

std::string DataLogFeatureGroupName(int core)
{
    return "DATA_LOGS_CORE" + std::to_string(core);
}

DbuSwoClientManager::DbuSwoClientManager() : DbuFeatureManager("ANY_SWO_FEATURE", "SWO features") {}

void DbuSwoClientManager::Bind() const
{
    if (bound_)
        return;
    // The lookups run on the first call only. A name not found then stays null for the life of
    // this object.
    bound_ = true;
    managers_[kPcSampling] = FindFeatureManager("PC_SAMPLING");
    managers_[kInterruptLogs] = FindFeatureManager(InterruptLogFeatureGroupName(0));
    managers_[kDataLogs] = FindFeatureManager(DataLogFeatureGroupName(0));
    managers_[kExceptions] = FindFeatureManager("SWO_EXCEPTIONS");
    managers_[kTimestamps] = FindFeatureManager("SWO_TIMESTAMPS");
    managers_[kMisc] = FindFeatureManager("SWO_MISC");
}

bool DbuSwoClientManager::IsOn() const
{
    Bind();
    // The interrupt-log group is not asked here, so interrupt logs alone never make this report
    // on.
    for (const Bound which : {kPcSampling, kDataLogs, kExceptions, kTimestamps, kMisc})
        if (managers_[which] && managers_[which]->IsOn())
            return true;
    return false;
}

size_t DbuSwoClientManager::CollectEntries(std::vector<FeatureMapping>& entries)
{
    Bind();
    for (const Bound which : {kPcSampling, kInterruptLogs, kDataLogs, kMisc})
        if (managers_[which])
            managers_[which]->CollectEntries(entries);
    // The interrupt log asks for exceptions and timestamps itself; the configuration shows only
    // what the trace window asks for.
    const auto appendWhere = [&entries](DbuFeatureManager* manager, auto keep)
    {
        if (!manager)
            return;
        // The listing is filtered through a local vector so that entries already in the caller's
        // vector are never tested or dropped.
        std::vector<FeatureMapping> listed;
        manager->CollectEntries(listed);
        for (const FeatureMapping& entry : listed)
            if (keep(entry.name))
                entries.push_back(entry);
    };
    appendWhere(managers_[kExceptions], [](const std::string& name) { return name != "SWO_EXCP_DUMP"; });
    appendWhere(managers_[kTimestamps], [](const std::string& name) { return name == "FORCED_TIMESTAMPS"; });
    // The count covers every entry in the vector, including any it held before the call.
    return entries.size();
}

void CreateSwoFeatureClients()
{
    Clients& all = TheClients();
    std::lock_guard lock(all.mutex);
    // Rebuilding replaces every client. The display-text map is only overwritten row by row, so a
    // text shared by two rows maps to the later row's name.
    all.clients.clear();
    for (const ClientRow& row : kClients)
    {
        const std::string displayText = LoadStr(row.displayText);
        all.clients.push_back(std::make_unique<DbuFeatureClient>(row.category, row.name, displayText));
        all.byDisplayText[displayText] = row.name;
    }
}

void DestroySwoFeatureClients()
{
    Clients& all = TheClients();
    std::lock_guard lock(all.mutex);
    // The display-text map is kept, so names can still be looked up after this.
    all.clients.clear();
}

std::string SwoFeatureClientByDisplayName(const std::string& displayText)
{
    Clients& all = TheClients();
    std::lock_guard lock(all.mutex);
    const auto found = all.byDisplayText.find(displayText);
    // An unknown display text gives an empty string.
    return found == all.byDisplayText.end() ? std::string() : found->second;
}
