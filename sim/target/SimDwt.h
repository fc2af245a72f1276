#pragma once
// The data watchpoint and trace unit: the cycle counter, comparators that watch instruction
// addresses, data addresses and values or the cycle count, PC sampling, data trace, exception
// trace and the synchronisation the ITM sends. Not thread-safe: the board calls it under its own
// lock.
#include "target/SimCodeMatch.h"
#include "target/SimCoreDebug.h"
#include "target/SimItm.h"
#include "target/SimRunState.h"

#include <cstdint>
#include <vector>

class SimDwt
{
public:
    static constexpr uint32_t kBase = 0xE0001000;
    // Exception trace: what happened to the exception.
    static constexpr unsigned kExceptionEntered = 1;
    static constexpr unsigned kExceptionExited = 2;
    static constexpr unsigned kExceptionReturned = 3;

    SimDwt(unsigned comparators, SimRunState& run, const SimCoreDebug& debug, SimItm& itm);

    void PowerOnReset();
    uint32_t Read(uint32_t offset, bool sideEffects);
    void Write(uint32_t offset, uint32_t value);

    uint32_t CycCnt() const;
    // The cycle counter keeps its value when what makes it count changes.
    void RebaseCycCnt();
    // Times the next synchronisation packet from the cycle counter.
    void ScheduleSync();
    // The earliest cycle at which Advance has something to do.
    uint64_t NextEvent() const;
    // PC samples, synchronisation and cycle-count matches due by now; `pc` is the instruction the
    // core is about to run.
    void Advance(uint32_t pc);

    // The instruction-address comparators as code matches.
    void AppendCodeMatches(std::vector<SimCodeMatch>& matches) const;
    void MarkMatched(size_t index) { m_comparators[index].matched = true; }
    // Whether a comparator watches data accesses (then every load and store must be seen).
    bool WatchesData() const { return m_watchesData; }
    void OnDataAccess(bool write, uint32_t address, unsigned size, uint32_t value);
    void EmitExceptionTrace(unsigned number, unsigned function);

private:
    struct Comparator
    {
        uint32_t comp = 0;
        uint32_t mask = 0;
        uint32_t function = 0;
        bool matched = false;
    };

    bool CycCntRuns() const;
    // Cycles from one PC sample to the next, as CYCTAP and POSTPRESET set them.
    uint64_t PcSamplePeriod() const;
    bool Tracing() const { return m_itm.ForwardsDwt(); }
    bool CycleMatchArmed() const;
    bool AddressMatch(const Comparator& comparator, uint32_t address, unsigned size) const;
    void UpdateWatchesData();
    void ScheduleCycleMatch();

    SimRunState& m_run;
    const SimCoreDebug& m_debug;
    SimItm& m_itm;
    uint32_t m_ctrl = 0;
    uint32_t m_cycCntBase = 0;
    uint64_t m_cycCntBaseCycle = 0;
    std::vector<Comparator> m_comparators;
    bool m_watchesData = false;
    uint64_t m_nextPcSample = 0;
    uint64_t m_nextSync = 0;
    uint64_t m_nextCycMatch = 0;
};
