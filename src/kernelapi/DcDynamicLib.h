#pragma once
#include "kernelapi/DcDynamicLibHelper.h"

// A dynamically bound library whose function table has the type T.
template <typename T> class DcDynamicLib : public DcDynamicLibHelper
{
public:
    using DcDynamicLibHelper::DcDynamicLibHelper;

    T* Table() const { return table_; }
    void SetTable(T* table) { table_ = table; }
    // Adopts the table that the library's export returned at Load.
    void TakeLoadedTable() { table_ = static_cast<T*>(GetFunctionTable()); }

private:
    T* table_ = nullptr;
};
