#include "target/SimBoardCore.h"

#include "target/SimBusAccess.h"
#include "target/SimHints.h"
#include "target/SimItState.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
constexpr uint32_t kScsBase = 0xE000E000;
constexpr uint32_t kDbgmcuIdcode = 0xE0042000;
constexpr uint32_t kBlockSize = 0x1000;

// Interrupt numbers the engine reports (its own exception codes).
constexpr uint32_t kEngineSvc = 2;
constexpr uint32_t kEnginePrefetchAbort = 3;
constexpr uint32_t kEngineBkpt = 7;
constexpr uint32_t kEngineExceptionExit = 8;

// Where a locked-up core's PC stands.
constexpr uint32_t kLockupAddress = 0xFFFFFFFE;

// The most code the engine skips inside an IT block: four 32-bit instructions.
constexpr uint32_t kLongestSkip = 16;

bool InBlock(uint32_t address, uint32_t base)
{
    return address >= base && address - base < kBlockSize;
}

uint64_t CyclesPerByte(const SimBoardConfig& config, uint32_t baud)
{
    if (baud == 0)
        return 1;
    return std::max<uint64_t>(1, uint64_t{config.coreClockHz} * 10 / baud);
}

// The configuration as the board builds it: whole pages, comparator counts the registers can
// express, the core type's own CPUID unless another is given.
SimBoardConfig Normalised(SimBoardConfig config)
{
    // The emulator maps whole 4 KiB pages.
    constexpr uint32_t kPage = 4096;
    config.flashSize = std::max(kPage, (config.flashSize + kPage - 1) / kPage * kPage);
    config.ramSize = std::max(kPage, (config.ramSize + kPage - 1) / kPage * kPage);
    if (config.cpuId == 0)
        config.cpuId = SimIdentityOf(config.core).cpuId;
    config.fpbRevision = config.fpbRevision == 2 ? 2 : 1;
    config.fpbCodeComparators = std::min(config.fpbCodeComparators, 127u);
    config.fpbLiteralComparators = std::min(config.fpbLiteralComparators, 15u);
    config.dwtComparators = std::min(config.dwtComparators, 15u);
    config.sliceInstructions = std::max<uint64_t>(config.sliceInstructions, 1);
    config.coreClockHz = std::max(config.coreClockHz, 1u);
    return config;
}
} // namespace

// A debug access takes the lock between two instructions: it announces itself so that the
// running core stops at the next instruction instead of running to the end of its slice. However
// fast a probe polls, the running core still gets a quantum of instructions per access, so
// polling never starves it; the quanta the core ran while nobody accessed it are credit (up to a
// burst's worth) that lets the accesses of one probe command through at once. The first access
// after the core started running waits for a whole quantum, as the core has had no time yet.
class SimBoardCore::AccessGuard
{
public:
    explicit AccessGuard(SimBoardCore& core) : m_core(core)
    {
        ++m_core.m_accessPending;
        m_lock = std::unique_lock(m_core.m_mutex);
        m_core.m_runCv.notify_all();
        m_core.m_accessCv.wait(m_lock, [this] { return m_core.QuantumServed(); });
        --m_core.m_accessPending;
        // What the access sees or changes comes after the time the core slept through.
        m_core.FollowHostClock();
        m_coreRunning = m_core.m_run.CanRun() && !m_core.m_run.sleeping;
    }
    ~AccessGuard()
    {
        const uint64_t now = m_core.m_run.instructions;
        if (m_coreRunning)
            m_core.m_accessCreditBase =
                std::max(m_core.m_accessCreditBase, now - std::min(now, kBurst * kQuantum)) + kQuantum;
        else
            m_core.m_accessCreditBase = now;
        m_core.m_quantumEnd = m_core.m_accessCreditBase + kQuantum;
        m_core.FollowHostClock();
        m_core.PublishProgress();
        m_lock.unlock();
        m_core.m_runCv.notify_all();
    }
    AccessGuard(const AccessGuard&) = delete;
    AccessGuard& operator=(const AccessGuard&) = delete;

private:
    static constexpr uint64_t kQuantum = 1000;
    static constexpr uint64_t kBurst = 64;
    SimBoardCore& m_core;
    std::unique_lock<std::mutex> m_lock;
    bool m_coreRunning = false;
};

bool SimBoardCore::QuantumServed() const
{
    if (m_quit || !m_run.CanRun() || m_run.sleeping)
        return true;
    // A starved core never reaches the point where it would let the access through.
    return !m_starved && m_run.instructions >= m_quantumEnd;
}

SimBoardCore::SimBoardCore(const SimBoardConfig& config)
    : m_config(Normalised(config)), m_identity(SimIdentityOf(m_config.core)),
      m_swo(m_config.itmFifoBytes, m_config.swoCaptureBytes, CyclesPerByte(m_config, m_config.swoBaud)),
      m_cpu(m_config, *this), m_debug(m_cpu, m_run), m_itm(m_swo, m_run, m_debug, m_cpu),
      m_dwt(m_config.dwtComparators, m_run, m_debug, m_itm), m_fpb(m_config),
      m_nvic(m_config.cpuId, m_cpu, m_run, m_dwt), m_sysTick(m_run), m_romTable(m_identity),
      m_mtb(m_cpu, m_config.mtbRegisterBase, m_config.mtbRamBase, m_config.mtbRamSize),
      m_hasMtb(m_config.core == SimCoreType::CortexM0Plus), m_etm(m_cpu, m_debug), m_hasEtm(!m_hasMtb),
      m_flashController(m_config.flashBase, m_config.flashSize, m_config.flashPageSize)
{
    if (m_hasMtb)
        m_nvic.SetFlowListener(&m_mtb);
    if (m_hasEtm)
        m_nvic.SetFlowListener(&m_etm);
    m_run.resetAsserted = true;
    m_thread = std::thread([this] { RunLoop(); });
}

SimBoardCore::~SimBoardCore()
{
    StarveCore(false);
    {
        AccessGuard guard(*this);
        m_quit = true;
    }
    m_faults.Release();
    m_thread.join();
}

// ---------------------------------------------------------------------------------------------
// Public operations

void SimBoardCore::Load(const SimImage& image)
{
    AccessGuard guard(*this);
    for (const auto& segment : image.Segments())
    {
        uint8_t* host = m_cpu.HostPointer(segment.address, segment.bytes.size());
        if (host == nullptr)
            throw SimImageError("image segment at " + std::to_string(segment.address) + " of " +
                                std::to_string(segment.bytes.size()) +
                                " bytes is outside the board's memory");
        std::memcpy(host, segment.bytes.data(), segment.bytes.size());
        m_cpu.DropTranslations(segment.address, segment.bytes.size());
    }
}

void SimBoardCore::PowerOn()
{
    AccessGuard guard(*this);
    DebugReset();
    m_run.powered = true;
    m_run.resetAsserted = false;
    CoreReset();
}

bool SimBoardCore::ReadMemory(uint32_t address, unsigned width, uint32_t& value)
{
    AccessGuard guard(*this);
    return DebugRead(address, width, value);
}

bool SimBoardCore::WriteMemory(uint32_t address, unsigned width, uint32_t value)
{
    AccessGuard guard(*this);
    return DebugWrite(address, width, value);
}

