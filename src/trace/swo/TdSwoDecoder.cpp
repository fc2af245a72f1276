#include "trace/swo/TdSwoDecoder.h"

#include "trace/swo/SwoRecordImage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

using Dbu::Trace::Timestamp;

// The probe's own marker in the stream. Only its first byte is taken as the marker; the other
// three are parsed as what they are.
constexpr uint8_t kMarker[4] = {0x7A, 0xC0, 0xFF, 0x88};

constexpr uint8_t kOverflowByte = 0x70;
// A multi-byte local timestamp ends by its fifth byte, header included.
constexpr uint32_t kLongestTimestamp = 5;

// What a packet's header byte alone says: the packet's kind and, but for a multi-byte local
// timestamp, its length. Every rule of the packet grammar lives in this one table, which the
// whole-packet and the byte-by-byte parser both read.
enum PacketKind : uint8_t
{
    kKindInvalid, // a header refused on its own, or a source packet of no known kind
    kKindOverflow,
    kKindShortTimestamp,
    kKindLongTimestamp,
    kKindExtension,
    kKindInstrumentation,
    kKindEventCounter,
    kKindException,
    kKindPcSleep,
    kKindPcSample,
    kKindDataPc,
    kKindDataAddress,
    kKindDataValue,
};

struct HeaderClass
{
    PacketKind kind = kKindInvalid;
    uint8_t length = 1; // 0 while the packet's last byte decides it
};

constexpr uint32_t PayloadSize(uint8_t sizeCode)
{
    return sizeCode == 3 ? 4 : sizeCode;
}

constexpr HeaderClass ClassifyHeader(uint8_t header)
{
    if (header == 0x00 || header == 0x80)
        return {kKindInvalid, 1};
    if (header == kOverflowByte)
        return {kKindOverflow, 1};
    if ((header & 0x0F) == 0)
        return (header & 0x80) ? HeaderClass{kKindLongTimestamp, 0} : HeaderClass{kKindShortTimestamp, 1};
    if ((header & 0x0F) == 4) // global timestamps and reserved headers
        return {kKindInvalid, 1};
    if ((header & 0x0B) == 0x08)
        return {(header & 0x84) ? kKindInvalid : kKindExtension, 1};
    const uint32_t size = PayloadSize(header & 3);
    const uint8_t length = static_cast<uint8_t>(1 + size);
    const uint32_t discriminator = header >> 3;
    if ((header & 0x04) == 0)
        return {kKindInstrumentation, length};
    if (discriminator == 0 && size == 1)
        return {kKindEventCounter, length};
    if (discriminator == 1 && size == 2)
        return {kKindException, length};
    if (discriminator == 2 && size == 1)
        return {kKindPcSleep, length};
    if (discriminator == 2 && size == 4)
        return {kKindPcSample, length};
    if (discriminator >= 8 && discriminator <= 15)
    {
        const bool offset = (discriminator & 1) != 0;
        if (size != (offset ? 2u : 4u))
            return {kKindInvalid, length};
        return {offset ? kKindDataAddress : kKindDataPc, length};
    }
    if (discriminator >= 16 && discriminator <= 23)
        return {kKindDataValue, length};
    return {kKindInvalid, length};
}

constexpr std::array<HeaderClass, 256> kHeaders = []
{
    std::array<HeaderClass, 256> table{};
    for (unsigned header = 0; header < 256; ++header)
        table[header] = ClassifyHeader(static_cast<uint8_t>(header));
    return table;
}();

// Clock 0, the CPU's cycles; the inline form of Timestamp::OfCount(0, cycles).
inline Timestamp CycleStamp(uint64_t cycles)
{
    return Timestamp(static_cast<uint32_t>(cycles), static_cast<uint32_t>(cycles >> 32));
}

