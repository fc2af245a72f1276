/*
 * Builds a trace window's column list from a provider's own columns plus the window's instruction
 * column, turns that list into framework headers and titles, and draws a trace line's cells in
 * colours chosen from its record. Refresh has to run before Headers, Titles or FillTraceRow see
 * any columns. FillTraceRow takes cells in the same order as Columns(), so each cell index lines
 * up with a column index, the inserted instruction column included.
 */
#include "tracewindows/DbuTraceWindowColumns.h"

#include "norfra/UxColor.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <algorithm>

namespace
{

// Added to a cell's format when its column keeps the text format, and kSegmentStartFormat is added
// on top for a line that starts a segment, so such a cell gets 4 + 2 = 6.
constexpr int32_t kTextFormat = 4;
constexpr int32_t kSegmentStartFormat = 2;
constexpr int32_t kListInstructionWidth = 300;

} // namespace

const std::string& TraceInstructionColumnTitle()
{
    static const std::string title = LoadStr(TraceWindowText::kInstructionColumn);
    return title;
}

UxCellFormat TraceCellTemplate()
{
    UxCellFormat format;
    format.format = kTextFormat;
    format.background = UxColor::kTraceFamilyBg;
    return format;
}

void DbuTraceWindowColumns::Refresh(DbuTraceDataProvider* provider)
{
    columns_.clear();
    options_ = DbuTraceDisplayOptions{};
    instructionColumn_ = 0;
    std::string title = TraceInstructionColumnTitle();
    int32_t width = kListInstructionWidth;
    if (!provider)
        return;
    std::vector<DbuTraceColumn> own;
    provider->GetColumns(own);
    for (const DbuTraceColumn& column : own)
        columns_.push_back({column.title, column.width, static_cast<uint8_t>(column.flags != 0)});
    // The layout may overwrite the defaults set above, and whatever it leaves alone keeps the
    // default title and width.
    provider->GetColumnLayout(&options_, &instructionColumn_, &title, &width);
    // A layout that points past the provider's columns puts the column last.
    instructionColumn_ = std::clamp<int32_t>(instructionColumn_, 0, static_cast<int32_t>(columns_.size()));
    // Example: with three provider columns and a layout index of 7, the clamp gives 3, so the
    // instruction column becomes the fourth and last column.
    columns_.insert(columns_.begin() + instructionColumn_, {title, width, 0});
}

int32_t DbuTraceWindowColumns::Headers(std::vector<UxColumnHeader>& headers) const
{
    headers.clear();
    for (const DbuTraceWindowColumn& column : columns_)
    {
        UxColumnHeader header;
        header.title = UxM2U(column.title);
        header.width = column.width;
        header.format = TraceCellTemplate();
        // A column whose format flag is clear gets format 0 in place of the template's text
        // format, and keeps the template's background.
        if (!column.format)
            header.format.format = 0;
        headers.push_back(header);
    }
    return static_cast<int32_t>(headers.size());
}

std::vector<std::string> DbuTraceWindowColumns::Titles() const
{
    std::vector<std::string> titles;
    for (const DbuTraceWindowColumn& column : columns_)
        titles.push_back(column.title);
    return titles;
}

void FillTraceRow(const DbuTraceWindowColumns& columns, const std::vector<std::string>& cells,
                  const TraceEntryRecord& record, bool browsing, UxRowContent& content)
{
    using namespace DbuTraceColors;
    const UxColorRef stripe = UxColor::kTraceFamilyBg;
    // While browsing, the browse colours are used. Otherwise the record's stripe flag picks either
    // the family background or its alternate stripe.
    const UxColorRef background = browsing ? (record.stripe ? kBrowseStripe : kBrowsePlain)
                                           : (record.stripe ? stripe : UxColor::AltStripe(stripe));
    // A line that continues the previous one uses the plain text colours, and a line that starts a
    // segment uses the segment colours. In each case source lines differ from trace lines.
    const UxColorRef text = record.continuesPrevious
                                ? (record.isSource ? kSourceText : kTraceText)
                                : (record.isSource ? kSegmentSourceText : kSegmentTraceText);
    content.cells.clear();
    content.formats.clear();
    content.cellFlags.clear();
    const auto& own = columns.Columns();
    for (size_t column = 0; column < own.size(); ++column)
    {
        // Missing cells become empty strings, so a short cells vector still yields exactly one
        // cell per column.
        content.cells.push_back(column < cells.size() ? UxM2U(cells[column]) : std::wstring());
        UxCellFormat format = TraceCellTemplate();
        format.format =
            (own[column].format ? kTextFormat : 0) + (record.continuesPrevious ? 0 : kSegmentStartFormat);
        format.textColor = text;
        format.background = background;
        content.formats.push_back(format);
        content.cellFlags.push_back(0);
    }
    // One more format, for the whole row, is appended after the per-column ones, so formats ends
    // up one entry longer than cells.
    UxCellFormat row = TraceCellTemplate();
    row.background = background;
    content.formats.push_back(row);
    content.contentFlag = 0;
}