size_t SimBoardCore::ReadBlock(uint32_t address, uint8_t* dst, size_t size, unsigned width,
                               const SimAccessFilter& admits)
{
    AccessGuard guard(*this);
    return SplitIntoBusAccesses(address, size, width,
                                [&](uint32_t at, size_t offset, unsigned step)
                                {
                                    uint32_t word = 0;
                                    if ((admits && !admits(at, step)) || !DebugRead(at, step, word))
                                        return false;
                                    for (unsigned byte = 0; byte < step; ++byte)
                                        dst[offset + byte] = static_cast<uint8_t>(word >> (8 * byte));
                                    return true;
                                });
}

size_t SimBoardCore::WriteBlock(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                                const SimAccessFilter& admits)
{
    AccessGuard guard(*this);
    return SplitIntoBusAccesses(address, size, width,
                                [&](uint32_t at, size_t offset, unsigned step)
                                {
                                    uint32_t word = 0;
                                    for (unsigned byte = 0; byte < step; ++byte)
                                        word |= static_cast<uint32_t>(src[offset + byte]) << (8 * byte);
                                    return (!admits || admits(at, step)) && DebugWrite(at, step, word);
                                });
}

bool SimBoardCore::DebugRead(uint32_t address, unsigned width, uint32_t& value)
{
    if ((width != 1 && width != 2 && width != 4) || address % width != 0)
        return false;
    if (m_hasMtb && m_mtb.Owns(address))
    {
        const uint32_t word = m_mtb.Read(address & ~3u);
        const uint32_t shift = (address & 3u) * 8;
        value = width == 4 ? word : (word >> shift) & ((1u << (width * 8)) - 1);
        return true;
    }
    if (address >= SimCpu::kPpbBase && address - SimCpu::kPpbBase < SimCpu::kPpbSize)
    {
        uint32_t word = PpbRead32(address & ~3u, true, true);
        uint32_t shift = (address & 3u) * 8;
        value = width == 4 ? word : (word >> shift) & ((1u << (width * 8)) - 1);
        return true;
    }
    if (InFlashControllerBlock(address))
    {
        value = OnFlashControllerRead(address - m_config.flashControllerBase, width);
        return true;
    }
    uint8_t* host = m_cpu.HostPointer(address, width);
    if (host == nullptr)
        return false;
    value = 0;
    std::memcpy(&value, host, width);
    return true;
}

bool SimBoardCore::DebugWrite(uint32_t address, unsigned width, uint32_t value)
{
    if ((width != 1 && width != 2 && width != 4) || address % width != 0)
        return false;
    if (m_hasMtb && m_mtb.Owns(address))
    {
        // The MTB's registers take whole words.
        if (width == 4)
            m_mtb.Write(address, value);
        RecomputeTraceEachInstruction();
        return true;
    }
    if (address >= SimCpu::kPpbBase && address - SimCpu::kPpbBase < SimCpu::kPpbSize)
    {
        if (address < SimItm::kItmBase + SimItm::kStimulusEnd)
        {
            m_itm.StimulusWrite((address - SimItm::kItmBase) / 4, value, width, true);
            return true;
        }
        uint32_t aligned = address & ~3u;
        uint32_t shift = (address & 3u) * 8;
        uint32_t merged = value;
        if (width != 4)
        {
            uint32_t laneMask = ((1u << (width * 8)) - 1) << shift;
            merged = (PpbRead32(aligned, true, false) & ~laneMask) | ((value << shift) & laneMask);
        }
        PpbWrite32(aligned, merged, true);
        return true;
    }
    if (InFlashControllerBlock(address))
    {
        OnFlashControllerWrite(address - m_config.flashControllerBase, width, value);
        return true;
    }
    uint8_t* host = m_cpu.HostPointer(address, width);
    if (host == nullptr)
        return false;
    // Behind the controller flash takes no plain writes; the bus still answers.
    if (m_config.flashController && m_cpu.InFlash(address))
        return true;
    std::memcpy(host, &value, width);
    m_cpu.DropTranslations(address, width);
    return true;
}

void SimBoardCore::AssertReset()
{
    AccessGuard guard(*this);
    m_run.resetAsserted = true;
    m_run.sleeping = false;
    m_run.lockup = false;
    m_debug.RecordCoreReset();
}

void SimBoardCore::ReleaseReset()
{
    AccessGuard guard(*this);
    if (!m_run.resetAsserted)
        return;
    m_run.resetAsserted = false;
    m_run.powered = true;
    CoreReset();
}

void SimBoardCore::PulseReset()
{
    AssertReset();
    ReleaseReset();
}

bool SimBoardCore::ResetAsserted() const
{
    AccessGuard guard(*const_cast<SimBoardCore*>(this));
    return m_run.resetAsserted;
}

size_t SimBoardCore::ReadSwo(uint8_t* dst, size_t maxBytes)
{
    AccessGuard guard(*this);
    m_swo.Drain(m_run.cycles);
    return m_swo.Read(dst, maxBytes);
}

uint64_t SimBoardCore::SwoBytesLost() const
{
    AccessGuard guard(*const_cast<SimBoardCore*>(this));
    return m_swo.BytesLost();
}

void SimBoardCore::SetSwoBaud(uint32_t bitsPerSecond)
{
    AccessGuard guard(*this);
    m_swo.Drain(m_run.cycles);
    m_swo.SetCyclesPerByte(CyclesPerByte(m_config, bitsPerSecond));
}

bool SimBoardCore::IsHalted() const
{
    return m_publishedHalted.load();
}

uint64_t SimBoardCore::Instructions() const
{
    return m_publishedInstructions.load();
}

uint64_t SimBoardCore::Cycles() const
{
    return m_publishedCycles.load();
}

void SimBoardCore::PublishProgress()
{
    {
        std::lock_guard lock(m_progressMutex);
        m_publishedInstructions = m_run.instructions;
        m_publishedCycles = m_run.cycles;
        m_publishedHalted = m_run.halted;
        m_publishedStalled = m_quit || Stalled();
        m_publishedStepPending = m_run.stepping;
    }
    m_progressCv.notify_all();
    m_accessCv.notify_all();
}

bool SimBoardCore::WaitForHalt(uint64_t instructionBudget)
{
    std::unique_lock lock(m_progressMutex);
    uint64_t limit = m_publishedInstructions + instructionBudget;
    m_progressCv.wait(
        lock, [&] { return m_publishedHalted || m_publishedInstructions >= limit || m_publishedStalled; });
    return m_publishedHalted;
}

bool SimBoardCore::WaitForInstructions(uint64_t count)
{
    std::unique_lock lock(m_progressMutex);
    uint64_t target = m_publishedInstructions + count;
    m_progressCv.wait(
        lock, [&] { return m_publishedHalted || m_publishedInstructions >= target || m_publishedStalled; });
    return m_publishedInstructions >= target;
}

bool SimBoardCore::WaitForRequestsServed(std::chrono::milliseconds limit)
{
    // A halt request takes effect as the debug access writes it; only a step needs the core's
    // thread, to run the step's instruction.
    std::unique_lock lock(m_progressMutex);
    m_progressCv.wait_for(lock, limit, [&] { return !m_publishedStepPending || m_publishedStalled; });
    return m_publishedHalted;
}

