// The flash loader manager running the board's real flash loader on a simulated board with its
// flash controller on. The manager works in its external mode here: the interface below reaches
// the board over its debug port (a probe's road without the driver), while the kernel stand-in
// gives the loader's symbols and converts the applications.
#include "../target/BoardFixture.h"
#include "FlashTestSupport.h"
#include "firmware/ZelFirmwarePaths.h"
#include "flash/DkFlashLoaderManager.h"
#include "flash/DkFlashTexts.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "runtime/ResString.h"
#include "target/SimBoard.h"
#include "target/SimDebugPort.h"
#include "target/SimImage.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

using namespace debugreg;
constexpr uint32_t kDebugKey = kKey | kDebugEn;
constexpr uint32_t kRegisterWrite = 1u << 16;
constexpr uint32_t kStackRegister = 13;

// The board behind the manager: memory over the debug port, the PC through the core's register
// transfer, and a run to the comparator at the break location. A test may have the loader's
// init answer something else, or the user abort at a stop.
class FlashBoardInterface : public DkFlash::LowLevelInterface
{
public:
    struct InitAnswer
    {
        uint32_t code = 0;
        std::string bufferText;
        uint32_t pageSize = 0;   // member 2
        uint32_t bufferSize = 0; // member 4
    };

    FlashBoardInterface(SimBoard& board, const SimImage& loader)
        : board_(board), port_(board), loader_(loader)
    {
        port_.Write32(kDhcsr, kDebugKey);
        port_.Write32(kDemcr, 1);
        port_.PulseReset();
        port_.Write32(kDhcsr, kDebugKey | kHalt);
    }

    int32_t Before(uint32_t) override { return 0; }
    int32_t PrepareDownload(const std::vector<DkFlash::RamRange>&) override { return 0; }
    int32_t FinishDownload() override { return 0; }
    int32_t After() override { return 0; }
    int32_t Read(const DkLocation& at, uint32_t count, uint8_t* buffer, const std::string& what) override
    {
        if (failBufferTextRead && what == "Read buffer as string")
        {
            std::fill(buffer, buffer + count, 'x');
            return -1;
        }
        return board_.ReadBlock(static_cast<uint32_t>(at.address), buffer, count) == count ? 0 : -1;
    }
    int32_t Write(const DkLocation& at, uint32_t count, const uint8_t* bytes, const std::string&) override
    {
        if (at.address == Symbol("FlashBufferStart"))
            bufferWriteEnd = std::max<uint64_t>(bufferWriteEnd, at.address + count);
        return board_.WriteBlock(static_cast<uint32_t>(at.address), bytes, count) == count ? 0 : -1;
    }
    int32_t SetEntry(const DkLocation& at) override
    {
        entry_ = static_cast<uint32_t>(at.address);
        WriteRegister(kStackRegister, 0x20008000);
        WriteRegister(kRegPc, entry_);
        return 0;
    }
    int32_t Run(const DkLocation& breakAt, BreakHook& hook, bool) override
    {
        port_.Write32(kDwtComp(0), static_cast<uint32_t>(breakAt.address));
        port_.Write32(kDwtFunction(0), 4);
        for (;;)
        {
            const bool init = entry_ == Symbol("FlashInitEntry");
            port_.Write32(kDhcsr, kDebugKey);
            if (!board_.WaitForHalt(50000000))
                return -1;
            ++stops;
            if (init)
                ++inits;
            if (abortAtStop && stops == *abortAtStop)
                return -4;
            if (init && !initAnswers.empty())
            {
                const InitAnswer answer = initAnswers.front();
                initAnswers.erase(initAnswers.begin());
                board_.WriteBlock(Symbol("theFlashParams") + 4,
                                  reinterpret_cast<const uint8_t*>(&answer.code), 4);
                board_.WriteBlock(Symbol("theFlashParams") + 8,
                                  reinterpret_cast<const uint8_t*>(&answer.pageSize), 4);
                board_.WriteBlock(Symbol("theFlashParams") + 16,
                                  reinterpret_cast<const uint8_t*>(&answer.bufferSize), 4);
                board_.WriteBlock(Symbol("FlashBufferStart"),
                                  reinterpret_cast<const uint8_t*>(answer.bufferText.c_str()),
                                  answer.bufferText.size() + 1);
            }
            if (!hook.OnBreak(0))
                return 0;
        }
    }

    uint32_t Symbol(const std::string& name) const { return loader_.Symbol(name).value_or(0); }

    std::vector<InitAnswer> initAnswers;
    std::optional<int> abortAtStop;
    bool failBufferTextRead = false;
    uint64_t bufferWriteEnd = 0;
    int stops = 0;
    int inits = 0;

private:
    void WriteRegister(uint32_t index, uint32_t value)
    {
        port_.Write32(kDcrdr, value);
        port_.Write32(kDcrsr, index | kRegisterWrite);
    }

