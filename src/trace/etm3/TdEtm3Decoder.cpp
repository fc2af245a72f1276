/*
 * Decodes an ETMv3 byte stream into trace items. Decode runs a per-buffer walk, and Step
 * dispatches each byte by state to the header, address, exception, cycle-count and synchronisation
 * handlers, which either complete a packet record or move to the next state. Atoms become
 * instruction items at the walk's current address, advanced by a size read from code through the
 * sink. Items are timed from the byte marks by interpolation, and at block end by extrapolation,
 * then leave in fragments along with interrupt records. State that outlives a buffer: the
 * exception number, the continuation and gap flags, the carried time and the average.
 */
#include "trace/etm3/TdEtm3Decoder.h"

#include <algorithm>

namespace
{

// Parser states; the numbers group the bytes of one packet kind.
enum State : int
{
    // Until an alignment synchronisation: five or more 0x00 bytes, then 0x80. Nothing else in
    // the stream looks like it, so it is the one place a walk may begin that did not see the
    // bytes before.
    kWaitForSync = 0,
    kHeader = 1,
    // States 3 to 6 are the second to fifth bytes of a branch address; the unnamed states in
    // between are reached by incrementing.
    kAddress2 = 3,
    kAddress5 = 6,
    kException1 = 7,
    kException2 = 8,
    kException3 = 9,
    // States 10 to 14 are the first to fifth bytes of a cycle-count packet.
    kCycleCount1 = 10,
    kCycleCount5 = 14,
    // States 19 to 23 are the same bytes inside an instruction synchronisation, which then
    // continues at kSyncInfo.
    kSyncCycleCount1 = 19,
    kSyncCycleCount5 = 23,
    kSyncInfo = 28,
    // States 29 to 32 are the four address bytes of an instruction synchronisation.
    kSyncAddress1 = 29,
    kSyncAddress4 = 32,
};

// Five zeros is the minimum; a longer run of 0x00 before 0x80 also counts.
constexpr uint32_t kAlignmentZeros = 5;
constexpr uint8_t kAlignmentEnd = 0x80;

constexpr size_t kSmallBuffer = 1000;
constexpr size_t kSmallFlushThreshold = 64;
constexpr size_t kLargeFlushThreshold = 2048;
// A larger candidate means the marks jumped (a stall, a gap): it is not taken into the
// average time per item.
constexpr double kAverageLimit = 5.0;

// ETMv3 exception numbers 0-23 in ARMv7-M numbering; larger ones pass unchanged.
constexpr uint32_t kExceptionMap[24] = {0,  17, 18, 19, 20, 21, 22, 23, 16, 6, 2, 11,
                                        12, 4,  14, 15, 0,  1,  0,  3,  0,  5, 0, 0};

} // namespace

uint32_t TdEtm3MapExceptionNumber(uint32_t etmNumber)
{
    // Numbers from 24 up are returned as they are; for example, 30 gives 30.
    return etmNumber < std::size(kExceptionMap) ? kExceptionMap[etmNumber] : etmNumber;
}

uint32_t TdEtm3InstructionSize(uint16_t firstHalfword)
{
    // Example: 0xF000 has the top three bits set and 0x1000 within bits 11 and 12, so it is 4
    // bytes long. 0xE000 has neither of those bits set, so it is 2 bytes long.
    const bool topThreeSet = (firstHalfword & 0xE000) == 0xE000;
    const bool wide = topThreeSet && (firstHalfword & 0x1800) != 0;
    return wide ? 4 : 2;
}

struct TdEtm3Decoder::Walk
{
    // The walk lives for one Decode call only, so every buffer starts with addressKnown false. No
    // instruction is placed before a full address or an instruction synchronisation within that
    // buffer.
    int state = kHeader;
    // 0x00 bytes in a row while waiting for an alignment synchronisation.
    uint32_t zeros = 0;
    bool addressKnown = false;
    uint32_t currentAddress = 0;
    // lastPacketAddress is the base whose bits compressed branch addresses replace. packetAddress
    // is the address being assembled, and currentAddress is the next instruction's address.
    uint32_t lastPacketAddress = 0;
    uint32_t packetAddress = 0;
    uint32_t lastCycleCount = 0;
    // These hold the resume value and cancel flag of the last exception packet; they are given to
    // the next instruction and then cleared.
    uint32_t pendingResume = 0;
    bool pendingCancel = false;
    // The raw bytes and fields of the packet in progress, pushed to packets when it completes.
    TdEtm3PacketRecord record;
    std::vector<TdEtm3PacketRecord>* packets = nullptr;
};

