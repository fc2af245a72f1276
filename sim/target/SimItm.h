#pragma once
// The instrumentation trace macrocell and the trace port interface unit: stimulus ports that
// firmware and debugger write, the trace control that the DWT's packets pass as well, local
// timestamps, and the TPIU's registers in front of the SWO line. Not thread-safe: the board calls
// it under its own lock.
#include "target/SimCoreDebug.h"
#include "target/SimCpu.h"
#include "target/SimRunState.h"
#include "target/SimSwo.h"

#include <cstdint>
#include <vector>

class SimItm final : public SimSwoTimestampSource
{
public:
    static constexpr uint32_t kItmBase = 0xE0000000;
    static constexpr uint32_t kTpiuBase = 0xE0040000;
    static constexpr uint32_t kStimulusEnd = 0x80; // offsets below are the 32 stimulus ports

    SimItm(SimSwo& swo, const SimRunState& run, const SimCoreDebug& debug, const SimCpu& cpu)
        : m_swo(swo), m_run(run), m_debug(debug), m_cpu(cpu)
    {
        m_swo.SetTimestampSource(this);
    }
    ~SimItm() override { m_swo.SetTimestampSource(nullptr); }
    SimItm(const SimItm&) = delete;
    SimItm& operator=(const SimItm&) = delete;

    void PowerOnReset();
    uint32_t Read(uint32_t offset, bool debugger);
    // Answers true when the write changed the trace control register (its timing follows).
    bool Write(uint32_t offset, uint32_t value, bool debugger);
    uint32_t TpiuRead(uint32_t offset) const;
    void TpiuWrite(uint32_t offset, uint32_t value);
    // The TPIU drives the parallel trace port (pin protocol 0) rather than the SWO line.
    bool TracePortSelected() const { return m_tpiuSppr == 0; }
    // A write of `size` bytes to stimulus port `port`.
    void StimulusWrite(unsigned port, uint32_t value, unsigned size, bool debugger);

    // Trace enabled end to end: DEMCR.TRCENA and TCR.ITMENA.
    bool Enabled() const;
    // The DWT's packets pass too (TCR.DWTENA).
    bool ForwardsDwt() const;
    bool SendsSynchronisation() const;
    // Queues the packets of one event for the line, followed by the local timestamp that dates
    // them when timestamps are on. A timestamp that does not get onto the line leaves its cycles
    // to the next one.
    void Emit(const std::vector<uint8_t>& packets, SimSwo::Source source = SimSwo::Source::Hardware);
    void EmitSynchronisation();

    // SimSwoTimestampSource: the local timestamp of the cycles since the last one sent (also of
    // none), and whether the time stands while the core is halted.
    std::vector<uint8_t> TimestampAt(uint64_t now, bool delayed) const override;
    void TimestampSent(uint64_t now) override;
    bool TimeMovedOn(uint64_t now) const override;

private:
    // The timestamp's delta at `now`, in prescaled ticks, as far as one packet carries it.
    uint64_t TimestampDelta(uint64_t now) const;

    static constexpr uint32_t kTcr = 0xE80;
    static constexpr uint32_t kTcrItmEna = 1u << 0;
    static constexpr uint32_t kTcrTsEna = 1u << 1;
    static constexpr uint32_t kTcrSyncEna = 1u << 2;
    static constexpr uint32_t kTcrDwtEna = 1u << 3;

    SimSwo& m_swo;
    const SimRunState& m_run;
    const SimCoreDebug& m_debug;
    const SimCpu& m_cpu;
    uint32_t m_ter = 0;
    uint32_t m_tpr = 0;
    uint32_t m_tcr = 0;
    bool m_locked = true;
    uint64_t m_lastTimestamp = 0;
    uint32_t m_tpiuAcpr = 0;
    uint32_t m_tpiuSppr = 1;
    uint32_t m_tpiuCspsr = 1;
    uint32_t m_tpiuFfcr = 0x102;
};
