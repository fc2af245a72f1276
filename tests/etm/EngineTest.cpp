// The ETM engine against a recording probe port: what it learns of the ETM, its settings in
// the settings file, the programming of ETM and capture, the region list, and the fetch of the
// captured samples into buffers.
#include "DriverTestSupport.h"
#include "EtmTestSupport.h"
#include "trace/etm/TdJTagTraceETM.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace etmtest;

namespace
{

// An ETMv2.1 (ID register) with two comparator pairs, one data comparator, one counter, one
// external output, one context ID comparator, FIFOFULL and a start/stop block.
constexpr uint32_t kConfiguration = 0x85902012;
constexpr uint32_t kEtmId = 0x00000110;
// System configuration bits 3, 6, 7 and 8.
constexpr uint32_t kSystemConfiguration = 0x1C8;
const std::string kSignature = "ID100_21"
                               "7210101101100100111";

class EtmEngine : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        port.registers = {{0x00, 0x1}, {0x01, kConfiguration}, {0x05, kSystemConfiguration}, {0x79, kEtmId}};
        settingsPath = testing::TempDir() + "etm-settings-" + std::to_string(getpid()) + ".ini";
        std::filesystem::remove(settingsPath);
        port.settingsPath = settingsPath;
        engine.SetBufferSink([this](std::unique_ptr<TdAnonymousTraceBuffer> buffer)
                             { buffers.push_back(std::move(buffer)); });
    }
    void TearDown() override
    {
        std::filesystem::remove(settingsPath);
        DriverTest::TearDown();
    }

    std::string SettingsText()
    {
        std::ifstream file(settingsPath);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    static int Shown(const std::string& part)
    {
        int count = 0;
        for (const auto& [kind, text] : ShownMessages::Instance().Lines())
            if (text.find(part) != std::string::npos)
                ++count;
        return count;
    }
    static int Warnings(uint32_t id) { return Shown(LoadStr(id)); }
    // Initialised, collection on, and started once.
    void Started()
    {
        engine.Initialize();
        engine.Settings().captureOn = true;
        engine.Start();
    }

    RecordingPort port;
    CodeImage code;
    TdJTagTraceETM engine{port, TdEtmProcessCodeView()};
    std::string settingsPath;
    std::vector<std::unique_ptr<TdAnonymousTraceBuffer>> buffers;
};

// What the ETM offers, from its configuration, ID and system configuration registers, and the
// register image it starts with.
TEST_F(EtmEngine, InitialiseLearnsTheEtmAndStartsFromTheDefaults)
{
    engine.Initialize();
    const TdEtmCapabilities& caps = engine.Capabilities();
    EXPECT_EQ(caps.version, 0x21u);
    EXPECT_EQ(caps.protocol, 7u);
    EXPECT_EQ(caps.addressComparatorPairs, 2u);
    EXPECT_EQ(caps.dataComparators, 1u);
    EXPECT_EQ(caps.counters, 1u);
    EXPECT_EQ(caps.externalOutputs, 1u);
    EXPECT_EQ(caps.contextIdComparators, 1u);
    EXPECT_EQ(caps.fifoFullPresent, 1u);
    EXPECT_EQ(caps.startStopBlockPresent, 1u);
    EXPECT_EQ(caps.portWidth4, 1u);
    EXPECT_EQ(caps.systemConfigurationFlag, 1u);
    EXPECT_EQ(engine.Image().signature, kSignature);
    // 0xC08, half-rate for system configuration bit 3, demultiplexed for bit 6 without bit 5.
    EXPECT_EQ(engine.Image()[TdEtmReg::Control], 0x12C08u);
    EXPECT_EQ(engine.Image()[TdEtmReg::CounterEnable], 0x2406Fu);
    EXPECT_EQ(engine.Image()[TdEtmReg::AddressAccessType + 15], 1u);
    EXPECT_EQ(engine.Image()[TdEtmReg::SynchronisationFrequency], 1024u);
    EXPECT_EQ(port.log, (std::vector<std::string>{"C 1", "C 19", "C 20", "C 18 0x10000", "R 0x00",
                                                  "W 0x00=0x00000400", "R 0x01", "R 0x79", "R 0x05"}));
}

