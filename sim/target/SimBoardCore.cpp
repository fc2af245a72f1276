#include "target/SimBoardCore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace
{
constexpr uint32_t kPpbBase = 0xE0000000;
constexpr uint32_t kPpbSize = 0x00100000;
constexpr uint32_t kItmBase = 0xE0000000;
constexpr uint32_t kDwtBase = 0xE0001000;
constexpr uint32_t kFpbBase = 0xE0002000;
constexpr uint32_t kScsBase = 0xE000E000;
constexpr uint32_t kTpiuBase = 0xE0040000;
constexpr uint32_t kDbgmcuIdcode = 0xE0042000;
constexpr uint32_t kRomTableBase = 0xE00FF000;

constexpr uint32_t kDhcsrKey = 0xA05F0000;
constexpr uint32_t kCDebugEn = 1u << 0;
constexpr uint32_t kCHalt = 1u << 1;
constexpr uint32_t kCStep = 1u << 2;
constexpr uint32_t kCMaskInts = 1u << 3;
constexpr uint32_t kCSnapStall = 1u << 5;
constexpr uint32_t kSRegRdy = 1u << 16;
constexpr uint32_t kSHalt = 1u << 17;
constexpr uint32_t kSSleep = 1u << 18;
constexpr uint32_t kSLockup = 1u << 19;
constexpr uint32_t kSRetireSt = 1u << 24;
constexpr uint32_t kSResetSt = 1u << 25;

constexpr uint32_t kDfsrHalted = 1u << 0;
constexpr uint32_t kDfsrBkpt = 1u << 1;
constexpr uint32_t kDfsrDwtTrap = 1u << 2;
constexpr uint32_t kDfsrVCatch = 1u << 3;

constexpr uint32_t kDemcrVcCoreReset = 1u << 0;
constexpr uint32_t kDemcrVcHardErr = 1u << 10;
constexpr uint32_t kDemcrTrcEna = 1u << 24;
constexpr uint32_t kDemcrWritable = 0x010F07F1;

constexpr uint32_t kTcrItmEna = 1u << 0;
constexpr uint32_t kTcrTsEna = 1u << 1;
constexpr uint32_t kTcrSyncEna = 1u << 2;
constexpr uint32_t kTcrDwtEna = 1u << 3;
constexpr uint32_t kTcrWritable = 0x007F0F1F;
constexpr uint32_t kItmUnlockKey = 0xC5ACCE55;

constexpr uint32_t kDwtCycCntEna = 1u << 0;
constexpr uint32_t kDwtCycTap = 1u << 9;
constexpr uint32_t kDwtPcSampleEna = 1u << 12;
constexpr uint32_t kDwtExcTrcEna = 1u << 16;
constexpr uint32_t kDwtCtrlWritable = 0x007F1FFF;
constexpr uint32_t kDwtFunctionWritable = 0x000FFDAF;
constexpr uint32_t kDwtCycMatch = 1u << 7;
constexpr uint32_t kDwtDataVMatch = 1u << 8;
constexpr uint32_t kDwtEmitRange = 1u << 5;
constexpr uint32_t kDwtMatched = 1u << 24;

constexpr unsigned kHardFault = 3;
constexpr unsigned kSvCall = 11;
constexpr unsigned kPendSv = 14;
constexpr unsigned kSysTick = 15;
constexpr unsigned kFirstIrq = 16;
constexpr unsigned kIrqCount = 32;

// Interrupt numbers the engine reports (its own exception codes).
constexpr uint32_t kEngineSvc = 2;
constexpr uint32_t kEnginePrefetchAbort = 3;
constexpr uint32_t kEngineBkpt = 7;
constexpr uint32_t kEngineExceptionExit = 8;

constexpr uint16_t kWfiOpcode = 0xBF30;
constexpr uint16_t kWfeOpcode = 0xBF20;

// What a DWT comparator does for each FUNCTION value when it compares data addresses. With
// EMITRANGE set, the address offset takes the place of the PC.
struct DwtFunctionRow
{
    uint8_t function;
    bool onRead;
    bool onWrite;
    bool halt;
    bool emitPc;
    bool emitValue;
};
constexpr std::array<DwtFunctionRow, 10> kDwtFunctions{{
    {0x1, true, true, false, true, false},
    {0x2, true, true, false, false, true},
    {0x3, true, true, false, true, true},
    {0x5, true, false, true, false, false},
    {0x6, false, true, true, false, false},
    {0x7, true, true, true, false, false},
    {0xC, true, false, false, false, true},
    {0xD, false, true, false, false, true},
    {0xE, true, false, false, true, true},
    {0xF, false, true, false, true, true},
}};

const DwtFunctionRow* FindDwtFunction(uint32_t function)
{
    for (const auto& row : kDwtFunctions)
        if (row.function == (function & 0xF))
            return &row;
    return nullptr;
}

// Register numbers of DCRSR.REGSEL that map straight to an engine register.
struct CoreRegisterRow
{
    uint32_t regsel;
    int engineRegister;
};
constexpr std::array<CoreRegisterRow, 19> kCoreRegisters{{
    {0, UC_ARM_REG_R0},   {1, UC_ARM_REG_R1},   {2, UC_ARM_REG_R2},     {3, UC_ARM_REG_R3},
    {4, UC_ARM_REG_R4},   {5, UC_ARM_REG_R5},   {6, UC_ARM_REG_R6},     {7, UC_ARM_REG_R7},
    {8, UC_ARM_REG_R8},   {9, UC_ARM_REG_R9},   {10, UC_ARM_REG_R10},   {11, UC_ARM_REG_R11},
    {12, UC_ARM_REG_R12}, {13, UC_ARM_REG_SP},  {14, UC_ARM_REG_LR},    {16, UC_ARM_REG_XPSR},
    {17, UC_ARM_REG_MSP}, {18, UC_ARM_REG_PSP}, {33, UC_ARM_REG_FPSCR},
}};

void CodeHookThunk(uc_engine*, uint64_t address, uint32_t, void* user)
{
    static_cast<SimBoardCore*>(user)->OnCode(static_cast<uint32_t>(address));
}

void InterruptHookThunk(uc_engine*, uint32_t number, void* user)
{
    static_cast<SimBoardCore*>(user)->OnInterrupt(number);
}

void MemoryHookThunk(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user)
{
    static_cast<SimBoardCore*>(user)->OnDataAccess(type == UC_MEM_WRITE, static_cast<uint32_t>(address),
                                                   static_cast<unsigned>(size), static_cast<uint32_t>(value));
}

uint64_t PpbReadThunk(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    return static_cast<SimBoardCore*>(user)->OnPpbRead(kPpbBase + static_cast<uint32_t>(offset), size);
}

void PpbWriteThunk(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    static_cast<SimBoardCore*>(user)->OnPpbWrite(kPpbBase + static_cast<uint32_t>(offset), size,
                                                 static_cast<uint32_t>(value));
}

uint64_t CyclesPerByte(const SimBoardConfig& config, uint32_t baud)
{
    if (baud == 0)
        return 1;
    return std::max<uint64_t>(1, uint64_t{config.coreClockHz} * 10 / baud);
}

void Check(uc_err error, const char* what)
{
    if (error != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(error));
}
} // namespace

// A debug access takes the lock between two instructions: it announces itself so that the
// running core stops at the next instruction instead of running to the end of its slice. A
// running core still gets a quantum of instructions between two accesses, however fast a probe
// polls, so polling never starves it.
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
    }
    ~AccessGuard()
    {
        m_core.m_quantumEnd = m_core.m_instructions + kAccessQuantum;
        m_core.PublishProgress();
        m_lock.unlock();
        m_core.m_runCv.notify_all();
    }
    AccessGuard(const AccessGuard&) = delete;
    AccessGuard& operator=(const AccessGuard&) = delete;

private:
    static constexpr uint64_t kAccessQuantum = 1000;
    SimBoardCore& m_core;
    std::unique_lock<std::mutex> m_lock;
};

bool SimBoardCore::QuantumServed()
{
    return m_quit || !CanRun() || m_sleeping || m_instructions >= m_quantumEnd;
}

