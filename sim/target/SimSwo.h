#pragma once
// The trace output of the board: ITM and DWT packets enter a small FIFO, leave it at the SWO
// line rate and collect in a capture buffer that the probe reads. Not thread-safe: the board
// calls it under its own lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Where the local timestamps come from (the ITM): the timestamp that dates what goes on the line
// at `now` (none when timestamps are off), and the news that it went.
class SimSwoTimestampSource
{
public:
    virtual ~SimSwoTimestampSource() = default;
    // Its delta may be 0: what goes in the same cycle as the last timestamp is dated by one too.
    // A delayed timestamp went out later than the packets it dates (the line was full), and
    // says so.
    virtual std::vector<uint8_t> TimestampAt(uint64_t now, bool delayed) const = 0;
    virtual void TimestampSent(uint64_t now) = 0;
    // Whether the time has moved on since the last timestamp sent, or stands still (the core is
    // halted, and what waits for it to move would wait for the next run).
    virtual bool TimeMovedOn(uint64_t now) const = 0;
};

class SimSwo
{
public:
    SimSwo(size_t fifoBytes, size_t captureBytes, uint64_t cyclesPerByte);

    void SetCyclesPerByte(uint64_t cyclesPerByte);
    // Moves the bytes the line has sent by cycle `now` from the FIFO to the capture buffer.
    void Drain(uint64_t now);
    // Moves everything at once: time passes on the line while the core is halted.
    void Flush(uint64_t now);
    // Whether a stimulus write would fit now, with no loss still to be told and no timestamp
    // still owed before it (the FIFOREADY bit as a debugger reads it).
    bool Ready() const;
    // The FIFOREADY bit as firmware polls it before it writes a stimulus port. The hardware
    // source packets (the DWT's) and the overflow packets that tell of their loss share the line
    // with the stimulus writes, but never starve one: a poll that answers ready keeps the write's
    // room until the write comes, and firmware that has found the port busy for as long as the
    // line takes to send a full FIFO is answered first, as the ITM's arbitration puts software's
    // packets before the DWT's. So a write waits at most the line time of a FIFO and of its own
    // room, however the DWT floods the line.
    bool PollStimulus(uint64_t now);
    // The stimulus write (with its timestamp) was made: the room kept for it is free again.
    void StimulusWritten();
    // Whether bytes are still waiting for the line (the ITM's BUSY bit).
    bool Busy() const { return !m_fifo.empty(); }
    // Where a packet comes from: a stimulus write (with the timestamp after it), or the DWT.
    enum class Source
    {
        Software,
        Hardware,
    };
    // Queues the packets of one event (a stimulus write; an exception; a data access's PC or
    // address with its value) whole (true), or drops them and remembers to send an overflow
    // packet. With timestamps on, the local timestamp that dates them follows right behind them:
    // a decoder dates whatever came since the last timestamp by the next one, so nothing ever
    // comes between packets and their timestamp. Where the DWT's packets fit but their timestamp
    // does not, the timestamp goes as soon as it fits, marked as delayed, and nothing goes before
    // it. The overflow packet goes out with a timestamp as soon as both fit, leaving room for an
    // event as large as the largest one it tells of, and the time has moved on since the last
    // timestamp: a decoder dates an overflow by the time before it, so each overflow stands at a
    // time of its own; and at a rate the line cannot carry, the line still carries events for
    // most of its bytes, an overflow between them, instead of overflows alone. Hardware packets
    // leave the room a stimulus write is promised, and then go only with their timestamp, which
    // never delays the write.
    bool Emit(const std::vector<uint8_t>& packets, uint64_t now, Source source = Source::Hardware);
    // A synchronisation packet, which no timestamp dates, under the rules of hardware packets.
    bool EmitUntimed(const std::vector<uint8_t>& packet, uint64_t now);
    void SetTimestampSource(SimSwoTimestampSource* source) { m_timestamps = source; }
    // Software source (instrumentation) packet of 1, 2 or 4 payload bytes.
    static std::vector<uint8_t> Instrumentation(unsigned port, uint32_t value, unsigned bytes);
    // Hardware source packet: discriminator id and 1, 2 or 4 payload bytes.
    static std::vector<uint8_t> Hardware(unsigned id, uint32_t value, unsigned bytes);
    // A delayed timestamp takes the long form, whose header says so.
    static std::vector<uint8_t> LocalTimestamp(uint32_t delta, bool delayed = false);
    static std::vector<uint8_t> Synchronisation();

    size_t Read(uint8_t* dst, size_t maxBytes);
    size_t Available() const { return m_capture.size(); }
    uint64_t BytesLost() const { return m_lost; }
    void Clear();

private:
    void PushFifo(const std::vector<uint8_t>& bytes);
    // Queues `packets` whole, or refuses them under the rules of `source`; then their timestamp.
    bool Queue(const std::vector<uint8_t>& packets, bool timed, uint64_t now, Source source);
    std::vector<uint8_t> TimestampAt(uint64_t now, bool delayed) const;
    // Sends the timestamp owed to the packets last queued once it fits.
    void SendOwedTimestamp(uint64_t now);
    // What the line sent made room for: the owed timestamp, then the overflow packet.
    void QueuePending(uint64_t now);
    // Queues the pending overflow packet and its timestamp when there is room for both, for an
    // event like the one lost and for a stimulus write that is promised its room (or the FIFO is
    // empty), and the time has moved on.
    void QueueOverflow(uint64_t now);
    // The FIFO has room for `bytes` more.
    bool Fits(size_t bytes) const { return m_fifo.size() + bytes <= m_fifoBytes; }
    // Firmware has found the port busy for as long as the line takes to send a full FIFO.
    bool StimulusOverdue(uint64_t now) const;
    // The room kept from the DWT's packets for a stimulus write at `now`.
    size_t KeptForStimulus(uint64_t now) const;

    size_t m_fifoBytes;
    size_t m_captureBytes;
    uint64_t m_cyclesPerByte;
    uint64_t m_lineFreeAt = 0;
    bool m_overflowPending = false;
    // The bytes (with its timestamp) of the largest event the pending overflow tells of.
    size_t m_lostEventBytes = 0;
    // The packets last queued still wait for the timestamp that dates them.
    bool m_timestampOwed = false;
    // A poll answered ready, and the write has not come yet.
    bool m_stimulusPromised = false;
    // Since when firmware has found the port busy (kNotWaiting: it has not since its last write).
    static constexpr uint64_t kNotWaiting = UINT64_MAX;
    uint64_t m_stimulusWaitingSince = kNotWaiting;
    std::deque<uint8_t> m_fifo;
    std::deque<uint8_t> m_capture;
    uint64_t m_lost = 0;
    SimSwoTimestampSource* m_timestamps = nullptr;
};
