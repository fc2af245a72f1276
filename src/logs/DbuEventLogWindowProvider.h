#pragma once
// The event log window (DRIVER_EVENT_LOG): the events of the current core's event log, one row per
// event with its time, its PC and its value in the column of its channel; overflows in red. A
// double click puts the timeline's cursor on the event and shows its PC in the editor.
#include "logs/DbuLogListWindow.h"

#include <array>
#include <string>

class DbuEventLogManager;

class DbuEventLogWindowProvider final : public DbuLogListWindow
{
public:
    DbuEventLogWindowProvider();
    ~DbuEventLogWindowProvider() override;

    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void OnCoreChanged() override;

protected:
    DbuLogManager* Manager() const override;
    void AddColumns(std::vector<UxColumnHeader>& headers) override;
    bool EntryCells(uint64_t index, UxRowContent& content) override;
    void OnDoubleClick(uint64_t index) override;
    void OnCommand(int32_t commandId) override;

private:
    DbuEventLogManager* EventManager() const;

    // The channels' names, taken at the first column set-up after the window was made or rebound.
    std::array<std::wstring, 4> channelNames_;
    bool channelsNamed_ = false;
};
