// The instruction-information cache against scripted kernel answers: block geometry, word
// layout, refreshes, text entries and the exception-entry rules.
#include "../common/ZelOwnProcess.h"
#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuInstrInfoServices.h"
#include "disasm/TdTraceInstructionInfoCortexM.h"
#include "disasm/TdTraceInstructionInfoNonCortexM.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{

// Every even address holds a 2-byte instruction of kind 0, except where a test says otherwise;
// an odd address decodes up to the next even one.
class ScriptedKernel : public DbuInstrInfoServices
{
public:
    DkZoneId ZoneForAddress(bool, uint64_t) override { return 5; }
    int16_t GetInstructionInfo(const DkLocation& location, DbuKernelInstruction& out) override
    {
        ++infoCalls;
        lastZone = location.zone;
        if (failing.count(location.address))
            return 3;
        const auto special = instructions.find(location.address);
        if (special != instructions.end())
        {
            out = special->second;
            return 0;
        }
        out.kind = 0;
        out.next = {location.zone, 0, (location.address & ~uint64_t{1}) + 2};
        return 0;
    }
    uint32_t GetInstructionClass(const DkLocation&) override { return 2; }
    bool IsExceptionEntryLocation(const DkLocation& location) override { return location.address == 0x1010; }
    bool FunctionStartsAt(uint64_t address) override { return address == functionStart; }
    bool StatementTextAt(const DkLocation& location, std::string& text) override
    {
        if (location.address != 0x2000)
            return false;
        text = statement;
        return true;
    }
    int16_t Disassemble(const DkLocation& location, const uint16_t (&options)[4], std::string& text) override
    {
        ++disassemblies;
        lastOptions = {options[0], options[1], options[2], options[3]};
        if (location.address == 0x3000)
            return -1;
        text = "MOVS r0, #1";
        return 0;
    }
    std::string LocationText(const DkLocation&) override { return "0x00003000"; }
    void ReadWord32(uint64_t address, uint32_t& word) override
    {
        ++reads;
        if (memory.count(address))
            word = memory[address];
    }
    std::vector<DbuImageSection> ImageSections() override { return sections; }

    uint64_t functionStart = 0x1004;
    std::string statement = "int x = 1;\nint y = 2;";
    std::map<uint64_t, DbuKernelInstruction> instructions;
    std::set<uint64_t> failing;
    std::map<uint64_t, uint32_t> memory;
    std::vector<DbuImageSection> sections;
    int infoCalls = 0;
    int disassemblies = 0;
    int reads = 0;
    DkZoneId lastZone = 0;
    std::vector<uint16_t> lastOptions;
};

class InstrInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetInstrInfoServices(&kernel);
        GetInstrInfo().Clear();
    }
    void TearDown() override { SetInstrInfoServices(nullptr); }

    ScriptedKernel kernel;
};

TEST_F(InstrInfoTest, BlocksCoverAlignedRangesAndNeverOverlap)
{
    // The zone is asked of the kernel once per process, before any consumer has set one.
    ZEL_IN_OWN_PROCESS();
    DbuInstrInfo& info = GetInstrInfo();
    const struct
    {
        uint32_t address;
        uint32_t start;
        uint32_t end;
    } cases[] = {
        {0x1000, 0x1000, 0x1400},
        {0x13FF, 0x1000, 0x1400}, // the same block
        {0x1400, 0x1400, 0x1800},
        {0x0F00, 0x0C00, 0x1000},             // ends where the next block starts
        {0xFFFFFC10, 0xFFFFFC00, 0x00000000}, // ends at 2 to the 32nd (low 32 bits)
    };
    for (const auto& c : cases)
    {
        InstrClassCache view(&info);
        info.GetBlock(c.address, view);
        EXPECT_EQ(view.start, c.start) << std::hex << c.address;
        EXPECT_EQ(view.end, c.end) << std::hex << c.address;
        ASSERT_NE(view.slots, nullptr);
    }
    // The zone of every query is the kernel's zone for address 0.
    EXPECT_EQ(kernel.lastZone, 5u);
    EXPECT_EQ(info.GetZone(), 5u);
}

