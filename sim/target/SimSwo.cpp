#include "target/SimSwo.h"

#include <algorithm>

namespace
{
constexpr uint8_t kOverflowPacket = 0x70;
// Room a stimulus write needs: the largest packet plus the timestamp that may follow it.
constexpr size_t kLargestWrite = 10;

uint8_t SizeCode(unsigned bytes)
{
    return bytes == 1 ? 1 : bytes == 2 ? 2 : 3;
}
} // namespace

SimSwo::SimSwo(size_t fifoBytes, size_t captureBytes, uint64_t cyclesPerByte)
    : m_fifoBytes(std::max<size_t>(fifoBytes, kLargestWrite)), m_captureBytes(captureBytes),
      m_cyclesPerByte(std::max<uint64_t>(cyclesPerByte, 1))
{
}

void SimSwo::SetCyclesPerByte(uint64_t cyclesPerByte)
{
    m_cyclesPerByte = std::max<uint64_t>(cyclesPerByte, 1);
}

void SimSwo::PushFifo(const std::vector<uint8_t>& bytes)
{
    m_fifo.insert(m_fifo.end(), bytes.begin(), bytes.end());
}

void SimSwo::Drain(uint64_t now)
{
    if (m_fifo.empty())
    {
        m_lineFreeAt = std::max(m_lineFreeAt, now);
        QueuePending(now);
        return;
    }
    while (!m_fifo.empty() && m_lineFreeAt + m_cyclesPerByte <= now)
    {
        m_lineFreeAt += m_cyclesPerByte;
        if (m_capture.size() < m_captureBytes)
            m_capture.push_back(m_fifo.front());
        else
            ++m_lost;
        m_fifo.pop_front();
    }
    if (m_fifo.empty())
        m_lineFreeAt = std::max(m_lineFreeAt, now);
    QueuePending(now);
}

std::vector<uint8_t> SimSwo::TimestampAt(uint64_t now, bool delayed) const
{
    return m_timestamps ? m_timestamps->TimestampAt(now, delayed) : std::vector<uint8_t>{};
}

void SimSwo::QueuePending(uint64_t now)
{
    SendOwedTimestamp(now);
    QueueOverflow(now);
}

void SimSwo::SendOwedTimestamp(uint64_t now)
{
    if (!m_timestampOwed)
        return;
    // No stimulus write is promised room while a timestamp is owed, so the timestamp takes what
    // the line freed.
    const std::vector<uint8_t> timestamp = TimestampAt(now, true);
    if (!Fits(timestamp.size()))
        return;
    if (m_fifo.empty())
        m_lineFreeAt = std::max(m_lineFreeAt, now);
    m_timestampOwed = false;
    if (timestamp.empty())
        return; // timestamps went off meanwhile
    PushFifo(timestamp);
    m_timestamps->TimestampSent(now);
}

void SimSwo::QueueOverflow(uint64_t now)
{
    if (!m_overflowPending || m_timestampOwed)
        return;
    const std::vector<uint8_t> timestamp = TimestampAt(now, false);
    // An overflow whose timestamp did not move the time on would stand at the time of the one
    // before it, though what it tells was lost after that.
    if (!timestamp.empty() && !m_timestamps->TimeMovedOn(now))
        return;
    // The overflow leaves room for an event as large as the one it tells of, and a stimulus
    // write keeps the room it is promised: an overflow that took all the line had freed would
    // make the next event lost too, and at a rate the line cannot carry nothing but overflows
    // would get through. A FIFO too small for all of them takes the overflow once it is empty.
    if (!Fits(1 + timestamp.size() + m_lostEventBytes + KeptForStimulus(now)) && !m_fifo.empty())
        return;
    if (m_fifo.empty())
        m_lineFreeAt = std::max(m_lineFreeAt, now);
    m_overflowPending = false;
    m_lostEventBytes = 0;
    m_fifo.push_back(kOverflowPacket);
    if (!timestamp.empty())
    {
        PushFifo(timestamp);
        m_timestamps->TimestampSent(now);
    }
}

void SimSwo::Flush(uint64_t now)
{
    Drain(now);
    while (!m_fifo.empty())
    {
        if (m_capture.size() < m_captureBytes)
            m_capture.push_back(m_fifo.front());
        else
            ++m_lost;
        m_fifo.pop_front();
        if (m_fifo.empty())
            QueuePending(now);
    }
    m_lineFreeAt = now;
}

bool SimSwo::Ready() const
{
    return !m_overflowPending && !m_timestampOwed && Fits(kLargestWrite);
}

bool SimSwo::StimulusOverdue(uint64_t now) const
{
    return m_stimulusWaitingSince != kNotWaiting &&
           now - m_stimulusWaitingSince >= m_fifoBytes * m_cyclesPerByte;
}

