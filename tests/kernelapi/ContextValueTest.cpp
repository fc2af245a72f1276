/*
 * Tests how the value, context and expression wrappers hold kernel handles and forward calls in
 * the TargetKernel fixture. Copies share one handle, and the kernel free is made once, by the last
 * copy to go. Borrowed contexts are never freed. Each case checks the recorded kernel calls and
 * their arguments, or scripts a one-time answer. This shows that wrappers pass arguments in order,
 * clip records the kernel writes to their limits, and leave caller buffers and vectors unchanged
 * on failure or with an empty handle.
 */
#include "TargetFixture.h"
#include "image/ImRegisterSet.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkLocationRemapper.h"
#include "kernelapi/DkSourcePosition.h"
#include "kernelapi/DkSymbol.h"
#include "kernelapi/DkValue.h"

#include <gtest/gtest.h>

namespace
{

TEST_F(TargetKernel, AValueIsFreedOnceWhenItsLastCopyGoes)
{
    DkHandle handle = 0;
    {
        // A unique_ptr lets the first owner be destroyed while its copy still lives.
        auto first = std::make_unique<DkValue>();
        handle = first->GetHandle();
        DkValue copy = *first;
        DkValue& alias = copy;
        // Self-assignment through a reference must neither free nor drop the shared handle.
        copy = alias;
        first.reset();
        // No free while the copy still holds the handle.
        EXPECT_EQ(Calls(DkKop_Value_Free), 0u);
    }
    ASSERT_EQ(Calls(DkKop_Value_Free), 1u);
    // The one free names the handle the first value was given.
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Value_Free).back().args[0].integer, handle);
}

// GetLocation writes address 0x77 but returns -3. This shows what the kernel receives when a
// remapper fails after writing part of its answer.
class StillRemapper : public DkLocationRemapper
{
public:
    int32_t ReadMemory(const DkLocation&, uint32_t, void*, uint32_t) override { return 0; }
    int32_t WriteMemory(const DkLocation&, uint32_t, void*, uint32_t) override { return -1; }
    int32_t GetLocation(DkLocation& out) override
    {
        out.address = 0x77;
        return -3;
    }
    int32_t SetLocation(const DkLocation&) override { return 0; }
    bool IsValid() override { return true; }
};

TEST_F(TargetKernel, BorrowedContextsAreNeverFreedAndOwnedOnesOnceByTheLastCopy)
{
    {
        DkContext current;
        // A default context borrows the current one. Copies and self-assignment of it never reach
        // a kernel free.
        DkContext copy = current;
        DkContext& alias = current;
        current = alias;
        EXPECT_TRUE(copy.IsBorrowed());
        EXPECT_TRUE(GetStackContext(0).IsValid());
    }
    EXPECT_EQ(Calls(DkKop_Context_Free), 0u);

    StillRemapper remapper;
    DkHandle owned = 0;
    {
        DkContext remapped(remapper);
        owned = remapped.GetHandle();
        EXPECT_NE(owned, 0u);
        // The create call carries the session's assigned client id as its first argument.
        EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Context_Create).back().args[0].integer,
                  KsSessionModel::kAssignedClientId);
        DkContext copy(remapped);
        copy = remapped;
    }
    ASSERT_EQ(Calls(DkKop_Context_Free), 1u);
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Context_Free).back().args[0].integer, owned);

    // The kernel asks the remapper for its location: the record gets what the remapper left
    // in a default location, also on failure.
    DkLocation record{9, 0x5555, 9};
    // Only zone and address are written: zone becomes the default zone's id, address becomes 0x77,
    // and reserved keeps 0x5555.
    EXPECT_EQ(sim.Model().Callbacks()->RemapperGetLocation(static_cast<DkRemapperCallbackTarget*>(&remapper),
                                                           &record),
              -3);
    EXPECT_EQ(record.zone, DkZone().GetId());
    EXPECT_EQ(record.address, 0x77u);
    EXPECT_EQ(record.reserved, 0x5555u);
    // A remapper reporting valid answers 1.
    EXPECT_EQ(sim.Model().Callbacks()->RemapperIsValid(static_cast<DkRemapperCallbackTarget*>(&remapper)), 1);
}

