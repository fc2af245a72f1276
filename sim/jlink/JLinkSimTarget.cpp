/*
 * Implements the two target models behind the simulated probe. The board model turns run control,
 * registers, breakpoints and watchpoints mostly into 32-bit reads and writes of the core's debug
 * registers through a SimDebugPort. It keeps software breakpoints as BKPT halfwords recorded in
 * planted_ and patches reads and writes so the program sees its own code. Before any run or step
 * it plants again any BKPT the program overwrote, and it steps past one under the PC. It also
 * models the debug and access port registers in its own fields, while the classic model keeps all
 * its state in maps and arrays and executes nothing.
 */
#include "jlink/JLinkSimTarget.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// Each write to kDhcsr below carries kKey in its upper half along with the control bits.
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDcrsr = 0xE000EDF4;
constexpr uint32_t kDcrdr = 0xE000EDF8;
constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kAircr = 0xE000ED0C;
constexpr uint32_t kFpCtrl = 0xE0002000;
constexpr uint32_t kFpComp0 = 0xE0002008;
constexpr uint32_t kDwtComp0 = 0xE0001020;
constexpr uint32_t kDwtStride = 16;

constexpr uint32_t kKey = 0xA05F0000;
constexpr uint32_t kDebugEn = 1u << 0;
constexpr uint32_t kHaltBit = 1u << 1;
constexpr uint32_t kStepBit = 1u << 2;
constexpr uint32_t kMaskInts = 1u << 3;
constexpr uint32_t kSHalt = 1u << 17;
constexpr uint32_t kVcCoreReset = 1u << 0;
constexpr uint32_t kVectorCatchBits = 0x07F1;
constexpr uint32_t kTrcEna = 1u << 24;
constexpr uint32_t kAircrKey = 0x05FA0000;
constexpr uint32_t kSysResetReq = 1u << 2;
constexpr uint32_t kVectReset = 1u << 0;
constexpr uint32_t kRegisterWrite = 1u << 16;
constexpr uint16_t kBkpt = 0xBE00;
// Hardware comparators are tried only for addresses below this; anything higher goes to software
// breakpoints.
constexpr uint32_t kCodeRegionEnd = 0x20000000;
constexpr uint32_t kJtagDpId = 0x4BA00477;
constexpr uint32_t kAhbApId = 0x24770011;

// How long the probe waits for the core to carry out a step, as its own USB timeout would bound
// it: the board runs the step's instruction on the core's thread, and only a host that gives that
// thread no time at all reaches this. A halt or a reset takes effect as it is written.
constexpr std::chrono::seconds kStepTimeout{5};

// The debug register selector of a library register index (M profile).
bool RegisterSelector(uint32_t index, uint32_t& selector)
{
    // Indices 0-18 and 20 map to themselves, 32 to 0x21, and 33-64 to 0x40 onward, so index 35
    // gives 0x42. Index 19, 21-31 and anything above 64 are refused.
    if (index <= 18 || index == 20)
        selector = index;
    else if (index == 32)
        selector = 0x21;
    else if (index >= 33 && index <= 64)
        selector = 0x40 + (index - 33);
    else
        return false;
    return true;
}

// The access port's transfer size (CSW bits 0-2) in bytes.
unsigned TransferSize(uint32_t csw)
{
    // Values 0 and 1 give one and two bytes; every other value, 2 included, gives four.
    switch (csw & 7)
    {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 4;
    }
}

bool AllowsHardware(uint32_t mode)
{
    // Any bit in the top 24 bits of the mode allows a hardware comparator.
    return (mode & 0xFFFFFF00u) != 0;
}

bool AllowsSoftware(uint32_t mode)
{
    // Any of bits 4-7 of the mode allows a software BKPT.
    return (mode & 0xF0u) != 0;
}
} // namespace

// ---- The board ----

JLinkSimBoardTarget::JLinkSimBoardTarget(SimBoard& board)
    : board_(board), port_(board), comparators_(board.Config().fpbCodeComparators, 0),
      watchUnits_(board.Config().dwtComparators, false)
{
}

bool JLinkSimBoardTarget::ProbeGone() const
{
    return board_.Faults().ProbeGone();
}

bool JLinkSimBoardTarget::Read32(uint32_t address, uint32_t& value)
{
    // Only SimAccessResult::Ok counts as success; the kind of failure is dropped.
    return port_.Read32(address, value) == SimAccessResult::Ok;
}

