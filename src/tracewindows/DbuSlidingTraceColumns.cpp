/*
 * Builds the column layout shared by the sliding trace and sliding find windows from a provider,
 * plus two small helpers those windows use. Rebuild clears and refills both the column list and
 * the format list, and Headers and Titles only read them afterwards. Headers indexes formats_ by
 * column, which relies on Rebuild leaving one format per column plus a trailing default.
 */
#include "tracewindows/DbuSlidingTraceColumns.h"

#include "disasm/DbuInstrInfo.h"
#include "norfra/UxText.h"
#include "tracewindows/DbuTraceWindowColumns.h"

#include <algorithm>
#include <cmath>

namespace
{

// Width of the instruction column when there is no provider or the provider leaves the width
// unchanged.
constexpr int32_t kInstructionWidth = 300;

} // namespace

void DbuSlidingTraceColumns::Rebuild(DbuSlidingTraceProvider* provider)
{
    // Both lists are cleared first so that a rebuild never adds to an earlier layout.
    columns_.clear();
    formats_.clear();
    if (provider)
        provider->GetColumns(columns_);
    // Counted before the instruction column is inserted, so this is always one less than
    // columns_.size() after Rebuild.
    extraColumns_ = static_cast<int32_t>(columns_.size());
    DbuTraceDisplayOptions options{1, 0, 1};
    instructionColumn_ = 0;
    std::string title = TraceInstructionColumnTitle();
    int32_t width = kInstructionWidth;
    if (provider)
        provider->GetColumnLayout(&options, &instructionColumn_, &title, &width);
    // The options are passed in field order as four values, with the fourth always zero.
    const uint16_t contextValues[4] = {options.showZonePrefix, options.reserved, options.instructionOption,
                                       0};
    GetInstrInfo().SetDisassemblyOptions(contextValues);
    // A layout that points past the source's columns puts the column last.
    instructionColumn_ = std::clamp<int32_t>(instructionColumn_, 0, extraColumns_);
    // The inserted column has style and format 0; a negative layout index clamps to 0 and puts it
    // first.
    columns_.insert(columns_.begin() + instructionColumn_, {title, width, 0, 0});
    for (const DbuSlidingTraceColumn& column : columns_)
    {
        UxCellFormat format;
        format.style = column.style;
        format.format = column.format;
        formats_.push_back(format);
    }
    // The trailing default makes formats_ exactly one entry longer than columns_.
    formats_.emplace_back();
}

int32_t DbuSlidingTraceColumns::Headers(std::vector<UxColumnHeader>& headers) const
{
    headers.clear();
    for (size_t index = 0; index < columns_.size(); ++index)
    {
        UxColumnHeader header;
        header.title = UxM2U(columns_[index].title);
        header.width = columns_[index].width;
        header.format = formats_[index];
        headers.push_back(header);
    }
    return static_cast<int32_t>(headers.size());
}

std::vector<std::string> DbuSlidingTraceColumns::Titles() const
{
    std::vector<std::string> titles;
    for (const DbuSlidingTraceColumn& column : columns_)
        titles.push_back(column.title);
    return titles;
}

void SlidingInstructionText(uint32_t pc, DbuInstrText& text)
{
    GetInstrInfo().GetText(pc, text);
}

double SlidingFraction(double fraction)
{
    // NaN is checked first because clamp does not map it into range. For example, 1.7 gives 1.0,
    // -0.2 gives 0.0, and NaN gives 0.0.
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}
