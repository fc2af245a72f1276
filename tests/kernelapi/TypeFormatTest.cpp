/*
 * Tests that driver-side wrappers around kernel handles give each handle back once, however they
 * are copied or assigned. Kernel-owned lists and texts must also return to the kernel. Override
 * replaces single kernel entries with local functions, and the fixture's Calls counts how often an
 * entry ran. The cursor test keeps its own liveCursors map so that clones and frees can be
 * balanced handle by handle.
 */
#include "TargetFixture.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkSymbolLookup.h"
#include "kernelapi/DkType.h"
#include "kernelapi/DkValue.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

TEST_F(TargetKernel, ATypeFormatIsFreedOnceWhenItsLastCopyGoes)
{
    const DkCType record = LookupCVariable("g_record", GetCurrentContext()).GetType();
    {
        const DkTypeFormat first = record.GetFormat();
        ASSERT_NE(first.GetHandle(), 0u);
        DkTypeFormat second = first;
        // Default construction, copying, assignment and self-assignment through an alias all end
        // up sharing one format, and none frees it while any copy lives.
        DkTypeFormat third;
        third = second;
        DkTypeFormat& alias = third;
        third = alias;
        EXPECT_EQ(Calls(DkKop_Format_Free), 0u);
    }
    EXPECT_EQ(Calls(DkKop_Format_Free), 1u);
    // A zero type gets a zero format without asking the kernel, so Type_GetFormat ran only once in
    // all.
    EXPECT_EQ(DkCType(0).GetFormat().GetHandle(), 0u);
    EXPECT_EQ(Calls(DkKop_Type_GetFormat), 1u);
}

// A kernel's cursors: handles it clones and frees, counted here.
std::map<DkHandle, int> liveCursors;
// Issued handles start at 101, above the 7 the test adopts, so clones never collide with it.
DkHandle nextCursor = 100;

DkHandle CloneCursor(DkHandle cursor)
{
    // Zero clones to zero and is not counted.
    if (cursor == 0)
        return 0;
    // The pre-increment gives each clone a fresh handle and marks it live once.
    ++liveCursors[++nextCursor];
    return nextCursor;
}

void FreeCursor(DkHandle cursor)
{
    if (cursor != 0)
        --liveCursors[cursor];
}

TEST_F(TargetKernel, CursorsCloneOnCopyAndLeaveThemselvesAloneOnSelfAssignment)
{
    Override(DkKop_Handle_Clone1F4, &CloneCursor);
    Override(DkKop_Handle_Free1E8, &FreeCursor);
    {
        // The adopted handle is marked live by hand because CloneCursor did not make it.
        ++liveCursors[7];
        DkFormatCursor cursor(7);
        const DkFormatCursor copy = cursor;
        EXPECT_NE(copy.GetHandle(), cursor.GetHandle());
        const auto& self = cursor;
        // Self-assignment must neither clone nor free, so the handle stays 7.
        cursor = self;
        EXPECT_EQ(cursor.GetHandle(), 7u);
        cursor = copy;
        // The cursor leaves 7 for another handle, and the final loop shows that 7 was freed.
        EXPECT_NE(cursor.GetHandle(), 7u);
    }
    // Every handle ever counted must be back at zero: each was freed once, and none was freed
    // twice.
    for (const auto& [handle, live] : liveCursors)
        EXPECT_EQ(live, 0) << handle;
}

TEST_F(TargetKernel, AssemblerSymbolInformationComesFromTheKernelsRecord)
{
    const DkFunctionSymbol add = LookupFunction("add", GetCurrentContext());
    ASSERT_NE(add.GetHandle(), 0u);
    // The same kernel handle, viewed as an assembler symbol, must report the function's address
    // and the text .text.
    const DkAsmVariableSymbol asAsm(add.GetHandle());
    DkLocation location{};
    ASSERT_TRUE(add.GetLocation(location));
    EXPECT_EQ(asAsm.GetInfoLocation().address, location.address);
    EXPECT_EQ(asAsm.GetInfoText(), ".text");
}

TEST_F(TargetKernel, NamedValuesAreAdoptedByTheDriverAndTheListGoesBackWhole)
{
    // These are static so the plus-prefixed captureless lambdas, which convert to plain function
    // pointers, can reach them without captures.
    static DkNamedValueList list;
    static char* names[2];
    static DkHandle values[2];
    static int listsFreed = 0;
    static DkHandle seenContext = 0;
    names[0] = const_cast<char*>("first");
    names[1] = const_cast<char*>("second");
    values[0] = sim.Target().IssueValue(ImValue{});
    values[1] = sim.Target().IssueValue(ImValue{});
    list = DkNamedValueList{2, names, values};
    Override(
        DkKop_Context_GetNamedValues,
        +[](DkHandle context) -> DkNamedValueList*
        {
            seenContext = context;
            return &list;
        });
    Override(
        DkKop_Context_FreeNamedValues, +[](DkNamedValueList*) { ++listsFreed; });
    {
        std::vector<std::string> gotNames{"kept"};
        std::vector<DkValue> gotValues;
        // Names are appended after the existing entry "kept", while the values vector receives
        // only the two values.
        EXPECT_EQ(DkContext(0x44, true).GetNamedValues(gotNames, gotValues), 2u);
        EXPECT_EQ(seenContext, 0x44u);
        EXPECT_EQ(gotNames, (std::vector<std::string>{"kept", "first", "second"}));
        ASSERT_EQ(gotValues.size(), 2u);
        EXPECT_EQ(gotValues[1].GetHandle(), values[1]);
        // The list goes back through FreeNamedValues once, after its entries were taken.
        EXPECT_EQ(listsFreed, 1);
    }
    // Both values went back with Value_Free when the driver dropped them.
    EXPECT_EQ(Calls(DkKop_Value_Free), 2u);
}

TEST_F(TargetKernel, KernelFileTextsGoBackToTheKernelOnceEach)
{
    const size_t before = Calls(DkKop_String_Free);
    {
        std::vector<DkStatement> statements;
        // The statements are read from the firmware source line marked @add_body.
        ASSERT_EQ(SourceToStatements(DkSourcePosition("imagemodel_target.c", FirmwareLine("@add_body"), 0),
                                     statements),
                  DkOk);
        ASSERT_EQ(statements.size(), 2u); // the line's two statements
        const DkStatement copy = statements[0];
        EXPECT_EQ(Calls(DkKop_String_Free), before);
    }
    // Four String_Free calls happen only once the vector and the copy are gone, so the copy shares
    // its texts instead of adding frees.
    EXPECT_EQ(Calls(DkKop_String_Free), before + 4);
    EXPECT_EQ(Calls(DkKop_Statement_Free), 2u);

    std::vector<DkSourceRange> ranges;
    const size_t beforeRanges = Calls(DkKop_String_Free);
    ASSERT_EQ(
        GetCurrentContext().SetExecLocation(DkLocation{0, 0, FirmwareSymbols().at("add").address & ~1ull}),
        DkOk);
    ASSERT_EQ(GetCurrentContext().GetSourceRanges(ranges), 1);
    // The one range's two texts are freed, and the range list goes back with a single
    // FreeSourceRanges call.
    EXPECT_EQ(Calls(DkKop_String_Free), beforeRanges + 2);
    EXPECT_EQ(Calls(DkKop_Context_FreeSourceRanges), 1u);
}

} // namespace
