/* The flash loader of the simulated board: the debugger downloads it into RAM and calls its
   entries one at a time. Before each call it fills theFlashParams (and the buffer) and sets the
   PC to the entry; the entry takes its own stack, does its work, leaves its result in the
   parameter block and ends at FlashBreak, where the debugger's breakpoint stops the core. */
#include <stdint.h>

/* The board's flash controller. */
#define FLASH_CTL_BASE 0x40022000u
#define FLASH_KEY (*(volatile uint32_t*)(FLASH_CTL_BASE + 0x00))
#define FLASH_CR (*(volatile uint32_t*)(FLASH_CTL_BASE + 0x04))
#define FLASH_SR (*(volatile uint32_t*)(FLASH_CTL_BASE + 0x08))
#define FLASH_AR (*(volatile uint32_t*)(FLASH_CTL_BASE + 0x0C))
#define FLASH_DR (*(volatile uint32_t*)(FLASH_CTL_BASE + 0x10))
#define FLASH_FIRST_KEY 0x0F1A5B00u
#define FLASH_SECOND_KEY 0xC0DEF1A5u
#define CR_PG (1u << 0)
#define CR_PER (1u << 1)
#define CR_STRT (1u << 6)
#define CR_LOCK (1u << 7)
#define SR_BSY (1u << 0)
#define SR_PGERR (1u << 2)
#define SR_WRPRTERR (1u << 4)
#define SR_EOP (1u << 5)
#define PAGE_SIZE 2048u

/* What the debugger and the loader exchange: members 0 to 4, in this order. */
struct FlashParams
{
    uint32_t base;   /* flash base, block address, or start of a checksum */
    uint32_t count;  /* byte count or block count in; the result out */
    uint32_t offset; /* offset into the block; the page size of an override out */
    uint32_t buffer; /* where the debugger put the data */
    uint32_t size;   /* image or block size; the buffer size of an override out */
};

volatile struct FlashParams theFlashParams;
extern uint8_t FlashBufferStart[];
extern uint8_t FlashBufferEnd[];

__attribute__((naked, noreturn, used)) void FlashBreak(void)
{
    __asm volatile("1: b 1b");
}

