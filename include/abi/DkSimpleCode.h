#pragma once
// The simple-code file (".sim") that crosses the boundary as a file: the kernel converts a
// program into it and the flash loader reads and writes it. Big-endian numbers, a magic, three
// header words (the second the sum of the data records' lengths), tagged records up to the end
// record, whose checksum makes the sum of every byte of the file up to and including it 0
// modulo 2^32. Both sides encode through this one writer.
#include <cstdint>
#include <utility>
#include <vector>

inline constexpr uint8_t kDkSimpleCodeMagic[4] = {0x7F, 'Z', 'E', 'L'};
inline constexpr uint8_t kDkSimpleCodeDataTag = 1;
inline constexpr uint8_t kDkSimpleCodeEntryTag = 2;
inline constexpr uint8_t kDkSimpleCodeEndTag = 3;

class DkSimpleCodeEncoder
{
public:
    void Byte(uint8_t value)
    {
        bytes_.push_back(value);
        sum_ += value;
    }
    void Half(uint16_t value)
    {
        Byte(static_cast<uint8_t>(value >> 8));
        Byte(static_cast<uint8_t>(value));
    }
    void Word(uint32_t value)
    {
        Half(static_cast<uint16_t>(value >> 16));
        Half(static_cast<uint16_t>(value));
    }

    // The magic and the header words; `lengths` is the sum of the data records' lengths.
    void Header(uint32_t headerA, uint32_t lengths, uint16_t headerC)
    {
        for (const uint8_t value : kDkSimpleCodeMagic)
            Byte(value);
        Word(headerA);
        Word(lengths);
        Half(headerC);
    }
    void Record(uint8_t segmentKind, uint16_t attributes, uint32_t address, uint32_t size,
                const uint8_t* data)
    {
        Byte(kDkSimpleCodeDataTag);
        Byte(segmentKind);
        Half(attributes);
        Word(address);
        Word(size);
        bytes_.insert(bytes_.end(), data, data + size);
        for (uint32_t i = 0; i < size; ++i)
            sum_ += data[i];
    }
    void Entry(uint32_t address, uint8_t segmentKind)
    {
        Byte(kDkSimpleCodeEntryTag);
        Word(address);
        Byte(segmentKind);
    }
    // Writes the end record and hands over the file's bytes.
    std::vector<uint8_t> End()
    {
        Byte(kDkSimpleCodeEndTag);
        Word(0u - sum_);
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t sum_ = 0;
};
