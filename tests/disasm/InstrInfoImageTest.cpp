// The instruction-information words of the test firmware (a Cortex-M4 Thumb image) through the
// kernel stand-in, checked instruction by instruction against an independent disassembler.
#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuInstrInfoServices.h"
#include "disasm/DbuKernelInstrInfoServices.h"
#include "disasm/TdTraceInstructionInfoCortexM.h"
#include "firmware/ZelFirmwarePaths.h"
#include "image/ImImage.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkZone.h"

#include <capstone/capstone.h>
#include <fstream>
#include <gtest/gtest.h>

namespace
{

constexpr uint32_t kVectorTable = 0x08000000;

// The kernel-backed services; the driver core's answer on exception entries (the vector
// table's handlers) and profiling's on function starts (the image's functions) stand beside them.
class KernelServices : public DbuKernelInstrInfoServices
{
public:
    explicit KernelServices(const ImImage& image) : vectors_(kVectorTable)
    {
        SetFunctionStartQuery(
            [&image](uint64_t address)
            {
                for (ImSymbolId id : image.AtAddress(address))
                    if (image.Symbol(id)->kind == ImSymFunction)
                        return true;
                return false;
            });
    }

    bool IsExceptionEntryLocation(const DkLocation& location) override
    {
        return vectors_.IsExceptionEntry(static_cast<uint32_t>(location.address));
    }

private:
    TdTraceInstructionInfoCortexM vectors_;
};

class InstrInfoImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(BindKernel(sim.Table()), DkOk);
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        LoadZoneTable();
        image = sim.Target().Image();
        services = std::make_unique<KernelServices>(*image);
        SetInstrInfoServices(services.get());
        GetInstrInfo().Clear();
    }
    void TearDown() override
    {
        GetInstrInfo().Clear();
        SetInstrInfoServices(nullptr);
    }

    // The word of an address, through the consumer's view as the call-sequence decoder reads it.
    uint32_t WordAt(uint32_t address, uint32_t& target)
    {
        if (address < view.start || address >= view.end)
            GetInstrInfo().GetBlock(address, view);
        uint32_t slot = view.slots[address - view.start];
        if (slot & DbuInstrWord::NoInformation && !(slot & DbuInstrWord::Standalone))
            slot = GetInstrInfo().GetInfo(address, 0);
        if (slot & DbuInstrWord::Standalone)
            return slot;
        target = view.targets[slot + 1];
        return view.targets[slot];
    }

    const ImSymbol& Function(const char* name)
    {
        const ImSymbolId id = image->Lookup(name, ImSymFunction);
        EXPECT_NE(id, 0u) << name;
        return *image->Symbol(id);
    }

    KernelSim sim;
    const ImImage* image = nullptr;
    std::unique_ptr<KernelServices> services;
    InstrClassCache view{&GetInstrInfo()};
};

TEST_F(InstrInfoImageTest, WordsMatchAnIndependentDisassemblyOfEveryFunction)
{
    csh handle = 0;
    ASSERT_EQ(cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &handle), CS_ERR_OK);
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    size_t calls = 0;
    size_t returns = 0;
    size_t checked = 0;
    for (ImSymbolId id : image->All(ImSymFunction))
    {
        const ImSymbol& function = *image->Symbol(id);
        if (function.size == 0)
            continue;
        std::vector<uint8_t> code(function.size);
        ASSERT_TRUE(image->ReadInitialBytes(function.address, code.data(), code.size())) << function.name;
        cs_insn* insns = nullptr;
        const size_t count = cs_disasm(handle, code.data(), code.size(), function.address, 0, &insns);
        for (size_t i = 0; i < count; ++i)
        {
            const cs_insn& insn = insns[i];
            SCOPED_TRACE(function.name + " " + insn.mnemonic + " " + insn.op_str);
            uint32_t target = 0;
            const uint32_t word = WordAt(static_cast<uint32_t>(insn.address), target);
            EXPECT_EQ((word & 7u) + 1, insn.size);
            EXPECT_EQ((word >> 3) & 0xFu, 2u); // Thumb code
            const uint32_t kind = (word >> 7) & 7u;
            bool call = false;
            for (uint8_t g = 0; g < insn.detail->groups_count; ++g)
                call |= insn.detail->groups[g] == CS_GRP_CALL;
            const std::string mnemonic = insn.mnemonic;
            const std::string operands = insn.op_str;
            const bool ret = (mnemonic == "bx" && operands == "lr") ||
                             (mnemonic.rfind("pop", 0) == 0 && operands.find("pc") != std::string::npos);
            if (call && insn.detail->arm.op_count == 1 && insn.detail->arm.operands[0].type == ARM_OP_IMM)
            {
                EXPECT_EQ(kind, 3u);
                EXPECT_EQ(target, static_cast<uint32_t>(insn.detail->arm.operands[0].imm));
                ++calls;
            }
            if (ret)
            {
                EXPECT_EQ(kind, 6u);
                ++returns;
            }
            EXPECT_EQ((word & DbuInstrWord::FunctionStart) != 0, insn.address == function.address);
            // The halfwords inside a 32-bit instruction keep "no information" until asked for.
            if (insn.size == 4)
            {
                const uint32_t inner = view.slots[insn.address + 2 - view.start];
                EXPECT_TRUE(inner == DbuInstrWord::NoInformation || (inner & DbuInstrWord::Standalone));
            }
            ++checked;
        }
        cs_free(insns, count);
    }
    cs_close(&handle);
    EXPECT_GT(checked, 50u);
    EXPECT_GT(calls, 3u);
    EXPECT_GT(returns, 3u);
}