inline uint32_t LittleEndian(const uint8_t* bytes, uint32_t count)
{
    // The payload sizes of the grammar, each read at once.
    if (count == 4)
    {
        uint32_t value = 0;
        std::memcpy(&value, bytes, 4);
        return value;
    }
    if (count == 2)
    {
        uint16_t value = 0;
        std::memcpy(&value, bytes, 2);
        return value;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value |= uint32_t{bytes[i]} << (8 * i);
    return value;
}

// The deltas of local timestamps, in the prescaler's units.
constexpr uint32_t ShortTimestampDelta(uint8_t header)
{
    return (header >> 4) & 7;
}

inline uint64_t LongTimestampDelta(const uint8_t* packet, uint32_t length)
{
    uint64_t delta = 0;
    for (uint32_t i = 1; i < length; ++i)
        delta |= uint64_t{packet[i] & 0x7Fu} << (7 * (i - 1));
    return delta;
}

// The first bytes of a packet, as many as the record keeps, in one word; bytes past the packet
// are read only while they lie within the buffer, and the record masks them off.
inline uint64_t PacketBytes(const uint8_t* packet, uint32_t length, size_t left)
{
    uint64_t bytes = 0;
    if (left >= sizeof bytes)
    {
        std::memcpy(&bytes, packet, sizeof bytes);
        return bytes;
    }
    for (uint32_t k = 0; k < length && k < sizeof bytes; ++k)
        bytes |= uint64_t{packet[k]} << (8 * k);
    return bytes;
}

// The length of the multi-byte local timestamp that starts at `bytes` when all of it lies
// within `left` bytes, else 0.
inline uint32_t WholeTimestampLength(const uint8_t* bytes, size_t left)
{
    for (uint32_t i = 1; i < kLongestTimestamp; ++i)
    {
        if (i >= left)
            return 0;
        if ((bytes[i] & 0x80) == 0 || i + 1 == kLongestTimestamp)
            return i + 1;
    }
    return 0;
}

} // namespace

// A buffer's payload bytes are its own bytes plus at most the four of a packet begun in the
// previous buffer; each payload is stored as four bytes, the count it holds only kept.
constexpr size_t kPayloadBytes = 4;
constexpr size_t kTextSlack = 2 * kPayloadBytes;

void TdSwoDecoder::TextSink::Open(size_t bufferBytes)
{
    if (storage_.size() < bufferBytes + kTextSlack)
        storage_.resize(bufferBytes + kTextSlack);
    end_ = storage_.data();
}

inline void TdSwoDecoder::TextSink::Append(const uint8_t* payload, uint32_t count)
{
    std::memcpy(end_, payload, kPayloadBytes);
    end_ += count;
}

void TdSwoDecoder::TextSink::Close(std::string& text)
{
    if (end_ != nullptr)
        text.assign(storage_.data(), end_);
    end_ = nullptr;
}

void SwoDecodeOutput::Clear()
{
    records.clear();
    pcSamples.clear();
    interrupts.clear();
    dataLogs.clear();
    events.clear();
    terminal.clear();
    logFile.clear();
}

TdSwoDecoder::TdSwoDecoder()
{
    activeExceptions_.reserve(kMaxExceptionDepth);
}

void TdSwoDecoder::ResetCounters()
{
    time_ = 0;
    lastSample_ = {};
    byteNumber_ = 0;
    CountEvents(0, true);
}

void TdSwoDecoder::ResetParser()
{
    parser_ = Parser::Idle;
    packetLength_ = 0;
    expectedLength_ = 0;
    pendingPc_ = {};
    pendingInterrupt_ = {};
    pendingData_ = {};
    pendingEvent_ = {};
    hasPcPrefix_ = false;
    activeExceptions_.clear();
    CountEvents(0, true);
}

void TdSwoDecoder::CountEvents(uint32_t bits, bool reset)
{
    for (int counter = 0; counter < kSwoCounterCount; ++counter)
    {
        if (reset)
            counters_[counter] = 0;
        else if (bits & (1u << counter))
            ++counters_[counter];
    }
    std::copy(std::begin(counters_), std::end(counters_), record_.counters);
}