void TdEtm3Decoder::Reset()
{
    items_.clear();
    interrupts_.clear();
    continuation_ = false;
    gapPending_ = false;
    carriedTime_ = 0;
    exceptionNumber_ = 0;
    // Reset drops unsent items and interrupt records without flushing them.
    ResetTimeInterpolation();
}

void TdEtm3Decoder::ResetTimeInterpolation()
{
    firstUntimed_ = 0;
    lastMark_ = 0;
    // The average starts as one mark per item with a weight of one item, so the first real
    // interval carries most of its value.
    average_ = 1.0;
    averageCount_ = 1.0;
}

void TdEtm3Decoder::Decode(std::span<const uint8_t> bytes, std::span<const uint64_t> marks, bool continuation,
                           bool stop, std::vector<TdEtm3PacketRecord>* packets)
{
    std::vector<TdEtm3PacketRecord> scratch;
    Walk walk;
    // A buffer that does not continue the one before may begin anywhere in a packet (a capture
    // that wrapped keeps only its newest bytes): a byte inside a branch address can look like
    // an instruction synchronisation and make up an address the core never ran.
    if (!continuation)
        walk.state = kWaitForSync;
    // A packet completes at most once per byte, so the buffer's length bounds the records.
    walk.packets = packets ? packets : &scratch;
    walk.packets->clear();
    walk.packets->reserve(bytes.size());
    // The exception number survives only across continuing buffers, for an exit packet that
    // arrives after the entry.
    if (!continuation)
        exceptionNumber_ = 0;
    // Buffers under 1000 bytes flush items in batches of 64; larger ones flush in batches of 2048.
    flushThreshold_ = bytes.size() < kSmallBuffer ? kSmallFlushThreshold : kLargeFlushThreshold;
    // Items after a stretch that could not be read never continue the items before it.
    continuation_ = continuation && !gapPending_;

    // Bytes past the end of marks get mark 0, which is never later than the last mark. Their items
    // therefore stay untimed until the block's end extrapolates them.
    for (size_t index = 0; index < bytes.size(); ++index)
        Step(walk, bytes[index], index < marks.size() ? marks[index] : 0);

    // A packet still in progress at the end of the buffer is dropped with the walk; only the items
    // are finished.
    FinishBlock(stop);
}

void TdEtm3Decoder::Step(Walk& walk, uint8_t byte, uint64_t mark)
{
    // Bytes beyond the record's capacity are not kept, but the packet is still parsed.
    if (walk.record.length < std::size(walk.record.bytes))
        walk.record.bytes[walk.record.length++] = byte;

    const int state = walk.state;
    if (state == kWaitForSync)
    {
        // Example: 00 00 00 00 00 80 moves to the header state. 00 00 00 00 80 does not, and the
        // zero count restarts at 0.
        if (byte == kAlignmentEnd && walk.zeros >= kAlignmentZeros)
            walk.state = kHeader;
        walk.zeros = byte == 0x00 ? walk.zeros + 1 : 0;
        // The record is cleared on every byte while waiting, so the first packet after the
        // synchronisation holds only its own bytes.
        walk.record = {};
    }
    else if (state == kHeader)
        Header(walk, byte, mark);
    else if (state >= kAddress2 && state < kAddress5)
        AddressByte(walk, byte);
    else if (state == kAddress5)
        FifthAddressByte(walk, byte);
    else if (state >= kException1 && state <= kException3)
        ExceptionByte(walk, byte, mark);
    else if ((state >= kCycleCount1 && state <= kCycleCount5) ||
             (state >= kSyncCycleCount1 && state <= kSyncCycleCount5))
        CycleCountByte(walk, byte);
    else
        SyncByte(walk, byte, mark);
}

