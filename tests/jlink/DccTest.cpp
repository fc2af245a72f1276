// Memory of a running ARM9 core through the debug-communications handler on the target, and the
// target's terminal text on the same channel: the words the driver sends, the words it accepts,
// and its fall-back when the handler cannot serve.
#include "JLinkFixture.h"

#include "driver/TdTraceEngines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr uint32_t kQuery = 0x08000005;

class JLinkDcc : public JLinkTest
{
protected:
    // An ARM9 core, halted, with known memory; then the handler starts and the core runs.
    void RunWithHandler(const JLinkSimDccPeer& peer, const Words& driverOptions = {})
    {
        JLinkSim_UseClassicCore({});
        UseTarget({"--cpu", "ARM9TDMI", "--drv_communication", "USB0"});
        ParseDriverOptions(driverOptions);
        Connect();
        const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        const DkLocation location = At(0, 0x1000);
        ASSERT_EQ(driver.Write8(&location, sizeof bytes, bytes), 0);
        JLinkSim_SetDccPeer(peer);
        ASSERT_EQ(driver.Go(false), 0);
        JLinkSim_ClearCalls();
    }

    int16_t Read(uint32_t width, uint32_t address, uint32_t count, uint8_t* buffer)
    {
        const DkLocation location = At(0, address);
        switch (width)
        {
        case 1:
            return driver.Read8(&location, count, buffer);
        case 2:
            return driver.Read16(&location, count, buffer);
        default:
            return driver.Read32(&location, count, buffer);
        }
    }

    // The words that followed the last synchronisation, as the handler received them.
    static std::vector<uint32_t> Received() { return JLinkSim_DccReceived(); }

    static size_t LibraryMemoryCalls()
    {
        size_t calls = 0;
        for (const char* name :
             {"JLINKARM_ReadMemU8", "JLINKARM_ReadMemU16", "JLINKARM_ReadMemU32", "JLINKARM_WriteU8",
              "JLINKARM_WriteU16", "JLINKARM_WriteU32", "JLINKARM_WriteMem"})
            calls += JLinkSim_CallsTo(name).size();
        return calls;
    }

    static JLinkSimDccPeer Peer(uint8_t capabilities)
    {
        JLinkSimDccPeer peer;
        peer.capabilities = capabilities;
        return peer;
    }

    // The host's terminal record: the text the driver passes on collects here.
    static void Collect(void* context, const char* text, uint32_t length)
    {
        static_cast<std::string*>(context)->append(text, length);
    }
    std::string terminal;
    TdProbeIoRecord sink{{}, &Collect, &terminal};
};