uint64_t TdSwoDecoder::AdjustFirstTimestamp(uint64_t delta, const SwoDecodeSettings& settings,
                                            uint32_t& adjusted)
{
    const uint64_t period =
        uint64_t{(settings.pcSampleCycTap & 1) ? 1024u : 64u} * ((settings.pcSamplePostCnt & 0xF) + 1);
    if (delta <= period || firstTimestampAdjusted_)
    {
        firstTimestampAdjusted_ = true;
        return time_;
    }
    // The first timestamp of a run counts from the moment trace started, which may lie far back
    // (the core sat halted); what it can have covered is one sample period, or the whole run
    // when that was shorter. With PC sampling and timestamps on, the run's first deltas all
    // carry that gap until one fits the period.
    const uint64_t bound = settings.lastRunCycles < period ? settings.lastRunCycles : period;
    adjusted = 1;
    if (!(settings.pcSampling && settings.timestamps))
        firstTimestampAdjusted_ = true;
    return time_ - delta + bound;
}

// Inlined where the record is made, so that its words stay in registers (see SwoRecordImage).
[[gnu::always_inline]] inline void TdSwoDecoder::ApplyTimestamp(SwoRecordImage& record, uint64_t delta,
                                                                const SwoDecodeSettings& settings)
{
    const uint64_t cycles = delta << (2 * (settings.timestampPrescaler & 3));
    time_ += cycles;
    uint32_t adjusted = 0;
    time_ = AdjustFirstTimestamp(cycles, settings, adjusted);
    runTimestampSeen_ = true;
    record.SetCyclesAdjusted(adjusted);
    record.SetTime(time_);
}

std::optional<uint64_t> TdSwoDecoder::LocalTimestampDelta(std::span<const uint8_t> packet)
{
    if (packet.empty())
        return std::nullopt;
    switch (kHeaders[packet[0]].kind)
    {
    case kKindShortTimestamp:
        return ShortTimestampDelta(packet[0]);
    case kKindLongTimestamp:
        return LongTimestampDelta(packet.data(), static_cast<uint32_t>(packet.size()));
    default:
        return std::nullopt;
    }
}

size_t TdSwoDecoder::CertainPacketStart(std::span<const uint8_t> bytes)
{
    // The longest packets (a source packet of four payload bytes, a local timestamp) are five
    // bytes; one the loss cut lost at least its header, so the stream starts at most four bytes
    // before the next packet.
    constexpr size_t kReadings = 5;
    std::array<TdSwoDecoder, kReadings> readers;
    std::array<size_t, kReadings> at{};
    for (size_t reading = 0; reading < kReadings; ++reading)
        at[reading] = std::min(reading, bytes.size());
    const SwoDecodeSettings settings;
    for (;;)
    {
        const size_t furthest = *std::max_element(at.begin(), at.end());
        if (std::all_of(at.begin(), at.end(), [furthest](size_t start) { return start == furthest; }))
            return furthest;
        // Each reading behind goes on packet by packet up to the furthest one's start or past it.
        for (size_t reading = 0; reading < kReadings; ++reading)
        {
            TdSwoDecoder& reader = readers[reading];
            size_t next = at[reading];
            while (at[reading] < furthest)
            {
                reader.ParseByte(bytes[next++], settings);
                if (reader.packetLength_ == 0 || next == bytes.size())
                    at[reading] = next;
            }
        }
    }
}