TEST_F(InstrInfoTest, BlockBelowAnotherStartsAfterThePreviousOne)
{
    DbuInstrInfo& info = GetInstrInfo();
    InstrClassCache view(&info);
    info.GetBlock(0x1100, view); // [0x1000, 0x1400)
    info.GetBlock(0x0A00, view); // [0x0800, 0x0C00)
    info.GetBlock(0x0C10, view);
    EXPECT_EQ(view.start, 0x0C00u);
    EXPECT_EQ(view.end, 0x1000u);
}

TEST_F(InstrInfoTest, WordsCarryLengthClassKindAndFlags)
{
    kernel.instructions[0x1004] = {3, {0, 0, 0x1008}, {0, 0, 0x2468}}; // a 4-byte call
    kernel.instructions[0x1008] = {6, {0, 0, 0x100A}, {0, 0, 0}};      // a return
    kernel.instructions[0x100C] = {9, {0, 0, 0x100E}, {0, 0, 0}};      // an unknown kind
    kernel.failing.insert(0x100E);
    DbuInstrInfo& info = GetInstrInfo();
    InstrClassCache view(&info);
    info.GetBlock(0x1000, view);

    // Plain 2-byte instruction: standalone, class 2, kind 0, length 2.
    EXPECT_EQ(view.slots[0], 0x80000000u | (2u << 3) | 1u);
    // The call indexes the target list: word, then target.
    const uint32_t call = view.slots[4];
    ASSERT_EQ(call & DbuInstrWord::Standalone, 0u);
    EXPECT_EQ(view.targets[call], DbuInstrWord::FunctionStart | (3u << 7) | (2u << 3) | 3u);
    EXPECT_EQ(view.targets[call + 1], 0x2468u);
    // The middle of the call keeps "no information".
    EXPECT_EQ(view.slots[5], DbuInstrWord::NoInformation);
    EXPECT_EQ(view.slots[6], DbuInstrWord::NoInformation);
    EXPECT_EQ(view.slots[8], 0x80000000u | (6u << 7) | (2u << 3) | 1u);
    EXPECT_EQ(view.slots[0x0C], 0x80000000u | (2u << 3) | 1u); // kind 9 is stored as 0
    // An undecodable address never reads as an index into the target list.
    EXPECT_EQ(view.slots[0x0E], DbuInstrWord::OutsideEveryBlock);
    EXPECT_EQ(view.slots[0x0F] & 0x80000000u, 0x80000000u);
    EXPECT_EQ(view.slots[0x10] & DbuInstrWord::ExceptionEntry, DbuInstrWord::ExceptionEntry);
}

TEST_F(InstrInfoTest, SingleAddressRefreshDecodesInsideAnInstruction)
{
    kernel.instructions[0x1004] = {1, {0, 0, 0x1008}, {0, 0, 0x1000}};
    DbuInstrInfo& info = GetInstrInfo();
    EXPECT_EQ(info.GetInfo(0x1006, 0), DbuInstrWord::OutsideEveryBlock);
    EXPECT_EQ(kernel.infoCalls, 0);

    InstrClassCache view(&info);
    info.GetBlock(0x1000, view);
    EXPECT_EQ(view.slots[6], DbuInstrWord::NoInformation);
    const int before = kernel.infoCalls;
    EXPECT_EQ(info.GetInfo(0x1006, 0), 0x80000000u | (2u << 3) | 1u);
    EXPECT_EQ(kernel.infoCalls, before + 1);
    // A refresh of a branch rewrites the address's own pair.
    const uint32_t first = view.slots[4];
    EXPECT_EQ(info.GetInfo(0x1004, 0), first);
    kernel.failing.insert(0x1002);
    EXPECT_EQ(info.GetInfo(0x1002, 0), view.slots[2]); // left as it was
}