TEST_F(InstrInfoImageTest, HandlersOfTheVectorTableAreExceptionEntries)
{
    uint32_t target = 0;
    const uint32_t handler = static_cast<uint32_t>(Function("SysTickHandler").address);
    EXPECT_NE(WordAt(handler, target) & DbuInstrWord::ExceptionEntry, 0u);
    const uint32_t plain = static_cast<uint32_t>(Function("Accumulate").address);
    EXPECT_EQ(WordAt(plain, target) & DbuInstrWord::ExceptionEntry, 0u);
}

TEST_F(InstrInfoImageTest, CallsIntoAFunctionTargetItsFirstInstruction)
{
    const uint64_t accumulate = Function("Accumulate").address;
    const ImSymbol& caller = Function("LoopBody");
    bool found = false;
    for (uint64_t address = caller.address; address < caller.address + caller.size; address += 2)
    {
        uint32_t target = 0;
        const uint32_t word = WordAt(static_cast<uint32_t>(address), target);
        if (!(word & DbuInstrWord::Standalone) && ((word >> 7) & 7u) == 3u && target == accumulate)
            found = true;
    }
    EXPECT_TRUE(found);
    int out = -1;
    EXPECT_EQ(ClassifyInstructionAt({0, 0, accumulate}, out), 0);
    EXPECT_EQ(out, 2);
}

} // namespace

namespace
{

TEST_F(InstrInfoImageTest, TextsAreTheKernelsSourceLinesAndDisassembly)
{
    const ImSymbol& function = Function("LoopBody");
    DbuInstrText text;
    GetInstrInfo().GetText(static_cast<uint32_t>(function.address), text);
    ASSERT_NE(text.lines, nullptr);
    // The function's first statement starts at its first instruction: its source line comes
    // first, as the firmware's source file has it.
    const std::vector<ImStatementId> points = image->StepPointsAt(function.address);
    ASSERT_FALSE(points.empty());
    const ImSourcePosition& position = image->Statement(points.front())->position;
    std::ifstream source(position.file);
    std::string sourceLine;
    for (uint32_t line = 0; line < position.line && std::getline(source, sourceLine); ++line)
    {
    }
    ASSERT_EQ(text.sourceLines, 1u);
    EXPECT_EQ((*text.lines)[0], sourceLine.substr(position.column > 0 ? position.column - 1 : 0));
    ASSERT_EQ(text.disassemblyLines, 1u);

    // The disassembly line is the instruction as an independent disassembler reads it.
    uint8_t bytes[4] = {};
    ASSERT_TRUE(image->ReadInitialBytes(function.address, bytes, sizeof bytes));
    csh handle = 0;
    ASSERT_EQ(cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &handle), CS_ERR_OK);
    cs_insn* insn = nullptr;
    ASSERT_EQ(cs_disasm(handle, bytes, sizeof bytes, function.address, 1, &insn), 1u);
    const std::string& line = text.lines->back();
    EXPECT_NE(line.find(insn->mnemonic), std::string::npos) << line;
    EXPECT_NE(line.find(insn->op_str), std::string::npos) << line;
    cs_free(insn, 1);
    cs_close(&handle);

    // An address the image does not hold has no statement and no disassembly: its one line is
    // the location's own text.
    GetInstrInfo().GetText(0x30000000, text);
    EXPECT_EQ(text.sourceLines, 0u);
    ASSERT_EQ(text.disassemblyLines, 1u);
    EXPECT_FALSE(text.lines->back().empty());
}

} // namespace
