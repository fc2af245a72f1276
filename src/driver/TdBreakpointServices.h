#pragma once
// What the driver's breakpoint entries, its breakpoint macro functions and its notification
// subscriber ask of the breakpoint system: the shared physical breakpoint table (the host's
// own breakpoints and the ids hit at the last stop), the breakpoints that setup macros create,
// the text form of a user breakpoint and the stored breakpoints of the project.
//
// The driver core cannot include the breakpoint system, which is built after it; the breakpoint
// system fills this interface and each deliverable installs it. Until one is installed the
// default refuses what it cannot do with a message, and answers every question with "none".
#include "driver/TdBreakRecord.h"

#include <cstdint>
#include <string>

// A code breakpoint as a setup macro asks for it.
struct TdMacroCodeBreak
{
    std::string location;
    uint32_t skipCount = 0;
    std::string condition;
    bool conditionTrue = true; // false: stop when the condition changed
    std::string action;
};

// A log breakpoint as a setup macro asks for it.
struct TdMacroLogBreak
{
    std::string location;
    std::string message;
    bool messageIsArguments = false;
    std::string condition;
    bool conditionTrue = true;
};

class TdBreakpointServices
{
public:
    virtual ~TdBreakpointServices() = default;

    // The host's own breakpoints: 0 and the handle, or a non-zero result.
    virtual int16_t SetSystemBreak(const TdBreakRecord& record, uint32_t& handle);
    virtual int16_t ClearSystemBreak(uint32_t handle);
    // The user breakpoints hit at the last stop: with no buffer or no room, how many there are;
    // otherwise how many were copied.
    virtual uint32_t HitBreakpointIds(uint32_t* buffer, uint32_t capacity);

    // A user breakpoint from its text form: its kernel id, or -1 (reported).
    virtual int32_t BreakpointFromText(const std::string& text);
    // The text form of a user breakpoint; false (reported) when it has none.
    virtual bool BreakpointToText(uint32_t id, std::string& text);

    // Breakpoints of setup macros: the kernel id of the new, enabled breakpoint, or 0 when it
    // cannot be made (no such category, or it cannot be enabled).
    virtual uint32_t NewMacroCodeBreakpoint(const TdMacroCodeBreak&) { return 0; }
    virtual uint32_t NewMacroLogBreakpoint(const TdMacroLogBreak&) { return 0; }
    // Deletes a breakpoint that a setup macro created; any other id is left alone.
    virtual void ClearMacroBreakpoint(uint32_t) {}

    // The categories of user breakpoints: created by key at set-up, destroyed with their
    // breakpoints when the driver exits.
    virtual void CreateBreakpointCategory(const char* /*key*/) {}
    virtual void SetDefaultCodeBreakpointKind(uint32_t /*kind*/) {}
    virtual void DestroyBreakpointCategories() {}
    // The breakpoint windows with the host, as the host's mode at set-up wants them.
    virtual void RegisterBreakpointWindows() {}

    // The project's stored breakpoints, as the session's notifications ask for them.
    virtual void LoadBreakpoints() {}
    virtual void SaveBreakpoints() {}
    virtual void RefreshAllBreakpoints() {}
};

// The services in force: the installed ones, or the default.
TdBreakpointServices& BreakpointServices();
// Installed by a deliverable; null goes back to the default.
void SetBreakpointServices(TdBreakpointServices* services);