// A handler that reads every width but writes nothing: reads come through it (each followed by
// the fault query), writes answer that memory cannot be reached while the core runs.
TEST_F(JLinkDcc, AReadingHandlerServesEveryWidthAndIsAskedForFaultsAfterEachRead)
{
    RunWithHandler(Peer(0x0F));
    uint8_t bytes[8] = {};
    ASSERT_EQ(Read(4, 0x1000, 8, bytes), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    // The capability query once, then the address, the request for two words and the fault query.
    EXPECT_EQ(Received(), (std::vector<uint32_t>{kQuery, 0x1000, 0x01000009, kQuery}));

    uint8_t halves[4] = {};
    ASSERT_EQ(Read(2, 0x1002, 4, halves), 0);
    EXPECT_EQ(std::vector<uint8_t>(halves, halves + 4), (std::vector<uint8_t>{0x33, 0x44, 0x55, 0x66}));
    uint8_t single[3] = {};
    ASSERT_EQ(Read(1, 0x1005, 3, single), 0);
    EXPECT_EQ(std::vector<uint8_t>(single, single + 3), (std::vector<uint8_t>{0x66, 0x77, 0x88}));
    const std::vector<uint32_t> received = Received();
    EXPECT_EQ(std::vector<uint32_t>(received.begin() + 4, received.end()),
              (std::vector<uint32_t>{0x1002, 0x02000009, kQuery, 0x1004, 0x8400000D, kQuery}));
    EXPECT_EQ(LibraryMemoryCalls(), 0u) << "the running core was read through the handler only";

    const uint8_t value[4] = {1, 2, 3, 4};
    const DkLocation location = At(0, 0x1000);
    EXPECT_EQ(driver.Write32(&location, 4, value), 10);
    EXPECT_EQ(LibraryMemoryCalls(), 0u);
}

// Writes of each width in the handler's words; what they wrote is there when the core stops.
TEST_F(JLinkDcc, WritesOfEachWidthReachTheTarget)
{
    RunWithHandler(Peer(0x7F));
    const uint8_t word[4] = {0x78, 0x56, 0x34, 0x12};
    const uint8_t half[2] = {0xCD, 0xAB};
    const uint8_t byte[1] = {0xEF};
    const DkLocation wordAt = At(0, 0x2000);
    const DkLocation halfAt = At(0, 0x2004);
    const DkLocation byteAt = At(0, 0x2007);
    ASSERT_EQ(driver.Write32(&wordAt, 4, word), 0);
    ASSERT_EQ(driver.Write16(&halfAt, 2, half), 0);
    ASSERT_EQ(driver.Write8(&byteAt, 1, byte), 0);
    EXPECT_EQ(Received(), (std::vector<uint32_t>{kQuery, 0x2000, 0x000159E1, 0x100048D1, kQuery, 0x2004,
                                                 0x2002AF35, kQuery, 0x2006, 0xC00003BD, kQuery}));
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_WriteBits").size(), 3u);
    EXPECT_EQ(LibraryMemoryCalls(), 0u);

    ASSERT_EQ(driver.Stop(), 0);
    ASSERT_TRUE(driver.IsHalted());
    uint8_t bytes[8] = {};
    ASSERT_EQ(Read(1, 0x2000, 8, bytes), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x00, 0xEF}));
}

// A handler that sends words in halves: a data word made of its two halves, a terminal character
// in between that goes to the terminal and is not data, and no fault query after the read.
TEST_F(JLinkDcc, HalvesMakeOneWordAndTerminalCharactersInBetweenAreNotData)
{
    RunWithHandler(Peer(0x87));
    EXPECT_FALSE(driver.PollTerminalIo(&sink)); // keeps the sink; nothing is waiting
    JLinkSim_DccScriptReply({0x93C1ABCD, 0x93800041, 0x93C01234, 0x00000042});
    uint8_t bytes[8] = {};
    ASSERT_EQ(Read(4, 0x1000, 8, bytes), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB, 0x42, 0x00, 0x00, 0x00}));
    EXPECT_EQ(terminal, "A");
    EXPECT_EQ(Received(), (std::vector<uint32_t>{kQuery, 0x1000, 0x01000009}));
}

struct FaultCase
{
    const char* name;
    uint8_t capabilities;
    uint32_t width;
};

class JLinkDccFault : public JLinkDcc, public testing::WithParamInterface<FaultCase>
{
};

