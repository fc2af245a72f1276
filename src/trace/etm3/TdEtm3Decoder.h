#pragma once
// Turns the ETM byte stream of an ETMv3 capture into trace items: executed and not-executed
// Thumb instructions and events, each timed from the time marks of its bytes. Pure: the
// decoder reaches code memory, the exception tables, the interrupt log and the store only
// through its sink, so it runs on recorded streams alone.
#include <cstdint>
#include <span>
#include <vector>

// One decoded item; the same layout is the entry of an ETMv3 fragment.
struct TdEtm3TraceItem
{
    // Bits 3-0: the event type (TdEtm3Event); bit 4: the instruction was not executed.
    uint8_t kind = 0;
    uint8_t zero = 0;
    uint8_t one = 1;
    uint8_t reserved = 0;
    // The low half of the item's time, in time-mark units.
    uint32_t time = 0;
    // An instruction's address (bit 0 clear); the exception number of exception events.
    uint32_t address = 0;
    // Bits 7-0: the resume value of an exception that interrupted this instruction; bit 8: the
    // instruction was cancelled by it.
    uint32_t extra = 0;
};
static_assert(sizeof(TdEtm3TraceItem) == 16);

enum TdEtm3Event : uint8_t
{
    kEtm3Instruction = 0,
    kEtm3TraceOn = 1,
    kEtm3Overflow = 2,
    kEtm3DebugExit = 3,
    kEtm3PeriodicSync = 4,
    kEtm3Trigger = 5,
    kEtm3ExceptionEntry = 6,
    kEtm3ExceptionExit = 7,
};
inline constexpr uint8_t kEtm3NotExecuted = 0x10;
inline constexpr uint32_t kEtm3Cancelled = 0x100;

// One record for the interrupt log.
struct TdEtm3InterruptRecord
{
    uint64_t time = 0;
    uint16_t exceptionNumber = 0;
    // 3 entry, 4 exit.
    uint8_t code = 0;
};

// One packet as the walk saw it: its first bytes, the address and cycle count it left.
struct TdEtm3PacketRecord
{
    uint8_t bytes[11] = {};
    uint8_t length = 0;
    uint32_t address = 0;
    uint32_t cycleCount = 0;
    bool trigger = false;
};

class TdEtm3DecoderSink
{
public:
    virtual ~TdEtm3DecoderSink() = default;
    // The halfword of code at the address; false when it cannot be read.
    virtual bool ReadCodeHalfword(uint32_t address, uint16_t& halfword) = 0;
    virtual void ExceptionEntrySeen(uint32_t address, uint32_t exceptionNumber) = 0;
    virtual void ExceptionReturnSeen(uint32_t address, uint32_t exceptionNumber) = 0;
    virtual bool IsInterruptLogEnabled() = 0;
    virtual void RecordInterrupts(std::vector<TdEtm3InterruptRecord> records) = 0;
    // One fragment's items: at most kMaxFragmentItems.
    virtual void AddFragment(std::span<const TdEtm3TraceItem> items, bool continuesPrevious,
                             uint64_t startTime) = 0;
};

struct TdEtm3DecoderConfig
{
    // The ETM's architecture version (two hexadecimal digits, major + 1 and minor).
    uint32_t etmVersion = 0x35;
    // ETM ID register bit 20: branch address bytes end in six address bits and a flag that
    // exception information follows.
    bool alternativeBranchEncoding = true;
};

// The ARMv7-M exception number of an ETMv3 exception number.
uint32_t TdEtm3MapExceptionNumber(uint32_t etmNumber);
// 2 or 4: the size of the Thumb instruction that begins with the halfword.
uint32_t TdEtm3InstructionSize(uint16_t firstHalfword);

class TdEtm3Decoder
{
public:
    static constexpr size_t kMaxFragmentItems = 60000;

    explicit TdEtm3Decoder(TdEtm3DecoderSink& sink, TdEtm3DecoderConfig config = {})
        : sink_(sink), config_(config)
    {
    }

    void SetConfig(const TdEtm3DecoderConfig& config) { config_ = config; }
    // Forgets the items, events and timing of the capture so far (a new capture).
    void Reset();
    void ResetTimeInterpolation();

    // Decodes one buffer of ETM bytes, `marks` holding one time mark per byte. A buffer that
    // does not continue the one before starts a new segment and is read from its first
    // alignment synchronisation on (it may begin inside a packet); `stop` marks the buffer that
    // ends with the target's stop. `packets`, when given, receives the walk's packet records.
    void Decode(std::span<const uint8_t> bytes, std::span<const uint64_t> marks, bool continuation, bool stop,
                std::vector<TdEtm3PacketRecord>* packets = nullptr);

    uint32_t CurrentExceptionNumber() const { return exceptionNumber_; }
    double AverageTimePerItem() const { return average_; }

private:
    struct Walk;

    void Step(Walk& walk, uint8_t byte, uint64_t mark);
    void Header(Walk& walk, uint8_t header, uint64_t mark);
    void AddressByte(Walk& walk, uint8_t byte);
    void FifthAddressByte(Walk& walk, uint8_t byte);
    void ExceptionByte(Walk& walk, uint8_t byte, uint64_t mark);
    void CycleCountByte(Walk& walk, uint8_t byte);
    void SyncByte(Walk& walk, uint8_t byte, uint64_t mark);
    void Atoms(Walk& walk, uint8_t header, uint64_t mark);
    void CompleteException(Walk& walk, uint32_t resume, uint64_t mark);
    void CompletePacket(Walk& walk);
    void LoseSync(Walk& walk);

    void AddInstruction(Walk& walk, bool executed, uint64_t mark);
    void AddEvent(uint8_t type, uint32_t value, uint32_t resume, bool cancel, uint64_t mark);
    void AddItem(const TdEtm3TraceItem& item, uint64_t mark);
    void Interpolate(uint64_t mark);
    void FinishBlock(bool stop);
    void FlushInterruptEvents();
    void FlushItems();

    struct PendingInterrupt
    {
        uint32_t itemIndex;
        uint16_t exceptionNumber;
        uint8_t code;
    };

    TdEtm3DecoderSink& sink_;
    TdEtm3DecoderConfig config_;
    std::vector<TdEtm3TraceItem> items_;
    std::vector<PendingInterrupt> interrupts_;
    size_t flushThreshold_ = 2048;
    bool continuation_ = false;
    // A packet that could not be read lies between the items decoded and those to come.
    bool gapPending_ = false;
    uint64_t carriedTime_ = 0;
    // Runs of items whose bytes carry the same time mark are spread evenly up to the next
    // later mark; the average time per item times the items left untimed at the end.
    size_t firstUntimed_ = 0;
    uint64_t lastMark_ = 0;
    double average_ = 1.0;
    double averageCount_ = 1.0;
    uint32_t exceptionNumber_ = 0;
};
