// Target control of the device layer: debug mode, core state, halt, run, step, reset with
// vector catch, and code breakpoints in the FPB or as BKPT halfwords in RAM.
#include "stlink/DbgDev.h"

#include "stlink/DbgDevTrace.h"
#include "win/WinSleep.h"
#include "win/WinTicks.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
// DHCSR writes take effect only with this key in the upper halfword, so every DHCSR write below
// ORs it in.
constexpr uint32_t kKey = 0xA05F0000;
constexpr uint32_t kDebugEn = 1u << 0;
constexpr uint32_t kHalt = 1u << 1;
constexpr uint32_t kStep = 1u << 2;
constexpr uint32_t kMaskInts = 1u << 3;
// The S_ bits appear only in values read back. They share the upper half with the write key, which
// is why DhcsrControl strips them.
constexpr uint32_t kSRegRdy = 1u << 16;
constexpr uint32_t kSHalt = 1u << 17;
constexpr uint32_t kSSleep = 1u << 18;
constexpr uint32_t kSLockup = 1u << 19;
constexpr uint32_t kSRetireSt = 1u << 24;
constexpr uint32_t kSResetSt = 1u << 25;
constexpr uint32_t kAircrKey = 0x05FA0000;
constexpr uint32_t kSysResetReq = 1u << 2;
constexpr uint32_t kVectReset = 1u << 0;
// With this DEMCR bit set, the core halts on the reset vector; ResetCore sets it before a reset
// and clears it afterwards.
constexpr uint32_t kVcCoreReset = 1u << 0;
constexpr uint16_t kBkpt = 0xBEBE;
// One limit for halt, step and reset polling; ResetCore's trace prints it in whole seconds.
constexpr uint32_t kTimeLimitMs = 2000;
constexpr uint32_t kRegisterXpsr = 16;
constexpr uint32_t kThumbState = 0x01000000;
// From this firmware on a JTAG debug entry is not followed at once by a halt request.
constexpr DbgFirmwareGate kJtagEntryWithoutHalt{DbgFamily::Version2, 15};

// A DHCSR value read back carries status bits in its upper half, where a write needs the key.
uint32_t DhcsrControl(uint32_t value)
{
    // Example: a read of 0x00030003 (halted, registers ready) gives 0x0003, the control bits to
    // write back with the key.
    return value & 0xFFFFu;
}

// A poll that must look again waits about as long as one round trip of a real probe takes, so
// that a core which stays in reset for the whole time limit is not polled thousands of times
// a millisecond.
constexpr uint32_t kPollPauseMs = 1;

class Deadline
{
public:
    explicit Deadline(uint64_t milliseconds) : m_start(GetTickCount64()), m_limit(milliseconds) {}
    // Unsigned tick arithmetic. A limit of 0 has passed at the first check, which makes
    // WaitForReset(0) a single look.
    bool Passed() const { return GetTickCount64() - m_start >= m_limit; }

private:
    uint64_t m_start;
    uint64_t m_limit;
};
} // namespace

