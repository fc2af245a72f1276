/* A program for the image model tests that runs on the simulated board: built without and with
 * optimisation, it makes the compiler describe variables in every way it can (in memory, in
 * registers, in pieces, as constants, computed, gone), and the tests stop it on the lines
 * marked "@name" to read them. Keep the markers; the values the tests expect follow from the
 * arguments main passes. */
#include <stdint.h>

extern uint32_t _stackTop;
extern uint32_t _dataStart, _dataEnd, _dataLoad, _bssStart, _bssEnd;

int main(void);
void ResetHandler(void);

__attribute__((section(".isr_vector"), used)) void (*const g_vectors[2])(void) = {
    (void (*)(void))(&_stackTop),
    ResetHandler,
};

struct pair
{
    int16_t lo;
    int16_t hi;
};

/* Members of the anonymous union and structure are reached as members of the packet. */
struct packet
{
    uint8_t kind;
    union
    {
        uint32_t word;
        struct
        {
            uint16_t low;
            uint16_t high;
        };
    };
    struct
    {
        uint8_t first;
        uint8_t second;
    } named;
    const volatile uint32_t* status;
};

const volatile uint32_t g_status = 5;
volatile struct packet g_packet = {1, {0x12345678u}, {2, 3}, &g_status};
const int g_limit = 10;
const char* const g_name = "program";
volatile uint32_t g_sink;
volatile uint64_t g_wide;
volatile double g_real;
volatile uint32_t g_done;

/* Without a C library the compiler's block moves land here. */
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

__attribute__((noinline)) uint32_t Count(uint32_t step)
{
    static uint32_t calls;
    calls += step; /* @count_add */
    return calls;
}

/* Statics of inlined functions lie in the abstract instance of their function: Tally is
 * inlined into main and kept whole as well (it is external), Note has no code of its own. */
uint32_t Tally(uint32_t step);
__attribute__((always_inline)) inline uint32_t Tally(uint32_t step)
{
    static uint32_t tallied;
    tallied += step;
    return tallied;
}

__attribute__((always_inline)) static inline void Note(uint32_t value)
{
    static uint32_t seen;
    seen += value;
    g_sink = seen;
}

/* A 64-bit argument arrives in two registers. */
__attribute__((noinline)) uint64_t Widen(uint64_t wide, uint32_t shift)
{
    uint64_t moved = wide >> shift;
    g_wide = moved; /* @widen_store */
    return moved + wide;
} /* @widen_end */

/* The structure q lives in two halves the optimiser keeps apart. */
__attribute__((noinline)) int Split(struct pair p, int k)
{
    struct pair q = {(int16_t)(p.lo + k), 7};
    g_sink = (uint32_t)q.lo; /* @split_store */
    g_sink = (uint32_t)q.hi;
    return q.lo * q.hi;
} /* @split_end */

/* limit and factor are never stored: the compiler only knows their values. */
__attribute__((noinline)) int Fixed(int n)
{
    const int limit = 12;
    int local = n + limit;
    g_sink = (uint32_t)local; /* @fixed_store */
    return local;
}

__attribute__((noinline)) double Scale(double x)
{
    double factor = 2.5;
    g_real = x; /* @scale_store */
    return x * factor;
}

/* Two locals of one name, each seen only in its own block. */
__attribute__((noinline)) uint32_t Blocks(uint32_t seed)
{
    uint32_t total = 0;
    {
        uint32_t part = seed + 1;
        g_sink = part; /* @blocks_first */
        total += part;
    }
    {
        uint32_t part = seed * 3;
        g_sink = part; /* @blocks_second */
        total += part;
    }
    return total;
}

int main(void)
{
    struct pair p = {1, 2};
    g_sink = Count(2);
    g_sink = Count(5);
    g_wide = Widen(0x1122334455667788ull, 4);
    g_sink = (uint32_t)Split(p, 3);
    g_sink = (uint32_t)Fixed(3);
    g_real = Scale(1.5);
    g_sink = Blocks(4);
    g_sink = Tally(3);
    Note(7);
    g_done = 1; /* @main_done */
    for (;;)
    {
    }
}

void ResetHandler(void)
{
    uint32_t* src = &_dataLoad;
    for (uint32_t* dst = &_dataStart; dst < &_dataEnd;)
        *dst++ = *src++;
    for (uint32_t* dst = &_bssStart; dst < &_bssEnd;)
        *dst++ = 0;
    main();
}
