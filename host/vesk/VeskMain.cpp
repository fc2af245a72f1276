// vesk LIBRARY [DRIVER-OPTIONS...]
// Loads the driver library, runs its start-up entries with the given options and prints each
// entry's result and every line the driver wrote to the host's log. The driver's own messages
// (errors, warnings) appear on standard error. Exit status 0 when every entry succeeded.
#include "vesk/VeskSession.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: vesk LIBRARY [DRIVER-OPTIONS...]\n");
        return 2;
    }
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