    SimBoard& board_;
    SimDebugPort port_;
    const SimImage& loader_;
    uint32_t entry_ = 0;
};

class FlashLoaderRun : public ::testing::Test
{
protected:
    FlashLoaderRun()
        : board_(BoardConfig()), loader_(SimImage::FromElf(ZEL_FLASHLOADER_ELF)),
          firmware_(SimImage::FromElf(ZEL_FIRMWARE_ELF)), interface_(board_, loader_)
    {
    }

    void SetUp() override { ASSERT_EQ(BindKernel(sim_.Table()), DkOk); }

    static SimBoardConfig BoardConfig()
    {
        SimBoardConfig config;
        config.flashController = true;
        return config;
    }

    std::unique_ptr<DkFlashLoaderManager> Manager()
    {
        auto manager = std::make_unique<DkFlashLoaderManager>(
            [this](const std::string& text) { messages_.push_back(text); }, interface_, 0);
        EXPECT_TRUE(manager->LoadBoardFile(ZEL_FLASHLOADER_BOARD));
        return manager;
    }

    // Whether the board's flash holds every segment of the firmware.
    bool FlashHoldsFirmware()
    {
        for (const auto& segment : firmware_.Segments())
        {
            std::vector<uint8_t> flash(segment.bytes.size());
            board_.ReadBlock(segment.address, flash.data(), flash.size());
            if (flash != segment.bytes)
                return false;
        }
        return true;
    }

    std::vector<std::string> Warnings()
    {
        std::vector<std::string> lines;
        for (const KsLogLine& line : sim_.Model().LogLines())
            if (line.kind == 2)
                lines.push_back(line.text);
        return lines;
    }

    KernelSim sim_;
    SimBoard board_;
    SimImage loader_;
    SimImage firmware_;
    FlashBoardInterface interface_;
    std::vector<std::string> messages_;
};

TEST(FlashChecksum, IsTheCrcOfTheLoadersChecksumCalls)
{
    const std::string text = "123456789";
    EXPECT_EQ(DkFlashLoaderManager::Crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              0x31C3);
    EXPECT_EQ(DkFlashLoaderManager::Crc16(nullptr, 0), 0);
}

// The host's abort hook stands where the original polled the keyboard: asked at each look at a
// running loader (never in a quiet run), it stops the target and marks the run aborted; the
// kernel's stop notification ends the wait.
TEST_F(FlashLoaderRun, TheWaiterAsksTheAbortHookUnlessQuietAndEndsAtTheStopNotification)
{
    bool abortAsked = false;
    const FlashAbortHook before = SetFlashAbortHook([&abortAsked] { return abortAsked; });
    struct Case
    {
        const char* name;
        bool quiet;
        bool abortAsked;
        bool aborted;
    };
    for (const Case c : {Case{"nobody asks", false, false, false}, Case{"the user asks", false, true, true},
                         Case{"a quiet run", true, true, false}})
    {
        SCOPED_TRACE(c.name);
        abortAsked = c.abortAsked;
        const size_t stopsBefore = sim_.Recorder().CallsTo(DkKop_Exec_Stop).size();
        PrefixProgramWaiter waiter(c.quiet);
        EXPECT_TRUE(waiter.Poll());
        EXPECT_EQ(waiter.Aborted(), c.aborted);
        EXPECT_EQ(sim_.Recorder().CallsTo(DkKop_Exec_Stop).size() - stopsBefore, c.aborted ? 1u : 0u);
        waiter.Notify(1);
        EXPECT_TRUE(waiter.Poll()) << "only the stop ends the wait";
        waiter.Notify(0);
        EXPECT_FALSE(waiter.Poll());
        waiter.Reset();
        EXPECT_FALSE(waiter.Aborted());
    }
    SetFlashAbortHook(before);
}

TEST_F(FlashLoaderRun, ADownloadProgramsTheApplicationThroughTheLoaderAndChecksIt)
{
    // A project folder without the trace switch: nothing is written into it.
    FlashTempFolder project;
    UxIndexedArgVarExpander::Set("flashrun", "PROJ_DIR", project.Path().string());
    auto manager = Manager();
    ASSERT_EQ(manager->Download(ZEL_FIRMWARE_ELF), 0) << (messages_.empty() ? "" : messages_.front());
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(FlashHoldsFirmware());
    EXPECT_GT(board_.FlashPageErases(), 0u);
    EXPECT_GT(board_.FlashWordsProgrammed(), 0u);
    EXPECT_EQ(manager->VerifyImage(ZEL_FIRMWARE_ELF), 0);
    // Init, one stop per transaction and checksum, sign-off.
    EXPECT_GE(interface_.stops, 4);
    // The simple-code files never go beside the user's files.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(ZEL_FIRMWARE_ELF).replace_extension(".sim")));
    EXPECT_TRUE(std::filesystem::is_empty(project.Path()));
    UxIndexedArgVarExpander::Remove("flashrun", "PROJ_DIR");
}