void SimBoardCore::StarveCore(bool starved)
{
    if (starved)
    {
        // Between two instructions, as an access finds it.
        AccessGuard guard(*this);
        m_starved = true;
    }
    else
    {
        // An access that does not wait for the core's quantum, which a starved core never runs:
        // it only announces itself, so that a running core lets go of the board.
        ++m_accessPending;
        m_runCv.notify_all();
        std::lock_guard lock(m_mutex);
        --m_accessPending;
        m_starved = false;
    }
    m_runCv.notify_all();
    m_accessCv.notify_all();
}

void SimBoardCore::HaltAfterInstructions(uint64_t count)
{
    AccessGuard guard(*this);
    m_run.haltAtInstruction = m_run.instructions + count;
    RecomputeAttention();
}

void SimBoardCore::RecordExecutedPcs(bool on)
{
    AccessGuard guard(*this);
    m_recordPcs = on;
}

std::vector<uint32_t> SimBoardCore::TakeExecutedPcs()
{
    // The runs are spelled out into addresses once the core may go on.
    SimPcRecord taken;
    {
        AccessGuard guard(*this);
        std::swap(taken, m_executedPcs);
    }
    return taken.Take();
}

std::vector<uint8_t> SimBoardCore::TakeTracePortBytes()
{
    AccessGuard guard(*this);
    if (!m_hasEtm)
        return {};
    ItmToTracePort();
    return m_etm.TakePortBytes();
}

void SimBoardCore::ItmToTracePort()
{
    // The trace port runs fast enough that the ITM's FIFO never waits for it.
    if (!m_itm.TracePortSelected())
        return;
    m_swo.Flush(m_run.cycles);
    uint8_t bytes[64];
    while (const size_t count = m_swo.Read(bytes, sizeof bytes))
        m_etm.PortItm(bytes, count);
}

// ---------------------------------------------------------------------------------------------
// Run thread

bool SimBoardCore::WakeUpDue() const
{
    // WFI wakes for any pending exception; WFE for an event, or for an exception the core takes.
    if (!m_run.waitingForEvent)
        return m_nvic.AnyPending();
    return m_run.eventRegister || (m_nvic.PendingWouldPreempt() && !m_debug.InterruptsMasked());
}

bool SimBoardCore::CanWake() const
{
    if (WakeUpDue())
        return true;
    if (!m_sysTick.WillInterrupt())
        return false;
    // SysTick's next wrap pends its exception.
    return !m_run.waitingForEvent || m_nvic.SendsEventOnPend() ||
           (m_nvic.CanPreempt(SimNvic::kSysTick) && !m_debug.InterruptsMasked());
}

bool SimBoardCore::Stalled() const
{
    return !m_run.powered || m_run.resetAsserted || m_run.lockup ||
           (m_run.sleeping && !m_run.halted && !CanWake());
}

bool SimBoardCore::SleepsForGood() const
{
    return m_run.CanRun() && m_run.sleeping && !CanWake();
}

void SimBoardCore::FollowHostClock()
{
    if (!m_followsHostClock && !SleepsForGood())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (m_followsHostClock)
    {
        // Whole cycles at the core's clock rate; what is left of the time counts at the next look.
        constexpr uint64_t kNanosecondsPerSecond = 1000000000;
        const auto elapsed = static_cast<uint64_t>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_hostClockMark).count()));
        const uint64_t hz = m_config.coreClockHz;
        const uint64_t seconds = elapsed / kNanosecondsPerSecond;
        const uint64_t cycles = seconds * hz + elapsed % kNanosecondsPerSecond * hz / kNanosecondsPerSecond;
        AdvanceIdle(cycles);
        m_hostClockMark += std::chrono::seconds(seconds) +
                           std::chrono::nanoseconds((cycles - seconds * hz) * kNanosecondsPerSecond / hz);
    }
    if (m_followsHostClock != SleepsForGood())
    {
        m_followsHostClock = !m_followsHostClock;
        m_hostClockMark = now;
    }
}

void SimBoardCore::RunLoop()
{
    std::unique_lock lock(m_mutex);
    const auto mayGoOn = [&]
    {
        bool accessWaits = m_accessPending.load() != 0 && m_run.instructions >= m_quantumEnd;
        return m_quit || (!m_starved && !accessWaits && m_run.CanRun() && (!m_run.sleeping || CanWake()));
    };
    while (true)
    {
        if (m_followsHostClock && !m_starved)
        {
            // Asleep with nothing to wake it, the core's time still goes on (SysTick counts and
            // pends its exception): it follows the host's clock, looked at now and then and at
            // every debug access.
            if (!m_runCv.wait_for(lock, kSleepLook, mayGoOn))
            {
                FollowHostClock();
                PublishProgress();
                continue;
            }
        }
        else
            m_runCv.wait(lock, mayGoOn);
        if (m_quit)
            break;
        if (m_run.sleeping)
            WakeFromSleep();
        else
            RunSlice();
        FollowHostClock();
        PublishProgress();
    }
}

void SimBoardCore::WakeFromSleep()
{
    if (!WakeUpDue())
    {
        // Nothing wakes the core yet, so the next SysTick wrap does: skip the idle time.
        uint64_t nextWrap = m_sysTick.NextWrap();
        AdvanceIdle(nextWrap > m_run.cycles ? nextWrap - m_run.cycles : 0);
    }
    // An event that ends a WFE is spent by it.
    if (m_run.waitingForEvent)
        m_run.eventRegister = false;
    m_run.sleeping = false;
}

void SimBoardCore::WaitForEvent()
{
    // A WFE that finds the event register set clears it and goes on.
    if (m_run.eventRegister)
    {
        m_run.eventRegister = false;
        return;
    }
    m_run.sleeping = true;
    m_run.waitingForEvent = true;
}

uint16_t SimBoardCore::HintAt(uint32_t pc, uint32_t size)
{
    uint16_t halfwords[2] = {};
    if (!ReadHalfword(pc, halfwords[0]) || (size == 4 && !ReadHalfword(pc + 2, halfwords[1])))
        return 0;
    return SimHints::Opcode(halfwords, size);
}

bool SimBoardCore::CompleteHint(uint32_t pc)
{
    // The engine ends its run at WFE and YIELD, which it takes for instructions it cannot run.
    uint16_t first = 0;
    if (!ReadHalfword(pc, first))
        return false;
    const uint32_t size = SimItState::InstructionSize(first);
    const uint16_t hint = HintAt(pc, size);
    if (hint != SimHints::kWfe && hint != SimHints::kYield)
        return false;
    m_cpu.SetReg(UC_ARM_REG_PC, (pc + size) | 1u);
    if (hint == SimHints::kWfe)
        WaitForEvent();
    return true;
}

void SimBoardCore::AdvanceIdle(uint64_t cycles)
{
    uint64_t target = m_run.cycles + cycles;
    while (m_run.cycles < target)
    {
        ScheduleEvents();
        m_run.cycles = std::min(target, std::max(m_nextEvent, m_run.cycles + 1));
        ProcessTimers(m_run.pc);
    }
    m_swo.Drain(m_run.cycles);
}