bool JLinkSimBoardTarget::Write32(uint32_t address, uint32_t value)
{
    return port_.Write32(address, value) == SimAccessResult::Ok;
}

bool JLinkSimBoardTarget::Attach()
{
    uint32_t dhcsr = 0;
    // This first read also tests whether the debug port answers; if it fails, Attach fails without
    // touching the core.
    if (!Read32(kDhcsr, dhcsr))
        return false;
    // The probe's reset output idles released: a board that waits in reset for the probe comes
    // out of it as the probe attaches, caught on its reset handler before it runs anything.
    if (board_.ResetAsserted())
        return port_.ReleaseResetCaught() == SimAccessResult::Ok && IsHalted() == 1;
    // Keep the core as it is, halted or running, with debugging enabled.
    return Write32(kDhcsr, kKey | kDebugEn | (dhcsr & kSHalt ? kHaltBit : 0));
}

bool JLinkSimBoardTarget::IsPlanted(uint32_t address) const
{
    return planted_.count(address) != 0;
}

bool JLinkSimBoardTarget::BkptStillAt(uint32_t address)
{
    uint16_t current = 0;
    // True only when the halfword can be read and is still the BKPT; a failed read counts as
    // overwritten.
    return port_.Read16(address, current) == SimAccessResult::Ok && current == kBkpt;
}

bool JLinkSimBoardTarget::ReplantVanished()
{
    // Each planted halfword that is no longer a BKPT becomes the new saved code, and a BKPT is
    // written back over it. The first failing access ends the walk with false, and later entries
    // go unchecked.
    for (auto& [at, saved] : planted_)
    {
        uint16_t current = 0;
        if (port_.Read16(at, current) != SimAccessResult::Ok)
            return false;
        if (current == kBkpt)
            continue;
        saved = current;
        if (port_.Write16(at, kBkpt) != SimAccessResult::Ok)
            return false;
    }
    return true;
}

SimAccessResult JLinkSimBoardTarget::Read(uint32_t address, uint8_t* dst, size_t size, unsigned width,
                                          size_t& moved)
{
    // The patching below is bounded by moved, not by size, so bytes past a failed access are left
    // as they are.
    const SimAccessResult result = port_.ReadBlock(address, dst, size, width, moved);
    // Reads show the code a software breakpoint replaced, never the BKPT itself; where the program
    // wrote over a BKPT they show what it wrote.
    for (const auto& [at, saved] : planted_)
    {
        // Skips breakpoints outside the bytes moved and those the program overwrote. For example,
        // a 3-byte read at 0x100 with a BKPT at 0x102 patches only dst[2], with the low byte of
        // the saved halfword.
        if (at + 2 <= address || at >= address + moved || !BkptStillAt(at))
            continue;
        for (uint32_t byte = 0; byte < 2; ++byte)
            if (at + byte >= address && at + byte - address < moved)
                dst[at + byte - address] = static_cast<uint8_t>(saved >> (8 * byte));
    }
    return result;
}

SimAccessResult JLinkSimBoardTarget::Write(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                                           size_t& moved)
{
    // Which BKPTs the program had already overwritten must be found before the write, because the
    // write itself changes those halfwords.
    std::vector<uint32_t> vanished;
    for (const auto& [at, saved] : planted_)
        if (at + 2 > address && at < address + size && !BkptStillAt(at))
            vanished.push_back(at);
    // The block goes out as given and briefly covers any BKPT inside it; the loop below puts them
    // back.
    const SimAccessResult result = port_.WriteBlock(address, src, size, width, moved);
    // A write over a planted breakpoint changes the code it replaced; the BKPT stays.
    for (auto& [at, saved] : planted_)
    {
        bool touched = false;
        // Each covered byte is merged into saved, with the low byte at the lower address, so a
        // one-byte write at at+1 replaces only saved's high byte.
        for (uint32_t byte = 0; byte < 2; ++byte)
            if (at + byte >= address && at + byte - address < moved)
            {
                const uint32_t shift = 8 * byte;
                saved =
                    static_cast<uint16_t>((saved & ~(0xFFu << shift)) | (src[at + byte - address] << shift));
                touched = true;
            }
        // Over a BKPT the program had already replaced, the memory itself holds the code.
        if (touched && std::find(vanished.begin(), vanished.end(), at) != vanished.end())
            port_.Read16(at, saved);
        // Every touched breakpoint gets its BKPT back whether it had vanished or not, so after a
        // write each planted address holds a BKPT again.
        if (touched)
            port_.Write16(at, kBkpt);
    }
    return result;
}

