/*
 * Drives a Micro Trace Buffer on the target and decodes its captures into fragments. Start sets
 * TRCENA, sizes the trace RAM and arms the MTB. Stop disables it. FetchAfterStop reads the RAM
 * oldest packet first and pushes it as a buffer to the provider. The provider's worker later calls
 * Decode, which walks the packets with a CodeView that reads code in cached blocks and a
 * FragmentSink that emits record fragments and collects exception handlers and return addresses.
 * mutex_ guards the item counter, the continuation flag, the exception tables and the cached
 * vector table, which host and worker threads share.
 */
#include "trace/mtb/TdJTagTraceMTB.h"

#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuInstrInfoServices.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/TdProfileSection.h"
#include "trace/mtb/TdAnonymousTraceMTBBuffer.h"
#include "trace/mtb/TdTraceMTBDataProviderFragment.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

// Code reads for one decode: the walk asks for every instruction's first halfword, so code is
// read in blocks and kept for the decode of one capture. Once the provider shuts down nothing
// more is read: the host thread that shuts it down may hold the probe while it waits for the
// decode to end, and each read would wait for the probe in vain.
class TdJTagTraceMTB::CodeView : public TdMtbCodeView
{
public:
    // vectorTable is the VTOR value stored with the capture, so vector lookups use the table that
    // was in force when that capture ended.
    CodeView(TdJTagTraceMTB& engine, const DbuTraceDataProvider2& provider, uint32_t vectorTable)
        : engine_(engine), provider_(provider), vectorTable_(vectorTable)
    {
    }

    bool ReadHalfword(uint32_t address, uint16_t& value) override
    {
        // The block start is the address rounded down to 256 bytes. For example, 0x08000124 lies
        // in block 0x08000100 at offset 0x24, which is halfword 0x12.
        const uint32_t blockStart = address & ~(kBlockBytes - 1);
        auto found = blocks_.find(blockStart);
        if (found == blocks_.end())
        {
            // Once shutdown begins, an uncached block is not read and the halfword reports as
            // unreadable to the walk.
            if (provider_.IsShuttingDown())
                return false;
            Block block;
            // The whole block is tried first. If that read fails, each halfword is read on its own
            // so that readable code in a partly mapped block still decodes.
            if (engine_.target_->ReadMemory(blockStart, kBlockBytes, block.bytes.data()))
                block.halfwordOk.fill(true);
            else
                ReadHalfwordsOneByOne(blockStart, block);
            // Blocks that failed to read are cached as well, so the same bad address is not read
            // again during this capture.
            found = blocks_.emplace(blockStart, block).first;
        }
        const uint32_t offset = address - blockStart;
        if (!found->second.halfwordOk[offset / 2])
            return false;
        // The halfword is assembled little-endian: bytes 0x34 then 0x12 give 0x1234.
        value = static_cast<uint16_t>(found->second.bytes[offset] | found->second.bytes[offset + 1] << 8);
        return true;
    }

    // Compares each table entry, with bit 0 cleared, against the address, starting at entry 1. It
    // returns the lowest matching number, or 0 when the table cannot be read or nothing matches.
    uint32_t VectorNumberOf(uint32_t address) override
    {
        std::array<uint32_t, kVectorWords> table{};
        if (!engine_.LoadVectorTable(vectorTable_, table))
            return 0;
        for (uint32_t number = 1; number < kVectorWords; ++number)
            if ((table[number] & ~1u) == address)
                return number;
        return 0;
    }

private:
    // Must be a power of two, because ReadHalfword finds the block start by masking with
    // kBlockBytes - 1.
    static constexpr uint32_t kBlockBytes = 256;
    struct Block
    {
        std::array<uint8_t, kBlockBytes> bytes{};
        // One flag per halfword. A flag is false where that halfword's read failed or was never
        // made.
        std::array<bool, kBlockBytes / 2> halfwordOk{};
    };