TEST_F(FlashLoaderRun, ErasingRunsTheSelectedPassesOnlyAndAStandalonePassCannotErase)
{
    auto manager = Manager();
    const size_t infosBefore = sim_.Model().LogLines().size();
    EXPECT_EQ(manager->EraseSelected({}), 0);
    EXPECT_EQ(interface_.stops, 0);
    EXPECT_EQ(sim_.Model().LogLines().back().text, LoadStr(DkFlashText::kErased));
    EXPECT_EQ(sim_.Model().LogLines().size(), infosBefore + 1);
    FlashPass standalone;
    standalone.loaderPath = "loader.elf";
    manager->SetPasses({standalone});
    EXPECT_EQ(manager->ErasePass(0), -1);
    EXPECT_EQ(messages_, std::vector<std::string>{
                             (ResFormat(DkFlashText::kStandaloneCannotErase) % "loader.elf").Str()});
}

TEST_F(FlashLoaderRun, ARelocationPastTheEndOfTheAddressSpaceIsRefused)
{
    auto manager = Manager();
    std::vector<FlashPass> passes = {FlashPass{}};
    passes[0].kind = 1;
    passes[0].loaderPath =
        std::filesystem::path(ZEL_FLASHLOADER_BOARD).replace_filename("SimBoardLoader.flash").string();
    passes[0].hasOffset = true;
    passes[0].offset = 0xF8000000;
    manager->SetPasses(passes);
    EXPECT_EQ(manager->Download(ZEL_FIRMWARE_ELF), -1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_.front().rfind("Relocating the record at 0x8000000", 0), 0u) << messages_.front();
    EXPECT_EQ(board_.FlashWordsProgrammed(), 0u);
}

TEST_F(FlashLoaderRun, AWordTheControllerFailedToProgramIsACheckSumMismatchOfItsRecord)
{
    const auto& first = firmware_.Segments().front();
    board_.FailFlashProgramAt(first.address + 0x20);
    auto manager = Manager();
    EXPECT_EQ(manager->Download(ZEL_FIRMWARE_ELF), -1);
    ASSERT_EQ(messages_.size(), 1u);
    char last[16];
    std::snprintf(last, sizeof last, "%X", static_cast<unsigned>(first.address + first.bytes.size() - 1));
    EXPECT_EQ(messages_.front(),
              (ResFormat(DkFlashText::kChecksumMismatch) % "8000000" % std::string(last)).Str());
    EXPECT_NE(manager->VerifyImage(ZEL_FIRMWARE_ELF), 0);
}