int JLinkSimBoardTarget::IsHalted()
{
    uint32_t dhcsr = 0;
    // -1 when DHCSR cannot be read, so callers testing for 1 treat no answer as not halted.
    if (!Read32(kDhcsr, dhcsr))
        return -1;
    return (dhcsr & kSHalt) ? 1 : 0;
}

bool JLinkSimBoardTarget::Halt()
{
    // The core halts as the request is written; one that ignores halts has answered it then too.
    if (!Write32(kDhcsr, kKey | kDebugEn | kHaltBit))
        return false;
    // Success is judged by S_HALT as read back, not by the write alone.
    return IsHalted() == 1;
}

bool JLinkSimBoardTarget::ReadPc(uint32_t& pc)
{
    return ReadRegister(15, pc);
}

bool JLinkSimBoardTarget::StepOnce()
{
    // Interrupt masking only changes while the core stays halted, so it goes in first.
    if (!Write32(kDhcsr, kKey | kDebugEn | kHaltBit | kMaskInts) ||
        !Write32(kDhcsr, kKey | kDebugEn | kStepBit | kMaskInts))
        return false;
    // The wait's own result is not checked; the halt status read next decides whether the step
    // completed.
    board_.WaitForRequestsServed(kStepTimeout);
    const bool halted = IsHalted() == 1;
    // The core is left halted with interrupts unmasked even when the step did not complete; only
    // then is the step's result reported.
    return Write32(kDhcsr, kKey | kDebugEn | kHaltBit) && halted;
}

bool JLinkSimBoardTarget::StepOverPlanted()
{
    uint32_t pc = 0;
    // Vanished BKPTs are planted again before the core moves, whether or not it is halted.
    if (!ReplantVanished())
        return false;
    // A running core, an unreadable PC or a PC without a planted breakpoint needs no step-over,
    // and that counts as success.
    if (IsHalted() != 1 || !ReadPc(pc) || !IsPlanted(pc))
        return true;
    const uint16_t saved = planted_[pc];
    // The replaced halfword goes back for one step, and the BKPT is restored afterwards even when
    // the step failed, so the breakpoint stays armed.
    if (port_.Write16(pc, saved) != SimAccessResult::Ok)
        return false;
    const bool stepped = StepOnce();
    return port_.Write16(pc, kBkpt) == SimAccessResult::Ok && stepped;
}

bool JLinkSimBoardTarget::Go(bool maskInterrupts)
{
    if (!StepOverPlanted())
        return false;
    const uint32_t mask = maskInterrupts ? kMaskInts : 0;
    // As in StepOnce, the mask is set in a halted write first, and a second write then clears the
    // halt bit to let the core run.
    return Write32(kDhcsr, kKey | kDebugEn | kHaltBit | mask) && Write32(kDhcsr, kKey | kDebugEn | mask);
}

bool JLinkSimBoardTarget::Step()
{
    // Unlike Go, a step on a core that is not halted fails outright.
    if (IsHalted() != 1 || !ReplantVanished())
        return false;
    uint32_t pc = 0;
    if (ReadPc(pc) && IsPlanted(pc))
        return StepOverPlanted();
    return StepOnce();
}

bool JLinkSimBoardTarget::Reset(int type, bool pin)
{
    uint32_t demcr = 0;
    // Catching the core-reset vector makes the reset end halted on the reset handler; DEMCR is put
    // back afterwards.
    if (!Read32(kDemcr, demcr) || !Write32(kDemcr, demcr | kVcCoreReset))
        return false;
    bool requested = false;
    // The reset line is pulsed for pin resets and type 2. Type 1 writes VECTRESET to AIRCR, and
    // every other type writes SYSRESETREQ.
    if (pin || type == 2)
        requested = port_.PulseReset() == SimAccessResult::Ok;
    else
        requested = Write32(kAircr, kAircrKey | (type == 1 ? kVectReset : kSysResetReq));
    // The reset, and the halt its vector catch makes, take effect as they are asked for.
    const bool halted = IsHalted() == 1;
    // DEMCR is restored even when the reset failed; success needs the request, the halt and the
    // restore all to succeed.
    return Write32(kDemcr, demcr) && requested && halted;
}