void SimBoardCore::RunSlice()
{
    m_stop = Stop::None;
    m_cpu.WatchDataAccesses(m_dwt.WatchesData());
    m_sliceEnd = m_run.cycles + m_config.sliceInstructions;
    ScheduleEvents();
    RecomputeAttention();
    RecomputeTraceEachInstruction();
    RecomputeStepsItBlocks();
    const uint32_t pc = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
    if (const uint8_t state = m_cpu.ItState(); SimItState::InBlock(state))
        StepItBlock(pc, state);
    else
    {
        m_expectedPc = pc;
        RunEngine(pc);
        if (m_stop == Stop::ItBlock)
        {
            // The IT instruction counted as executed; all it does is load ITSTATE.
            const uint32_t it = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
            uint16_t opcode = 0;
            ReadHalfword(it, opcode);
            m_cpu.SetReg(UC_ARM_REG_PC, (it + 2) | 1u);
            m_cpu.SetItState(static_cast<uint8_t>(opcode & 0xFF));
        }
    }
    // A halting step is a debug event the core takes even where its instruction leaves it
    // stopped: locked up, as a halt request ends a lockup, or asleep after a WFI, which the
    // event wakes.
    if (m_run.stepping && (m_run.lockup || m_run.sleeping))
        EnterHalt(SimCoreDebug::kDfsrHalted);
    m_swo.Drain(m_run.cycles);
}

bool SimBoardCore::RunEngine(uint32_t pc)
{
    m_run.inEmulation = true;
    uc_err error = m_cpu.Run(pc);
    m_run.inEmulation = false;
    if (m_run.lockup)
        m_cpu.SetReg(UC_ARM_REG_PC, kLockupAddress | 1u);
    if (m_resumeItState != 0)
    {
        // The run ended before the core went on inside the block it returned into.
        if (error == UC_ERR_OK)
            m_cpu.SetItState(m_resumeItState);
        m_resumeItState = 0;
    }
    if (!m_flashStores.empty())
        SettleFlashStores();
    if (error == UC_ERR_INSN_INVALID && CompleteHint(m_run.pc))
    {
        // A hint the engine does not run: done as the core does it.
    }
    else if (error != UC_ERR_OK)
    {
        // A fault inside a block returns to the faulting instruction, in its state.
        if (m_alone != Alone::Off)
            m_cpu.SetItState(m_aloneItState);
        HandleEmulatorError(error);
    }
    else if (m_stop == Stop::None)
    {
        // The engine returns on its own after WFI with the PC past it.
        const uint32_t after = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
        for (const uint32_t size : {2u, 4u})
        {
            const uint16_t hint = HintAt(after - size, size);
            if (hint == SimHints::kWfi)
            {
                m_run.sleeping = true;
                m_run.waitingForEvent = false;
                break;
            }
            if (hint == SimHints::kWfe)
            {
                WaitForEvent();
                break;
            }
        }
    }
    if (m_stop == Stop::Reset || m_run.resetRequested)
    {
        m_run.resetRequested = false;
        CoreReset();
        return true;
    }
    return false;
}

void SimBoardCore::StopEmulation(Stop reason)
{
    m_stop = reason;
    m_cpu.Stop();
}

namespace
{

// The EXC_RETURN values (to handler mode, to thread mode on the main stack, to thread mode on
// the process stack; with a core that has an FPU each also with the floating-point frame), as the
// failed fetch shows them: with or without bit 0.
bool IsExcReturn(uint32_t fetched, bool hasFpu)
{
    const uint32_t value = fetched | 1u;
    const uint32_t basic = value | 0x10u;
    return (value == basic || hasFpu) &&
           (basic == 0xFFFFFFF1u || basic == 0xFFFFFFF9u || basic == 0xFFFFFFFDu);
}

} // namespace

void SimBoardCore::HandleEmulatorError(uc_err error)
{
    // The engine restores the state of the faulting instruction; a failed fetch leaves the PC at
    // the address it could not fetch.
    uint32_t returnAddress = m_run.pc;
    if (error == UC_ERR_FETCH_UNMAPPED || error == UC_ERR_FETCH_PROT)
        returnAddress = m_cpu.Reg(UC_ARM_REG_PC);
    // The engine's ARMv6-M core does not return from exceptions at all: its branch to
    // EXC_RETURN ends in a failed fetch from the magic address, and the board returns. Only the
    // three values an ARMv6-M core returns with count: a handler fetched from an erased vector
    // (0xFFFFFFFF) is no return, but a fault in the handler, which locks the core up. Taken for
    // a return, it went back to the faulting instruction and faulted again at once, without end
    // and without one instruction retiring.
    if (m_config.core == SimCoreType::CortexM0Plus && error == UC_ERR_FETCH_UNMAPPED &&
        IsExcReturn(returnAddress, false) && m_nvic.AnyActive())
    {
        m_nvic.ReturnFromException(returnAddress | 1u);
        RecomputeAttention();
        return;
    }
    if (error == UC_ERR_READ_UNMAPPED || error == UC_ERR_WRITE_UNMAPPED)
        m_nvic.RecordDataBusError(error == UC_ERR_WRITE_UNMAPPED, m_cpu.UnmappedAddress());
    else if (error == UC_ERR_FETCH_UNMAPPED)
        m_nvic.RecordFault(SimNvic::kCfsrIbusErr);
    else
        m_nvic.RecordFault(SimNvic::kCfsrUndefInstr);
    RaiseHardFault(SimNvic::kHfsrForced, returnAddress);
}

void SimBoardCore::RaiseHardFault(uint32_t hfsrBits, uint32_t returnAddress)
{
    if (!m_nvic.EscalateToHardFault(hfsrBits, returnAddress))
    {
        EnterLockup();
        return;
    }
    if (!m_debug.CatchesHardFault())
        return;
    if (m_run.inEmulation)
    {
        m_run.vectorCatchPending = true;
        m_run.attention = true;
    }
    else
        EnterHalt(SimCoreDebug::kDfsrVCatch);
}

void SimBoardCore::EnterLockup()
{
    // A fault at HardFault's priority or above: the core stops executing, its PC at the lockup
    // address, until a reset or a debugger's halt.
    m_run.lockup = true;
    m_run.pc = kLockupAddress;
    // Inside the engine a write of the PC starts it again at the new address, past any stop: the
    // PC moves once the engine has returned.
    if (m_run.inEmulation)
        StopEmulation(Stop::Halt);
    else
        m_cpu.SetReg(UC_ARM_REG_PC, kLockupAddress | 1u);
}

void SimBoardCore::RecomputeAttention()
{
    m_run.attention = m_run.stepping || m_run.watchHit || m_run.vectorCatchPending || m_run.resetRequested ||
                      m_run.haltAtInstruction != SimRunState::kNoHalt || m_nvic.AnyPending();
}

void SimBoardCore::RecomputeTraceEachInstruction()
{
    m_traceEachInstruction = (m_hasMtb && m_mtb.Enabled()) || (m_hasEtm && m_etm.MayTrace());
}

bool SimBoardCore::ReadHalfword(uint32_t address, uint16_t& value)
{
    const uint8_t* host = m_cpu.HostPointer(address, 2);
    if (!host)
        return false;
    std::memcpy(&value, host, 2);
    return true;
}

bool SimBoardCore::IsSev(uint32_t pc, uint32_t size)
{
    return pc - m_codeWindow.base >= m_sevFreeSpan && LookForSev(pc, size);
}

