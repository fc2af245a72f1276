#pragma once
// Later additions to the universal list model, by row.
#include <cstdint>
#include <string>

class UxUniversalListModelB
{
public:
    virtual ~UxUniversalListModelB() = default;
    virtual bool DropLocal(int64_t row, int32_t column, const std::wstring& text, uint32_t flags) = 0;
    virtual int32_t GetEditableStringCol(int64_t row, int32_t column, std::wstring& text) = 0;
    virtual void* Reserved() = 0;
};
