// vesk LIBRARY [DRIVER-OPTIONS...]
// Loads the driver library, runs its start-up entries with the given options and prints each
// entry's result and every line the driver wrote to the host's log. The driver's own messages
// (errors, warnings) appear on standard error. Exit status 0 when every entry succeeded, 1 when
// an entry failed, 2 when the library could not be loaded, and 3 when the kernel stand-in saw
// the driver misuse the kernel (a leak, a double free, an operation it does not answer), each
// problem named on standard error.
#include "kernel/KsProblems.h"
#include "vesk/VeskSession.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int kKernelProblems = 3;

const char* KindName(uint32_t kind)
{
    switch (kind)
    {
    case 1:
        return "info";
    case 2:
        return "warning";
    case 3:
        return "error";
    default:
        return "user";
    }
}

void PrintLog(VeskSession& session)
{
    for (const KsLogLine& line : session.Kernel().Model().LogLines())
        std::printf("log %s: %s\n", KindName(line.kind), line.text.c_str());
}

// The session ends (and the stand-in with it, which names what the driver never freed) before
// the caller looks at the stand-in's problems.
int RunSession(int argc, char** argv)
{
    VeskSession session;
    std::string error;
    if (!session.Load(argv[1], error))
    {
        std::fprintf(stderr, "vesk: cannot load %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    DkDriverFunctions* table = session.Table();
    std::printf("DriverApi_5: driver version %d.%d\n", table->DbVersionMajor(), table->DbVersionMinor());

    const int16_t init = session.DriverInit();
    std::printf("DbDriverInit: %d\n", init);
    int16_t options = init;
    if (init == 0)
    {
        options = session.OptionsParse(std::vector<std::string>(argv + 2, argv + argc));
        std::printf("DbOptionsParse: %d\n", options);
    }
    PrintLog(session);
    std::fflush(stdout);
    session.Unload();
    return init == 0 && options == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: vesk LIBRARY [DRIVER-OPTIONS...]\n");
        return 2;
    }
    const int status = RunSession(argc, argv);
    const std::vector<std::string> problems = KsProblems::All();
    if (problems.empty())
        return status;
    std::fprintf(stderr, "vesk: the kernel stand-in saw %zu problem(s):\n", problems.size());
    for (const std::string& problem : problems)
        std::fprintf(stderr, "vesk: kernel stand-in: %s\n", problem.c_str());
    return kKernelProblems;
}