    // A block that straddles the end of a memory is read halfword by halfword, so that the code
    // up to the end still decodes.
    void ReadHalfwordsOneByOne(uint32_t blockStart, Block& block)
    {
        // Stops at shutdown, and the halfwords not yet read stay marked unreadable.
        for (uint32_t offset = 0; offset < kBlockBytes && !provider_.IsShuttingDown(); offset += 2)
            block.halfwordOk[offset / 2] =
                engine_.target_->ReadMemory(blockStart + offset, 2, &block.bytes[offset]);
    }

    TdJTagTraceMTB& engine_;
    const DbuTraceDataProvider2& provider_;
    const uint32_t vectorTable_;
    // Keyed by block start. The map lives only as long as the CodeView, which Decode creates once
    // per capture.
    std::map<uint32_t, Block> blocks_;
};

// Turns the walk's ranges into fragments of records and the exceptions into the tables.
class TdJTagTraceMTB::FragmentSink : public TdMtbWalkSink
{
public:
    FragmentSink(TdJTagTraceMTB& engine, DbuTraceDataProvider2& provider)
        : engine_(engine), provider_(provider)
    {
    }

    // A range longer than kMaxItems is split: kMaxItems + 5 addresses give one full fragment and
    // then a fragment of 5.
    void Instructions(std::span<const uint32_t> addresses) override
    {
        // A fragment holds at most so many items; a longer range continues in the next one.
        while (!addresses.empty())
        {
            const size_t count =
                std::min(addresses.size(), static_cast<size_t>(DbuTraceDataProviderFragment::kMaxItems));
            std::vector<TdMtbRecord> records(count);
            for (size_t index = 0; index < count; ++index)
                records[index].address = addresses[index];
            Emit(std::move(records));
            addresses = addresses.subspan(count);
        }
    }

    // Becomes a single non-code record, which FormatMtbRecord prints with kMtbBadRangeText using
    // from and to.
    void BadRange(uint32_t from, uint32_t to) override
    {
        TdMtbRecord record;
        record.kind = TdMtbRecord::kBadRange;
        record.noAddress = 1;
        record.address = from;
        record.extra = to;
        Emit({record});
    }

    // A handler already in the table, or a full table of kExceptionTableSize entries, returns
    // early, so GetInfo runs only for newly recorded handlers. entryNumbers_ stays index-parallel
    // to entryHandlers_.
    void ExceptionEntry(uint32_t handler, uint32_t number) override
    {
        {
            std::lock_guard lock(engine_.mutex_);
            if (std::find(engine_.entryHandlers_.begin(), engine_.entryHandlers_.end(), handler) !=
                    engine_.entryHandlers_.end() ||
                engine_.entryHandlers_.size() >= kExceptionTableSize)
                return;
            engine_.entryHandlers_.push_back(handler);
            engine_.entryNumbers_.push_back(number);
        }
        // The handler's information may have been built before this trace showed it to be one:
        // its call decoding must see the entry from the handler's first instruction on.
        GetInstrInfo().GetInfo(handler, 0);
    }

