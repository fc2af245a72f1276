/*
 * Checks the location-expression classes, DkUle and its absolute, expression and source kinds,
 * against the bound simulation. It covers parsing text into kernel handles, copying, narrowing,
 * sizes, function binding and resolution to target locations. Tests that resolve or evaluate first
 * load the firmware ELF into the simulated target and compare results with symbol addresses read
 * straight from that image. Each DkUle holds a kernel handle, with 0 for an empty expression.
 * Recorder counts show which kernel calls an operation makes and which kernel-owned strings and
 * arrays are handed back.
 */
#include "KernelFixture.h"
#include "firmware/ZelFirmwarePaths.h"
#include "image/ImImage.h"
#include "kernelapi/DkAbsoluteUle.h"
#include "kernelapi/DkExpressionUle.h"
#include "kernelapi/DkSourcePosition.h"
#include "kernelapi/DkSourceUle.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkSymbol.h"
#include "kernelapi/DkValue.h"

#include <gtest/gtest.h>

namespace
{

class LocationExpressionTest : public BoundKernel
{
protected:
    // Loads the firmware so its symbols and line tables exist; a failure aborts the test with the
    // loader's error.
    void LoadFirmware()
    {
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
    }
    // Looks up a symbol's address by name in the loaded image. An unknown name fails the check and
    // gives 0.
    uint64_t SymbolAddress(const std::string& name)
    {
        const ImImage* image = sim.Target().Image();
        const ImSymbolId id = image->Lookup(name, 0);
        EXPECT_NE(id, 0u) << name;
        return id ? image->Symbol(id)->address : 0;
    }
};

TEST_F(LocationExpressionTest, ParsedKindsFollowTheDriverOrder)
{
    // File:line and file:line:column give source expressions, hex and decimal numbers give
    // absolute ones, and an address-of expression gives a general one.
    const struct
    {
        const char* text;
        DkUle::Kind kind;
    } cases[] = {
        {"main.c:73", DkUle::Source}, {"main.c:73:5", DkUle::Source},    {"0x8000100", DkUle::Absolute},
        {"4096", DkUle::Absolute},    {"&g_counter", DkUle::Expression},
    };
    for (const auto& c : cases)
    {
        // The error string is preset so the test can see that a successful parse empties it.
        std::string error = "stale";
        const DkUle ule = DkUle::Parse(c.text, false, 0, &error);
        ASSERT_NE(ule.GetHandle(), 0u) << c.text << ": " << error;
        EXPECT_EQ(ule.GetKind(), c.kind) << c.text;
        EXPECT_EQ(error, "") << c.text;
    }
    // The caller's flag a goes to the kernel inverted.
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Ule_Parse).front().args[4].integer, 1);
}

TEST_F(LocationExpressionTest, RejectedTextGivesNoExpressionAndTheKernelError)
{
    for (const char* text : {"", "main.c:0", "(g_counter"})
    {
        std::string error;
        const DkUle ule = DkUle::Parse(text, false, 0, &error);
        EXPECT_EQ(ule.GetHandle(), 0u) << text;
        EXPECT_NE(error, "") << text;
    }
    const DkUle quiet = DkUle::Parse("", false, 0, nullptr);
    EXPECT_EQ(quiet.GetHandle(), 0u);
}

TEST_F(LocationExpressionTest, CopiesOwnTheirExpression)
{
    DkUle* first = new DkUle(DkUle::Parse("0x20", false, 0, nullptr));
    // A copy gets its own kernel handle and outlives the original. Absolute text prints as eight
    // hex digits.
    const DkUle copy(*first);
    EXPECT_NE(copy.GetHandle(), first->GetHandle());
    delete first;
    EXPECT_EQ(copy.ToText(), "0x00000020");

    DkUle same = DkUle::Parse("0x40", false, 0, nullptr);
    const DkHandle before = same.GetHandle();
    // Self-assignment keeps the same handle and text.
    same = *&same;
    EXPECT_EQ(same.GetHandle(), before);
    EXPECT_EQ(same.ToText(), "0x00000040");

    DkUle target;
    target = copy;
    EXPECT_EQ(target.ToText(), "0x00000020");
}

