/*
 * Checks the symbol and type wrappers against the test firmware's own listing and source.
 * Functions, variables and structure members must come out at the addresses, sizes and offsets
 * that FirmwareSymbols and the image's offset constants give. Other tests script single kernel
 * answers to see several things: how the wrappers map values outside the expected set, which
 * handles reach the kernel, when symbol arrays are freed, and what a registered symbol resolver
 * receives through the kernel's callback table.
 */
#include "TargetFixture.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkSymbol.h"
#include "kernelapi/DkSymbolLookup.h"
#include "kernelapi/DkType.h"
#include "kernelapi/DkValue.h"

#include <gtest/gtest.h>

namespace
{

TEST_F(TargetKernel, FunctionsComeOutAtTheirAddressAndFirstLineAsTheImageSays)
{
    const auto listed = FirmwareSymbols();
    struct Case
    {
        const char* name;
        const char* definitionLine;
    };
    const Case cases[] = {{"add", "int add(int a, char b)"}, {"Reset_Handler", "void Reset_Handler(void)"}};
    for (const Case& testCase : cases)
    {
        std::vector<DkFunctionSymbol> found;
        // The name must match exactly one function symbol, and its qualified name must be the
        // plain name.
        ASSERT_EQ(FindFunctionSymbolsByName(testCase.name, found), 1u) << testCase.name;
        EXPECT_EQ(found[0].GetQualifiedName(), testCase.name);
        DkLocation at{};
        ASSERT_TRUE(found[0].GetLocation(at));
        // The listing gives Thumb code addresses with their low bit set.
        EXPECT_EQ(at.address, listed.at(testCase.name).address & ~uint64_t{1}) << testCase.name;
        EXPECT_EQ(at.zone, static_cast<uint32_t>(ImZoneMemory));
        EXPECT_TRUE(found[0].IsCodeSymbol());

        std::vector<DkStatement> statements;
        ASSERT_EQ(LocationToStatements(at, statements), DkOk);
        ASSERT_FALSE(statements.empty());
        DkSourceRange range;
        ASSERT_TRUE(statements[0].GetSourceRange(range));
        // The line table starts a function's code on the line of its opening brace.
        EXPECT_EQ(range.GetStart().GetLine(), FirmwareLine(testCase.definitionLine) + 1) << testCase.name;
        // The statement found at the function's address refers back to the same function handle
        // that the name lookup gave.
        EXPECT_EQ(statements[0].GetFunction().GetHandle(), found[0].GetHandle());
    }
}

TEST_F(TargetKernel, VariablesComeOutWithTheirAddressTypeAndSizeAsTheImageSays)
{
    const auto listed = FirmwareSymbols();
    struct Case
    {
        const char* name;
        const char* typeName;
    };
    const Case cases[] = {{"g_int", "int"},
                          {"g_short", "short int"},
                          {"g_ull", "long long unsigned int"},
                          {"g_record", "struct record"},
                          {"g_array", "int [5]"}};
    for (const Case& testCase : cases)
    {
        const DkCVariableSymbol variable = LookupCVariable(testCase.name, GetCurrentContext());
        // A zero handle means the lookup found nothing, so the later checks would be meaningless.
        ASSERT_NE(variable.GetHandle(), 0u) << testCase.name;
        DkLocation address{};
        ASSERT_TRUE(variable.GetAddress(&address));
        // GetAddress also accepts a null output and still reports success.
        EXPECT_TRUE(variable.GetAddress(nullptr));
        EXPECT_EQ(address.address, listed.at(testCase.name).address) << testCase.name;
        const DkDataType type = variable.GetType().AsDataType();
        ASSERT_NE(type.IsValid(), 0u);
        // The type's size must equal the size the symbol lister reports for the variable, for
        // example the full five-element array for g_array.
        EXPECT_EQ(type.GetSize(), listed.at(testCase.name).size) << testCase.name;
        EXPECT_EQ(type.GetName(false), testCase.typeName);
    }
}

TEST_F(TargetKernel, AStructuresMembersComeOutWithTheOffsetsTheCompilerChose)
{
    const DkStructureType record =
        LookupCVariable("g_record", GetCurrentContext()).GetType().AsStructureType();
    ASSERT_NE(record.IsValid(), 0u);
    EXPECT_EQ(record.GetTag(), "record");
    // Members paired with an empty constant name have only their names checked, because the image
    // gives no offset constant for them.
    const std::vector<std::pair<std::string, std::string>> expected = {{"tag", ""},
                                                                       {"count", ""},
                                                                       {"origin", "k_offset_origin"},
                                                                       {"corners", "k_offset_corners"},
                                                                       {"stamp", "k_offset_stamp"},
                                                                       {"next", "k_offset_next"}};
    ASSERT_EQ(record.GetFieldCount(), expected.size());
    for (uint32_t index = 0; index < expected.size(); ++index)
    {
        EXPECT_EQ(record.GetFieldName(index), expected[index].first);
        if (expected[index].second.empty())
            continue;
        // The image keeps offsetof() of the member in a constant of its own.
        DkValue offset;
        ASSERT_EQ(LookupCVariable(expected[index].second, GetCurrentContext()).GetValue(offset), DkOk);
        int64_t value = 0;
        ASSERT_TRUE(offset.GetInteger(&value));
        EXPECT_EQ(record.GetFieldOffset(index), static_cast<uint32_t>(value)) << expected[index].first;
    }
    // Field 3 is the two-element array of point structures, and field 5 is a pointer back to
    // struct record.
    const DkArrayType corners = record.GetFieldType(3).AsArrayType();
    EXPECT_EQ(corners.GetLength(), 2u);
    EXPECT_EQ(corners.GetElementType().AsStructType().GetTag(), "point");
    const DkPointerType next = record.GetFieldType(5).AsPointerType();
    EXPECT_EQ(next.GetTargetType().AsStructureType().GetTag(), "record");
}

TEST_F(TargetKernel, ScalarKindsAndConversionsPassEmptyHandlesToTheKernel)
{
    // An all-zero type yields an empty name without calling the kernel.
    EXPECT_EQ(DkType(0, 0).GetName(true), "");
    EXPECT_EQ(Calls(DkKop_Type_GetName), 0u);
    // The second handle alone makes the type valid. The C view is empty, while the host view's
    // IsValid returns that handle, 5.
    const DkType hostOnly(0, 5);
    EXPECT_NE(hostOnly.IsValid(), 0u);
    EXPECT_EQ(hostOnly.AsCType().IsValid(), 0u);
    EXPECT_EQ(hostOnly.AsHostType().IsValid(), 5u);
    const size_t before = Calls(DkKop_Type_AsKind);
    EXPECT_EQ(hostOnly.AsIntegerType().IsValid(), 0u);
    EXPECT_EQ(Calls(DkKop_Type_AsKind), before + 1);
    // Converting still asks the kernel once, passing the empty first handle, 0, rather than
    // skipping the call.
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Type_AsKind).back().args[0].integer, 0);

    // Scripted answers 0, 22 and 23 come through as they are, while 24 and -1 both come out as 23.
    const std::pair<int64_t, uint32_t> kinds[] = {{0, 0}, {22, 22}, {23, 23}, {24, 23}, {-1, 23}};
    for (const auto& [answer, kind] : kinds)
    {
        sim.ScriptAnswerOnce(DkKop_ScalarType_GetKind, answer);
        EXPECT_EQ(DkScalarType(9).GetScalarKind(), kind) << answer;
    }
    const DkIntegerType integer = LookupCVariable("g_int", GetCurrentContext()).GetType().AsIntegerType();
    EXPECT_EQ(integer.GetBitSize(), 32);
    EXPECT_EQ(integer.AsScalarType().GetScalarKind() % 2, 0u); // signed
}

