#include "profiling/DbuProfilingManager.h"

#include "kernelapi/DkExecution.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "kernelapi/DkUle.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "profiling/CallsProfiler.h"
#include "profiling/DbuFlatProfiler.h"
#include "profiling/DbuInstrCountFeatureManager.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingSources.h"
#include "profiling/DbuProfilingTexts.h"
#include "profiling/DbuProfilingWindowProvider2.h"
#include "profiling/DbuSamplingSymbiont.h"
#include "profiling/ProfilingFlatConsumers.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/GeThread.h"
#include "runtime/ResString.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/ProfilingTraceHook.h"
#include "tracewindows/DbuEditorInterface.h"

#include <abi/DkLocation.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

namespace
{

constexpr const char* kStorage = "Debug";
constexpr const char* kSection = "DriverProfiling";
constexpr const char* kWindowName = "PROFILING2";
constexpr uint8_t kExecutionStopped = 0;
constexpr uint8_t kTraceRestarted = 2;
constexpr uint8_t kSessionStarted = 7;
constexpr uint8_t kJoinRefresh = 11;
constexpr uint8_t kSessionEnding = 20;

// The stored "Mode" value of each mode, and back: values from older versions (0) and any
// value this version does not know fall back to a mode that always had a meaning.
int32_t ModeOfStoredValue(uint32_t value)
{
    switch (value)
    {
    case 0:
    case 3:
        return DbuProfilingManager::kSamplingMode;
    case 2:
        return DbuProfilingManager::kFlatTraceMode;
    default:
        return DbuProfilingManager::kCallsMode;
    }
}

uint32_t StoredValueOfMode(int32_t mode)
{
    return static_cast<uint32_t>(mode) + 1;
}

// "$TESTING_PROFILING_MODE$" names the mode of an automated test run; -1 for anything else.
int32_t ModeOfTestingName(const std::string& name)
{
    constexpr const char* kNames[] = {"TraceCalls", "TraceFlat", "Sampling"};
    for (int32_t mode = 0; mode < 3; ++mode)
        if (name == kNames[mode])
            return mode;
    return -1;
}

} // namespace

class DbuProfilingManager::Impl : public DkNotifySubscriber,
                                  public DbuInstrCountContext,
                                  public GeThread::Start
{
public:
    Impl(DbuProfilingManager& owner, const Parts& parts)
        : DkNotifySubscriber(DkSubscribeLater{}), owner_(owner), parts_(parts), counting_(*this, store_),
          coverageClient_(DbuInstrCountFeatureManager::kCategory, "IC_FOR_CC",
                          LoadStr(ProfilingText::kCountsForCoverage)),
          profilingClient_(DbuInstrCountFeatureManager::kCategory, "IC_FOR_IP",
                           LoadStr(ProfilingText::kCountsForProfiling))
    {
        // Whole now, and hearing from before its refresh thread runs.
        Subscribe();
        LaunchRefresh();
    }

    ~Impl() override
    {
        Unsubscribe();
        StopRefresh();
        JoinRefresh();
    }

    // --- DbuInstrCountContext ---
    bool HasTraceSource() override { return owner_.IsSourceAvailable(kTraceSource); }
    bool HasSamplingSource() override { return owner_.IsSourceAvailable(kSamplingSource); }
    int32_t ProfilingMode() override { return mode_; }
    bool IsSlidingTraceMode() override { return GetSlidingTraceProvider(false, 0) != nullptr; }

    void Notify(uint8_t code) override { owner_.Notify(code); }

    // --- refresh thread ---
    void Run() override
    {
        std::unique_lock lock(refreshMutex_);
        while (running_)
        {
            refreshWake_.wait_for(lock, parts_.poll, [this] { return !running_; });
            if (!running_)
                break;
            lock.unlock();
            const bool refreshed = RefreshRound();
            lock.lock();
            if (refreshed)
                refreshWake_.wait_for(lock, parts_.pause, [this] { return !running_; });
        }
    }

    bool RefreshRound()
    {
        {
            std::lock_guard lock(refreshMutex_);
            if (!running_ || !dirty_.exchange(false))
                return false;
        }
        if (parts_.refreshHost)
            parts_.refreshHost();
        return true;
    }

    void LaunchRefresh()
    {
        std::lock_guard threadLock(threadMutex_);
        if (thread_ && threadRunning_)
            return;
        if (thread_)
            thread_->Join();
        {
            std::lock_guard lock(refreshMutex_);
            running_ = true;
        }
        thread_ = std::make_unique<GeThread>();
        thread_->SetName("Profiler bg updater");
        thread_->Launch(*this);
        threadRunning_ = true;
    }

    void StopRefresh()
    {
        {
            std::lock_guard lock(refreshMutex_);
            running_ = false;
            dirty_ = false;
        }
        refreshWake_.notify_all();
        std::lock_guard threadLock(threadMutex_);
        threadRunning_ = false;
    }

    void JoinRefresh()
    {
        std::lock_guard threadLock(threadMutex_);
        if (thread_)
            thread_->Join();
        thread_.reset();
        threadRunning_ = false;
    }

    bool IsRefreshRunning()
    {
        std::lock_guard lock(refreshMutex_);
        return running_;
    }

    DbuProfilingManager& owner_;
    Parts parts_;
    std::atomic<bool> started_{false};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> graph_{false};
    bool settingsLoaded_ = false;
    uint32_t context_ = 0;
    std::atomic<int32_t> mode_{kFlatTraceMode};
    std::atomic<int32_t> defaultMode_{kFlatTraceMode};
    std::mutex sourcesMutex_;
    std::multiset<int32_t> sources_;
    std::mutex rowsMutex_;
    DbuInstrCountStore store_;
    DbuInstrCountFeatureManager counting_;
    DbuFeatureClient coverageClient_;
    DbuFeatureClient profilingClient_;
    std::unique_ptr<DbuSamplingSymbiont> symbiont_;
    bool symbiontShown_ = false;
    std::set<std::string> exclusions_;

    std::mutex refreshMutex_;
    std::condition_variable refreshWake_;
    bool running_ = false;
    std::atomic<bool> dirty_{false};
    std::mutex threadMutex_;
    std::unique_ptr<GeThread> thread_;
    bool threadRunning_ = false;
};

