/*
 * Keeps one CoreEntry for each core in a function-local static Registry, which is built on first
 * use and destroyed at exit. Install fills a core's primary or extra slot. It creates the core's
 * feature managers, replaces any old client and provider, and publishes the new provider through
 * the atomic slot. It then loads the provider's saved settings and registers its windows, once per
 * slot. Lookups only read the atomic slots, and Locate maps a provider back to its slot through
 * its core index. Session end first runs SaveAndShutdownTraceProviders, which stores settings and
 * shuts providers down without deleting them, then DestroyTraceProviderTable, which deletes them.
 */
#include "trace/DbuTraceProviderRegistry.h"

#include "kernelapi/DkContext.h"
#include "kernelapi/DkExecution.h"
#include "kernelapi/DkLog.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuFeatureManager.h"
#include "trace/DbuCallStackSink.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "trace/DbuTraceCommandTarget.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceNotifySubscriber.h"
#include "trace/DbuTraceTexts.h"
#include "trace/DbuTraceWindowLink.h"
#include "trace/FullTraceClientManager.h"

#include <array>
#include <atomic>

namespace
{

constexpr const char* kStorage = "Debug";

enum Slot : size_t
{
    kPrimary = 0,
    kExtra = 1,
};

struct CoreEntry
{
    // These are atomic because other threads read the slots while the host's threads install or
    // clear them. The table owns each non-null pointer.
    std::array<std::atomic<DbuTraceDataProvider2*>, 2> providers{};
    // Index kPrimary or kExtra, matching the provider slot, for both the clients and the managers.
    std::array<std::unique_ptr<DbuFeatureClient>, 2> clients;
    std::array<std::unique_ptr<FullTraceClientManager>, 2> managers;
};

struct Registry
{
    // The managers and clients leave the feature maps when the registry goes at exit.
    Registry() { EnsureFeatureMaps(); }

