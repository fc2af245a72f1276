/* Code the start-up copies from flash to RAM with the initialised data, as firmware does with
 * routines that must run while the flash is busy being written. Built with ZEL_RAM_CODE, the main
 * loop calls it on every pass, so that a debugger meets code at an address that held nothing
 * when the core came out of reset. */
#include <stdint.h>

volatile uint32_t g_ramCalls;

__attribute__((noinline, section(".ramcode"))) void CountInRam(void)
{
    g_ramCalls++;
}