bool SimBoardCore::LookForSev(uint32_t pc, uint32_t size)
{
    uint32_t offset = pc - m_codeWindow.base;
    if (offset >= m_codeWindow.size)
    {
        m_codeWindow = m_cpu.WindowAt(pc);
        m_sevFreeSpan = m_codeWindow.holdsNoSev ? m_codeWindow.size : 0;
        offset = pc - m_codeWindow.base;
        if (offset >= m_codeWindow.size || offset < m_sevFreeSpan)
            return false;
    }
    // Of flash's blocks only those that may hold a SEV need a look at the instruction.
    if (m_codeWindow.sevBlocks != nullptr && m_codeWindow.sevBlocks[offset / SimSevMap::kBlockSize] == 0)
        return false;
    uint16_t first = 0;
    std::memcpy(&first, m_codeWindow.host + offset, 2);
    return SimHints::MayBeSev(first) && HintAt(pc, size) == SimHints::kSev;
}

bool SimBoardCore::HitsCodeMatch(uint32_t pc)
{
    if (m_codeMatches.empty())
    {
        m_run.skipMatchAt = SimRunState::kNoAddress;
        return false;
    }
    const bool skip = pc == m_run.skipMatchAt;
    m_run.skipMatchAt = SimRunState::kNoAddress;
    if (skip || !m_debug.DebugEnabled())
        return false;
    for (const auto& match : m_codeMatches)
    {
        if ((pc & ~match.ignoreMask) != (match.address & ~match.ignoreMask))
            continue;
        if (match.dwtIndex >= 0)
        {
            m_dwt.MarkMatched(static_cast<size_t>(match.dwtIndex));
            EnterHalt(SimCoreDebug::kDfsrDwtTrap);
        }
        else
            EnterHalt(SimCoreDebug::kDfsrBkpt);
        return true;
    }
    return false;
}

void SimBoardCore::Execute(uint32_t pc, uint32_t size, bool conditionPassed)
{
    m_run.pc = pc;
    m_recentPcs[m_run.instructions & (kRecentPcs - 1)] = pc;
    m_expectedPc = pc + size;
    ++m_run.cycles;
    ++m_run.instructions;
    // The engine runs SEV as a no-op: the board sets the event register a later WFE finds.
    if (conditionPassed && IsSev(pc, size))
        m_run.eventRegister = true;
    if (m_traceEachInstruction)
    {
        if (m_hasMtb)
            m_mtb.OnInstruction(pc);
        if (m_hasEtm)
            m_etm.OnInstruction(pc, conditionPassed);
    }
    if (m_hasEtm && m_swo.Busy())
        ItmToTracePort();
    if (m_recordPcs)
        m_executedPcs.Add(pc);
}

void SimBoardCore::OnCode(uint32_t pc, uint32_t size)
{
    if (!m_flashStores.empty())
        SettleFlashStores();
    // Off the straight path a short step forward may be instructions of an IT block that the
    // engine skipped; an odd m_expectedPc asks to be told of every instruction.
    if (pc != m_expectedPc && (pc - m_expectedPc - 1 < kLongestSkip || (m_expectedPc & 1) != 0) &&
        OnFlowChange(pc))
        return;
    if (m_traceEachInstruction)
    {
        if (m_hasMtb)
            m_mtb.OnArrive(pc);
        if (m_hasEtm)
            m_etm.OnArrive(pc);
    }
    // The core stops and takes exceptions only between IT blocks; whether this instruction lies
    // inside one is asked only when the core would.
    if (m_accessPending.load(std::memory_order_relaxed) != 0 && m_run.instructions >= m_quantumEnd &&
        m_stop == Stop::None && !InsideItBlock(pc))
    {
        StopEmulation(Stop::Slice);
        return;
    }
    if (HitsCodeMatch(pc))
    {
        StopEmulation(Stop::Halt);
        return;
    }
    if (m_run.cycles >= m_nextEvent)
    {
        ProcessTimers(pc);
        if (m_run.cycles >= m_sliceEnd && !InsideItBlock(pc))
        {
            StopEmulation(Stop::Slice);
            return;
        }
        ScheduleEvents();
    }
    if (m_run.attention && !InsideItBlock(pc) && HandleAttention(pc, false))
        return;
    Execute(pc, size, true);
    if (m_stepsItBlocks)
        TakeOverItBlockAt(pc);
}

void SimBoardCore::TakeOverItBlockAt(uint32_t pc)
{
    // The engine would run the block in one piece: the board goes through it when something
    // may stop the core inside. The IT instruction counted as executed; the board loads its
    // ITSTATE.
    uint16_t opcode = 0;
    if (ReadHalfword(pc, opcode) && SimItState::IsIt(opcode) && MayStopInsideItBlock(pc, opcode))
        StopEmulation(Stop::ItBlock);
}

bool SimBoardCore::OnFlowChange(uint32_t pc)
{
    if (m_resumeItState != 0)
    {
        // The core returned from an exception into an IT block, which the board goes through.
        m_cpu.SetItState(m_resumeItState);
        m_resumeItState = 0;
        if (m_alone == Alone::Off)
        {
            StopEmulation(Stop::Slice);
            return true;
        }
    }
    switch (m_alone)
    {
    case Alone::Starting:
        // The board did its part of the instruction before the engine began it.
        m_alone = Alone::Running;
        return true;
    case Alone::Running:
        StopEmulation(Stop::Instruction);
        return true;
    case Alone::Off:
        break;
    }
    if ((m_expectedPc & 1) == 0)
        RetireSkipped(pc);
    return false;
}

bool SimBoardCore::HandleAttention(uint32_t pc, bool insideItBlock)
{
    if (m_run.resetRequested)
    {
        StopEmulation(Stop::Reset);
        return true;
    }
    if (m_run.watchHit || m_run.vectorCatchPending)
    {
        // A watchpoint halts after the access that hit it: this is the next instruction.
        EnterHalt(m_run.watchHit ? SimCoreDebug::kDfsrDwtTrap : SimCoreDebug::kDfsrVCatch);
        StopEmulation(Stop::Halt);
        return true;
    }
    if ((m_run.stepping && m_run.stepTaken) || m_run.instructions >= m_run.haltAtInstruction)
    {
        EnterHalt(SimCoreDebug::kDfsrHalted);
        StopEmulation(Stop::Halt);
        return true;
    }
    if (!insideItBlock && !m_debug.InterruptsMasked() && m_nvic.AnyPending() && m_nvic.TryTakeException(pc))
    {
        // A step that takes an interrupt halts on the handler's first instruction.
        if (m_run.stepping)
            m_run.stepTaken = true;
        m_expectedPc = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
        RecomputeAttention();
        return true;
    }
    if (m_run.stepping)
        m_run.stepTaken = true;
    RecomputeAttention();
    return false;
}

bool SimBoardCore::InsideItBlock(uint32_t pc)
{
    uint32_t itAddress = 0;
    uint16_t itOpcode = 0;
    return FindItBlock(pc, itAddress, itOpcode);
}

bool SimBoardCore::FindItBlock(uint32_t address, uint32_t& itAddress, uint16_t& itOpcode)
{
    // The IT instruction itself always runs (and calls the code hook), so one that governs this
    // address is among the last few that ran, however many of its block failed.
    for (uint64_t back = 1; back <= kRecentPcs; ++back)
    {
        const uint32_t at = m_recentPcs[(m_run.instructions - back) & (kRecentPcs - 1)];
        uint16_t opcode = 0;
        if (back > m_run.instructions || !ReadHalfword(at, opcode))
            break;
        if (!SimItState::IsIt(opcode))
            continue;
        // The mask's lowest set bit ends the block: 1 to 4 instructions after the IT.
        const unsigned count = 4 - static_cast<unsigned>(std::countr_zero(opcode & 0x000Fu));
        uint32_t end = at + 2;
        for (unsigned i = 0; i < count; ++i)
        {
            uint16_t first = 0;
            if (!ReadHalfword(end, first))
                return false;
            end += SimItState::InstructionSize(first);
        }
        itAddress = at;
        itOpcode = opcode;
        return address > at && address < end;
    }
    return false;
}