    // AddException needs mutex_ held. It ignores duplicates and any address past the table limit.
    void ExceptionReturn(uint32_t address) override
    {
        std::lock_guard lock(engine_.mutex_);
        engine_.AddException(engine_.returnAddresses_, address);
    }

private:
    // Each call gets at least one record: Instructions emits only while addresses remain, and
    // BadRange emits exactly one. This matters because records.back() is read below.
    void Emit(std::vector<TdMtbRecord> records)
    {
        std::unique_ptr<TdTraceMTBDataProviderFragment> fragment;
        {
            std::lock_guard lock(engine_.mutex_);
            const bool continues = engine_.continues_;
            // Each record's time is its running item number, so the time column counts items, not
            // cycles.
            const uint32_t first = static_cast<uint32_t>(engine_.runningItemCount_);
            // A fragment that continues the previous one starts from the last item's time. A fresh
            // fragment starts at its own first item number, so its first delta is 0.
            const uint32_t startTime = continues ? engine_.lastItemTime_ : first;
            uint32_t previousTime = startTime;
            fragment = std::make_unique<TdTraceMTBDataProviderFragment>(continues, engine_);
            fragment->SetStartTime(startTime);
            // The items' times count on from the fragment's start, as its records' do; without
            // the base every fragment's items would start again below zero.
            fragment->Items().SetBaseTime(startTime);
            for (TdMtbRecord& record : records)
            {
                record.time = static_cast<uint32_t>(engine_.runningItemCount_++);
                // The delta is taken from the previous item and masked to 31 bits. For example,
                // with lastItemTime_ 99 and a first record time of 100, the delta is 1.
                fragment->Items().Append(record.address, (record.time - previousTime) & 0x7FFFFFFFu);
                previousTime = record.time;
            }
            engine_.lastItemTime_ = records.back().time;
            // Any later fragment from the same decode continues this one.
            engine_.continues_ = true;
        }
        // The records are moved into the fragment after the lock is released, and the provider
        // then takes ownership of the fragment.
        fragment->SetRecords(std::move(records));
        provider_.AddFragment(std::move(fragment));
    }

    TdJTagTraceMTB& engine_;
    DbuTraceDataProvider2& provider_;
};

// When no target is given, the facade-backed target is used.
TdJTagTraceMTB::TdJTagTraceMTB(std::unique_ptr<TdMtbTarget> target)
    : target_(target ? std::move(target) : std::make_unique<TdMtbFacadeTarget>())
{
}

TdJTagTraceMTB::~TdJTagTraceMTB() = default;

bool TdJTagTraceMTB::EngineChosen() const
{
    // An override of 0 or more forces the answer; a negative override defers to
    // JtagTraceEngineChosen.
    return engineChosenOverride_ >= 0 ? engineChosenOverride_ != 0 : JtagTraceEngineChosen();
}

bool TdJTagTraceMTB::SettingsLocation(std::string& path, std::string& section)
{
    // Returns false when the engine is not chosen or the target has no settings file. In
    // interactive mode that second case throws instead.
    if (!EngineChosen())
        return false;
    if (target_->SettingsFile(path, section))
        return true;
    // A user at the screen must learn that the trace settings are neither read nor kept.
    if (UxUsingModeIsInteractive())
        ThrowErrorRes(kNoSettingsFileText);
    return false;
}

void TdJTagTraceMTB::LoadSettings()
{
    std::string path;
    std::string section;
    if (!SettingsLocation(path, section))
        return;
    // A key that is missing or does not parse takes its default.
    const std::map<std::string, std::string> keys = TdReadProfileSection(path, section);
    auto load = [&keys](const char* key, uint32_t fallback)
    {
        const auto found = keys.find(key);
        uint32_t parsed = 0;
        // A value is used only when the key exists and TdProfileParseHex accepts it, which is the
        // format SaveSettings writes with TdProfileHex.
        return found != keys.end() && TdProfileParseHex(found->second, parsed) ? parsed : fallback;
    };
    settings_.traceBufferSize = load("TraceBufferSize", kDefaultTraceBufferSize);
    settings_.traceStallIfFifoFull = load("TraceStallIfFIFOFull", 0);
    settings_.tracePortSize = load("TracePortSize", 0);
}

void TdJTagTraceMTB::SaveSettings()
{
    std::string path;
    std::string section;
    if (!SettingsLocation(path, section))
        return;
    // A failed write is reported only as a warning that names the path; nothing is retried.
    if (!TdWriteProfileSection(path, section,
                               {{"TraceBufferSize", TdProfileHex(settings_.traceBufferSize)},
                                {"TraceStallIfFIFOFull", TdProfileHex(settings_.traceStallIfFifoFull)},
                                {"TracePortSize", TdProfileHex(settings_.tracePortSize)}},
                               TdProfileKeyPlacement::InPlace))
        ReportWarning((ResFormat(kSettingsNotWrittenText) % path).Str());
}

