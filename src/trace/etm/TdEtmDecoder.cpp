/*
 * Decodes ETM trace-port samples into instruction records kept in a ring array. Branch address
 * packets are assembled from the same samples, and for complete regions each record's address is
 * reconstructed by walking the code through a code view. Decode runs these steps in order: Size,
 * then RunSamples (Dispatch and NewRecord per status, AssemblePacket per packet), then
 * Reconstruct, then Split into fragments. Sample counters persist across continuation buffers.
 * Packet assembly, the packet cursor and the pending branch offset persist until a reset buffer.
 */
#include "trace/etm/TdEtmDecoder.h"

#include "disasm/TdARMDisassemblerUtil.h"
#include "disasm/TdBranchTarget.h"
#include "disasm/TdDecodedInstruction.h"

#include <algorithm>

namespace
{

// A branch's packet offset is built from two 2-bit status fields, so it spans 0 to 15. The value
// 15 makes Reconstruct skip the packet lookup for that branch.
constexpr uint8_t kNoPacket = 15;
// Port size field (control bits 6-4) values that assemble packets.
constexpr uint32_t kPortFourBit = 0;
// Any other port size assembles no packets at all.
constexpr uint32_t kPortEightBit = 1;

// Instruction formats of the decoder that change the flow: Thumb conditional and
// unconditional branches, the two halves of a Thumb long branch, ARM branches.
constexpr int16_t kThumbLongPrefix = 36;
// A long-branch suffix is resolved together with the prefix halfword just before it.
constexpr int16_t kThumbLongSuffixBl = 37;
constexpr int16_t kThumbLongSuffixBlx = 38;

// Reads code through the process-wide disassembler context. With no context, CodeMode reports -1
// and Decode fails, so NextAddress falls back to the sequential address.
class ProcessCodeView final : public TdEtmCodeView
{
public:
    int CodeMode(uint32_t address) override
    {
        TdARMDisassemblerUtil* context = ProcessDisassemblerUtil();
        // Reconstruct changes state only on mode 0 or 1, so -1 keeps the current Thumb state.
        return context ? context->GetCodeMode(DkLocation{0, 0, address}) : -1;
    }
    bool Decode(uint32_t address, bool thumb, TdDecodedInstruction& out) override
    {
        TdARMDisassemblerUtil* context = ProcessDisassemblerUtil();
        if (!context)
            return false;
        uint8_t raw[4] = {};
        out.Clear();
        return context->DecodeInstructionAt(address, thumb ? 1 : 0, raw, out) == 0;
    }
};

} // namespace

// One code view is shared by every decoder.
TdEtmCodeView& TdEtmProcessCodeView()
{
    static ProcessCodeView view;
    return view;
}

// Clears the ring and the counters only; packet assembly state and the offset accumulator are left
// as they are.
void TdEtmDecoder::ResetPositions()
{
    writeIndex_ = 0;
    oldestIndex_ = 0;
    fillCount_ = 0;
    droppedCount_ = 0;
    sampleCounter_ = -1;
    lastInstructionSample_ = -1;
    timeBase_ = 0;
}

// Capacity is at least 1, so 0 gives one usable record in two slots. An unchanged capacity keeps
// both arrays; a new one discards them.
void TdEtmDecoder::Size(uint32_t capacity)
{
    capacity = std::max<uint32_t>(capacity, 1);
    if (capacity == capacity_)
        return;
    capacity_ = capacity;
    // One record more than the capacity: a buffer of as many instructions as the capacity
    // fills the array without wrapping its write index back to the start.
    slots_ = capacity + 1;
    records_.assign(slots_, {});
    packets_.assign(capacity, {});
    writeIndex_ = 0;
    oldestIndex_ = 0;
}

// A non-continuation buffer restarts the ring and the sample numbering. A reset buffer drops any
// half-assembled packet and any pending branch offset.
std::vector<TdEtmDecodedFragment> TdEtmDecoder::Decode(std::span<const TdEtmSample> samples,
                                                       bool continuation, bool reset, bool complete,
                                                       const TdEtmDecoderConfig& config, TdEtmCodeView& code)
{
    Size(config.capacity);
    // Fill and drop counts describe this call only.
    droppedCount_ = 0;
    fillCount_ = 0;
    if (!continuation)
    {
        writeIndex_ = 0;
        oldestIndex_ = 0;
        sampleCounter_ = -1;
        lastInstructionSample_ = -1;
    }
    if (reset)
    {
        offsetAccumulator_ = 0;
        afterBranch_ = 0;
        trigger_ = false;
        packetCursor_ = 0;
        packetCount_ = 0;
        assembly_ = kIdle;
    }
    writeIndex_ = 0;

    RunSamples(samples, config.control);

    const uint32_t count = writeIndex_;
    if (count == 0)
        return {};
    // Only a complete region is reconstructed. Records from an incomplete one stay unresolved, and
    // Split writes address 0 for them.
    if (complete)
        Reconstruct(0, count, config.control, code);
    return Split(count, continuation);
}