bool JLinkSimBoardTarget::ReadRegister(uint32_t index, uint32_t& value)
{
    uint32_t selector = 0;
    // Registers are reachable only while halted: DCRSR selects the register and DCRDR then holds
    // its value.
    if (!RegisterSelector(index, selector) || IsHalted() != 1)
        return false;
    return Write32(kDcrsr, selector) && Read32(kDcrdr, value);
}

bool JLinkSimBoardTarget::WriteRegister(uint32_t index, uint32_t value)
{
    uint32_t selector = 0;
    if (!RegisterSelector(index, selector) || IsHalted() != 1)
        return false;
    // A write puts the value in DCRDR first, then writes DCRSR with the write bit, so index 33
    // writes 0x10040.
    return Write32(kDcrdr, value) && Write32(kDcrsr, selector | kRegisterWrite);
}

uint8_t JLinkSimBoardTarget::SetBreakpoint(uint32_t address, uint32_t mode)
{
    // Bit 0 is dropped, so 0x801 and 0x800 name the same breakpoint.
    address &= ~1u;
    if (AllowsHardware(mode) && address < kCodeRegionEnd)
    {
        // The first comparator holding 0 is taken. The FPB is enabled by one FP_CTRL write the
        // first time any comparator is used.
        for (size_t index = 0; index < comparators_.size(); ++index)
        {
            if (comparators_[index] != 0)
                continue;
            if (!fpbEnabled_ && !Write32(kFpCtrl, 0x3))
                return 0;
            fpbEnabled_ = true;
            uint32_t comp = address | 1u;
            // Revision 2 comparators take the address with bit 0 set. Others take bits 2-28 plus a
            // top bit that picks the halfword, so 0x08000102 becomes 0x88000101.
            if (board_.Config().fpbRevision != 2)
                comp = (address & 0x1FFFFFFC) | ((address & 2) ? 0x80000000u : 0x40000000u) | 1u;
            if (!Write32(kFpComp0 + 4 * static_cast<uint32_t>(index), comp))
                return 0;
            comparators_[index] = address;
            return JLINK_BP_IMPL_BIT_HARDWARE;
        }
    }
    // Reached when no comparator is free or the mode does not allow hardware; without software
    // permission the result is 0.
    if (!AllowsSoftware(mode))
        return 0;
    const SimBoardConfig& config = board_.Config();
    // Flash addresses report the flash bit and any other address the software and RAM bits, both
    // with LOCATED. The range check subtracts first, so flashBase + flashSize never has to fit in
    // 32 bits.
    const uint8_t kind = address >= config.flashBase && address - config.flashBase < config.flashSize
                             ? JLINK_BP_IMPL_BIT_FLASH | JLINK_BP_IMPL_BIT_LOCATED
                             : JLINK_BP_IMPL_BIT_SOFTWARE | JLINK_BP_IMPL_BIT_LOCATED | JLINK_BP_IMPL_BIT_RAM;
    // Setting an already planted address again returns at once, so the saved halfword is never
    // replaced by the BKPT itself.
    if (IsPlanted(address))
        return kind;
    uint16_t saved = 0;
    if (port_.Read16(address, saved) != SimAccessResult::Ok ||
        port_.Write16(address, kBkpt) != SimAccessResult::Ok)
        return 0;
    planted_[address] = saved;
    return kind;
}

void JLinkSimBoardTarget::ClearBreakpoint(uint32_t address, uint8_t implementation)
{
    address &= ~1u;
    // The implementation bits returned by SetBreakpoint choose the path. A hardware clear frees
    // the comparator holding the address, or does nothing when none holds it.
    if (implementation & JLINK_BP_IMPL_BIT_HARDWARE)
    {
        for (size_t index = 0; index < comparators_.size(); ++index)
            if (comparators_[index] == address)
            {
                Write32(kFpComp0 + 4 * static_cast<uint32_t>(index), 0);
                comparators_[index] = 0;
                return;
            }
        return;
    }
    auto planted = planted_.find(address);
    if (planted == planted_.end())
        return;
    // Where the program wrote over the BKPT, its code stays.
    if (BkptStillAt(address))
        port_.Write16(address, planted->second);
    // The entry is dropped whether or not the BKPT was still in memory.
    planted_.erase(planted);
}