TEST_F(TargetKernel, KindConversionsGiveEmptySymbolsForOtherKinds)
{
    const DkSymbol variable = LookupSymbol("g_int", GetCurrentContext());
    ASSERT_NE(variable.GetHandle(), 0u);
    EXPECT_EQ(variable.AsFunctionSymbol().GetHandle(), 0u);
    EXPECT_NE(variable.AsCVariableSymbol().GetHandle(), 0u);
    // Looking up a variable's name as an assembler label gives an empty symbol.
    EXPECT_EQ(LookupAsmLabel("g_int", GetCurrentContext()).GetHandle(), 0u);
    EXPECT_EQ(LookupFunction("no_such_function", GetCurrentContext()).GetHandle(), 0u);
    const KsCall lookup = sim.Recorder().CallsTo(DkKop_Symbol_Lookup).back();
    EXPECT_EQ(lookup.args[0].text, "no_such_function");
    // The last lookup carries the name, 10 as its second argument and the model's current-context
    // value as its third.
    EXPECT_EQ(lookup.args[1].integer, 10);
    EXPECT_EQ(lookup.args[2].integer, KsTargetModel::kCurrentContext);
}

TEST_F(TargetKernel, EnumerationsEmptyTheVectorAndHandBackOnlyArraysWithSymbols)
{
    // Prefilled with three symbols of handle 7. A search with no match must empty the vector
    // without freeing any symbol array.
    std::vector<DkCVariableSymbol> found(3, DkCVariableSymbol(7));
    EXPECT_EQ(FindCVariablesByName("no_such_variable", found), 0u);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(Calls(DkKop_SymbolArray_Free), 0u);

    std::vector<DkFunctionSymbol> functions;
    const uint32_t count = GetAllFunctionSymbols(functions);
    EXPECT_EQ(count, functions.size());
    EXPECT_GE(count, 3u);
    // A successful enumeration frees its symbol array exactly once.
    EXPECT_EQ(Calls(DkKop_SymbolArray_Free), 1u);

    // Address 0x2 has no symbols, and the free count stays at 1, so no array was freed for it.
    EXPECT_TRUE(GetSymbolsAtLocation(DkLocation{ImZoneMemory, 0, 0x2}).empty());
    EXPECT_EQ(Calls(DkKop_SymbolArray_Free), 1u);
    const std::vector<DkSymbol> atAdd =
        GetSymbolsAtLocation(DkLocation{ImZoneMemory, 0, FirmwareSymbols().at("add").address & ~uint64_t{1}});
    ASSERT_FALSE(atAdd.empty());
    EXPECT_EQ(atAdd[0].GetName(), "add");
    EXPECT_EQ(Calls(DkKop_SymbolArray_Free), 2u);
}

