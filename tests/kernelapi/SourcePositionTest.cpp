/*
 * Exercises the source-position values and the kernel calls that map between source lines,
 * statements and code addresses. Positions and ranges are checked as plain values. The
 * TargetKernel tests find lines with FirmwareLine and addresses with FirmwareSymbols, then inspect
 * the arguments the recorder kept for each kernel operation. ScriptAnswerOnce makes the next call
 * of an operation return a chosen status, and that is how the failure paths are reached.
 */
#include "TargetFixture.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkSourcePosition.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkSymbolLookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{

TEST(SourcePosition, OrderIsLineThenColumnAndEqualityNeedsTheSameFile)
{
    const DkSourcePosition a10c5("a.c", 10, 5);
    struct Case
    {
        DkSourcePosition other;
        bool below, belowOrEqual, above, aboveOrEqual, equal;
    };
    // Worked against a.c:10:5: a later line is above whatever its column, and on the same line the
    // column decides. z.c:3:1 still ranks below by line alone even though its file name sorts
    // after a.c, yet equality needs the file to match too.
    const Case cases[] = {
        {DkSourcePosition("a.c", 11, 1), true, true, false, false, false},
        {DkSourcePosition("a.c", 10, 6), true, true, false, false, false},
        {DkSourcePosition("a.c", 10, 5), false, true, false, true, true},
        {DkSourcePosition("a.c", 9, 80), false, false, true, true, false},
        {DkSourcePosition("z.c", 3, 1), false, false, true, true, false},
    };
    for (const Case& testCase : cases)
    {
        const std::string label = testCase.other.GetFile() + ":" + std::to_string(testCase.other.GetLine());
        EXPECT_EQ(a10c5 < testCase.other, testCase.below) << label;
        EXPECT_EQ(a10c5 <= testCase.other, testCase.belowOrEqual) << label;
        EXPECT_EQ(a10c5 > testCase.other, testCase.above) << label;
        EXPECT_EQ(a10c5 >= testCase.other, testCase.aboveOrEqual) << label;
        EXPECT_EQ(a10c5 == testCase.other, testCase.equal) << label;
        EXPECT_EQ(a10c5 != testCase.other, !testCase.equal) << label;
    }
}

TEST(SourcePosition, PositionsOfDifferentFilesStaySeparateKeys)
{
    const DkSourcePosition first("main.c", 12, 3);
    const DkSourcePosition second("util.c", 12, 3);
    EXPECT_NE(first, second);
    // With the same line and column in different files, exactly one of the two comparisons holds,
    // so the map keeps both keys. The third insert equals first and replaces its 1 with 3.
    EXPECT_NE(first < second, second < first);
    std::map<DkSourcePosition, int> breakpoints;
    breakpoints[first] = 1;
    breakpoints[second] = 2;
    breakpoints[DkSourcePosition("main.c", 12, 3)] = 3;
    ASSERT_EQ(breakpoints.size(), 2u);
    EXPECT_EQ(breakpoints.at(first), 3);
    EXPECT_EQ(breakpoints.at(second), 2);
}

TEST(SourceRange, SharesItsPositionsAndNamesTheStartsFile)
{
    const DkSourcePosition start("x.c", 3, 1);
    const DkSourceRange range(start, DkSourcePosition("y.c", 7, 2));
    const DkSourceRange copy = range;
    // GetFile reports the start's file even though the end lies in y.c.
    EXPECT_EQ(copy.GetFile(), "x.c");
    EXPECT_EQ(copy.GetStart(), start);
    EXPECT_EQ(copy.GetEnd().GetLine(), 7u);
}

TEST_F(TargetKernel, SourceTextCountsLinesAndPassesZeroBasedLinesAndColumns)
{
    const uint32_t line = FirmwareLine("int add(int a, char b)");
    std::string text;
    EXPECT_EQ(GetSourceText_1(ZEL_TEST_FIRMWARE_SOURCE, line, 5, line + 4, 2, text), 5u);
    KsCall call = sim.Recorder().CallsTo(DkKop_Source_GetText).back();
    // The call asked for lines line..line+4 with columns 5 and 2. These reach the kernel one lower
    // each (line-1, 4, line+3, 1), and the return value counts the five lines.
    EXPECT_EQ(call.args[1].integer, line - 1);
    EXPECT_EQ(call.args[2].integer, 4);
    EXPECT_EQ(call.args[3].integer, line + 3);
    EXPECT_EQ(call.args[4].integer, 1);
    EXPECT_EQ(text.rfind("add(int a", 0), 0u);

    const DkSourceRange body(DkSourcePosition(ZEL_TEST_FIRMWARE_SOURCE, line, 1),
                             DkSourcePosition(ZEL_TEST_FIRMWARE_SOURCE, line + 1, 1));
    // The range's columns reach the kernel as -1, not as 0, and the two whole lines come back,
    // each with its newline.
    EXPECT_EQ(body.GetLines(text), 2u);
    call = sim.Recorder().CallsTo(DkKop_Source_GetText).back();
    EXPECT_EQ(call.args[2].integer, -1);
    EXPECT_EQ(call.args[4].integer, -1);
    EXPECT_EQ(text, "int add(int a, char b)\n{\n");
}