    std::array<CoreEntry, kTraceCores> cores;
    std::atomic<bool> traceReady{false};
    std::atomic<bool> expressions{false};
    std::unique_ptr<DbuTraceCommandTarget> commands;
    std::unique_ptr<DbuTraceNotifySubscriber> subscriber;
    // The windows of a window index are made known once per process.
    std::array<bool, 2> windowsRegistered{};
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

size_t SlotOf(bool extra)
{
    return extra ? kExtra : kPrimary;
}

const char* Section(bool extra)
{
    return extra ? "Trace2" : "Trace1";
}

// The key suffix of a core: none for core 0 (and for the providers with windows), the core's
// number otherwise.
std::string KeySuffix(int32_t core)
{
    return core == 0 ? std::string() : std::to_string(core);
}

// Which table entry and slot holds the provider; false when it is not installed.
bool Locate(const DbuTraceDataProvider2* provider, CoreEntry*& entry, size_t& slot)
{
    // A provider counts as installed only if the slot of its own core holds that exact pointer, so
    // a provider with a wrong core index is not found.
    if (!provider)
        return false;
    const int32_t core = provider->GetCoreIndex();
    if (core < 0 || core >= kTraceCores)
        return false;
    CoreEntry& candidate = TheRegistry().cores[static_cast<size_t>(core)];
    for (size_t index : {size_t{kPrimary}, size_t{kExtra}})
        if (candidate.providers[index] == provider)
        {
            entry = &candidate;
            slot = index;
            return true;
        }
    return false;
}

void DeleteProvider(CoreEntry& entry, size_t slot)
{
    // exchange clears the slot before the provider is shut down and deleted, so readers see null
    // rather than a dying provider, and a second call finds nothing to delete.
    if (DbuTraceDataProvider2* provider = entry.providers[slot].exchange(nullptr))
    {
        provider->Shutdown();
        delete provider;
    }
}

struct InstallForm
{
    bool extra = false;
    bool withWindows = true;
    std::string traceTitle;
    std::string functionTitle;
    std::string findTitle;
};

bool Install(std::unique_ptr<DbuTraceDataProvider2> provider, const InstallForm& form)
{
    // A null provider, or one whose core lies outside 0..7, makes this return false, and the
    // unique_ptr then deletes the provider.
    if (!provider)
        return false;
    const int32_t core = provider->GetCoreIndex();
    if (core < 0 || core >= kTraceCores)
        return false;
    Registry& registry = TheRegistry();
    CoreEntry& entry = registry.cores[static_cast<size_t>(core)];
    const size_t slot = SlotOf(form.extra);

    // 1-2. Managers of both categories; the provider's client.
    if (!entry.managers[kPrimary])
        entry.managers[kPrimary] = std::make_unique<FullTraceClientManager>(core, false);
    // Both managers of the core are created whichever slot is being installed, and only when they
    // are missing.
    if (!entry.managers[kExtra])
        entry.managers[kExtra] = std::make_unique<FullTraceExtraClientManager>(core);
    // The slot's old client goes first, then the old provider is shut down and deleted, before the
    // new client is made.
    entry.clients[slot].reset();
    DeleteProvider(entry, slot);
    // A windowed provider's client shows its trace title, and one without windows shows a fixed
    // text for its slot.
    const std::string clientText = form.withWindows ? form.traceTitle
                                   : form.extra     ? "Extra trace for other core"
                                                    : "Trace for other core";
    entry.clients[slot] = std::make_unique<DbuFeatureClient>(FullTraceFeatureName(core, form.extra),
                                                             TraceClientName(core, form.extra), clientText);
    DbuFeatureClient& client = *entry.clients[slot];
    // The command target and the notification subscriber are created only by a windowed install of
    // the extra slot or of core 0's primary slot.
    if (form.withWindows && (form.extra || core == 0))
    {
        if (!registry.commands)
            registry.commands = std::make_unique<DbuTraceCommandTarget>();
        if (!registry.subscriber)
            registry.subscriber = std::make_unique<DbuTraceNotifySubscriber>();
    }

    // 3. In its place.
    DbuTraceDataProvider2* installed = provider.release();
    // The window index is 0 for primary and 1 for extra on every core, and it is set before the
    // pointer becomes visible to other threads.
    installed->SetWindowIndex(form.extra ? 1 : 0);
    entry.providers[slot] = installed;
    installed->ResetColumns();

    // 4-5. Saved state; an automated test run may ask for the primary trace on.
    bool showSource = !form.extra;
    // For example, core 3 installed without windows reads "Enabled3" and "ShowSource3"; windowed
    // installs and core 0 use the bare keys.
    const std::string suffix = form.withWindows ? std::string() : KeySuffix(core);
    if (UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kStorage))
    {
        installed->LoadSettings(*storage);
        int32_t value = 0;
        // A missing key leaves both the client and the provider as they are; a stored value sets
        // both.
        if (storage->Load(Section(form.extra), "Enabled" + suffix, value))
        {
            client.Request(value != 0);
            installed->SetEnabled(value != 0);
        }
        if (storage->Load(Section(form.extra), "ShowSource" + suffix, value))
            showSource = value != 0;
    }
    if (form.withWindows && !form.extra && UxUsingModeIsTesting())
    {
        std::string text = "$TESTING_ACTIVATE_TRACE_DATA_PROVIDER$";
        std::string error;
        // Only whether the expansion succeeds decides this; the expanded text is never looked at.
        if (UxExpandSingleArgVars(text, false, error))
        {
            client.Request(true);
            installed->SetEnabled(true);
        }
    }

    // 6.
    installed->SetShowSource(showSource);

    // 7-9. The windows.
    if (form.withWindows && !registry.windowsRegistered[slot])
    {
        registry.windowsRegistered[slot] = true;
        TraceWindowLink().RegisterWindows(static_cast<int32_t>(slot), form.traceTitle, form.functionTitle,
                                          form.findTitle);
    }
    return true;
}

} // namespace

int32_t GetCurrentTraceCore()
{
    const uint32_t core = GetCurrentExecutionContext().GetCore();
    // For example, a context core of 9 when the session has 4 cores gives 0.
    return core < GetCoreCount() ? static_cast<int32_t>(core) : 0;
}

DbuTraceDataProvider2* GetTraceProvider(bool extra, int32_t core)
{
    if (core < 0 || core >= kTraceCores)
        return nullptr;
    // Null when the slot is empty or the core is outside 0..7.
    return TheRegistry().cores[static_cast<size_t>(core)].providers[SlotOf(extra)];
}

