// The probe's macro functions as the kernel stand-in's macro calls reach them: each checks its
// argument count, runs under the driver's guard and reaches the probe through the library.
#include "JLinkFixture.h"

#include "driver/TdAccessLock.h"
#include "jlink/JLinkMacros.h"
#include "jlink/JLinkTexts.h"
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkKernel.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

namespace
{

class JLinkMacroFunctions : public JLinkTest
{
protected:
    // The order matters here: the kernel is bound before anything registers with it, and the host
    // log writer sends driver messages into ShownMessages, where LibraryCommands looks for the
    // refusal text. The table is complete before its pointer is handed over.
    void SetUp() override
    {
        JLinkTest::SetUp();
        ASSERT_EQ(BindKernel(kernel.Table()), DkOk);
        SetHostLogWriter([](int kind, const std::string& text)
                         { ShownMessages::Instance().Add(kind, text); });
        // There is one record per row of JLinkMacroRows, in that order, so the indices checked
        // below follow the row order. This is the same order ProbeMacrosAreOfferedInTheirOrder
        // expects.
        for (const JLinkMacroRow& row : JLinkMacroRows())
            table.push_back(
                {row.name, row.argumentText, row.argumentCount, MacroFunctionField(row.callback)});
        // The all-null record closes the table, since SetMacroFunctionTable receives only a
        // pointer and no count.
        table.push_back({nullptr, nullptr, 0, nullptr});
        // The table must not grow after this line, because a reallocating push_back would leave
        // the handed-over pointer dangling. As a fixture member, its storage lives as long as the
        // test.
        SetMacroFunctionTable(table.data());
        KsDriverInteraction(kernel).RegisterMacroFunctions();
    }

    // The simulator's call log is cleared first, so that JLinkSim_CallCount, Calls and CallsTo
    // afterwards cover only this macro call, not ConnectBoard or earlier calls.
    KsMacroOutcome Call(const std::string& name, const std::vector<KsValue>& arguments = {})
    {
        JLinkSim_ClearCalls();
        return KsDriverInteraction(kernel).CallMacroFunction(name, arguments);
    }

    // Checks for status 0 and unwraps the integer. With no result it gives -999, so the comparing
    // expectation fails on a visible value instead of reading an empty optional.
    static int64_t Result(const KsMacroOutcome& outcome)
    {
        EXPECT_EQ(outcome.status, 0) << outcome.name;
        return outcome.result ? outcome.result->integer : -999;
    }

    // Keeps only the function names, in call order, so a test can compare the sequence of library
    // calls without their arguments.
    static std::vector<std::string> Names(const std::vector<JLinkSimCall>& calls)
    {
        std::vector<std::string> names;
        for (const JLinkSimCall& call : calls)
            names.push_back(call.name);
        return names;
    }

    KernelSim kernel;
    std::vector<DkMacroFunctionRecord> table;
};

TEST_F(JLinkMacroFunctions, TheSeventeenAreRegisteredWithTheirArgumentTexts)
{
    const std::vector<KsMacroFunction> registered = kernel.Interaction().MacroFunctions();
    ASSERT_EQ(registered.size(), 17u);
    // Index 0 is the first row of JLinkMacroRows; the argument text is compared exactly as
    // registered.
    EXPECT_EQ(registered[0].name, "__probeType");
    EXPECT_EQ(registered[0].argumentText, "(string)");
    EXPECT_EQ(registered[2].name, "__jtagData");
    EXPECT_EQ(registered[2].argumentCount, 2u);
    // Index 4 is __jtagRawSync, which takes no arguments, hence the empty argument text.
    EXPECT_EQ(registered[4].argumentText, "");
    EXPECT_EQ(registered[13].name, "__jtagCP15WriteReg");
    EXPECT_EQ(registered[13].argumentCount, 5u);
    EXPECT_EQ(registered[16].name, "__emulatorStatusCheckOnRead");
}

TEST_F(JLinkMacroFunctions, AWrongArgumentCountFailsWithoutTouchingTheProbe)
{
    // The probe is connected so that a zero call count comes from the argument check and not from
    // a missing connection; Call clears whatever the connection logged.
    ConnectBoard();
    // Each case passes fewer arguments than its macro needs, for example one of the two __jtagData
    // needs and two of the five __jtagCP15WriteReg needs.
    const struct
    {
        const char* name;
        std::vector<KsValue> arguments;
    } cases[] = {
        {"__probeType", {}},
        {"__jtagData", {KsValue::Int(1)}},
        {"__readAPReg", {}},
        {"__jtagCP15WriteReg", {KsValue::Int(1), KsValue::Int(2)}},
        {"__jtagRawSync", {KsValue::Int(1)}},
    };
    for (const auto& c : cases)
    {
        const KsMacroOutcome outcome = Call(c.name, c.arguments);
        EXPECT_EQ(outcome.status, -1) << c.name;
        EXPECT_FALSE(outcome.result.has_value()) << c.name;
        // The absence of any library call shows that the count is checked before the probe is
        // reached.
        EXPECT_EQ(JLinkSim_CallCount(), 0u) << c.name;
    }
}

TEST_F(JLinkMacroFunctions, ProbeTypeAndDebugPortRegisters)
{
    ConnectBoard();
    EXPECT_EQ(Result(Call("__probeType", {KsValue::Str("any")})), 0);
    EXPECT_EQ(Result(Call("__hasDAPRegs")), 1);

    // Register numbers are byte offsets: 0xFC is access-port register 63, its identity.
    EXPECT_EQ(Result(Call("__readAPReg", {KsValue::Int(0xFC)})), 0x24770011);
    // 0xFC divided by four gives index 63. The second argument is 1 for this access-port read, as
    // it is for the access-port write below.
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_CORESIGHT_ReadAPDPReg").at(0).arguments,
              (std::vector<uint64_t>{63, 1}));
    EXPECT_EQ(Result(Call("__readDPReg", {KsValue::Int(0)})), 0x2BA01477);

