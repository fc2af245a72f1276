#pragma once
// The data log window (DRIVER_DATA_LOG): the accesses of the current core's data log, one row per
// access with its time and PC, and its value and address in the pair of columns of its source;
// writes on the family's alternate stripe, overflows in red, a removed source's rows in pink.
#include "logs/DbuDataLogManager.h"
#include "logs/DbuLogListWindow.h"

#include <string>
#include <vector>

class DbuDataLogWindowProvider final : public DbuLogListWindow
{
public:
    DbuDataLogWindowProvider();
    ~DbuDataLogWindowProvider() override;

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
    struct SourceColumn
    {
        uint32_t id = 0;
        DataLogSourceInfo info;
    };

    DbuDataLogManager* DataManager() const;
    // Rebuilt when the manager's count of sources changed.
    void SyncSources();

    std::vector<SourceColumn> sources_;
    uint32_t pcWidth_ = 4;
};
