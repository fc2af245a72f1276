// The J-Link probe driver's debug-communications channel: memory access through a handler
// program on a running core that is not M-profile, and the target's terminal output on the same
// channel. A failed transfer makes the channel unusable until the next run, and the memory
// operations then fall back to the library's own access on a halted core.
#include "jlink/TdJLinkDriver.h"

#include "driver/TdEmuTargetInfo.h"
#include "driver/TdTicks.h"
#include "driver/TdTraceEngines.h"
#include "win/WinTicks.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr uint32_t kResynchronise = 0x08000001;
constexpr uint32_t kQuery = 0x08000005;
constexpr uint32_t kCapabilityMark = 0x91CA;
constexpr uint32_t kFaultReported = 0x100;
constexpr uint32_t kOddAddress = 0x80000000;
constexpr uint32_t kCountMask = 0x3FFF;

// Capability bits of the handler.
constexpr uint32_t kReads32 = 0x01;
constexpr uint32_t kReads16 = 0x02;
constexpr uint32_t kReads8 = 0x04;
constexpr uint32_t kFaultQuery = 0x08;
constexpr uint32_t kWrites32 = 0x10;
constexpr uint32_t kWrites16 = 0x20;
constexpr uint32_t kWrites8 = 0x40;
constexpr uint32_t kSendsHalves = 0x80;

// Words the handler sends on its own: terminal characters, data words in halves, fault marks.
constexpr uint32_t kCharacterMask = 0xFFE00000;
constexpr uint32_t kOneCharacter = 0x93800000;
constexpr uint32_t kTwoCharacters = 0x93A00000;
constexpr uint32_t kHalfMask = 0xFFFF0000;
constexpr uint32_t kLowHalf = 0x93C00000;
constexpr uint32_t kHighHalf = 0x93C10000;
constexpr uint32_t kFaultMark = 0x93C20000;

// Added to the time limit per step, so that the library's log tells the steps apart.
enum TimeoutStep : uint32_t
{
    SendResynchronise = 1,
    ReceiveWhileSynchronising = 2,
    SendFaultQuery = 4,
    ReceiveFaultAnswer = 5,
    SendCapabilityQuery = 6,
    ReceiveCapabilities = 7,
    SendReadRequest = 8,
    ReceiveReadData = 9,
    SendWriteRequest = 10,
    ReceiveTerminalWord = 11,
};

// Synchronising makes at most 39 receive attempts. Only the first 32 (attempts below 33) also send
// a resynchronise word; the last seven only wait for the handler to fall silent.
constexpr uint32_t kSyncAttempts = 39;
constexpr uint32_t kResynchroniseBefore = 33;
constexpr uint32_t kTerminalWords = 40;
using TdTicks::kTickMask;
using TdTicks::Ticks31;

// Only the top 11 bits decide the kind. The low bytes carry the character or characters.
bool IsTerminalWord(uint32_t word)
{
    const uint32_t kind = word & kCharacterMask;
    return kind == kOneCharacter || kind == kTwoCharacters;
}

// The host's output function for the target's terminal text, called with one text and its length.
void CallLibSupportHook(void* record, const char* text, uint32_t length)
{
    // A null record, or a record without an output function, drops the text without a call.
    auto* io = static_cast<TdProbeIoRecord*>(record);
    if (io && io->output)
        io->output(io->context, text, length);
}
} // namespace

void TdJLinkDriver::DccTerminal(uint32_t word)
{
    if (!terminalSink_)
        return;
    // The low byte is the first character. With kTwoCharacters the next byte up follows as a
    // second one-character call.
    const char first = static_cast<char>(word & 0xFF);
    CallLibSupportHook(terminalSink_, &first, 1);
    if ((word & kCharacterMask) == kTwoCharacters)
    {
        const char second = static_cast<char>((word >> 8) & 0xFF);
        CallLibSupportHook(terminalSink_, &second, 1);
    }
}