void TdEtm3Decoder::Header(Walk& walk, uint8_t header, uint64_t mark)
{
    if ((header & 0x01) != 0)
    {
        // A header with bit 0 set is a branch whose low seven bits replace those of the last
        // address. With last address 0x20000100 and header 0x25, the address is 0x20000125. Bit 7
        // set means more address bytes follow.
        walk.packetAddress = (walk.lastPacketAddress & ~0x7Fu) | (header & 0x7Fu);
        if ((header & 0x80) != 0)
        {
            walk.state = kAddress2;
        }
        else
        {
            walk.currentAddress = walk.lastPacketAddress = walk.packetAddress;
            CompletePacket(walk);
        }
        return;
    }
    switch (header)
    {
    // Headers that return without completing a packet leave their byte in the record, so it joins
    // the bytes of the next completed packet.
    case 0x00:
        return;
    case 0x04:
        walk.state = kCycleCount1;
        return;
    case 0x08:
        walk.state = kSyncInfo;
        return;
    case 0x0C:
        AddEvent(kEtm3Trigger, 0, 0, false, mark);
        walk.record.trigger = true;
        CompletePacket(walk);
        return;
    default:
        break;
    }
    // Headers with bits 0, 1, 4 and 7 all clear that were not matched above are skipped. The
    // checks below, in this order, skip some further patterns and complete others without adding
    // items.
    if ((header & 0x93) == 0)
        return;
    if (header == 0x50)
    {
        CompletePacket(walk);
        return;
    }
    if (header == 0x70)
    {
        walk.state = kSyncCycleCount1;
        return;
    }
    if ((header & 0xD3) == 0x50 || (header & 0xD3) == 0x02)
        return;
    if (header == 0x62 || header == 0x66)
    {
        CompletePacket(walk);
        return;
    }
    if ((header & 0xEF) == 0x6A || header == 0x6E)
        return;
    if (header == 0x76)
    {
        AddEvent(kEtm3ExceptionExit, exceptionNumber_, 0, false, mark);
        // The return is reported two bytes before the current address, and only when that address
        // is known.
        if (walk.addressKnown)
            sink_.ExceptionReturnSeen(walk.currentAddress - 2, exceptionNumber_);
        CompletePacket(walk);
        return;
    }
    if (header == 0x7E)
    {
        AddEvent(kEtm3ExceptionEntry, 0, 0, false, mark);
        CompletePacket(walk);
        return;
    }
    // Any remaining header with bit 7 set and bit 0 clear is an atom packet. The packet completes
    // whether or not an instruction was placed.
    if ((header & 0x81) == 0x80)
    {
        Atoms(walk, header, mark);
        CompletePacket(walk);
    }
}

void TdEtm3Decoder::Atoms(Walk& walk, uint8_t header, uint64_t mark)
{
    // Atoms seen before a full address are dropped.
    if (!walk.addressKnown)
        return;
    if ((header & 0x83) == 0x80)
    {
        // Example: 0xCC is the first atom form, with a count of 3 in bits 2 to 5 and bit 6 set. It
        // gives three executed instructions, then one that failed its condition.
        const int executed = (header >> 2) & 15;
        for (int atom = 0; atom < executed; ++atom)
            AddInstruction(walk, true, mark);
        if ((header & 0x40) != 0)
            AddInstruction(walk, false, mark);
    }
    else if ((header & 0xF3) == 0x82)
    {
        // Two atoms, oldest in bit 3; a set bit is an instruction that failed its condition.
        AddInstruction(walk, (header & 0x08) == 0, mark);
        AddInstruction(walk, (header & 0x04) == 0, mark);
    }
}

void TdEtm3Decoder::AddressByte(Walk& walk, uint8_t byte)
{
    // The second to fourth bytes carry 7 bits each, at shifts 7, 14 and 21. Only the bits of this
    // byte's slot are replaced, so higher bits keep the last address.
    const int shift = 7 + 7 * (walk.state - kAddress2);
    const bool more = (byte & 0x80) != 0;
    // In the alternative encoding, a last byte carries 6 address bits, and bit 6 says an exception
    // packet follows. For example, 0x45 as the second byte sets address bits 7 to 12 to 5 and
    // moves to kException1.
    if (!more && config_.alternativeBranchEncoding)
    {
        walk.packetAddress = (walk.packetAddress & ~(0x3Fu << shift)) | ((byte & 0x3Fu) << shift);
        walk.currentAddress = walk.lastPacketAddress = walk.packetAddress;
        if ((byte & 0x40) != 0)
            walk.state = kException1;
        else
            CompletePacket(walk);
        return;
    }
    // A last byte in the normal encoding ends the address without making it known. Only a fifth
    // byte or an instruction synchronisation sets addressKnown.
    walk.packetAddress = (walk.packetAddress & ~(0x7Fu << shift)) | ((byte & 0x7Fu) << shift);
    if (more)
    {
        ++walk.state;
        return;
    }
    walk.currentAddress = walk.lastPacketAddress = walk.packetAddress;
    CompletePacket(walk);
}

