#include "target/SimCpu.h"

#include "target/SimFlashController.h"
#include "target/SimItState.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
void CodeHookThunk(uc_engine*, uint64_t address, uint32_t size, void* user)
{
    static_cast<SimCpuHooks*>(user)->OnCode(static_cast<uint32_t>(address), size);
}

void InterruptHookThunk(uc_engine*, uint32_t number, void* user)
{
    static_cast<SimCpuHooks*>(user)->OnInterrupt(number);
}

void MemoryHookThunk(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value, void* user)
{
    static_cast<SimCpuHooks*>(user)->OnDataAccess(type == UC_MEM_WRITE, static_cast<uint32_t>(address),
                                                  static_cast<unsigned>(size), static_cast<uint32_t>(value));
}

bool UnmappedHookThunk(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user)
{
    static_cast<SimCpu*>(user)->RecordUnmapped(static_cast<uint32_t>(address));
    return false; // not handled: the engine ends the run with its error
}

uint64_t PpbReadThunk(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    return static_cast<SimCpuHooks*>(user)->OnPpbRead(SimCpu::kPpbBase + static_cast<uint32_t>(offset), size);
}

void PpbWriteThunk(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    static_cast<SimCpuHooks*>(user)->OnPpbWrite(SimCpu::kPpbBase + static_cast<uint32_t>(offset), size,
                                                static_cast<uint32_t>(value));
}

uint64_t FlashControllerReadThunk(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    return static_cast<SimCpuHooks*>(user)->OnFlashControllerRead(static_cast<uint32_t>(offset), size);
}

void FlashControllerWriteThunk(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    static_cast<SimCpuHooks*>(user)->OnFlashControllerWrite(static_cast<uint32_t>(offset), size,
                                                            static_cast<uint32_t>(value));
}

// Flash is mapped without write permission, so that the board sees the core's stores to it;
// answering true lets the store through.
bool FlashStoreThunk(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user)
{
    static_cast<SimCpuHooks*>(user)->OnFlashStore(static_cast<uint32_t>(address),
                                                  static_cast<unsigned>(size));
    return true;
}

void Check(uc_err error, const char* what)
{
    if (error != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(error));
}
} // namespace

SimCpu::SimCpu(const SimBoardConfig& config, SimCpuHooks& hooks)
    : m_config(config), m_hooks(hooks), m_hasFpu(config.core == SimCoreType::CortexM4),
      m_flash(config.flashSize, 0xFF), m_ram(config.ramSize, 0), m_flashSevs(m_flash)
{
    try
    {
        Open();
    }
    catch (...)
    {
        if (m_uc != nullptr)
            uc_close(m_uc);
        throw;
    }
}

SimCpu::~SimCpu()
{
    uc_close(m_uc);
}

void SimCpu::Open()
{
    Check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &m_uc), "opening the CPU emulator");
    int model = m_config.core == SimCoreType::CortexM3       ? UC_CPU_ARM_CORTEX_M3
                : m_config.core == SimCoreType::CortexM0Plus ? UC_CPU_ARM_CORTEX_M0
                                                             : UC_CPU_ARM_CORTEX_M4;
    Check(uc_ctl_set_cpu_model(m_uc, model), "selecting the core");
    MapMemories(m_uc, m_config, m_flash.data(), m_ram.data());
    Check(uc_mmio_map(m_uc, kPpbBase, kPpbSize, PpbReadThunk, &m_hooks, PpbWriteThunk, &m_hooks),
          "mapping the private peripheral bus");
    if (m_config.flashController)
    {
        Check(uc_mmio_map(m_uc, m_config.flashControllerBase, SimFlashController::kRegisterSize,
                          FlashControllerReadThunk, &m_hooks, FlashControllerWriteThunk, &m_hooks),
              "mapping the flash controller");
    }
    Check(uc_hook_add(m_uc, &m_flashStoreHook, UC_HOOK_MEM_WRITE_PROT,
                      reinterpret_cast<void*>(FlashStoreThunk), &m_hooks, m_config.flashBase,
                      uint64_t{m_config.flashBase} + m_config.flashSize - 1),
          "adding the flash store hook");
    // Hooks are installed once, before anything runs: translated code keeps the hooks it was
    // translated with.
    Check(
        uc_hook_add(m_uc, &m_codeHook, UC_HOOK_CODE, reinterpret_cast<void*>(CodeHookThunk), &m_hooks, 1, 0),
        "adding the code hook");
    Check(uc_hook_add(m_uc, &m_intrHook, UC_HOOK_INTR, reinterpret_cast<void*>(InterruptHookThunk), &m_hooks,
                      1, 0),
          "adding the interrupt hook");
    Check(uc_hook_add(m_uc, &m_unmappedHook, UC_HOOK_MEM_READ_UNMAPPED | UC_HOOK_MEM_WRITE_UNMAPPED,
                      reinterpret_cast<void*>(UnmappedHookThunk), this, 1, 0),
          "adding the unmapped-access hook");
}