int DbgDev::InitDebug(bool swd, bool connectUnderReset, bool attach, uint32_t ap, bool systemReset)
{
    // 1. Leave whatever mode the probe is in.
    if (int result = ReadCurrentMode())
    {
        m_debugMode = false;
        return result;
    }
    // Mode 1 needs no exit and mode 3 uses the F4 exit. Mode 2 is left as it is and keeps
    // m_debugMode; every other mode, including the initial 255, uses the F3 exit.
    if (m_mode == 1)
        m_debugMode = false;
    else if (m_mode == 3)
    {
        m_debugMode = false;
        if (int result = ExitModeF4())
            return result;
        m_mode = 1;
    }
    else if (m_mode != 2)
    {
        m_debugMode = false;
        if (int result = ExitModeF3())
            return result;
        m_mode = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // 2-4. Clock, voltage, and the reset pin when connecting under reset.
    int clock = swd ? SetSwdClock(m_swdIndex) : SetJtagClock(m_jtagIndex);
    // A clock failure other than NotSupported does not stop initialisation: it only skips the
    // voltage read and the reset pin.
    if (clock == DbgResult::Ok || clock == DbgResult::NotSupported)
    {
        float volts = 0;
        int voltage = ReadTargetVoltage(&volts);
        if ((voltage == DbgResult::Ok || voltage == DbgResult::NotSupported) && m_v2Family &&
            connectUnderReset && !attach)
        {
            // The pin stays asserted through debug entry. ResetCore releases it later, since
            // InitDebug calls it with pin true unless attaching.
            if (int result = TargetHardReset(0))
                return result;
        }
    }

    // 5. Debug mode.
    if (int result = EnterDebugMode(swd))
    {
        DbgTrace("Error (%d) while initializing ST-Link in %s mode", result, swd ? "SWD" : "JTAG");
        return result;
    }
    // This is set before steps 6-8, so ShutdownDebug still exits debug mode if one of them fails.
    m_debugMode = true;

    // 6-8.
    int result = DbgResult::Ok;
    // JTAG entry on firmware older than the gate is followed at once by a halt request. SWD and
    // newer firmware skip this.
    if (!swd && !DbgFirmwareHas(kJtagEntryWithoutHalt, m_version.v, m_version.j, m_v2Family))
        result = WriteDebug32(kDhcsr, kKey | kDebugEn | kHalt, ap);
    if (result == DbgResult::Ok && Has(DbgCommandId::AccessPort))
        result = OpenAccessPort(ap);
    if (result == DbgResult::Ok)
        result = attach ? WriteDebug32(kDhcsr, kKey | kDebugEn, ap) : HaltCore(!connectUnderReset, ap);

    // 9.
    if ((result == DbgResult::Ok || result == DbgResult::StillInReset) && !attach)
        return ResetCore(true, ap, systemReset);
    return result;
}

int DbgDev::ShutdownDebug(uint32_t ap)
{
    // Cleared first, so the next breakpoint call reads FP_CTRL again, even when this call returns
    // early.
    m_fpbRead = false;
    if (ap != 0 && !Has(DbgCommandId::AccessPort))
    {
        DbgTrace("Access point !=0 not supported by this FW version, close opened connection");
        return DbgResult::NotSupported;
    }
    if (!m_open)
        return DbgResult::Ok;
    int result = ReadCurrentMode();
    if (result == DbgResult::Ok && m_mode == 2 && m_debugMode)
    {
        // A key-only DHCSR write clears C_DEBUGEN and C_HALT, letting the core run. ExitDebugMode
        // is still sent after a failure here, and the first error wins.
        result = Has(DbgCommandId::AccessPort) ? CloseAccessPort(ap) : WriteDebug32(kDhcsr, kKey, ap);
        int exited = ExitDebugMode();
        if (result == DbgResult::Ok)
            result = exited;
        m_debugMode = false;
    }
    return result;
}

int DbgDev::ReadCoreStatus(CoreState* state, uint32_t ap)
{
    if (!state)
        return DbgResult::BadArgument;
    uint32_t dhcsr = 0;
    if (int result = ReadDebug32(kDhcsr, &dhcsr, ap))
        return result;
    // Checked in priority order. For example, DHCSR 0x02030003 has both S_RESET_ST and S_HALT and
    // reports InReset.
    if (dhcsr & kSResetSt)
        *state = CoreState::InReset;
    else if (dhcsr & kSHalt)
        *state = CoreState::Halted;
    else if (dhcsr & kSLockup)
        *state = CoreState::Lockup;
    else if (dhcsr & kSSleep)
        *state = CoreState::Sleeping;
    else
        *state = CoreState::Running;
    return DbgResult::Ok;
}

int DbgDev::HaltCore(bool wait, uint32_t ap)
{
    Deadline deadline(kTimeLimitMs);
    CoreState state = CoreState::Running;
    int result = DbgResult::Ok;
    for (;;)
    {
        // The halt request is written again on every pass, not only once.
        result = WriteDebug32(kDhcsr, kKey | kDebugEn | kHalt, ap);
        if (result == DbgResult::Ok)
            result = ReadCoreStatus(&state, ap);
        // With wait false there is exactly one write and one look. With wait true it polls every
        // millisecond until halted or 2 s have passed.
        if (!wait || result != DbgResult::Ok || state == CoreState::Halted || deadline.Passed())
            break;
        Sleep(kPollPauseMs);
    }

    if (result != DbgResult::Ok || state == CoreState::Halted)
        return result;
    // A core seen in reset gets one more look. It only counts as halted if that look shows it
    // halted.
    if (state == CoreState::InReset)
    {
        // A look that failed says nothing about the core: its failure is the answer.
        if (int reread = ReadCoreStatus(&state, ap))
            return reread;
        if (state == CoreState::InReset)
            return DbgResult::StillInReset;
        return state == CoreState::Halted ? DbgResult::Ok : DbgResult::NotHalted;
    }
    return DbgResult::NotHalted;
}

int DbgDev::RunCore(bool maskInterrupts, uint32_t ap)
{
    // Writing without C_HALT releases a halted core. C_MASKINTS chooses whether interrupts stay
    // masked while it runs.
    return WriteDebug32(kDhcsr, kKey | kDebugEn | (maskInterrupts ? kMaskInts : 0), ap);
}

int DbgDev::StepCore(bool maskInterrupts, uint32_t ap)
{
    uint32_t dhcsr = 0;
    if (int result = ReadDebug32(kDhcsr, &dhcsr, ap))
        return result;
    // Interrupt masking only changes while C_HALT stays set, so it goes in first.
    if (int result = WriteDebug32(kDhcsr, DhcsrControl(dhcsr) | kKey | kMaskInts, ap))
        return result;
    uint32_t step = kKey | kDebugEn | kStep | (maskInterrupts ? kMaskInts : 0);
    if (int result = WriteDebug32(kDhcsr, step, ap))
        return result;
    if (int result = ReadDebug32(kDhcsr, &dhcsr, ap))
        return result;
    // If none of these bits is set, the read is taken to show no step, and UnknownStatus is
    // returned.
    if (!(dhcsr & (kSRetireSt | kSHalt | kSRegRdy | kDebugEn)))
        return DbgResult::UnknownStatus;
    Deadline deadline(kTimeLimitMs);
    // The wait continues while reads keep showing S_RETIRE_ST, at most 2 s.
    while (dhcsr & kSRetireSt)
    {
        if (deadline.Passed())
            return DbgResult::UnknownStatus;
        if (int result = ReadDebug32(kDhcsr, &dhcsr, ap))
            return result;
    }
    if (int result = ReadDebug32(kDhcsr, &dhcsr, ap))
        return result;
    // The core stays in its read-back control state, with C_STEP and C_MASKINTS cleared, so the
    // next run is not another single step.
    return WriteDebug32(kDhcsr, (DhcsrControl(dhcsr) & ~(kStep | kMaskInts)) | kKey, ap);
}

int DbgDev::WaitForReset(uint32_t seconds, uint32_t ap)
{
    // The 64-bit product avoids overflow. Each pass makes one status read, then pauses 1 ms.
    Deadline deadline(uint64_t{seconds} * 1000);
    for (;;)
    {
        CoreState state = CoreState::Running;
        if (int result = ReadCoreStatus(&state, ap))
            return result;
        if (state == CoreState::InReset)
            return DbgResult::Ok;
        if (deadline.Passed())
            return DbgResult::ResetTimeout;
        Sleep(kPollPauseMs);
    }
}

int DbgDev::ResetCore(bool pin, uint32_t ap, bool systemReset)
{
    // 1. Catch the reset vector.
    int demcr = WriteDebug32(kDemcr, kVcCoreReset, ap);
    // If the DEMCR write fails, step 3 is skipped and its error becomes the result.
    int result = demcr;

    // 2. A core the pin holds in reset needs no reset request.
    bool heldByPin = pin && WaitForReset(0, ap) == DbgResult::Ok && WaitForReset(0, ap) == DbgResult::Ok;

    // 3. Reset request.
    if (!heldByPin && demcr == DbgResult::Ok)
    {
        result = WriteDebug32(kAircr, kAircrKey | (systemReset ? kSysResetReq : kVectReset), ap);
        if (!m_v2Family)
        {
            uint32_t aircr = 0;
            // The result of this read is ignored.
            ReadDebug32(kAircr, &aircr, ap);
        }
        if (result == DbgResult::Ok)
            result = WaitForReset(2, ap);
    }

    // 4. Release the pin.
    if (m_v2Family && pin)
    {
        // The pin is released even after an earlier failure, but only a first error replaces the
        // result.
        int released = TargetHardReset(1);
        if (result == DbgResult::Ok && released != DbgResult::Ok)
            result = released;
    }

    // 5. Wait for the core to leave reset and stop on the caught vector.
    bool halted = false;
    if (result == DbgResult::Ok)
    {
        Deadline deadline(kTimeLimitMs);
        for (;;)
        {
            CoreState state = CoreState::Running;
            // A failed status read ends the wait with its error.
            if (int read = ReadCoreStatus(&state, ap))
            {
                result = read;
                break;
            }
            if (state == CoreState::InReset)
            {
                if (deadline.Passed())
                {
                    DbgTrace("Target reset still active after %d seconds",
                             static_cast<int>(kTimeLimitMs / 1000));
                    result = DbgResult::StillInReset;
                    break;
                }
                Sleep(kPollPauseMs);
                continue;
            }
            if (state == CoreState::Halted)
            {
                halted = true;
                break;
            }
            if (state == CoreState::Lockup)
            {
                DbgTrace("Device is lockup; workaround: set Halt bit again");
                // Lockup gets one more halt write and one more look before NotHalted is returned.
                if (int write = WriteDebug32(kDhcsr, kKey | kDebugEn | kHalt, ap))
                    return write;
                if (ReadCoreStatus(&state, ap) == DbgResult::Ok && state == CoreState::Halted)
                {
                    DbgTrace("Workaround OK: device is now Halted");
                    halted = true;
                    break;
                }
                DbgTrace("Workaround KO: device still not Halted");
                return DbgResult::NotHalted;
            }
            // Running or sleeping here means the vector catch did not stop the core.
            DbgTrace("Target was reset but core is not halted");
            return DbgResult::NotHalted;
        }
    }

    // 6. Thumb state for the caught vector, and vector catch off again.
    if (halted || result == DbgResult::StillInReset)
    {
        // The T bit is set in xPSR so the core executes Thumb from the caught vector. A write
        // error replaces only an Ok result.
        int xpsr = WriteCoreRegister(kRegisterXpsr, kThumbState, ap);
        if (result == DbgResult::Ok && xpsr != DbgResult::Ok)
            result = xpsr;
        if (result == DbgResult::Ok || result == DbgResult::StillInReset)
        {
            // Vector catch is cleared even when the core is still in reset. A failure of this
            // write replaces the result.
            int cleared = WriteDebug32(kDemcr, 0, ap);
            return cleared != DbgResult::Ok ? cleared : result;
        }
    }
    return result;
}

int DbgDev::ReadFpbInfo(uint32_t ap)
{
    if (m_fpbRead)
        return DbgResult::Ok;
    uint32_t control = 0;
    if (int result = ReadDebug32(kFpCtrl, &control, ap))
        return result;
    // A value above 0x0FFFFFFF has a nonzero top nibble, which is taken as revision 2.
    m_fpbRevision2 = control > 0x0FFFFFFFu;
    // Bits 7:4 give the count, capped at 10. For example, 0x10000260 gives revision 2 and (0x260
    // >> 4) & 0xF = 6 comparators.
    m_comparatorCount = static_cast<uint16_t>(std::min<uint32_t>((control >> 4) & 0xF, kMaxComparators));
    m_fpbRead = true;
    return DbgResult::Ok;
}

int DbgDev::ProgramComparator(uint32_t index, uint32_t ap)
{
    if (index >= m_comparatorCount)
        return DbgResult::BadArgument;
    const DbgFpbEntry& entry = m_fpb[index];
    uint32_t value = 0;
    // A free entry writes 0, which disables that comparator.
    if (entry.state == 0)
        value = 0;
    else if (m_fpbRevision2)
        value = entry.address | 1u;
    else
    {
        // Revision 1 matches a word and says by REPLACE which halfwords break.
        uint32_t replace = entry.state == 2 ? 0xC0000001u : (entry.address & 2u) ? 0x80000001u : 0x40000001u;
        // Example: address 0x08000106 with one halfword gives 0x08000104 | 0x80000001 =
        // 0x88000105. Both halfwords give REPLACE 0xC0000001.
        value = (entry.address & 0x1FFFFFFCu) | replace;
    }
    if (int result = WriteDebug32(kFpComp0 + 4 * index, value, ap))
        return result;
    // FP_CTRL gets 3 after every comparator write, which keeps the unit enabled.
    return WriteDebug32(kFpCtrl, 3, ap);
}

int DbgDev::ProgramTouched(int index, uint32_t ap)
{
    // -1 means no entry was changed, so nothing is written and the result is Ok.
    return index < 0 ? DbgResult::Ok : ProgramComparator(static_cast<uint32_t>(index), ap);
}

int DbgDev::ReadHalfword(uint32_t address, uint16_t& value, uint32_t ap)
{
    uint8_t bytes[2] = {};
    const int result = ReadMemAny(address, bytes, 2, nullptr, ap);
    // The two bytes are assembled little-endian, the same order WriteHalfword splits them in.
    value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return result;
}

int DbgDev::WriteHalfword(uint32_t address, uint16_t value, uint32_t ap)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    return WriteMemAny(address, bytes, 2, nullptr, ap);
}