void TdSwoDecoder::ParseByte(uint8_t byte, const SwoDecodeSettings& settings)
{
    // The record's raw bytes already hold the packet's earlier bytes.
    record_.raw[packetLength_] = byte;
    packet_[packetLength_++] = byte;
    record_.rawCount = packetLength_;
    record_.time = time_;
    record_.cyclesAdjusted = 0;
    record_.type = kSwoIncomplete;

    switch (parser_)
    {
    case Parser::Idle:
    {
        const HeaderClass header = kHeaders[byte];
        if (header.kind == kKindLongTimestamp)
        {
            parser_ = Parser::Timestamp;
            return;
        }
        if (header.length > 1)
        {
            expectedLength_ = header.length;
            parser_ = Parser::Source;
            return;
        }
        break;
    }
    case Parser::Timestamp:
        if ((byte & 0x80) != 0 && packetLength_ < kLongestTimestamp)
            return;
        break;
    case Parser::Source:
        if (packetLength_ < expectedLength_)
            return;
        break;
    }
    SwoRecordImage record(record_);
    CompletePacket(record, packet_, packetLength_, settings);
    record.Store(record_);
    parser_ = Parser::Idle;
    packetLength_ = 0;
}

// Inlined where the record is made, so that its words stay in registers (see SwoRecordImage).
[[gnu::always_inline]] inline void TdSwoDecoder::CompletePacket(SwoRecordImage& record, const uint8_t* packet,
                                                                uint32_t length,
                                                                const SwoDecodeSettings& settings)
{
    const uint8_t header = packet[0];
    const uint32_t size = length - 1;
    switch (kHeaders[header].kind)
    {
    case kKindInvalid:
        record.SetType(kSwoInvalid);
        return;
    case kKindOverflow:
        // What the overflow lost ran on the target: once the run's first timestamp is past, the
        // timestamp the ITM sends with the next packet counts whole, and so does every later
        // one. The run's first timestamp is bounded still, an overflow before it or not: it may
        // count from long before the run.
        if (runTimestampSeen_)
            firstTimestampAdjusted_ = true;
        record.SetType(kSwoOverflow);
        return;
    case kKindShortTimestamp:
    {
        const uint32_t delta = ShortTimestampDelta(header);
        record.SetValue(delta);
        ApplyTimestamp(record, delta, settings);
        record.SetType(kSwoTimestampShort);
        return;
    }
    case kKindLongTimestamp:
    {
        const uint64_t delta = LongTimestampDelta(packet, length);
        record.SetValue(static_cast<uint32_t>(delta));
        // The delta counts even when the packet is refused: the cycles did pass on the target.
        ApplyTimestamp(record, delta, settings);
        const bool last = (packet[length - 1] & 0x80) == 0;
        const bool known = header >= 0xC0;
        record.SetType(last && known ? kSwoTimestampTc0 + ((header >> 4) & 3) : kSwoInvalid);
        return;
    }
    case kKindExtension:
        record.SetValue((header >> 4) & 7);
        record.SetType(kSwoExtension);
        return;
    case kKindInstrumentation:
        record.SetValue(header >> 3);
        record.SetPayload(LittleEndian(packet + 1, size), static_cast<uint8_t>(size));
        record.SetType(kSwoInstrumentation);
        return;
    case kKindEventCounter:
    {
        const uint32_t bits = packet[1] & 0x3Fu;
        record.SetValue(bits);
        for (int counter = 0; counter < kSwoCounterCount; ++counter)
            counters_[counter] += (bits >> counter) & 1;
        record.SetCounters(counters_);
        record.SetType(kSwoEventCounter);
        return;
    }
    case kKindException:
    {
        const uint32_t payload = LittleEndian(packet + 1, 2);
        static constexpr int32_t kByFunction[4] = {kSwoException, kSwoExceptionEntry, kSwoExceptionExit,
                                                   kSwoExceptionReturn};
        record.SetValue(payload & 0x1FF);
        record.SetType(kByFunction[(payload >> 12) & 3]);
        return;
    }
    case kKindPcSleep:
        record.SetType(kSwoPcSampleSleep);
        return;
    case kKindPcSample:
        record.SetValue(LittleEndian(packet + 1, 4) & ~1u);
        record.SetType(kSwoPcSample);
        return;
    case kKindDataPc:
        record.SetComparator(static_cast<uint8_t>((header >> 4) & 3));
        record.SetValue(LittleEndian(packet + 1, 4) & ~1u);
        record.SetType(kSwoDataPc);
        return;
    case kKindDataAddress:
        record.SetComparator(static_cast<uint8_t>((header >> 4) & 3));
        record.SetValue(LittleEndian(packet + 1, 2));
        record.SetType(kSwoDataAddress);
        return;
    case kKindDataValue:
        record.SetValue(LittleEndian(packet + 1, size));
        record.SetWrite(static_cast<uint8_t>((header >> 3) & 1));
        record.SetComparator(static_cast<uint8_t>((header >> 4) & 3));
        record.SetSizeCode(static_cast<uint8_t>(header & 3));
        record.SetType(kSwoDataValue);
        return;
    }
}

