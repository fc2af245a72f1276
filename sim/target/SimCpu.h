#pragma once
// The CPU emulator and the memories it runs from: the only place that talks to the engine. The
// board's components reach the core's registers and memory through it. Not thread-safe: the
// board calls it under its own lock.
#include "target/SimBoardConfig.h"
#include "target/SimSevMap.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <vector>

// What the engine calls back while it runs (on the run thread, with the board's lock held).
class SimCpuHooks
{
public:
    // The core is about to execute the `size`-byte instruction at `pc`.
    virtual void OnCode(uint32_t pc, uint32_t size) = 0;
    virtual void OnInterrupt(uint32_t number) = 0;
    virtual void OnDataAccess(bool write, uint32_t address, unsigned size, uint32_t value) = 0;
    virtual uint32_t OnPpbRead(uint32_t address, unsigned size) = 0;
    virtual void OnPpbWrite(uint32_t address, unsigned size, uint32_t value) = 0;
    // Only with the flash controller on: its registers.
    virtual uint32_t OnFlashControllerRead(uint32_t offset, unsigned size) = 0;
    virtual void OnFlashControllerWrite(uint32_t offset, unsigned size, uint32_t value) = 0;
    // A store to flash, called before the engine makes it. The store goes ahead; before the next
    // instruction the board undoes it (the controller on) or tells the CPU of the change.
    virtual void OnFlashStore(uint32_t address, unsigned size) = 0;
    // Flash's bytes changed, and with them its map of SEVs.
    virtual void OnFlashChanged() = 0;

protected:
    ~SimCpuHooks() = default;
};

class SimCpu
{
public:
    static constexpr uint32_t kPpbBase = 0xE0000000;
    static constexpr uint32_t kPpbSize = 0x00100000;

    // Throws std::runtime_error when the engine cannot be set up. `config` has its sizes rounded
    // to whole pages already.
    SimCpu(const SimBoardConfig& config, SimCpuHooks& hooks);
    // Maps the board's flash (with its boot alias) and RAM, held at `flash` and `ram`, into an
    // open engine as the board lays them out. Throws std::runtime_error when the engine refuses.
    static void MapMemories(uc_engine* uc, const SimBoardConfig& config, uint8_t* flash, uint8_t* ram);
    ~SimCpu();
    SimCpu(const SimCpu&) = delete;
    SimCpu& operator=(const SimCpu&) = delete;

    bool HasFpu() const { return m_hasFpu; }

    uint32_t Reg(int reg) const;
    void SetReg(int reg, uint32_t value);
    // The engine caches handler mode; this makes it look at IPSR again.
    void RefreshModeState();
    // IPSR: the exception the core is handling, 0 in thread mode.
    uint32_t CurrentException() const { return Reg(UC_ARM_REG_IPSR) & 0x1FF; }
    // ITSTATE as xPSR holds it. The engine keeps it there only between runs: while it runs an
    // IT block, the block's conditions live in the code it translated.
    uint8_t ItState() const;
    void SetItState(uint8_t state);

    // Whether the address lies in flash or in its boot alias.
    bool InFlash(uint32_t address) const;
    // Where [address, address + width) lies in flash or RAM, or null. Inline: the board asks
    // it on its way through the code.
    uint8_t* HostPointer(uint32_t address, size_t width)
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
    // A memory the core runs from (flash, its boot alias or RAM) as the host holds it, with the
    // map of where it may hold a SEV: flash's, which every change to flash keeps up to date (until
    // the next change), or none for RAM, where the core's own stores go unseen and any
    // instruction may be one.
    struct Window
    {
        uint32_t base = 0;
        uint32_t size = 0;
        const uint8_t* host = nullptr;
        const uint8_t* sevBlocks = nullptr;
        bool holdsNoSev = false;
    };
    // The memory that holds `address`; an empty window where none does.
    Window WindowAt(uint32_t address) const;
    bool GuestRead32(uint32_t address, uint32_t& value);
    bool GuestWrite32(uint32_t address, uint32_t value);
    // Code the host rewrites would otherwise keep running in its translated form. Called after
    // every change to memory the engine does not make itself; it keeps flash's map of SEVs too.
    void DropTranslations(uint32_t address, size_t width);

    // The data-access hook costs every load and store, so it is there only while wanted.
    void WatchDataAccesses(bool wanted);

    // Runs from `pc` until a hook stops the engine; answers the engine's error.
    uc_err Run(uint32_t pc);
    void Stop();
    // After Run answered UC_ERR_READ_UNMAPPED or UC_ERR_WRITE_UNMAPPED: the address the access
    // that found nothing there was made to.
    uint32_t UnmappedAddress() const { return m_unmappedAddress; }

    // The engine's report of an access to an address where nothing is mapped.
    void RecordUnmapped(uint32_t address) { m_unmappedAddress = address; }

private:
    // Nowhere the board maps memory (the external RAM region); only held while RAM is mapped.
    static constexpr uint32_t kSpacerBase = 0x60000000;

    void Open();
    // Flash's map of SEVs after a change to the bytes at `address` (RAM's are no concern of it).
    void NoteFlashChange(uint32_t address, size_t width);
    void DropAllTranslations();

    const SimBoardConfig& m_config;
    SimCpuHooks& m_hooks;
    bool m_hasFpu;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_ram;
    SimSevMap m_flashSevs;
    uc_engine* m_uc = nullptr;
    uc_hook m_codeHook = 0;
    uc_hook m_memHook = 0;
    uc_hook m_intrHook = 0;
    uc_hook m_unmappedHook = 0;
    uc_hook m_flashStoreHook = 0;
    uint32_t m_unmappedAddress = 0;
};
