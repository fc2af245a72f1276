#pragma once
// The SWO stream decoder: ITM and DWT packets of a Cortex-M trace stream become packet records
// for the trace list, PC samples for the trace consumers, interrupt, data-log and event records
// for the logs, and the stimulus-port text for the terminal and the ITM log file.
//
//   bytes --packet grammar--> packet records --routes, each record as it is made--> outputs
//
// Whole packets are decoded at once, a packet cut by a buffer's end byte by byte (ParseByte);
// both read the grammar from one table of header bytes.
//
// A pure function over one buffer: it touches no probe, kernel or window. Its state lives in
// the decoder and carries a packet, the time and the pending log entries from one buffer of a
// run into the next.
#include "trace/PcSequence.h"
#include "trace/swo/SwoPacketRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class SwoRecordImage;

// What the engine's settings and switches say for one buffer; taken once per buffer, so a
// change made meanwhile counts from the next buffer on.
struct SwoDecodeSettings
{
    bool pcSampling = false;
    bool timestamps = false;
    bool interruptLog = false;
    bool dataLog = false;
    bool eventLog = false;
    bool itmOn = false; // some stimulus port was enabled at the last start
    uint32_t termIoPorts = 0;
    uint32_t logFilePorts = 0; // honoured only while the ITM log file is open
    bool logFileOpen = false;
    uint32_t timestampPrescaler = 0; // 0 to 3: deltas count 1, 4, 16 or 64 cycles
    uint32_t pcSampleCycTap = 1;
    uint32_t pcSamplePostCnt = 15;
    uint64_t lastRunCycles = 0;
    // The data-log id of each DWT comparator's owner.
    std::array<uint8_t, 4> dataLogIds{};
};

// What one buffer gave. The decoder reuses the vectors from buffer to buffer.
struct SwoDecodeOutput
{
    std::vector<SwoPacketRecord> records;
    std::vector<Dbu::Trace::PcSampleRecord> pcSamples;
    std::vector<SwoInterruptRecord> interrupts;
    std::vector<SwoDataLogRecord> dataLogs;
    std::vector<SwoEventRecord> events;
    std::string terminal; // payloads of the terminal's ports, in order
    std::string logFile;  // payloads of the ITM log file's ports, in order

    void Clear();
};

class TdSwoDecoder
{
public:
    // A buffer holds at most this many bytes, so the records of one buffer never exceed it.
    static constexpr size_t kMaxBufferBytes = 16384;
    static constexpr size_t kMaxExceptionDepth = 512;

    TdSwoDecoder();

    // Decodes one buffer into `out` (cleared first). `continuesPrevious` is false for the first
    // buffer of a run, which starts from a fresh parser; `inserted` marks the end-of-run marker,
    // whose overflow flushes the pending entries without recording an overflow.
    void Decode(std::span<const uint8_t> bytes, bool continuesPrevious, bool inserted,
                const SwoDecodeSettings& settings, SwoDecodeOutput& out);

    // Advances the parser by one byte; the record's type stays 0 while the packet is incomplete.
    void ParseByte(uint8_t byte, const SwoDecodeSettings& settings);
    // The cycles (in the prescaler's units) that a whole packet says passed when it is a local
    // timestamp, nothing otherwise. A refused form (over-long, or of no known kind) counts too:
    // the cycles did pass on the target. Every time taken from local timestamps reads them so.
    static std::optional<uint64_t> LocalTimestampDelta(std::span<const uint8_t> packet);
    // Where the first packet of a stream that lost its start certainly begins. The loss may have
    // cut a packet, whose bytes after its header read as packets of their own; every reading that
    // starts at one of them, or at the stream's first byte, meets the others at some packet's first
    // byte, and from there on all read the same packets. That meeting point is the answer (the
    // stream's size when they never meet): what lies before it cannot be told from the rest of a
    // cut packet.
    static size_t CertainPacketStart(std::span<const uint8_t> bytes);
    // Counts the events of the set bits (bit 0 CPI .. bit 5 CYC), or zeroes every counter.
    void CountEvents(uint32_t bits, bool reset);
    // Bounds an oversized first delta by the PC-sample period or the last run's cycles.
    uint64_t AdjustFirstTimestamp(uint64_t delta, const SwoDecodeSettings& settings, uint32_t& adjusted);

    // Target reset and initialisation: time, counters and byte number back to 0.
    void ResetCounters();
    // Start of a run: the first timestamp may be bounded again.
    void ClearFirstTimestampFlag()
    {
        firstTimestampAdjusted_ = false;
        runTimestampSeen_ = false;
    }
    // Start of a run: byte numbers count from the run's first byte.
    void RestartByteCount() { byteNumber_ = 0; }
    // Parser idle, nothing pending, no PC prefix, no active exceptions, counters 0.
    void ResetParser();

    uint64_t CurrentTime() const { return time_; }
    const SwoPacketRecord& Record() const { return record_; }