SimBoardCore::SimBoardCore(const SimBoardConfig& config)
    : m_config(config), m_identity(SimIdentityOf(config.core)),
      m_swo(config.itmFifoBytes, config.swoCaptureBytes, CyclesPerByte(config, config.swoBaud)), m_flash(),
      m_ram()
{
    // The emulator maps whole 4 KiB pages.
    constexpr uint32_t kPage = 4096;
    m_config.flashSize = std::max(kPage, (m_config.flashSize + kPage - 1) / kPage * kPage);
    m_config.ramSize = std::max(kPage, (m_config.ramSize + kPage - 1) / kPage * kPage);
    m_flash.assign(m_config.flashSize, 0xFF);
    m_ram.assign(m_config.ramSize, 0);
    if (m_config.cpuId == 0)
        m_config.cpuId = m_identity.cpuId;
    m_config.fpbRevision = m_config.fpbRevision == 2 ? 2 : 1;
    m_config.fpbCodeComparators = std::min(m_config.fpbCodeComparators, 127u);
    m_config.fpbLiteralComparators = std::min(m_config.fpbLiteralComparators, 15u);
    m_config.dwtComparators = std::min(m_config.dwtComparators, 15u);
    m_config.sliceInstructions = std::max<uint64_t>(m_config.sliceInstructions, 1);
    m_fpComp.assign(m_config.fpbCodeComparators + m_config.fpbLiteralComparators, 0);
    m_dwt.assign(m_config.dwtComparators, DwtComparator{});
    try
    {
        OpenEngine();
    }
    catch (...)
    {
        if (m_uc != nullptr)
            uc_close(m_uc);
        throw;
    }
    m_resetAsserted = true;
    m_thread = std::thread([this] { RunLoop(); });
}

SimBoardCore::~SimBoardCore()
{
    {
        AccessGuard guard(*this);
        m_quit = true;
    }
    m_faults.Release();
    m_thread.join();
    uc_close(m_uc);
}

void SimBoardCore::OpenEngine()
{
    Check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &m_uc), "opening the CPU emulator");
    int model = m_config.core == SimCoreType::CortexM3 ? UC_CPU_ARM_CORTEX_M3 : UC_CPU_ARM_CORTEX_M4;
    Check(uc_ctl_set_cpu_model(m_uc, model), "selecting the core");
    Check(uc_mem_map_ptr(m_uc, m_config.flashBase, m_flash.size(), UC_PROT_ALL, m_flash.data()),
          "mapping flash");
    if (m_config.flashAliasAtZero && m_config.flashBase != 0)
        Check(uc_mem_map_ptr(m_uc, 0, m_flash.size(), UC_PROT_READ | UC_PROT_EXEC, m_flash.data()),
              "mapping the boot alias");
    Check(uc_mem_map_ptr(m_uc, m_config.ramBase, m_ram.size(), UC_PROT_ALL, m_ram.data()), "mapping RAM");
    Check(uc_mmio_map(m_uc, kPpbBase, kPpbSize, PpbReadThunk, this, PpbWriteThunk, this),
          "mapping the private peripheral bus");
    // Hooks are installed once, before anything runs: translated code keeps the hooks it was
    // translated with.
    Check(uc_hook_add(m_uc, &m_codeHook, UC_HOOK_CODE, reinterpret_cast<void*>(CodeHookThunk), this, 1, 0),
          "adding the code hook");
    Check(
        uc_hook_add(m_uc, &m_intrHook, UC_HOOK_INTR, reinterpret_cast<void*>(InterruptHookThunk), this, 1, 0),
        "adding the interrupt hook");
}

void SimBoardCore::SyncMemoryHook()
{
    // The data-access hook halves the speed of every load and store, so it is there only while
    // a DWT comparator watches data. Translated code carries the hooks it was translated with:
    // adding or removing the hook drops all code translated so far.
    bool wanted = m_dataMatchActive;
    if (wanted == (m_memHook != 0))
        return;
    if (wanted)
        uc_hook_add(m_uc, &m_memHook, UC_HOOK_MEM_READ_AFTER | UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void*>(MemoryHookThunk), this, 1, 0);
    else
    {
        uc_hook_del(m_uc, m_memHook);
        m_memHook = 0;
    }
    uc_ctl_remove_cache(m_uc, m_config.flashBase, uint64_t{m_config.flashBase} + m_flash.size());
    uc_ctl_remove_cache(m_uc, m_config.ramBase, uint64_t{m_config.ramBase} + m_ram.size());
    if (m_config.flashAliasAtZero && m_config.flashBase != 0)
        uc_ctl_remove_cache(m_uc, 0, m_flash.size());
}

// ---------------------------------------------------------------------------------------------
// Plain memory and registers

uint8_t* SimBoardCore::HostPointer(uint32_t address, unsigned width)
{
    auto inside = [&](uint32_t base, size_t size)
    { return address >= base && uint64_t{address} + width <= uint64_t{base} + size; };
    if (inside(m_config.flashBase, m_flash.size()))
        return m_flash.data() + (address - m_config.flashBase);
    if (m_config.flashAliasAtZero && m_config.flashBase != 0 && inside(0, m_flash.size()))
        return m_flash.data() + address;
    if (inside(m_config.ramBase, m_ram.size()))
        return m_ram.data() + (address - m_config.ramBase);
    return nullptr;
}

void SimBoardCore::DropTranslations(uint32_t address, unsigned width)
{
    // Code the host rewrites would otherwise keep running in its translated form; the flash
    // alias holds the same bytes under a second address.
    uc_ctl_remove_cache(m_uc, address, uint64_t{address} + width);
    if (m_config.flashAliasAtZero && m_config.flashBase != 0)
    {
        if (address >= m_config.flashBase && address - m_config.flashBase < m_flash.size())
            uc_ctl_remove_cache(m_uc, address - m_config.flashBase,
                                uint64_t{address} - m_config.flashBase + width);
        else if (address < m_flash.size())
            uc_ctl_remove_cache(m_uc, uint64_t{address} + m_config.flashBase,
                                uint64_t{address} + m_config.flashBase + width);
    }
}

uint32_t SimBoardCore::Reg(int reg)
{
    uint32_t value = 0;
    uc_reg_read(m_uc, reg, &value);
    return value;
}

void SimBoardCore::SetReg(int reg, uint32_t value)
{
    uc_reg_write(m_uc, reg, &value);
}

void SimBoardCore::RefreshModeState()
{
    // The engine caches handler mode; writing the flags back makes it look at IPSR again.
    SetReg(UC_ARM_REG_APSR, Reg(UC_ARM_REG_APSR));
}

bool SimBoardCore::GuestRead32(uint32_t address, uint32_t& value)
{
    uint8_t* host = HostPointer(address, 4);
    if (host == nullptr)
        return false;
    std::memcpy(&value, host, 4);
    return true;
}