DbuTraceDataProvider2* GetCurrentTraceProvider(bool extra)
{
    return GetTraceProvider(extra, GetCurrentTraceCore());
}

bool IsTraceProviderEnabled(const DbuTraceDataProvider2* provider)
{
    CoreEntry* entry = nullptr;
    size_t slot = 0;
    // False for a provider that is not installed or has no client.
    return Locate(provider, entry, slot) && entry->clients[slot] && entry->clients[slot]->IsOn();
}

void SetTraceProviderEnabled(DbuTraceDataProvider2* provider, bool on)
{
    CoreEntry* entry = nullptr;
    size_t slot = 0;
    // Ignored for an uninstalled provider. Otherwise both the feature client and the provider
    // itself are switched.
    if (!Locate(provider, entry, slot) || !entry->clients[slot])
        return;
    entry->clients[slot]->Request(on);
    provider->SetEnabled(on);
}

bool TraceWindowsFlagGet()
{
    // Nothing in this file clears this flag once it is set.
    return TheRegistry().expressions;
}

void TraceWindowsFlagSet()
{
    TheRegistry().expressions = true;
}

std::string FullTraceFeatureName(int32_t core, bool extra)
{
    return std::string(extra ? "FULL_TRACE_EXTRA_CORE" : "FULL_TRACE_PRIMARY_CORE") + std::to_string(core);
}

std::string TraceClientName(int32_t core, bool extra)
{
    return std::string(extra ? "TRACE_FOR_TRACE_EXTRA_CORE" : "TRACE_FOR_TRACE_PRIMARY_CORE") +
           std::to_string(core);
}

bool IsTraceReady()
{
    return TheRegistry().traceReady;
}

void SetTraceReady()
{
    TheRegistry().traceReady = true;
}

void RefreshTraceWindowsOfCore(int32_t windowIndex)
{
    TraceWindowLink().RefreshTraceWindows(windowIndex);
}

namespace
{

void OpenSettingsDialog(bool extra)
{
    DbuTraceDataProvider2* provider = GetCurrentTraceProvider(extra);
    // Find results are cleared and the windows refreshed only when the provider has a settings
    // dialog and OpenSettingsDialog returns true.
    if (!provider || !provider->GetTraits().hasSettingsDialog || !provider->OpenSettingsDialog())
        return;
    TraceWindowLink().ClearFindResults(*provider);
    RefreshTraceWindowsOfCore(provider->GetWindowIndex());
}

} // namespace

void OpenPrimaryTraceSettingsDialog()
{
    OpenSettingsDialog(false);
}

void OpenExtraTraceSettingsDialog()
{
    OpenSettingsDialog(true);
}

bool TraceGoToTime(Dbu::Trace::Timestamp time, DkLocation* location)
{
    // This uses the current core's primary provider. On success the item is selected in both the
    // function-trace window and the trace window.
    DbuTraceDataProvider2* provider = GetCurrentTraceProvider(false);
    int32_t item = 0;
    if (!provider || !provider->FindItemByTime(time.Count(), &item, location))
        return false;
    DbuTraceWindowLink& windows = TraceWindowLink();
    windows.SelectFunctionTraceItem(item, false);
    windows.SelectTraceRow(provider->GetWindowIndex(), item, true);
    return true;
}

bool TraceExtraGoToTime(uint64_t time)
{
    DbuTraceDataProvider2* provider = GetCurrentTraceProvider(true);
    int32_t item = 0;
    if (!provider || !provider->FindItemByTime(time, &item, nullptr))
        return false;
    // The extra trace fills in no location and selects only its own trace row.
    TraceWindowLink().SelectTraceRow(provider->GetWindowIndex(), item, false);
    return true;
}

bool InstallTraceProvider(std::unique_ptr<DbuTraceDataProvider2> provider, const std::string& traceTitle,
                          const std::string& functionTitle, const std::string& findTitle)
{
    // The fields are, in order: extra, withWindows, trace title, function title and find title.
    return Install(std::move(provider), {false, true, traceTitle, functionTitle, findTitle});
}

bool InstallExtraTraceProvider(std::unique_ptr<DbuTraceDataProvider2> provider, const std::string& traceTitle,
                               const std::string& findTitle)
{
    return Install(std::move(provider), {true, true, traceTitle, std::string(), findTitle});
}

