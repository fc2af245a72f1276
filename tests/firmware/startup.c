/* Startup of the test firmware: vector table, .data copy, .bss zero, then main. */
#include <stdint.h>

extern uint32_t _stackTop;
extern uint32_t _dataStart, _dataEnd, _dataLoad, _bssStart, _bssEnd;

int main(void);
void ResetHandler(void);
void SysTickHandler(void);
void PendSvHandler(void);

/* A fault parks the core where a debugger can see it. */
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
    PendSvHandler,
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

void ResetHandler(void)
{
    uint32_t* src = &_dataLoad;
    for (uint32_t* dst = &_dataStart; dst < &_dataEnd;)
        *dst++ = *src++;
    for (uint32_t* dst = &_bssStart; dst < &_bssEnd;)
        *dst++ = 0;
#ifdef ZEL_BOOT_STAGE
    void BootStage(void); /* bootstage.c: runs first and hands over to main */
    BootStage();
#else
    main();
#endif
    for (;;)
    {
    }
}