void TdEtm3Decoder::FifthAddressByte(Walk& walk, uint8_t byte)
{
    // The fifth byte's low nibble gives address bits 28 to 31, and its high nibble decides the
    // packet. 0x1 ends the address, 0x5 in the alternative encoding leads into an exception
    // packet, and anything else loses synchronisation.
    walk.packetAddress = (walk.packetAddress & 0x0FFFFFFFu) | (uint32_t{byte & 0x0Fu} << 28);
    const uint8_t top = byte >> 4;
    if (config_.alternativeBranchEncoding && top == 0x5)
    {
        walk.addressKnown = true;
        walk.currentAddress = walk.lastPacketAddress = walk.packetAddress;
        walk.state = kException1;
    }
    else if (top == 0x1)
    {
        walk.addressKnown = true;
        walk.currentAddress = walk.lastPacketAddress = walk.packetAddress;
        CompletePacket(walk);
    }
    else
    {
        LoseSync(walk);
    }
}

void TdEtm3Decoder::ExceptionByte(Walk& walk, uint8_t byte, uint64_t mark)
{
    const bool more = (byte & 0x80) != 0;
    if (walk.state == kException1)
    {
        // In the first byte, bits 1 to 4 are the exception number, bit 5 cancels the last
        // instruction, and bit 7 says another byte follows. Example: 0x86 gives number 3 with no
        // cancel and moves to kException2. A following 0x01 ends the packet with number 19 and no
        // resume value.
        exceptionNumber_ = (byte >> 1) & 15;
        walk.pendingCancel = (byte & 0x20) != 0;
        walk.pendingResume = 0;
        if (more)
            walk.state = kException2;
        else
            CompleteException(walk, 0, mark);
        return;
    }
    if (walk.state == kException2)
    {
        if (!more)
        {
            uint32_t resume = 0;
            // A last second byte with bit 6 set carries a resume value in bits 0 to 3 instead of
            // more number bits.
            if ((byte & 0x40) != 0)
                resume = byte & 0x0F;
            else
                exceptionNumber_ |= (byte & 0x1Fu) << 4;
            CompleteException(walk, resume, mark);
        }
        else if ((byte & 0xC0) == 0x80)
        {
            exceptionNumber_ |= (byte & 0x1Fu) << 4;
            walk.state = kException3;
        }
        else
        {
            LoseSync(walk);
        }
        return;
    }
    // A third byte must have 01 as its top bits and carries only the resume value; any other value
    // loses synchronisation.
    if ((byte & 0xC0) == 0x40)
        CompleteException(walk, byte & 0x0Fu, mark);
    else
        LoseSync(walk);
}

void TdEtm3Decoder::LoseSync(Walk& walk)
{
    // The packet cannot be what the stream meant, so neither can the address it was moving to:
    // the walk goes on at the next alignment synchronisation, no instruction is placed until an
    // address arrives whole, and the items already decoded end their segment, so that what
    // follows begins a new one (a gap, not a continuation).
    walk.state = kWaitForSync;
    walk.zeros = 0;
    walk.addressKnown = false;
    walk.record = {};
    FinishBlock(false);
    continuation_ = false;
    gapPending_ = true;
}

void TdEtm3Decoder::CompleteException(Walk& walk, uint32_t resume, uint64_t mark)
{
    // The entry is reported at the last packet address, the branch target this exception packet
    // came with, and only when that address is known.
    walk.pendingResume = resume;
    if (walk.addressKnown)
        sink_.ExceptionEntrySeen(walk.lastPacketAddress, exceptionNumber_);
    AddEvent(kEtm3ExceptionEntry, exceptionNumber_, resume, walk.pendingCancel, mark);
    CompletePacket(walk);
}

void TdEtm3Decoder::CycleCountByte(Walk& walk, uint8_t byte)
{
    const bool inSync = walk.state >= kSyncCycleCount1;
    const int index = walk.state - (inSync ? kSyncCycleCount1 : kCycleCount1);
    // Bytes one to four carry 7 bits each. The fifth byte is always the last and puts its whole
    // value at bit 28, so its bits above 3 fall off the 32-bit count.
    bool last = (byte & 0x80) == 0;
    if (index == 4)
    {
        walk.lastCycleCount = (walk.lastCycleCount & 0x0FFFFFFFu) | (uint32_t{byte} << 28);
        last = true;
    }
    else
    {
        const int shift = 7 * index;
        walk.lastCycleCount = (walk.lastCycleCount & ~(0x7Fu << shift)) | ((byte & 0x7Fu) << shift);
    }
    if (!last)
    {
        ++walk.state;
        return;
    }
    // A cycle count inside an instruction synchronisation goes on to the information byte instead
    // of completing.
    walk.record.cycleCount = walk.lastCycleCount;
    if (inSync)
        walk.state = kSyncInfo;
    else
        CompletePacket(walk);
}

