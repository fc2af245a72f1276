#pragma once
// The breakpoint system's answers to the driver core: the host's own breakpoints over the
// physical breakpoint table, the ids hit at the last stop, the categories of user breakpoints,
// the breakpoints of setup macros, the text form and the project's stored breakpoints; and the
// dispatcher that hands the hits of a stop to their owners.
#include "driver/TdBreakpointServices.h"
#include "driver/TdBreaksToReport.h"

class TableBreakpointServices : public TdBreakpointServices
{
public:
    int16_t SetSystemBreak(const TdBreakRecord& record, uint32_t& handle) override;
    int16_t ClearSystemBreak(uint32_t handle) override;
    uint32_t HitBreakpointIds(uint32_t* buffer, uint32_t capacity) override;
    int32_t BreakpointFromText(const std::string& text) override;
    bool BreakpointToText(uint32_t id, std::string& text) override;
    uint32_t NewMacroCodeBreakpoint(const TdMacroCodeBreak& given) override;
    uint32_t NewMacroLogBreakpoint(const TdMacroLogBreak& given) override;
    void ClearMacroBreakpoint(uint32_t id) override;
    void CreateBreakpointCategory(const char* key) override;
    void SetDefaultCodeBreakpointKind(uint32_t kind) override;
    void DestroyBreakpointCategories() override;
    void RegisterBreakpointWindows() override;
    void LoadBreakpoints() override;
    void SaveBreakpoints() override;
    void RefreshAllBreakpoints() override;
};

// Each hit goes to the owners of the requests at its place; core 0's largest answer decides, and
// the host's own breakpoints that were hit are named by their handles.
class TableBreakHitDispatcher : public TdBreakHitDispatcher
{
public:
    void ResetBreakHits(int core) override;
    void DispatchHits(const std::vector<TdHitRecord>& hits) override;
    int GetBreakHitAction(int core) override;
    std::vector<uint32_t> GetBreakHitOwners(int core) override;
};

// The one instance of each, for a deliverable to install.
TableBreakpointServices& TheTableBreakpointServices();
TableBreakHitDispatcher& TheTableBreakHitDispatcher();