void SimCpu::MapMemories(uc_engine* uc, const SimBoardConfig& config, uint8_t* flash, uint8_t* ram)
{
    // Without write permission: the core's stores reach flash through the flash store hook.
    Check(uc_mem_map_ptr(uc, config.flashBase, config.flashSize, UC_PROT_READ | UC_PROT_EXEC, flash),
          "mapping flash");
    if (config.flashAliasAtZero && config.flashBase != 0)
        Check(uc_mem_map_ptr(uc, 0, config.flashSize, UC_PROT_READ | UC_PROT_EXEC, flash),
              "mapping the boot alias");
    // The engine looks for translated code to drop on every store to RAM. The look-up is short
    // when the stored-to page shares no block of the engine's page table with a page that ever
    // held code, and costly otherwise: a quarter of the firmware's run time. A block covers 1024
    // pages of host memory, which the engine lays out in the order it is mapped, so RAM mapped
    // right after flash would share flash's block. A spacer of a whole block, mapped between
    // them and unmapped again, keeps RAM apart; the address space keeps no trace of it.
    uint32_t pageSize = 0;
    const bool spaced = uc_ctl_get_page_size(uc, &pageSize) == UC_ERR_OK && pageSize != 0 &&
                        uc_mem_map(uc, kSpacerBase, 1024 * pageSize, UC_PROT_NONE) == UC_ERR_OK;
    Check(uc_mem_map_ptr(uc, config.ramBase, config.ramSize, UC_PROT_ALL, ram), "mapping RAM");
    if (spaced)
        Check(uc_mem_unmap(uc, kSpacerBase, 1024 * pageSize), "unmapping the spacer before RAM");
}

uint32_t SimCpu::Reg(int reg) const
{
    uint32_t value = 0;
    uc_reg_read(m_uc, reg, &value);
    return value;
}

void SimCpu::SetReg(int reg, uint32_t value)
{
    uc_reg_write(m_uc, reg, &value);
}

void SimCpu::RefreshModeState()
{
    // Writing the flags back makes the engine look at IPSR again.
    SetReg(UC_ARM_REG_APSR, Reg(UC_ARM_REG_APSR));
}

uint8_t SimCpu::ItState() const
{
    return SimItState::FromXpsr(Reg(UC_ARM_REG_XPSR));
}

void SimCpu::SetItState(uint8_t state)
{
    const uint32_t xpsr = Reg(UC_ARM_REG_XPSR);
    const uint32_t wanted = (xpsr & ~SimItState::kXpsrMask) | SimItState::ToXpsr(state);
    if (wanted != xpsr)
        SetReg(UC_ARM_REG_XPSR, wanted);
}

bool SimCpu::InFlash(uint32_t address) const
{
    return (address >= m_config.flashBase && address - m_config.flashBase < m_flash.size()) ||
           (m_config.flashAliasAtZero && m_config.flashBase != 0 && address < m_flash.size());
}

SimCpu::Window SimCpu::WindowAt(uint32_t address) const
{
    const auto size = static_cast<uint32_t>(m_flash.size());
    if (address - m_config.flashBase < size)
        return {m_config.flashBase, size, m_flash.data(), m_flashSevs.Blocks(), m_flashSevs.Empty()};
    if (m_config.flashAliasAtZero && m_config.flashBase != 0 && address < size)
        return {0, size, m_flash.data(), m_flashSevs.Blocks(), m_flashSevs.Empty()};
    if (address - m_config.ramBase < m_ram.size())
        return {m_config.ramBase, static_cast<uint32_t>(m_ram.size()), m_ram.data(), nullptr, false};
    return {};
}

bool SimCpu::GuestRead32(uint32_t address, uint32_t& value)
{
    uint8_t* host = HostPointer(address, 4);
    if (host == nullptr)
        return false;
    std::memcpy(&value, host, 4);
    return true;
}

bool SimCpu::GuestWrite32(uint32_t address, uint32_t value)
{
    uint8_t* host = HostPointer(address, 4);
    if (host == nullptr)
        return false;
    std::memcpy(host, &value, 4);
    NoteFlashChange(address, 4);
    return true;
}

void SimCpu::NoteFlashChange(uint32_t address, size_t width)
{
    if (address - m_config.flashBase < m_flash.size())
        m_flashSevs.Update(address - m_config.flashBase, width);
    else if (m_config.flashAliasAtZero && m_config.flashBase != 0 && address < m_flash.size())
        m_flashSevs.Update(address, width);
    else
        return;
    m_hooks.OnFlashChanged();
}

void SimCpu::DropTranslations(uint32_t address, size_t width)
{
    NoteFlashChange(address, width);
    // The flash alias holds the same bytes under a second address.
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

void SimCpu::DropAllTranslations()
{
    uc_ctl_remove_cache(m_uc, m_config.flashBase, uint64_t{m_config.flashBase} + m_flash.size());
    uc_ctl_remove_cache(m_uc, m_config.ramBase, uint64_t{m_config.ramBase} + m_ram.size());
    if (m_config.flashAliasAtZero && m_config.flashBase != 0)
        uc_ctl_remove_cache(m_uc, 0, m_flash.size());
}

void SimCpu::WatchDataAccesses(bool wanted)
{
    // The hook halves the speed of every load and store. Translated code carries the hooks it
    // was translated with: adding or removing it drops all code translated so far.
    if (wanted == (m_memHook != 0))
        return;
    if (wanted)
        uc_hook_add(m_uc, &m_memHook, UC_HOOK_MEM_READ_AFTER | UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void*>(MemoryHookThunk), &m_hooks, 1, 0);
    else
    {
        uc_hook_del(m_uc, m_memHook);
        m_memHook = 0;
    }
    DropAllTranslations();
}

uc_err SimCpu::Run(uint32_t pc)
{
    // Without the Thumb bit the engine refuses the first instruction. The engine ends a run where
    // the PC reaches its end address, and one it starts there at once: an odd address, where no
    // instruction starts, lets code at address 0 (the boot alias of flash) run like any other.
    constexpr uint64_t kNoEnd = 0xFFFFFFFF;
    return uc_emu_start(m_uc, pc | 1u, kNoEnd, 0, 0);
}

void SimCpu::Stop()
{
    uc_emu_stop(m_uc);
}