int JLinkSimBoardTarget::SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t accessControl,
                                       uint32_t accessControlMask)
{
    for (size_t unit = 0; unit < watchUnits_.size(); ++unit)
    {
        if (watchUnits_[unit])
            continue;
        uint32_t demcr = 0;
        // TRCENA is set in DEMCR each time a unit is taken, before its comparator is programmed.
        if (!Read32(kDemcr, demcr) || !Write32(kDemcr, demcr | kTrcEna))
            return -1;
        // Mask bits set are address bits that do not matter; the comparator ignores that many
        // low bits. Access control bit 0, when not masked, tells a write (1) from a read (0).
        uint32_t ignored = 0;
        // Trailing set bits of addressMask are counted up to 15. A mask of 0x3 gives 2, and 0x5
        // gives 1 because counting stops at the first clear bit.
        while (ignored < 15 && (addressMask >> ignored) & 1u)
            ++ignored;
        // 7 when bit 0 is masked (either access), 6 for writes and 5 for reads.
        const uint32_t function = (accessControlMask & 1u) ? 7u : (accessControl & 1u) ? 6u : 5u;
        const uint32_t base = kDwtComp0 + kDwtStride * static_cast<uint32_t>(unit);
        // The comparator, mask and function registers sit at +0, +4 and +8 of each unit's 16-byte
        // block, so unit 1 starts at 0xE0001030.
        if (!Write32(base, address) || !Write32(base + 4, ignored) || !Write32(base + 8, function))
            return -1;
        watchUnits_[unit] = true;
        return static_cast<int>(unit);
    }
    return -1;
}

void JLinkSimBoardTarget::ClearWatchpoint(int unit)
{
    if (unit < 0 || static_cast<size_t>(unit) >= watchUnits_.size())
        return;
    // Only the function register is zeroed; the comparator's address and mask are left.
    Write32(kDwtComp0 + kDwtStride * static_cast<uint32_t>(unit) + 8, 0);
    watchUnits_[static_cast<size_t>(unit)] = false;
}

bool JLinkSimBoardTarget::WriteVectorCatch(uint32_t bits)
{
    uint32_t demcr = 0;
    // Only the bits in kVectorCatchBits change; TRCENA and the other DEMCR bits are kept.
    return Read32(kDemcr, demcr) && Write32(kDemcr, (demcr & ~kVectorCatchBits) | (bits & kVectorCatchBits));
}

bool JLinkSimBoardTarget::ReadPortRegister(uint8_t index, bool accessPort, uint32_t& value)
{
    // Once the probe is gone, every port access fails.
    if (ProbeGone())
        return false;
    if (!accessPort)
    {
        switch (index)
        {
        case 0:
            value = board_.Config().dpIdcode;
            return true;
        case 1:
            // The power-up requests are acknowledged at once.
            value = dpCtrlStat_ | ((dpCtrlStat_ & 0x50000000u) << 1);
            return true;
        case 2:
            value = dpSelect_;
            return true;
        case 3:
            value = dpReadBuffer_;
            return true;
        default:
            return false;
        }
    }
    switch (index)
    {
    case 0:
        value = apCsw_;
        return true;
    case 1:
        value = apTar_;
        return true;
    case 3:
    {
        // DRW reads one transfer of the CSW size at TAR and puts each byte in the lane TAR
        // selects: a byte read with TAR ending in 2 lands in bits 16-23.
        const unsigned size = TransferSize(apCsw_);
        uint8_t bytes[4] = {};
        size_t moved = 0;
        if (port_.ReadBlock(apTar_, bytes, size, size, moved) != SimAccessResult::Ok)
            return false;
        uint32_t data = 0;
        for (unsigned byte = 0; byte < size; ++byte)
            data |= static_cast<uint32_t>(bytes[byte]) << (8 * ((apTar_ + byte) & 3));
        // The value is also kept as RDBUFF for a later DP read of index 3.
        value = dpReadBuffer_ = data;
        // CSW bits 4-5 equal to 1 advance TAR by the transfer size after each access; other values
        // leave it.
        if (((apCsw_ >> 4) & 3) == 1)
            apTar_ += size;
        return true;
    }
    // Index 63 gives the AP identity; any other AP index reads 0 and still succeeds.
    case 63:
        value = kAhbApId;
        return true;
    default:
        value = 0;
        return true;
    }
}