void TdJTagTraceMTB::Initialize()
{
    // Settings load first so that the clamp at the end applies to the loaded buffer size.
    LoadSettings();
    ClearExceptionTables();
    running_ = false;
    fetchPending_ = false;
    reservationReported_ = false;
    ForgetVectorTable();
    ramBase_ = 0;
    ramSize_ = 0;
    regBase_ = kDefaultRegBase;
    dwtBase_ = 0;
    if (const TdEmuTargetInfo* info = TargetInfo())
    {
        info->GetMtbRegBase(regBase_);
        info->GetMtbDwtRegBase(dwtBase_);
    }
    ClearResources();
    std::lock_guard lock(mutex_);
    if (EngineChosen())
    {
        // The reset takes effect at the next FetchAfterStop, which drops continuity and clears the
        // exception tables there.
        resetPending_ = true;
        runningItemCount_ = 0;
    }
    continues_ = false;
    lastItemTime_ = 0;
    // For example, 100 becomes 256 and 0x800000 becomes 0x400000.
    settings_.traceBufferSize = std::clamp(settings_.traceBufferSize, 256u, 0x400000u);
    settings_.minimumCapacity = 256;
    settings_.maximumCapacity = 0x400000;
    settings_.appliedSize = settings_.traceBufferSize;
}

void TdJTagTraceMTB::Shutdown()
{
    // Shutdown only writes the settings back; it does not stop the MTB.
    SaveSettings();
}

void TdJTagTraceMTB::RunConfigureMacro()
{
    if (EngineChosen() && AnyTraceEnabled())
        target_->RunSetupMacro("execConfigureTraceETM");
}

bool TdJTagTraceMTB::FindTraceRam()
{
    const TdEmuTargetInfo* info = TargetInfo();
    uint32_t lowest = 0;
    uint32_t highest = 0;
    // The target info's RAM range, fitted by FitMtbBuffer, is tried first. Otherwise the base
    // register is read and the size is found by writing the pointer mask to POSITION: bits that
    // stick give the size, so a read-back of 0x3F8 means 0x400 bytes.
    if (info && info->GetMtbMinRamAddr(lowest) && info->GetMtbMaxRamAddr(highest) && highest >= lowest &&
        TdEmuTargetInfo::FitMtbBuffer(lowest, highest - lowest + 1, ramBase_, ramSize_, true))
        return true;
    ramBase_ = target_->ReadWord(Reg(kBase));
    target_->WriteWord(Reg(kPosition), kPointerMask);
    ramSize_ = (target_->ReadWord(Reg(kPosition)) & kPointerMask) + 8;
    // Returns true on both paths.
    return true;
}