// sampleCounter_ counts every sample, including those that make no record, so record cycles are
// sample positions. It starts at -1, so the first sample is 0.
void TdEtmDecoder::RunSamples(std::span<const TdEtmSample> samples, uint32_t control)
{
    for (const TdEtmSample& sample : samples)
    {
        ++sampleCounter_;
        trigger_ = false;
        // A full packet array ends the buffer; what was decoded so far is kept.
        if (packetCount_ >= capacity_)
            return;
        // Only the low three pipeline-status bits select the case.
        if (!Dispatch(sample.pipelineStatus & 7u, sample.packet))
            continue;
        // On a trigger cycle the packet pins carry the status, so they are not assembled as packet
        // data.
        if (!trigger_)
            AssemblePacket(sample, control);
    }
}

// Returns false for a sample that carries no trace, or a trigger whose pins report another
// trigger. Example: statuses 1 and then 2 after a branch give offset 1 | (2 << 2) = 9 on that
// branch.
bool TdEtmDecoder::Dispatch(uint32_t status, uint16_t packet)
{
    for (;;)
    {
        // A status with bit 2 set while an offset is pending is a new branch and goes through the
        // switch instead.
        if (afterBranch_ != 0 && (status & 4) == 0)
        {
            // The two statuses after a branch carry its address packet offset.
            if (afterBranch_ == 1)
            {
                offsetAccumulator_ = status & 3;
                afterBranch_ = 2;
            }
            else
            {
                afterBranch_ = 0;
                offsetAccumulator_ |= (status & 3) << 2;
                // Skipped when the ring holds no record.
                if (writeIndex_ != oldestIndex_)
                {
                    // The slot just behind the write index holds the newest record. With 5 slots
                    // and the write index at 0, that is slot 4.
                    const uint32_t last = (writeIndex_ + slots_ - 1) % slots_;
                    records_[last].packetOffset = static_cast<uint8_t>(offsetAccumulator_);
                }
            }
            return true;
        }
        switch (status)
        {
        case 0:
        case 1:
            NewRecord(TdEtmKind::Unresolved, 0, false);
            return true;
        case 2:
            NewRecord(TdEtmKind::Unresolved, kEtmNotExecuted, false);
            return true;
        case 3:
            return true;
        case 4:
        case 5:
            NewRecord(TdEtmKind::UnresolvedBranch, 0, true);
            afterBranch_ = 1;
            return true;
        case 6:
            // A second trigger read from the pins ends the loop instead of repeating it.
            if (trigger_)
            {
                trigger_ = false;
                return false;
            }
            // The real status of a trigger cycle is on the packet pins.
            trigger_ = true;
            status = packet & 7u;
            continue;
        // Status 7: no record is made, and a pending branch offset is abandoned.
        default:
            afterBranch_ = 0;
            return false;
        }
    }
}

// firstCycle is the sample after the previous instruction, so idle samples count toward this one.
// Instructions at samples 3 and 7 give the second a firstCycle of 4 and a cycle of 7.
void TdEtmDecoder::NewRecord(uint8_t kind, uint8_t flags, bool branch)
{
    TdEtmInstructionRecord& record = records_[writeIndex_];
    record = {};
    record.kind = kind;
    record.flags = flags;
    if (branch)
        record.packetOffset = 0;
    record.cycle = static_cast<uint32_t>(sampleCounter_);
    record.firstCycle = static_cast<int32_t>(lastInstructionSample_ + 1);
    lastInstructionSample_ = sampleCounter_;
    writeIndex_ = (writeIndex_ + 1) % slots_;
    if (fillCount_ < capacity_ - 1)
        ++fillCount_;
    // With one slot more than the capacity, capacity records fit. One record more overwrites the
    // oldest, which moves forward and is counted as dropped.
    if (writeIndex_ == oldestIndex_)
    {
        if (droppedCount_ < capacity_ - 1)
            ++droppedCount_;
        oldestIndex_ = (oldestIndex_ + 1) % slots_;
    }
}