void SimBoardCore::RetireSkipped(uint32_t pc)
{
    // A taken branch lands a short way ahead too; but what ran before a skip is the IT or an
    // instruction of its block, which is no branch (a branch ends a block).
    uint16_t last = 0;
    uint16_t second = 0;
    if (!ReadHalfword(m_run.pc, last) || SimItState::IsNarrowBranch(last) ||
        (SimItState::InstructionSize(last) == 4 && ReadHalfword(m_run.pc + 2, second) &&
         SimItState::IsWideBranch(last, second)))
        return;
    uint32_t itAddress = 0;
    uint16_t itOpcode = 0;
    if (!FindItBlock(m_expectedPc, itAddress, itOpcode))
        return;
    // The skipped instructions lead from where the core would have gone on to `pc` exactly, the
    // next instruction of the block that passed or the first after the block.
    struct Skipped
    {
        uint32_t address;
        uint32_t size;
    };
    Skipped skipped[4];
    unsigned count = 0;
    uint32_t at = itAddress + 2;
    for (uint8_t state = static_cast<uint8_t>(itOpcode & 0xFF); SimItState::InBlock(state) && at < pc;
         state = SimItState::Advance(state))
    {
        uint16_t first = 0;
        if (!ReadHalfword(at, first))
            return;
        const uint32_t size = SimItState::InstructionSize(first);
        if (at >= m_expectedPc)
            skipped[count++] = {at, size};
        at += size;
    }
    if (at != pc || count == 0 || skipped[0].address != m_expectedPc)
        return;
    for (unsigned index = 0; index < count; ++index)
    {
        const Skipped& instruction = skipped[index];
        if (m_traceEachInstruction)
        {
            if (m_hasMtb)
                m_mtb.OnArrive(instruction.address);
            if (m_hasEtm)
                m_etm.OnArrive(instruction.address);
        }
        // Nothing stops the core inside a block the engine runs; time still passes.
        if (m_run.cycles >= m_nextEvent)
        {
            ProcessTimers(instruction.address);
            ScheduleEvents();
        }
        Execute(instruction.address, instruction.size, false);
    }
}

bool SimBoardCore::MayStopInsideItBlock(uint32_t pc, uint16_t itOpcode)
{
    if (m_run.stepping || m_run.haltAtInstruction != SimRunState::kNoHalt || m_dwt.WatchesData())
        return true;
    uint32_t at = pc + 2;
    for (uint8_t state = static_cast<uint8_t>(itOpcode & 0xFF); SimItState::InBlock(state);
         state = SimItState::Advance(state))
    {
        for (const auto& match : m_codeMatches)
            if ((at & ~match.ignoreMask) == (match.address & ~match.ignoreMask))
                return true;
        uint16_t first = 0;
        if (!ReadHalfword(at, first))
            return true;
        at += SimItState::InstructionSize(first);
    }
    return false;
}

void SimBoardCore::RecomputeStepsItBlocks()
{
    m_stepsItBlocks = m_run.stepping || m_run.haltAtInstruction != SimRunState::kNoHalt ||
                      m_dwt.WatchesData() || (!m_codeMatches.empty() && m_debug.DebugEnabled());
}

void SimBoardCore::StepItBlock(uint32_t pc, uint8_t state)
{
    while (SimItState::InBlock(state) && m_run.CanRun() && !m_run.sleeping)
    {
        if (!ArriveInsideItBlock(pc))
        {
            if (m_stop != Stop::Reset)
                break;
            m_run.resetRequested = false;
            CoreReset();
            return;
        }
        uint16_t first = 0;
        const bool readable = ReadHalfword(pc, first);
        const uint32_t size = SimItState::InstructionSize(first);
        // An instruction that cannot be fetched runs, to fault as the engine makes it.
        const bool passed =
            !readable || SimItState::IsBkpt(first) ||
            SimItState::ConditionPassed(SimItState::Condition(state), m_cpu.Reg(UC_ARM_REG_APSR));
        Execute(pc, size, passed);
        if (!passed)
        {
            pc += size;
            state = SimItState::Advance(state);
            m_cpu.SetReg(UC_ARM_REG_PC, pc | 1u);
            continue;
        }
        if (!RunAlone(pc, first, state))
            return;
        pc = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
    }
    m_cpu.SetItState(state);
}

bool SimBoardCore::ArriveInsideItBlock(uint32_t pc)
{
    if (m_traceEachInstruction)
    {
        if (m_hasMtb)
            m_mtb.OnArrive(pc);
        if (m_hasEtm)
            m_etm.OnArrive(pc);
    }
    // A breakpoint halts at its own instruction, whatever the instruction's condition.
    if (HitsCodeMatch(pc))
        return false;
    if (m_run.cycles >= m_nextEvent)
    {
        ProcessTimers(pc);
        ScheduleEvents();
    }
    return !(m_run.attention && HandleAttention(pc, true));
}

bool SimBoardCore::RunAlone(uint32_t pc, uint16_t firstHalfword, uint8_t& state)
{
    const uint32_t flags = m_cpu.Reg(UC_ARM_REG_APSR);
    const uint32_t exception = m_cpu.CurrentException();
    // Outside a block the engine stops after one instruction; the board has taken care of the
    // instruction's condition, and puts back the flags that only outside a block it sets.
    m_cpu.SetItState(0);
    m_stop = Stop::None;
    m_alone = Alone::Starting;
    m_aloneItState = state;
    m_expectedPc = pc | 1u;
    const bool reset = RunEngine(pc);
    m_alone = Alone::Off;
    if (reset || m_run.lockup)
        return false;
    if (m_run.halted && (m_cpu.Reg(UC_ARM_REG_PC) & ~1u) == pc)
    {
        // A breakpoint instruction halts before it is done.
        return true;
    }
    if (m_cpu.CurrentException() != exception)
    {
        // An exception entered or returned from left ITSTATE as the exception frame says.
        state = m_cpu.ItState();
        return true;
    }
    if (SimItState::SetsFlagsOnlyOutsideBlock(firstHalfword))
        m_cpu.SetReg(UC_ARM_REG_APSR, flags);
    state = SimItState::Advance(state);
    return true;
}