TEST_F(InstrInfoTest, ViewTakenEarlierStaysValidAcrossRefreshesAndShowsTheNewestWords)
{
    kernel.instructions[0x1004] = {3, {0, 0, 0x1008}, {0, 0, 0x2468}};
    DbuInstrInfo& info = GetInstrInfo();
    InstrClassCache view(&info);
    info.GetBlock(0x1000, view);
    const uint32_t* const targets = view.targets;

    // The kernel now sees a branch at every even address (code was changed), and the consumer
    // refreshes them all: far more pairs than the block held when the view was taken.
    for (uint64_t address = 0x1000; address < 0x1400; address += 2)
        kernel.instructions[address] = {1, {0, 0, address + 2}, {0, 0, address + 0x100}};
    kernel.instructions[0x1004] = {4, {0, 0, 0x1008}, {0, 0, 0x3000}};
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t address = 0x1000; address < 0x1400; address += 2)
            info.GetInfo(address, 0);

    // Read through the old view, as the consumer does without asking again.
    EXPECT_EQ(view.targets, targets);
    const uint32_t call = view.slots[4];
    ASSERT_EQ(call & DbuInstrWord::Standalone, 0u);
    EXPECT_EQ(view.targets[call], DbuInstrWord::FunctionStart | (4u << 7) | (2u << 3) | 3u);
    EXPECT_EQ(view.targets[call + 1], 0x3000u);
    const uint32_t last = view.slots[0x3FE];
    ASSERT_EQ(last & DbuInstrWord::Standalone, 0u);
    EXPECT_EQ(view.targets[last], (1u << 7) | (2u << 3) | 1u);
    EXPECT_EQ(view.targets[last + 1], 0x14FEu);

    // Another view of the same block sees the same storage.
    InstrClassCache second(&info);
    info.GetBlock(0x13FF, second);
    EXPECT_EQ(second.slots, view.slots);
    EXPECT_EQ(second.targets, view.targets);
}

TEST_F(InstrInfoTest, TextEntryHoldsSourceThenDisassembly)
{
    DbuInstrInfo& info = GetInstrInfo();
    const uint16_t options[4] = {1, 2, 3, 4};
    info.SetDisassemblyOptions(options);
    DbuInstrText text;
    info.GetText(0x2000, text);
    EXPECT_EQ(text.sourceLines, 2u);
    EXPECT_EQ(text.disassemblyLines, 1u);
    ASSERT_NE(text.lines, nullptr);
    EXPECT_EQ(*text.lines, (std::vector<std::string>{"int x = 1;", "int y = 2;", "MOVS r0, #1"}));
    EXPECT_EQ(kernel.lastOptions, (std::vector<uint16_t>{1, 2, 3, 4}));
    info.GetText(0x2000, text);
    EXPECT_EQ(kernel.disassemblies, 1);

    info.GetText(0x3000, text); // the disassembly fails: the location's text stands in
    EXPECT_EQ(text.sourceLines, 0u);
    EXPECT_EQ(*text.lines, (std::vector<std::string>{"0x00003000"}));
}