struct VersionCase
{
    uint32_t configuration;
    uint32_t id;
    uint32_t version;
    uint32_t protocol;
    uint32_t startStop;
};

// Without an ID register the version comes from configuration bits 31-28; with one, from it.
TEST_F(EtmEngine, VersionProtocolAndStartStopBlockByIdAndConfiguration)
{
    const VersionCase cases[] = {
        {0x00000000, 0, 0x10, 7, 0},      {0x60000000, 0, 0x10, 7, 0},       {0x10000000, 0, 0x11, 7, 0},
        {0x20000000, 0, 0x12, 7, 1},      {0x40000000, 0, 0x12, 7, 1},       {0x30000000, 0, 0x13, 7, 1},
        {0x80000000, 0x1020, 0x12, 9, 1}, {0x80000000, 0x2030, 0x13, 10, 1}, {0x80000000, 0x3040, 0x14, 0, 0},
        {0x84000000, 0x0230, 0x33, 7, 1},
    };
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.configuration << " " << c.id);
        port.registers[0x01] = c.configuration;
        port.registers[0x79] = c.id;
        engine.Initialize();
        EXPECT_EQ(engine.Capabilities().version, c.version);
        EXPECT_EQ(engine.Capabilities().protocol, c.protocol);
        EXPECT_EQ(engine.Capabilities().startStopBlockPresent, c.startStop);
    }
}