// What the BKPT replaces is taken when it goes in: the program may have written the address
// since the breakpoint was recorded (start-up code that copies a function to RAM does).
int DbgDev::PlantBkpt(DbgSoftwareBreakpoint& breakpoint, uint32_t ap)
{
    uint16_t current = 0;
    if (int result = ReadHalfword(breakpoint.address, current, ap))
        return result;
    // If the BKPT is already there, saved keeps the earlier halfword instead of copying the BKPT
    // into it.
    if (current != kBkpt)
    {
        // A planted breakpoint whose halfword is no longer the BKPT was overwritten by the
        // program, and its address is noted.
        if (breakpoint.planted)
            NoteWrittenOver(breakpoint.address);
        breakpoint.saved = current;
    }
    const int result = WriteHalfword(breakpoint.address, kBkpt, ap);
    // planted stays true once a write has succeeded, and is never reset by a later failure.
    breakpoint.planted = breakpoint.planted || result == DbgResult::Ok;
    return result;
}

// A halfword that is no longer the BKPT is the program's own: writing the saved one over it
// would destroy what the program put there.
int DbgDev::RestoreHalfword(uint32_t address, uint16_t saved, uint32_t ap)
{
    uint16_t current = 0;
    if (int result = ReadHalfword(address, current, ap))
        return result;
    // A read failure returns without writing.
    return current == kBkpt ? WriteHalfword(address, saved, ap) : DbgResult::Ok;
}