inline bool TdSwoDecoder::AnyRoute(const SwoDecodeSettings& settings) const
{
    const bool itmText = settings.itmOn && (settings.termIoPorts != 0 || settings.logFileOpen);
    return settings.pcSampling || settings.interruptLog || settings.dataLog || settings.eventLog || itmText ||
           pendingPc_.present || pendingInterrupt_.present || pendingData_.Holds() || pendingEvent_.present;
}

// Inlined into the loop that makes the records: a call per record costs more than most routes.
template <bool kRouted>
[[gnu::always_inline]] inline void TdSwoDecoder::RouteOne(const SwoPacketRecord& record, bool inserted,
                                                          const SwoDecodeSettings& settings,
                                                          SwoDecodeOutput& out)
{
    if constexpr (kRouted)
        Route(record, inserted, settings, out);
    else if (record.type == kSwoPcSampleSleep) // the one route that needs no switch
        lastSample_ = {0, record.time, false};
}

template <bool kRouted>
size_t TdSwoDecoder::DecodeWholePackets(const uint8_t* data, size_t at, size_t size, bool inserted,
                                        const SwoDecodeSettings& settings, SwoDecodeOutput& out)
{
    // Each record starts as the previous one (fields a packet does not set keep their values),
    // is made in registers and stored in its slot of the output; the output holds a slot for
    // every byte, so appending never moves the records. The probe's marker is not a packet.
    SwoRecordImage record(record_);
    bool made = false;
    uint32_t byteNumber = byteNumber_;
    size_t i = at;
    while (i < size)
    {
        const uint8_t* packet = data + i;
        const size_t left = size - i;
        const HeaderClass header = kHeaders[packet[0]];
        uint32_t length = header.length;
        if (header.kind == kKindLongTimestamp)
            length = WholeTimestampLength(packet, left);
        if (length == 0 || length > left)
            break;
        // The marker is looked for only within this buffer: one cut by the buffer's end is
        // not recognised, and its first byte starts an ordinary packet.
        const bool marker = packet[0] == kMarker[0] && left >= 4 &&
                            std::equal(std::begin(kMarker), std::end(kMarker), packet);
        if (marker)
            length = 1;
        record.SetRaw(PacketBytes(packet, length, left), length);
        record.SetTime(time_);
        record.SetCyclesAdjusted(0);
        if (marker)
            record.SetType(kSwoInvalid);
        else
            CompletePacket(record, packet, length, settings);
        byteNumber += length;
        record.SetByteNumber(byteNumber);
        const SwoPacketRecord& slot = out.records.emplace_back(record);
        made = true;
        if (!marker)
            RouteOne<kRouted>(slot, inserted, settings, out);
        i += length;
    }
    if (made)
        record.Store(record_);
    byteNumber_ = byteNumber;
    return i;
}

