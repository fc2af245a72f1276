/*
 * Keeps a log's entries. Each entry is a head word holding bits and a word position, plus words:
 * first a 32-bit tick delta from its block's base, then extra words. Entries go into one open
 * block, which closes into a DbuLogEntryFragment when its count or words run out or a delta does
 * not fit. Sequence numbers run without gaps from `firstRetainedSequence_` through the closed
 * fragments to the open block. The log limit is applied only at a close, by dropping whole
 * fragments from the front or the front of one. A global time index and one index per source map
 * ticks to sequences for the searches. Around the store the keeper switches its feature clients,
 * stores per-core settings, tells the timeline about new records and writes the log to a file.
 */
#include "logs/DbuLogKeeper.h"

#include "logs/DbuLogEntryFragment.h"
#include "logs/DbuLogManager.h"
#include "logs/DbuLogTexts.h"
#include "logs/DbuLogTimelineService.h"
#include "logs/DbuStripeContentFeed.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuMessages.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/GeReplacingOfstream.h"
#include "runtime/ResString.h"

#include <algorithm>

namespace
{

// The keys of the keeper's settings, before the core suffix.
constexpr const char* kLogEnabledKey = "LogEnabled";
constexpr const char* kGraphEnabledKey = "GraphEnabled";
constexpr const char* kShowTimeKey = "ShowTimeLog";

} // namespace

// The open buffers are allocated once at full capacity and reused for every block, because
// CloseFragment copies them out. The timeline service is looked up only in the Eclipse mode;
// elsewhere it stays null and NotifyRecordsAvailable does nothing.
DbuLogKeeper::DbuLogKeeper(int32_t core, const DbuLogLayout& layout)
    : layout_(layout), openHeads_(std::make_unique_for_overwrite<uint32_t[]>(kIndexCapacity)),
      openWords_(std::make_unique_for_overwrite<uint32_t[]>(kWordCapacity)), core_(core),
      coreSuffix_(DbuLogCoreSuffix(core))
{
    if (UxUsingModeIsEclipse())
        timelineService_ = DbuFindLogTimelineService();
}

DbuLogKeeper::~DbuLogKeeper() = default;

// --- adding

bool DbuLogKeeper::AddEntry(Dbu::Trace::Timestamp time, uint32_t headBits, uint32_t extraCount,
                            const uint32_t* extraWords)
{
    // An entry needs extraCount + 1 words, so one that would not fit even into an empty block is
    // refused; this also keeps the + 1 below from wrapping.
    if (extraCount >= kWordCapacity)
        return false;
    const uint32_t entryWords = extraCount + 1;
    DbuLogKeeperLock lock(*this);
    uint64_t ticks = 0;
    const int clock = time.Split(ticks);
    // The first entry fixes the clock and its name that StampOf uses from then on, and sets the
    // open block's base.
    if (clockIndex_ == kNoClock)
    {
        clockIndex_ = clock;
        clockName_ = Dbu::Trace::TimepieceRegistry::Instance().TimepieceName(clock);
        openBaseTicks_ = ticks;
    }
    // A delta that needs more than 32 bits also stands for a time before the base.
    uint64_t delta = ticks - openBaseTicks_;
    // A block closes when the delta is too wide, when it holds kFragmentEntries entries, when it
    // is already past the layout's word limit (so it can exceed that limit by one entry), or when
    // the entry would not fit. The entry then opens the next block with a delta of 0.
    if ((delta >> 32) != 0 || openCount_ >= kFragmentEntries || openPosition_ > layout_.wordLimit ||
        openPosition_ + entryWords > kWordCapacity)
    {
        CloseFragment();
        openBaseTicks_ = ticks;
        delta = 0;
    }
    const uint32_t position = openPosition_;
    openWords_[position] = static_cast<uint32_t>(delta);
    std::copy_n(extraWords, extraCount, openWords_.get() + position + 1);
    openPosition_ += entryWords;
    // The position fills the bits of `positionMask`; any head bits in those places would merge
    // with it.
    const uint32_t head = headBits | (position & layout_.positionMask);
    openHeads_[openCount_] = head;
    // The sequence is taken before the count grows, so the first entry of a block gets
    // `openFirstSequence_`.
    const uint64_t sequence = openFirstSequence_ + openCount_;
    ++openCount_;
    OnEntryAdded(head, ticks, sequence);
    return true;
}