TEST_F(TargetKernel, StatementsOwnTheirHandleAndTextsAndAStatementOfHandleZeroFreesNothing)
{
    {
        // A statement with handle 0 makes no kernel call at all: no GetInfo for the query and no
        // Free when it is destroyed, as the two counts below show.
        const DkStatement none(0);
        DkSourceRange range;
        EXPECT_FALSE(none.GetSourceRange(range));
    }
    EXPECT_EQ(Calls(DkKop_Statement_Free), 0u);
    EXPECT_EQ(Calls(DkKop_Statement_GetInfo), 0u);

    std::vector<DkStatement> statements;
    const DkSourcePosition body("imagemodel_target.c", FirmwareLine("@scale_body"), 0);
    ASSERT_EQ(SourceToStatements(body, statements), DkOk);
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Source_SourceToStatements).back().args[0].text,
              "imagemodel_target.c");
    const DkStatement first = statements.front();
    EXPECT_EQ(first.GetFunctionSymbol().GetName(), "scale");
    EXPECT_EQ(first.GetLabelSymbol().GetHandle(), 0u);
    EXPECT_EQ(first.GetKind(), 1u);
    DkLocation next{};
    // GetNext fills next with the location of the statement it returns, so the two addresses must
    // agree.
    const DkStatement following = first.GetNext(&next);
    EXPECT_EQ(following.GetLocation().address, next.address);
    statements.clear();
    // `first` and `following` still hold theirs; the ownership check sees each freed once.
}

TEST_F(TargetKernel, StepPointsAtAFunctionLeadToItsStatements)
{
    // Clears the low bit the symbol listing sets on Thumb code, so that the location is the
    // function's first instruction.
    const uint64_t add = FirmwareSymbols().at("add").address & ~uint64_t{1};
    std::vector<DkStepPoint> points(1);
    ASSERT_EQ(LocationToStepPoints(DkLocation{ImZoneMemory, 0, add}, points), DkOk);
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points[1].GetStatement().GetLocation().address, add);

    std::vector<DkStepPoint> untouched(2);
    // A scripted status of 7 is handed straight back, and the caller's two-element vector keeps
    // its size.
    sim.ScriptAnswerOnce(DkKop_Source_LocationToStepPoints, 7);
    EXPECT_EQ(LocationToStepPoints(DkLocation{ImZoneMemory, 0, add}, untouched), 7);
    EXPECT_EQ(untouched.size(), 2u);
}

// As a kernel answers the profilers: one range per function, from its start to its end, in
// address order, each naming its function (not one range per compilation unit).
TEST_F(TargetKernel, CodeRangesAreTheFunctionsOfTheFirmwareOneEach)
{
    std::vector<DkCodeRange> ranges;
    ASSERT_EQ(EnumerateCodeRanges(ranges), 3u);
    const auto listed = FirmwareSymbols();
    std::vector<std::string> names;
    for (const DkCodeRange& range : ranges)
    {
        ASSERT_EQ(range.functions.size(), 1u);
        const std::string name = range.functions[0].GetName();
        names.push_back(name);
        const uint64_t start = listed.at(name).address & ~uint64_t{1};
        EXPECT_EQ(range.start.address, start) << name;
        // Each end is the listed start plus the listed size, with the Thumb bit cleared from the
        // start.
        EXPECT_EQ(range.end.address, start + listed.at(name).size) << name;
    }
    for (size_t index = 1; index < ranges.size(); ++index)
        EXPECT_LE(ranges[index - 1].end.address, ranges[index].start.address);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Reset_Handler", "add", "scale"}));

    std::vector<DkCodeRange> none;
    const size_t before = Calls(DkKop_Source_EnumerateFiles);
    // With the file enumeration scripted to return 0, no ranges come back, and exactly one
    // EnumerateFiles call is made.
    sim.ScriptAnswerOnce(DkKop_Source_EnumerateFiles, 0);
    EXPECT_EQ(EnumerateCodeRanges(none), 0u);
    EXPECT_EQ(Calls(DkKop_Source_EnumerateFiles), before + 1);
}

} // namespace
