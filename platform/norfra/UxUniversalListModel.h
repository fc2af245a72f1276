#pragma once
// The one shape in which the framework can take any list window's model: the list-model
// operations plus row operations that work for flat and tree models alike.
#include "norfra/UxListModel2.h"
#include "norfra/UxListModelListener2.h"
#include "norfra/UxListTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class UxUniversalListModel : public virtual UxListModel2
{
public:
    // The selected rows; the list is cleared first.
    virtual void GetSelectedRows(std::vector<int64_t>& rows) = 0;
    virtual int64_t RowCount() = 0;
    virtual bool RowInfo(int64_t row, UxRowContent& content, UxRowInfo& info) = 0;
    // Answers the change of the row count (negative when rows went away).
    virtual int32_t ToggleExpansion(int64_t row) = 0;
    virtual int32_t ToggleMore(int64_t row) = 0;
    virtual void ToggleCheckMark(int64_t row) = 0;
    virtual bool GetEditableString(int64_t row, int32_t column, std::wstring& text) = 0;
    virtual bool SetValue(int64_t row, int32_t column, const std::wstring& value) = 0;
    virtual void Click(int64_t row, int32_t column, uint32_t flags) = 0;
    virtual void DoubleClick(int64_t row, int32_t column) = 0;
    virtual int32_t ToolTip(int64_t row, int32_t column, std::wstring& text) = 0;
    virtual bool Drop(int64_t row, int32_t column, const std::wstring& text) = 0;
    virtual bool GetDrag(int64_t row, int32_t column, std::wstring& text) = 0;
    virtual void Scroll(UxScrollRequest& request) = 0;
    virtual void SetListener(UxListModelListener2* listener) = 0;
    virtual UxUniversalListModel* AsUniversalModel() = 0;
};
