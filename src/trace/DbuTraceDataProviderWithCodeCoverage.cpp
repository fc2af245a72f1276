/*
 * Wraps a trace provider so that each code item it reports as new adds its address to a
 * code-coverage object. GetChanges takes the wrapped provider's changes, feeds the new items and
 * passes the answer on; Notify, SaveCoverage and LoadCoverage feed changes early and keep them as
 * pending, so the next GetChanges still reports them to its caller. Each wrapper publishes its
 * provider and coverage through process-wide atomics, which its destructor clears only while they
 * still point at its own.
 */
#include "trace/DbuTraceDataProviderWithCodeCoverage.h"

#include "runtime/ProgressMonitor.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceTexts.h"

#include <algorithm>
#include <atomic>

namespace
{

std::atomic<DbuTraceDataProvider*> publishedProvider{nullptr};
std::atomic<DbuCodeCoverageApi*> publishedCoverage{nullptr};

// Asks the provider for its changes. A reset takes everything held as new: the count the
// provider gives with it, taken with the answer (items that arrive after it are the next
// answer's), else the count it holds now.
int32_t ChangesOf(DbuTraceDataProvider& provider, int32_t& added, int32_t& removed)
{
    // -1 marks added as not set, for the base GetChanges, which leaves it untouched.
    added = -1;
    removed = 0;
    const int32_t answer = provider.GetChanges(&added, &removed);
    if (answer == kTraceChangesReset)
    {
        if (added < 0)
            added = provider.GetItemCount();
        removed = 0;
    }
    else if (added < 0)
        added = 0;
    return answer;
}

} // namespace

// Delegates first, so wrapped_ already points at the object whose ownership is then taken.
DbuTraceDataProviderWithCodeCoverage::DbuTraceDataProviderWithCodeCoverage(
    std::unique_ptr<DbuTraceDataProvider> wrapped)
    : DbuTraceDataProviderWithCodeCoverage(*wrapped)
{
    owned_ = std::move(wrapped);
}

DbuTraceDataProviderWithCodeCoverage::DbuTraceDataProviderWithCodeCoverage(DbuTraceDataProvider& borrowed)
    : DkNotifySubscriber(DkSubscribeLater{}), wrapped_(&borrowed),
      coverage_(ProfilingLink().CreateCodeCoverage())
{
    // The last wrapper built wins these slots.
    publishedProvider = wrapped_;
    publishedCoverage = coverage_.get();
    Subscribe();
}

DbuTraceDataProviderWithCodeCoverage::~DbuTraceDataProviderWithCodeCoverage()
{
    Unsubscribe();
    DbuTraceDataProvider* provider = wrapped_;
    // Clears only what this wrapper published, so a newer wrapper's publication stays.
    publishedProvider.compare_exchange_strong(provider, nullptr);
    DbuCodeCoverageApi* coverage = coverage_.get();
    publishedCoverage.compare_exchange_strong(coverage, nullptr);
}

void DbuTraceDataProviderWithCodeCoverage::Feed(int32_t from, int32_t to)
{
    // An empty or reversed range feeds nothing and shows no progress.
    if (to <= from)
        return;
    const std::string title = LoadStr(TraceText::kCoverageTitle);
    ProgressMonitor progress(title.c_str(), from, to, 1, 10, false);
    for (int32_t item = from; item < to; ++item)
    {
        DkLocation location{};
        bool notCode = true;
        // Items that fail to read or are not code are skipped; each code item adds a one-byte
        // range at its address.
        if (wrapped_->ReadItem(item, &location, nullptr, &notCode) && !notCode)
            coverage_->AddRange(location.address, 1);
        progress.Step(item);
    }
}

