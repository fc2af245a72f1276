#pragma once
// A receiver of menu and tool-bar commands. Targets are asked in the order they were added;
// the first that handles a command ends the search.
#include <cstdint>

class UxCommandTarget
{
public:
    virtual ~UxCommandTarget() = default;
    // Runs the command; false when this target does not handle it.
    virtual bool OnCommand(uint32_t commandId) = 0;
    // The command's current state; false when this target does not handle it.
    virtual bool UpdateCommand(uint32_t commandId, bool& enabled, bool& checked) = 0;
};

void UxAddCommandTarget(UxCommandTarget* target);
void UxRemoveCommandTarget(UxCommandTarget* target);
// Makes the list of targets now. A static object that removes its targets when it goes calls it
// in its constructor, so that the list, made first, goes after it at exit.
void UxPrepareCommandTargets();
// Whether a target handles the command, and its state (disabled and clear when none does).
bool UxQueryCommand(uint32_t commandId, bool& enabled, bool& checked);
// Runs an enabled command on the first target that handles it; false when none did.
bool UxInvokeCommand(uint32_t commandId);