DbuProfilingManager::DbuProfilingManager(const Parts& parts) : impl_(std::make_unique<Impl>(*this, parts)) {}

DbuProfilingManager::~DbuProfilingManager()
{
    impl_.reset();
}

DbuProfilingManager& DbuProfilingManager::Instance()
{
    static DbuProfilingManager manager(
        Parts{&DbuFlatProfiler::Instance(), &Dbu::Profiling::CallsProfiler::Instance(),
              &DbuProfilingFunctionTable::Instance(), [] { SendKernelNotification26(); }});
    return manager;
}

Dbu::Profiling::CallsProfiler& DbuProfilingManager::Calls()
{
    return *impl_->parts_.calls;
}

DbuFlatProfiler& DbuProfilingManager::Flat()
{
    return *impl_->parts_.flat;
}

void DbuProfilingManager::Startup(uint32_t context)
{
    impl_->context_ = context;
    impl_->started_ = true;
}

void DbuProfilingManager::SetDefaultMode(int32_t mode)
{
    impl_->defaultMode_ = mode;
    impl_->mode_ = mode;
}

void DbuProfilingManager::AddSource(int32_t source)
{
    {
        std::lock_guard lock(impl_->sourcesMutex_);
        impl_->sources_.insert(source);
    }
    if (source == kTraceSource)
        GetTraceForProfilingClient();
    else if (source == kSamplingSource)
        EnsurePcSamplingFeatureManager();
    else
        return;
    impl_->store_.Setup(impl_->context_);
}

void DbuProfilingManager::RegisterWindows()
{
    RegisterProfilingWindow();
}

void DbuProfilingManager::Start()
{
    impl_->LaunchRefresh();
    LoadSettings();
    const uint32_t cores = std::max<uint32_t>(GetCoreCount(), 1);
    for (uint32_t core = 0; core < cores; ++core)
        if (ProfilingTraceHook* hook = GetProfilingTraceHook(static_cast<int32_t>(core)))
            hook->Attach(impl_->context_);
}

