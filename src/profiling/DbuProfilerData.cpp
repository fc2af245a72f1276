#include "profiling/DbuProfilerData.h"

#include "norfra/UxText.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuSamplingSymbiont.h"

#include <algorithm>
#include <ostream>
#include <sstream>

DbuProfilerData::DbuProfilerData() = default;

DbuProfilerData::~DbuProfilerData() = default;

void DbuProfilerData::SetSymbiontData(std::unique_ptr<DbuSymbiontData> data)
{
    symbiontData_ = std::move(data);
}

std::string FormatBarCell(bool bars, uint64_t value, uint64_t total)
{
    if (!bars)
        return FormatPercent(value, total);
    // Without a total there is no fraction to draw: an empty bar.
    std::ostringstream text;
    text << "{{" << (total == 0 ? 0.0 : static_cast<double>(value) / static_cast<double>(total)) << "}}"
         << FormatPercent(value, total);
    return text.str();
}

namespace
{

void WriteProfileLine(std::ostream& stream, const std::vector<std::string>& cells)
{
    for (size_t index = 0; index < cells.size(); ++index)
    {
        if (index != 0)
            stream << '\t';
        stream << cells[index];
    }
    stream << '\n';
}

} // namespace

void WriteProfileText(std::ostream& stream, const std::vector<DbuProfilingColumn>& columns,
                      std::vector<DbuProfilerData*> rows, const DbuProfilerDataLess* less)
{
    std::vector<std::string> titles;
    for (const DbuProfilingColumn& column : columns)
        titles.push_back(UxU2M(column.title));
    WriteProfileLine(stream, titles);
    stream << '\n';
    if (less)
        std::stable_sort(rows.begin(), rows.end(),
                         [less](const DbuProfilerData* a, const DbuProfilerData* b)
                         { return less->Less(*a, *b); });
    std::vector<std::string> cells;
    for (const DbuProfilerData* row : rows)
    {
        cells.clear();
        row->GetCells(cells, false);
        WriteProfileLine(stream, cells);
        for (size_t child = 0; child < row->GetChildCount(); ++child)
        {
            cells.clear();
            row->GetChildCells(child, cells);
            WriteProfileLine(stream, cells);
        }
    }
}