bool JLinkSimBoardTarget::WritePortRegister(uint8_t index, bool accessPort, uint32_t value)
{
    if (ProbeGone())
        return false;
    if (!accessPort)
    {
        if (index == 1)
            dpCtrlStat_ = value;
        else if (index == 2)
            dpSelect_ = value;
        // Only indices 1 and 2 are writable; other DP indices fail.
        return index == 1 || index == 2;
    }
    switch (index)
    {
    case 0:
        apCsw_ = value;
        return true;
    case 1:
        apTar_ = value;
        return true;
    case 3:
    {
        const unsigned size = TransferSize(apCsw_);
        uint8_t bytes[4] = {};
        for (unsigned byte = 0; byte < size; ++byte)
            bytes[byte] = static_cast<uint8_t>(value >> (8 * ((apTar_ + byte) & 3)));
        size_t moved = 0;
        if (port_.WriteBlock(apTar_, bytes, size, size, moved) != SimAccessResult::Ok)
            return false;
        if (((apCsw_ >> 4) & 3) == 1)
            apTar_ += size;
        return true;
    }
    default:
        // Unknown AP indices are accepted and ignored.
        return true;
    }
}

JLinkIdData JLinkSimBoardTarget::IdData() const
{
    JLinkIdData data{};
    // A single device with a fixed IR length and ID, whatever the board.
    data.deviceCount = 1;
    data.totalIrLength = 4;
    data.firstId = kJtagDpId;
    return data;
}

// ---- The classic core model ----

JLinkSimClassicTarget::JLinkSimClassicTarget(const JLinkSimClassicCore& core)
    : core_(core), registers_(kRegisterCount, 0), etmControl_(core.etmControl)
{
}

size_t JLinkSimBoardTarget::ReadSwo(uint8_t* dst, size_t maxBytes)
{
    size_t got = 0;
    // A failed SWO read reports 0 bytes.
    return port_.ReadSwo(dst, maxBytes, got) == SimAccessResult::Ok ? got : 0;
}

SimAccessResult JLinkSimClassicTarget::Read(uint32_t address, uint8_t* dst, size_t size, unsigned,
                                            size_t& moved)
{
    // Bytes never written read as 0. Width is ignored, and the whole size always moves.
    for (size_t offset = 0; offset < size; ++offset)
    {
        auto byte = memory_.find(address + static_cast<uint32_t>(offset));
        dst[offset] = byte == memory_.end() ? 0 : byte->second;
    }
    moved = size;
    return SimAccessResult::Ok;
}

SimAccessResult JLinkSimClassicTarget::Write(uint32_t address, const uint8_t* src, size_t size, unsigned,
                                             size_t& moved)
{
    for (size_t offset = 0; offset < size; ++offset)
        memory_[address + static_cast<uint32_t>(offset)] = src[offset];
    moved = size;
    return SimAccessResult::Ok;
}

bool JLinkSimClassicTarget::Halt()
{
    halted_ = true;
    return true;
}

bool JLinkSimClassicTarget::Go(bool)
{
    halted_ = false;
    return true;
}

bool JLinkSimClassicTarget::Step()
{
    // A step fails while running; otherwise it only advances the PC by 4, and nothing is executed.
    if (!halted_)
        return false;
    registers_[kPcIndex] += 4;
    return true;
}

bool JLinkSimClassicTarget::Reset(int, bool)
{
    // A reset of any type leaves the core halted with PC 0; other registers keep their values.
    halted_ = true;
    registers_[kPcIndex] = 0;
    return true;
}

bool JLinkSimClassicTarget::ReadRegister(uint32_t index, uint32_t& value)
{
    // Every register needs the core halted. Indices from kFirstFpuIndex up also need fpuReadable
    // in the core description.
    if (!halted_ || index >= kRegisterCount || (index >= kFirstFpuIndex && !core_.fpuReadable))
        return false;
    value = registers_[index];
    return true;
}

bool JLinkSimClassicTarget::WriteRegister(uint32_t index, uint32_t value)
{
    if (!halted_ || index >= kRegisterCount || (index >= kFirstFpuIndex && !core_.fpuReadable))
        return false;
    registers_[index] = value;
    return true;
}

uint8_t JLinkSimClassicTarget::SetBreakpoint(uint32_t, uint32_t mode)
{
    // The two watch units of the EmbeddedICE serve as hardware breakpoints.
    if (AllowsHardware(mode) && breakpoints_ < 2)
    {
        // At most two hardware breakpoints are counted; the address is not recorded.
        ++breakpoints_;
        return JLINK_BP_IMPL_BIT_HARDWARE;
    }
    return AllowsSoftware(mode) ? JLINK_BP_IMPL_BIT_SOFTWARE : 0;
}