void SimBoardCore::OnInterrupt(uint32_t number)
{
    uint32_t pc = m_cpu.Reg(UC_ARM_REG_PC);
    // The engine does not always see a branch to EXC_RETURN as an exception return (it keeps
    // its own idea of handler mode); the fetch from the magic address then lands here. Only an
    // EXC_RETURN value counts: a handler fetched from an erased vector (0xFFFFFFFF) is a fetch
    // from where nothing executes, a fault. Taken for a return, it went back to the faulting
    // instruction and faulted again at once, without end and without one instruction retiring.
    bool magicFetch = number == kEnginePrefetchAbort && IsExcReturn(pc, m_cpu.HasFpu()) && m_nvic.AnyActive();
    if (number == kEngineExceptionExit || magicFetch)
    {
        m_nvic.ReturnFromException(pc | 1u);
        if (m_alone == Alone::Off)
            m_expectedPc = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
        if (const uint8_t state = m_cpu.ItState(); SimItState::InBlock(state))
        {
            // Back into an IT block: the engine would run the rest of it in one piece, so it
            // goes there outside a block, and the board takes over once it arrives.
            m_cpu.SetItState(0);
            m_resumeItState = state;
            m_expectedPc |= 1u;
        }
        RecomputeAttention();
        return;
    }
    // What an instruction running alone raises is taken in the instruction's ITSTATE; a
    // supervisor call returns to the instruction after it.
    if (m_alone != Alone::Off)
        m_cpu.SetItState(number == kEngineSvc ? SimItState::Advance(m_aloneItState) : m_aloneItState);
    switch (number)
    {
    case kEngineSvc:
        // An SVC that cannot preempt what runs (at or below its priority) is a fault.
        if (m_nvic.CanPreempt(SimNvic::kSvCall))
            m_nvic.EnterException(SimNvic::kSvCall, pc);
        else
            RaiseHardFault(SimNvic::kHfsrForced, pc);
        break;
    case kEngineBkpt:
        if (m_debug.DebugEnabled())
        {
            EnterHalt(SimCoreDebug::kDfsrBkpt);
            StopEmulation(Stop::Halt);
        }
        else
        {
            // With nothing to halt for it (there is no debug monitor), the breakpoint is a debug
            // event that escalates.
            m_debug.RecordEvent(SimCoreDebug::kDfsrBkpt);
            RaiseHardFault(SimNvic::kHfsrDebugEvt, pc);
        }
        break;
    case kEnginePrefetchAbort:
        // A fetch from the system region, which never executes.
        m_nvic.RecordFault(SimNvic::kCfsrIaccViol);
        RaiseHardFault(SimNvic::kHfsrForced, pc);
        break;
    default:
        m_nvic.RecordFault(SimNvic::kCfsrUndefInstr);
        RaiseHardFault(SimNvic::kHfsrForced, pc);
        break;
    }
    if (m_alone == Alone::Off)
        m_expectedPc = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
}

void SimBoardCore::OnDataAccess(bool write, uint32_t address, unsigned size, uint32_t value)
{
    m_dwt.OnDataAccess(write, address, size, value);
}

// ---------------------------------------------------------------------------------------------
// Time

void SimBoardCore::ScheduleEvents()
{
    constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
    m_nextEvent = m_run.inEmulation || m_sliceEnd > m_run.cycles ? m_sliceEnd : kNever;
    if (m_sysTick.Counting())
        m_nextEvent = std::min(m_nextEvent, m_sysTick.NextWrap());
    m_nextEvent = std::min(m_nextEvent, m_dwt.NextEvent());
}

void SimBoardCore::ProcessTimers(uint32_t pc)
{
    if (m_sysTick.Advance())
    {
        m_nvic.Pend(SimNvic::kSysTick);
        m_run.attention = true;
    }
    m_dwt.Advance(pc);
}

// ---------------------------------------------------------------------------------------------
// Halting and reset

void SimBoardCore::EnterHalt(uint32_t dfsrBits)
{
    // An armed halt is spent even when a faulty core refuses it, and so is a step's: the core
    // runs on, as one that ignores halt requests does, rather than stand before its next
    // instruction trying to halt for ever.
    m_run.haltAtInstruction = SimRunState::kNoHalt;
    if (m_faults.RefusesHalt() && dfsrBits == SimCoreDebug::kDfsrHalted)
    {
        m_run.stepping = false;
        m_run.stepTaken = false;
        RecomputeAttention();
        return;
    }
    m_run.halted = true;
    // Halting ends a lockup; the core goes on from the lockup address when resumed.
    m_run.lockup = false;
    m_run.sleeping = false;
    m_run.stepping = false;
    m_run.stepTaken = false;
    m_run.watchHit = false;
    m_run.vectorCatchPending = false;
    m_debug.RecordHalt(dfsrBits);
    // Time goes on outside the halted core: whatever the ITM FIFO holds reaches the probe.
    m_swo.Flush(m_run.cycles);
}

void SimBoardCore::Resume()
{
    m_run.halted = false;
    m_debug.RecordResume();
    m_run.stepping = m_debug.StepRequested();
    m_run.stepTaken = false;
    // The instruction the core halted on runs once before its breakpoint can hit again.
    m_run.skipMatchAt = m_cpu.Reg(UC_ARM_REG_PC) & ~1u;
    RecomputeAttention();
}

void SimBoardCore::DebugReset()
{
    m_debug.PowerOnReset();
    m_mtb.PowerOnReset();
    m_etm.PowerOnReset();
    m_fpb.PowerOnReset();
    m_dwt.PowerOnReset();
    m_itm.PowerOnReset();
    m_swo.Clear();
    RebuildCodeMatches();
    RecomputeTraceEachInstruction();
}

void SimBoardCore::CoreReset()
{
    m_flashController.Reset();
    m_nvic.Reset();
    m_sysTick.Reset();
    m_run.sleeping = false;
    m_run.eventRegister = false;
    m_run.lockup = false;
    m_run.stepping = false;
    m_run.stepTaken = false;
    m_run.watchHit = false;
    m_run.vectorCatchPending = false;
    m_run.resetRequested = false;
    m_run.halted = false;
    m_debug.RecordCoreReset();

    // Thread mode on the main stack, Thumb state; then the vector fetch.
    m_cpu.SetReg(UC_ARM_REG_XPSR, 0x01000000);
    m_cpu.SetReg(UC_ARM_REG_IPSR, 0);
    m_cpu.RefreshModeState();
    m_cpu.SetReg(UC_ARM_REG_CONTROL, 0);
    m_cpu.SetReg(UC_ARM_REG_PRIMASK, 0);
    m_cpu.SetReg(UC_ARM_REG_BASEPRI, 0);
    m_cpu.SetReg(UC_ARM_REG_FAULTMASK, 0);
    for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg)
        m_cpu.SetReg(reg, 0);
    m_cpu.SetReg(UC_ARM_REG_LR, 0xFFFFFFFF);
    uint32_t stack = 0;
    uint32_t entry = 0;
    m_cpu.GuestRead32(m_nvic.VectorTable(), stack);
    m_cpu.GuestRead32(m_nvic.VectorTable() + 4, entry);
    m_cpu.SetReg(UC_ARM_REG_PSP, 0);
    m_cpu.SetReg(UC_ARM_REG_MSP, stack & ~3u);
    m_cpu.SetReg(UC_ARM_REG_PC, entry | 1u);
    m_run.pc = entry & ~1u;
    m_expectedPc = m_run.pc;
    m_resumeItState = 0;

    if (m_debug.CatchesCoreReset())
        EnterHalt(SimCoreDebug::kDfsrVCatch);
    else if (m_debug.DebugEnabled() && m_debug.HaltRequested())
        EnterHalt(SimCoreDebug::kDfsrHalted);
    m_run.skipMatchAt = SimRunState::kNoAddress;
    RecomputeAttention();
}

