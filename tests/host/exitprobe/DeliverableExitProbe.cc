// A host that ends without unloading the driver: it loads a deliverable with dlopen, starts
// it against the kernel stand-in and then returns from main or calls exit, leaving the
// library to the process's own end. The test runs it as a process of its own.
//
// deliverable_exit_probe return|exit LIBRARY [OPTIONS...]
//   LIBRARY is passed to dlopen as given, so a relative name stays relative.
//   With OPTIONS, DbDriverInit and DbOptionsParse run first; their results go to stdout.
#include "abi/DkDriverFunctions.h"
#include "kernel/KernelSim.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "return") != 0 && std::strcmp(argv[1], "exit") != 0))
    {
        std::fprintf(stderr, "usage: deliverable_exit_probe return|exit LIBRARY [OPTIONS...]\n");
        return 2;
    }
    // The host's kernel lives until the process ends, as a host's does.
    static KernelSim* const kernel = new KernelSim;
    void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[2], dlerror());
        return 2;
    }
    const auto api = reinterpret_cast<DkDriverApiFn>(dlsym(library, DK_DRIVER_EXPORT_NAME));
    DkDriverFunctions* table = api ? api() : nullptr;
    if (!table)
    {
        std::fprintf(stderr, "%s gives no entry table\n", argv[2]);
        return 2;
    }
    if (argc > 3)
    {
        std::printf("DbDriverInit: %d\n", table->DbDriverInit(kernel->Table()));
        std::vector<const char*> options(argv + 3, argv + argc);
        options.push_back(nullptr);
        std::printf("DbOptionsParse: %d\n", table->DbOptionsParse(argc - 3, options.data()));
    }
    std::fflush(stdout);
    if (std::strcmp(argv[1], "exit") == 0)
        std::exit(0);
    return 0;
}