// A fault the handler reports, by a mark in the data or by its answer to the fault query, fails
// the access; the channel stays usable.
TEST_P(JLinkDccFault, AnAccessFaultFailsTheAccess)
{
    JLinkSimDccPeer peer = Peer(GetParam().capabilities);
    peer.faultAddresses = {0x1004};
    RunWithHandler(peer);
    uint8_t bytes[8] = {};
    EXPECT_EQ(Read(GetParam().width, 0x1000, 8, bytes), -1);
    EXPECT_FALSE(driver.DccUnusable());
    EXPECT_EQ(Read(GetParam().width, 0x1008, 4, bytes), 0);
    EXPECT_EQ(LibraryMemoryCalls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, JLinkDccFault,
                         testing::Values(FaultCase{"FaultQuery", 0x0F, 4}, FaultCase{"FaultMark", 0xFF, 4},
                                         FaultCase{"FaultMarkInBytes", 0xFF, 1}),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

struct UnusableCase
{
    const char* name;
    JLinkSimDccPeer peer;
};

class JLinkDccUnusable : public JLinkDcc, public testing::WithParamInterface<UnusableCase>
{
};

// A handler that keeps talking while the driver synchronises, one that never answers and one
// that takes no words: the channel is unusable for the rest of the run, the access answers that
// memory cannot be reached while the core runs, and nothing waits on the clock. The next run
// tries the channel again.
TEST_P(JLinkDccUnusable, TheChannelIsGivenUpForTheRun)
{
    RunWithHandler(GetParam().peer);
    uint8_t bytes[4] = {};
    EXPECT_EQ(Read(4, 0x1000, 4, bytes), 10);
    EXPECT_TRUE(driver.DccUnusable());
    const size_t transfers =
        JLinkSim_CallsTo("JLINKARM_WriteDCC").size() + JLinkSim_CallsTo("JLINKARM_ReadDCC").size();
    EXPECT_EQ(Read(4, 0x1000, 4, bytes), 10);
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_WriteDCC").size() + JLinkSim_CallsTo("JLINKARM_ReadDCC").size(),
              transfers)
        << "nothing more is sent to or asked of a handler given up";
    EXPECT_EQ(LibraryMemoryCalls(), 0u);

    ASSERT_EQ(driver.Stop(), 0);
    ASSERT_EQ(driver.Go(false), 0);
    EXPECT_FALSE(driver.DccUnusable());
}

JLinkSimDccPeer Chattering()
{
    JLinkSimDccPeer peer;
    peer.chatter = 0x12345678;
    return peer;
}
JLinkSimDccPeer Silent()
{
    JLinkSimDccPeer peer;
    peer.silent = true;
    return peer;
}
JLinkSimDccPeer Deaf()
{
    JLinkSimDccPeer peer;
    peer.refusesWords = true;
    return peer;
}

INSTANTIATE_TEST_SUITE_P(Cases, JLinkDccUnusable,
                         testing::Values(UnusableCase{"KeepsSendingWhileSynchronising", Chattering()},
                                         UnusableCase{"NeverAnswers", Silent()},
                                         UnusableCase{"TakesNoWords", Deaf()}),
                         [](const testing::TestParamInfo<UnusableCase>& info) { return info.param.name; });

// A handler that sends terminal text but never the data of a read: the read gives up when its time
// limit passes (a clock that moves a second each time it is read), not when the text stops.
TEST_F(JLinkDcc, AReadThatGetsOnlyTerminalTextEndsAtItsTimeLimit)
{
    JLinkSimDccPeer peer = Peer(0x87);
    peer.chatter = 0x93800041;
    RunWithHandler(peer);
    JLinkSim_DccScriptReply({});
    WinSetTickSource(&FastClock);
    uint8_t bytes[4] = {};
    EXPECT_EQ(Read(4, 0x1000, 4, bytes), 10);
    EXPECT_TRUE(driver.DccUnusable());
}

// Words left over from an earlier exchange are drained before the first request of a run, with
// the resynchronisation word before each attempt, and only the answers to the request are data.
TEST_F(JLinkDcc, StaleWordsAreDrainedBeforeTheFirstRequest)
{
    RunWithHandler(Peer(0x0F));
    JLinkSim_DccQueueWords({0xDEAD0001, 0xDEAD0002, 0xDEAD0003});
    uint8_t bytes[4] = {};
    ASSERT_EQ(Read(4, 0x1000, 4, bytes), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    const std::vector<uint32_t> received = Received();
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(received.begin(), received.begin() + 4),
              (std::vector<uint32_t>{0x08000001, 0x08000001, 0x08000001, 0x08000001}));
    EXPECT_EQ(JLinkSim_DccPending(), 0u);
}

// Each step waits at most the option's time plus its own increment.
TEST_F(JLinkDcc, EachStepHasItsOwnTimeLimit)
{
    RunWithHandler(Peer(0x7F), {"--jlink_dcc_timeout", "50"});
    uint8_t bytes[4] = {};
    ASSERT_EQ(Read(4, 0x1000, 4, bytes), 0);
    const uint8_t value[1] = {7};
    const DkLocation location = At(0, 0x1000);
    ASSERT_EQ(driver.Write8(&location, 1, value), 0);
    std::vector<uint64_t> writes;
    for (const JLinkSimCall& call : JLinkSim_CallsTo("JLINKARM_WriteDCC"))
        writes.push_back(call.arguments.at(1));
    std::vector<uint64_t> reads;
    for (const JLinkSimCall& call : JLinkSim_CallsTo("JLINKARM_ReadDCC"))
        reads.push_back(call.arguments.at(1));
    // Capability query, read request, fault query; write request, fault query.
    EXPECT_EQ(writes, (std::vector<uint64_t>{56, 58, 54, 60, 54}));
    EXPECT_EQ(reads, (std::vector<uint64_t>{57, 59, 55, 55}));
}

// With the channel switched off every access of the running core is refused; the halted core is
// served by the library.
TEST_F(JLinkDcc, WithoutTheChannelARunningCoreCannotBeReached)
{
    RunWithHandler(Peer(0x7F), {"--jlink_no_dcc"});
    uint8_t bytes[4] = {};
    EXPECT_EQ(Read(4, 0x1000, 4, bytes), 10);
    EXPECT_EQ(Read(1, 0x1000, 1, bytes), 10);
    EXPECT_TRUE(Received().empty());
    ASSERT_EQ(driver.Stop(), 0);
    ASSERT_EQ(Read(4, 0x1000, 4, bytes), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_FALSE(JLinkSim_CallsTo("JLINKARM_ReadMemU32").empty());
}

// The terminal text of a running core reaches the first sink the poll was given, a character at a
// time; later sinks are ignored; other words on the channel are dropped.
TEST_F(JLinkDcc, TerminalTextReachesTheFirstSink)
{
    RunWithHandler(Peer(0xFF));
    JLinkSim_DccSendTerminal("Hello");
    JLinkSim_DccQueueWords({0x00000099});
    JLinkSim_DccSendTerminal("!");
    EXPECT_TRUE(driver.PollTerminalIo(&sink));
    EXPECT_EQ(terminal, "Hello!");
    EXPECT_EQ(JLinkSim_DccPending(), 0u);

    std::string other;
    TdProbeIoRecord otherSink{{}, &Collect, &other};
    JLinkSim_DccSendTerminal("more");
    EXPECT_TRUE(driver.PollTerminalIo(&otherSink));
    EXPECT_EQ(terminal, "Hello!more");
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(driver.PollTerminalIo(&sink)) << "nothing waiting";
}

// A handler known to send no terminal text is not polled; neither is an M-profile core.
TEST_F(JLinkDcc, OnlyAHandlerThatSendsTerminalTextIsPolled)
{
    RunWithHandler(Peer(0x0F));
    uint8_t bytes[4] = {};
    ASSERT_EQ(Read(4, 0x1000, 4, bytes), 0); // learns the capabilities
    JLinkSim_DccSendTerminal("x");
    EXPECT_FALSE(driver.PollTerminalIo(&sink));
    EXPECT_TRUE(terminal.empty());
}

TEST_F(JLinkDcc, AnMProfileCoreHasNoChannel)
{
    ConnectBoard();
    ASSERT_EQ(driver.Go(false), 0);
    EXPECT_FALSE(driver.PollTerminalIo(&sink));
    EXPECT_EQ(driver.DccRead(32, 0x20000000, 4, nullptr), TdJLinkDriver::DccNotApplicable);
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_WaitDCCRead").empty());
    ASSERT_EQ(driver.Stop(), 0);
}

} // namespace