void DbuLogKeeper::OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence)
{
    const uint32_t source = layout_.SourceOf(head);
    // Only a source that SetSourceCount gave an index and that IsOfSource confirms gets an entry
    // in its index; every entry goes into the global index.
    if (DbuLogTimeIndex* index = IsOfSource(head, source) ? MutableSourceIndex(source) : nullptr)
        index->Insert(ticks, sequence);
    globalIndex_.Insert(ticks, sequence);
}

void DbuLogKeeper::CloseFragment()
{
    if (openCount_ == 0)
        return;
    // The open entries count as retained, so the limit holds once they are closed. With the first
    // retained sequence at 0, the open block at 900 and 200 open entries, 1100 are retained; over
    // a limit of 1000 the closed fragments give way, and the block that is closing stays whole.
    const uint64_t retained = openFirstSequence_ + openCount_ - firstRetainedSequence_;
    if (retained > logLimit_)
        ApplyLimit(retained);
    fragments_.push_back(std::make_unique<DbuLogEntryFragment>(
        openFirstSequence_, openBaseTicks_, openHeads_.get(), openCount_, openWords_.get(), openPosition_));
    openFirstSequence_ += openCount_;
    SetOpenBlockStart(openFirstSequence_);
    openCount_ = 0;
    openPosition_ = 0;
    // AddEntry sets the base again right after a close.
    openBaseTicks_ = 0;
}

void DbuLogKeeper::ApplyLimit(uint64_t retained)
{
    // The target overshoots the excess by kDropMargin, so that the following closes do not all
    // have to drop again.
    uint64_t target = retained - logLimit_ + kDropMargin;
    uint64_t dropped = 0;
    while (!fragments_.empty() && fragments_.front()->EntryCount() <= target)
    {
        const uint32_t count = fragments_.front()->EntryCount();
        dropped += count;
        target -= count;
        fragments_.pop_front();
    }
    // Too much still to go for the margin to absorb: the front of the next fragment goes too.
    // Only its head moves; its words stay until the whole fragment goes.
    if (target > kDropMargin && !fragments_.empty())
    {
        fragments_.front()->DropFront(static_cast<uint32_t>(target));
        dropped += target;
    }
    if (dropped == 0)
        return;
    // The oldest entry left, not the base of its fragment, which may lie before it now.
    if (!fragments_.empty())
    {
        const DbuLogEntryFragment& oldest = *fragments_.front();
        firstRetainedTicks_ = oldest.BaseTicks() + oldest.Words()[oldest.Head(0) & layout_.positionMask];
    }
    else
        firstRetainedTicks_ = openBaseTicks_;
    if (stripeContent_)
        stripeContent_->TrimBefore(StampOf(firstRetainedTicks_));
    firstRetainedSequence_ += dropped;
    // Both kinds of index forget the sequences below the new first one.
    PruneIndexes();
}

void DbuLogKeeper::PruneIndexes()
{
    globalIndex_.Prune(firstRetainedSequence_);
    for (DbuLogTimeIndex& index : sourceIndexes_)
        index.Prune(firstRetainedSequence_);
}

// --- reading

DbuLogEntryFragment* DbuLogKeeper::FragmentOf(uint64_t sequence) const
{
    // Fragment keys stay fixed while their fronts drop, so the search still runs in order. With
    // keys 0, 500 and 1000, sequence 730 falls in the fragment keyed 500. Null comes back only for
    // a sequence before the first key.
    const auto after =
        std::upper_bound(fragments_.begin(), fragments_.end(), sequence,
                         [](uint64_t value, const std::unique_ptr<DbuLogEntryFragment>& fragment)
                         { return value < fragment->ClosedFirstSequence(); });
    if (after == fragments_.begin())
        return nullptr;
    return std::prev(after)->get();
}

