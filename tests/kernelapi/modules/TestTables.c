/* A library with a kernel table of its own and a plugin table, for the loading paths. */
#include <stddef.h>
#include <stdint.h>

/* Of the 349 slots, only the four KernelApi_5 fills are set; the rest stay null as
   zero-initialised static storage. */
#define OP_COUNT 349

typedef void (*untyped_fn)(void);
static untyped_fn kernel_table[OP_COUNT];

/* These are exported and writable, so a test can change the reported version and read the call
   counters. */
int32_t zel_test_kernel_major = 6;
int32_t zel_test_kernel_minor = 26;
int32_t zel_test_register_calls = 0;
int32_t zel_test_plugin_init_calls = 0;
int32_t zel_test_plugin_exit_calls = 0;

static int32_t version_major(void)
{
    return zel_test_kernel_major;
}
static int32_t version_minor(void)
{
    return zel_test_kernel_minor;
}
static int32_t initialize(void)
{
    return 0;
}
static int32_t plugin_register(void* callbacks, uint32_t* client_id)
{
    (void)callbacks;
    ++zel_test_register_calls;
    *client_id = 77;
    return 0;
}

/* Fills slots 0, 1, 2 and 7 on every call and returns the same static table. */
void* KernelApi_5(void)
{
    kernel_table[0] = (untyped_fn)version_major;
    kernel_table[1] = (untyped_fn)version_minor;
    kernel_table[2] = (untyped_fn)initialize;
    kernel_table[7] = (untyped_fn)plugin_register;
    return kernel_table;
}

static int32_t plugin_major(void)
{
    return 0;
}
static int32_t plugin_minor(void)
{
    return 0;
}
static int32_t plugin_init(void* kernel)
{
    (void)kernel;
    ++zel_test_plugin_init_calls;
    return 0;
}
static void plugin_exit(void)
{
    ++zel_test_plugin_exit_calls;
}

struct plugin_table
{
    int32_t (*major)(void);
    int32_t (*minor)(void);
    int32_t (*init)(void*);
    void (*exit)(void);
};
/* The initialisers must follow the field order: major, minor, init, exit. */
static struct plugin_table plugin = {plugin_major, plugin_minor, plugin_init, plugin_exit};

void* PluginApi_3(void)
{
    return &plugin;
}
