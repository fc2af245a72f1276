#pragma once
// The columns of the sliding trace and sliding find windows: the source's extra columns with
// the window's instruction column inserted where the source's layout says, and one cell format
// per column plus a trailing default.
#include "norfra/UxListTypes.h"
#include "trace/DbuSlidingTraceProvider.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuSlidingTraceColumns
{
public:
    // Rebuilds from the source (only the instruction column without one), and gives the display
    // options to the instruction information.
    void Rebuild(DbuSlidingTraceProvider* provider);
    int32_t Headers(std::vector<UxColumnHeader>& headers) const;
    std::vector<std::string> Titles() const;
    const std::vector<DbuSlidingTraceColumn>& Columns() const { return columns_; }
    // One per column, then one more.
    const std::vector<UxCellFormat>& Formats() const { return formats_; }
    int32_t ExtraColumns() const { return extraColumns_; }
    int32_t InstructionColumn() const { return instructionColumn_; }

private:
    std::vector<DbuSlidingTraceColumn> columns_;
    std::vector<UxCellFormat> formats_;
    int32_t extraColumns_ = 0;
    int32_t instructionColumn_ = 0;
};

// A fraction of the trace as the sliding windows pass it on: within 0.0 to 1.0, and 0.0 for one
// that is not a number.
double SlidingFraction(double fraction);

// The text of an instruction address: its source lines first (text.sourceLines of them), then
// its further lines, the last one being the instruction itself.
struct DbuInstrText;
void SlidingInstructionText(uint32_t pc, DbuInstrText& text);