uint32_t TdJLinkDriver::DccSend(const uint32_t* words, uint32_t count, uint32_t timeoutMs)
{
    // A negative library result counts as nothing sent, so callers can compare the result against
    // the word count they asked for.
    const int sent = library_.Call(&JLinkFunctions::WriteDCC, words, count, static_cast<int>(timeoutMs));
    return sent > 0 ? static_cast<uint32_t>(sent) : 0;
}

int TdJLinkDriver::DccReceive(uint32_t* words, uint32_t count, uint32_t timeoutMs)
{
    if (count == 0)
        return 0;
    // While the capabilities are still unknown (0), terminal words are filtered too, so the
    // capability answer itself is not mistaken for a character. Once known, only a handler that
    // sends halves gets them filtered.
    const bool terminalWords = dccCapabilities_ == 0 || (dccCapabilities_ & kSendsHalves);
    const bool halves = (dccCapabilities_ & kSendsHalves) != 0;
    bool fault = false;
    bool haveLow = false;
    bool haveHigh = false;
    uint32_t low = 0;
    uint32_t high = 0;
    uint32_t stored = 0;
    // The limit runs from the last word stored, not from the call. It is restarted at each stored
    // word, and a time limit of 0 disables this check. The masked difference keeps the elapsed
    // time right across a wrap of the 31-bit tick count.
    uint32_t start = Ticks31();
    std::vector<uint32_t> received;
    while (stored < count)
    {
        if (timeoutMs != 0 && ((Ticks31() - start) & kTickMask) >= timeoutMs)
            return 1;
        // Words that do not count (terminal characters, the first half of a pair) leave as many
        // words expected as before them.
        const uint32_t asked = count - stored;
        received.assign(asked, 0);
        const int got =
            library_.Call(&JLinkFunctions::ReadDCC, received.data(), asked, static_cast<int>(timeoutMs));
        // A short read from the library is treated like a time-out: the words it did return are
        // not stored.
        if (got < static_cast<int>(asked))
            return 1;
        for (uint32_t index = 0; index < asked && stored < count; ++index)
        {
            const uint32_t word = received[index];
            if (terminalWords && IsTerminalWord(word))
            {
                DccTerminal(word);
                continue;
            }
            if (halves && ((word & kHalfMask) == kLowHalf || (word & kHalfMask) == kHighHalf))
            {
                if ((word & kHalfMask) == kLowHalf)
                {
                    low = word & 0xFFFF;
                    haveLow = true;
                }
                else
                {
                    high = word & 0xFFFF;
                    haveHigh = true;
                }
                if (haveLow && haveHigh)
                {
                    // A pair is stored only when both halves have come, in either order. For
                    // example, low 0x93C01234 and high 0x93C1ABCD give 0xABCD1234.
                    words[stored++] = (high << 16) | low;
                    haveLow = haveHigh = false;
                    start = Ticks31();
                }
                continue;
            }
            // A fault mark is still stored as an ordinary word. It only turns the final result
            // into 3.
            if (halves && (word & kHalfMask) == kFaultMark)
                fault = true;
            words[stored++] = word;
            start = Ticks31();
        }
    }
    return fault ? 3 : 0;
}

int TdJLinkDriver::DccSync()
{
    // The flag is set before the exchange, so a failing synchronisation is not retried on the next
    // call. The failure is recorded through dccUnusable_ instead.
    if (dccSynchronised_)
        return 0;
    dccSynchronised_ = 1;
    // Nothing waiting to be read means the channel is already in step.
    if (library_.Call(&JLinkFunctions::WaitDCCRead, 0u) == 0)
        return 0;
    // Words of an earlier exchange are still coming: drain them, asking the handler to start
    // over, until it falls silent.
    for (uint32_t attempt = 1; attempt <= kSyncAttempts; ++attempt)
    {
        if (attempt < kResynchroniseBefore)
        {
            const uint32_t word = kResynchronise;
            if (DccSend(&word, 1, dccTimeout_ + SendResynchronise) != 1)
            {
                dccUnusable_ = 1;
                return 1;
            }
        }
        uint32_t word = 0;
        // A time-out (1) means the handler has stopped sending, which is the in-step condition.
        // Any word received means another round.
        if (DccReceive(&word, 1, dccTimeout_ + ReceiveWhileSynchronising) == 1)
            return 0;
    }
    dccUnusable_ = 1;
    return 1;
}

