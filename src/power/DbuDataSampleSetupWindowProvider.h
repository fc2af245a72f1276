#pragma once
// The data-sample set-up window "DRIVER_DATA_SAMPLE_SETUP": a row per set-up entry (its check box
// says whether it is sampled; the expression, its address, its size and its period), then an empty
// row where a new expression is typed. Expressions can also be dropped onto it. Every change goes
// to the manager; the window keeps which entry each row shows, by the manager's key.
//
// Editing a row's expression replaces that row's entry, also by one that does not evaluate (the
// row then shows it with "-" cells), so no entry is left without a row. The rows are not bounded.
// User-interface thread only; the one live window is the most recently made one.
#include "norfra/UxFlatListWindowProvider.h"
#include "power/DbuDataSampleManager.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuDataSampleSetupWindowProvider final : public UxFlatListWindowProvider
{
public:
    static constexpr const char* kTypeName = "DRIVER_DATA_SAMPLE_SETUP";
    enum Column : int32_t
    {
        kExpression = 0,
        kAddress = 1,
        kSize = 2,
        kPeriod = 3,
    };

    DbuDataSampleSetupWindowProvider();
    ~DbuDataSampleSetupWindowProvider() override;

    static DbuDataSampleSetupWindowProvider* Live();

    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void ToggleCheckMark(int64_t row) override;
    bool GetEditableString(int64_t row, int32_t column, std::wstring& text) override;
    bool SetValue(int64_t row, int32_t column, const std::wstring& value) override;
    bool Drop(int64_t row, int32_t column, const std::wstring& text) override;
    bool HandleChar(uint32_t character) override;
    bool DropOutsideContent(const std::wstring& text) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;
    bool SaveContent(UxContentStorage* storage) override;
    bool RestoreContent(UxContentStorage* storage) override;

    // The key each entry row shows, in row order.
    const std::vector<int32_t>& RowKeys() const { return rows_; }

private:
    bool IsEntryRow(int64_t row) const { return row >= 0 && static_cast<size_t>(row) < rows_.size(); }
    bool TargetRunning() const;
    void DeleteRow(size_t row);
    bool SetPeriod(size_t row, const std::string& text);
    void SetExpression(int64_t row, const std::string& text);

    std::vector<int32_t> rows_;
};
