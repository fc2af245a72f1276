#pragma once
// The trace output of the board: ITM and DWT packets enter a small FIFO, leave it at the SWO
// line rate and collect in a capture buffer that the probe reads. Not thread-safe: the board
// calls it under its own lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class SimSwo
{
public:
    SimSwo(size_t fifoBytes, size_t captureBytes, uint64_t cyclesPerByte);

    void SetCyclesPerByte(uint64_t cyclesPerByte);
    // Moves the bytes the line has sent by cycle `now` from the FIFO to the capture buffer.
    void Drain(uint64_t now);
    // Moves everything at once: time passes on the line while the core is halted.
    void Flush(uint64_t now);
    // Whether a stimulus write would fit now (the FIFOREADY bit the firmware polls).
    bool Ready() const;
    // Whether bytes are still waiting for the line (the ITM's BUSY bit).
    bool Busy() const { return !m_fifo.empty(); }
    // Queues one packet whole, or drops it and remembers to send an overflow packet.
    void Emit(const std::vector<uint8_t>& packet, uint64_t now);
    // Software source (instrumentation) packet of 1, 2 or 4 payload bytes.
    static std::vector<uint8_t> Instrumentation(unsigned port, uint32_t value, unsigned bytes);
    // Hardware source packet: discriminator id and 1, 2 or 4 payload bytes.
    static std::vector<uint8_t> Hardware(unsigned id, uint32_t value, unsigned bytes);
    static std::vector<uint8_t> LocalTimestamp(uint32_t delta);
    static std::vector<uint8_t> Synchronisation();

    size_t Read(uint8_t* dst, size_t maxBytes);
    size_t Available() const { return m_capture.size(); }
    uint64_t BytesLost() const { return m_lost; }
    void Clear();

private:
    void PushFifo(const std::vector<uint8_t>& bytes);

    size_t m_fifoBytes;
    size_t m_captureBytes;
    uint64_t m_cyclesPerByte;
    uint64_t m_lineFreeAt = 0;
    bool m_overflowPending = false;
    std::deque<uint8_t> m_fifo;
    std::deque<uint8_t> m_capture;
    uint64_t m_lost = 0;
};