bool SimBoardCore::GuestWrite32(uint32_t address, uint32_t value)
{
    uint8_t* host = HostPointer(address, 4);
    if (host == nullptr)
        return false;
    std::memcpy(host, &value, 4);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Public operations

void SimBoardCore::Load(const SimImage& image)
{
    AccessGuard guard(*this);
    for (const auto& segment : image.Segments())
    {
        uint8_t* host = HostPointer(segment.address, static_cast<unsigned>(segment.bytes.size()));
        if (host == nullptr)
            throw SimImageError("image segment at " + std::to_string(segment.address) + " of " +
                                std::to_string(segment.bytes.size()) +
                                " bytes is outside the board's memory");
        std::memcpy(host, segment.bytes.data(), segment.bytes.size());
        DropTranslations(segment.address, static_cast<unsigned>(segment.bytes.size()));
    }
}

void SimBoardCore::PowerOn()
{
    AccessGuard guard(*this);
    DebugReset();
    m_powered = true;
    m_resetAsserted = false;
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

namespace
{
unsigned WidestFit(uint32_t address, size_t left)
{
    if (address % 4 == 0 && left >= 4)
        return 4;
    if (address % 2 == 0 && left >= 2)
        return 2;
    return 1;
}
} // namespace

size_t SimBoardCore::ReadBlock(uint32_t address, uint8_t* dst, size_t size)
{
    AccessGuard guard(*this);
    size_t done = 0;
    while (done < size)
    {
        uint32_t at = address + static_cast<uint32_t>(done);
        unsigned width = WidestFit(at, size - done);
        uint32_t word = 0;
        if (!DebugRead(at, width, word))
            break;
        for (unsigned byte = 0; byte < width; ++byte)
            dst[done + byte] = static_cast<uint8_t>(word >> (8 * byte));
        done += width;
    }
    return done;
}

size_t SimBoardCore::WriteBlock(uint32_t address, const uint8_t* src, size_t size)
{
    AccessGuard guard(*this);
    size_t done = 0;
    while (done < size)
    {
        uint32_t at = address + static_cast<uint32_t>(done);
        unsigned width = WidestFit(at, size - done);
        uint32_t word = 0;
        for (unsigned byte = 0; byte < width; ++byte)
            word |= static_cast<uint32_t>(src[done + byte]) << (8 * byte);
        if (!DebugWrite(at, width, word))
            break;
        done += width;
    }
    return done;
}

bool SimBoardCore::DebugRead(uint32_t address, unsigned width, uint32_t& value)
{
    if ((width != 1 && width != 2 && width != 4) || address % width != 0)
        return false;
    if (address >= kPpbBase && address - kPpbBase < kPpbSize)
    {
        uint32_t word = PpbRead32(address & ~3u, true, true);
        uint32_t shift = (address & 3u) * 8;
        value = width == 4 ? word : (word >> shift) & ((1u << (width * 8)) - 1);
        return true;
    }
    uint8_t* host = HostPointer(address, width);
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
    if (address >= kPpbBase && address - kPpbBase < kPpbSize)
    {
        if (address < kItmBase + 0x80)
        {
            StimulusWrite((address - kItmBase) / 4, value, width, true);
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
    uint8_t* host = HostPointer(address, width);
    if (host == nullptr)
        return false;
    std::memcpy(host, &value, width);
    DropTranslations(address, width);
    return true;
}

void SimBoardCore::AssertReset()
{
    AccessGuard guard(*this);
    m_resetAsserted = true;
    m_sleeping = false;
    m_lockup = false;
    m_resetSinceRead = true;
}

void SimBoardCore::ReleaseReset()
{
    AccessGuard guard(*this);
    if (!m_resetAsserted)
        return;
    m_resetAsserted = false;
    m_powered = true;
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
    return m_resetAsserted;
}

size_t SimBoardCore::ReadSwo(uint8_t* dst, size_t maxBytes)
{
    AccessGuard guard(*this);
    m_swo.Drain(m_cycles);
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
    m_swo.Drain(m_cycles);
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
        m_publishedInstructions = m_instructions;
        m_publishedCycles = m_cycles;
        m_publishedHalted = m_halted;
        m_publishedStalled = m_quit || Stalled();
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

// ---------------------------------------------------------------------------------------------
// Run thread

bool SimBoardCore::CanRun() const
{
    return m_powered && !m_resetAsserted && !m_halted && !m_lockup;
}

bool SimBoardCore::CanWake()
{
    bool sysTickRuns = (m_systCsr & 3u) == 3u && m_systRvr != 0;
    return AnyPending() || sysTickRuns;
}

bool SimBoardCore::Stalled()
{
    return !m_powered || m_resetAsserted || m_lockup || (m_sleeping && !m_halted && !CanWake());
}

void SimBoardCore::RunLoop()
{
    std::unique_lock lock(m_mutex);
    while (true)
    {
        m_runCv.wait(lock,
                     [&]
                     {
                         bool accessWaits = m_accessPending.load() != 0 && m_instructions >= m_quantumEnd;
                         return m_quit || (!accessWaits && CanRun() && (!m_sleeping || CanWake()));
                     });
        if (m_quit)
            break;
        if (m_sleeping)
            WakeFromSleep();
        else
            RunSlice();
        PublishProgress();
    }
}

void SimBoardCore::WakeFromSleep()
{
    if (!AnyPending())
    {
        // Nothing is pending yet, so the next SysTick wrap wakes the core: skip the idle time.
        uint64_t idle = m_systNextWrap > m_cycles ? m_systNextWrap - m_cycles : 0;
        AdvanceIdle(idle);
    }
    m_sleeping = false;
}

void SimBoardCore::AdvanceIdle(uint64_t cycles)
{
    uint64_t target = m_cycles + cycles;
    while (m_cycles < target)
    {
        ScheduleEvents();
        m_cycles = std::min(target, std::max(m_nextEvent, m_cycles + 1));
        ProcessTimers(m_pc);
    }
    m_swo.Drain(m_cycles);
}

void SimBoardCore::RunSlice()
{
    m_stop = Stop::None;
    SyncMemoryHook();
    m_sliceEnd = m_cycles + m_config.sliceInstructions;
    ScheduleEvents();
    RecomputeAttention();
    uint32_t pc = Reg(UC_ARM_REG_PC);
    m_inEmulation = true;
    uc_err error = uc_emu_start(m_uc, pc | 1u, 0, 0, 0);
    m_inEmulation = false;
    if (error != UC_ERR_OK)
        HandleEmulatorError(error);
    else if (m_stop == Stop::None)
    {
        // The engine returns on its own after WFI/WFE with the PC past it.
        uint32_t after = Reg(UC_ARM_REG_PC);
        uint16_t opcode = 0;
        if (uint8_t* host = HostPointer(after - 2, 2))
            std::memcpy(&opcode, host, 2);
        if (opcode == kWfiOpcode || opcode == kWfeOpcode)
            m_sleeping = true;
    }
    if (m_stop == Stop::Reset || m_resetRequested)
    {
        m_resetRequested = false;
        CoreReset();
    }
    m_swo.Drain(m_cycles);
}

void SimBoardCore::StopEmulation(Stop reason)
{
    m_stop = reason;
    uc_emu_stop(m_uc);
}

void SimBoardCore::HandleEmulatorError(uc_err error)
{
    // The engine restores the state of the faulting instruction; a failed fetch leaves the PC at
    // the address it could not fetch.
    uint32_t returnAddress = m_pc;
    if (error == UC_ERR_FETCH_UNMAPPED || error == UC_ERR_FETCH_PROT)
        returnAddress = Reg(UC_ARM_REG_PC);
    if (error == UC_ERR_READ_UNMAPPED || error == UC_ERR_WRITE_UNMAPPED || error == UC_ERR_FETCH_UNMAPPED)
        m_cfsr |= 1u << 8; // IBUSERR stands in for every bus fault
    else
        m_cfsr |= 1u << 16; // UNDEFINSTR
    RaiseHardFault(returnAddress);
}

void SimBoardCore::RaiseHardFault(uint32_t returnAddress)
{
    uint32_t ipsr = Reg(UC_ARM_REG_IPSR) & 0x1FF;
    if (ipsr == kHardFault || ipsr == 2)
    {
        // A fault in the HardFault or NMI handler locks the core up.
        m_lockup = true;
        if (m_inEmulation)
            StopEmulation(Stop::Halt);
        return;
    }
    m_hfsr |= 1u << 30; // FORCED
    EnterException(kHardFault, returnAddress);
    if ((m_demcr & kDemcrVcHardErr) && (m_dhcsrControl & kCDebugEn))
    {
        if (m_inEmulation)
        {
            m_vectorCatchPending = true;
            m_attention = true;
        }
        else
            EnterHalt(kDfsrVCatch);
    }
}

void SimBoardCore::RecomputeAttention()
{
    m_attention = m_stepping || m_watchHit || m_vectorCatchPending || m_resetRequested || AnyPending();
}

void SimBoardCore::OnCode(uint32_t pc)
{
    if (m_accessPending.load(std::memory_order_relaxed) != 0 && m_instructions >= m_quantumEnd &&
        m_stop == Stop::None)
    {
        StopEmulation(Stop::Slice);
        return;
    }
    if (!m_codeMatches.empty() && pc != m_skipMatchAt && (m_dhcsrControl & kCDebugEn))
    {
        for (const auto& match : m_codeMatches)
        {
            if ((pc & ~match.ignoreMask) != (match.address & ~match.ignoreMask))
                continue;
            if (match.dwtIndex >= 0)
            {
                m_dwt[static_cast<size_t>(match.dwtIndex)].matched = true;
                EnterHalt(kDfsrDwtTrap);
            }
            else
                EnterHalt(kDfsrBkpt);
            StopEmulation(Stop::Halt);
            return;
        }
    }
    m_skipMatchAt = kNoAddress;
    if (m_cycles >= m_nextEvent)
    {
        ProcessTimers(pc);
        if (m_cycles >= m_sliceEnd)
        {
            StopEmulation(Stop::Slice);
            return;
        }
        ScheduleEvents();
    }
    if (m_attention && HandleAttention(pc))
        return;
    m_pc = pc;
    ++m_cycles;
    ++m_instructions;
}

bool SimBoardCore::HandleAttention(uint32_t pc)
{
    if (m_resetRequested)
    {
        StopEmulation(Stop::Reset);
        return true;
    }
    if (m_watchHit || m_vectorCatchPending)
    {
        // A watchpoint halts after the access that hit it: this is the next instruction.
        EnterHalt(m_watchHit ? kDfsrDwtTrap : kDfsrVCatch);
        StopEmulation(Stop::Halt);
        return true;
    }
    if (m_stepping && m_stepTaken)
    {
        EnterHalt(kDfsrHalted);
        StopEmulation(Stop::Halt);
        return true;
    }
    bool masked = (m_dhcsrControl & kCMaskInts) && (m_dhcsrControl & kCDebugEn);
    if (!masked && AnyPending() && TryTakeException(pc))
    {
        // A step that takes an interrupt halts on the handler's first instruction.
        if (m_stepping)
            m_stepTaken = true;
        RecomputeAttention();
        return true;
    }
    if (m_stepping)
        m_stepTaken = true;
    RecomputeAttention();
    return false;
}

void SimBoardCore::OnInterrupt(uint32_t number)
{
    uint32_t pc = Reg(UC_ARM_REG_PC);
    // The engine does not always see a branch to EXC_RETURN as an exception return (it keeps
    // its own idea of handler mode); the fetch from the magic address then lands here.
    bool magicFetch = number == kEnginePrefetchAbort && pc >= 0xFFFFFFF0u && !m_active.empty();
    if (number == kEngineExceptionExit || magicFetch)
    {
        ReturnFromException(pc | 1u);
        return;
    }
    switch (number)
    {
    case kEngineSvc:
        EnterException(kSvCall, pc);
        break;
    case kEngineBkpt:
        if (m_dhcsrControl & kCDebugEn)
        {
            EnterHalt(kDfsrBkpt);
            StopEmulation(Stop::Halt);
        }
        else
            RaiseHardFault(pc);
        break;
    default:
        m_cfsr |= 1u << 16;
        RaiseHardFault(pc);
        break;
    }
}

void SimBoardCore::OnDataAccess(bool write, uint32_t address, unsigned size, uint32_t value)
{
    if (!m_dataMatchActive)
        return;
    for (size_t index = 0; index < m_dwt.size(); ++index)
    {
        DwtComparator& comparator = m_dwt[index];
        const DwtFunctionRow* row = FindDwtFunction(comparator.function);
        if (row == nullptr || (comparator.function & kDwtCycMatch) || !(write ? row->onWrite : row->onRead))
            continue;
        if (comparator.function & kDwtDataVMatch)
        {
            unsigned valueBytes = 1u << ((comparator.function >> 10) & 3u);
            uint32_t valueMask = valueBytes == 4 ? 0xFFFFFFFF : (1u << (valueBytes * 8)) - 1;
            if (size != valueBytes || (value & valueMask) != (comparator.comp & valueMask))
                continue;
            size_t linked = (comparator.function >> 12) & 0xF;
            if (linked != index && linked < m_dwt.size() && !DwtAddressMatch(m_dwt[linked], address, size))
                continue;
        }
        else if (!DwtAddressMatch(comparator, address, size))
            continue;
        comparator.matched = true;
        if (row->halt && (m_dhcsrControl & kCDebugEn))
        {
            m_watchHit = true;
            m_attention = true;
        }
        if (!DwtTracing())
            continue;
        unsigned base = static_cast<unsigned>(index) * 2;
        if (comparator.function & kDwtEmitRange)
            EmitTrace(SimSwo::Hardware(9 + base, address & 0xFFFF, 2));
        else if (row->emitPc)
            EmitTrace(SimSwo::Hardware(8 + base, m_pc, 4));
        if (row->emitValue)
            EmitTrace(SimSwo::Hardware(16 + base + (write ? 1 : 0), value, size));
    }
}

// ---------------------------------------------------------------------------------------------
// Time: one instruction is one cycle

uint64_t SimBoardCore::CycCnt() const
{
    bool counting = (m_demcr & kDemcrTrcEna) && (m_dwtCtrl & kDwtCycCntEna);
    return counting ? uint32_t(m_cycCntBase + (m_cycles - m_cycCntBaseCycle)) : m_cycCntBase;
}

void SimBoardCore::RebaseCycCnt()
{
    m_cycCntBase = static_cast<uint32_t>(CycCnt());
    m_cycCntBaseCycle = m_cycles;
}

void SimBoardCore::ScheduleSync()
{
    // Synchronisation packets go out each time the CYCCNT bit SYNCTAP selects toggles.
    unsigned syncTap = (m_dwtCtrl >> 10) & 3u;
    if (syncTap == 0)
        return;
    uint64_t period = uint64_t{1} << (22 + 2 * syncTap);
    m_nextSync = m_cycles + (period - (CycCnt() & (period - 1)));
}

void SimBoardCore::ScheduleEvents()
{
    constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
    bool sysTickRuns = (m_systCsr & 1u) && m_systRvr != 0;
    bool cycCntRuns = (m_demcr & kDemcrTrcEna) && (m_dwtCtrl & kDwtCycCntEna);
    bool itmOn = (m_demcr & kDemcrTrcEna) && (m_itmTcr & kTcrItmEna);
    m_nextEvent = m_inEmulation || m_sliceEnd > m_cycles ? m_sliceEnd : kNever;
    if (sysTickRuns)
        m_nextEvent = std::min(m_nextEvent, m_systNextWrap);
    if (cycCntRuns && (m_dwtCtrl & kDwtPcSampleEna) && DwtTracing())
        m_nextEvent = std::min(m_nextEvent, m_nextPcSample);
    unsigned syncTap = (m_dwtCtrl >> 10) & 3u;
    if (cycCntRuns && itmOn && syncTap != 0 && (m_itmTcr & kTcrSyncEna))
        m_nextEvent = std::min(m_nextEvent, m_nextSync);
    if (cycCntRuns && !m_dwt.empty() && (m_dwt[0].function & kDwtCycMatch))
        m_nextEvent = std::min(m_nextEvent, m_nextCycMatch);
}

void SimBoardCore::ProcessTimers(uint32_t pc)
{
    bool sysTickRuns = (m_systCsr & 1u) && m_systRvr != 0;
    if (sysTickRuns && m_cycles >= m_systNextWrap)
    {
        uint64_t period = uint64_t{m_systRvr} + 1;
        uint64_t wraps = (m_cycles - m_systNextWrap) / period + 1;
        m_systNextWrap += wraps * period;
        m_systCsr |= 1u << 16; // COUNTFLAG
        if (m_systCsr & 2u)
        {
            m_pending.set(kSysTick);
            m_attention = true;
        }
    }
    bool cycCntRuns = (m_demcr & kDemcrTrcEna) && (m_dwtCtrl & kDwtCycCntEna);
    if (!cycCntRuns)
        return;
    if ((m_dwtCtrl & kDwtPcSampleEna) && DwtTracing() && m_cycles >= m_nextPcSample)
    {
        uint64_t period = (((m_dwtCtrl >> 1) & 0xFu) + 1) * ((m_dwtCtrl & kDwtCycTap) ? 1024u : 64u);
        m_nextPcSample = m_cycles + period;
        // A sleeping core has no PC to sample: the one-byte form says so.
        EmitTrace(m_sleeping ? SimSwo::Hardware(2, 0, 1) : SimSwo::Hardware(2, pc, 4));
    }
    unsigned syncTap = (m_dwtCtrl >> 10) & 3u;
    if (syncTap != 0 && (m_itmTcr & kTcrSyncEna) && (m_itmTcr & kTcrItmEna) && m_cycles >= m_nextSync)
    {
        m_swo.Emit(SimSwo::Synchronisation(), m_cycles);
        ScheduleSync();
    }
    if (!m_dwt.empty() && (m_dwt[0].function & kDwtCycMatch) && m_cycles >= m_nextCycMatch)
    {
        m_nextCycMatch = m_cycles + (uint64_t{1} << 32);
        m_dwt[0].matched = true;
        if ((m_dwt[0].function & 0xF) == 0x4 && (m_dhcsrControl & kCDebugEn))
        {
            m_watchHit = true;
            m_attention = true;
        }
        else if ((m_dwt[0].function & 0xF) == 0x1 && DwtTracing())
            EmitTrace(SimSwo::Hardware(2, pc, 4));
    }
}

// ---------------------------------------------------------------------------------------------
// Halting, reset and exceptions

void SimBoardCore::EnterHalt(uint32_t dfsrBits)
{
    if (m_faults.RefusesHalt() && dfsrBits == kDfsrHalted)
        return;
    m_halted = true;
    m_sleeping = false;
    m_stepping = false;
    m_stepTaken = false;
    m_watchHit = false;
    m_vectorCatchPending = false;
    m_dfsr |= dfsrBits;
    m_dhcsrControl |= kCHalt;
    // Time goes on outside the halted core: whatever the ITM FIFO holds reaches the probe.
    m_swo.Flush(m_cycles);
}

void SimBoardCore::Resume()
{
    m_halted = false;
    m_regReady = false;
    m_stepping = (m_dhcsrControl & kCStep) != 0;
    m_stepTaken = false;
    // The instruction the core halted on runs once before its breakpoint can hit again.
    m_skipMatchAt = Reg(UC_ARM_REG_PC) & ~1u;
    RecomputeAttention();
}

void SimBoardCore::DebugReset()
{
    m_dhcsrControl = 0;
    m_dfsr = 0;
    m_demcr = 0;
    m_dcrdr = 0;
    m_regReady = false;
    m_fpCtrl = 0;
    m_fpRemap = 0;
    std::fill(m_fpComp.begin(), m_fpComp.end(), 0);
    m_dwtCtrl = 0;
    m_cycCntBase = 0;
    m_cycCntBaseCycle = m_cycles;
    std::fill(m_dwt.begin(), m_dwt.end(), DwtComparator{});
    m_itmTer = 0;
    m_itmTpr = 0;
    m_itmTcr = 0;
    m_itmLocked = true;
    m_swo.Clear();
    RebuildCodeMatches();
}

void SimBoardCore::CoreReset()
{
    m_pending.reset();
    m_active.clear();
    m_priority.fill(0);
    m_irqEnabled = 0;
    m_vtor = 0;
    m_prigroup = 0;
    m_scr = 0;
    m_ccr = 0x200;
    m_shcsr = 0;
    m_cfsr = 0;
    m_hfsr = 0;
    m_cpacr = 0;
    m_systCsr = 0;
    m_systRvr = 0;
    m_systStoppedValue = 0;
    m_sleeping = false;
    m_lockup = false;
    m_stepping = false;
    m_stepTaken = false;
    m_watchHit = false;
    m_vectorCatchPending = false;
    m_resetRequested = false;
    m_resetSinceRead = true;
    m_halted = false;

    // Thread mode on the main stack, Thumb state; then the vector fetch.
    SetReg(UC_ARM_REG_XPSR, 0x01000000);
    SetReg(UC_ARM_REG_IPSR, 0);
    RefreshModeState();
    SetReg(UC_ARM_REG_CONTROL, 0);
    SetReg(UC_ARM_REG_PRIMASK, 0);
    SetReg(UC_ARM_REG_BASEPRI, 0);
    SetReg(UC_ARM_REG_FAULTMASK, 0);
    for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg)
        SetReg(reg, 0);
    SetReg(UC_ARM_REG_LR, 0xFFFFFFFF);
    uint32_t stack = 0;
    uint32_t entry = 0;
    GuestRead32(m_vtor, stack);
    GuestRead32(m_vtor + 4, entry);
    SetReg(UC_ARM_REG_PSP, 0);
    SetReg(UC_ARM_REG_MSP, stack & ~3u);
    SetReg(UC_ARM_REG_PC, entry | 1u);
    m_pc = entry & ~1u;

    if (m_dhcsrControl & kCDebugEn)
    {
        if (m_demcr & kDemcrVcCoreReset)
            EnterHalt(kDfsrVCatch);
        else if (m_dhcsrControl & kCHalt)
            EnterHalt(kDfsrHalted);
    }
    m_skipMatchAt = kNoAddress;
    RecomputeAttention();
}

bool SimBoardCore::AnyPending() const
{
    return m_pending.any();
}

int SimBoardCore::ExceptionPriority(unsigned number) const
{
    if (number == 2)
        return -2;
    if (number == kHardFault)
        return -1;
    // Four priority bits are implemented, in the top of each byte.
    return m_priority[number] & 0xF0;
}

int SimBoardCore::ExecutionPriority()
{
    int priority = 256;
    for (unsigned number : m_active)
        priority = std::min(priority, ExceptionPriority(number));
    uint32_t basepri = Reg(UC_ARM_REG_BASEPRI) & 0xF0;
    if (basepri != 0)
        priority = std::min(priority, static_cast<int>(basepri));
    if (Reg(UC_ARM_REG_PRIMASK) & 1u)
        priority = std::min(priority, 0);
    if (Reg(UC_ARM_REG_FAULTMASK) & 1u)
        priority = std::min(priority, -1);
    return priority;
}

bool SimBoardCore::TryTakeException(uint32_t returnAddress)
{
    int best = -1;
    int bestPriority = ExecutionPriority();
    for (unsigned number = 2; number < m_pending.size(); ++number)
    {
        if (!m_pending.test(number))
            continue;
        if (number >= kFirstIrq && !(m_irqEnabled & (1u << (number - kFirstIrq))))
            continue;
        int priority = ExceptionPriority(number);
        if (priority < bestPriority)
        {
            best = static_cast<int>(number);
            bestPriority = priority;
        }
    }
    if (best < 0)
        return false;
    EnterException(static_cast<unsigned>(best), returnAddress);
    return true;
}

void SimBoardCore::EnterException(unsigned number, uint32_t returnAddress)
{
    uint32_t xpsr = Reg(UC_ARM_REG_XPSR);
    uint32_t control = Reg(UC_ARM_REG_CONTROL);
    bool threadMode = (xpsr & 0x1FF) == 0;
    bool onProcessStack = threadMode && (control & 2u);
    uint32_t sp = onProcessStack ? Reg(UC_ARM_REG_PSP) : Reg(UC_ARM_REG_MSP);
    // The frame is kept 8-byte aligned; bit 9 of the stacked xPSR records the padding word.
    uint32_t frame = (sp - 32) & ~7u;
    bool padded = ((sp - 32) & 4u) != 0;
    const uint32_t words[8] = {Reg(UC_ARM_REG_R0),  Reg(UC_ARM_REG_R1),
                               Reg(UC_ARM_REG_R2),  Reg(UC_ARM_REG_R3),
                               Reg(UC_ARM_REG_R12), Reg(UC_ARM_REG_LR),
                               returnAddress & ~1u, (xpsr & ~(1u << 9)) | (padded ? 1u << 9 : 0)};
    for (unsigned i = 0; i < 8; ++i)
        GuestWrite32(frame + 4 * i, words[i]);
    uint32_t excReturn = !threadMode ? 0xFFFFFFF1 : onProcessStack ? 0xFFFFFFFD : 0xFFFFFFF9;
    if (onProcessStack)
    {
        SetReg(UC_ARM_REG_PSP, frame);
        SetReg(UC_ARM_REG_CONTROL, control & ~2u);
    }
    else
        SetReg(UC_ARM_REG_MSP, frame);
    SetReg(UC_ARM_REG_XPSR, (xpsr & 0xF80F0000u) | 0x01000000u | number);
    SetReg(UC_ARM_REG_IPSR, number);
    RefreshModeState();
    SetReg(UC_ARM_REG_LR, excReturn);
    uint32_t handler = 0;
    GuestRead32(m_vtor + 4 * number, handler);
    m_pending.reset(number);
    m_active.push_back(number);
    if (m_sleeping)
        m_sleeping = false;
    EmitExceptionTrace(number, 1);
    SetReg(UC_ARM_REG_PC, handler | 1u);
}

void SimBoardCore::ReturnFromException(uint32_t excReturn)
{
    unsigned number = Reg(UC_ARM_REG_IPSR) & 0x1FF;
    auto found = std::find(m_active.rbegin(), m_active.rend(), number);
    if (found != m_active.rend())
        m_active.erase(std::next(found).base());
    bool toThread = (excReturn & 8u) != 0;
    bool fromProcessStack = toThread && (excReturn & 4u);
    uint32_t sp = fromProcessStack ? Reg(UC_ARM_REG_PSP) : Reg(UC_ARM_REG_MSP);
    uint32_t words[8] = {};
    for (unsigned i = 0; i < 8; ++i)
        GuestRead32(sp + 4 * i, words[i]);
    uint32_t stackedXpsr = words[7];
    uint32_t newSp = sp + 32 + ((stackedXpsr & (1u << 9)) ? 4 : 0);
    if (fromProcessStack)
        SetReg(UC_ARM_REG_PSP, newSp);
    else
        SetReg(UC_ARM_REG_MSP, newSp);
    uint32_t restoredXpsr = (stackedXpsr & ~(1u << 9)) | 0x01000000u;
    SetReg(UC_ARM_REG_XPSR, restoredXpsr);
    SetReg(UC_ARM_REG_IPSR, toThread ? 0 : restoredXpsr & 0x1FF);
    RefreshModeState();
    if (fromProcessStack)
        SetReg(UC_ARM_REG_CONTROL, Reg(UC_ARM_REG_CONTROL) | 2u);
    SetReg(UC_ARM_REG_R0, words[0]);
    SetReg(UC_ARM_REG_R1, words[1]);
    SetReg(UC_ARM_REG_R2, words[2]);
    SetReg(UC_ARM_REG_R3, words[3]);
    SetReg(UC_ARM_REG_R12, words[4]);
    SetReg(UC_ARM_REG_LR, words[5]);
    EmitExceptionTrace(number, 2);
    EmitExceptionTrace(toThread ? 0 : restoredXpsr & 0x1FF, 3);
    RecomputeAttention();
    SetReg(UC_ARM_REG_PC, words[6] | 1u);
}

// ---------------------------------------------------------------------------------------------
// Debug hardware

void SimBoardCore::RebuildCodeMatches()
{
    m_codeMatches.clear();
    if (m_fpCtrl & 1u)
    {
        for (unsigned index = 0; index < m_config.fpbCodeComparators; ++index)
        {
            uint32_t comp = m_fpComp[index];
            if (!(comp & 1u))
                continue;
            if (m_config.fpbRevision == 2)
            {
                m_codeMatches.push_back({comp & ~1u, 0, -1});
                continue;
            }
            // Revision 1: REPLACE picks the halfword(s) of the word COMP names.
            uint32_t word = comp & 0x1FFFFFFC;
            uint32_t replace = comp >> 30;
            if (replace & 1u)
                m_codeMatches.push_back({word, 0, -1});
            if (replace & 2u)
                m_codeMatches.push_back({word + 2, 0, -1});
        }
    }
    m_dataMatchActive = false;
    for (size_t index = 0; index < m_dwt.size(); ++index)
    {
        const DwtComparator& comparator = m_dwt[index];
        uint32_t function = comparator.function & 0xF;
        if (comparator.function & kDwtCycMatch)
            continue;
        if (function == 0x4 && !(comparator.function & kDwtDataVMatch))
        {
            uint32_t ignore = comparator.mask >= 32 ? 0xFFFFFFFF : (1u << comparator.mask) - 1;
            m_codeMatches.push_back({comparator.comp, ignore, static_cast<int>(index)});
        }
        else if (FindDwtFunction(function) != nullptr)
            m_dataMatchActive = true;
    }
}

bool SimBoardCore::DwtAddressMatch(const DwtComparator& comparator, uint32_t address, unsigned size) const
{
    uint32_t ignore = comparator.mask >= 32 ? 0xFFFFFFFF : (1u << comparator.mask) - 1;
    for (unsigned byte = 0; byte < size; ++byte)
        if (((address + byte) & ~ignore) == (comparator.comp & ~ignore))
            return true;
    return false;
}

bool SimBoardCore::DwtTracing() const
{
    return (m_demcr & kDemcrTrcEna) && (m_itmTcr & kTcrItmEna) && (m_itmTcr & kTcrDwtEna);
}

void SimBoardCore::EmitTrace(const std::vector<uint8_t>& packet)
{
    m_swo.Emit(packet, m_cycles);
    if (!(m_itmTcr & kTcrTsEna))
        return;
    uint64_t prescale = uint64_t{1} << (2 * ((m_itmTcr >> 8) & 3u));
    uint64_t delta = (m_cycles - m_lastTimestamp) / prescale;
    if (delta == 0)
        return;
    m_lastTimestamp += delta * prescale;
    m_swo.Emit(SimSwo::LocalTimestamp(static_cast<uint32_t>(std::min<uint64_t>(delta, 0x0FFFFFFF))),
               m_cycles);
}

void SimBoardCore::EmitExceptionTrace(unsigned number, unsigned function)
{
    if ((m_dwtCtrl & kDwtExcTrcEna) && DwtTracing())
        EmitTrace(SimSwo::Hardware(1, (number & 0x1FF) | (function << 12), 2));
}

void SimBoardCore::StimulusWrite(unsigned port, uint32_t value, unsigned size, bool debugger)
{
    if (!(m_demcr & kDemcrTrcEna) || !(m_itmTcr & kTcrItmEna) || !(m_itmTer & (1u << port)))
        return;
    // Unprivileged thread code may not use the ports its TPR bit protects.
    bool unprivileged = !debugger && (Reg(UC_ARM_REG_IPSR) & 0x1FF) == 0 && (Reg(UC_ARM_REG_CONTROL) & 1u);
    if (unprivileged && (m_itmTpr & (1u << (port / 8))))
        return;
    EmitTrace(SimSwo::Instrumentation(port, value, size));
    if (m_halted)
        m_swo.Flush(m_cycles); // the line keeps sending while the core is halted
}

uint32_t SimBoardCore::OnPpbRead(uint32_t address, unsigned size)
{
    uint32_t word = PpbRead32(address & ~3u, false, true);
    if (size >= 4)
        return word;
    return (word >> ((address & 3u) * 8)) & ((1u << (size * 8)) - 1);
}

void SimBoardCore::OnPpbWrite(uint32_t address, unsigned size, uint32_t value)
{
    if (address < kItmBase + 0x80)
    {
        StimulusWrite((address - kItmBase) / 4, value, size, false);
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

uint32_t SimBoardCore::ComponentIdRead(uint32_t address) const
{
    const SimComponentId* id = nullptr;
    switch (address & ~0xFFFu)
    {
    case kItmBase:
        id = &m_identity.itm;
        break;
    case kDwtBase:
        id = &m_identity.dwt;
        break;
    case kFpbBase:
        id = &m_identity.fpb;
        break;
    case kScsBase:
        id = &m_identity.scs;
        break;
    case kTpiuBase:
        id = &m_identity.tpiu;
        break;
    case kRomTableBase:
        id = &m_identity.romTable;
        break;
    default:
        return 0;
    }
    uint32_t offset = address & 0xFFFu;
    if (offset == 0xFD0)
        return id->pid[4];
    if (offset >= 0xFE0 && offset <= 0xFEC)
        return id->pid[(offset - 0xFE0) / 4];
    constexpr std::array<uint8_t, 4> kCidFixed{0x0D, 0x00, 0x05, 0xB1};
    if (offset >= 0xFF0)
    {
        unsigned index = (offset - 0xFF0) / 4;
        return index == 1 ? static_cast<uint32_t>(id->componentClass) << 4 : kCidFixed[index];
    }
    return 0;
}

uint32_t SimBoardCore::PpbRead32(uint32_t address, bool debugger, bool sideEffects)
{
    if ((address & 0xFFFu) >= 0xFD0)
        return ComponentIdRead(address);
    if (address >= kScsBase && address < kScsBase + 0x1000)
        return ScsRead(address - kScsBase, debugger, sideEffects);
    if (address >= kDwtBase && address < kDwtBase + 0x1000)
        return DwtRead(address - kDwtBase, sideEffects);
    if (address >= kFpbBase && address < kFpbBase + 0x1000)
        return FpbRead(address - kFpbBase);
    if (address >= kItmBase && address < kItmBase + 0x1000)
        return ItmRead(address - kItmBase, debugger);
    if (address == kDbgmcuIdcode)
        return m_config.dbgmcuIdcode;
    if (address >= kTpiuBase && address < kTpiuBase + 0x1000)
    {
        switch (address - kTpiuBase)
        {
        case 0x000:
            return 0xF; // SSPSR: port sizes 1 to 4
        case 0x004:
            return m_tpiuCspsr;
        case 0x010:
            return m_tpiuAcpr;
        case 0x0F0:
            return m_tpiuSppr;
        case 0x304:
            return m_tpiuFfcr;
        case 0xFC8:
            return 0xCA1; // DEVID: SWO in Manchester and NRZ
        default:
            return 0;
        }
    }
    if (address >= kRomTableBase && address < kRomTableBase + 0x1000)
    {
        // Entries are offsets from the table; bit 0 says the component is present. There is
        // no ETM.
        constexpr std::array<uint32_t, 7> kEntries{0xFFF0F003, 0xFFF02003, 0xFFF03003, 0xFFF01003,
                                                   0xFFF41003, 0xFFF42002, 0x00000000};
        uint32_t offset = address - kRomTableBase;
        if (offset < kEntries.size() * 4)
            return kEntries[offset / 4];
        if (offset == 0xFCC)
            return 1; // MEMTYPE: the system memory is visible here
        return 0;
    }
    return 0;
}

void SimBoardCore::PpbWrite32(uint32_t address, uint32_t value, bool debugger)
{
    if (address >= kScsBase && address < kScsBase + 0x1000)
        ScsWrite(address - kScsBase, value, debugger);
    else if (address >= kDwtBase && address < kDwtBase + 0x1000)
        DwtWrite(address - kDwtBase, value);
    else if (address >= kFpbBase && address < kFpbBase + 0x1000)
        FpbWrite(address - kFpbBase, value);
    else if (address >= kItmBase && address < kItmBase + 0x1000)
        ItmWrite(address - kItmBase, value, debugger);
    else if (address >= kTpiuBase && address < kTpiuBase + 0x1000)
    {
        switch (address - kTpiuBase)
        {
        case 0x004:
            m_tpiuCspsr = value & 0xF;
            break;
        case 0x010:
            m_tpiuAcpr = value & 0x1FFF;
            break;
        case 0x0F0:
            m_tpiuSppr = value & 3u;
            break;
        case 0x304:
            m_tpiuFfcr = value & 0x102;
            break;
        default:
            break;
        }
    }
}

uint32_t SimBoardCore::ItmRead(uint32_t offset, bool debugger)
{
    if (offset < 0x80)
    {
        // Firmware polls this FIFOREADY bit: the line must have moved on at every poll.
        m_swo.Drain(m_cycles);
        return (m_demcr & kDemcrTrcEna) && (m_itmTcr & kTcrItmEna) && m_swo.Ready() ? 1u : 0u;
    }
    switch (offset)
    {
    case 0xE00:
        return m_itmTer;
    case 0xE40:
        return m_itmTpr;
    case 0xE80:
        m_swo.Drain(m_cycles);
        return m_itmTcr | (m_swo.Busy() ? 1u << 23 : 0);
    case 0xFB4:
        // The lock guards against stray software writes; the debugger is not subject to it.
        return debugger ? 0 : (m_itmLocked ? 3u : 1u);
    default:
        return 0;
    }
}

void SimBoardCore::ItmWrite(uint32_t offset, uint32_t value, bool debugger)
{
    if (offset == 0xFB0)
    {
        m_itmLocked = value != kItmUnlockKey;
        return;
    }
    if (!debugger && m_itmLocked)
        return;
    switch (offset)
    {
    case 0xE00:
        m_itmTer = value;
        break;
    case 0xE40:
        m_itmTpr = value & 0xF;
        break;
    case 0xE80:
        if (!(m_itmTcr & kTcrTsEna) && (value & kTcrTsEna))
            m_lastTimestamp = m_cycles;
        m_itmTcr = value & kTcrWritable;
        ScheduleSync();
        ScheduleEvents();
        break;
    default:
        break;
    }
}

uint32_t SimBoardCore::FpbRead(uint32_t offset) const
{
    if (offset == 0x000)
    {
        uint32_t code = m_config.fpbCodeComparators;
        return (m_fpCtrl & 1u) | ((code & 0xF) << 4) | ((m_config.fpbLiteralComparators & 0xF) << 8) |
               (((code >> 4) & 7u) << 12) | ((m_config.fpbRevision == 2 ? 1u : 0u) << 28);
    }
    if (offset == 0x004)
        return m_fpRemap | (m_config.fpbRevision == 2 ? 0 : 1u << 29);
    if (offset >= 0x008 && (offset - 0x008) / 4 < m_fpComp.size())
        return m_fpComp[(offset - 0x008) / 4];
    return 0;
}

void SimBoardCore::FpbWrite(uint32_t offset, uint32_t value)
{
    if (offset == 0x000)
    {
        // ENABLE changes only with KEY set in the same write.
        if (value & 2u)
            m_fpCtrl = value & 1u;
    }
    else if (offset == 0x004)
        m_fpRemap = value & 0x1FFFFFE0;
    else if (offset >= 0x008 && (offset - 0x008) / 4 < m_fpComp.size())
        m_fpComp[(offset - 0x008) / 4] = m_config.fpbRevision == 2 ? value : value & 0xDFFFFFFD;
    RebuildCodeMatches();
}

uint32_t SimBoardCore::DwtRead(uint32_t offset, bool sideEffects)
{
    switch (offset)
    {
    case 0x000:
        return (m_config.dwtComparators << 28) | m_dwtCtrl;
    case 0x004:
        return static_cast<uint32_t>(CycCnt());
    case 0x01C:
        return m_halted ? 0xFFFFFFFF : m_pc;
    default:
        break;
    }
    if (offset >= 0x020 && offset < 0x020 + 16 * m_dwt.size())
    {
        DwtComparator& comparator = m_dwt[(offset - 0x020) / 16];
        switch ((offset - 0x020) % 16)
        {
        case 0x0:
            return comparator.comp;
        case 0x4:
            return comparator.mask;
        case 0x8:
        {
            uint32_t value = comparator.function | (comparator.matched ? kDwtMatched : 0);
            if (sideEffects)
                comparator.matched = false;
            return value;
        }
        default:
            return 0;
        }
    }
    return 0;
}

void SimBoardCore::DwtWrite(uint32_t offset, uint32_t value)
{
    if (offset == 0x000)
    {
        RebaseCycCnt();
        uint32_t previous = m_dwtCtrl;
        m_dwtCtrl = value & kDwtCtrlWritable;
        if ((m_dwtCtrl & kDwtPcSampleEna) && !(previous & kDwtPcSampleEna))
            m_nextPcSample = m_cycles;
        ScheduleSync();
    }
    else if (offset == 0x004)
    {
        m_cycCntBase = value;
        m_cycCntBaseCycle = m_cycles;
        ScheduleSync();
    }
    else if (offset >= 0x020 && offset < 0x020 + 16 * m_dwt.size())
    {
        size_t index = (offset - 0x020) / 16;
        DwtComparator& comparator = m_dwt[index];
        switch ((offset - 0x020) % 16)
        {
        case 0x0:
            comparator.comp = value;
            break;
        case 0x4:
            comparator.mask = value & 0x1F;
            break;
        case 0x8:
            comparator.function = value & kDwtFunctionWritable & (index == 0 ? ~0u : ~kDwtCycMatch);
            break;
        default:
            break;
        }
        RebuildCodeMatches();
    }
    if (!m_dwt.empty() && (m_dwt[0].function & kDwtCycMatch))
    {
        uint32_t distance = m_dwt[0].comp - static_cast<uint32_t>(CycCnt());
        m_nextCycMatch = m_cycles + (distance == 0 ? uint64_t{1} << 32 : distance);
    }
    ScheduleEvents();
}

uint32_t SimBoardCore::SysTickRead(uint32_t offset, bool sideEffects)
{
    bool running = (m_systCsr & 1u) && m_systRvr != 0;
    switch (offset)
    {
    case 0x010:
    {
        uint32_t value = m_systCsr;
        if (sideEffects)
            m_systCsr &= ~(1u << 16);
        return value | 4u;
    }
    case 0x014:
        return m_systRvr;
    case 0x018:
        return running ? static_cast<uint32_t>(m_systNextWrap - m_cycles) : m_systStoppedValue;
    case 0x01C:
        // CALIB: no reference clock, no exact 10 ms count.
        return 0xC0000000u;
    default:
        return 0;
    }
}

void SimBoardCore::SysTickWrite(uint32_t offset, uint32_t value)
{
    bool wasRunning = (m_systCsr & 1u) && m_systRvr != 0;
    uint32_t current = SysTickRead(0x018, false);
    switch (offset)
    {
    case 0x010:
        m_systCsr = (m_systCsr & (1u << 16)) | (value & 7u);
        break;
    case 0x014:
        m_systRvr = value & 0x00FFFFFF;
        break;
    case 0x018:
        // Any write clears the counter and COUNTFLAG; the next clock reloads it.
        current = 0;
        m_systCsr &= ~(1u << 16);
        break;
    default:
        return;
    }
    bool running = (m_systCsr & 1u) && m_systRvr != 0;
    if (!running)
        m_systStoppedValue = current;
    else if (!wasRunning || offset == 0x018)
        m_systNextWrap = m_cycles + (current == 0 ? uint64_t{m_systRvr} + 1 : current);
    ScheduleEvents();
}

uint32_t SimBoardCore::DhcsrRead(bool sideEffects)
{
    uint32_t value = m_dhcsrControl & (kCDebugEn | kCHalt | kCStep | kCMaskInts | kCSnapStall);
    if (m_regReady)
        value |= kSRegRdy;
    if (m_halted)
        value |= kSHalt;
    else if (m_sleeping)
        value |= kSSleep;
    if (m_lockup)
        value |= kSLockup;
    if (m_instructions != m_instructionsAtDhcsrRead)
        value |= kSRetireSt;
    if (m_resetSinceRead || m_resetAsserted)
        value |= kSResetSt;
    if (sideEffects)
    {
        m_instructionsAtDhcsrRead = m_instructions;
        m_resetSinceRead = false;
    }
    return value;
}

void SimBoardCore::DhcsrWrite(uint32_t value)
{
    if ((value & 0xFFFF0000u) != kDhcsrKey)
        return;
    uint32_t control = value & (kCDebugEn | kCHalt | kCStep | kCMaskInts | kCSnapStall);
    if (!(control & kCDebugEn))
        control = 0;
    // C_MASKINTS only changes while the core is halted.
    if (!m_halted)
        control = (control & ~kCMaskInts) | (m_dhcsrControl & kCMaskInts);
    m_dhcsrControl = control;
    if (m_halted)
    {
        if (!(control & kCHalt))
            Resume();
        return;
    }
    if ((control & kCHalt) && m_powered && !m_resetAsserted)
        EnterHalt(kDfsrHalted);
    if (m_faults.RefusesHalt())
        m_dhcsrControl &= ~kCHalt;
}

void SimBoardCore::DcrsrWrite(uint32_t value)
{
    m_regReady = false;
    if (!m_halted)
        return;
    uint32_t regsel = value & 0x7F;
    bool write = (value & (1u << 16)) != 0;
    bool hasFpu = m_config.core == SimCoreType::CortexM4;
    m_regReady = true;
    if (regsel == 15)
    {
        if (write)
        {
            SetReg(UC_ARM_REG_PC, m_dcrdr | 1u);
            m_skipMatchAt = kNoAddress;
        }
        else
            m_dcrdr = Reg(UC_ARM_REG_PC) & ~1u;
        return;
    }
    if (regsel == 20)
    {
        if (write)
        {
            SetReg(UC_ARM_REG_PRIMASK, m_dcrdr & 1u);
            SetReg(UC_ARM_REG_BASEPRI, (m_dcrdr >> 8) & 0xFF);
            SetReg(UC_ARM_REG_FAULTMASK, (m_dcrdr >> 16) & 1u);
            SetReg(UC_ARM_REG_CONTROL, (m_dcrdr >> 24) & (hasFpu ? 7u : 3u));
            RefreshModeState();
        }
        else
            m_dcrdr = (Reg(UC_ARM_REG_PRIMASK) & 1u) | ((Reg(UC_ARM_REG_BASEPRI) & 0xFF) << 8) |
                      ((Reg(UC_ARM_REG_FAULTMASK) & 1u) << 16) | ((Reg(UC_ARM_REG_CONTROL) & 7u) << 24);
        return;
    }
    int engineRegister = -1;
    if (regsel >= 64 && regsel <= 95 && hasFpu)
        engineRegister = UC_ARM_REG_S0 + static_cast<int>(regsel - 64);
    for (const auto& row : kCoreRegisters)
        if (row.regsel == regsel && (regsel != 33 || hasFpu))
            engineRegister = row.engineRegister;
    if (engineRegister < 0)
        return; // not a register of this core: nothing moves
    if (!write)
    {
        m_dcrdr = Reg(engineRegister);
        return;
    }
    SetReg(engineRegister, m_dcrdr);
    if (regsel == 16)
    {
        SetReg(UC_ARM_REG_IPSR, m_dcrdr & 0x1FF);
        RefreshModeState();
    }
}

void SimBoardCore::AircrWrite(uint32_t value)
{
    if ((value >> 16) != 0x05FA)
        return;
    m_prigroup = (value >> 8) & 7u;
    if (value & 2u)
        m_active.clear(); // VECTCLRACTIVE
    if (value & 5u)
    {
        // SYSRESETREQ or VECTRESET: from firmware the reset happens once the current instruction
        // is done; from the debugger at once.
        if (m_inEmulation)
        {
            m_resetRequested = true;
            m_attention = true;
        }
        else
            CoreReset();
    }
}

uint32_t SimBoardCore::ScsRead(uint32_t offset, bool debugger, bool sideEffects)
{
    (void)debugger;
    if (offset >= 0x010 && offset < 0x020)
        return SysTickRead(offset, sideEffects);
    auto irqWord = [&](uint32_t base) { return offset == base; };
    if (irqWord(0x100) || irqWord(0x180))
        return m_irqEnabled;
    if (irqWord(0x200) || irqWord(0x280))
        return static_cast<uint32_t>((m_pending >> kFirstIrq).to_ulong() & 0xFFFFFFFFu);
    if (irqWord(0x300))
    {
        uint32_t active = 0;
        for (unsigned number : m_active)
            if (number >= kFirstIrq)
                active |= 1u << (number - kFirstIrq);
        return active;
    }
    if (offset >= 0x400 && offset < 0x400 + kIrqCount)
    {
        uint32_t first = kFirstIrq + (offset - 0x400);
        return m_priority[first] | (m_priority[first + 1] << 8) | (m_priority[first + 2] << 16) |
               (static_cast<uint32_t>(m_priority[first + 3]) << 24);
    }
    switch (offset)
    {
    case 0x004:
        return 0; // ICTR: one block of 32 interrupts
    case 0xD00:
        return m_config.cpuId;
    case 0xD04:
    {
        // ICSR: active and pending vectors, the pend bits.
        unsigned highestPending = 0;
        for (unsigned number = 2; number < m_pending.size() && highestPending == 0; ++number)
            if (m_pending.test(number))
                highestPending = number;
        bool returnsToBase = m_active.size() == 1;
        return (m_active.empty() ? 0 : m_active.back()) | (returnsToBase ? 1u << 11 : 0) |
               (highestPending << 12) | (m_pending.any() ? 1u << 22 : 0) |
               (m_pending.test(kSysTick) ? 1u << 26 : 0) | (m_pending.test(kPendSv) ? 1u << 28 : 0) |
               (m_pending.test(2) ? 1u << 31 : 0);
    }
    case 0xD08:
        return m_vtor;
    case 0xD0C:
        return 0xFA050000u | (m_prigroup << 8);
    case 0xD10:
        return m_scr;
    case 0xD14:
        return m_ccr;
    case 0xD18:
    case 0xD1C:
    case 0xD20:
    {
        uint32_t first = 4 + (offset - 0xD18);
        return m_priority[first] | (m_priority[first + 1] << 8) | (m_priority[first + 2] << 16) |
               (static_cast<uint32_t>(m_priority[first + 3]) << 24);
    }
    case 0xD24:
        return m_shcsr;
    case 0xD28:
        return m_cfsr;
    case 0xD2C:
        return m_hfsr;
    case 0xD30:
        return m_dfsr;
    case 0xD88:
        return m_cpacr;
    case 0xDF0:
        return DhcsrRead(sideEffects);
    case 0xDF8:
        return m_dcrdr;
    case 0xDFC:
        return m_demcr;
    default:
        return 0;
    }
}

void SimBoardCore::ScsWrite(uint32_t offset, uint32_t value, bool debugger)
{
    if (offset >= 0x010 && offset < 0x020)
    {
        SysTickWrite(offset, value);
        return;
    }
    auto setIrqBits = [&](bool pending, bool set)
    {
        for (unsigned bit = 0; bit < kIrqCount; ++bit)
        {
            if (!(value & (1u << bit)))
                continue;
            if (pending)
                m_pending.set(kFirstIrq + bit, set);
            else if (set)
                m_irqEnabled |= 1u << bit;
            else
                m_irqEnabled &= ~(1u << bit);
        }
        RecomputeAttention();
    };
    if (offset == 0x100 || offset == 0x180 || offset == 0x200 || offset == 0x280)
    {
        setIrqBits(offset >= 0x200, offset == 0x100 || offset == 0x200);
        return;
    }
    if (offset >= 0x400 && offset < 0x400 + kIrqCount)
    {
        for (unsigned byte = 0; byte < 4; ++byte)
            m_priority[kFirstIrq + (offset - 0x400) + byte] = static_cast<uint8_t>(value >> (8 * byte));
        return;
    }
    switch (offset)
    {
    case 0xD04: // ICSR
        if (value & (1u << 28))
            m_pending.set(kPendSv);
        if (value & (1u << 27))
            m_pending.reset(kPendSv);
        if (value & (1u << 26))
            m_pending.set(kSysTick);
        if (value & (1u << 25))
            m_pending.reset(kSysTick);
        if (value & (1u << 31))
            m_pending.set(2);
        RecomputeAttention();
        break;
    case 0xD08:
        m_vtor = value & 0xFFFFFF80u;
        break;
    case 0xD0C:
        AircrWrite(value);
        break;
    case 0xD10:
        m_scr = value & 0x16;
        break;
    case 0xD14:
        m_ccr = value & 0x31B;
        break;
    case 0xD18:
    case 0xD1C:
    case 0xD20:
        for (unsigned byte = 0; byte < 4; ++byte)
            m_priority[4 + (offset - 0xD18) + byte] = static_cast<uint8_t>(value >> (8 * byte));
        break;
    case 0xD24:
        m_shcsr = value;
        break;
    case 0xD28:
        m_cfsr &= ~value;
        break;
    case 0xD2C:
        m_hfsr &= ~value;
        break;
    case 0xD30:
        m_dfsr &= ~value; // write one to clear
        break;
    case 0xD88:
        m_cpacr = value & 0x00F00000u;
        break;
    case 0xDF0:
        if (debugger)
            DhcsrWrite(value);
        break;
    case 0xDF4:
        if (debugger)
            DcrsrWrite(value);
        break;
    case 0xDF8:
        m_dcrdr = value;
        break;
    case 0xDFC:
        RebaseCycCnt();
        m_demcr = value & kDemcrWritable;
        ScheduleSync();
        ScheduleEvents();
        break;
    case 0xF00: // STIR
        if ((value & 0x1FF) < kIrqCount)
            m_pending.set(kFirstIrq + (value & 0x1FF));
        RecomputeAttention();
        break;
    default:
        break;
    }
}