void TdSwoDecoder::Decode(std::span<const uint8_t> bytes, bool continuesPrevious, bool inserted,
                          const SwoDecodeSettings& settings, SwoDecodeOutput& out)
{
    out.Clear();
    if (!continuesPrevious)
        ResetParser();

    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    // Every output holds at most an entry or two per byte; growing them here once keeps the
    // buffers of a run free of allocation, and the records where they were made.
    out.records.reserve(size);
    const bool routed = AnyRoute(settings);
    if (routed)
    {
        out.pcSamples.reserve(size + 1);
        out.dataLogs.reserve(size + 1);
        out.events.reserve(size + 1);
        out.interrupts.reserve(2 * (size + 1));
        if (settings.itmOn && settings.termIoPorts != 0)
            terminal_.Open(size);
        if (settings.itmOn && settings.logFileOpen && settings.logFilePorts != 0)
            logFile_.Open(size);
    }

    // Each record is routed as soon as it is made, in stream order. A packet that lies whole
    // in the buffer is parsed at once; one cut by either end of the buffer goes byte by byte.
    size_t i = 0;
    while (i < size)
    {
        if (parser_ == Parser::Idle)
        {
            i = routed ? DecodeWholePackets<true>(data, i, size, inserted, settings, out)
                       : DecodeWholePackets<false>(data, i, size, inserted, settings, out);
            if (i >= size)
                break;
        }
        ++byteNumber_;
        ParseByte(data[i], settings);
        record_.byteNumber = byteNumber_;
        if (record_.type != kSwoIncomplete)
        {
            out.records.push_back(record_);
            if (routed)
                RouteOne<true>(record_, inserted, settings, out);
            else
                RouteOne<false>(record_, inserted, settings, out);
        }
        ++i;
    }
    terminal_.Close(out.terminal);
    logFile_.Close(out.logFile);
}

[[gnu::always_inline]] inline void TdSwoDecoder::Route(const SwoPacketRecord& record, bool inserted,
                                                       const SwoDecodeSettings& settings,
                                                       SwoDecodeOutput& out)
{
    switch (record.type)
    {
    case kSwoOverflow:
        return RouteOverflow(record, inserted, settings, out);
    case kSwoTimestampShort:
    case kSwoTimestampTc0:
    case kSwoTimestampTc1:
    case kSwoTimestampTc2:
    case kSwoTimestampTc3:
        return RouteTimestamp(record, settings, out);
    case kSwoInstrumentation:
        return RouteInstrumentation(record, settings, out);
    case kSwoExceptionEntry:
        if (!settings.interruptLog)
            return;
        EmitInterrupt(record.time, out);
        ReconcileExceptionStack(true, static_cast<uint16_t>(record.value), record.time, out);
        pendingInterrupt_ = {true, static_cast<uint16_t>(record.value), kSwoInterruptEnter, false, false, 0};
        if (activeExceptions_.size() < kMaxExceptionDepth)
            activeExceptions_.push_back(static_cast<uint16_t>(record.value));
        return;
    case kSwoExceptionExit:
        if (!settings.interruptLog)
            return;
        EmitInterrupt(record.time, out);
        ReconcileExceptionStack(false, static_cast<uint16_t>(record.value), record.time, out);
        if (!activeExceptions_.empty() && activeExceptions_.back() == record.value)
            activeExceptions_.pop_back();
        pendingInterrupt_ = {true, static_cast<uint16_t>(record.value), kSwoInterruptLeave, false, false, 0};
        return;
    case kSwoExceptionReturn:
        if (settings.interruptLog)
            EmitInterrupt(record.time, out);
        return;
    case kSwoPcSample:
        if (!settings.pcSampling)
            return;
        EmitPc(record.time, out);
        pendingPc_ = {true, record.value, false, 0};
        return;
    case kSwoPcSampleSleep:
        lastSample_ = {0, record.time, false};
        return;
    case kSwoDataValue:
    case kSwoDataAddress:
    case kSwoDataPc:
        return RouteData(record, settings, out);
    default:
        return;
    }
}