bool DbuLogKeeper::BlockOf(uint64_t sequence, DbuLogTickBlock& block) const
{
    // The closed fragments cover, without gaps, every sequence from the first retained one up to
    // `openFirstSequence_`, so only the open block and the dropped front can miss.
    if (sequence >= openFirstSequence_)
    {
        if (sequence - openFirstSequence_ >= openCount_)
            return false;
        block = {openFirstSequence_, openBaseTicks_, openHeads_.get(), openWords_.get(),
                 layout_.positionMask};
        return true;
    }
    if (sequence < firstRetainedSequence_)
        return false;
    const DbuLogEntryFragment* fragment = FragmentOf(sequence);
    if (!fragment || sequence < fragment->FirstSequence())
        return false;
    // The block starts at the fragment's first retained entry, not at its key.
    block = {fragment->FirstSequence(), fragment->BaseTicks(), fragment->Heads(), fragment->Words(),
             layout_.positionMask};
    return true;
}

bool DbuLogKeeper::FindEntry(uint64_t sequence, uint32_t*& head, uint64_t& baseTicks, const uint32_t*& words,
                             uint32_t& wordsLeft) const
{
    uint32_t wordCount = 0;
    if (sequence >= openFirstSequence_)
    {
        const uint64_t k = sequence - openFirstSequence_;
        if (k >= openCount_)
            return false;
        head = &openHeads_[k];
        baseTicks = openBaseTicks_;
        words = openWords_.get();
        wordCount = openPosition_;
    }
    else
    {
        if (sequence < firstRetainedSequence_)
            return false;
        DbuLogEntryFragment* fragment = FragmentOf(sequence);
        if (!fragment || sequence < fragment->FirstSequence() ||
            sequence - fragment->FirstSequence() >= fragment->EntryCount())
            return false;
        head = &fragment->Head(static_cast<uint32_t>(sequence - fragment->FirstSequence()));
        baseTicks = fragment->BaseTicks();
        words = fragment->Words();
        wordCount = fragment->WordCount();
    }
    // An entry's own length is not stored: `wordsLeft` runs from its position to the end of the
    // block's words and includes the words of later entries. At position 40 of 100 words, it is
    // 60. A position past the end gives 0, which callers treat as unreadable.
    const uint32_t position = *head & layout_.positionMask;
    wordsLeft = position < wordCount ? wordCount - position : 0;
    words += position;
    return true;
}

bool DbuLogKeeper::ReadEntry(uint64_t sequence, uint32_t wordCount, uint64_t& baseTicks, uint32_t& head,
                             std::vector<uint32_t>& words) const
{
    const size_t before = words.size();
    // Appends after the vector's current contents, then shrinks the vector to the words actually
    // read.
    words.resize(before + wordCount);
    uint32_t wordsRead = 0;
    const bool found = ReadEntry(sequence, wordCount, baseTicks, head, words.data() + before, wordsRead);
    words.resize(before + wordsRead);
    return found;
}

bool DbuLogKeeper::ReadEntry(uint64_t sequence, uint32_t wordCount, uint64_t& baseTicks, uint32_t& head,
                             uint32_t* words, uint32_t& wordsRead) const
{
    DbuLogKeeperLock lock(*this);
    uint32_t* storedHead = nullptr;
    const uint32_t* entryWords = nullptr;
    uint32_t wordsLeft = 0;
    uint64_t base = 0;
    if (!FindEntry(sequence, storedHead, base, entryWords, wordsLeft))
        return false;
    baseTicks = base;
    head = *storedHead;
    // Asking for more words than the entry has also copies the next entries' words, up to the end
    // of the block.
    wordsRead = std::min(wordCount, wordsLeft);
    std::copy_n(entryWords, wordsRead, words);
    return true;
}

// Hands out a head that can be written, so bits can be set in place. It takes no lock itself; its
// caller here runs under RemoveSource's lock.
bool DbuLogKeeper::LocateEntry(uint64_t sequence, uint32_t*& head)
{
    const uint32_t* words = nullptr;
    uint32_t wordsLeft = 0;
    uint64_t base = 0;
    return FindEntry(sequence, head, base, words, wordsLeft);
}

uint32_t DbuLogKeeper::GetEntryCount() const
{
    DbuLogKeeperLock lock(*this);
    // Counts from the first retained entry through the end of the open block, narrowed to 32 bits.
    return static_cast<uint32_t>(openFirstSequence_ + openCount_ - firstRetainedSequence_);
}

uint64_t DbuLogKeeper::GetFirstSequence() const
{
    DbuLogKeeperLock lock(*this);
    return firstRetainedSequence_;
}