uint32_t TdJLinkDriver::DccGetCaps()
{
    if (dccCapabilities_ != 0)
        return dccCapabilities_;
    const uint32_t query = kQuery;
    uint32_t answer = 0;
    // The answer counts only if the receive did not time out and its upper 16 bits equal
    // kCapabilityMark. A fault result (3) is still accepted here.
    if (DccSend(&query, 1, dccTimeout_ + SendCapabilityQuery) == 1 &&
        DccReceive(&answer, 1, dccTimeout_ + ReceiveCapabilities) != 1 && (answer >> 16) == kCapabilityMark)
    {
        dccCapabilities_ = answer;
        return dccCapabilities_;
    }
    // No answer leaves the capabilities at 0, so the next call asks again. The channel, however,
    // is marked unusable.
    dccCapabilities_ = 0;
    dccUnusable_ = 1;
    return 0;
}

int TdJLinkDriver::DccCheckStatus()
{
    // Handlers without the fault-query bit are never asked, and their accesses are reported as
    // fault-free.
    if (!(dccCapabilities_ & kFaultQuery))
        return 0;
    const uint32_t query = kQuery;
    uint32_t answer = 0;
    if (DccSend(&query, 1, dccTimeout_ + SendFaultQuery) != 1 ||
        DccReceive(&answer, 1, dccTimeout_ + ReceiveFaultAnswer) == 1)
    {
        // A failed exchange reports no fault but makes the channel unusable for later accesses.
        dccUnusable_ = 1;
        return 0;
    }
    return (answer & kFaultReported) ? 1 : 0;
}

// Whether the channel applies to this access and can carry it: DccDone when it can.
int TdJLinkDriver::DccChannelCheck()
{
    // On a halted or M-profile core the caller uses the library's own memory access, so this is
    // "not applicable" rather than "unavailable".
    if (IsHalted() || IsMProfile())
        return DccNotApplicable;
    if (Target().IsXScale() || dccUnusable_ || DccSync() != 0)
        return DccUnavailable;
    return DccDone;
}

int TdJLinkDriver::DccRead(uint32_t width, uint32_t address, uint32_t count, uint8_t* buffer)
{
    const int channel = DccChannelCheck();
    if (channel != DccDone)
        return channel;
    const uint32_t caps = DccGetCaps();
    // No 64-bit transfers exist on this channel; 64-bit and capability-less cases are refused
    // before anything is sent.
    if (caps == 0 || width == 64)
        return DccUnavailable;
    uint32_t needed = kReads32;
    uint32_t request = 0x01000001;
    uint32_t unitBytes = 4;
    if (width == 8)
    {
        needed = kReads8;
        request = 0x04000001;
        unitBytes = 1;
    }
    else if (width == 16)
    {
        needed = kReads16;
        request = 0x02000001;
        unitBytes = 2;
    }
    if (!(caps & needed))
        return DccUnavailable;
    // The item count is masked to 14 bits and placed from bit 2 up. For example, a 16-bit read of
    // 10 bytes gives items 5 and request 0x02000001 + (5 << 2) = 0x02000015. Bytes beyond whole
    // items are not requested.
    const uint32_t items = count / unitBytes;
    request += (items & kCountMask) << 2;
    if (width == 8 && (address & 1))
        request |= kOddAddress;
    // The address goes out with bit 0 cleared. For a byte read at an odd address, the odd bit is
    // carried in the request's top bit instead.
    const uint32_t words[2] = {address & ~1u, request};
    if (DccSend(words, 2, dccTimeout_ + SendReadRequest) < 2)
    {
        dccUnusable_ = 1;
        return DccUnavailable;
    }
    std::vector<uint32_t> data(items);
    // A time-out makes the channel unusable, whereas a fault mark only fails this access and
    // leaves the channel in use.
    switch (DccReceive(data.data(), items, dccTimeout_ + ReceiveReadData))
    {
    case 1:
        dccUnusable_ = 1;
        return DccUnavailable;
    case 3:
        return DccFault;
    default:
        break;
    }
    for (uint32_t item = 0; item < items; ++item)
        StoreItem(data[item], unitBytes, buffer + static_cast<size_t>(item) * unitBytes);
    // A handler that sends halves reports faults inline through fault marks, so the separate
    // status query is skipped.
    if (caps & kSendsHalves)
        return DccDone;
    return DccCheckStatus() ? DccFault : DccDone;
}

