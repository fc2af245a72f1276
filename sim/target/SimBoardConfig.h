#pragma once
// What a simulated board is built from: the core, its memories and the debug hardware it carries.
#include <cstddef>
#include <cstdint>

enum class SimCoreType
{
    CortexM3,
    CortexM4,
    // ARMv6-M: Thumb with a few 32-bit instructions, no FPU, ITM or ETM; a Micro Trace Buffer.
    CortexM0Plus,
};

struct SimBoardConfig
{
    SimCoreType core = SimCoreType::CortexM4;
    // Sizes are rounded up to whole 4 KiB pages; bases must be page aligned.
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 256 * 1024;
    // The unit the flash is erased and programmed in, as the board's flash description files say.
    uint32_t flashPageSize = 2048;
    // With the flash controller on, flash changes only through the controller's registers at
    // flashControllerBase: bus writes to flash, the core's and a debugger's, are ignored. Off,
    // flash is written like RAM.
    bool flashController = false;
    uint32_t flashControllerBase = 0x40022000;
    uint32_t ramBase = 0x20000000;
    uint32_t ramSize = 64 * 1024;
    // Flash also answers at address 0, where the core fetches its reset vector with VTOR = 0.
    bool flashAliasAtZero = true;
    // 0 takes the core type's own CPUID.
    uint32_t cpuId = 0;
    // The identity the serial-wire debug port answers with (not memory mapped: probes report it).
    uint32_t dpIdcode = 0x2BA01477;
    // The device identity the debugger reads at 0xE0042000.
    uint32_t dbgmcuIdcode = 0x10006413;
    // FPB revision 1 (REPLACE field) or 2 (breakpoint address).
    unsigned fpbRevision = 1;
    unsigned fpbCodeComparators = 6;
    unsigned fpbLiteralComparators = 2;
    unsigned dwtComparators = 4;
    // One instruction takes one cycle; simulated time is cycles divided by this clock.
    uint32_t coreClockHz = 72000000;
    // SWO line rate in bits per second; a byte takes ten bit times (start, eight data, stop).
    uint32_t swoBaud = 2000000;
    // The ITM FIFO between the stimulus ports and the SWO line.
    size_t itmFifoBytes = 32;
    // What the probe side keeps until it is read; bytes beyond it are lost and counted.
    size_t swoCaptureBytes = 1u << 20;
    // The Micro Trace Buffer of a Cortex-M0+ board (other cores have none): its registers, and
    // its SRAM inside the board's RAM (a power of two, aligned to its size), which firmware
    // leaves alone.
    uint32_t mtbRegisterBase = 0xF0000000;
    uint32_t mtbRamBase = 0x20008000;
    uint32_t mtbRamSize = 0x2000;
    // Instructions the run thread executes before it looks at debugger requests again.
    uint64_t sliceInstructions = 20000;
};