TEST_F(LocationExpressionTest, AbsoluteLengthAboveOneSetsTheSize)
{
    {
        // A length of 1 keeps the default size and makes no SetSize call. A length of 4 sends one
        // SetSize of 4, and ClearSize returns to the default.
        DkAbsoluteUle one({0, 0, 0x100}, 1);
        EXPECT_TRUE(one.HasDefaultSize());
        EXPECT_EQ(sim.Recorder().CountOf(DkKop_Ule_SetSize), 0u);
    }
    DkAbsoluteUle four({0, 0, 0x100}, 4);
    ASSERT_EQ(sim.Recorder().CountOf(DkKop_Ule_SetSize), 1u);
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Ule_SetSize)[0].args[1].integer, 4);
    EXPECT_FALSE(four.HasDefaultSize());
    EXPECT_EQ(four.GetSize(), 4u);
    EXPECT_EQ(four.ClearSize(), DkOk);
    EXPECT_TRUE(four.HasDefaultSize());
    EXPECT_EQ(four.GetSize(), four.GetDefaultSize());
}

TEST_F(LocationExpressionTest, NarrowingToAnotherKindGivesAnEmptyExpression)
{
    const DkSourceUle source({"main.c", 73, 0});
    ASSERT_NE(source.GetHandle(), 0u);
    // Narrowing to another kind gives handle 0, and narrowing to the same kind gives a new handle.
    // The empty expression is not asked its kind, so three GetKind calls are made.
    EXPECT_EQ(source.AsAbsoluteUle().GetHandle(), 0u);
    EXPECT_EQ(source.AsExpressionUle().GetHandle(), 0u);
    const DkSourceUle again = source.AsSourceUle();
    EXPECT_NE(again.GetHandle(), 0u);
    EXPECT_NE(again.GetHandle(), source.GetHandle());
    EXPECT_EQ(DkUle().AsSourceUle().GetHandle(), 0u);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Ule_GetKind), 3u); // the empty one is not asked
}

TEST_F(LocationExpressionTest, SourcePositionResolvesThroughTheLineTable)
{
    LoadFirmware();
    const DkSourceUle line({"main.c", 73, 0});
    const std::vector<DkLocation> found = line.Resolve(0);
    ASSERT_FALSE(found.empty());
    const uint64_t function = SymbolAddress("Accumulate");
    for (const DkLocation& location : found)
    {
        EXPECT_GE(location.address, function);
        EXPECT_LT(location.address, function + 0x40);
    }
    const DkUleSourcePosition position = line.GetPosition();
    EXPECT_EQ(position.file, "main.c");
    EXPECT_EQ(position.line, 73u);
    EXPECT_EQ(line.ToText(), "main.c:73");
}

TEST_F(LocationExpressionTest, PositionsFileNameIsCopiedAndHandedBackToTheKernel)
{
    const DkSourceUle line({"main.c", 73, 4});
    // GetPosition copies the kernel's file name and frees it once, leaving the outstanding count
    // as it was.
    const size_t freedBefore = sim.Recorder().CountOf(DkKop_String_Free);
    const size_t outstandingBefore = sim.Ownership().Outstanding();
    const DkUleSourcePosition position = line.GetPosition();
    EXPECT_EQ(position.file, "main.c");
    EXPECT_EQ(position.column, 4u);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_String_Free), freedBefore + 1);
    EXPECT_EQ(sim.Ownership().Outstanding(), outstandingBefore);
}

TEST_F(LocationExpressionTest, FunctionBindingCarriesToAnotherPosition)
{
    LoadFirmware();
    DkSourceUle model({"main.c", 73, 0});
    ASSERT_TRUE(model.MatchFunction("Accumulate"));
    EXPECT_FALSE(DkSourceUle({"main.c", 73, 0}).MatchFunction("SysTickHandler"));
    ASSERT_EQ(model.SetSize(2), DkOk);
    std::string name;
    ASSERT_TRUE(model.GetFunctionName(name));
    EXPECT_EQ(name, "Accumulate");

    // Building from a model at another line carries over its function and its size 2, and the long
    // text names the function.
    const DkSourceUle moved(model, {"main.c", 74, 0});
    std::string movedName;
    EXPECT_TRUE(moved.GetFunctionName(movedName));
    EXPECT_EQ(movedName, "Accumulate");
    EXPECT_EQ(moved.GetSize(), 2u);
    EXPECT_NE(moved.ToLongText().find("in Accumulate"), std::string::npos);

    const DkSourceUle plain({"main.c", 74, 0});
    std::string none;
    EXPECT_FALSE(plain.GetFunctionName(none));
}