void TdJTagTraceMTB::Start()
{
    if (!EngineChosen() || !AnyTraceEnabled())
        return;
    // Trace needs TRCENA; the other DEMCR bits (vector catch above all) are the user's.
    const uint32_t demcr = target_->ReadWord(kDemcr);
    target_->WriteWord(kDemcr, demcr | kDemcrTrcena);
    target_->InvalidateCache();
    // The MTB is disabled before the RAM is found and POSITION and FLOW are cleared, so
    // programming never happens while it is tracing.
    target_->WriteWord(Reg(kMaster), 0);
    FindTraceRam();
    target_->WriteWord(Reg(kPosition), 0);
    target_->WriteWord(Reg(kFlow), 0);
    target_->ReadWord(Reg(kMaster));
    target_->ReadWord(Reg(kPosition));
    // An out-of-range size leaves the MTB disabled, reports an error, and keeps running_ false.
    if (ramSize_ > kMaxRamSize || ramSize_ < kMinRamSize)
    {
        target_->WriteWord(Reg(kMaster), 0);
        ReportErrorF(2, "Detected MTB RAM size is too big or too small");
        return;
    }
    // The size is rounded down to a power of two: 0x400 gives 10, and 0x600 gives 10 as well. The
    // MASK field written below is log2Size - 4.
    const uint32_t log2Size = static_cast<uint32_t>(std::bit_width(ramSize_) - 1);
    if (ramSize_ == 1 || log2Size < 4)
    {
        target_->WriteWord(Reg(kMaster), 0);
        ReportErrorF(2, "MTB RAM limit is smaller than 16 - cannot start");
        return;
    }
    // The reserved range is logged once per Initialize, not on every run.
    if (!reservationReported_)
    {
        LogMessage((ResFormat("Reserved MTB Trace buffer memory: 0x%1$08X - 0x%2$08X (0x%3$X bytes).") %
                    ramBase_ % (ramBase_ + ramSize_ - 1) % ramSize_)
                       .Str());
        reservationReported_ = true;
    }
    target_->WriteWord(Reg(kMaster), 0);
    target_->WriteWord(Reg(kPosition), ramBase_ & 0x00FFFFFFu);
    target_->WriteWord(Reg(kFlow), 0);
    target_->WriteWord(Reg(kMaster), kMasterEnable | kMasterStartStop | ((log2Size - 4) & 0x1FFFFu));
    target_->ReadWord(Reg(kMaster));
    target_->ReadWord(Reg(kPosition));
    // Bit 0 is cleared and the PC is kept for FetchAfterStop's synthetic first packet.
    startPc_ = target_->ReadPc() & ~1u;
    running_ = true;
}

void TdJTagTraceMTB::Stop()
{
    // Acts only after a Start that armed the MTB.
    if (!running_)
        return;
    running_ = false;
    target_->WriteWord(Reg(kMaster), 0);
    target_->ReadWord(Reg(kMaster));
    const uint32_t position = target_->ReadWord(Reg(kPosition));
    // A wrapped buffer counts as full. Otherwise the count is the pointer modulo the size: pointer
    // 0x120 with size 0x400 gives 0x120.
    const uint32_t captured = (position & kPositionWrap) ? ramSize_ : (position & kPointerMask) % ramSize_;
    if (AnyTraceEnabled())
    {
        settings_.capturedCount = captured;
        fetchPending_ = true;
    }
}

// Runs at most once per Stop, because fetchPending_ is cleared at once. It returns 0 on every
// path.
int TdJTagTraceMTB::FetchAfterStop(uint32_t, uint32_t)
{
    if (!fetchPending_)
        return 0;
    fetchPending_ = false;
    if (!EngineChosen() || ramSize_ == 0)
        return 0;
    target_->ReadWord(Reg(kMaster));
    const uint32_t position = target_->ReadWord(Reg(kPosition));
    const bool wrapped = (position & kPositionWrap) != 0;
    const uint32_t pointer = (position & kPointerMask) % ramSize_;
    // When wrapped, the read starts at the write pointer. With size 0x400 and pointer 0x100, bytes
    // 0x100 to 0x3FF are read first, then 0x000 to 0x0FF.
    const uint32_t length = wrapped ? ramSize_ : pointer;
    const uint32_t writeOffset = wrapped ? pointer : 0;

    // The 8 extra bytes hold the synthetic start packet when the buffer has not wrapped.
    std::vector<uint8_t> bytes(length + (wrapped ? 0 : 8));
    uint8_t* ram = bytes.data();
    if (!wrapped)
    {
        // The first instruction of the run had no packet: a packet that branches to the start PC
        // makes it part of the trace.
        const uint32_t packet[2] = {startPc_ | 1u, startPc_};
        std::memcpy(ram, packet, 8);
        ram += 8;
    }
    // Oldest packet first: with a wrap, the RAM from the write pointer on is older.
    if (!target_->ReadMemory(ramBase_ + writeOffset, length - writeOffset, ram) ||
        (writeOffset != 0 && !target_->ReadMemory(ramBase_, writeOffset, ram + (length - writeOffset))))
        return 0;

    // A wrapped capture has lost its oldest packets, so it never continues the previous one.
    bool continues = !wrapped;
    {
        std::lock_guard lock(mutex_);
        if (resetPending_)
        {
            resetPending_ = false;
            continues = false;
            entryHandlers_.clear();
            entryNumbers_.clear();
            returnAddresses_.clear();
        }
    }
    const uint32_t stopPc = target_->ReadPc() & ~1u;
    // VTOR is read now because the decode may run after the next run has moved it.
    const uint32_t vectorTable = ReadVectorTableAddress();
    // With no provider set, the capture is discarded.
    if (DbuTraceDataProvider2* provider = provider_.load())
        provider->PushBuffer(
            std::make_unique<TdAnonymousTraceMTBBuffer>(continues, stopPc, vectorTable, std::move(bytes)));
    return 0;
}

