// The firmware's IT block in whole sessions: the event writes choose their store in an `itte eq`
// block (a halfword store when the port is 2, a word store otherwise). A user's breakpoint on an
// instruction of the block halts there and names itself, whether the instruction's condition
// passes or fails; steps go through the block one instruction at a time, the registers showing
// the block's state in xPSR as a core does. The ETMv3 trace of a run through the block lists
// every instruction of it, those whose condition failed as not executed, each with the
// condition its IT instruction gives it, and the counts and the coverage are the board's record.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "SessionPrintedText.h"

#include "firmware/ZelFirmwarePaths.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "target/SimImage.h"
#include "target/SimItState.h"
#include "vesk/VeskBoard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string BlockHex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The firmware's IT block as the image holds it: the IT instruction, each instruction of the
// block with its state, and where the block ends.
struct ItBlock
{
    uint32_t it = 0;
    std::vector<uint32_t> addresses;
    std::vector<uint8_t> states;
    uint32_t end = 0;
};

ItBlock FirmwareItBlock(const std::string& elf)
{
    const SimImage image = SimImage::FromElf(elf);
    const SimImage::Segment& code = image.Segments().front();
    const auto halfword = [&](uint32_t address)
    {
        const size_t offset = address - code.address;
        return static_cast<uint16_t>(code.bytes.at(offset) | code.bytes.at(offset + 1) << 8);
    };
    ItBlock block;
    const uint32_t function = image.Symbol("ItmWriteEvents").value_or(0) & ~1u;
    for (uint32_t at = function; function != 0 && at < function + 0x100 && block.it == 0; at += 2)
        if (SimItState::IsIt(halfword(at)))
            block.it = at;
    EXPECT_NE(block.it, 0u) << "ItmWriteEvents holds an IT block";
    if (block.it == 0)
        return block;
    uint32_t at = block.it + 2;
    for (uint8_t state = static_cast<uint8_t>(halfword(block.it) & 0xFF); SimItState::InBlock(state);
         state = SimItState::Advance(state))
    {
        block.addresses.push_back(at);
        block.states.push_back(state);
        at += SimItState::InstructionSize(halfword(at));
    }
    block.end = at;
    return block;
}

// A register's value as a `registers` section prints it.
uint32_t RegisterIn(const std::string& section, const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(section, match, std::regex("\\n" + name + " +0x([0-9A-F]{8})")))
    {
        ADD_FAILURE() << name << " is not in " << section;
        return 0;
    }
    return static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16));
}

struct BlockDeliverable
{
    const char* library;
    std::vector<std::string> options;
};

const BlockDeliverable kBlockTalvik{"libtalvik.so", {"--cpu", "Cortex-M4"}};
const BlockDeliverable kBlockOrbeck{
    "liborbeck.so", {"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD"}};

class ItBlockSession : public testing::Test
{
protected:
    void TearDown() override { Detach(); }

    VeskSessionOutcome Run(const BlockDeliverable& deliverable, const std::vector<std::string>& lines)
    {
        Detach();
        board = std::make_unique<SimBoard>();
        talvik = &deliverable == &kBlockTalvik;
        if (talvik)
        {
            StlinkSim_SetProbes({StlinkSimProbe{}});
            StlinkSim_AttachBoard(board.get());
        }
        else
        {
            JLinkSim_Reset();
            JLinkSim_AttachBoard(board.get());
        }
        VeskRunOptions run;
        run.library = VeskLibraryPath(deliverable.library);
        run.driverOptions = deliverable.options;
        return RunVeskSession(std::move(run), lines);
    }

    void Detach()
    {
        if (!board)
            return;
        if (talvik)
            StlinkSim_AttachBoard(nullptr);
        else
            JLinkSim_Reset();
        board.reset();
    }

    std::unique_ptr<SimBoard> board;
    bool talvik = false;
};

