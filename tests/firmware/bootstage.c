/* A boot stage before the application, as a boot loader that hands over to one does it: it runs
 * a few SysTick periods on the vector table in flash, then copies that table to RAM with the
 * application's own SysTick handler in it, moves VTOR there and calls main. Built with
 * ZEL_BOOT_STAGE, the start-up code runs it in place of main. */
#include <stdint.h>

#define REG32(addr) (*(volatile uint32_t*)(addr))
#define SYST_CSR REG32(0xE000E010)
#define SYST_RVR REG32(0xE000E014)
#define SYST_CVR REG32(0xE000E018)
#define VTOR REG32(0xE000ED08)

#define TABLE_WORDS 48u
#define FLASH_TABLE_WORDS 16u
#define SYSTICK_VECTOR 15u
#define BOOT_TICKS 2u

typedef void (*Handler)(void);

extern volatile uint32_t g_tickCount;
extern Handler const g_vectors[FLASH_TABLE_WORDS]; /* startup.c */
int main(void);

/* The application's table; VTOR takes it on a 256-byte boundary. */
__attribute__((aligned(256))) static Handler g_ramVectors[TABLE_WORDS];

volatile uint32_t g_appTicks;

/* The application's SysTick handler, at an address of its own. */
void AppSysTickHandler(void)
{
    g_appTicks++;
    g_tickCount++;
}

/* Entered with interrupts masked: every exception after it comes in through the new table. */
__attribute__((noinline)) void HandOverToApplication(void)
{
    for (uint32_t index = 0; index < FLASH_TABLE_WORDS; ++index)
        g_ramVectors[index] = g_vectors[index];
    g_ramVectors[SYSTICK_VECTOR] = AppSysTickHandler;
    VTOR = (uint32_t)g_ramVectors;
    __asm volatile("dsb\n\tcpsie i" ::: "memory");
    main();
}

void BootStage(void)
{
    SYST_RVR = 999;
    SYST_CVR = 0;
    SYST_CSR = 7;
    while (g_tickCount < BOOT_TICKS)
    {
    }
    __asm volatile("cpsid i" ::: "memory");
    HandOverToApplication();
}