int DbgDev::SetBreakpoint(uint32_t address, bool apply, uint32_t ap)
{
    if (TakesSoftwareBreakpoint(address))
    {
        auto listed = std::find_if(m_softwareBreakpoints.begin(), m_softwareBreakpoints.end(),
                                   [&](const DbgSoftwareBreakpoint& b) { return b.address == address; });
        // Only an address not yet listed is recorded. Setting it again keeps the saved halfword
        // and only plants again when apply is true.
        if (listed == m_softwareBreakpoints.end())
        {
            uint16_t saved = 0;
            if (int result = ReadHalfword(address, saved, ap))
                return result;
            // The entry starts unplanted. Its saved halfword is read again when PlantBkpt puts the
            // BKPT in.
            m_softwareBreakpoints.push_back({address, saved});
            listed = std::prev(m_softwareBreakpoints.end());
        }
        return apply ? PlantBkpt(*listed, ap) : DbgResult::Ok;
    }

    if (int result = ReadFpbInfo(ap))
        return result;
    // Bit 0 is dropped, so 0x08000101 and 0x08000100 are the same breakpoint.
    uint32_t halfword = address & ~1u;
    int touched = -1;
    for (size_t i = 0; i < m_fpb.size() && touched < 0; ++i)
    {
        DbgFpbEntry& entry = m_fpb[i];
        if (entry.state == 0)
            continue;
        if (m_fpbRevision2)
        {
            if (entry.address == halfword)
                touched = static_cast<int>(i);
        }
        else if ((entry.address & ~3u) == (halfword & ~3u))
        {
            // Revision 1 shares a comparator per word. For example, an entry at 0x08000100 with
            // state 1 plus a new 0x08000102 gives state 2 with second 0x08000102.
            if (entry.address != halfword && entry.state == 1)
            {
                entry.state = 2;
                entry.second = halfword;
            }
            touched = static_cast<int>(i);
        }
    }
    if (touched < 0)
    {
        // When all comparators are in use, the call fails before any search.
        if (m_fpbUsed >= m_comparatorCount)
            return DbgResult::NoComparator;
        // Only the first m_comparatorCount slots are handed out, even though the array holds 10.
        for (size_t i = 0; i < m_comparatorCount; ++i)
            if (m_fpb[i].state == 0)
            {
                m_fpb[i] = {halfword, 0, 1};
                ++m_fpbUsed;
                touched = static_cast<int>(i);
                break;
            }
        if (touched < 0)
            return DbgResult::NoComparator;
    }
    // With apply false, only the table changes; ApplyBreakpoints writes it later.
    return apply ? ProgramTouched(touched, ap) : DbgResult::Ok;
}