static uint32_t ReadWord(const uint8_t* at)
{
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static uint32_t WaitIdle(void)
{
    while (FLASH_SR & SR_BSY)
        ;
    const uint32_t errors = FLASH_SR & (SR_PGERR | SR_WRPRTERR);
    FLASH_SR = SR_PGERR | SR_WRPRTERR | SR_EOP;
    return errors;
}

static uint32_t ErasePages(uint32_t address, uint32_t size)
{
    uint32_t errors = 0;
    for (uint32_t page = 0; page < size; page += PAGE_SIZE)
    {
        FLASH_CR = CR_PER;
        FLASH_AR = address + page;
        FLASH_CR = CR_PER | CR_STRT;
        errors |= WaitIdle();
    }
    FLASH_CR = 0;
    return errors;
}

static uint32_t Program(uint32_t address, const uint8_t* bytes, uint32_t count)
{
    uint32_t errors = 0;
    FLASH_CR = CR_PG;
    FLASH_AR = address;
    for (uint32_t i = 0; i + 4 <= count; i += 4)
    {
        FLASH_DR = ReadWord(bytes + i);
        errors |= WaitIdle();
    }
    FLASH_CR = 0;
    return errors;
}

#if defined(ZEL_LOADER_LOCKS_UP)
/* A loader gone wrong: its fault handler faults too, which locks the core up. */
__attribute__((naked, noreturn, used)) static void FaultAgain(void)
{
    __asm volatile("udf #0");
}

static uint32_t s_lockupVectors[16] __attribute__((aligned(128)));
#define SCB_VTOR (*(volatile uint32_t*)0xE000ED08u)
#endif

__attribute__((used)) void FlashInit(void)
{
#if defined(ZEL_LOADER_LOCKS_UP)
    for (uint32_t i = 0; i < 16; ++i)
        s_lockupVectors[i] = (uint32_t)&FaultAgain;
    SCB_VTOR = (uint32_t)s_lockupVectors;
    __asm volatile("udf #0");
#elif defined(ZEL_LOADER_OVERRIDE_KEY)
    /* This loader only names the device that programs the board: the debugger looks the key up
       in its dictionaries and starts the pass again with that device. */
    static const char key[] = ZEL_LOADER_OVERRIDE_KEY;
    for (uint32_t i = 0; i < sizeof key; ++i)
        FlashBufferStart[i] = (uint8_t)key[i];
    theFlashParams.count = 2;
    return;
#endif
    /* Keys written to an unlocked controller would lock it again. */
    if (FLASH_CR & CR_LOCK)
    {
        FLASH_KEY = FLASH_FIRST_KEY;
        FLASH_KEY = FLASH_SECOND_KEY;
    }
    theFlashParams.count = (FLASH_CR & CR_LOCK) ? 1u : 0u;
}

__attribute__((used)) void FlashWrite(void)
{
    theFlashParams.count = Program(theFlashParams.base + theFlashParams.offset,
                                   (const uint8_t*)theFlashParams.buffer, theFlashParams.count) != 0;
}

#if defined(ZEL_LOADER_HOLDS)
/* A loader a test holds in the middle of a pass: the multi-erase call numbered ZEL_LOADER_HOLDS
   (from 1) sets `held` and waits, before it erases anything, until the debugger sets `release`.
   In .data, which the download writes: nothing clears the loader's .bss. */
struct LoaderHold
{
    uint32_t eraseCalls;
    uint32_t held;
    uint32_t release;
};
__attribute__((section(".data"), used)) volatile struct LoaderHold zelLoaderHold = {0, 0, 0};

static void HoldIfAsked(void)
{
    if (++zelLoaderHold.eraseCalls != ZEL_LOADER_HOLDS)
        return;
    zelLoaderHold.held = 1;
    while (zelLoaderHold.release == 0)
        ;
}
#endif

/* With a block address, erase the block and write into it; with none, erase the blocks the
   buffer lists (address and size, four bytes each). */
__attribute__((used)) void FlashEraseWrite(void)
{
    const uint8_t* buffer = (const uint8_t*)theFlashParams.buffer;
    uint32_t errors = 0;
    if (theFlashParams.base == 0 && theFlashParams.size == 0)
    {
#if defined(ZEL_LOADER_HOLDS)
        HoldIfAsked();
#endif
        for (uint32_t i = 0; i < theFlashParams.count; ++i)
            errors |= ErasePages(ReadWord(buffer + 8 * i), ReadWord(buffer + 8 * i + 4));
    }
    else
    {
        errors |= ErasePages(theFlashParams.base, theFlashParams.size);
        errors |= Program(theFlashParams.base + theFlashParams.offset, buffer, theFlashParams.count);
    }
    theFlashParams.count = errors != 0;
}

/* CRC-16, polynomial 0x1021, starting from 0, of the flash as it now reads. */
__attribute__((used)) void FlashChecksum(void)
{
    const uint8_t* at = (const uint8_t*)theFlashParams.base;
    uint32_t crc = 0;
    for (uint32_t i = 0; i < theFlashParams.count; ++i)
    {
        crc ^= (uint32_t)at[i] << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
        crc &= 0xFFFFu;
    }
    theFlashParams.count = crc;
}

__attribute__((used)) void FlashSignoff(void)
{
    FLASH_CR = CR_LOCK;
    theFlashParams.count = 0;
}

/* Each entry takes the loader's own stack: the debugger only sets the PC. */
#define LOADER_ENTRY(entry, work)                                                                            \
    __attribute__((naked, noreturn, used)) void entry(void)                                                  \
    {                                                                                                        \
        __asm volatile("ldr r0, =_loaderStackTop\n"                                                          \
                       "mov sp, r0\n"                                                                        \
                       "bl " #work "\n"                                                                      \
                       "b FlashBreak\n");                                                                    \
    }

LOADER_ENTRY(FlashInitEntry, FlashInit)
LOADER_ENTRY(FlashWriteEntry, FlashWrite)
LOADER_ENTRY(FlashEraseWriteEntry, FlashEraseWrite)
LOADER_ENTRY(FlashChecksumEntry, FlashChecksum)
LOADER_ENTRY(FlashSignoffEntry, FlashSignoff)