TEST_F(TargetKernel, NearestSymbolFlagsCrossInverted)
{
    const std::tuple<bool, bool, int64_t, int64_t> cases[] = {
        {true, false, 0, 1}, {false, false, 1, 1}, {true, true, 0, 0}, {false, true, 1, 0}};
    for (const auto& [first, second, passedFirst, passedSecond] : cases)
    {
        DkLocation found{};
        FindNearestSymbolLocation(DkLocation{ImZoneMemory, 0, 0x100}, first, second, found);
        const KsCall call = sim.Recorder().CallsTo(DkKop_Symbol_FindNearest).back();
        EXPECT_EQ(call.args[1].integer, passedFirst);
        EXPECT_EQ(call.args[2].integer, passedSecond);
    }
}

TEST_F(TargetKernel, SymbolAnswersAreMappedAsTheDriverReadsThem)
{
    // Storage answers 0, 1 and 2 pass through, and both 5 and -1 come out as 2.
    const std::pair<int64_t, uint32_t> storage[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 2}};
    for (const auto& [answer, expected] : storage)
    {
        sim.ScriptAnswerOnce(DkKop_Symbol_GetStorage, answer);
        EXPECT_EQ(DkAsmLabelSymbol(3).GetStorage(), expected) << answer;
    }
    DkValue value;
    sim.ScriptAnswerOnce(DkKop_Symbol_GetValue, 0x10001);
    // Without a context, the scripted 0x10001 comes back as 1. With the current context passed, it
    // comes back unchanged.
    EXPECT_EQ(DkVariableSymbol(3).GetValue(value), 1);
    sim.ScriptAnswerOnce(DkKop_Symbol_GetValue, 0x10001);
    EXPECT_EQ(DkVariableSymbol(3).GetValue(value, GetCurrentContext()), 0x10001);

    DkLocation kept{ImZoneRegisters, 0, 44};
    // A symbol with handle 0 reports no location and leaves the caller's address at 44.
    EXPECT_FALSE(DkSymbol(0).GetLocation(kept));
    EXPECT_EQ(kept.address, 44u);

    const DkSymbol copy = LookupSymbol("g_int", GetCurrentContext());
    {
        const DkSymbol another = copy;
    }
    // Copying a symbol and destroying the copy makes no kernel call, so the last recorded call is
    // still the lookup.
    EXPECT_EQ(sim.Recorder().Calls().back().index, DkKop_Symbol_Lookup);
}

class CollectingResolver : public DkSymbolResolver
{
public:
    int32_t Resolve(const std::string& text, std::vector<DkSymbol>& candidates) override
    {
        seenText = text;
        for (const DkSymbol& symbol : candidates)
            seen.push_back(symbol.GetHandle());
        // Stores the text and the candidate handles for the test, and returns 42 so the test can
        // see the resolver's answer reach the callback's caller.
        return 42;
    }
    std::string seenText;
    std::vector<DkHandle> seen;
};

TEST_F(BoundKernel, ResolverIsRegisteredForItsLifeAndGetsTheCandidatesInOrder)
{
    {
        CollectingResolver resolver;
        const KsCall enroll = sim.Recorder().CallsTo(DkKop_SymbolResolver_Register).back();
        EXPECT_EQ(enroll.args[0].integer, KsSessionModel::kAssignedClientId);
        EXPECT_EQ(enroll.args[1].pointer, static_cast<DkSymbolResolverCallbackTarget*>(&resolver));
        const DkHandle handles[] = {9, 4, 7};
        auto* callbacks = sim.Model().Callbacks();
        ASSERT_NE(callbacks, nullptr);
        // Calls the resolver through the kernel's callback table with three raw handles. The
        // resolver must see them as symbols in the same order, and its 42 must come back.
        EXPECT_EQ(callbacks->ResolveSymbol(static_cast<DkSymbolResolverCallbackTarget*>(&resolver), "x", 3,
                                           handles),
                  42);
        EXPECT_EQ(resolver.seen, (std::vector<DkHandle>{9, 4, 7}));
        // A count of zero with a null array still reaches the resolver, which records the text
        // "y".
        EXPECT_EQ(callbacks->ResolveSymbol(static_cast<DkSymbolResolverCallbackTarget*>(&resolver), "y", 0,
                                           nullptr),
                  42);
        EXPECT_EQ(resolver.seenText, "y");
    }
    // Destroying the resolver at the end of the block withdraws its registration exactly once.
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_SymbolResolver_Unregister), 1u);
}

} // namespace