TEST_F(LocationExpressionTest, ExpressionsResolveAndEvaluateAgainstTheImage)
{
    LoadFirmware();
    // g_counter resolves to exactly its symbol's address, with a default size of 4.
    const DkUle counter = DkUle::Parse("g_counter", false, 0, nullptr);
    const std::vector<DkLocation> found = counter.Resolve(0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, SymbolAddress("g_counter"));
    EXPECT_EQ(counter.GetDefaultSize(), 4u);
    EXPECT_EQ(counter.AsExpressionUle().GetLocation().address, SymbolAddress("g_counter"));

    DkHandle value = 0;
    // Evaluate gives a value handle the caller owns, and Adopt takes it over.
    ASSERT_EQ(counter.Evaluate(value), DkOk);
    ASSERT_NE(value, 0u);
    DkValue::Adopt(value); // the caller's to free

    // An unknown name still parses, but evaluating it fails without touching the output, and
    // resolving finds nothing.
    const DkUle unknown = DkUle::Parse("g_noSuchThing", false, 0, nullptr);
    ASSERT_NE(unknown.GetHandle(), 0u);
    DkHandle untouched = 0x77;
    EXPECT_NE(unknown.Evaluate(untouched), DkOk);
    EXPECT_EQ(untouched, 0x77u);
    EXPECT_TRUE(unknown.Resolve(0).empty());
}

TEST_F(LocationExpressionTest, StatementsOfAPositionAreAppendedInOrderAndTheArrayGoesBack)
{
    LoadFirmware();
    const DkSourceUle line({"main.c", 73, 0});
    std::vector<DkStatement> statements(1); // an element already there stays first
    // Statements are appended after the existing element, all in Accumulate with non-decreasing
    // addresses. One GetStatements call and one array free are expected.
    ASSERT_TRUE(line.GetStatements(statements));
    ASSERT_GE(statements.size(), 2u);
    EXPECT_EQ(statements.front().GetHandle(), 0u);
    const uint64_t function = SymbolAddress("Accumulate");
    uint64_t previous = 0;
    for (size_t i = 1; i < statements.size(); ++i)
    {
        EXPECT_NE(statements[i].GetHandle(), 0u);
        EXPECT_EQ(statements[i].GetFunction().GetQualifiedName(), "Accumulate");
        const uint64_t address = statements[i].GetLocation().address;
        EXPECT_GE(address, function);
        EXPECT_GE(address, previous) << "statement " << i;
        previous = address;
    }
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_SourceUle_GetStatements), 1u);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_StatementArray_Free), 1u);

    // A line without code: no statements, nothing appended and no array handed back.
    std::vector<DkStatement> none;
    EXPECT_FALSE(DkSourceUle({"main.c", 1, 0}).GetStatements(none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_StatementArray_Free), 1u);
}

TEST_F(LocationExpressionTest, FunctionOfAnExpressionIsItsBoundFunctionSymbol)
{
    LoadFirmware();
    DkSourceUle line({"main.c", 73, 0});
    // Before MatchFunction the expression has no function. Afterwards GetFunction gives
    // Accumulate, and that symbol can bind another expression.
    EXPECT_EQ(line.GetFunction().GetHandle(), 0u);
    ASSERT_TRUE(line.MatchFunction("Accumulate"));
    const DkFunctionSymbol function = line.GetFunction();
    ASSERT_NE(function.GetHandle(), 0u);
    EXPECT_EQ(function.GetQualifiedName(), "Accumulate");

    DkSourceUle again({"main.c", 73, 0});
    EXPECT_TRUE(again.MatchFunction(function));
    std::string name;
    EXPECT_TRUE(again.GetFunctionName(name));
    EXPECT_EQ(name, "Accumulate");
}

TEST_F(LocationExpressionTest, LineInOneFunctionResolvesToOneUnboundExpression)
{
    LoadFirmware();
    std::vector<DkSourceUle> found;
    // ResolveSource returns the length of the whole vector. A line inside one function gives one
    // expression with no function binding.
    ASSERT_EQ(ResolveSource(DkSourcePosition("main.c", 73, 0), found), 1u);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_NE(found[0].GetHandle(), 0u);
    std::string name;
    EXPECT_FALSE(found[0].GetFunctionName(name));
    EXPECT_EQ(found[0].GetFunction().GetHandle(), 0u);
    const DkUleSourcePosition position = found[0].GetPosition();
    EXPECT_EQ(position.file, "main.c");
    EXPECT_EQ(position.line, 73u);
    EXPECT_FALSE(found[0].Resolve(0).empty());
    // The single expression was first bound to its function, then rebuilt without it.
    EXPECT_GE(sim.Recorder().CountOf(DkKop_Ule_MatchFunction), 1u);

    // A line without code still gives the plain expression, appended after what was there.
    ASSERT_EQ(ResolveSource(DkSourcePosition("main.c", 1, 0), found), 2u);
    // The count includes the earlier entry, so the plain line-1 expression comes second.
    EXPECT_EQ(found[1].GetPosition().line, 1u);
}

} // namespace
