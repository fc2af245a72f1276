/* ITM event channels: the firmware reports its progress on stimulus ports 1 to 4, the ports a
 * debugger's event log records, once the debugger has enabled them. */
#include <stdint.h>

#define ITM_PORT32(port) (*(volatile uint32_t*)(0xE0000000u + 4u * (port)))
#define ITM_PORT16(port) (*(volatile uint16_t*)(0xE0000000u + 4u * (port)))
#define ITM_PORT8(port) (*(volatile uint8_t*)(0xE0000000u + 4u * (port)))
#define ITM_TER_EVENTS (*(volatile uint32_t*)0xE0000E00u)
#define ITM_TCR_EVENTS (*(volatile uint32_t*)0xE0000E80u)

/* Rounds still to write; each writes once to every enabled port of 1 to 4. A debugger may ask
 * for more by writing here. */
volatile uint32_t g_eventRounds = 100;
/* The writes made so far; each write's value is this count before it (port 1 its low byte,
 * port 2 its low half-word, ports 3 and 4 all of it), so the values number the writes. */
volatile uint32_t g_eventWrites;
/* The writes made to each of ports 1 to 4. */
volatile uint32_t g_eventPortWrites[4];

static void WriteEventPort(uint32_t port)
{
    /* Waits while the ITM FIFO is full, so that no event is lost. */
    while (ITM_PORT32(port) == 0)
    {
    }
    uint32_t value = g_eventWrites;
    if (port == 1)
        ITM_PORT8(port) = (uint8_t)value;
    else if (port == 2)
        ITM_PORT16(port) = (uint16_t)value;
    else
        ITM_PORT32(port) = value;
    g_eventWrites = value + 1u;
    g_eventPortWrites[port - 1u] = g_eventPortWrites[port - 1u] + 1u;
}

void ItmWriteEvents(void)
{
    if (g_eventRounds == 0 || (ITM_TCR_EVENTS & 1u) == 0 || (ITM_TER_EVENTS & 0x1Eu) == 0)
        return;
    g_eventRounds = g_eventRounds - 1u;
    for (uint32_t port = 1; port <= 4; ++port)
        if (ITM_TER_EVENTS & (1u << port))
            WriteEventPort(port);
}
