#pragma once
// The registry's menu commands: open the trace, function-trace and extra trace windows (by
// posting the window's command to the main window once the command is enabled), and find the
// editor's selected source lines in the primary trace.
#include "norfra/UxCommandTarget.h"

class DbuTraceCommandTarget : public UxCommandTarget
{
public:
    // Registers itself with the framework.
    DbuTraceCommandTarget();
    ~DbuTraceCommandTarget() override;
    DbuTraceCommandTarget(const DbuTraceCommandTarget&) = delete;
    DbuTraceCommandTarget& operator=(const DbuTraceCommandTarget&) = delete;

    bool OnCommand(uint32_t commandId) override;
    bool UpdateCommand(uint32_t commandId, bool& enabled, bool& checked) override;
};

// The numbers (from the oldest item held) of the code items of the current core's primary trace
// that execute the editor's selected source lines; they become its find results.
void FindSourceLinesInTrace();