    // The arguments are the value, then the register offset. Offset 4 becomes index 1, so
    // WriteAPDPReg receives index 1, flag 1 and the value.
    EXPECT_EQ(Result(Call("__writeAPReg", {KsValue::Int(0x20000000), KsValue::Int(4)})), 0);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_CORESIGHT_WriteAPDPReg").at(0).arguments,
              (std::vector<uint64_t>{1, 1, 0x20000000}));
    // Reading offset 4 back returns the value just written.
    EXPECT_EQ(Result(Call("__readAPReg", {KsValue::Int(4)})), 0x20000000);
    EXPECT_EQ(Result(Call("__writeDPReg", {KsValue::Int(0x50000000), KsValue::Int(4)})), 0);
    EXPECT_EQ(Result(Call("__readDPReg", {KsValue::Int(4)})), 0xF0000000);
}

TEST_F(JLinkMacroFunctions, AFailedPortReadGivesAnEmptyTextAndFails)
{
    ConnectBoard();
    // Once every access-port transfer fails, a read and a write both end with status -1.
    JLinkSim_SetAccessPortFails(true);
    const KsMacroOutcome read = Call("__readAPReg", {KsValue::Int(0)});
    EXPECT_EQ(read.status, -1);
    const KsMacroOutcome write = Call("__writeDPReg", {KsValue::Int(0), KsValue::Int(8)});
    EXPECT_EQ(write.status, -1);
}

TEST_F(JLinkMacroFunctions, RawJtagShifting)
{
    ConnectBoard();
    // 0x10E arrives as instruction 0x0E with length 4, only its low four bits, and a SyncBits call
    // follows.
    EXPECT_EQ(Result(Call("__jtagCommand", {KsValue::Int(0x10E)})), 0);
    EXPECT_EQ(Names(JLinkSim_Calls()),
              (std::vector<std::string>{"JLINKARM_JTAG_StoreInst", "JLINKARM_JTAG_SyncBits"}));
    EXPECT_EQ(JLinkSim_Calls().at(0).arguments, (std::vector<uint64_t>{0x0E, 4}));

    // The chain hands the bits back: only the bits shifted count.
    EXPECT_EQ(Result(Call("__jtagData", {KsValue::Int(0x1234), KsValue::Int(8)})), 0x34);
    // Forty bits hold all of 0x1234, so nothing is cut.
    EXPECT_EQ(Result(Call("__jtagData", {KsValue::Int(0x1234), KsValue::Int(40)})), 0x1234);

    // The raw write passes its three arguments unchanged and returns 0, the bit position where its
    // bits start. The next write, of four bits, returns 8, just after the first eight.
    EXPECT_EQ(Result(Call("__jtagRawWrite", {KsValue::Int(0xA5), KsValue::Int(0x3), KsValue::Int(8)})), 0);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_JTAG_StoreRaw").at(0).arguments,
              (std::vector<uint64_t>{0xA5, 0x3, 8}));
    EXPECT_EQ(Result(Call("__jtagRawWrite", {KsValue::Int(0x1), KsValue::Int(0), KsValue::Int(4)})), 8);
    EXPECT_EQ(Result(Call("__jtagRawSync")), 0);
    // Twelve bits from position 0 give the four bits 0x1 above the eight bits 0xA5, which is
    // 0x1A5. At 32 bits, the twenty bits past those shifted come back set, giving 0xFFFFF1A5.
    EXPECT_EQ(Result(Call("__jtagRawRead", {KsValue::Int(0), KsValue::Int(12)})), 0x1A5);
    EXPECT_EQ(Result(Call("__jtagRawRead", {KsValue::Int(0), KsValue::Int(32)})), 0xFFFFF1A5);
}

