#include "norfra/UxHostCommands.h"

#include <map>
#include <mutex>

namespace
{

struct HostCommandTable
{
    std::mutex mutex;
    std::map<std::string, UxHostCommand> commands;
};

HostCommandTable& TheHostCommands()
{
    static HostCommandTable table;
    return table;
}

} // namespace

void UxRegisterHostCommand(const std::string& name, UxHostCommand command)
{
    HostCommandTable& table = TheHostCommands();
    std::lock_guard lock(table.mutex);
    table.commands[name] = std::move(command);
}

void UxUnregisterHostCommand(const std::string& name)
{
    HostCommandTable& table = TheHostCommands();
    std::lock_guard lock(table.mutex);
    table.commands.erase(name);
}

bool UxRunHostCommand(const std::string& name, int32_t& answer)
{
    UxHostCommand command;
    {
        HostCommandTable& table = TheHostCommands();
        std::lock_guard lock(table.mutex);
        const auto found = table.commands.find(name);
        if (found == table.commands.end())
            return false;
        command = found->second;
    }
    // Run outside the table's lock: a command may register or unregister others.
    answer = command();
    return true;
}