    struct LastPcSample
    {
        uint32_t pc = 0;
        uint64_t time = 0;
        bool known = false;
    };
    LastPcSample LastSample() const { return lastSample_; }
    void ForgetLastSample() { lastSample_ = {}; }

private:
    enum class Parser
    {
        Idle,
        Timestamp,
        Source,
    };

    struct PendingPc
    {
        bool present = false;
        uint32_t pc = 0;
        bool hasTime = false;
        uint64_t time = 0;
    };
    struct PendingInterrupt
    {
        bool present = false;
        uint16_t number = 0;
        uint8_t status = 0;
        bool hasTime = false;
        bool exact = false;
        uint64_t time = 0;
    };
    struct PendingData
    {
        bool pcSeen = false;
        bool addressSeen = false;
        bool valueSeen = false;
        bool comparatorSeen = false;
        bool hasTime = false;
        uint8_t comparator = 0;
        uint8_t flags = 0;
        uint32_t pc = 0;
        uint32_t value = 0;
        uint16_t addressOffset = 0;
        uint64_t time = 0;
        bool Holds() const { return pcSeen || addressSeen || valueSeen; }
    };
    struct PendingEvent
    {
        bool present = false;
        bool hasTime = false;
        uint8_t flags = 0;
        uint8_t channel = 0;
        uint32_t value = 0;
        uint32_t pc = 0;
        uint64_t time = 0;
    };

    void ApplyTimestamp(SwoRecordImage& record, uint64_t delta, const SwoDecodeSettings& settings);
    // Decodes the run of whole packets that starts at `at` (the parser idle) into records, as
    // ParseByte would byte by byte, and routes each unless `kRouted` is false. Stops before a
    // packet cut by the buffer's end; answers where it stopped.
    template <bool kRouted>
    size_t DecodeWholePackets(const uint8_t* data, size_t at, size_t size, bool inserted,
                              const SwoDecodeSettings& settings, SwoDecodeOutput& out);
    template <bool kRouted>
    void RouteOne(const SwoPacketRecord& record, bool inserted, const SwoDecodeSettings& settings,
                  SwoDecodeOutput& out);
    // Whether any route can produce output for this buffer: a route switched on or an entry
    // still pending from the previous one.
    bool AnyRoute(const SwoDecodeSettings& settings) const;
    // Fills `record` from a packet whose bytes are all here, by the class of its header.
    void CompletePacket(SwoRecordImage& record, const uint8_t* packet, uint32_t length,
                        const SwoDecodeSettings& settings);
    void Route(const SwoPacketRecord& record, bool inserted, const SwoDecodeSettings& settings,
               SwoDecodeOutput& out);
    void RouteOverflow(const SwoPacketRecord& record, bool inserted, const SwoDecodeSettings& settings,
                       SwoDecodeOutput& out);
    void RouteTimestamp(const SwoPacketRecord& record, const SwoDecodeSettings& settings,
                        SwoDecodeOutput& out);
    void RouteInstrumentation(const SwoPacketRecord& record, const SwoDecodeSettings& settings,
                              SwoDecodeOutput& out);
    void RouteData(const SwoPacketRecord& record, const SwoDecodeSettings& settings, SwoDecodeOutput& out);
    void ReconcileExceptionStack(bool entry, uint16_t number, uint64_t time, SwoDecodeOutput& out);

    // Collects the stimulus-port payloads of one buffer for an output text: its own storage holds
    // the most a buffer can give, so each payload is stored without a check, and the text gets
    // the bytes in one copy.
    class TextSink
    {
    public:
        void Open(size_t bufferBytes);
        void Append(const uint8_t* payload, uint32_t count);
        void Close(std::string& text);

    private:
        std::vector<char> storage_;
        char* end_ = nullptr;
    };

    void EmitPc(uint64_t recordTime, SwoDecodeOutput& out);
    void EmitInterrupt(uint64_t recordTime, SwoDecodeOutput& out);
    void EmitData(uint64_t recordTime, const SwoDecodeSettings& settings, SwoDecodeOutput& out);
    void EmitEvent(uint64_t recordTime, SwoDecodeOutput& out);

    // Parser.
    Parser parser_ = Parser::Idle;
    uint8_t packet_[6] = {};
    uint32_t packetLength_ = 0;
    uint32_t expectedLength_ = 0;
    SwoPacketRecord record_;

    // Time.
    uint64_t time_ = 0;
    uint32_t counters_[kSwoCounterCount] = {};
    bool firstTimestampAdjusted_ = false;
    // A timestamp of this run was taken: an overflow after it ends the bounding, one before it
    // does not (the run's first timestamp may hold the time the core sat halted).
    bool runTimestampSeen_ = false;
    uint32_t byteNumber_ = 0;

    // Routing.
    PendingPc pendingPc_;
    PendingInterrupt pendingInterrupt_;
    PendingData pendingData_;
    PendingEvent pendingEvent_;
    bool hasPcPrefix_ = false;
    uint32_t pcPrefix_ = 0;
    std::vector<uint16_t> activeExceptions_;
    LastPcSample lastSample_;
    TextSink terminal_;
    TextSink logFile_;
};