Dbu::Trace::Timestamp DbuLogKeeper::StampOf(uint64_t ticks) const
{
    // Before the first entry, `clockIndex_` still holds `kNoClock`.
    return Dbu::Trace::Timestamp::OfCount(clockIndex_, ticks);
}

bool DbuLogKeeper::GetFirstTime(Dbu::Trace::Timestamp& time) const
{
    DbuLogKeeperLock lock(*this);
    if (GetEntryCount() == 0)
        return false;
    uint32_t* head = nullptr;
    const uint32_t* words = nullptr;
    uint32_t wordsLeft = 0;
    uint64_t base = 0;
    if (!FindEntry(firstRetainedSequence_, head, base, words, wordsLeft) || wordsLeft == 0)
        return false;
    // An entry's time is its block's base plus its delta word.
    time = StampOf(base + words[0]);
    return true;
}

bool DbuLogKeeper::GetLastTime(Dbu::Trace::Timestamp& time) const
{
    DbuLogKeeperLock lock(*this);
    if (GetEntryCount() == 0)
        return false;
    uint32_t* head = nullptr;
    const uint32_t* words = nullptr;
    uint32_t wordsLeft = 0;
    uint64_t base = 0;
    // When the open block is empty, this sequence falls in the newest fragment.
    if (!FindEntry(openFirstSequence_ + openCount_ - 1, head, base, words, wordsLeft) || wordsLeft == 0)
        return false;
    time = StampOf(base + words[0]);
    return true;
}

bool DbuLogKeeper::GetSourceLastTime(uint32_t source, Dbu::Trace::Timestamp& time) const
{
    DbuLogKeeperLock lock(*this);
    const DbuLogTimeIndex* index = SourceIndex(source);
    uint64_t ticks = 0;
    if (!index || !index->LastTicks(ticks))
        return false;
    time = StampOf(ticks);
    return true;
}

bool DbuLogKeeper::FindInIndex(const DbuLogTimeIndex* index, bool next, Dbu::Trace::Timestamp time,
                               Dbu::Trace::Timestamp& found, uint64_t& sequence) const
{
    uint64_t ticks = 0;
    // The search goes by the time's tick count alone.
    if (!index || !(next ? index->FindNext(time.Count(), ticks, sequence)
                         : index->FindPrev(time.Count(), ticks, sequence)))
        return false;
    found = StampOf(ticks);
    return true;
}

bool DbuLogKeeper::FindNextEntry(Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& found,
                                 uint64_t& sequence) const
{
    DbuLogKeeperLock lock(*this);
    return FindInIndex(&globalIndex_, true, time, found, sequence);
}

bool DbuLogKeeper::FindPrevEntry(Dbu::Trace::Timestamp time, Dbu::Trace::Timestamp& found,
                                 uint64_t& sequence) const
{
    DbuLogKeeperLock lock(*this);
    return FindInIndex(&globalIndex_, false, time, found, sequence);
}

bool DbuLogKeeper::FindNextSourceEntry(uint32_t source, Dbu::Trace::Timestamp time,
                                       Dbu::Trace::Timestamp& found, uint64_t& sequence) const
{
    DbuLogKeeperLock lock(*this);
    return FindInIndex(SourceIndex(source), true, time, found, sequence);
}

bool DbuLogKeeper::FindPrevSourceEntry(uint32_t source, Dbu::Trace::Timestamp time,
                                       Dbu::Trace::Timestamp& found, uint64_t& sequence) const
{
    DbuLogKeeperLock lock(*this);
    return FindInIndex(SourceIndex(source), false, time, found, sequence);
}

// --- sources

void DbuLogKeeper::SetSourceCount(uint32_t count)
{
    DbuLogKeeperLock lock(*this);
    // Existing indexes are kept, and new ones keep every entry that shares a tick. Shrinking the
    // count drops the indexes of the higher sources.
    sourceIndexes_.resize(count, DbuLogTimeIndex(DbuLogTimeIndex::Ties::KeepAll, this));
}

uint32_t DbuLogKeeper::GetLastSourceIndex() const
{
    DbuLogKeeperLock lock(*this);
    // No sources and one source both answer 0.
    return sourceIndexes_.empty() ? 0 : static_cast<uint32_t>(sourceIndexes_.size() - 1);
}