void TdJTagTraceMTB::ResetBuffer()
{
    if (!EngineChosen())
        return;
    std::lock_guard lock(mutex_);
    // Nothing is cleared here; the reset is applied by the next FetchAfterStop.
    resetPending_ = true;
    runningItemCount_ = 0;
}

bool TdJTagTraceMTB::IsExceptionEntryAddress(uint32_t address)
{
    std::lock_guard lock(mutex_);
    return std::find(entryHandlers_.begin(), entryHandlers_.end(), address) != entryHandlers_.end();
}

bool TdJTagTraceMTB::IsExceptionReturnAddress(uint32_t address)
{
    std::lock_guard lock(mutex_);
    return std::find(returnAddresses_.begin(), returnAddresses_.end(), address) != returnAddresses_.end();
}

void TdJTagTraceMTB::ClearResources()
{
    triggerMask_ = 0;
    enableComparators_.clear();
}

void TdJTagTraceMTB::AddStartComparator(uint32_t comparator, uint32_t)
{
    // Start comparators set bits 0 to 3 and stop comparators set bits 16 to 19. Only the low two
    // bits of the number count, so comparator 5 sets bit 1.
    triggerMask_ |= 1u << (comparator & 3u);
}

void TdJTagTraceMTB::AddStopComparator(uint32_t comparator, uint32_t)
{
    triggerMask_ |= 1u << (16 + (comparator & 3u));
}

void TdJTagTraceMTB::AddEnableComparator(uint32_t comparator, uint32_t, bool)
{
    // Only the first two enable comparators are kept; later ones are ignored.
    constexpr size_t kEnableEntries = 2;
    if (enableComparators_.size() < kEnableEntries)
        enableComparators_.push_back(comparator);
}

void TdJTagTraceMTB::SetProvider(DbuTraceDataProvider2* provider)
{
    provider_.store(provider);
}

uint64_t TdJTagTraceMTB::RunningItemCount()
{
    std::lock_guard lock(mutex_);
    return runningItemCount_;
}

// The caller must hold mutex_. Adding an address that is already present, or adding to a full
// table, does nothing.
void TdJTagTraceMTB::AddException(std::vector<uint32_t>& table, uint32_t address)
{
    if (table.size() >= kExceptionTableSize || std::find(table.begin(), table.end(), address) != table.end())
        return;
    table.push_back(address);
}

void TdJTagTraceMTB::ClearExceptionTables()
{
    std::lock_guard lock(mutex_);
    entryHandlers_.clear();
    entryNumbers_.clear();
    returnAddresses_.clear();
}

void TdJTagTraceMTB::ForgetVectorTable()
{
    std::lock_guard lock(mutex_);
    vectorTableRead_ = false;
    vectorTableValid_ = false;
    vtorWanted_ = true;
    // Bumping the counter stops a LoadVectorTable that is already reading from storing a table
    // that is now out of date.
    ++vectorTableProgram_;
}

