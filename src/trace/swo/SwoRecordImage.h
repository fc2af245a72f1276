#pragma once
// A packet record while the decoder makes it, held as the eight-byte words the record is stored
// as. Each record repeats the fields of the one before that its packet does not set. Copying the
// previous record out of memory right after its narrow fields were written makes the processor
// wait for those stores on every packet (a wide load cannot take its bytes from several pending
// narrow stores); here the fields are merged into words that stay in registers, and a record
// goes to memory as whole words, which later reads of its fields can be served from.
#include "trace/swo/SwoPacketRecord.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

static_assert(std::endian::native == std::endian::little, "the record's words are little-endian");
static_assert(std::is_trivially_copyable_v<SwoPacketRecord> && std::is_standard_layout_v<SwoPacketRecord>);
static_assert(sizeof(SwoPacketRecord) % 8 == 0);

class SwoRecordImage
{
public:
    explicit SwoRecordImage(const SwoPacketRecord& record)
    {
        Load(record, std::make_index_sequence<kWords>());
    }

    // Stores the record word by word, each word named on its own, so that the words can live in
    // registers and a word in memory is never written narrower than it is read back.
    void Store(SwoPacketRecord& record) const { Store(record, std::make_index_sequence<kWords>()); }

    // Makes the record where it is placed (an output's new element), fields stored once.
    explicit operator SwoPacketRecord() const
    {
        SwoPacketRecord record;
        Store(record);
        return record;
    }

    void SetType(int32_t type) { Put<offsetof(SwoPacketRecord, type), 4>(static_cast<uint32_t>(type)); }
    void SetTime(uint64_t time) { Put<offsetof(SwoPacketRecord, time), 8>(time); }
    void SetValue(uint32_t value) { Put<offsetof(SwoPacketRecord, value), 4>(value); }
    void SetCyclesAdjusted(uint32_t adjusted) { Put<offsetof(SwoPacketRecord, cyclesAdjusted), 4>(adjusted); }
    void SetComparator(uint8_t comparator) { Put<offsetof(SwoPacketRecord, comparator), 1>(comparator); }
    void SetWrite(uint8_t write) { Put<offsetof(SwoPacketRecord, write), 1>(write); }
    void SetSizeCode(uint8_t sizeCode) { Put<offsetof(SwoPacketRecord, sizeCode), 1>(sizeCode); }
    void SetByteNumber(uint32_t number) { Put<offsetof(SwoPacketRecord, byteNumber), 4>(number); }

    void SetCounters(const uint32_t (&counters)[kSwoCounterCount])
    {
        constexpr size_t kFirst = offsetof(SwoPacketRecord, counters);
        static_assert(kFirst % 8 == 0 && kSwoCounterCount % 2 == 0);
        for (size_t i = 0; i < kSwoCounterCount; i += 2)
            words_[kFirst / 8 + i / 2] = counters[i] | uint64_t{counters[i + 1]} << 32;
    }

    // The payload's first `count` bytes (little-endian in `payload`), the rest of it zero.
    void SetPayload(uint32_t payload, uint8_t count)
    {
        Put<offsetof(SwoPacketRecord, payloadCount), 1>(count);
        Put<offsetof(SwoPacketRecord, payload), sizeof SwoPacketRecord::payload>(payload);
    }

    // The packet's `length` bytes (the first in the lowest byte of `bytes`; at most the six
    // kept); the raw bytes past them stay those of the previous record.
    void SetRaw(uint64_t bytes, uint32_t length)
    {
        constexpr uint32_t kKept = sizeof SwoPacketRecord::raw;
        const uint32_t kept = length < kKept ? length : kKept;
        Put<offsetof(SwoPacketRecord, rawCount), 4>(length);
        Put<offsetof(SwoPacketRecord, raw), kKept>(bytes, (uint64_t{1} << (8 * kept)) - 1);
    }

private:
    static constexpr size_t kWords = sizeof(SwoPacketRecord) / 8;

    // Writes the `kSize` bytes at `kOffset` from the low bytes of `value`, only those that
    // `which` marks (a mask over the value's bits); a field may cross one word boundary.
    template <size_t kOffset, size_t kSize> void Put(uint64_t value, uint64_t which = ~uint64_t{0})
    {
        static_assert(kSize >= 1 && kSize <= 8 && kOffset + kSize <= sizeof(SwoPacketRecord));
        constexpr size_t kWord = kOffset / 8;
        constexpr size_t kShift = 8 * (kOffset % 8);
        constexpr size_t kInFirst = kSize < 8 - kOffset % 8 ? kSize : 8 - kOffset % 8;
        constexpr uint64_t kSizeMask = kSize == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * kSize)) - 1;
        value &= kSizeMask & which;
        which &= kSizeMask;
        Merge(words_[kWord], value << kShift, which << kShift);
        if constexpr (kInFirst < kSize)
            Merge(words_[kWord + 1], value >> (8 * kInFirst), which >> (8 * kInFirst));
    }

    static void Merge(uint64_t& word, uint64_t bits, uint64_t mask) { word = (word & ~mask) | bits; }

    template <size_t... kIndex> void Load(const SwoPacketRecord& record, std::index_sequence<kIndex...>)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        (std::memcpy(&words_[kIndex], bytes + 8 * kIndex, 8), ...);
    }

    template <size_t... kIndex> void Store(SwoPacketRecord& record, std::index_sequence<kIndex...>) const
    {
        auto* bytes = reinterpret_cast<unsigned char*>(&record);
        (std::memcpy(bytes + 8 * kIndex, &words_[kIndex], 8), ...);
    }

    uint64_t words_[kWords];
};
