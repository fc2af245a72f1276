#pragma once
// The state-break window (DRIVER_STATE_BREAK): the states of the state log, each with the break
// action the user chose for it (none, halt when it becomes active, when it becomes inactive, or
// both), sorted by name or by id. Every change goes to the state log's manager, which keeps the
// actions, stores them and consults them when a state changes.
#include "logs/DbuLogWindowSupport.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DbuStateLogManager;

class DbuStateBreakWindowProvider final : public DbuLogWindowBase
{
public:
    static constexpr uint32_t kIds = 1024;

    DbuStateBreakWindowProvider();
    ~DbuStateBreakWindowProvider() override;

    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void SetSelection(int64_t row) override;
    bool GetHelpTag(std::string& tag) override;
    void GetDefaultRowFormat(UxCellFormat& format) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;
    void OnManagerUpdate(bool full) override;

    // A state the manager registered while the window is open.
    void AddRow(uint32_t id);
    bool SortsById() const { return sortById_; }

private:
    DbuStateLogManager* Manager() const;
    // The id's action and known flag from the manager; a known id gets its row (unsorted).
    void TakeState(const DbuStateLogManager& manager, uint32_t id);
    std::string NameOf(uint32_t id) const;
    void Sort();

    std::array<uint8_t, kIds> known_{};
    std::array<uint8_t, kIds> actions_{};
    std::vector<uint32_t> rows_;
    bool sortById_ = true;
    // The name the menu shows: the last state selected.
    std::wstring shownName_;
};