uint32_t TdJTagTraceMTB::ReadVectorTableAddress()
{
    uint8_t bytes[4] = {};
    uint32_t vtor = 0;
    if (target_->ReadMemory(kVtor, 4, bytes))
        std::memcpy(&vtor, bytes, 4);
    // The low 8 bits are cleared. A failed read yields 0.
    return vtor & ~0xFFu;
}

bool TdJTagTraceMTB::LoadVectorTable(uint32_t address, std::array<uint32_t, kVectorWords>& out)
{
    uint64_t program = 0;
    {
        std::lock_guard lock(mutex_);
        // A program may move its table (a boot stage handing over to the application does), and
        // so may the user: the table is the one at the capture's VTOR.
        if (vectorTableRead_ && vectorTableAddress_ == address)
        {
            out = vectorTable_;
            return vectorTableValid_;
        }
        // The memory read happens outside the lock, so this snapshot lets the store below detect a
        // ForgetVectorTable that ran in between.
        program = vectorTableProgram_;
    }
    std::array<uint8_t, kVectorWords * 4> raw{};
    const bool valid = target_->ReadMemory(address, static_cast<uint32_t>(raw.size()), raw.data());
    std::array<uint32_t, kVectorWords> table{};
    if (valid)
        std::memcpy(table.data(), raw.data(), raw.size());
    out = table;
    std::lock_guard lock(mutex_);
    // A failed read is cached too, as a zero table with valid false, so repeated lookups at the
    // same address do not read again.
    if (program == vectorTableProgram_)
    {
        vectorTableRead_ = true;
        vtorWanted_ = false;
        vectorTableValid_ = valid;
        vectorTableAddress_ = address;
        vectorTable_ = table;
    }
    return valid;
}

void TdJTagTraceMTB::Decode(std::unique_ptr<DbuAnonymousTraceBuffer> buffer, DbuTraceDataProvider2& provider)
{
    const auto* capture = dynamic_cast<const TdAnonymousTraceMTBBuffer*>(buffer.get());
    if (!capture)
        return;
    {
        std::lock_guard lock(mutex_);
        // A fresh capture that follows earlier items makes the counter jump by kSegmentGap, so the
        // numbers and times show a break.
        if (!capture->ContinuesPrevious() && runningItemCount_ != 0)
            runningItemCount_ += kSegmentGap;
        continues_ = capture->ContinuesPrevious();
    }
    CodeView code(*this, provider, capture->VectorTable());
    FragmentSink sink(*this, provider);
    // TdMtbWalk drives code and sink. Their blocks and state end with this call, and the fragments
    // are already with the provider.
    TdMtbWalk(capture->Bytes(), capture->StopPc(), code, sink);
}

void TdJTagTraceMTB::GetEntry(const TdMtbRecord& record, uint64_t itemNumber, DkLocation* location,
                              std::vector<std::string>* cells, bool* notCode) const
{
    uint32_t pc = 0;
    bool hasPc = false;
    const TdMtbTimeFormat time{settings_.traceShowTime, settings_.traceShowTimeFreq};
    // With cells the line is formatted in cell mode; without cells only the PC and code flag are
    // fetched.
    const std::string text =
        FormatMtbRecord(record, itemNumber, cells ? kMtbFormatCells : kMtbFormatPcOnly, time, &pc, &hasPc);
    if (cells)
    {
        constexpr int kCells = 5;
        size_t start = 0;
        // Always pushes five cells. Missing tabs leave the rest empty, so "a\tb" gives a, b and
        // three empty cells.
        for (int cell = 0; cell < kCells; ++cell)
        {
            const size_t tab = text.find('\t', start);
            cells->push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            start = tab == std::string::npos ? text.size() : tab + 1;
        }
    }
    if (location)
        *location = DkLocation{0, 0, pc};
    if (notCode)
        *notCode = !hasPc;
}

TdJTagTraceMTB& TheMtbEngine()
{
    // A function-local static: one engine for the process, built on first call, with thread-safe
    // initialisation in C++11 and later.
    static TdJTagTraceMTB engine;
    return engine;
}