inline void TdSwoDecoder::RouteOverflow(const SwoPacketRecord& record, bool inserted,
                                        const SwoDecodeSettings& settings, SwoDecodeOutput& out)
{
    const Timestamp time = CycleStamp(record.time);
    if (settings.pcSampling)
        EmitPc(record.time, out);
    if (settings.interruptLog)
    {
        EmitInterrupt(record.time, out);
        if (!inserted)
            out.interrupts.push_back({time, 0, 0, kSwoInterruptOverflow, 0});
    }
    if (settings.dataLog)
    {
        if (pendingData_.Holds())
            EmitData(record.time, settings, out);
        if (!inserted)
            out.dataLogs.push_back({time, 0, 0, 0, 0, kSwoLogOverflow, 0});
    }
    if (settings.eventLog)
    {
        EmitEvent(record.time, out);
        if (!inserted)
            out.events.push_back({time, 0, 0, kSwoLogOverflow, 0});
    }
}

inline void TdSwoDecoder::RouteTimestamp(const SwoPacketRecord& record, const SwoDecodeSettings& settings,
                                         SwoDecodeOutput& out)
{
    const bool exact = record.type == kSwoTimestampTc0;
    if (pendingPc_.present && !pendingPc_.hasTime)
        pendingPc_.hasTime = true, pendingPc_.time = record.time;
    if (pendingData_.Holds() && !pendingData_.hasTime)
    {
        pendingData_.hasTime = true;
        pendingData_.time = record.time;
        if (exact)
            pendingData_.flags |= kSwoLogExactTime;
    }
    if (pendingEvent_.present && !pendingEvent_.hasTime)
    {
        pendingEvent_.hasTime = true;
        pendingEvent_.time = record.time;
        if (exact)
            pendingEvent_.flags |= kSwoLogExactTime;
    }
    if (pendingInterrupt_.present && !pendingInterrupt_.hasTime)
    {
        pendingInterrupt_.hasTime = true;
        pendingInterrupt_.time = record.time;
        pendingInterrupt_.exact = exact;
    }
    EmitPc(record.time, out);
    if (pendingData_.Holds())
        EmitData(record.time, settings, out);
    EmitEvent(record.time, out);
    EmitInterrupt(record.time, out);
}

inline void TdSwoDecoder::RouteInstrumentation(const SwoPacketRecord& record,
                                               const SwoDecodeSettings& settings, SwoDecodeOutput& out)
{
    if (!settings.itmOn)
        return;
    const uint32_t port = record.value;
    const uint32_t portBit = 1u << port;
    if (settings.termIoPorts & portBit)
        terminal_.Append(record.payload, record.payloadCount);
    if ((settings.logFilePorts & portBit) && settings.logFileOpen)
        logFile_.Append(record.payload, record.payloadCount);
    if (!settings.eventLog)
        return;
    const uint32_t value = LittleEndian(record.payload, record.payloadCount);
    if (port == 5)
    {
        pcPrefix_ = value;
        hasPcPrefix_ = true;
    }
    else if (port >= 1 && port <= 4)
    {
        EmitEvent(record.time, out);
        pendingEvent_ = {};
        pendingEvent_.present = true;
        pendingEvent_.channel = static_cast<uint8_t>(port - 1);
        pendingEvent_.value = value;
        if (record.payloadCount == 2)
            pendingEvent_.flags |= kSwoEventValue2;
        else if (record.payloadCount == 4)
            pendingEvent_.flags |= kSwoEventValue4;
        if (hasPcPrefix_)
        {
            pendingEvent_.pc = pcPrefix_;
            pendingEvent_.flags |= kSwoLogHasPc;
            hasPcPrefix_ = false;
        }
    }
}

