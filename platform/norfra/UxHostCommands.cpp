#include "norfra/UxHostCommands.h"

#include <map>
#include <mutex>

namespace
{

struct HostCommandTable
{
    std::mutex mutex;
    std::map<std::string, UxHostCommand> commands;
    std::map<std::string, UxHostTextCommand> textCommands;
    std::map<std::string, UxHostQueryTaker> queries;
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
    table.textCommands.erase(name);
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

void UxRegisterHostTextCommand(const std::string& name, UxHostTextCommand command)
{
    HostCommandTable& table = TheHostCommands();
    std::lock_guard lock(table.mutex);
    table.textCommands[name] = std::move(command);
}

bool UxRunHostTextCommand(const std::string& name, const std::string& argument, int32_t& status,
                          std::string& answer)
{
    UxHostTextCommand command;
    {
        HostCommandTable& table = TheHostCommands();
        std::lock_guard lock(table.mutex);
        const auto found = table.textCommands.find(name);
        if (found == table.textCommands.end())
            return false;
        command = found->second;
    }
    status = command(argument, answer);
    return true;
}

void UxRegisterHostQuery(const std::string& name, UxHostQueryTaker taker)
{
    HostCommandTable& table = TheHostCommands();
    std::lock_guard lock(table.mutex);
    table.queries[name] = std::move(taker);
}

bool UxSetHostQuery(const std::string& name, UxHostQuery query)
{
    UxHostQueryTaker taker;
    {
        HostCommandTable& table = TheHostCommands();
        std::lock_guard lock(table.mutex);
        const auto found = table.queries.find(name);
        if (found == table.queries.end())
            return false;
        taker = found->second;
    }
    taker(std::move(query));
    return true;
}