int TdJLinkDriver::DccWrite(uint32_t width, uint32_t address, const uint8_t* item)
{
    const int channel = DccChannelCheck();
    if (channel != DccDone)
        return channel;
    if (width == 64)
        return DccUnavailable;
    const uint32_t caps = DccGetCaps();
    const uint32_t needed = width == 8 ? kWrites8 : width == 16 ? kWrites16 : kWrites32;
    if (caps == 0 || !(caps & needed))
        return DccUnavailable;
    const uint32_t unitBytes = width == 8 ? 1 : width == 16 ? 2 : 4;
    const auto value = static_cast<uint32_t>(ItemValue(item, unitBytes));
    // The value travels inside the request words, shifted left by two above the low bit. A 32-bit
    // write splits it into two 16-bit halves: 0x12345678 gives 0x000159E1 and 0x100048D1.
    uint32_t words[3] = {address & ~1u, 0, 0};
    uint32_t sent = 2;
    if (width == 8)
        words[1] = (0x40000001 + ((value & 0xFF) << 2)) | ((address & 1) ? kOddAddress : 0);
    else if (width == 16)
        words[1] = 0x20000001 + ((value & 0xFFFF) << 2);
    else
    {
        words[1] = 0x00000001 + ((value & 0xFFFF) << 2);
        words[2] = 0x10000001 + ((value >> 16) << 2);
        sent = 3;
    }
    // A partial send makes the channel unusable. The write may then be done through the library's
    // access instead.
    if (DccSend(words, sent, dccTimeout_ + SendWriteRequest) < sent)
    {
        dccUnusable_ = 1;
        return DccUnavailable;
    }
    library_.Call(&JLinkFunctions::WriteBits);
    return DccCheckStatus() ? DccFault : DccDone;
}

bool TdJLinkDriver::PollTerminalIo(void* sink)
{
    // Only the first sink given is kept. Later calls do not replace it.
    if (!terminalSink_)
        terminalSink_ = sink;
    if (IsMProfile() || Target().IsXScale() || dccUnusable_)
        return false;
    // A handler with known capabilities but without the halves bit does not carry terminal output,
    // so it is not polled.
    if (dccCapabilities_ != 0 && !(dccCapabilities_ & kSendsHalves))
        return false;
    if (library_.Call(&JLinkFunctions::WaitDCCRead, 0u) == 0)
        return false;
    // Up to 40 words are read one at a time, stopping at the first read that returns nothing.
    // Words that are not terminal characters are read and dropped.
    for (uint32_t index = 0; index < kTerminalWords; ++index)
    {
        uint32_t word = 0;
        if (library_.Call(&JLinkFunctions::ReadDCC, &word, 1u,
                          static_cast<int>(dccTimeout_ + ReceiveTerminalWord)) < 1)
            break;
        if (IsTerminalWord(word))
            DccTerminal(word);
    }
    // True means the channel was polled, even if no character came.
    return true;
}