void DbuProfilingManager::LoadSettings()
{
    // Once a session: from then on the mode is the user's, whoever asks for the settings again
    // (a channel switched on, the session's start told twice).
    if (!impl_->started_ || impl_->settingsLoaded_)
        return;
    int32_t loadedMode = impl_->defaultMode_.load();
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kStorage);
    const auto accept = [this, &loadedMode](int32_t mode)
    { loadedMode = mode >= 0 && IsModeAvailable(mode) ? mode : impl_->defaultMode_.load(); };
    // An automated test run names its mode unless the project kept one: a test host's
    // project has a settings storage too, only without the profiling's section.
    const auto testingMode = [this, &loadedMode]
    {
        if (!UxUsingModeIsTesting())
            return;
        std::string text = "$TESTING_PROFILING_MODE$";
        std::string error;
        if (!UxExpandSingleArgVars(text, false, error))
            return;
        const int32_t mode = ModeOfTestingName(text);
        if (mode >= 0 && IsModeAvailable(mode))
            loadedMode = mode;
    };
    if (storage)
    {
        uint32_t value = 0;
        if (storage->Load(kSection, "Mode", value))
            accept(ModeOfStoredValue(value));
        else
            testingMode();
        SwitchMode(loadedMode, false);
        std::string exclusions;
        if (storage->Load(kSection, "Exclusions", exclusions))
        {
            impl_->exclusions_.clear();
            std::istringstream pieces(exclusions);
            std::string name;
            while (std::getline(pieces, name, ';'))
                if (!name.empty())
                    impl_->exclusions_.insert(name);
        }
        if (storage->Load(kSection, "Enabled", value))
            SetEnabled(value != 0);
        if (storage->Load(kSection, "Graph", value))
            impl_->graph_ = value != 0;
        if (storage->Load(kSection, "Symbiont", value))
        {
            impl_->symbiontShown_ = value != 0;
            if (impl_->symbiont_)
                impl_->symbiont_->SetOn(impl_->symbiontShown_);
        }
    }
    else
    {
        testingMode();
        SwitchMode(loadedMode, false);
    }
    impl_->settingsLoaded_ = true;
}

void DbuProfilingManager::Shutdown()
{
    if (!impl_->started_)
        return;
    if (impl_->settingsLoaded_)
    {
        if (UxPersistentStorage* storage = UxPersistentStorage::GetStorage(kStorage))
        {
            storage->DeleteSection(kSection);
            storage->Store(kSection, "Enabled", uint32_t{impl_->enabled_ ? 1u : 0u});
            storage->Store(kSection, "Mode", StoredValueOfMode(impl_->mode_));
            storage->Store(kSection, "Graph", uint32_t{impl_->graph_ ? 1u : 0u});
            if (impl_->symbiont_)
                impl_->symbiontShown_ = impl_->symbiont_->IsOn();
            storage->Store(kSection, "Symbiont", uint32_t{impl_->symbiontShown_ ? 1u : 0u});
            std::string names;
            for (const std::string& name : Exclusions())
                names += (names.empty() ? "" : ";") + name;
            storage->Store(kSection, "Exclusions", names);
        }
    }
    impl_->settingsLoaded_ = false;
    if (impl_->enabled_)
        SetEnabled(false);
    impl_->profilingClient_.Request(false);
    impl_->coverageClient_.Request(false);
}

void DbuProfilingManager::ApplicationDownloaded()
{
    impl_->parts_.table->Rebuild();
    UxPostToUiThread([this] { RemakeRows(); });
}

namespace
{

// The names of the flat rows that count nothing.
std::set<std::string> CollectExcluded(DbuFlatProfiler& flat)
{
    std::set<std::string> names;
    std::vector<DbuProfilerData*> rows;
    flat.GetRows(rows);
    for (const DbuProfilerData* row : rows)
        if (row->IsExcluded())
        {
            std::string name;
            row->GetName(name);
            names.insert(name);
        }
    return names;
}

void MarkExcluded(DbuFlatProfiler& flat, const std::set<std::string>& names)
{
    std::vector<DbuProfilerData*> rows;
    flat.GetRows(rows);
    for (DbuProfilerData* row : rows)
    {
        std::string name;
        row->GetName(name);
        row->SetExcluded(names.count(name) != 0);
    }
}

} // namespace

std::set<std::string> DbuProfilingManager::Exclusions()
{
    // While a flat mode runs its rows are the truth; otherwise what was collected last.
    if (impl_->enabled_ && impl_->mode_ != kCallsMode)
        return CollectExcluded(Flat());
    return impl_->exclusions_;
}

bool DbuProfilingManager::IsEnabled()
{
    return impl_->enabled_;
}

