#pragma once
// The commands of every trace list window that has a tool bar. The trace views, their dialog
// bars and the trace tool bars drive a window only through this interface; every question
// answers a bool.
#include <cstdint>

class DbuTraceCommands
{
public:
    virtual ~DbuTraceCommands() = default;

    virtual bool CanEnable() = 0;
    virtual bool IsEnabled() = 0;
    virtual void ToggleEnable() = 0;
    virtual bool CanClear() = 0;
    virtual void Clear() = 0;
    virtual bool HasMixedMode() = 0;
    virtual bool IsMixedMode() = 0;
    virtual bool CanMixedMode() = 0;
    virtual void ToggleMixedMode() = 0;
    virtual bool CanFind() = 0;
    virtual void Find() = 0;
    virtual bool CanBrowse() = 0;
    virtual bool IsBrowsing() = 0;
    virtual void ToggleBrowse() = 0;
    virtual bool CanSave() = 0;
    virtual void Save() = 0;
    virtual bool CanSettings() = 0;
    virtual void Settings() = 0;
    virtual bool CanExpressions() = 0;
    virtual void Expressions() = 0;
    // The worker's byte counters of its current busy period; both 0 while it is idle.
    virtual void GetProgress(int32_t& position, int32_t& maximum) = 0;
    virtual int32_t GetCore() = 0;
};