void TdEtmDecoder::AssemblePacket(const TdEtmSample& sample, uint32_t control)
{
    // A sync sample restarts assembly of the packet at the current count, discarding any partial
    // bits it held.
    if (sample.sync != 0)
    {
        packets_[packetCount_] = {static_cast<uint32_t>(sampleCounter_), 0, 0, 0};
        assembly_ = 0;
    }
    if (assembly_ == kIdle)
        return;
    // Port size comes from control bits 6 to 4.
    const uint32_t portSize = (control >> 4) & 7;
    if (portSize == kPortFourBit)
        AssembleFourBit(sample.packet & 0xFu, sample.packet);
    else if (portSize == kPortEightBit)
        AssembleEightBit(sample.packet);
    // Only a completed packet advances the count; a broken one leaves its slot to be overwritten.
    if (assembly_ == kComplete)
    {
        ++packetCount_;
        assembly_ = kIdle;
    }
}

// For example, state 0 with v 5 sets the bits to 0x5. State 1 with v 3 (continuation clear) adds 3
// << 4, giving bits 0x35, mask 0x7F, and the packet is complete.
void TdEtmDecoder::AssembleFourBit(uint32_t v, uint16_t packet)
{
    TdEtmAddressPacket& p = packets_[packetCount_];
    const bool more = (v & 8) != 0;
    // Each address byte (7 bits and a continuation bit) comes as two nibbles: the low one
    // whole, then three bits and the continuation bit.
    switch (assembly_)
    {
    case 0:
    case 2:
    case 4:
    case 6:
        p.bits |= v << (7 * (assembly_ / 2));
        ++assembly_;
        return;
    case 1:
    case 3:
    case 5:
    case 7:
    {
        const int byte = assembly_ / 2;
        p.bits |= (v & 7) << (7 * byte + 4);
        p.mask |= 0x7Fu << (7 * byte);
        assembly_ = more ? assembly_ + 1 : kComplete;
        return;
    }
    case 8:
        // Only the packet's low four bits survive the shift into bits 28 to 31.
        p.bits |= static_cast<uint32_t>(packet) << 28;
        p.mask |= 0xF0000000;
        assembly_ = 9;
        return;
    case 9:
        p.reason = v & 7;
        // A continuation after the last byte: the packet is broken and dropped.
        assembly_ = more ? kIdle : kComplete;
        return;
    default:
        return;
    }
}

// Each byte gives 7 address bits, and bit 7 asks for another. For example, 0x85 then 0x02 give
// bits 0x105 with mask 0x3FFF.
void TdEtmDecoder::AssembleEightBit(uint16_t packet)
{
    TdEtmAddressPacket& p = packets_[packetCount_];
    const uint32_t b = packet & 0xFFu;
    const bool more = (b & 0x80) != 0;
    if (assembly_ >= 0 && assembly_ <= 3)
    {
        // The fifth byte, at state 4, supplies the top four bits and sets the reason to zero.
        p.bits |= (b & 0x7F) << (7 * assembly_);
        p.mask |= 0x7Fu << (7 * assembly_);
        assembly_ = more ? assembly_ + 1 : kComplete;
        return;
    }
    if (assembly_ == 4)
    {
        p.bits |= static_cast<uint32_t>(packet) << 28;
        p.mask |= 0xF0000000;
        p.reason = 0;
        assembly_ = more ? kIdle : kComplete;
    }
}

// Steps 2 bytes in Thumb state or 4 in ARM state. The address moves to a branch target only for an
// executed instruction that decodes as a direct branch valid in the current state. A not-executed
// Thumb instruction at 0x100 gives 0x102.
uint32_t TdEtmDecoder::NextAddress(const TdEtmInstructionRecord& record, uint32_t address, bool thumb,
                                   TdEtmCodeView& code)
{
    const uint32_t size = thumb ? 2 : 4;
    if ((record.flags & kEtmNotExecuted) != 0)
        return address + size;
    TdDecodedInstruction decoded;
    if (!code.Decode(address, thumb, decoded))
        return address + size;
    if (thumb && (decoded.format == kThumbLongSuffixBl || decoded.format == kThumbLongSuffixBlx))
    {
        TdDecodedInstruction prefix;
        if (code.Decode(address - 2, true, prefix) && prefix.format == kThumbLongPrefix)
            if (auto target = ThumbLongBranchTarget(prefix, address - 2, decoded))
                return *target;
        return address + size;
    }
    if (auto target = DirectBranchTarget(decoded, address))
    {
        // Thumb formats only in Thumb state, the ARM branch only in ARM state.
        const bool thumbFormat = decoded.format != 55;
        if (thumbFormat == thumb)
            return *target;
    }
    return address + size;
}

