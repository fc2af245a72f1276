#pragma once
// The MTB decoder's core: walks the source/destination packets the MTB wrote and lists every
// instruction executed between two consecutive changes of flow. It is a pure function over the
// packet bytes; the code it walks through and the vector table come from a view the caller
// gives, so it runs the same on a recorded trace RAM and on a live target.
#include <cstdint>
#include <optional>
#include <span>

// One packet as the MTB stores it (little-endian words). Source bit 0 (A): the change of flow
// was an exception; destination bit 0 (S): trace started here.
struct TdMtbPacket
{
    uint32_t source = 0;
    uint32_t destination = 0;
};

class TdMtbCodeView
{
public:
    virtual ~TdMtbCodeView() = default;
    // False when the halfword cannot be read.
    virtual bool ReadHalfword(uint32_t address, uint16_t& value) = 0;
    // The exception number whose vector points at `address` (bit 0 ignored), 0 when none does.
    virtual uint32_t VectorNumberOf(uint32_t address) = 0;
};

class TdMtbWalkSink
{
public:
    virtual ~TdMtbWalkSink() = default;
    // The instructions of one range, in execution order (never empty).
    virtual void Instructions(std::span<const uint32_t> addresses) = 0;
    // A range too long to be real code between two branches, or one past the code a buffer can
    // have run: corrupt trace, listed as one error.
    virtual void BadRange(uint32_t from, uint32_t to) = 0;
    virtual void ExceptionEntry(uint32_t handler, uint32_t number) = 0;
    virtual void ExceptionReturn(uint32_t address) = 0;
};

// A straight run of code longer than this between two packets cannot be real; walking it would
// read the target halfword by halfword for nothing (a trace RAM of garbage is full of them).
constexpr uint32_t kMtbMaxRangeBytes = 0x10000;
// Nor can one buffer have run more code than this between its packets: the largest trace RAM
// (16384 packets) would need 256 bytes of straight code after every change of flow, where real
// code branches every few instructions. A trace RAM of ranges each just short of the limit above
// would otherwise list half a billion instructions. The walk stops at the range that would pass
// it, which is listed as the buffer's one error.
constexpr uint32_t kMtbMaxWalkBytes = 0x400000;

// Every EXC_RETURN form (handler or thread mode, main or process stack, with or without a
// floating-point frame) has bits 5 to 31 set; bit 0 is cleared before the test.
constexpr bool TdMtbIsExcReturn(uint32_t address)
{
    return (address & 0xFFFFFFE0u) == 0xFFFFFFE0u;
}

// 4 for the first halfword of a 32-bit Thumb instruction, else 2.
constexpr uint32_t TdThumbInstructionSize(uint16_t halfword)
{
    return (halfword & 0xE000u) == 0xE000u && (halfword & 0xF800u) != 0xE000u ? 4 : 2;
}

// Walks the packets of `bytes` (nothing unless a non-zero multiple of 8 bytes). With a stop PC
// the instructions from the last destination up to it (not included) follow. At most
// kMtbMaxWalkBytes of code are walked.
void TdMtbWalk(std::span<const uint8_t> bytes, std::optional<uint32_t> stopPc, TdMtbCodeView& code,
               TdMtbWalkSink& sink);