// Saved at session end, loaded at the next initialisation; the capture size is clamped to
// the probe's range on the way and the clamped value kept.
TEST_F(EtmEngine, SettingsRoundTripThroughTheSettingsFile)
{
    {
        std::ofstream file(settingsPath);
        file << "[Other]\nTraceBufferSize=0x1\n[ETM_DRIVER]\nTraceBufferSize=0x00100000\nETM_Cookie=stale\n";
    }
    engine.Initialize();
    EXPECT_EQ(engine.Settings().traceBufferSize, 0x40000u) << "clamped to the probe's maximum";
    engine.Image()[TdEtmReg::TriggerEvent] = 0x1234;
    engine.Image()[TdEtmReg::AddressComparatorValue + 15] = 0xCAFE;
    engine.Settings().traceShowTime = 1;
    engine.Settings().traceShowTimeFrequency = 48000000;
    engine.Shutdown();

    const std::string text = SettingsText();
    EXPECT_NE(text.find("[Other]\nTraceBufferSize=0x1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ETM_Cookie=" + kSignature + "\nETM_Reg_GeneralControl=0x00012C08\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ETM_Reg_AddressComparator16=0x0000CAFE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TraceBufferSize=0x00040000\nTraceShowTime=1\nTraceShowTimeFreq=48000000\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("stale"), std::string::npos);

    TdJTagTraceETM again(port, TdEtmProcessCodeView());
    ShownMessages::Instance().Clear();
    again.Initialize();
    EXPECT_EQ(again.Image()[TdEtmReg::TriggerEvent], 0x1234u);
    EXPECT_EQ(again.Image()[TdEtmReg::AddressComparatorValue + 15], 0xCAFEu);
    EXPECT_EQ(again.Settings().traceShowTimeFrequency, 48000000u);
    EXPECT_EQ(Warnings(31945), 0);
}

// Registers saved for an ETM of another configuration: one warning, the defaults, and the next
// save carries the new signature.
TEST_F(EtmEngine, ASettingsFileOfAnotherEtmGivesTheWarningAndTheDefaults)
{
    engine.Initialize();
    engine.Image()[TdEtmReg::TriggerEvent] = 0x1234;
    engine.Shutdown();

    port.registers[0x01] = kConfiguration + 1; // a third comparator pair
    TdJTagTraceETM other(port, TdEtmProcessCodeView());
    ShownMessages::Instance().Clear();
    other.Initialize();
    EXPECT_EQ(Warnings(31945), 1);
    EXPECT_EQ(other.Image()[TdEtmReg::TriggerEvent], 0x406Fu);
    other.Shutdown();
    EXPECT_NE(SettingsText().find("ETM_Cookie=ID100_217310101101100100111\n"), std::string::npos);

    // A value that does not parse: the defaults, silently.
    std::string text = SettingsText();
    text.replace(text.find("ETM_Reg_TriggerEvent=0x0000406F"), 31, "ETM_Reg_TriggerEvent=junk");
    std::ofstream(settingsPath) << text;
    ShownMessages::Instance().Clear();
    TdJTagTraceETM third(port, TdEtmProcessCodeView());
    third.Initialize();
    EXPECT_EQ(Warnings(31945), 0);
    EXPECT_EQ(third.Image()[TdEtmReg::TriggerEvent], 0x406Fu);
}

// No trace hardware fails the connect; without a settings file an interactive session is told,
// a batch run keeps the defaults.
TEST_F(EtmEngine, NoTraceHardwareAndNoSettingsFile)
{
    port.tracePresent = false;
    EXPECT_THROW(engine.Initialize(), DbuErrorException);
    EXPECT_NE(ShownMessages::Instance().All().find(LoadStr(31944)), std::string::npos);

    port.tracePresent = true;
    port.settingsPath.clear();
    EXPECT_NO_THROW(engine.Initialize());
    port.interactive = true;
    EXPECT_THROW(engine.Initialize(), DbuErrorException);
    EXPECT_NE(ShownMessages::Instance().All().find(LoadStr(31943)), std::string::npos);
}

// The capture format and the whole programming sequence of a start, with a start comparator
// and an excluding range: registers the ETM lacks are left alone, the programming bit goes last.
TEST_F(EtmEngine, StartProgramsCaptureFormatAndEveryRegisterTheEtmHas)
{
    engine.Initialize();
    engine.Settings().captureOn = true;
    engine.AddStartComparator(1, 0);
    engine.AddEnableComparator(2, 1, true);
    port.log.clear();
    engine.Start();

    EXPECT_EQ(port.Lines("C "), (std::vector<std::string>{"C 2", "C 18 0x10000", "C 32 0x69", "C 0"}));
    EXPECT_EQ(port.Lines("W "),
              (std::vector<std::string>{
                  "W 0x00=0x00012C08", "W 0x02=0x0000406F", "W 0x06=0x00000002", "W 0x07=0x00000000",
                  "W 0x08=0x0000006F", "W 0x09=0x03000002", "W 0x0A=0x01000000", "W 0x0B=0x00000008",
                  "W 0x0C=0x0000406F", "W 0x0D=0x00000000", "W 0x0E=0x00000000", "W 0x0F=0x00000000",
                  "W 0x10=0x00000000", "W 0x20=0x00000001", "W 0x11=0x00000000", "W 0x21=0x00000001",
                  "W 0x12=0x00000000", "W 0x22=0x00000001", "W 0x13=0x00000000", "W 0x23=0x00000001",
                  "W 0x30=0x00000000", "W 0x40=0x00000000", "W 0x50=0x00000000", "W 0x54=0x0002406F",
                  "W 0x58=0x0000406F", "W 0x68=0x00000000", "W 0x6C=0x00000000", "W 0x6F=0x00000000",
                  "W 0x78=0x00000400", "W 0x00=0x00012808"}));
    EXPECT_EQ(port.Lines("R "), (std::vector<std::string>{"R 0x04"}));

    // Stop: capture stopped, the sample count read, programming and port select set.
    port.log.clear();
    engine.Stop();
    EXPECT_EQ(port.Lines("W "), (std::vector<std::string>{"W 0x00=0x00012C08"}));
    EXPECT_EQ(port.Lines("C ").front(), "C 1");
    EXPECT_EQ(port.Lines("C ")[1], "C 16");

    // A second start does not resize, stops nothing that does not run.
    port.log.clear();
    engine.Start();
    EXPECT_EQ(port.Lines("C "), (std::vector<std::string>{"C 32 0x69", "C 0"}));
    port.log.clear();
    engine.Start();
    EXPECT_EQ(port.Lines("C "), (std::vector<std::string>{"C 1", "C 32 0x69", "C 0"}));
}

struct FormatCase
{
    uint32_t control;
    uint32_t idProtocol;
    uint32_t format;
};

TEST_F(EtmEngine, CaptureFormatFromPortSizeModeClockingAndProtocol)
{
    const FormatCase cases[] = {
        {0x00000C08, 0x0110, 0x41}, {0x00000C18, 0x0110, 0x42}, {0x00000C28, 0x0110, 0x44},
        {0x00000C38, 0x0110, 0x40}, {0x00010C08, 0x0110, 0x49}, {0x00020C08, 0x0110, 0x51},
        {0x00002C08, 0x0110, 0x61}, {0x00000C08, 0x2110, 0x81},
    };
    for (const FormatCase& c : cases)
    {
        port.registers[0x79] = c.idProtocol;
        engine.Initialize();
        engine.Settings().captureOn = true;
        engine.Image()[TdEtmReg::Control] = c.control;
        port.log.clear();
        engine.Start();
        EXPECT_EQ(port.Lines("C 32"), (std::vector<std::string>{RecordingPort::Text("C 32 0x%X", c.format)}))
            << std::hex << c.control;
        engine.Stop();
    }
}

// Comparators the ETM does not have are ignored; data comparators store value AND mask and
// the inverted mask.
TEST_F(EtmEngine, ComparatorsBeyondWhatTheEtmHasAreIgnored)
{
    engine.Initialize();
    engine.SetAddressComparator(3, 0x1000, 1, 4);
    engine.SetAddressComparator(4, 0x2000, 1, 2);
    engine.SetDataComparator(0, 0x12345678, 0x0000FFFF);
    engine.SetDataComparator(1, 0x1, 0x1);
    EXPECT_EQ(engine.Image()[TdEtmReg::AddressComparatorValue + 3], 0x1000u);
    EXPECT_EQ(engine.Image()[TdEtmReg::AddressAccessType + 3], 0x19u);
    EXPECT_EQ(engine.Image()[TdEtmReg::AddressComparatorValue + 4], 0u);
    EXPECT_EQ(engine.Image()[TdEtmReg::DataComparatorValue], 0x5678u);
    EXPECT_EQ(engine.Image()[TdEtmReg::DataComparatorMask], 0xFFFF0000u);
    EXPECT_EQ(engine.Image()[TdEtmReg::DataComparatorValue + 2], 0u);
    engine.ClearAddressComparator(3);
    EXPECT_EQ(engine.Image()[TdEtmReg::AddressAccessType + 3], 1u);
}

// A stop learns the probe's regions: a new serial is fetched, the same serial again is not; a
// region as large as the buffer drops the older ones; older regions shrink and move down as
// the newest overwrites them, and a fetch reads each unfetched region once, oldest first.
TEST_F(EtmEngine, RegionListFollowsWrapAndSerials)
{
    port.minimumCapacity = 0x100;
    port.maximumCapacity = 0x100;
    Started();
    port.buffer.assign(0x100, TdEtmSample{0, 0, 0});
    port.regions = {{0, 0x40, 1}};
    engine.Stop();
    engine.FetchAfterStop(0, 1);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_FALSE(buffers[0]->Continuation()) << "the oldest region was not fetched before";
    EXPECT_TRUE(buffers[0]->complete);
    EXPECT_TRUE(buffers[0]->stop);
    EXPECT_EQ(buffers[0]->samples.size(), 0x40u);

    // Two more regions, each new at its stop; the oldest was fetched before, so everything
    // fetched now continues it.
    engine.Start();
    port.regions = {{0x40, 0x80, 2}, {0, 0x40, 1}};
    engine.Stop();
    engine.Start();
    port.regions = {{0xC0, 0x40, 3}, {0x40, 0x80, 2}, {0, 0x40, 1}};
    engine.Stop();
    engine.FetchAfterStop(0, 0);
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_TRUE(buffers[1]->Continuation());
    EXPECT_TRUE(buffers[2]->Continuation());
    EXPECT_EQ(port.Lines("T "), (std::vector<std::string>{"T 0 64", "T 64 128", "T 192 64"}));

    // The same serial again: nothing new is fetched.
    engine.Start();
    engine.Stop();
    engine.FetchAfterStop(0, 0);
    EXPECT_EQ(buffers.size(), 3u);

    // A newest region of 0x80 pushed the oldest 0x80 samples out: region 1 is gone, region 2
    // keeps its last 0x40 samples at offset 0, region 3 moved down.
    engine.Start();
    port.regions = {{0x80, 0x80, 4}, {0x40, 0x40, 3}, {0x00, 0x40, 2}};
    engine.Stop();
    ASSERT_EQ(engine.Regions().size(), 3u);
    EXPECT_EQ(engine.Regions().back().serial, 2u);
    EXPECT_EQ(engine.Regions().back().offset, 0u);
    EXPECT_EQ(engine.Regions().back().count, 0x40u);
    EXPECT_EQ(std::next(engine.Regions().begin())->offset, 0x40u);
    engine.FetchAfterStop(0, 0);
    EXPECT_EQ(buffers.size(), 4u);
    EXPECT_EQ(port.Lines("T ").back(), "T 128 128");

    // A region that fills the whole buffer leaves only itself.
    engine.Start();
    port.regions = {{0, 0x100, 5}, {0, 0x10, 4}};
    engine.Stop();
    ASSERT_EQ(engine.Regions().size(), 1u);
    EXPECT_EQ(engine.Regions().front().serial, 5u);
}

// A probe that delivers no samples before the region is complete: the read ends instead of
// asking for ever, the samples read are kept in an incomplete buffer, and the user is told.
TEST_F(EtmEngine, AReadThatDeliversNothingEndsTheFetch)
{
    Started();
    port.buffer.assign(0x300, TdEtmSample{0, 0, 0});
    port.regions = {{0, 0x300, 1}};
    port.readStallsAt = 0x120;
    engine.Stop();
    engine.FetchAfterStop(0, 0);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_FALSE(buffers[0]->complete);
    EXPECT_EQ(buffers[0]->samples.size(), 0x120u);
    EXPECT_EQ(Shown((ResFormat(31947) % 0x120 % 0x300).Str()), 1) << ShownMessages::Instance().All();
    EXPECT_LE(port.Lines("T ").size(), 3u);

    // Nothing at all: no buffer.
    engine.Start();
    port.regions = {{0, 0x200, 2}};
    port.readStallsAt = 0;
    engine.Stop();
    engine.FetchAfterStop(0, 0);
    EXPECT_EQ(buffers.size(), 1u);
}

// Reads go in chunks of at most 0x10000 samples, from the region's offset on.
TEST_F(EtmEngine, LargeRegionsAreReadInChunks)
{
    port.maximumCapacity = 0x30000;
    engine.Initialize();
    engine.Settings().traceBufferSize = 0x30000;
    engine.Settings().captureOn = true;
    engine.Start();
    port.buffer.assign(0x30000, TdEtmSample{3, 0, 0});
    port.regions = {{0x100, 0x25000, 1}};
    engine.Stop();
    engine.FetchAfterStop(0, 0);
    EXPECT_EQ(port.Lines("T "), (std::vector<std::string>{"T 256 65536", "T 65792 65536", "T 131328 20480"}));
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_TRUE(buffers[0]->complete);
}

// A region the probe claims is larger than its buffer is refused with a message, not read.
TEST_F(EtmEngine, ARegionLargerThanTheProbesBufferIsRefused)
{
    Started();
    port.regions = {{0, 0x20000, 1}, {0, 0x10, 0}};
    engine.Stop();
    engine.FetchAfterStop(0, 0);
    EXPECT_TRUE(buffers.empty());
    EXPECT_TRUE(port.Lines("T ").empty());
    EXPECT_EQ(Shown((ResFormat(31951) % 0x20000 % 0x10000).Str()), 1) << ShownMessages::Instance().All();
}

// With collection off a run programs, stops and fetches nothing; the settings are still
// saved at the session's end.
TEST_F(EtmEngine, WithCollectionOffNothingRunsButTheSettingsAreSaved)
{
    engine.Initialize();
    port.log.clear();
    engine.RunConfigureMacro();
    engine.Start();
    engine.Stop();
    engine.FetchAfterStop(0, 0);
    EXPECT_TRUE(port.log.empty());
    engine.Shutdown();
    EXPECT_NE(SettingsText().find("ETM_Cookie="), std::string::npos);

    engine.Initialize();
    engine.Settings().channelOn = true;
    port.log.clear();
    engine.RunConfigureMacro();
    EXPECT_EQ(port.log, (std::vector<std::string>{"macro execConfigureTraceETM"}));
}

} // namespace
