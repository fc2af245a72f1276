#pragma once
// The driver's own bookkeeping of every code breakpoint placed in the target, whoever places
// it: the break-byte list (one entry per target byte a breakpoint covers) and the request list
// (one entry per breakpoint address whose set or clear is in flight, or which is lifted for
// now). Placing and removing are the target-break operations; this module owns the lists, the
// overlap check, lifting a breakpoint out of the way of a write or a step, the flush that
// finishes interrupted operations, re-planting, the end-of-session check and the breakpoint
// instructions with the rule that tells ARM from Thumb code.
//
// No locks of its own: every caller runs inside an entry that holds the access lock.
#include <cstdint>
#include <memory>
#include <vector>

struct TdBreakConfig
{
    int16_t granule = 2; // bytes from an address that the overlap check and the lift examine
    uint8_t zone = 0;    // written into the requests this module builds
    uint32_t type = 0;   // written into those requests
};

// One target byte under a code breakpoint.
struct TdBreakByte
{
    // Method marks of a start entry.
    static constexpr uint8_t kSoftware = 1;
    static constexpr uint8_t kHardware = 2;
    // Address-form marks of a start entry.
    static constexpr uint8_t kEvenForm = 1;
    static constexpr uint8_t kOddForm = 2;
    static constexpr uint8_t kBothForms = 4;

    uint32_t address = 0;
    uint8_t offset = 0; // position inside the breakpoint; 0 marks the start entry
    bool pending = false;
    uint8_t methodMarks = 0;
    uint8_t formMarks = 0;
    uint16_t length = 0;
    std::unique_ptr<uint32_t> handleCell; // the probe's handle; absent when it holds none
    uint32_t probeKind = 0;
    // Start entry of a breakpoint the probe may place as an instruction: the code it stands on,
    // as memory showed it just before it was placed (`length` bytes), when that could be read.
    bool codeKnown = false;
    uint8_t code[4] = {};

    bool IsStart() const { return offset == 0; }
};

// One breakpoint address with an operation in flight, interrupted, or lifted.
struct TdBreakRequestState
{
    static constexpr uint8_t kStateMask = 0x07;
    static constexpr uint8_t kReserved = 0; // reserved for a set
    static constexpr uint8_t kBytesCreated = 1;
    static constexpr uint8_t kPlaced = 2;
    static constexpr uint8_t kRemoving = 3;
    static constexpr uint8_t kLifted = 4;
    static constexpr uint8_t kSetMark = 0x40;
    static constexpr uint8_t kLiftMark = 0x80;

    uint32_t address = 0;
    uint8_t stateByte = 0;

    uint8_t State() const { return stateByte & kStateMask; }
    bool HasSetMark() const { return (stateByte & kSetMark) != 0; }
    bool HasLiftMark() const { return (stateByte & kLiftMark) != 0; }
    void SetState(uint8_t state) { stateByte = static_cast<uint8_t>((stateByte & ~kStateMask) | state); }
};

// The bytes of a breakpoint instruction in target memory order.
struct TdBreakInstruction
{
    uint8_t bytes[4] = {};
    uint32_t length = 0;
};

// Overlap-check modes.
constexpr int kOverlapForSet = 1;
constexpr int kOverlapForGo = 3;
// Flush modes.
constexpr int kFlushFull = 0;
constexpr int kFlushKeepLifted = 5;

int initBreaks_DH01(const TdBreakConfig& config);
// Granule 2, zone 0, type 0; also makes the lists known to the write hook and installs the
// maker of the detection breakpoint.
void InitDriverBreaks();
const TdBreakConfig& BreakConfig();

TdBreakByte* FindBreakByte(uint32_t address);
TdBreakRequestState* FindBreakRequest(uint32_t address);
TdBreakByte& AddBreakByte(uint32_t address, uint16_t length, uint8_t offset, bool pending, uint8_t formMarks);
TdBreakRequestState& AddBreakRequest(uint32_t address, uint8_t stateByte);
void RemoveBreakByte(uint32_t address);
void RemoveBreakRequest(uint32_t address);

bool breakpointOverlap(uint32_t address, int mode, uint32_t& start);
uint32_t CountPlacedBreakBytes(uint32_t address, uint32_t length);
int forceTmpBreakpoint_DH01(uint32_t address, int unused);
// True when an interrupted operation was found; callers then show warning 31904.
bool flushLockedBreaks_DH01(int mode);
void PrepareStepAtPc(uint32_t pc);
bool ReplantVanishedBreaks();
// The start addresses of the breakpoints placed as instructions (or as the probe chose), in list
// order.
std::vector<uint32_t> SoftwareBreakStarts();
bool RestoreSoftwareBreakpoints();
bool AnyBreakpointsLeft();
void FreeBreakTables();

TdBreakInstruction GetBreakpointInstruction(uint32_t address);
bool IsBreakpointInstructionAt(uint32_t address);
bool IsArmCodeAt(uint32_t address);
bool IsArmCodeAtUnlessMProfile(uint32_t address);
bool IsCpuInThumbState();
