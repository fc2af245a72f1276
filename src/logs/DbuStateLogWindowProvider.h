#pragma once
// The interrupt log window (DRIVER_INTERRUPT_LOG, the current core's interrupt log) and the state
// log window (DRIVER_STATE_LOG): one row per entry with its time, the state's name, its status
// (indented by nesting level, or with the state's named level), its address and, on a leave, how
// long the state lasted. One class serves both; the flavour fixes the texts, colours and marker.
#include "logs/DbuLogListWindow.h"
#include "logs/DbuStateDurations.h"

#include <string>

class DbuStateLogManager;
struct DbuStateLogEntry;

class DbuStateLogWindowProvider final : public DbuLogListWindow
{
public:
    // The interrupt log's window when `interrupt` is set, else the state log's.
    explicit DbuStateLogWindowProvider(bool interrupt);
    ~DbuStateLogWindowProvider() override;

    bool GetHelpTag(std::string& tag) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void OnCoreChanged() override;

    // The status cell of an entry: indentation, status text and level name.
    static std::wstring StatusText(const DbuStateLogEntry& entry, bool interrupt, bool levels);

protected:
    DbuLogManager* Manager() const override;
    void AddColumns(std::vector<UxColumnHeader>& headers) override;
    bool EntryCells(uint64_t index, UxRowContent& content) override;
    void OnDoubleClick(uint64_t index) override;
    void OnCommand(int32_t commandId) override;
    bool CommandsEnabled() const override;
    bool OffersTimeChoice() const override;

private:
    DbuStateLogManager* StateManager() const;
    std::wstring TimeText(const DbuStateLogManager& manager, Dbu::Trace::Timestamp time) const;

    bool interrupt_;
    DbuStateDurations durations_;
};
