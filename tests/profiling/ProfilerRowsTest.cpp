// Profiler rows as the window and the profile file see them: the percent cells with and without
// bars, the comparators of the flat rows, and the layout of "profiler.log".
#include "profiling/DbuFlatProfiler.h"
#include "profiling/ProfilerDataFlat.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

TEST(ProfilerRows, BarCellsCarryTheFractionBeforeThePercent)
{
    struct Case
    {
        bool bars;
        uint64_t value;
        uint64_t total;
        const char* text;
    };
    const Case cases[] = {
        {true, 1, 4, "{{0.25}}25.00"},
        {true, 1, 3, "{{0.333333}}33.33"},
        {false, 1, 4, "25.00"},
        {true, 0, 0, "{{0}}-"},
        {false, 0, 0, "-"},
        {true, 3, 3, "{{1}}100.00"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(FormatBarCell(row.bars, row.value, row.total), row.text)
            << row.value << " of " << row.total << (row.bars ? " with bars" : "");
}

TEST(ProfilerRows, AFlatRowShowsItsCountPercentAndRange)
{
    ProfilerDataFlat function("f", 0x100, 0x100);
    function.SetCount(1, 4);
    std::vector<std::string> cells;
    function.GetCells(cells, false);
    EXPECT_EQ(cells, (std::vector<std::string>{"f", "1", "25.00", "0x100-0x1ff"}));
    ProfilerDataFlat other("<other>", ~uint32_t{0}, 0);
    cells.clear();
    other.GetCells(cells, true);
    EXPECT_EQ(cells, (std::vector<std::string>{"<other>", "0", "{{0}}-", "-"}));
    EXPECT_EQ(function.GetChildCount(), 0u);
}

// Saved with the sample count's comparator and its flag set, the flat profile lists the most
// samples first; rows with equal counts keep their order, so the file is the same every time.
TEST(ProfilerRows, TheProfileFileListsRowsSortedUnderItsHeader)
{
    std::vector<std::unique_ptr<ProfilerDataFlat>> rows;
    rows.push_back(std::make_unique<ProfilerDataFlat>("b", 0x200, 0x10));
    rows.push_back(std::make_unique<ProfilerDataFlat>("a", 0x100, 0x10));
    rows.push_back(std::make_unique<ProfilerDataFlat>("c", 0x300, 0x10));
    rows.push_back(std::make_unique<ProfilerDataFlat>("d", 0x400, 0x10));
    const uint64_t counts[] = {1, 5, 1, 3};
    std::vector<DbuProfilerData*> pointers;
    for (size_t index = 0; index < rows.size(); ++index)
    {
        rows[index]->SetCount(counts[index], 10);
        pointers.push_back(rows[index].get());
    }
    const std::vector<DbuProfilingColumn> columns = {
        {L"Function", 220, DbuProfilingColumn::Style::Name},
        {L"Count", 80, DbuProfilingColumn::Style::Count},
        {L"Percent", 100, DbuProfilingColumn::Style::Percent},
        {L"Address", 150, DbuProfilingColumn::Style::Count},
    };
    struct Case
    {
        int32_t column;
        bool flag;
        const char* order;
    };
    const Case cases[] = {
        {1, true, "adbc"},  // most samples first; b before c as listed
        {1, false, "bcda"}, //
        {0, true, "abcd"},  //
        {0, false, "dcba"}, //
        {3, true, "abcd"},  // by start address
        {7, true, "bacd"},  // no comparator: the profiler's order
    };
    for (const Case& row : cases)
    {
        std::ostringstream file;
        WriteProfileText(file, columns, pointers, DbuFlatProfiler::GetSortLess(row.column, row.flag));
        std::istringstream lines(file.str());
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "Function\tCount\tPercent\tAddress");
        std::getline(lines, line);
        EXPECT_EQ(line, "");
        std::string order;
        while (std::getline(lines, line))
            order += line.substr(0, 1);
        EXPECT_EQ(order, row.order) << "column " << row.column << (row.flag ? " flag set" : " flag clear");
        EXPECT_EQ(file.str().back(), '\n');
        EXPECT_NE(file.str().substr(file.str().size() - 2), "\n\n") << "no empty line at the end";
    }
    std::ostringstream file;
    WriteProfileText(file, columns, pointers, nullptr);
    EXPECT_NE(file.str().find("\na\t5\t50.00\t0x100-0x10f\n"), std::string::npos) << file.str();
}

} // namespace
