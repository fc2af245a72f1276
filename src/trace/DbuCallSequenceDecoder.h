#pragma once
// Function-level events from executed instructions: calls, returns, exception entries, entries
// of known functions and returns into a frame, derived from each item's instruction class and
// a small frame stack kept across batches. The stage between trace items and the function
// views (function-trace lines, the call-stack log, the calls profiler).
#include "runtime/GeCpuTimes.h"
#include "trace/PcSequence.h"
#include "trace/Raw.h"

#include <cstdint>
#include <memory>
#include <string>

class DbuInstrInfo;

class DbuCallSequenceDecoder
{
public:
    // Reads instruction classes from the process-wide instruction information.
    DbuCallSequenceDecoder();
    explicit DbuCallSequenceDecoder(DbuInstrInfo& info);
    ~DbuCallSequenceDecoder();
    DbuCallSequenceDecoder(const DbuCallSequenceDecoder&) = delete;
    DbuCallSequenceDecoder& operator=(const DbuCallSequenceDecoder&) = delete;

    // Depth 0, last pc 0, one empty frame.
    void Reset();
    // The zone the instruction information looks code addresses up in; rebuilds the profiling
    // function table.
    void SetServiceProvider(int32_t codeZone);
    void AddDepth(int32_t delta);
    // Appends the records of the sequence; the state carries over to the next call.
    void Decode(const Dbu::Trace::PcSequence& sequence, Dbu::Trace::RawBatch& out);

    int16_t Depth() const;

private:
    struct State;
    void DecodePc(Dbu::Trace::Timestamp time, uint32_t pc, uint32_t item, bool conditionFailed,
                  Dbu::Trace::RawBatch& out);

    std::unique_ptr<State> state_;
};

// Class word bits of the instruction information that call decoding reads.
namespace DbuInstrClass
{
constexpr uint32_t ExceptionEntry = 0x40000000;
constexpr uint32_t FunctionEntry = 0x20000000;
constexpr uint32_t KindShift = 7;
constexpr uint32_t KindMask = 0x7;
// Never set in a word the information builds: a word carrying any of them (an unresolved
// slot, a service's "cannot classify") says nothing about the instruction.
constexpr uint32_t Unused = 0x1FFFFC00;
} // namespace DbuInstrClass

// Diagnostics: "<name>: <n> items/s (<count> in <s> s)" to the host log.
void ReportCallDecodingThroughput(const GeCpuTimes& before, const std::string& name, int32_t count);
// One line per record to the host log.
void DumpCallEvents(const Dbu::Trace::RawBatch& records);