int DbgDev::ClearBreakpoint(uint32_t address, bool apply, uint32_t ap)
{
    if (TakesSoftwareBreakpoint(address))
    {
        auto listed = std::find_if(m_softwareBreakpoints.begin(), m_softwareBreakpoints.end(),
                                   [&](const DbgSoftwareBreakpoint& b) { return b.address == address; });
        if (listed == m_softwareBreakpoints.end())
            return DbgResult::NotListed;
        const uint16_t saved = listed->saved;
        // The entry is removed before the restore. If the restore fails, the breakpoint is already
        // gone from the list.
        m_softwareBreakpoints.erase(listed);
        return RestoreHalfword(address, saved, ap);
    }

    uint32_t halfword = address & ~1u;
    int touched = -1;
    // The scan does not stop at a match. An FPB address not found leaves touched at -1 and returns
    // Ok, not NotListed.
    for (size_t i = 0; i < m_fpb.size(); ++i)
    {
        DbgFpbEntry& entry = m_fpb[i];
        if (entry.state != 0 && entry.address == halfword)
        {
            if (entry.state == 1)
            {
                entry = {};
                --m_fpbUsed;
            }
            else
            {
                // The second halfword moves up to be the entry's only address.
                entry = {entry.second, 0, 1};
            }
            touched = static_cast<int>(i);
        }
        else if (!m_fpbRevision2 && entry.state == 2 && entry.second == halfword)
        {
            // Clearing the second halfword returns a revision-1 entry to state 1.
            entry.state = 1;
            entry.second = 0;
            touched = static_cast<int>(i);
        }
    }
    return apply ? ProgramTouched(touched, ap) : DbgResult::Ok;
}

