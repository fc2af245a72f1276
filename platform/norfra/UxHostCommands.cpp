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

// A copy of the entry of that name, taken under the table's lock so that it runs outside it (an
// entry may register or unregister others); false when there is none.
template <typename Entry>
bool TakeHostEntry(std::map<std::string, Entry> HostCommandTable::*entries, const std::string& name,
                   Entry& entry)
{
    HostCommandTable& table = TheHostCommands();
    std::lock_guard lock(table.mutex);
    const auto found = (table.*entries).find(name);
    if (found == (table.*entries).end())
        return false;
    entry = found->second;
    return true;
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
    if (!TakeHostEntry(&HostCommandTable::commands, name, command))
        return false;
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
    if (!TakeHostEntry(&HostCommandTable::textCommands, name, command))
        return false;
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
    if (!TakeHostEntry(&HostCommandTable::queries, name, taker))
        return false;
    taker(std::move(query));
    return true;
}
