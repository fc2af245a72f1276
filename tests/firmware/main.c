/* Test firmware: a main loop the debugger can break in, a SysTick counter, ITM text, and
 * requests (globals the debugger writes) that make it hit a BKPT, sleep or fault. */
#include <stdint.h>

#define REG32(addr) (*(volatile uint32_t*)(addr))
#define REG8(addr) (*(volatile uint8_t*)(addr))

#define SYST_CSR REG32(0xE000E010)
#define SYST_RVR REG32(0xE000E014)
#define SYST_CVR REG32(0xE000E018)
#define ICSR REG32(0xE000ED04)
#define ITM_PORT0_32 REG32(0xE0000000)
#define ITM_PORT0_8 REG8(0xE0000000)
#define ITM_TER REG32(0xE0000E00)
#define ITM_TCR REG32(0xE0000E80)

struct Sample
{
    uint32_t id;
    int16_t level;
    uint8_t flags;
    char name[9];
};

volatile uint32_t g_tickCount;
volatile uint32_t g_pendSvCount;
volatile int32_t g_counter = -5;
volatile uint8_t g_byteValue = 0x5A;
volatile uint16_t g_halfValue = 0x1234;
volatile uint64_t g_wideValue = 0x1122334455667788ull;
volatile struct Sample g_sample = {7, -3, 1, "sampler"};
volatile uint32_t g_array[16];
volatile uint32_t g_watched;
volatile uint32_t g_calls;
volatile uint32_t g_lastResult;

/* Requests the debugger writes. */
volatile uint32_t g_printRequest;
volatile uint32_t g_bkptRequest;
volatile uint32_t g_sleepRequest;
volatile uint32_t g_faultRequest;
volatile uint32_t g_pendSvRequest;

static const char g_greeting[] = "Hello, SWO!\n";

void SysTickHandler(void)
{
    g_tickCount++;
}

void PendSvHandler(void)
{
    g_pendSvCount++;
}

/* Writes text to stimulus port 0 once the debugger has enabled it, waiting while the ITM FIFO is
 * full so that no character is lost. */
void ItmPrint(const char* text)
{
    if ((ITM_TCR & 1u) == 0 || (ITM_TER & 1u) == 0)
        return;
    for (; *text; ++text)
    {
        while (ITM_PORT0_32 == 0)
        {
        }
        ITM_PORT0_8 = (uint8_t)*text;
    }
}

__attribute__((noinline)) uint32_t Accumulate(uint32_t value)
{
    g_calls++;
    return value * 3u + 1u;
}

__attribute__((noinline)) void HitBreakpointInstruction(void)
{
    __asm volatile("bkpt #0x42");
}

__attribute__((noinline)) void LoopBody(void)
{
    int32_t next = g_counter + 1;
    g_counter = next;
    g_watched = (uint32_t)next;
    g_lastResult = Accumulate((uint32_t)next);
    g_array[(uint32_t)next & 15u] = g_lastResult;
}

static void ServeRequests(void)
{
    if (g_printRequest)
    {
        g_printRequest = 0;
        ItmPrint(g_greeting);
    }
    if (g_bkptRequest)
    {
        g_bkptRequest = 0;
        HitBreakpointInstruction();
    }
    if (g_sleepRequest)
    {
        g_sleepRequest = 0;
        __asm volatile("wfi");
    }
    if (g_pendSvRequest)
    {
        g_pendSvRequest = 0;
        ICSR = 1u << 28;
    }
    if (g_faultRequest)
    {
        g_faultRequest = 0;
        (void)REG32(0x70000000);
    }
}

int main(void)
{
    void ItmWriteEvents(void); /* itmevents.c */
    SYST_RVR = 999;
    SYST_CVR = 0;
    SYST_CSR = 7;
    ItmPrint(g_greeting);
    for (;;)
    {
        LoopBody();
        ServeRequests();
#ifdef ZEL_RAM_CODE
        extern void CountInRam(void) __attribute__((long_call));
        CountInRam();
#endif
#ifdef ZEL_HAND_ROUTINE
        extern uint32_t HandStep(uint32_t count); /* handwritten.S */
        extern volatile uint32_t g_handResult;
        g_handResult = HandStep((uint32_t)g_counter);
#endif
        ItmWriteEvents();
#ifdef ZEL_IDLE_WFE
        /* The variant that idles until an event or an interrupt (SysTick's, at the latest). */
        __asm volatile("wfe");
#endif
    }
}

/* The mark by which a debugger knows that this program's standard output goes to ITM stimulus
 * port 0, so that it shows that port's text on its terminal. It holds no bytes, so the program's
 * layout stays as it is. */
__attribute__((used)) const char __zel_sh_stdout_swo[0] = {};

#ifdef ZEL_HAND_ROUTINE
/* What the hand-written routine answered last. Defined at the end, so that the lines the tests
   name keep their numbers in every variant. */
volatile uint32_t g_handResult;
#endif