void JLinkSimClassicTarget::ClearBreakpoint(uint32_t, uint8_t implementation)
{
    // The count drops for any hardware implementation bit, without the address being looked at.
    if ((implementation & JLINK_BP_IMPL_BIT_HARDWARE) && breakpoints_ > 0)
        --breakpoints_;
}

int JLinkSimClassicTarget::SetWatchpoint(uint32_t, uint32_t, uint32_t, uint32_t)
{
    // Takes the first free unit of the two; the address and access arguments are not kept.
    for (int unit = 0; unit < 2; ++unit)
        if (!watchUnits_[unit])
        {
            watchUnits_[unit] = true;
            return unit;
        }
    return -1;
}

void JLinkSimClassicTarget::ClearWatchpoint(int unit)
{
    if (unit == 0 || unit == 1)
        watchUnits_[unit] = false;
}

bool JLinkSimClassicTarget::WriteVectorCatch(uint32_t bits)
{
    // Vector catch is kept in EmbeddedICE register 2, so ReadIce(2) shows it.
    ice_[2] = bits;
    return true;
}

uint32_t JLinkSimClassicTarget::Cp15Key(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2)
{
    // Packs the four fields into one key with crn in the top byte, so crn 1, crm 0, op1 0, op2 2
    // give 0x01000002.
    return (uint32_t{crn} << 24) | (uint32_t{crm} << 16) | (uint32_t{op1} << 8) | op2;
}

bool JLinkSimClassicTarget::ReadCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t& value)
{
    if (!halted_)
        return false;
    auto found = cp15_.find(Cp15Key(crn, crm, op1, op2));
    // While halted, a register never written reads as 0.
    value = found == cp15_.end() ? 0 : found->second;
    return true;
}

bool JLinkSimClassicTarget::WriteCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value)
{
    if (!halted_)
        return false;
    cp15_[Cp15Key(crn, crm, op1, op2)] = value;
    return true;
}

uint32_t JLinkSimClassicTarget::ReadIce(int index)
{
    // Out-of-range indices read as 0.
    return index >= 0 && index < 32 ? ice_[index] : 0;
}

bool JLinkSimClassicTarget::WriteIce(int index, uint32_t value)
{
    if (index < 0 || index >= 32)
        return false;
    ice_[index] = value;
    return true;
}

JLinkIdData JLinkSimClassicTarget::IdData() const
{
    JLinkIdData data{};
    data.deviceCount = 1;
    data.totalIrLength = core_.irLength;
    data.firstId = core_.jtagId;
    data.coreKind = core_.coreKind;
    return data;
}

uint32_t JLinkSimClassicTarget::ReadEtm(uint32_t index)
{
    // Indices 1, 5 and 0x79 always answer from the core description, so writes to them are stored
    // but never read back. Index 0 answers the writable control copy, and the rest answer earlier
    // writes or 0.
    switch (index)
    {
    case 0:
        return etmControl_;
    case 1:
        return core_.etmConfiguration;
    case 5:
        return core_.etmSystemConfiguration;
    case 0x79:
        return core_.etmId;
    default:
    {
        const auto found = etmRegisters_.find(index);
        return found == etmRegisters_.end() ? 0 : found->second;
    }
    }
}

void JLinkSimClassicTarget::WriteEtm(uint32_t index, uint32_t value)
{
    if (index == 0)
        etmControl_ = value;
    else
        etmRegisters_[index] = value;
}

uint32_t JLinkSimClassicTarget::ReadEtb(uint32_t index)
{
    // Only the first three indices come from the core description; the rest read 0.
    switch (index)
    {
    case 0:
        return core_.etbIdentity;
    case 1:
        return core_.etbDepth;
    case 2:
        return core_.etbWidth;
    default:
        return 0;
    }
}

void JLinkSimClassicTarget::SetRegister(uint32_t index, uint32_t value)
{
    // Unlike WriteRegister, this ignores the halt state; an index out of range is ignored.
    if (index < kRegisterCount)
        registers_[index] = value;
}

uint32_t JLinkSimClassicTarget::Register(uint32_t index) const
{
    // Also ignores the halt state; an index out of range reads as 0.
    return index < kRegisterCount ? registers_[index] : 0;
}

void JLinkSimClassicTarget::SetCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value)
{
    cp15_[Cp15Key(crn, crm, op1, op2)] = value;
}