// A breakpoint on the block's IT instruction, then steps: each lands on the block's next
// instruction, its state in xPSR. A breakpoint on the block's second instruction (the halfword
// store) halts there at every port that meets the block, the store's condition passing at port
// 2 and failing at ports 3 and 4, and names itself; the steps from there go on in the block.
TEST_F(ItBlockSession, BreakpointsAndStepsInsideAnItBlockStopAtItsInstructions)
{
    ZEL_IN_OWN_PROCESS();
    const ItBlock block = FirmwareItBlock(ZEL_FIRMWARE_ELF);
    ASSERT_EQ(block.addresses.size(), 3u) << "itte";
    const uint32_t store = block.addresses[1];
    for (const BlockDeliverable* deliverable : {&kBlockTalvik, &kBlockOrbeck})
    {
        SCOPED_TRACE(deliverable->library);
        std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF,       "reset",
                                          "write 0xE0000E80 1",    // ITM on
                                          "write 0xE0000E00 0x1E", // the event ports 1 to 4
                                          "break " + BlockHex8(block.it), "go",    "wait 60s", "registers"};
        for (int step = 0; step < 4; ++step)
            lines.insert(lines.end(), {"step", "registers"});
        lines.insert(lines.end(), {"clear 1", "break " + BlockHex8(store)});
        for (int halt = 0; halt < 3; ++halt)
            lines.insert(lines.end(), {"go", "wait 60s", "registers"});
        for (int step = 0; step < 2; ++step)
            lines.insert(lines.end(), {"step", "registers"});
        const VeskSessionOutcome outcome = Run(*deliverable, lines);
        SCOPED_TRACE(outcome.out + outcome.shown);
        ASSERT_EQ(outcome.status, 0);

        // Halted on the IT instruction at port 2, then a step to each instruction of the block.
        const std::vector<std::string> halts = VeskHaltLines(outcome.out);
        ASSERT_EQ(halts.size(), 4u);
        EXPECT_TRUE(Has(halts[0], "at host breakpoint 1, PC " + BlockHex8(block.it))) << halts[0];
        std::vector<uint32_t> pcs;
        std::vector<uint8_t> states;
        for (int section = 0; section < 5; ++section)
        {
            const std::string registers = CommandSection(outcome.out, "registers", section);
            pcs.push_back(RegisterIn(registers, "PC"));
            states.push_back(SimItState::FromXpsr(RegisterIn(registers, "xPSR")));
            EXPECT_EQ(RegisterIn(registers, "R3"), 2u) << "port 2";
        }
        EXPECT_EQ(pcs, (std::vector<uint32_t>{block.it, block.addresses[0], block.addresses[1],
                                              block.addresses[2], block.end}));
        EXPECT_EQ(states, (std::vector<uint8_t>{0, block.states[0], block.states[1], block.states[2], 0}));

        // The store's breakpoint halts at the store, at ports 3, 4 and 2 in turn.
        const uint32_t ports[] = {3, 4, 2};
        for (int halt = 0; halt < 3; ++halt)
        {
            EXPECT_TRUE(Has(halts[1 + halt], "at host breakpoint 2, PC " + BlockHex8(store)))
                << "halt " << halt << ": " << halts[1 + halt];
            const std::string registers = CommandSection(outcome.out, "registers", 5 + halt);
            EXPECT_EQ(RegisterIn(registers, "PC"), store);
            EXPECT_EQ(SimItState::FromXpsr(RegisterIn(registers, "xPSR")), block.states[1]);
            EXPECT_EQ(RegisterIn(registers, "R3"), ports[halt]);
        }
        // The steps from the store go on in the block.
        for (int step = 0; step < 2; ++step)
        {
            const std::string registers = CommandSection(outcome.out, "registers", 8 + step);
            EXPECT_EQ(RegisterIn(registers, "PC"), step == 0 ? block.addresses[2] : block.end);
            EXPECT_EQ(SimItState::FromXpsr(RegisterIn(registers, "xPSR")), step == 0 ? block.states[2] : 0);
        }
    }
}