void DbuLogKeeper::ClearSourceIndex(uint32_t source)
{
    DbuLogKeeperLock lock(*this);
    if (DbuLogTimeIndex* index = MutableSourceIndex(source))
        index->Clear();
}

uint32_t DbuLogKeeper::GetSourceEntryCount(uint32_t source) const
{
    DbuLogKeeperLock lock(*this);
    const DbuLogTimeIndex* index = SourceIndex(source);
    return index ? static_cast<uint32_t>(index->Size()) : 0;
}

const DbuLogTimeIndex* DbuLogKeeper::SourceIndex(uint32_t source) const
{
    return source < sourceIndexes_.size() ? &sourceIndexes_[source] : nullptr;
}

DbuLogTimeIndex* DbuLogKeeper::MutableSourceIndex(uint32_t source)
{
    return source < sourceIndexes_.size() ? &sourceIndexes_[source] : nullptr;
}

void DbuLogKeeper::VisitSourceRange(uint32_t source, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                                    bool lastBeforeCounts,
                                    const std::function<bool(uint64_t sequence)>& visit) const
{
    const DbuLogTimeIndex* index = SourceIndex(source);
    uint64_t lastTicks = 0;
    // Nothing is visited when the source has no entries or the range is reversed. Nothing is
    // visited either when the last entry lies before `from` and `lastBeforeCounts` is false.
    if (!index || !index->LastTicks(lastTicks) || to.Count() < from.Count() ||
        (!lastBeforeCounts && lastTicks < from.Count()))
        return;
    uint64_t startTicks = 0;
    uint64_t unused = 0;
    // The visit starts at the entry FindPrev gives for `from`, or at tick 0 when there is none.
    if (!index->FindPrev(from.Count(), startTicks, unused))
        startTicks = 0;
    bool more = true;
    index->VisitFrom(startTicks,
                     [&](const DbuLogTimeIndex::Node& node)
                     {
                         // The first entry past `to` is still visited, and the one after it stops
                         // the walk. With ticks 5, 12, 20, 30 and 40 and a range of 10 to 25, the
                         // visits are 5, 12, 20 and 30. A visit that answers false stops the walk
                         // as well.
                         const bool inside = node.ticks <= to.Count();
                         if (!inside && !more)
                             return false;
                         more = inside;
                         return visit(node.sequence);
                     });
}

void DbuLogKeeper::RemoveSource(uint32_t source)
{
    DbuLogKeeperLock lock(*this);
    DbuLogTimeIndex* index = MutableSourceIndex(source);
    if (!index)
        return;
    // The entries stay in the store; a layout with a removed flag gets them marked, and otherwise
    // only the index and the stripe forget them.
    if (layout_.removedFlag != 0)
        MarkSourceEntries(source, layout_.removedFlag);
    index->Clear();
    if (stripeContent_)
        stripeContent_->ResetSource(source);
}

void DbuLogKeeper::MarkSourceEntries(uint32_t source, uint32_t bits)
{
    // By the entries themselves, not through the source's time index: entries of one access (its
    // PC and its value) share their tick, and every one of them must be marked.
    const uint64_t first = GetFirstSequence();
    const uint64_t end = first + GetEntryCount();
    // Walks every retained entry, so its cost grows with the whole log, not with the source.
    for (uint64_t sequence = first; sequence < end; ++sequence)
    {
        uint32_t* head = nullptr;
        if (LocateEntry(sequence, head) && IsOfSource(*head, source))
            *head |= bits;
    }
}

// --- clearing and limits

void DbuLogKeeper::Clear()
{
    DbuLogKeeperLock lock(*this);
    fragments_.clear();
    globalIndex_.Clear();
    FlushQueue();
    openCount_ = 0;
    openPosition_ = 0;
    // Sequences start again from 0. The clock and its name are kept.
    openFirstSequence_ = 0;
    SetOpenBlockStart(0);
    openBaseTicks_ = 0;
    firstRetainedTicks_ = 0;
    firstRetainedSequence_ = 0;
    for (DbuLogTimeIndex& index : sourceIndexes_)
        index.Clear();
    OnClear();
}