bool DbuProfilingManager::SetEnabled(bool on)
{
    if (on == impl_->enabled_)
        return on;
    if (on)
    {
        if (!impl_->parts_.table->IsBuilt())
            impl_->parts_.table->Build();
        Flat().PrepareForEnable(impl_->symbiont_.get());
    }
    switch (impl_->mode_)
    {
    case kCallsMode:
        impl_->enabled_ = SwitchCallsMode(Calls(), on);
        break;
    case kFlatTraceMode:
    case kSamplingMode:
        if (!on)
            impl_->exclusions_ = CollectExcluded(Flat());
        impl_->enabled_ = impl_->mode_ == kFlatTraceMode ? SwitchFlatTraceMode(Flat(), on)
                                                         : SwitchFlatSamplingMode(Flat(), on);
        if (on)
            MarkExcluded(Flat(), impl_->exclusions_);
        break;
    default:
        break;
    }
    return impl_->enabled_;
}

void DbuProfilingManager::RemakeRows()
{
    if (!impl_->enabled_)
        return;
    switch (impl_->mode_)
    {
    case kCallsMode:
        Calls().SetEnabled(true);
        break;
    case kFlatTraceMode:
    case kSamplingMode:
    {
        const std::set<std::string> excluded = CollectExcluded(Flat());
        Flat().SetEnabled(true, impl_->mode_ == kSamplingMode);
        MarkExcluded(Flat(), excluded);
        break;
    }
    default:
        break;
    }
    DbuProfilingWindowProvider2::RefreshInstance(true);
}

int32_t DbuProfilingManager::GetMode()
{
    return impl_->mode_;
}

int32_t DbuProfilingManager::GetDefaultMode()
{
    return impl_->defaultMode_;
}

bool DbuProfilingManager::SetMode(int32_t mode)
{
    if (mode == impl_->mode_ || mode < 0 || mode > 2 || !IsModeAvailable(mode))
        return false;
    SwitchMode(mode, true);
    ClearProfile();
    return impl_->enabled_;
}

void DbuProfilingManager::SwitchMode(int32_t mode, bool switchOn)
{
    if (mode == impl_->mode_)
        return;
    // The instruction counts take their source from the mode: the channels pause meanwhile.
    const bool coverageOn = impl_->coverageClient_.IsOn();
    const bool profilingOn = impl_->profilingClient_.IsOn();
    if (coverageOn)
        impl_->coverageClient_.Request(false);
    if (profilingOn)
        impl_->profilingClient_.Request(false);
    const bool wasEnabled = impl_->enabled_;
    if (wasEnabled)
        SetEnabled(false);
    impl_->mode_ = mode;
    if (switchOn || wasEnabled)
        SetEnabled(true);
    if (coverageOn)
        impl_->coverageClient_.Request(true);
    if (profilingOn)
        impl_->profilingClient_.Request(true);
}

bool DbuProfilingManager::IsSourceAvailable(int32_t source)
{
    std::lock_guard lock(impl_->sourcesMutex_);
    return impl_->sources_.count(source) != 0;
}

bool DbuProfilingManager::IsModeAvailable(int32_t mode)
{
    if (mode == kCallsMode || mode == kFlatTraceMode)
        return IsSourceAvailable(kTraceSource);
    if (mode == kSamplingMode)
        return IsSourceAvailable(kSamplingSource);
    return false;
}

bool DbuProfilingManager::IsSamplingAvailable()
{
    return IsSourceAvailable(kSamplingSource);
}

bool DbuProfilingManager::IsSamplingActive()
{
    return impl_->enabled_ && impl_->mode_ == kSamplingMode;
}

bool DbuProfilingManager::IsGraph()
{
    return impl_->graph_;
}

void DbuProfilingManager::SetGraph(bool on)
{
    impl_->graph_ = on;
}

int32_t DbuProfilingManager::GetRows(std::vector<DbuProfilerData*>& out)
{
    std::lock_guard lock(impl_->rowsMutex_);
    if (impl_->mode_ == kCallsMode)
        return Calls().GetRows(out);
    return Flat().GetRows(out);
}

void DbuProfilingManager::SetupColumns(std::vector<DbuProfilingColumn>& columns)
{
    if (impl_->mode_ == kCallsMode)
    {
        AddCallsColumns(columns);
        return;
    }
    AddFlatColumns(columns);
    if (impl_->mode_ == kSamplingMode && impl_->symbiont_ && impl_->symbiont_->IsOn())
        impl_->symbiont_->AddColumns(columns);
}

