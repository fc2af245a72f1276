#include "trace/DbuCallSequenceDecoder.h"

#include "disasm/DbuInstrInfo.h"
#include "kernelapi/DkLog.h"
#include "trace/DbuProfilingLink.h"

#include <cstdio>
#include <vector>

using Dbu::Trace::ItemFlag::ConditionFailed;
using Dbu::Trace::ItemFlag::Discontinuity;
using Dbu::Trace::ItemFlag::NoCallDecoding;
using Dbu::Trace::ItemFlag::NotExecuted;

namespace
{

struct Frame
{
    bool callPending = false;
    bool returned = false;
    bool hasReturnTarget = false;
    uint32_t returnTarget = 0;
};

// The decoder's view into the instruction information: one block of per-address slots at a
// time, asked for again only when an address falls outside it.
class ClassLookup
{
public:
    explicit ClassLookup(DbuInstrInfo& info) : view_(&info) {}

    // The class word of the address; false when it cannot be classified.
    bool Lookup(uint32_t address, uint32_t& word)
    {
        if (address < view_.start || address >= view_.end)
            view_.owner->GetBlock(address, view_);
        if (address < view_.start || address >= view_.end)
            return false;
        const uint32_t offset = address - view_.start;
        uint32_t slot = view_.slots[offset];
        if ((slot & DbuInstrWord::Standalone) == 0 && (slot & DbuInstrWord::NoInformation) != 0)
            slot = view_.owner->GetInfo(address, 0);
        if ((slot & DbuInstrWord::Standalone) != 0)
            word = slot;
        else if ((slot & DbuInstrWord::NoInformation) != 0)
            return false;
        else
        {
            // A slot indexes its address's pair of the target list: two words per address.
            const uint64_t pairs = 2 * uint64_t{view_.end - view_.start};
            if (uint64_t{slot} + 1 >= pairs)
                return false;
            word = view_.targets[slot];
        }
        return (word & DbuInstrClass::Unused) == 0;
    }

    // Asks for the block again at the next lookup, so that information rebuilt since (after a
    // Clear) is seen; the block held so far stays alive until then.
    void Refresh()
    {
        view_.start = 0xFFFFFFFF;
        view_.end = 0;
    }

private:
    InstrClassCache view_;
};

} // namespace

struct DbuCallSequenceDecoder::State
{
    explicit State(DbuInstrInfo& info) : classes(info) {}

    int16_t depth = 0;
    ClassLookup classes;
    uint32_t lastPc = 0;
    std::vector<Frame> frames;
};

DbuCallSequenceDecoder::DbuCallSequenceDecoder() : DbuCallSequenceDecoder(GetInstrInfo()) {}

DbuCallSequenceDecoder::DbuCallSequenceDecoder(DbuInstrInfo& info) : state_(std::make_unique<State>(info))
{
    Reset();
}

DbuCallSequenceDecoder::~DbuCallSequenceDecoder() = default;

void DbuCallSequenceDecoder::Reset()
{
    state_->depth = 0;
    state_->lastPc = 0;
    state_->frames.assign(1, Frame{});
}

void DbuCallSequenceDecoder::SetServiceProvider(int32_t codeZone)
{
    GetInstrInfo().SetZone(static_cast<DkZoneId>(codeZone));
    ProfilingLink().BuildFunctionTable();
}

void DbuCallSequenceDecoder::AddDepth(int32_t delta)
{
    state_->depth = static_cast<int16_t>(state_->depth + delta);
}

int16_t DbuCallSequenceDecoder::Depth() const
{
    return state_->depth;
}

void DbuCallSequenceDecoder::Decode(const Dbu::Trace::PcSequence& sequence, Dbu::Trace::RawBatch& out)
{
    state_->classes.Refresh();
    for (uint32_t index = 0; index < sequence.Size(); ++index)
    {
        const Dbu::Trace::TraceItem& item = sequence[index];
        if (item.flags & Discontinuity)
        {
            Reset();
            out.push_back({item.time, item.pc, 0, Dbu::Trace::kRawRestart, index});
        }
        if ((item.flags & (NotExecuted | NoCallDecoding)) == 0)
            DecodePc(item.time, item.pc, index, (item.flags & ConditionFailed) != 0, out);
    }
}

void DbuCallSequenceDecoder::DecodePc(Dbu::Trace::Timestamp time, uint32_t pc, uint32_t item,
                                      bool conditionFailed, Dbu::Trace::RawBatch& out)
{
    State& state = *state_;
    const auto append = [&](int16_t kind, uint32_t address) {
        out.push_back({time, address, state.depth, kind, item});
    };

    // 1. The instruction's class; one that cannot be classified counts as a plain instruction.
    uint32_t cls = 0;
    if (!state.classes.Lookup(pc, cls))
        cls = 0;

    // 2. The first instruction of an exception handler opens a frame that returns to where
    // the exception interrupted.
    if (cls & DbuInstrClass::ExceptionEntry)
    {
        ++state.depth;
        append(Dbu::Trace::kRawInterrupt, pc);
        state.frames.push_back({false, false, true, state.lastPc});
    }

    // 3. Coming back from a return.
    if (state.frames.back().returned)
    {
        const Frame& frame = state.frames.back();
        if (frame.hasReturnTarget && pc == frame.returnTarget)
            return;
        append(Dbu::Trace::kRawPostReturn, pc);
        state.frames.pop_back();
        if (state.frames.empty())
            state.frames.emplace_back();
    }

    // 4. The first instruction after a call.
    if (state.frames.back().callPending)
    {
        state.frames.back().callPending = false;
        ++state.depth;
        append(Dbu::Trace::kRawCall, pc);
        state.frames.emplace_back();
    }

    // 5. A known function starts here.
    if (cls & DbuInstrClass::FunctionEntry)
        if (const uint32_t function = ProfilingLink().FindFunction(pc); function != 0)
            append(Dbu::Trace::kRawEntry, function);

    // 6. Calls take effect at the next instruction; a return at once. An instruction that
    // failed its condition neither calls nor returns.
    const uint32_t kind = conditionFailed ? 0 : (cls >> DbuInstrClass::KindShift) & DbuInstrClass::KindMask;
    if (kind >= 3 && kind <= 5)
        state.frames.back().callPending = true;
    else if (kind == 6)
    {
        --state.depth;
        append(Dbu::Trace::kRawReturn, pc);
        state.frames.back().returned = true;
    }

    // 7.
    state.lastPc = pc;
}

void ReportCallDecodingThroughput(const GeCpuTimes& before, const std::string& name, int32_t count)
{
    const double seconds = GeCpuTimes::Between(before, GeCpuTimes()).threadCpu;
    char text[256];
    std::snprintf(text, sizeof text, "%s: %.0f items/s (%d in %.3f s)", name.c_str(),
                  seconds > 0 ? count / seconds : 0.0, count, seconds);
    LogInfo(text);
}

void DumpCallEvents(const Dbu::Trace::RawBatch& records)
{
    static constexpr const char* kNames[] = {"call   :", "return :", "intrpt :", "entry  :", "postret:"};
    for (const Dbu::Trace::Raw& record : records)
    {
        std::string line = record.kind >= 0 && record.kind <= 4 ? kNames[record.kind] : "";
        line += record.time.ToString(0, 0) + " @ ";
        if (record.kind == Dbu::Trace::kRawEntry)
            line += ProfilingLink().FunctionName(record.address);
        else
        {
            char address[16];
            std::snprintf(address, sizeof address, "0x%08X", record.address);
            line += address;
        }
        LogInfo(line);
    }
}
