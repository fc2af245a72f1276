/* Hard-float test firmware: the main loop holds a pattern in the floating-point registers that a
 * called function may change (S0-S15) and in FPSCR while a SysTick handler overwrites all of
 * them. Only the core's saving of the floating-point context on exception entry keeps the
 * pattern; the loop counts how often it finds it changed. */
#include <stdint.h>

#define REG32(addr) (*(volatile uint32_t*)(addr))

#define SYST_CSR REG32(0xE000E010)
#define SYST_RVR REG32(0xE000E014)
#define SYST_CVR REG32(0xE000E018)
#define CPACR REG32(0xE000ED88)

extern uint32_t _stackTop;
extern uint32_t _dataStart, _dataEnd, _dataLoad, _bssStart, _bssEnd;

volatile uint32_t g_tickCount;
volatile uint32_t g_checks;
volatile uint32_t g_corruptions;

static const uint32_t g_pattern[16] = {
    0x3F800000, 0x40000000, 0x40400000, 0x40800000, 0x40A00000, 0x40C00000, 0x40E00000, 0x41000000,
    0x41100000, 0x41200000, 0x41300000, 0x41400000, 0x41500000, 0x41600000, 0x41700000, 0x41800000,
};
/* Round towards zero, flush to zero: a value no handler's context starts with. */
#define PATTERN_FPSCR 0x01C00000u
static volatile uint32_t g_seen[16];

int main(void);
void ResetHandler(void);
void SysTickHandler(void);

void HardFaultHandler(void)
{
    for (;;)
    {
    }
}

void DefaultHandler(void)
{
    for (;;)
    {
    }
}

__attribute__((section(".isr_vector"), used)) void (*const g_vectors[16])(void) = {
    (void (*)(void))(&_stackTop),
    ResetHandler,
    DefaultHandler,   /* NMI */
    HardFaultHandler, /* HardFault */
    DefaultHandler,   /* MemManage */
    DefaultHandler,   /* BusFault */
    DefaultHandler,   /* UsageFault */
    0,
    0,
    0,
    0,
    DefaultHandler, /* SVCall */
    DefaultHandler, /* DebugMonitor */
    0,
    DefaultHandler, /* PendSV */
    SysTickHandler,
};

/* Without newlib the compiler's block moves land here. */
void* memcpy(void* dst, const void* src, unsigned len)
{
    uint8_t* d = dst;
    const uint8_t* s = src;
    while (len--)
        *d++ = *s++;
    return dst;
}

void* memset(void* dst, int value, unsigned len)
{
    uint8_t* d = dst;
    while (len--)
        *d++ = (uint8_t)value;
    return dst;
}

void SysTickHandler(void)
{
    g_tickCount++;
    __asm volatile("vmov.f32 s0, #-1.0\n\t"
                   "vmov.f32 s1, s0\n\t"
                   "vmov.f32 s2, s0\n\t"
                   "vmov.f32 s3, s0\n\t"
                   "vmov.f32 s4, s0\n\t"
                   "vmov.f32 s5, s0\n\t"
                   "vmov.f32 s6, s0\n\t"
                   "vmov.f32 s7, s0\n\t"
                   "vmov.f32 s8, s0\n\t"
                   "vmov.f32 s9, s0\n\t"
                   "vmov.f32 s10, s0\n\t"
                   "vmov.f32 s11, s0\n\t"
                   "vmov.f32 s12, s0\n\t"
                   "vmov.f32 s13, s0\n\t"
                   "vmov.f32 s14, s0\n\t"
                   "vmov.f32 s15, s0\n\t"
                   "vmsr fpscr, %0\n\t"
                   :
                   : "r"(0x03C00000u)
                   : "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13",
                     "s14", "s15", "memory");
}

/* Loads the pattern, spins long enough for a tick to come, and checks what is left of it. */
__attribute__((noinline)) void HoldPattern(void)
{
    uint32_t spins = 150;
    uint32_t fpscr = 0;
    __asm volatile("vldm %[pattern], {s0-s15}\n\t"
                   "vmsr fpscr, %[mode]\n\t"
                   "1: subs %[spins], %[spins], #1\n\t"
                   "bne 1b\n\t"
                   "vstm %[seen], {s0-s15}\n\t"
                   "vmrs %[fpscr], fpscr\n\t"
                   : [spins] "+r"(spins), [fpscr] "=r"(fpscr)
                   : [pattern] "r"(g_pattern), [seen] "r"(g_seen), [mode] "r"(PATTERN_FPSCR)
                   : "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13",
                     "s14", "s15", "cc", "memory");
    uint32_t changed = (fpscr & 0x0FC00000u) != PATTERN_FPSCR;
    for (unsigned i = 0; i < 16; ++i)
        changed |= g_seen[i] != g_pattern[i];
    g_corruptions += changed;
    g_checks++;
}

int main(void)
{
    CPACR |= 0xFu << 20; /* CP10 and CP11: full access */
    __asm volatile("dsb\n\tisb" ::: "memory");
    SYST_RVR = 999;
    SYST_CVR = 0;
    SYST_CSR = 7;
    for (;;)
        HoldPattern();
}

void ResetHandler(void)
{
    uint32_t* src = &_dataLoad;
    for (uint32_t* dst = &_dataStart; dst < &_dataEnd;)
        *dst++ = *src++;
    for (uint32_t* dst = &_bssStart; dst < &_bssEnd;)
        *dst++ = 0;
    main();
    for (;;)
    {
    }
}
