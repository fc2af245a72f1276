#pragma once
// Later additions to the flat list model.
#include <cstdint>
#include <string>

class UxFlatListModelB
{
public:
    virtual ~UxFlatListModelB() = default;
    virtual bool DropLocal(int64_t row, int32_t column, const std::wstring& text, uint32_t flags) = 0;
    // The column whose text can be edited (the one asked for when it can), -1 when none.
    virtual int32_t GetEditableStringCol(int64_t row, int32_t column, std::wstring& text) = 0;
    virtual void* Reserved() = 0;
};