// Another program in the target: its blocks and texts are made anew from what the kernel
// answers now, while a view and a text taken before stay readable as they were.
TEST_F(InstrInfoTest, AfterTheProgramIsForgottenBlocksAndTextsAreMadeAnew)
{
    DbuInstrInfo& info = GetInstrInfo();
    info.ForgetProgram();
    DbuInstrText before;
    info.GetText(0x2000, before);
    InstrClassCache oldView(&info);
    info.GetBlock(0x1004, oldView);
    ASSERT_EQ(oldView.start, 0x1000u);
    EXPECT_NE(oldView.slots[4] & DbuInstrWord::FunctionStart, 0u);

    kernel.functionStart = 0x1008;
    kernel.statement = "int z = 3;";
    info.Clear();
    DbuInstrText kept;
    info.GetText(0x2000, kept);
    EXPECT_EQ(kept.sourceLines, 2u) << "a Clear keeps the texts";

    info.ForgetProgram();
    DbuInstrText after;
    info.GetText(0x2000, after);
    EXPECT_EQ(*after.lines, (std::vector<std::string>{"int z = 3;", "MOVS r0, #1"}));
    EXPECT_EQ(*before.lines, (std::vector<std::string>{"int x = 1;", "int y = 2;", "MOVS r0, #1"}));
    InstrClassCache newView(&info);
    info.GetBlock(0x1004, newView);
    EXPECT_EQ(newView.slots[4] & DbuInstrWord::FunctionStart, 0u);
    EXPECT_NE(newView.slots[8] & DbuInstrWord::FunctionStart, 0u);
    EXPECT_NE(oldView.slots[4] & DbuInstrWord::FunctionStart, 0u) << "the old view still reads its block";
    info.ForgetProgram();
}

TEST_F(InstrInfoTest, ClassifyTellsCallsReturnsAndOthers)
{
    const struct
    {
        uint32_t kind;
        int expected;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 2}, {8, -7}};
    for (const auto& c : cases)
    {
        kernel.instructions[0x40] = {c.kind, {0, 0, 0x42}, {0, 0, 0}};
        int out = -7;
        EXPECT_EQ(ClassifyInstructionAt({0, 0, 0x40}, out), 0);
        EXPECT_EQ(out, c.expected) << c.kind;
    }
    kernel.failing.insert(0x40);
    int out = -7;
    EXPECT_EQ(ClassifyInstructionAt({0, 0, 0x40}, out), 3);
    EXPECT_EQ(out, -7);
}

TEST_F(InstrInfoTest, ClassicVectorsExcludeResetAndTheReservedWord)
{
    TdTraceInstructionInfoNonCortexM rule(0);
    for (uint32_t address : {0x4u, 0x8u, 0xCu, 0x10u, 0x18u, 0x1Cu})
        EXPECT_TRUE(rule.IsExceptionEntry(address)) << address;
    for (uint32_t address : {0x0u, 0x14u, 0x20u, 0x6u})
        EXPECT_FALSE(rule.IsExceptionEntry(address)) << address;
    TdTraceInstructionInfoNonCortexM high(0x1000);
    EXPECT_FALSE(high.IsExceptionEntry(0x18));
    EXPECT_TRUE(high.IsExceptionEntry(0x1018));
}

TEST_F(InstrInfoTest, CortexVectorTableLengthComesFromItsSection)
{
    kernel.sections = {{"a_split", {{0x08000000, 0x08000100}, {0x08001000, 0x08001010}}},
                       {"vectors", {{0x08000000, 0x08000188}}}};
    kernel.memory[0x08000008] = 0x08000201; // NMI handler, Thumb bit set
    TdTraceInstructionInfoCortexM rule(0x08000000);
    EXPECT_TRUE(rule.IsExceptionEntry(0x08000200));
    EXPECT_TRUE(rule.IsExceptionEntry(0x08000201));
    EXPECT_EQ(kernel.reads, 96); // offsets 8 to 0x184
    EXPECT_FALSE(rule.IsExceptionEntry(0x07FFFFF0));
    EXPECT_TRUE(rule.IsExceptionEntry(0x0800000C)); // a failed read keeps the entry's own address
    EXPECT_EQ(kernel.reads, 96);
    rule.Reset();
    kernel.memory[0x08000008] = 0x08000301;
    EXPECT_TRUE(rule.IsExceptionEntry(0x08000300));
    EXPECT_EQ(kernel.reads, 192);
}

TEST_F(InstrInfoTest, CortexVectorTableDefaultsTo30Handlers)
{
    TdTraceInstructionInfoCortexM rule(0);
    rule.IsExceptionEntry(0x40);
    EXPECT_EQ(kernel.reads, 30);
}

} // namespace
