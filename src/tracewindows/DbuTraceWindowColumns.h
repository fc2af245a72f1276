#pragma once
// The columns every trace list window shows: the provider's own columns with the window's
// instruction column inserted where the provider's layout says, so that the window's columns
// and the store's cells line up. Also how a trace line's cells are drawn.
#include "norfra/UxListTypes.h"
#include "trace/DbuTraceDataProvider.h"
#include "trace/TraceEntryRecord.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuTraceDataProvider2;

struct DbuTraceWindowColumn
{
    std::string title;
    int32_t width = 0;
    uint8_t format = 0; // set: the column keeps the framework's text format
};

class DbuTraceWindowColumns
{
public:
    // Rebuilds the columns from the provider (none without one).
    void Refresh(DbuTraceDataProvider* provider);
    // One header per column; answers their number.
    int32_t Headers(std::vector<UxColumnHeader>& headers) const;
    std::vector<std::string> Titles() const;
    const std::vector<DbuTraceWindowColumn>& Columns() const { return columns_; }
    int32_t InstructionColumn() const { return instructionColumn_; }

private:
    std::vector<DbuTraceWindowColumn> columns_;
    DbuTraceDisplayOptions options_;
    int32_t instructionColumn_ = 0;
};

namespace DbuTraceColors
{
constexpr UxColorRef kTraceText = 0x000000;
constexpr UxColorRef kSourceText = 0x969696;
constexpr UxColorRef kSegmentTraceText = 0x0000FF;
constexpr UxColorRef kSegmentSourceText = 0x000096;
constexpr UxColorRef kBrowseStripe = 0xC8FFFF;
constexpr UxColorRef kBrowsePlain = 0x64FFFF;
} // namespace DbuTraceColors

// The framework's cell format every trace window starts each header and cell from.
UxCellFormat TraceCellTemplate();

// A trace or function-trace line as the window draws it: the cells, a format per cell and
// one for the row.
void FillTraceRow(const DbuTraceWindowColumns& columns, const std::vector<std::string>& cells,
                  const TraceEntryRecord& record, bool browsing, UxRowContent& content);

// The title of the window's own column, loaded once per process.
const std::string& TraceInstructionColumnTitle();