const DbuProfilerDataLess* DbuProfilingManager::GetSortLess(int32_t column, bool direction)
{
    constexpr int32_t kFlatColumns = 4;
    switch (impl_->mode_.load())
    {
    case kCallsMode:
        // The calls comparators sort ascending with their flag set; the window's direction
        // puts the largest first in the numeric columns.
        return Dbu::Profiling::CallsProfiler::GetSortLess(column, column == 0 ? direction : !direction);
    case kSamplingMode:
        if (column >= kFlatColumns)
            return impl_->symbiont_ && impl_->symbiont_->IsOn()
                       ? impl_->symbiont_->GetSortLess(column - kFlatColumns, direction)
                       : nullptr;
        [[fallthrough]];
    default:
        return DbuFlatProfiler::GetSortLess(column, direction);
    }
}

void DbuProfilingManager::ClearProfile()
{
    if (impl_->mode_ == kCallsMode)
        Calls().Clear();
    else
        Flat().ClearCounts();
    DbuProfilingWindowProvider2::RefreshInstance(false);
}

void DbuProfilingManager::ShowFunction(const std::string& name)
{
    const DkUle ule = DkUle::Parse(name, false, 0, nullptr);
    if (ule.GetHandle() == 0)
        return;
    const std::vector<DkLocation> locations = ule.Resolve(0);
    if (locations.empty())
        return;
    const bool shown = DbuEditorInterface::GotoSource(locations.front());
    DbuEditorInterface::NavigateDisassembly(locations.front(), !shown);
}

void DbuProfilingManager::WriteProfile(std::ostream& stream, int32_t sortColumn)
{
    std::vector<DbuProfilingColumn> columns;
    SetupColumns(columns);
    std::vector<DbuProfilerData*> rows;
    GetRows(rows);
    WriteProfileText(stream, columns, rows, GetSortLess(sortColumn, true));
}

bool DbuProfilingManager::WriteLogFile(const std::string& path)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file)
    {
        LogWarning("Cannot open the function profiling log file: " + path);
        return false;
    }
    WriteProfile(file, 0);
    return static_cast<bool>(file);
}

DbuPendingData DbuProfilingManager::HasPendingData(uint32_t windowMs)
{
    if (impl_->mode_ == kSamplingMode)
        return Flat().FlatSamplingConsumer().HasPendingData(windowMs);
    DbuTraceDataProvider2* provider = GetTraceProvider(false, 0);
    if (!provider)
        return {};
    int32_t done = 0;
    int32_t total = 0;
    uint64_t decoded = 0;
    provider->GetBufferStatistics(&done, &total, &decoded);
    if (done != 0 || total != 0)
    {
        DbuPendingData pending;
        pending.pending = true;
        pending.done = static_cast<uint32_t>(done);
        pending.total = static_cast<uint32_t>(total);
        pending.batches = decoded;
        return pending;
    }
    if (impl_->mode_ == kFlatTraceMode)
        return Flat().FlatTraceConsumer().HasPendingData(windowMs);
    return Calls().HasPendingData(windowMs);
}

void DbuProfilingManager::SetTimeRange(const Dbu::Trace::Timestamp& start, const Dbu::Trace::Timestamp& end,
                                       const std::string& label)
{
    Flat().SetTimeRange(start, end, label);
    DfShowListWindow(kWindowName);
    DbuProfilingWindowProvider2::RefreshInstance(false);
}

void DbuProfilingManager::SetSymbiont(DbuSamplingSymbiont* symbiont)
{
    // The flat profiler lets go of the one before first: its rows keep what they accumulated.
    Flat().ReplaceSymbiont(symbiont);
    impl_->symbiont_.reset(symbiont);
    if (symbiont)
        symbiont->SetOn(impl_->symbiontShown_);
}

DbuSamplingSymbiont* DbuProfilingManager::GetSymbiont()
{
    return impl_->symbiont_.get();
}

bool DbuProfilingManager::IsSymbiontShown()
{
    return impl_->symbiont_ && impl_->symbiont_->IsOn();
}

void DbuProfilingManager::SetSymbiontShown(bool on)
{
    impl_->symbiontShown_ = on;
    if (impl_->symbiont_)
        impl_->symbiont_->SetOn(on);
}

void DbuProfilingManager::MarkDirty()
{
    impl_->dirty_ = true;
}