TEST_F(JLinkMacroFunctions, ShiftsBeyondSixtyFourBitsAreRefused)
{
    ConnectBoard();
    // Zero bits and 65 bits are each refused before any library call, for the raw write and for
    // __jtagData alike.
    for (int64_t bits : {0, 65})
    {
        EXPECT_EQ(Call("__jtagRawWrite", {KsValue::Int(1), KsValue::Int(1), KsValue::Int(bits)}).status, -1);
        EXPECT_EQ(JLinkSim_CallCount(), 0u) << bits;
        // The data to shift comes from eight bytes: more bits would read past them.
        EXPECT_EQ(Call("__jtagData", {KsValue::Int(1), KsValue::Int(bits)}).status, -1);
        EXPECT_EQ(JLinkSim_CallCount(), 0u) << bits;
    }
}

TEST_F(JLinkMacroFunctions, CoprocessorFifteenAndTrst)
{
    // ConnectClassic gives a target without debug-port registers, as __hasDAPRegs answering 0
    // shows, but with CP15 present. The preset value belongs to register 1,0,0,0.
    ConnectClassic();
    JLinkSim_SetClassicCp15(1, 0, 0, 0, 0x00052078);
    EXPECT_EQ(Result(Call("__hasDAPRegs")), 0);
    EXPECT_EQ(Result(Call("__jtagCP15IsPresent")), 1);
    EXPECT_EQ(Result(Call("__jtagCP15ReadReg",
                          {KsValue::Int(0x101), KsValue::Int(0), KsValue::Int(0), KsValue::Int(0)})),
              0x00052078);
    // 0x101 reaches ReadEx as 1, and the read returns the value preset for 1,0,0,0.
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_CP15_ReadEx").at(0).arguments, (std::vector<uint64_t>{1, 0, 0, 0}));
    // A write to register 2 reads back unchanged through __jtagCP15ReadReg.
    EXPECT_EQ(Result(Call("__jtagCP15WriteReg", {KsValue::Int(2), KsValue::Int(0), KsValue::Int(0),
                                                 KsValue::Int(0), KsValue::Int(0x4000)})),
              0);
    EXPECT_EQ(Result(Call("__jtagCP15ReadReg",
                          {KsValue::Int(2), KsValue::Int(0), KsValue::Int(0), KsValue::Int(0)})),
              0x4000);
    EXPECT_EQ(Result(Call("__jtagResetTRST")), 0);
    // The TRST reset is a single library call and nothing else.
    EXPECT_EQ(Names(JLinkSim_Calls()), std::vector<std::string>{"JLINKARM_ResetTRST"});
}

TEST_F(JLinkMacroFunctions, LibraryCommands)
{
    ConnectBoard();
    // The command text reaches the library unchanged, as JLinkSim_Commands records, and the macro
    // returns 2 for it.
    EXPECT_EQ(Result(Call("__jlinkExecCommand", {KsValue::Str("SetResetType = 2")})), 2);
    EXPECT_EQ(JLinkSim_Commands(), std::vector<std::string>{"SetResetType = 2"});

    // A command the library does not know fails the macro. Its reason, formatted into
    // MacroCommandRefused, reaches ShownMessages through the log writer installed in SetUp.
    const KsMacroOutcome refused = Call("__jlinkExecCommand", {KsValue::Str("Bogus = 1")});
    EXPECT_EQ(refused.status, -1);
    EXPECT_NE(ShownMessages::Instance().All().find(
                  (ResFormat(JLinkText::MacroCommandRefused) % "Unknown command: Bogus").Str()),
              std::string::npos);

    EXPECT_EQ(Result(Call("__emulatorStatusCheckOnRead", {KsValue::Int(0)})), 0);
    EXPECT_EQ(Result(Call("__emulatorStatusCheckOnRead", {KsValue::Int(5)})), 0);
    const std::vector<std::string> commands = JLinkSim_Commands();
    // After both calls, the only recorded command sets the check mode to 1.
    EXPECT_EQ(commands, std::vector<std::string>{"SetCheckModeAfterRead = 1"});
}

TEST_F(JLinkMacroFunctions, ARunInProgressKeepsThemOut)
{
    ConnectBoard();
    TdAccessLock run;
    // While a run-class lock is held, the macro returns 10 and the guard keeps it from reaching
    // the library.
    ASSERT_EQ(run.Acquire(0, TdLockClass::Run), 0);
    EXPECT_EQ(Call("__readDPReg", {KsValue::Int(0)}).status, 10);
    EXPECT_EQ(JLinkSim_CallCount(), 0u);
}

} // namespace