int32_t DbuTraceDataProviderWithCodeCoverage::GetChanges(int32_t* added, int32_t* removed)
{
    std::lock_guard lock(mutex_);
    int32_t newItems = 0;
    int32_t goneItems = 0;
    int32_t answer = ChangesOf(*wrapped_, newItems, goneItems);
    // Disabled, covered_ still follows the count, so items seen meanwhile are never fed after
    // coverage is enabled.
    if (!coverage_->IsEnabled())
    {
        if (answer == kTraceChangesIncremental)
            covered_ += newItems - goneItems;
        else if (answer == kTraceChangesReset)
            covered_ = 0;
    }
    else
    {
        if (answer == kTraceChangesNone)
            return answer;
        if (answer == kTraceChangesReset)
        {
            covered_ = 0;
            pendingAdded_ = 0;
            pendingRemoved_ = 0;
        }
        // Dropped items come off the front: with covered_ 1000, 200 gone and 50 new, items 800 to
        // 849 are fed and covered_ ends at 850.
        covered_ = std::max(covered_ - goneItems, 0);
        Feed(covered_, covered_ + newItems);
        covered_ += newItems;
        // Changes already fed by Notify, SaveCoverage or LoadCoverage are reported now, with a
        // reset among them turning the answer into one.
        newItems += pendingAdded_;
        goneItems += pendingRemoved_;
        pendingAdded_ = 0;
        pendingRemoved_ = 0;
        if (pendingReset_)
        {
            pendingReset_ = false;
            answer = kTraceChangesReset;
        }
    }
    if (added)
        *added = newItems;
    if (removed)
        *removed = goneItems;
    return answer;
}

void DbuTraceDataProviderWithCodeCoverage::Notify(uint8_t code)
{
    // Only notification code 0 feeds.
    if (code != 0)
        return;
    std::lock_guard lock(mutex_);
    heldTraceLoadedOver_ = false;
    FeedChangesAsPending();
}

int16_t DbuTraceDataProviderWithCodeCoverage::SaveCoverage()
{
    std::lock_guard lock(mutex_);
    // After a load, the held trace is not fed before a save until a notification comes.
    if (!heldTraceLoadedOver_)
        FeedChangesAsPending();
    return coverage_->Save();
}

int16_t DbuTraceDataProviderWithCodeCoverage::LoadCoverage()
{
    std::lock_guard lock(mutex_);
    // The file takes the ranges' place, those of the trace the provider holds now included: a
    // provider that answers every change as a reset would otherwise have the save after the load
    // feed that trace again and write the union. Trace that comes after it is covered as usual.
    FeedChangesAsPending();
    const int16_t result = coverage_->Load();
    heldTraceLoadedOver_ = true;
    return result;
}

// Works like the enabled branch of GetChanges, but keeps the counts for the next GetChanges to
// report.
void DbuTraceDataProviderWithCodeCoverage::FeedChangesAsPending()
{
    if (!coverage_->IsEnabled())
        return;
    int32_t newItems = 0;
    int32_t goneItems = 0;
    const int32_t answer = ChangesOf(*wrapped_, newItems, goneItems);
    if (answer == kTraceChangesNone)
        return;
    if (answer == kTraceChangesReset)
    {
        covered_ = 0;
        pendingAdded_ = 0;
        pendingRemoved_ = 0;
        // A reset taken here must still reach GetChanges's caller, which would otherwise go on
        // counting from the old items.
        pendingReset_ = true;
    }
    covered_ = std::max(covered_ - goneItems, 0);
    Feed(covered_, covered_ + newItems);
    covered_ += newItems;
    pendingAdded_ += newItems;
    pendingRemoved_ += goneItems;
}

std::unique_ptr<DbuTraceDataProviderWithCodeCoverage>
CreateCodeCoverageProvider(std::unique_ptr<DbuTraceDataProvider> provider)
{
    return std::make_unique<DbuTraceDataProviderWithCodeCoverage>(std::move(provider));
}

DbuTraceDataProvider* GetCodeCoverageTraceProvider()
{
    return publishedProvider;
}

DbuCodeCoverageApi* GetTraceCodeCoverage()
{
    return publishedCoverage;
}