TEST_F(TargetKernel, EmptyContextsAnswerWithoutAskingTheKernel)
{
    // A context with handle 0 that is not borrowed.
    const DkContext empty(0, false);
    DkLocation out{ImZoneMemory, 0, 0x10};
    uint8_t buffer[4] = {};
    // The call count taken here must stay the same: an empty context answers every method itself.
    const size_t before = sim.Recorder().Calls().size();
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.Op570());
    EXPECT_EQ(empty.GetExecLocation(out), DkFailedReported);
    EXPECT_EQ(empty.SetExecLocation(out), DkFailedReported);
    EXPECT_EQ(empty.GetInfoLocation(out), DkFailedReported);
    EXPECT_EQ(empty.Op308(), DkFailedReported);
    EXPECT_EQ(empty.Op30C(), DkFailedReported);
    EXPECT_EQ(empty.ReadMemory(out, 1, buffer, 8, 0), DkFailedReported);
    EXPECT_EQ(empty.WriteMemory(out, 1, buffer, 8, 0), DkFailedReported);
    EXPECT_EQ(empty.MemoryAccess33C(out, 1, buffer, 8, 0), DkFailedReported);
    EXPECT_EQ(sim.Recorder().Calls().size(), before);
    // The failed get leaves the caller's location as it was.
    EXPECT_EQ(out.address, 0x10u);
}

TEST_F(TargetKernel, MemoryIsReadThroughTheContextWithItsArgumentsInOrder)
{
    sim.Target().Memory().Put32(ImZoneMemory, 0x20000100, 0xCAFEF00D);
    uint16_t halves[2] = {};
    // The word 0xCAFEF00D read as two 16-bit units gives the low half first: 0xF00D, then 0xCAFE.
    ASSERT_EQ(CurrentReadMemory16(DkLocation{ImZoneMemory, 0, 0x20000100}, 2, halves, 16, 0x5A), DkOk);
    EXPECT_EQ(halves[0], 0xF00D);
    EXPECT_EQ(halves[1], 0xCAFE);
    const KsCall call = sim.Recorder().CallsTo(DkKop_Memory_Read16).back();
    ASSERT_EQ(call.args.size(), 7u);
    // The arguments in order are the context, the location as "zone:address" text, the unit count,
    // the buffer, the unit width in bits, the flags, and the context again.
    EXPECT_EQ(call.args[0].integer, KsTargetModel::kCurrentContext); // the context's memory
    EXPECT_EQ(call.args[1].text, "0:0x20000100");
    EXPECT_EQ(call.args[2].integer, 2);
    EXPECT_EQ(call.args[4].integer, 16);
    EXPECT_EQ(call.args[5].integer, 0x5A);
    EXPECT_EQ(call.args[6].integer, KsTargetModel::kCurrentContext);

    const uint8_t written[] = {1, 2, 3};
    ASSERT_EQ(
        CurrentWriteMemory(DkLocation{ImZoneMemory, 0, 0x20000200}, 3, const_cast<uint8_t*>(written), 8, 0),
        DkOk);
    uint8_t back[3] = {};
    ASSERT_EQ(GetCurrentContext().ReadMemory(DkLocation{ImZoneMemory, 0, 0x20000200}, 3, back, 8, 0), DkOk);
    EXPECT_EQ(back[2], 3);
    uint32_t word = 0;
    // An address outside the target's memory is expected to fail.
    EXPECT_NE(CurrentReadMemory32(DkLocation{ImZoneMemory, 0, 0x30000000}, 1, &word, 32, 0), DkOk);
}

