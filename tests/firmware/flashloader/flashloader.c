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
#elif defined(ZEL_LOADER_SPINS)
    /* A loader gone wrong that keeps the core busy: it never comes back from its init. */
    for (;;)
        ;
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

/* CRC-16, polynomial 0x1021, starting from 0, of the flash as it now reads; a byte at a time
   through the table of each byte's remainder, since the checksum of a record as large as the
   whole flash runs on the target between two of the debugger's stops, and bit by bit it takes
   about six times as many instructions. */
static const uint16_t kCrcTable[256] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7, 0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C,
    0xD1AD, 0xE1CE, 0xF1EF, 0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6, 0x9339, 0x8318,
    0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE, 0x2462, 0x3443, 0x0420, 0x1401, 0x64E6, 0x74C7, 0x44A4,
    0x5485, 0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D, 0x3653, 0x2672, 0x1611, 0x0630,
    0x76D7, 0x66F6, 0x5695, 0x46B4, 0xB75B, 0xA77A, 0x9719, 0x8738, 0xF7DF, 0xE7FE, 0xD79D, 0xC7BC, 0x48C4,
    0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823, 0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969,
    0xA90A, 0xB92B, 0x5AF5, 0x4AD4, 0x7AB7, 0x6A96, 0x1A71, 0x0A50, 0x3A33, 0x2A12, 0xDBFD, 0xCBDC, 0xFBBF,
    0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A, 0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41,
    0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD, 0xAD2A, 0xBD0B, 0x8D68, 0x9D49, 0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13,
    0x2E32, 0x1E51, 0x0E70, 0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78, 0x9188, 0x81A9,
    0xB1CA, 0xA1EB, 0xD10C, 0xC12D, 0xF14E, 0xE16F, 0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046,
    0x6067, 0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E, 0x02B1, 0x1290, 0x22F3, 0x32D2,
    0x4235, 0x5214, 0x6277, 0x7256, 0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D, 0x34E2,
    0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405, 0xA7DB, 0xB7FA, 0x8799, 0x97B8, 0xE75F, 0xF77E,
    0xC71D, 0xD73C, 0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634, 0xD94C, 0xC96D, 0xF90E,
    0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB, 0x5844, 0x4865, 0x7806, 0x6827, 0x18C0, 0x08E1, 0x3882, 0x28A3,
    0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A, 0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1,
    0x1AD0, 0x2AB3, 0x3A92, 0xFD2E, 0xED0F, 0xDD6C, 0xCD4D, 0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9, 0x7C26, 0x6C07,
    0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1, 0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9,
    0x9FF8, 0x6E17, 0x7E36, 0x4E55, 0x5E74, 0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,
};

__attribute__((used)) void FlashChecksum(void)
{
    const uint8_t* at = (const uint8_t*)theFlashParams.base;
    const uint32_t count = theFlashParams.count;
    uint32_t crc = 0;
    for (uint32_t i = 0; i < count; ++i)
        crc = ((crc << 8) ^ kCrcTable[((crc >> 8) ^ at[i]) & 0xFFu]) & 0xFFFFu;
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
