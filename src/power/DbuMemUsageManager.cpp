/*
 * Owns the memory usage log's keeper, summary and sampler, and answers the log framework's
 * questions about its single source 0. Notification 7 starts the sampler's thread, and the
 * destructor unsubscribes, stops the sampler, then releases the keeper, in that order.
 * GetValueRange combines the summary's statistics with the manager's stored range under the
 * manager's lock. ResetSources also puts up the menu part in GUI mode, which StopSampling drops
 * again.
 */
#include "power/DbuMemUsageManager.h"

#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "power/DbuMemUsageStarter.h"
#include "power/DbuMemUsageWindowProvider.h"
#include "runtime/ResString.h"
#include "runtime/UxMenuPart.h"

#include <limits>
#include <mutex>

namespace
{

constexpr const char* kMemUsageSourceName = "Memory Usage";
constexpr uint32_t kMemUsageMenuResource = 5139;
constexpr const char* kMemUsageMenuPosition = "IP_VIEW_DBU_BREAKPOINTS";
constexpr uint32_t kMemUsageMsText = 26013;
constexpr uint8_t kMemUsageSessionStarted = 7;

} // namespace

DbuMemUsageManager::DbuMemUsageManager() : DbuMemUsageManager(DbuMemUsageSampler::Sources{}) {}

// Only elapsedMs decides between the given sources and the library's defaults: empty Sources, as
// from the default constructor, get the real clock, the host figure and the live keeper.
DbuMemUsageManager::DbuMemUsageManager(DbuMemUsageSampler::Sources sources)
    : DbuLogManager(0), keeper_(std::make_unique<DbuMemUsageKeeper>(this)),
      summary_(std::make_unique<DbuMemUsageSummary>(this)),
      sampler_(sources.elapsedMs ? std::make_unique<DbuMemUsageSampler>(std::move(sources))
                                 : std::make_unique<DbuMemUsageSampler>())
{
    // The framework's reset of the logs leaves the memory usage log as it is.
    SetKeepOnReset(true);
    SetTimeChoice(false);
    SetKeeper(keeper_.get());
}

DbuMemUsageManager::~DbuMemUsageManager()
{
    // No notification reaches the sampler, keeper or summary while they go.
    Unsubscribe();
    StopSampling();
    // The sampler's thread has been joined before the keeper is released.
    Shutdown();
}

void DbuMemUsageManager::Shutdown()
{
    ReleaseKeeper(keeper_);
}

void DbuMemUsageManager::UpdateLogWindow(bool full)
{
    DbuMemUsageWindowProvider* window = GetMemUsageWindowProvider();
    if (!window)
        return;
    if (full)
        window->FullUpdate(-1);
    else
        window->Refresh();
}

void DbuMemUsageManager::OnNotify(uint8_t code)
{
    DbuLogManager::OnNotify(code);
    // The framework handles every code first; code 7 additionally starts sampling.
    if (code == kMemUsageSessionStarted)
        StartSampling();
}

bool DbuMemUsageManager::SaveLog()
{
    // False once the keeper has been released by Shutdown.
    return keeper_ && keeper_->SaveLog();
}

bool DbuMemUsageManager::GetSourceName(uint32_t source, std::string& name) const
{
    if (source != 0)
        return false;
    name = kMemUsageSourceName;
    return true;
}

bool DbuMemUsageManager::GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const
{
    if (source != 0)
        return false;
    // Starting from a default symbol clears any field not set here; the range 0 to 0xFFFFFFFF
    // covers every uint32_t usage value.
    symbol = DataLogSymbol();
    symbol.ok = true;
    symbol.noOfBytes = 4;
    symbol.factoryMin = 0;
    symbol.factoryMax = 0xFFFFFFFF;
    symbol.desc = kMemUsageSourceName;
    return true;
}

bool DbuMemUsageManager::GetValueRange(uint32_t source, DbuLogValueStats& range) const
{
    if (source != 0)
        return false;
    // The manager's lock, then the summary's: the statistics are read first, so that the two
    // are never held together.
    DbuLogValueStats statistics;
    if (!summary_->GetEntry(0, statistics) || !statistics.valid)
        return false;
    constexpr int64_t kCeiling = 0xFFFFFFFF;
    std::lock_guard lock(mutex_);
    std::vector<DbuLogValueStats>& ranges = RangesLocked();
    if (ranges.empty())
        return false;
    DbuLogValueStats& row = ranges[0];
    // An unset row is given inverted extremes (minimum at the ceiling, maximum 0), so widening
    // takes the statistics' own extremes: statistics of 51200 to 80000 kB then set the row to at
    // least that span.
    if (!row.valid)
    {
        row.minimum = kCeiling;
        row.maximum = 0;
    }
    WidenRange(row, statistics, false, 0, kCeiling);
    range = row;
    return true;
}

bool DbuMemUsageManager::IsLogWindowOpen() const
{
    return GetMemUsageWindowProvider() != nullptr;
}

void DbuMemUsageManager::ResetSources()
{
    // The menu part is built once and only in GUI mode; it lives until StopSampling.
    if (UxUsingModeIsGUI() && !menuPart_)
    {
        menuPart_ = std::make_unique<UxMenuPart>(kMemUsageMenuPosition, kMemUsageMenuResource);
        menuPart_->Show();
    }
    ResizeSourceRanges(2);
    summary_->Resize();
    // The one source exists from the start.
    summary_->SyncSources();
}

void DbuMemUsageManager::StoreSettings()
{
    // The keeper's settings are written only when the manager's own section could be opened.
    if (UxPersistentStorage* storage = BeginStoreSettings(DbuMemUsageKeeper::kSection); storage && keeper_)
        keeper_->StoreSettings();
}

void DbuMemUsageManager::LoadSettings()
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    LoadSourceSettings(storage, DbuMemUsageKeeper::kSection);
    if (keeper_)
        keeper_->LoadSettings();
}

std::string DbuMemUsageManager::GetTimeText(Dbu::Trace::Timestamp time, bool /*showTime*/) const
{
    // The showTime choice is ignored: the cell is always the stamp followed by the loaded unit
    // text.
    return time.ToString(4, 0) + LoadStr(kMemUsageMsText);
}

void DbuMemUsageManager::ResetStatistics()
{
    summary_->Reset();
    SetDirty(true);
}

void DbuMemUsageManager::StartSampling()
{
    // A second start of the same session starts no second thread.
    if (sampler_->IsThreadRunning())
        return;
    // Switched on before the thread starts, so that its first pass takes the first sample.
    sampler_->SetPeriod(kSamplePeriodMs);
    sampler_->SetEnabled(true);
    sampler_->StartThread();
}

void DbuMemUsageManager::StopSampling()
{
    sampler_->Stop();
    menuPart_.reset();
}

void DbuMemUsageManager::Publish()
{
    // The lambda looks the manager up each time it is called instead of capturing this.
    if (keeper_)
        PublishToHost("memusage", *keeper_, [] { return static_cast<DbuLogManager*>(GetMemUsageManager()); });
}