TEST_F(TargetKernel, ExpressionsEvaluateVariablesOfTheFirmware)
{
    struct Case
    {
        const char* text;
        int64_t value;
    };
    const Case cases[] = {{"g_int", 123456},
                          {"g_short", -1234},
                          {"g_record.origin.y", -5},
                          {"g_array[3] + 2", 42},
                          {"g_record_ptr->count", 3},
                          {"g_record.corners[1].x", 8},
                          {"g_colour == COLOUR_BLUE", 1}};
    for (const Case& testCase : cases)
    {
        DkExpression expression;
        std::string error;
        ASSERT_EQ(expression.Parse(testCase.text, false, &error), DkOk) << testCase.text << ": " << error;
        DkValue value;
        ASSERT_EQ(expression.Evaluate(value, false, &error, false, false), DkOk)
            << testCase.text << ": " << error;
        int64_t integer = 0;
        ASSERT_TRUE(value.GetInteger(&integer)) << testCase.text;
        EXPECT_EQ(integer, testCase.value) << testCase.text;
        // GetInteger still answers true with no place to store the number.
        EXPECT_TRUE(value.GetInteger(nullptr));
    }
}

TEST_F(TargetKernel, ParsingAgainGivesTheWrapperANewExpressionAndCopiesKeepTheOld)
{
    DkExpression first;
    ASSERT_EQ(first.Parse("g_int", false, nullptr), DkOk);
    const DkExpression copy = first;
    std::string error = "stale";
    // A failed parse overwrites the error with a non-empty message and drops the wrapper's
    // expression. The copy still shares the old one, so nothing is freed.
    EXPECT_NE(first.Parse("1 +", false, &error), DkOk);
    EXPECT_NE(error, "stale");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Calls(DkKop_Expression_Free), 0u);

    DkValue kept;
    const DkHandle keptHandle = kept.GetHandle();
    // With no expression, evaluation fails and the value keeps its old handle.
    EXPECT_EQ(first.Evaluate(kept, false, nullptr, false, false), DkFailedReported);
    EXPECT_EQ(kept.GetHandle(), keptHandle);

    DkValue value;
    ASSERT_EQ(copy.Evaluate(value, true, nullptr, true, true), DkOk);
    // The three true flags reach the kernel combined as 7 in the fourth argument.
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Expression_Evaluate).back().args[3].integer, 7);
    int64_t integer = 0;
    ASSERT_TRUE(value.GetInteger(&integer));
    EXPECT_EQ(integer, 123456);
}

TEST_F(TargetKernel, ValueTextsAreTheKernelsAndFormatsOutsideTheRangePassAsZero)
{
    DkExpression expression;
    ASSERT_EQ(expression.Parse("g_u32", false, nullptr), DkOk);
    DkValue value;
    ASSERT_EQ(expression.Evaluate(value, false, nullptr, false, false), DkOk);
    std::string text;
    ASSERT_EQ(value.Format(text, 1, false), DkOk);
    EXPECT_NE(text.find('7'), std::string::npos);
    ASSERT_EQ(value.Format(text, 9, true), DkOk);
    const KsCall call = sim.Recorder().CallsTo(DkKop_Value_Format).back();
    // Format 9 passes as 0 and the true flag as 1.
    EXPECT_EQ(call.args[1].integer, 0);
    EXPECT_EQ(call.args[2].integer, 1);
    EXPECT_EQ(text, "7");
    EXPECT_EQ(value.ToString(), "7");

    std::string untouched = "before";
    // A scripted failure code 5 is returned as it is, and the text is not touched.
    sim.ScriptAnswerOnce(DkKop_Value_Format, 5);
    EXPECT_EQ(value.Format(untouched, 1, false), 5);
    EXPECT_EQ(untouched, "before");

    EXPECT_EQ(value.GetType().AsIntegerType().GetSize(), 4u);
    DkLocation where{};
    ASSERT_TRUE(value.GetLocation(where));
    EXPECT_EQ(where.address, FirmwareSymbols().at("g_u32").address);
    EXPECT_EQ(value.SetSigned(-2), DkOk);
    const KsCall set = sim.Recorder().CallsTo(DkKop_Value_SetSigned).back();
    // For this 4-byte value, -2 goes to the kernel as 0xFFFFFFFE and the next argument as
    // 0xFFFFFFFF.
    EXPECT_EQ(set.args[1].integer, 0xFFFFFFFE);
    EXPECT_EQ(set.args[2].integer, 0xFFFFFFFF);
}