DbuInstrCountStore* DbuProfilingManager::GetTraceHookCounters()
{
    return impl_->counting_.IsCountingActive() && impl_->counting_.IsCountingSourceTrace() ? &impl_->store_
                                                                                           : nullptr;
}

bool DbuProfilingManager::EnableIcForCc(bool on)
{
    LoadSettings();
    return impl_->coverageClient_.Request(on);
}

bool DbuProfilingManager::EnableIcForIp(bool on)
{
    LoadSettings();
    return impl_->profilingClient_.Request(on);
}

void DbuProfilingManager::ClearInstructionCounts()
{
    impl_->store_.Clear();
}

void DbuProfilingManager::ClearCoverageCounts()
{
    impl_->store_.Clear();
}

namespace
{

// The counted zone is the core's 32-bit memory: a read that reaches past its top reads no code.
bool CountedRange(const DkLocation& location, uint32_t count, uint32_t zone)
{
    constexpr uint64_t kZoneEnd = uint64_t{1} << 32;
    return location.zone == zone && location.address <= kZoneEnd && count <= kZoneEnd - location.address;
}

} // namespace

int32_t DbuProfilingManager::GetCoverageFlags(const DkLocation& location, uint32_t count, uint8_t* out)
{
    if (!CountedRange(location, count, impl_->context_))
        return -1;
    return impl_->store_.GetFlags(location.address, count, out);
}

int32_t DbuProfilingManager::GetInstructionCounts(const DkLocation& location, uint32_t count, uint32_t* out)
{
    if (!CountedRange(location, count, impl_->context_))
        return -1;
    return impl_->store_.GetCounts(location.address, count, out);
}

bool DbuProfilingManager::IsCoverageChannelAvailable()
{
    return IsSourceAvailable(kTraceSource) || IsSourceAvailable(kSamplingSource);
}

bool DbuProfilingManager::IsProfilingChannelAvailable()
{
    return IsCoverageChannelAvailable();
}

bool DbuProfilingManager::IsCoverageClientOn()
{
    return impl_->coverageClient_.IsOn();
}

bool DbuProfilingManager::IsProfilingClientOn()
{
    return impl_->profilingClient_.IsOn();
}

void DbuProfilingManager::Notify(uint8_t code)
{
    const bool active = impl_->started_ && impl_->enabled_;
    switch (code)
    {
    case kExecutionStopped:
        if (active)
            MarkDirty();
        break;
    case kTraceRestarted:
        if (!active)
            break;
        AwaitTraceBeforeRestart();
        if (impl_->mode_ == kCallsMode)
            Calls().Restart();
        else
            Flat().ResetRing();
        break;
    case kSessionStarted:
        if (active && !impl_->parts_.table->IsBuilt())
            impl_->parts_.table->Build();
        break;
    case kJoinRefresh:
        impl_->StopRefresh();
        impl_->JoinRefresh();
        break;
    case kSessionEnding:
        if (active && !UxUsingModeIsInteractive())
            while (HasPendingData(1000).pending)
                GeThread::Sleep(10);
        impl_->StopRefresh();
        break;
    default:
        break;
    }
}

void DbuProfilingManager::AwaitTraceBeforeRestart()
{
    // The run before the reset handed its trace over before the host could reset the target,
    // but the providers' workers and the profilers' threads may still be at it: what they bring
    // is of the time line that ends here, and is taken in before time starts again at 0. A
    // pipeline that does not drain within the limit does not hold the host longer.
    constexpr auto kLimit = std::chrono::seconds(30);
    const auto busy = [this]
    {
        for (const bool extra : {false, true})
            if (const DbuTraceDataProvider2* provider = GetTraceProvider(extra, 0);
                provider && !provider->IsIdle())
                return true;
        switch (impl_->mode_)
        {
        case kCallsMode:
            return Calls().HasPendingData(0).pending;
        case kFlatTraceMode:
            return Flat().FlatTraceConsumer().HasPendingData(0).pending;
        default:
            return Flat().FlatSamplingConsumer().HasPendingData(0).pending;
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (busy() && std::chrono::steady_clock::now() < deadline)
        GeThread::Sleep(5);
}

bool DbuProfilingManager::RefreshRound()
{
    return impl_->RefreshRound();
}

bool DbuProfilingManager::IsRefreshThreadRunning()
{
    return impl_->IsRefreshRunning();
}
