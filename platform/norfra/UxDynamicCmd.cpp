/*
 * Hands out command ids from a fixed range and maps each id back to its module and local id. Every
 * operation holds one shared mutex.
 */
#include "norfra/UxDynamicCmd.h"

#include <map>
#include <mutex>

namespace
{

struct DynamicCmd
{
    HMODULE module;
    uint32_t localId;
};

struct DynamicCmds
{
    std::mutex mutex;
    std::map<uint32_t, DynamicCmd> byId;
};

DynamicCmds& Commands()
{
    static DynamicCmds commands;
    return commands;
}

} // namespace

uint32_t UxAddDynamicCmd(HMODULE module, uint32_t localId)
{
    auto& commands = Commands();
    std::lock_guard<std::mutex> lock(commands.mutex);
    // First fit from the bottom: with 0xE000 taken and 0xE001 free, the call returns 0xE001.
    // Withdrawn ids are reused, and the same module and local id get a new id on each call.
    for (uint32_t id = kUxFirstDynamicCmd; id <= kUxLastDynamicCmd; ++id)
    {
        if (commands.byId.count(id) == 0)
        {
            commands.byId[id] = {module, localId};
            return id;
        }
    }
    // 0 lies outside the range, so it cannot be mistaken for a handed-out id.
    return 0;
}

void UxRemoveDynamicCmd(uint32_t id)
{
    auto& commands = Commands();
    std::lock_guard<std::mutex> lock(commands.mutex);
    commands.byId.erase(id);
}

HMODULE UxDynamicCmdModule(uint32_t id)
{
    auto& commands = Commands();
    std::lock_guard<std::mutex> lock(commands.mutex);
    const auto found = commands.byId.find(id);
    return found == commands.byId.end() ? nullptr : found->second.module;
}

uint32_t UxDynamicCmd2ModuleLocal(uint32_t id)
{
    auto& commands = Commands();
    std::lock_guard<std::mutex> lock(commands.mutex);
    const auto found = commands.byId.find(id);
    // Lets a caller pass any id through: ids outside the table come back unchanged.
    return found == commands.byId.end() ? id : found->second.localId;
}