TEST_F(TargetKernel, ContextItemsNeverReadPastTheSixteenRecordsTheKernelMayWrite)
{
    // Sixteen records, each with kind, type and address offset equal to its index, so the last one
    // is at 0x10F.
    std::vector<DkContextItemRecord> records(16);
    for (size_t index = 0; index < records.size(); ++index)
    {
        records[index].kind = static_cast<uint8_t>(index);
        records[index].first = {ImZoneMemory, 0, 0x100 + index};
        records[index].text = "item";
        records[index].type = static_cast<uint32_t>(index);
    }
    struct Case
    {
        size_t written;
        std::optional<uint32_t> claimed;
        size_t expected;
    };
    // With no claimed count, the written count is used. A claim of 40 is clipped to the 16
    // records, and a claim of 0 gives none.
    const Case cases[] = {{3, {}, 3}, {16, {}, 16}, {16, 40, 16}, {2, 0, 0}};
    for (const Case& testCase : cases)
    {
        sim.Target().SetContextItems({records.begin(), records.begin() + testCase.written}, testCase.claimed);
        std::vector<DkContextItem> items;
        ASSERT_EQ(GetCurrentContext().GetItems(items), DkOk);
        ASSERT_EQ(items.size(), testCase.expected);
        if (testCase.expected == 16)
        {
            EXPECT_EQ(items[15].first.address, 0x10Fu);
            EXPECT_EQ(items[15].secondKind, 0u); // kinds above 6 read as 0
            EXPECT_EQ(items[6].secondKind, 6u);
            EXPECT_EQ(items[15].text, "item");
        }
    }
    std::vector<DkContextItem> untouched(1);
    // A scripted failure code 4 is returned as it is, and the vector keeps its one item.
    sim.ScriptAnswerOnce(DkKop_Context_Op350, 4);
    EXPECT_EQ(GetCurrentContext().GetItems(untouched), 4);
    EXPECT_EQ(untouched.size(), 1u);
}

TEST_F(TargetKernel, TheFrameAtThePcNamesItsFunctionSourceRangeAndVariables)
{
    // The low bit of the symbol's address is cleared before it is used as a code address.
    const uint64_t add = FirmwareSymbols().at("add").address & ~uint64_t{1};
    const DkContext context = GetCurrentContext();
    // The PC is moved 0xC bytes into add, so the frame lies inside that function.
    ASSERT_EQ(context.SetExecLocation(DkLocation{ImZoneMemory, 0, add + 0xC}), DkOk);
    DkLocation pc{};
    ASSERT_EQ(context.GetExecLocation(pc), DkOk);
    EXPECT_EQ(pc.address, add + 0xC);
    EXPECT_EQ(context.GetFunction().GetName(), "add");

    std::vector<DkSourceRange> ranges{DkSourceRange()};
    // One range is reported for the PC, starting on the line marked @add_body in the firmware
    // source.
    ASSERT_EQ(context.GetSourceRanges(ranges), 1);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].GetStart().GetLine(), FirmwareLine("@add_body"));

    std::vector<std::string> parameters;
    for (const DkCVariableSymbol& parameter : context.GetParameters())
        parameters.push_back(parameter.GetName());
    EXPECT_EQ(parameters, (std::vector<std::string>{"a", "b"}));
    const std::vector<DkCVariableSymbol> locals = context.GetLocals();
    ASSERT_EQ(locals.size(), 1u);
    EXPECT_EQ(locals[0].GetName(), "sum");
    std::string description;
    EXPECT_TRUE(context.Describe(description));
    EXPECT_NE(description.find("add"), std::string::npos);
}

TEST_F(TargetKernel, SourceRangesAnswerZeroWithoutTouchingTheVector)
{
    std::vector<DkSourceRange> ranges(2);
    // A scripted count of 0 leaves the two default ranges in place, and no free of source ranges
    // is made.
    sim.ScriptAnswerOnce(DkKop_Context_GetSourceRanges, 0);
    EXPECT_EQ(GetCurrentContext().GetSourceRanges(ranges), 0);
    EXPECT_EQ(ranges.size(), 2u);
    EXPECT_EQ(Calls(DkKop_Context_FreeSourceRanges), 0u);
}

} // namespace