// Walks the records from first to end around the ring while carrying the current address, its
// Thumb state, whether it is known and the base for compressed packets. A resolved record reloads
// that state from what it stored, so a later walk can pick up from it. An unresolved record takes
// the current address and steps past it. A branch takes its own address from the walk and its
// target from a packet.
void TdEtmDecoder::Reconstruct(uint32_t first, uint32_t end, uint32_t control, TdEtmCodeView& code)
{
    bool known = false;
    uint32_t current = 0;
    bool thumb = false;
    uint32_t compressionBase = 0;
    const bool branchOutput = (control & TdEtmControl::BranchOutput) != 0;
    for (uint32_t index = first; index != end; index = (index + 1) % slots_)
    {
        TdEtmInstructionRecord& record = records_[index];
        if (record.kind == TdEtmKind::Resolved)
        {
            known = record.nextKnown != 0;
            current = record.nextAddress;
            thumb = record.thumbAfter != 0;
            compressionBase = record.compressionBase;
            continue;
        }
        if (record.kind == TdEtmKind::Unresolved)
        {
            if (!known)
            {
                record.nextKnown = 0;
                continue;
            }
            // With branch output set, the code mode isn't consulted; the Thumb state comes from
            // packets alone.
            if (!branchOutput)
            {
                const int mode = code.CodeMode(current);
                if (mode == 0 || mode == 1)
                    thumb = mode == 1;
            }
            record.thumb = thumb ? 1 : 0;
            record.address = current;
            record.kind = TdEtmKind::Resolved;
            current = NextAddress(record, current, thumb, code);
            record.thumbAfter = record.thumb;
            record.nextAddress = current;
            record.compressionBase = compressionBase;
            record.nextKnown = 1;
            continue;
        }

        // A branch: its own address follows from the walk, its target from its packet.
        const bool wasKnown = known;
        if (known)
        {
            record.thumb = thumb ? 1 : 0;
            record.address = current;
            record.kind = TdEtmKind::Resolved;
            // A branch's target is unknown until a packet supplies it.
            known = false;
        }
        // The offset counts from the first packet starting at or after the branch's sample. The
        // cursor persists across calls until a reset.
        while (packetCursor_ < packetCount_ && packets_[packetCursor_].startCycle < record.cycle)
            ++packetCursor_;
        const uint32_t target = packetCursor_ + record.packetOffset;
        if (record.packetOffset != kNoPacket && target < packetCount_)
        {
            const TdEtmAddressPacket& packet = packets_[target];
            record.flags |= static_cast<uint8_t>(packet.reason & kEtmReasonMask);
            // A full 32-bit mask gives the whole address. A partial packet is usable only if the
            // address before the branch was known, with the unmasked bits taken from the last
            // target. For example, base 0x08001234 with bits 0x57 and mask 0x7F gives Thumb
            // address 0x08001256.
            if (packet.mask == 0xFFFFFFFF || wasKnown)
            {
                const uint32_t kept = wasKnown ? (compressionBase & ~packet.mask) : 0;
                current = (kept | (packet.bits & packet.mask)) & ~1u;
                thumb = (packet.bits & 1) != 0;
                compressionBase = current;
                known = true;
            }
        }
        // A branch with no usable packet leaves the address unknown, so the records after it stay
        // unresolved until a full-address packet arrives.
        record.thumbAfter = thumb ? 1 : 0;
        record.nextAddress = current;
        record.compressionBase = compressionBase;
        record.nextKnown = known ? 1 : 0;
    }
}

// Cuts the records into fragments of at most kMaxFragmentEntries. Only the first fragment can
// begin a new segment. A new segment's start time is its first entry's firstCycle; a continued one
// starts at timeBase_, the last firstCycle of the fragment before it.
std::vector<TdEtmDecodedFragment> TdEtmDecoder::Split(uint32_t count, bool continuation)
{
    std::vector<TdEtmDecodedFragment> fragments;
    for (uint32_t first = 0; first < count; first += kMaxFragmentEntries)
    {
        const uint32_t size = std::min(kMaxFragmentEntries, count - first);
        TdEtmDecodedFragment fragment;
        fragment.continuesPrevious = first == 0 ? continuation : true;
        fragment.entries.reserve(size);
        for (uint32_t index = first; index < first + size; ++index)
        {
            const TdEtmInstructionRecord& record = records_[index];
            // A record that was not resolved carries address 0.
            fragment.entries.push_back({record.flags, record.kind, record.thumb, 0, record.firstCycle,
                                        record.kind == TdEtmKind::Resolved ? record.address : 0});
        }
        fragment.startTime = fragment.continuesPrevious
                                 ? timeBase_
                                 : static_cast<uint32_t>(fragment.entries.front().firstCycle);
        timeBase_ = static_cast<uint32_t>(fragment.entries.back().firstCycle);
        fragments.push_back(std::move(fragment));
    }
    return fragments;
}