TEST_F(FlashLoaderRun, TheLoadersInitAnswersDecideHowThePassGoesOn)
{
    // A dictionary whose key names the board's own device file.
    FlashTempFolder toolkit;
    const std::string device =
        std::filesystem::path(ZEL_FLASHLOADER_BOARD).replace_filename("SimBoardLoader.flash");
    toolkit.Write("config/flashloader/test.flashdict",
                  "<?xml version=\"1.0\"?><loaders><loader><key>Board256K</key><path>" + device +
                      "</path></loader></loaders>");
    UxIndexedArgVarExpander::Set("flashrun", "TOOLKIT_DIR", toolkit.Path().string());
    struct Case
    {
        const char* name;
        std::vector<FlashBoardInterface::InitAnswer> answers;
        bool eraseOnly;
        int16_t result;
        std::string message;
        int inits;
        bool failBufferTextRead = false;
    };
    const Case cases[] = {
        {"a key the loader's buffer could not give",
         {{2, "Board256K"}},
         false,
         -1,
         LoadStr(DkFlashText::kBufferTextUnread),
         1,
         true},
        {"a page size of 0", {{0x40000, "", 0}}, false, -1, LoadStr(DkFlashText::kPageSizeZero), 1},
        {"a buffer larger than the loader's", {{0x20000, "", 0, 0x100000}}, false, 0, "", 1},
        {"a known key restarts with its device", {{2, "Board256K"}}, false, 0, "", 2},
        {"an unknown key",
         {{2, "NoSuchDevice"}},
         false,
         -1,
         (ResFormat(DkFlashText::kUnknownOverrideKey) % "NoSuchDevice").Str(),
         1},
        {"all done outside erase-only", {{3, ""}}, false, -1, LoadStr(DkFlashText::kLoaderFailed), 1},
        {"all done while erasing", {{3, ""}}, true, 0, "", 1},
        {"a failed init", {{1, ""}}, false, -1, LoadStr(DkFlashText::kLoaderFailed), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        messages_.clear();
        interface_.inits = 0;
        interface_.initAnswers = c.answers;
        interface_.failBufferTextRead = c.failBufferTextRead;
        interface_.bufferWriteEnd = 0;
        auto manager = Manager();
        const uint64_t erasesBefore = board_.FlashPageErases();
        const int16_t result = c.eraseOnly ? manager->ErasePass(0) : manager->Download(ZEL_FIRMWARE_ELF);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(messages_,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(interface_.inits, c.inits);
        if (c.eraseOnly)
            EXPECT_EQ(board_.FlashPageErases(), erasesBefore) << "init said it had done everything";
        if (c.result == 0 && !c.eraseOnly)
            EXPECT_TRUE(FlashHoldsFirmware());
        // Whatever the loader asks for, the host writes inside the loader's buffer.
        EXPECT_LE(interface_.bufferWriteEnd, interface_.Symbol("FlashBufferEnd"));
    }
    UxIndexedArgVarExpander::Remove("flashrun", "TOOLKIT_DIR");
}

TEST_F(FlashLoaderRun, PassIndicesAndAbortsAnswerWithoutAMessage)
{
    auto manager = Manager();
    FlashPassLayout layout;
    EXPECT_EQ(manager->RunPass(manager->GetPassCount(), nullptr), -1);
    EXPECT_EQ(manager->TryPass(manager->GetPassCount(), layout), -1);
    ASSERT_EQ(manager->Convert(ZEL_FIRMWARE_ELF), 0);
    // The user aborts at the loader's third stop.
    interface_.abortAtStop = 3;
    EXPECT_EQ(manager->RunPass(0, nullptr), -4);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(manager->Download(std::vector<std::string>{}), -1);
}

TEST_F(FlashLoaderRun, AnApplicationThePassesDoNotCoverWhollyIsRefusedBeforeAnythingIsProgrammed)
{
    struct Case
    {
        const char* name;
        std::vector<FlashPass> passes;
        std::string message;
        bool warned;
    };
    FlashPass whole;
    whole.kind = 1;
    whole.loaderPath = "unused.flash";
    FlashPass cut = whole;
    cut.hasRange = true;
    cut.rangeName = "CODE";
    cut.rangeStart = 0x08000000;
    cut.rangeEnd = 0x0800000F;
    FlashPass lowerCase = cut;
    lowerCase.rangeName = "code";
    const Case cases[] = {
        {"two passes, one without range", {cut, whole}, LoadStr(DkFlashText::kPassWithoutRange), false},
        {"a range that cuts a record", {cut}, LoadStr(DkFlashText::kPlacementFailed), true},
        {"a kind in lower case",
         {lowerCase},
         (ResFormat(DkFlashText::kUnknownSegmentKind) % "code" % "8000000" % "800000F").Str(),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        messages_.clear();
        auto manager = Manager();
        manager->SetPasses(c.passes);
        const size_t warningsBefore = Warnings().size();
        EXPECT_EQ(manager->Download(ZEL_FIRMWARE_ELF), -1);
        EXPECT_EQ(messages_, std::vector<std::string>{c.message});
        EXPECT_EQ(Warnings().size() > warningsBefore, c.warned);
        EXPECT_EQ(board_.FlashWordsProgrammed(), 0u);
    }
}

TEST_F(FlashLoaderRun, ALoaderWithoutItsEntriesIsRefusedByName)
{
    FlashTempFolder folder;
    const std::string device = folder.Write(
        "NoLoader.flash", "<?xml version=\"1.0\"?><flash_device><exe>" + std::string(ZEL_FIRMWARE_ELF) +
                              "</exe><flash_base>0x08000000</flash_base><page>2048</page>"
                              "<block>128 0x800</block></flash_device>");
    const std::string boardFile = folder.Write(
        "NoLoader.board", "<?xml version=\"1.0\"?><flash_board><pass><loader>" + device +
                              "</loader><range>CODE 0x08000000 0x0803FFFF</range></pass></flash_board>");
    DkFlashLoaderManager manager([this](const std::string& text) { messages_.push_back(text); }, interface_,
                                 0);
    ASSERT_TRUE(manager.LoadBoardFile(boardFile));
    EXPECT_EQ(manager.Download(ZEL_FIRMWARE_ELF), -1);
    EXPECT_EQ(messages_,
              std::vector<std::string>{(ResFormat(DkFlashText::kSymbolMissing) % "FlashInitEntry").Str()});
    EXPECT_EQ(interface_.stops, 0);
}

} // namespace