int DbgDev::ApplyBreakpoints(uint32_t ap)
{
    // The call refuses without an open probe, before any target access.
    if (!m_open)
        return DbgResult::ProbeStatus;
    // The first failing plant stops the call, and the comparators are then not programmed.
    for (auto& breakpoint : m_softwareBreakpoints)
        if (int result = PlantBkpt(breakpoint, ap))
            return result;
    if (int result = ReadFpbInfo(ap))
        return result;
    // Every comparator up to the count is written, free ones with 0, so stale entries in the
    // target are disabled.
    for (uint32_t i = 0; i < m_comparatorCount; ++i)
        if (int result = ProgramComparator(i, ap))
            return result;
    return DbgResult::Ok;
}

void DbgDev::NoteWrittenOver(uint32_t address)
{
    // Each address is noted once.
    if (!WasWrittenOver(address))
        m_writtenOver.push_back(address);
}

bool DbgDev::WasWrittenOver(uint32_t address) const
{
    return std::find(m_writtenOver.begin(), m_writtenOver.end(), address) != m_writtenOver.end();
}

int DbgDev::RemoveBreakpoints(uint32_t ap)
{
    if (!m_open)
        return DbgResult::ProbeStatus;
    // Every step runs despite earlier failures, and the first error is returned.
    int first = DbgResult::Ok;
    auto keep = [&first](int result)
    {
        if (first == DbgResult::Ok)
            first = result;
    };
    for (const auto& breakpoint : m_softwareBreakpoints)
    {
        uint16_t current = 0;
        const int read = ReadHalfword(breakpoint.address, current, ap);
        keep(read);
        if (read != DbgResult::Ok)
            continue;
        // Only a halfword still holding the BKPT is restored. Anything else is the program's own
        // and is left alone.
        if (current == kBkpt)
            keep(WriteHalfword(breakpoint.address, breakpoint.saved, ap));
        else if (breakpoint.planted)
            NoteWrittenOver(breakpoint.address);
    }
    // Both tables are emptied whatever the errors, so breakpoints whose restore failed are
    // forgotten.
    m_softwareBreakpoints.clear();
    m_fpb = {};
    m_fpbUsed = 0;
    // Each comparator up to the count is zeroed. FP_CTRL is not written here and m_fpbRead stays
    // set.
    for (uint32_t i = 0; i < m_comparatorCount; ++i)
        keep(WriteDebug32(kFpComp0 + 4 * i, 0, ap));
    return first;
}