inline void TdSwoDecoder::RouteData(const SwoPacketRecord& record, const SwoDecodeSettings& settings,
                                    SwoDecodeOutput& out)
{
    if (!settings.dataLog)
        return;
    PendingData& data = pendingData_;
    bool alreadyHeld = false;
    if (record.type == kSwoDataValue)
        alreadyHeld = data.valueSeen;
    else if (record.type == kSwoDataAddress)
        alreadyHeld = data.addressSeen;
    else
        alreadyHeld = data.pcSeen;
    if (data.Holds() && (alreadyHeld || (data.comparatorSeen && data.comparator != record.comparator)))
        EmitData(record.time, settings, out);

    data.comparator = record.comparator;
    data.comparatorSeen = true;
    if (record.type == kSwoDataValue)
    {
        data.value = record.value;
        data.valueSeen = true;
        data.flags = static_cast<uint8_t>((data.flags & ~0x70) | (record.write ? kSwoDataWrite : 0) |
                                          ((record.sizeCode & 3) << 5) | kSwoDataHasValue);
    }
    else if (record.type == kSwoDataAddress)
    {
        data.addressOffset = static_cast<uint16_t>(record.value);
        data.addressSeen = true;
        data.flags |= kSwoDataHasAddress;
    }
    else
    {
        data.pc = record.value;
        data.pcSeen = true;
        data.flags |= kSwoLogHasPc;
    }
}

inline void TdSwoDecoder::ReconcileExceptionStack(bool entry, uint16_t number, uint64_t time,
                                                  SwoDecodeOutput& out)
{
    const Timestamp stamp = CycleStamp(time);
    if (entry)
    {
        // Entered again without a seen exit: it must have left in between.
        if (!activeExceptions_.empty() && activeExceptions_.back() == number)
        {
            out.interrupts.push_back({stamp, 0, number, kSwoInterruptLeave, 0});
            activeExceptions_.pop_back();
        }
        return;
    }
    // Left without a seen entry: it must have been entered before trace began.
    if (std::find(activeExceptions_.begin(), activeExceptions_.end(), number) == activeExceptions_.end())
    {
        out.interrupts.push_back({stamp, 0, number, kSwoInterruptEnter, 0});
        if (activeExceptions_.size() < kMaxExceptionDepth)
            activeExceptions_.push_back(number);
    }
}

inline void TdSwoDecoder::EmitPc(uint64_t recordTime, SwoDecodeOutput& out)
{
    if (!pendingPc_.present)
        return;
    const uint64_t time = pendingPc_.hasTime ? pendingPc_.time : recordTime;
    out.pcSamples.push_back({CycleStamp(time).Word(), pendingPc_.pc, 0});
    lastSample_ = {pendingPc_.pc, time, true};
    pendingPc_ = {};
}

inline void TdSwoDecoder::EmitInterrupt(uint64_t recordTime, SwoDecodeOutput& out)
{
    if (!pendingInterrupt_.present)
        return;
    const PendingInterrupt& entry = pendingInterrupt_;
    const uint64_t time = entry.hasTime ? entry.time : recordTime;
    const uint8_t status = static_cast<uint8_t>(entry.status | (entry.exact ? kSwoInterruptExactTime : 0));
    out.interrupts.push_back({CycleStamp(time), 0, entry.number, status, 0});
    pendingInterrupt_ = {};
}

inline void TdSwoDecoder::EmitData(uint64_t recordTime, const SwoDecodeSettings& settings,
                                   SwoDecodeOutput& out)
{
    const PendingData& data = pendingData_;
    const uint64_t time = data.hasTime ? data.time : recordTime;
    out.dataLogs.push_back({CycleStamp(time), data.pc, data.value, data.addressOffset,
                            settings.dataLogIds[data.comparator & 3], data.flags, 0});
    pendingData_ = {};
}

inline void TdSwoDecoder::EmitEvent(uint64_t recordTime, SwoDecodeOutput& out)
{
    if (!pendingEvent_.present)
        return;
    const PendingEvent& event = pendingEvent_;
    const uint64_t time = event.hasTime ? event.time : recordTime;
    out.events.push_back({CycleStamp(time), event.value, event.pc, event.flags, event.channel});
    pendingEvent_ = {};
}
