/* Application image for the image model tests: one of each kind of symbol and type the
 * debugger shows. Lines marked "@name" are looked up by the tests, so keep the markers. */
#include <stddef.h>

typedef unsigned int u32_t;

enum colour
{
    COLOUR_RED = 1,
    COLOUR_GREEN = 2,
    COLOUR_BLUE = 40
};

struct point
{
    short x;
    short y;
};

struct record
{
    char tag;
    int count;
    struct point origin;
    struct point corners[2];
    unsigned long long stamp;
    struct record* next;
};

struct flags
{
    unsigned int ready : 1;
    unsigned int mode : 3;
    int level : 4;
    unsigned char after;
};

typedef int (*handler_t)(int, char);

char g_char = 'A';
short g_short = -1234;
int g_int = 123456;
unsigned long long g_ull = 0x1122334455667788ULL;
float g_float = 1.5f;
double g_double = -2.25;
int* g_int_ptr = &g_int;
enum colour g_colour = COLOUR_BLUE;
int g_array[5] = {10, 20, 30, 40, 50};
u32_t g_u32 = 7u;
struct record g_record = {'R', 3, {4, -5}, {{6, 7}, {8, 9}}, 99ULL, &g_record};
struct record* g_record_ptr = &g_record;
struct flags g_flags = {1, 5, -3, 0x77};
int g_bss;

/* Layout facts the compiler knows, kept in the image so the tests read them back. */
const unsigned int k_record_size = sizeof(struct record);
const unsigned int k_offset_origin = offsetof(struct record, origin);
const unsigned int k_offset_corners = offsetof(struct record, corners);
const unsigned int k_offset_stamp = offsetof(struct record, stamp);
const unsigned int k_offset_next = offsetof(struct record, next);

int add(int a, char b)
{
    int sum = a + b; /* @add_body */
    return sum;
}

handler_t g_handler = add;

static int scale(int value)
{
    return value * 3; /* @scale_body */
}

void Reset_Handler(void)
{
    g_bss = add(g_int, 2); /* @reset_first */
    g_bss += scale(g_short);
    for (;;)
    {
    }
}