// The ETMv3 trace of a run from reset through the firmware's first event writes: every row is an
// instruction the board went through, in order, the block's condition-failed instructions among
// them as not executed; each row of the block shows the condition of its instruction. The
// instruction counts and the coverage are the board's record, address by address.
TEST_F(ItBlockSession, TheTraceListsEachInstructionOfAnItBlockWithItsCondition)
{
    ZEL_IN_OWN_PROCESS();
    JLinkSim_Reset();
    board = VeskAttachBoard(SimCoreType::CortexM4);
    board->RecordExecutedPcs(true);
    const std::string elf = VeskPrivateCopyOf(ZEL_FIRMWARE_ELF);
    const ItBlock block = FirmwareItBlock(elf);
    ASSERT_EQ(block.addresses.size(), 3u);
    const uint32_t end = (SimImage::FromElf(elf).Symbol("ItmWriteEvents").value_or(0) & ~1u) + 0x84;
    const std::string range = std::to_string(block.it & ~0xFFu) + " 512";
    VeskRunOptions run;
    run.debugFile = elf;
    run.library = VeskLibraryPath("liborbeck.so");
    run.driverOptions = kBlockOrbeck.options;
    run.usingMode = static_cast<int32_t>(UxUsingMode::Testing);
    run.traceOn = true;
    // The event log switches the event ports on at the go; the run ends with the first round of
    // event writes, at ItmWriteEvents' return.
    const VeskSessionOutcome outcome = RunVeskSession(
        run, {"load " + elf, "reset", "logs on event", "channel zel_instruction_profiling enable",
              "channel zel_code_coverage enable", "break " + BlockHex8(end), "go", "wait 60s",
              "trace print Driver-Trace", "channel zel_instruction_profiling read " + range,
              "channel zel_code_coverage read " + range});
    const std::vector<uint32_t> executed = board->TakeExecutedPcs();
    VeskDetachBoard();
    JLinkSim_Reset();
    board.reset();
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    const std::vector<std::string> halts = VeskHaltLines(outcome.out);
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_TRUE(Has(halts[0], "PC " + BlockHex8(end))) << halts[0];

    const std::string window = CommandSection(outcome.out, "trace print Driver-Trace");
    const std::vector<uint32_t> listed = VeskTraceAddresses(window);
    ASSERT_EQ(listed, executed) << "the rows are the board's record of the run";

    // The rows of the block: its instructions with their conditions, one of its two ways not
    // executed at each port.
    std::map<uint32_t, std::string> texts;
    std::vector<std::vector<bool>> notExecuted;
    std::istringstream lines(window);
    for (std::string line; std::getline(lines, line);)
    {
        const std::vector<std::string> cells = VeskWindowCells(line);
        if (cells.size() < 5 || cells[2].rfind("0x", 0) != 0)
            continue;
        const std::string comment = cells.size() > 5 ? cells[5] : std::string();
        const uint32_t address = static_cast<uint32_t>(std::stoul(cells[2], nullptr, 16));
        if (address == block.addresses[0])
            notExecuted.emplace_back();
        for (size_t index = 0; index < block.addresses.size(); ++index)
            if (address == block.addresses[index] && !notExecuted.empty())
            {
                texts[address] = cells[4];
                notExecuted.back().push_back(Has(comment, "Not executed"));
            }
    }
    ASSERT_EQ(notExecuted.size(), 3u) << "ports 2, 3 and 4 met the block";
    EXPECT_EQ(notExecuted[0], (std::vector<bool>{false, false, true})) << "port 2: the halfword store";
    EXPECT_EQ(notExecuted[1], (std::vector<bool>{true, true, false})) << "port 3: the word store";
    EXPECT_EQ(notExecuted[2], (std::vector<bool>{true, true, false})) << "port 4: the word store";
    EXPECT_TRUE(Has(texts[block.addresses[0]], "uxtheq")) << texts[block.addresses[0]];
    EXPECT_TRUE(Has(texts[block.addresses[1]], "strheq")) << texts[block.addresses[1]];
    EXPECT_TRUE(Has(texts[block.addresses[2]], "strne")) << texts[block.addresses[2]];

    std::map<uint32_t, uint32_t> counts;
    std::map<uint32_t, uint32_t> flags;
    const uint32_t first = block.it & ~0xFFu;
    for (const uint32_t pc : executed)
        if (pc >= first && pc < first + 512)
        {
            ++counts[pc];
            flags[pc] = 1;
        }
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_instruction_profiling read")), counts);
    EXPECT_EQ(ChannelValues(CommandSection(outcome.out, "channel zel_code_coverage read")), flags);
}

} // namespace