void TdEtm3Decoder::SyncByte(Walk& walk, uint8_t byte, uint64_t mark)
{
    if (walk.state == kSyncInfo)
    {
        static constexpr uint8_t kReasonEvent[4] = {kEtm3PeriodicSync, kEtm3TraceOn, kEtm3Overflow,
                                                    kEtm3DebugExit};
        // Bits 5 and 6 of the information byte pick the reason event. The four address bytes that
        // follow arrive lowest byte first and make the address known.
        AddEvent(kReasonEvent[(byte >> 5) & 3], 0, 0, false, mark);
        // The address is cleared here because the following bytes are OR-ed in rather than masked.
        walk.packetAddress = 0;
        walk.state = kSyncAddress1;
        return;
    }
    const int shift = 8 * (walk.state - kSyncAddress1);
    walk.packetAddress |= uint32_t{byte} << shift;
    if (walk.state < kSyncAddress4)
    {
        ++walk.state;
        return;
    }
    walk.addressKnown = true;
    walk.currentAddress = walk.lastPacketAddress = walk.packetAddress;
    CompletePacket(walk);
}

void TdEtm3Decoder::CompletePacket(Walk& walk)
{
    // The record takes the address being assembled even for packets that did not change it.
    walk.record.address = walk.packetAddress;
    walk.packets->push_back(walk.record);
    walk.record = {};
    walk.state = kHeader;
}

void TdEtm3Decoder::AddInstruction(Walk& walk, bool executed, uint64_t mark)
{
    TdEtm3TraceItem item;
    item.kind = executed ? uint8_t{kEtm3Instruction} : kEtm3NotExecuted;
    // Bit 0 of the address, which branch headers set, is cleared from the item's address.
    item.address = walk.currentAddress & ~1u;
    item.extra = walk.pendingCancel ? 0 : walk.pendingResume;
    AddItem(item, mark);

    uint16_t halfword = 0;
    // An unreadable halfword counts as a 2-byte instruction.
    const uint32_t size =
        sink_.ReadCodeHalfword(item.address, halfword) ? TdEtm3InstructionSize(halfword) : 2;
    walk.currentAddress = item.address + size;
    walk.pendingResume = 0;
    walk.pendingCancel = false;
}

void TdEtm3Decoder::AddEvent(uint8_t type, uint32_t value, uint32_t resume, bool cancel, uint64_t mark)
{
    // A cancel marks the previous item, not this event, with the resume value and kEtm3Cancelled,
    // and only when that item is an executed instruction.
    if (cancel && !items_.empty() && items_.back().kind == kEtm3Instruction)
        items_.back().extra = resume | kEtm3Cancelled;
    // Trace-on and overflow end the current block first, so the items after them start a new,
    // non-continuing segment.
    if (type == kEtm3TraceOn || type == kEtm3Overflow)
    {
        FinishBlock(false);
        continuation_ = false;
    }
    TdEtm3TraceItem item;
    item.kind = type;
    const bool exception = type == kEtm3ExceptionEntry || type == kEtm3ExceptionExit;
    item.address = exception ? value : 0;
    AddItem(item, mark);
    // The interrupt record points at the event item's index among the unflushed items. Its number
    // is mapped, and its code is 3 for an entry and 4 for an exit.
    if (exception && sink_.IsInterruptLogEnabled())
        interrupts_.push_back({static_cast<uint32_t>(items_.size() - 1),
                               static_cast<uint16_t>(TdEtm3MapExceptionNumber(value)),
                               static_cast<uint8_t>(type == kEtm3ExceptionEntry ? 3 : 4)});
}