void DbuLogKeeper::ClearAndNotify()
{
    Clear();
    // OnAfterClear runs after Clear has returned and its lock is released; OnClear runs while the
    // lock is still held.
    OnAfterClear();
}

void DbuLogKeeper::SetLogLimit(uint32_t limit)
{
    DbuLogKeeperLock lock(*this);
    // Takes effect at the next fragment close and trims nothing now.
    logLimit_ = limit;
}

uint32_t DbuLogKeeper::GetLogLimit() const
{
    DbuLogKeeperLock lock(*this);
    return logLimit_;
}

int DbuLogKeeper::GetClockIndex() const
{
    DbuLogKeeperLock lock(*this);
    return clockIndex_;
}

std::string DbuLogKeeper::GetClockName() const
{
    DbuLogKeeperLock lock(*this);
    return clockName_;
}

// --- the keeper around the store

void DbuLogKeeper::Attach(DbuLogManager* manager, DbuStripeContentFeed* stripeContent)
{
    manager_ = manager;
    stripeContent_ = stripeContent;
    // The manager and the stripe feed may be null; Initialise runs only once both are set.
    Initialise();
}

void DbuLogKeeper::SetFeatureClients(std::unique_ptr<DbuFeatureClient> logClient,
                                     std::unique_ptr<DbuFeatureClient> graphClient)
{
    logClient_ = std::move(logClient);
    graphClient_ = std::move(graphClient);
}

void DbuLogKeeper::ReleaseFeatureClients()
{
    logClient_.reset();
    graphClient_.reset();
}

void DbuLogKeeper::SetLogEnabled(bool on)
{
    // Without a client the request does nothing, and IsLogEnabled answers false.
    if (logClient_)
        logClient_->Request(on);
}

bool DbuLogKeeper::IsLogEnabled() const
{
    return logClient_ && logClient_->IsOn();
}

void DbuLogKeeper::SetGraphEnabled(bool on)
{
    if (graphClient_)
        graphClient_->Request(on);
}

bool DbuLogKeeper::IsGraphEnabled() const
{
    return graphClient_ && graphClient_->IsOn();
}

void DbuLogKeeper::SetShowTime(bool on)
{
    // A keeper without a time column ignores the request.
    if (timeColumn_)
        showTime_ = on;
}

bool DbuLogKeeper::GetShowTime() const
{
    return showTime_;
}

void DbuLogKeeper::AddStripeSample(uint32_t source, const DbuStripeSample& sample)
{
    if (stripeContent_)
        stripeContent_->AddSample(source, sample);
}

void DbuLogKeeper::SetUpLimitsAndClients(const std::string& group, const std::string& logClient,
                                         uint32_t logText, const std::string& graphClient, uint32_t graphText,
                                         uint32_t sources)
{
    // The stripe gets the same default point limit as the log, and the feature clients exist
    // before SetSourceCount makes the indexes.
    SetLogLimit(kDefaultLogLimit);
    if (stripeContent_)
        stripeContent_->SetPointLimit(kDefaultLogLimit);
    SetFeatureClients(std::make_unique<DbuFeatureClient>(group, logClient, LoadStr(logText)),
                      std::make_unique<DbuFeatureClient>(group, graphClient, LoadStr(graphText)));
    SetSourceCount(sources);
}

void DbuLogKeeper::FinishFragment(Dbu::Trace::Timestamp first, Dbu::Trace::Timestamp last, bool added,
                                  const std::string& channelPattern) const
{
    // The timeline is marked dirty only when records were added, but the latest time advances in
    // every case.
    if (added)
        DbuLogManager::SetTimelineDirty(true);
    DbuLogManager::AdvanceLatestTime(DbuLogManager::kTargetClockDomain, last);
    NotifyRecordsAvailable(channelPattern, first, last);
}

void DbuLogKeeper::NotifyRecordsAvailable(const std::string& channelPattern, Dbu::Trace::Timestamp first,
                                          Dbu::Trace::Timestamp last) const
{
    // Announces records only with a timeline service and the graph switched on.
    if (!timelineService_ || !IsGraphEnabled())
        return;
    // A clock that cannot tell time has nothing to announce on a time line.
    if (!DbuLogClockTellsTime(first) || !DbuLogClockTellsTime(last))
        return;
    timelineService_->SendDataAvailableNotification(channelPattern, first.ToNanoseconds(),
                                                    last.ToNanoseconds());
}

