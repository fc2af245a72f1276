#pragma once
// The row operations of a flat list model: rows are 64-bit indices from 0.
#include "norfra/UxListModelListener2.h"
#include "norfra/UxListTypes.h"

#include <cstdint>
#include <string>

class UxFlatListModelB;

class UxFlatListModel
{
public:
    virtual ~UxFlatListModel() = default;

    virtual int64_t NumberOfRows() = 0;
    // Fills the cells of a row; answers false for a row that has none.
    virtual bool GetRowCells(int64_t row, UxRowContent& content) = 0;
    virtual void ToggleCheckMark(int64_t row) = 0;
    virtual bool GetEditableString(int64_t row, int32_t column, std::wstring& text) = 0;
    virtual bool SetValue(int64_t row, int32_t column, const std::wstring& value) = 0;
    // The selected row, -1 when none.
    virtual int64_t GetSelection() = 0;
    virtual void Click(int64_t row, int32_t column, uint32_t flags) = 0;
    virtual void DoubleClick(int64_t row, int32_t column) = 0;
    virtual int32_t ToolTip(int64_t row, int32_t column, std::wstring& text) = 0;
    virtual bool Drop(int64_t row, int32_t column, const std::wstring& text) = 0;
    virtual bool GetDrag(int64_t row, int32_t column, std::wstring& text) = 0;
    virtual void Scroll(UxScrollRequest& request) = 0;
    virtual void SetListener(UxListModelListener2* listener) = 0;
    virtual UxFlatListModelB* GetFlatModelB() = 0;
};