void SimBoardCore::RebuildCodeMatches()
{
    m_codeMatches.clear();
    m_fpb.AppendCodeMatches(m_codeMatches);
    m_dwt.AppendCodeMatches(m_codeMatches);
}

// ---------------------------------------------------------------------------------------------
// The flash controller

bool SimBoardCore::InFlashControllerBlock(uint32_t address) const
{
    return m_config.flashController && address >= m_config.flashControllerBase &&
           address - m_config.flashControllerBase < SimFlashController::kRegisterSize;
}

uint32_t SimBoardCore::OnFlashControllerRead(uint32_t offset, unsigned size)
{
    const uint32_t word = m_flashController.Read(offset & ~3u, m_run.cycles);
    if (size >= 4)
        return word;
    return (word >> ((offset & 3u) * 8)) & ((1u << (size * 8)) - 1);
}

void SimBoardCore::OnFlashControllerWrite(uint32_t offset, unsigned size, uint32_t value)
{
    // The registers take whole words.
    if (size == 4 && offset % 4 == 0)
        m_flashController.Write(offset, value, m_run.cycles, m_cpu);
}

void SimBoardCore::OnFlashStore(uint32_t address, unsigned size)
{
    for (unsigned i = 0; i < size; ++i)
        if (const uint8_t* host = m_cpu.HostPointer(address + i, 1))
            m_flashStores.emplace_back(address + i, *host);
}

void SimBoardCore::OnFlashChanged()
{
    // The window and what it says of SEVs are looked up again at the next instruction.
    m_codeWindow = {};
    m_sevFreeSpan = 0;
}

void SimBoardCore::SettleFlashStores()
{
    // Latest first, so that two stores to one byte leave the byte before either.
    for (auto store = m_flashStores.rbegin(); store != m_flashStores.rend(); ++store)
    {
        if (m_config.flashController)
            *m_cpu.HostPointer(store->first, 1) = store->second;
        m_cpu.DropTranslations(store->first, 1);
    }
    m_flashStores.clear();
}

uint64_t SimBoardCore::FlashPageErases() const
{
    AccessGuard guard(*const_cast<SimBoardCore*>(this));
    return m_flashController.PageErases();
}

uint64_t SimBoardCore::FlashWordsProgrammed() const
{
    AccessGuard guard(*const_cast<SimBoardCore*>(this));
    return m_flashController.WordsProgrammed();
}

void SimBoardCore::FailFlashProgramAt(uint32_t address)
{
    AccessGuard guard(*this);
    m_flashController.FailProgramAt(address);
}

// ---------------------------------------------------------------------------------------------
// The private peripheral bus

uint32_t SimBoardCore::OnPpbRead(uint32_t address, unsigned size)
{
    uint32_t word = PpbRead32(address & ~3u, false, true);
    if (size >= 4)
        return word;
    return (word >> ((address & 3u) * 8)) & ((1u << (size * 8)) - 1);
}

void SimBoardCore::OnPpbWrite(uint32_t address, unsigned size, uint32_t value)
{
    if (address < SimItm::kItmBase + SimItm::kStimulusEnd)
    {
        m_itm.StimulusWrite((address - SimItm::kItmBase) / 4, value, size, false);
        return;
    }
    uint32_t merged = value;
    if (size < 4)
    {
        uint32_t shift = (address & 3u) * 8;
        uint32_t laneMask = ((1u << (size * 8)) - 1) << shift;
        merged = (PpbRead32(address & ~3u, false, false) & ~laneMask) | ((value << shift) & laneMask);
    }
    PpbWrite32(address & ~3u, merged, false);
}

uint32_t SimBoardCore::PpbRead32(uint32_t address, bool debugger, bool sideEffects)
{
    uint32_t offset = address & (kBlockSize - 1);
    if (offset >= SimRomTable::kIdRegisters)
        return m_romTable.ComponentId(address);
    if (InBlock(address, kScsBase))
        return ScsRead(offset, sideEffects);
    if (InBlock(address, SimDwt::kBase))
        return m_dwt.Read(offset, sideEffects);
    if (InBlock(address, SimFpb::kBase))
        return m_fpb.Read(offset);
    if (InBlock(address, SimItm::kItmBase))
        return m_itm.Read(offset, debugger);
    if (address == kDbgmcuIdcode)
        return m_config.dbgmcuIdcode;
    if (InBlock(address, SimItm::kTpiuBase))
        return m_itm.TpiuRead(offset);
    if (m_hasEtm && InBlock(address, SimEtm3::kBase))
        return m_etm.Read(offset);
    if (InBlock(address, SimRomTable::kBase))
        return m_romTable.Read(offset);
    return 0;
}

void SimBoardCore::PpbWrite32(uint32_t address, uint32_t value, bool debugger)
{
    uint32_t offset = address & (kBlockSize - 1);
    if (InBlock(address, kScsBase))
        ScsWrite(offset, value, debugger);
    else if (InBlock(address, SimDwt::kBase))
        m_dwt.Write(offset, value);
    else if (InBlock(address, SimFpb::kBase))
        m_fpb.Write(offset, value);
    else if (InBlock(address, SimItm::kItmBase))
    {
        if (m_itm.Write(offset, value, debugger))
            m_dwt.ScheduleSync();
    }
    else if (InBlock(address, SimItm::kTpiuBase))
        m_itm.TpiuWrite(offset, value);
    else if (m_hasEtm && InBlock(address, SimEtm3::kBase))
        m_etm.Write(offset, value);
    else
        return;
    // A write may have armed a comparator, started a timer, pended an exception or switched
    // trace on.
    RebuildCodeMatches();
    ScheduleEvents();
    RecomputeAttention();
    RecomputeTraceEachInstruction();
    RecomputeStepsItBlocks();
}

uint32_t SimBoardCore::ScsRead(uint32_t offset, bool sideEffects)
{
    if (offset >= SimSysTick::kFirst && offset < SimSysTick::kEnd)
        return m_sysTick.Read(offset, sideEffects);
    if (SimCoreDebug::Owns(offset))
        return m_debug.Read(offset, sideEffects);
    return m_nvic.Read(offset);
}

void SimBoardCore::ScsWrite(uint32_t offset, uint32_t value, bool debugger)
{
    if (offset >= SimSysTick::kFirst && offset < SimSysTick::kEnd)
    {
        m_sysTick.Write(offset, value);
        return;
    }
    if (SimCoreDebug::Owns(offset))
    {
        // Firmware cannot halt its own core or move its registers through the debug port.
        if (!debugger && (offset == SimCoreDebug::kDhcsr || offset == SimCoreDebug::kDcrsr))
            return;
        if (offset == SimCoreDebug::kDemcr)
            m_dwt.RebaseCycCnt();
        SimCoreDebug::RunRequest request = m_debug.Write(offset, value, m_faults.RefusesHalt());
        if (offset == SimCoreDebug::kDemcr)
            m_dwt.ScheduleSync();
        if (request == SimCoreDebug::RunRequest::Halt)
            EnterHalt(SimCoreDebug::kDfsrHalted);
        else if (request == SimCoreDebug::RunRequest::Resume)
            Resume();
        return;
    }
    if (!m_nvic.Write(offset, value))
        return;
    // From firmware the reset happens once the current instruction is done; from the debugger
    // at once.
    if (m_run.inEmulation)
    {
        m_run.resetRequested = true;
        m_run.attention = true;
    }
    else
        CoreReset();
}