bool DbuLogKeeper::ForwardRequest(uint32_t request)
{
    // False without a manager.
    return manager_ && manager_->KeeperRequest(request);
}

void DbuLogKeeper::StoreSettings(UxPersistentStorage* storage, const std::string& section) const
{
    if (!storage)
        return;
    // Keys carry the core suffix, so each core keeps its own flags. Flags of absent clients are
    // not stored; the show-time flag always is.
    if (logClient_)
        storage->Store(section, kLogEnabledKey + coreSuffix_, int32_t{IsLogEnabled()});
    if (graphClient_)
        storage->Store(section, kGraphEnabledKey + coreSuffix_, int32_t{IsGraphEnabled()});
    storage->Store(section, kShowTimeKey + coreSuffix_, int32_t{showTime_});
}

void DbuLogKeeper::LoadSettings(UxPersistentStorage* storage, const std::string& section)
{
    if (!storage)
        return;
    bool on = false;
    // A flag missing from the storage leaves the current state unchanged.
    if (logClient_ && DbuLoadLogFlag(*storage, section, kLogEnabledKey + coreSuffix_, on))
        logClient_->Request(on);
    if (graphClient_ && DbuLoadLogFlag(*storage, section, kGraphEnabledKey + coreSuffix_, on))
        graphClient_->Request(on);
    if (timeColumn_ && DbuLoadLogFlag(*storage, section, kShowTimeKey + coreSuffix_, on))
        showTime_ = on;
}

// --- saving

bool DbuLogKeeper::SaveLogAs(const std::string& defaultName, const std::vector<std::string>& ownTitles,
                             const RowCells& cells) const
{
    DfFileSaveRequest request;
    request.title = LoadStr(DbuLogText::kSaveTitle);
    request.defaultName = defaultName;
    request.extension = "log";
    request.filter = LoadStr(DbuLogText::kSaveFilter);
    std::string path;
    // Writes nothing when the dialog gives no path.
    return DfFileSaveDialog(request, path) && WriteLogFile(path, ownTitles, cells);
}

bool DbuLogKeeper::WriteLogFile(const std::string& path, const std::vector<std::string>& ownTitles,
                                const RowCells& cells) const
{
    bool written = false;
    {
        GeReplacingOfstream file(path, std::ios::out | std::ios::binary);
        // The lock is taken only once the file is open, and it is held for the whole write.
        if (file.is_open())
        {
            DbuLogKeeperLock lock(*this);
            // The file holds the clock name, a line of tab-separated titles starting with the time
            // or cycles title, then one line per entry: its time text, a tab and its cells.
            file << clockName_ << "\n";
            file << LoadStr(showTime_ ? DbuLogText::kTimeColumn : DbuLogText::kCyclesColumn);
            for (const std::string& title : ownTitles)
                file << "\t" << title;
            file << "\n";
            const uint32_t count = GetEntryCount();
            std::string rowCells;
            for (uint32_t i = 0; i < count; ++i)
            {
                DbuLogEntryView entry;
                entry.sequence = firstRetainedSequence_ + i;
                uint32_t* head = nullptr;
                uint64_t base = 0;
                // Entries without readable words are skipped, and so are rows that `cells`
                // refuses.
                if (!FindEntry(entry.sequence, head, base, entry.words, entry.wordCount) ||
                    entry.wordCount == 0)
                    continue;
                // The count is capped because `wordsLeft` reaches to the end of the block, across
                // later entries.
                entry.wordCount = std::min(entry.wordCount, layout_.maxEntryWords);
                entry.head = *head;
                entry.time = StampOf(base + entry.words[0]);
                rowCells.clear();
                if (!cells(entry, rowCells))
                    continue;
                file << (manager_ ? manager_->GetTimeText(entry.time, showTime_)
                                  : DbuLogTimeText(entry.time, showTime_))
                     << "\t" << rowCells << "\n";
            }
            file.flush();
            // The file closes at the end of the inner scope, before the warning names its path.
            written = file.good();
        }
    }
    if (!written)
        ReportWarning((ResFormat(DbuLogText::kCannotOpenFile) % path).Str());
    return written;
}