bool InstallTraceProviderForCore(std::unique_ptr<DbuTraceDataProvider2> provider)
{
    return Install(std::move(provider), {false, false, {}, {}, {}});
}

bool InstallExtraTraceProviderForCore(std::unique_ptr<DbuTraceDataProvider2> provider)
{
    return Install(std::move(provider), {true, false, {}, {}, {}});
}

void SaveAndShutdownTraceProviders()
{
    Registry& registry = TheRegistry();
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kStorage);
    // Each section is deleted once, before any keys are written, and only if some core holds a
    // provider in that slot, so keys from earlier sessions do not survive. The break stops the
    // scan once the section is gone.
    if (storage)
        for (const bool extra : {false, true})
            for (const CoreEntry& entry : registry.cores)
                if (entry.providers[SlotOf(extra)])
                {
                    storage->DeleteSection(Section(extra));
                    break;
                }
    for (int32_t core = 0; core < kTraceCores; ++core)
    {
        CoreEntry& entry = registry.cores[static_cast<size_t>(core)];
        for (const bool extra : {false, true})
        {
            const size_t slot = SlotOf(extra);
            DbuTraceDataProvider2* provider = entry.providers[slot];
            if (!provider)
                continue;
            if (storage)
            {
                // A slot with no client is stored as disabled.
                const bool on = entry.clients[slot] && entry.clients[slot]->IsOn();
                storage->Store(Section(extra), "Enabled" + KeySuffix(core), on ? 1 : 0);
                storage->Store(Section(extra), "ShowSource" + KeySuffix(core),
                               provider->GetShowSource() ? 1 : 0);
                provider->StoreSettings(*storage);
            }
            // Providers are only shut down here and stay in the table; DestroyTraceProviderTable
            // deletes them. The managers also stay.
            provider->Shutdown();
        }
        // Clients go for both slots of each core, including a slot whose provider was skipped as
        // empty.
        entry.clients[kPrimary].reset();
        entry.clients[kExtra].reset();
    }
    registry.subscriber.reset();
    registry.commands.reset();
}

void DestroyTraceProviderTable()
{
    // The call-stack log and sink are shut down before any provider is deleted.
    TraceWindowLink().ShutdownCallStackLog();
    CallStackSink().Shutdown();
    Registry& registry = TheRegistry();
    // Nothing may reach a provider while it goes.
    registry.subscriber.reset();
    registry.commands.reset();
    for (CoreEntry& entry : registry.cores)
    {
        entry.clients[kPrimary].reset();
        entry.clients[kExtra].reset();
        DeleteProvider(entry, kPrimary);
        DeleteProvider(entry, kExtra);
        // Managers go last for each core, after its clients and providers.
        entry.managers[kPrimary].reset();
        entry.managers[kExtra].reset();
    }
    // A decoder that was still at the session's last capture hands its blocks on until its
    // provider goes, and the first of them makes the call-stack log anew: it goes with them.
    CallStackSink().Shutdown();
    // Sliding scans are stopped before their providers are destroyed.
    TraceWindowLink().StopSlidingScans();
    DestroySlidingTraceProviders();
}

void CreateFullTraceClientManagers(int32_t core)
{
    // A core outside 0..7 is ignored. Existing managers are kept.
    if (core < 0 || core >= kTraceCores)
        return;
    CoreEntry& entry = TheRegistry().cores[static_cast<size_t>(core)];
    if (!entry.managers[kPrimary])
        entry.managers[kPrimary] = std::make_unique<FullTraceClientManager>(core, false);
    if (!entry.managers[kExtra])
        entry.managers[kExtra] = std::make_unique<FullTraceExtraClientManager>(core);
}

void TraceReport(bool reset)
{
    // Both diagnostics always use core 0's primary provider, and only log a warning when it is
    // absent.
    if (DbuTraceDataProvider2* provider = GetTraceProvider(false, 0))
        provider->DumpStatistics(reset);
    else
        LogWarning(TraceText::kNoProviderReport);
}

void TraceGetPcs(int32_t count, std::vector<uint32_t>& out)
{
    if (DbuTraceDataProvider2* provider = GetTraceProvider(false, 0))
        provider->GetCodeAddresses(count, out);
    else
        LogWarning(TraceText::kNoProviderPcs);
}