size_t SimSwo::KeptForStimulus(uint64_t now) const
{
    return m_stimulusPromised || StimulusOverdue(now) ? kLargestWrite : 0;
}

bool SimSwo::PollStimulus(uint64_t now)
{
    // An overdue write goes before the overflow packet still to be sent where both do not fit,
    // but not between packets and their timestamp.
    const bool ready = StimulusOverdue(now) ? !m_timestampOwed && Fits(kLargestWrite) : Ready();
    if (ready)
        m_stimulusPromised = true;
    else if (m_stimulusWaitingSince == kNotWaiting)
        m_stimulusWaitingSince = now;
    return ready;
}

void SimSwo::StimulusWritten()
{
    m_stimulusPromised = false;
    m_stimulusWaitingSince = kNotWaiting;
}

bool SimSwo::Emit(const std::vector<uint8_t>& packets, uint64_t now, Source source)
{
    Drain(now);
    if (source == Source::Software)
        QueueOverflow(now);
    return Queue(packets, true, now, source);
}

bool SimSwo::EmitUntimed(const std::vector<uint8_t>& packet, uint64_t now)
{
    Drain(now);
    return Queue(packet, false, now, Source::Hardware);
}

bool SimSwo::Queue(const std::vector<uint8_t>& packets, bool timed, uint64_t now, Source source)
{
    const size_t kept = KeptForStimulus(now);
    const std::vector<uint8_t> timestamp = timed ? TimestampAt(now, false) : std::vector<uint8_t>{};
    const size_t bytes = packets.size() + timestamp.size();
    bool refused = m_timestampOwed;
    if (source == Source::Software)
    {
        // What was lost before the write is told before it where both fit; else a write that was
        // promised its room, or is overdue, goes first and the overflow packet after it. A write
        // goes with its timestamp or not at all.
        refused = refused || (m_overflowPending && kept == 0) || !Fits(bytes);
    }
    else
    {
        // Nothing of the DWT's goes before an overflow packet that tells of a loss before it,
        // nor into the room kept for a stimulus write, nor without its timestamp while there is.
        refused = refused || m_overflowPending || !Fits(packets.size() + kept) ||
                  (kept != 0 && !Fits(bytes + kept));
    }
    if (refused)
    {
        m_overflowPending = true;
        m_lostEventBytes = std::max(m_lostEventBytes, bytes);
        return false;
    }
    if (m_fifo.empty())
        m_lineFreeAt = now;
    PushFifo(packets);
    if (timestamp.empty())
        return true;
    // A write's timestamp takes the room kept for it; the DWT's leaves it.
    if (Fits(timestamp.size() + (source == Source::Hardware ? kept : 0)))
    {
        PushFifo(timestamp);
        m_timestamps->TimestampSent(now);
    }
    else
        m_timestampOwed = true;
    return true;
}

std::vector<uint8_t> SimSwo::Instrumentation(unsigned port, uint32_t value, unsigned bytes)
{
    std::vector<uint8_t> packet{static_cast<uint8_t>(((port & 31u) << 3) | SizeCode(bytes))};
    for (unsigned i = 0; i < bytes; ++i)
        packet.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return packet;
}

std::vector<uint8_t> SimSwo::Hardware(unsigned id, uint32_t value, unsigned bytes)
{
    std::vector<uint8_t> packet{static_cast<uint8_t>(((id & 31u) << 3) | 0x04u | SizeCode(bytes))};
    for (unsigned i = 0; i < bytes; ++i)
        packet.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return packet;
}

std::vector<uint8_t> SimSwo::LocalTimestamp(uint32_t delta, bool delayed)
{
    // Small deltas of synchronous timestamps fit the one-byte form; the others take the header
    // (whose TC field tells a delayed one) with continuation bytes of seven bits each, at most
    // 28 bits.
    if (!delayed && delta >= 1 && delta <= 6)
        return {static_cast<uint8_t>(delta << 4)};
    delta = std::min<uint32_t>(delta, 0x0FFFFFFF);
    std::vector<uint8_t> packet{static_cast<uint8_t>(delayed ? 0xD0 : 0xC0)};
    do
    {
        uint8_t group = delta & 0x7F;
        delta >>= 7;
        packet.push_back(static_cast<uint8_t>(group | (delta ? 0x80 : 0)));
    } while (delta);
    return packet;
}

std::vector<uint8_t> SimSwo::Synchronisation()
{
    return {0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
}

size_t SimSwo::Read(uint8_t* dst, size_t maxBytes)
{
    size_t count = std::min(maxBytes, m_capture.size());
    std::copy_n(m_capture.begin(), count, dst);
    m_capture.erase(m_capture.begin(), m_capture.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

void SimSwo::Clear()
{
    m_fifo.clear();
    m_capture.clear();
    m_overflowPending = false;
    m_lostEventBytes = 0;
    m_timestampOwed = false;
    StimulusWritten();
}