void TdEtm3Decoder::AddItem(const TdEtm3TraceItem& item, uint64_t mark)
{
    // A flush happens only when at most the last item is still waiting for a later mark, so
    // fragments rarely leave with times still to be interpolated.
    if (items_.size() >= flushThreshold_ && firstUntimed_ + 1 >= items_.size())
    {
        FlushInterruptEvents();
        FlushItems();
    }
    items_.push_back(item);
    // The item first gets the mark's low 32 bits; Interpolate may overwrite this later.
    items_.back().time = static_cast<uint32_t>(mark);
    Interpolate(mark);
}

void TdEtm3Decoder::Interpolate(uint64_t mark)
{
    // A mark no later than the last one leaves the item waiting. It is timed when a later mark
    // arrives or at the block's end.
    if (mark <= lastMark_)
        return;
    const size_t untimed = items_.size() - firstUntimed_;
    const float delta = static_cast<float>(mark - lastMark_);
    // Example: last mark 100, new mark 106, three untimed items, average 1 with weight 1. The
    // candidate is (6+1)/(3+1) = 1.75, which becomes the average with weight 4. The two older
    // items get 102 and 104, and the newest keeps 106.
    const double candidate =
        (delta + average_ * averageCount_) / (static_cast<double>(untimed) + averageCount_);
    // A candidate of 5 or more is not taken into the average, but the items are still spread
    // evenly over the interval.
    if (candidate < kAverageLimit)
    {
        average_ = candidate;
        averageCount_ += static_cast<double>(untimed);
    }
    for (size_t k = 1; k < untimed; ++k)
    {
        const double offset = static_cast<double>(k) * delta / static_cast<double>(untimed);
        items_[firstUntimed_ + k - 1].time = static_cast<uint32_t>(lastMark_ + static_cast<uint64_t>(offset));
    }
    firstUntimed_ = items_.size();
    lastMark_ = mark;
}

void TdEtm3Decoder::FinishBlock(bool stop)
{
    // Older ETMs trace the instruction the core stopped on as executed though it was not.
    if (stop && config_.etmVersion < 0x35 && !items_.empty() && items_.back().kind == kEtm3Instruction)
        items_.pop_back();
    // The clamp keeps the index valid after the stop has removed an item.
    firstUntimed_ = std::min(firstUntimed_, items_.size());
    const size_t untimed = items_.size() - firstUntimed_;
    // Untimed items at the end get times one average apart after the last mark. With last mark
    // 200, average 2 and three items, they get 202, 204 and 206, and the last mark becomes 206.
    for (size_t k = 1; k <= untimed; ++k)
        items_[firstUntimed_ + k - 1].time =
            static_cast<uint32_t>(lastMark_ + static_cast<uint64_t>(static_cast<double>(k) * average_));
    if (untimed != 0)
    {
        lastMark_ += static_cast<uint64_t>(static_cast<double>(untimed) * average_);
        averageCount_ += static_cast<double>(untimed);
    }
    firstUntimed_ = items_.size();
    // Interrupt records are flushed before the items, because their times are read from the items
    // by index and FlushItems clears them.
    FlushInterruptEvents();
    FlushItems();
}

void TdEtm3Decoder::FlushInterruptEvents()
{
    if (interrupts_.empty())
        return;
    std::vector<TdEtm3InterruptRecord> records;
    records.reserve(interrupts_.size());
    for (const PendingInterrupt& pending : interrupts_)
    {
        // An index past the items, such as that of the instruction the stop removed, takes the
        // last mark instead.
        const uint64_t time = pending.itemIndex < items_.size() ? items_[pending.itemIndex].time : lastMark_;
        records.push_back({time, pending.exceptionNumber, pending.code});
    }
    interrupts_.clear();
    sink_.RecordInterrupts(std::move(records));
}

void TdEtm3Decoder::FlushItems()
{
    size_t first = 0;
    while (first < items_.size())
    {
        // Items leave in chunks of at most kMaxFragmentItems. A chunk that continues the one
        // before starts at the time the previous chunk ended; any other chunk starts at its own
        // first item's time.
        const size_t count = std::min(kMaxFragmentItems, items_.size() - first);
        const std::span<const TdEtm3TraceItem> chunk(items_.data() + first, count);
        const uint64_t startTime = continuation_ ? carriedTime_ : chunk.front().time;
        sink_.AddFragment(chunk, continuation_, startTime);
        carriedTime_ = chunk.back().time;
        // After the first chunk, every further chunk continues it, and a pending gap is consumed.
        continuation_ = true;
        gapPending_ = false;
        first += count;
    }
    items_.clear();
    firstUntimed_ = 0;
}
