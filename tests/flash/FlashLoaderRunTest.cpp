// The flash loader manager running the board's real flash loader on a simulated board with its
// flash controller on. The manager works in its external mode here: the interface below reaches
// the board over its debug port (a probe's road without the driver), while the kernel stand-in
// gives the loader's symbols and converts the applications.
#include "../common/ZelOwnProcess.h"
#include "../target/BoardFixture.h"
#include "FlashTestSupport.h"
#include "firmware/ZelFirmwarePaths.h"
#include "flash/DkFlashLoaderImpl.h"
#include "flash/DkFlashLoaderManager.h"
#include "flash/DkFlashTexts.h"
#include "flash/FlashDescriptionFiles.h"
#include "flash/FlashTrace.h"
#include "flash/SimpleCodeImage.h"
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernel/KsSessionNotifications.h"
#include "kernelapi/DkExecution.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkValue.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxTimestamps.h"
#include "runtime/GeCoreRunTime.h"
#include "runtime/ResString.h"
#include "target/SimBoard.h"
#include "target/SimDebugPort.h"
#include "target/SimImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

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
    int32_t PrepareDownload(const std::vector<DkFlash::RamRange>& ranges) override
    {
        ramRanges = ranges;
        return 0;
    }
    int32_t FinishDownload() override { return 0; }
    int32_t After() override { return 0; }
    int32_t Read(const DkLocation& at, uint32_t count, uint8_t* buffer, const std::string& what) override
    {
        if (what == "Blank check")
            blankCheckReads.push_back({at.address, count});
        if (failBufferTextRead && what == "Read buffer as string")
        {
            std::fill(buffer, buffer + count, 'x');
            return -1;
        }
        return board_.ReadBlock(static_cast<uint32_t>(at.address), buffer, count) == count ? 0 : -1;
    }
    int32_t Write(const DkLocation& at, uint32_t count, const uint8_t* bytes,
                  const std::string& what) override
    {
        if (what.rfind("Setup Flash", 0) == 0)
            bufferWriteEnd = std::max<uint64_t>(bufferWriteEnd, at.address + count);
        if (what == "Download flash exe")
            downloadStarts.push_back(at.address);
        if (failRestore && what == "Restore saved RAM")
            return -1;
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
            {
                ++inits;
                if (atInit)
                    atInit();
            }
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
    // Looks at the board when the loader's init stopped.
    std::function<void()> atInit;
    std::vector<DkFlash::RamRange> ramRanges;
    std::vector<uint64_t> downloadStarts;
    // {address, count} of each read of a blank check.
    std::vector<std::pair<uint64_t, uint32_t>> blankCheckReads;
    bool failRestore = false;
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

    void SetUp() override
    {
        ASSERT_EQ(BindKernel(sim_.Table()), DkOk);
        // The kernel's own reads and writes (expressions, variables) reach the board as well.
        RoutedBoard() = &board_;
        routeEntries_.DbMemoryRead = &ReadRoutedBoard;
        routeEntries_.DbMemoryWrite = &WriteRoutedBoard;
        sim_.Target().Route().RouteToDriver(&routeEntries_);
    }
    void TearDown() override
    {
        sim_.Target().Route().RouteToDriver(nullptr);
        RoutedBoard() = nullptr;
    }

    static SimBoard*& RoutedBoard()
    {
        static SimBoard* board = nullptr;
        return board;
    }
    static int16_t ReadRoutedBoard(uint32_t, const DkLocation* at, uint32_t count, uint8_t* buffer, uint8_t*)
    {
        return RoutedBoard() &&
                       RoutedBoard()->ReadBlock(static_cast<uint32_t>(at->address), buffer, count) == count
                   ? int16_t{0}
                   : int16_t{-1};
    }
    static int16_t WriteRoutedBoard(uint32_t, const DkLocation* at, uint32_t count, const uint8_t* bytes,
                                    uint8_t*)
    {
        return RoutedBoard() &&
                       RoutedBoard()->WriteBlock(static_cast<uint32_t>(at->address), bytes, count) == count
                   ? int16_t{0}
                   : int16_t{-1};
    }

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

    // A file beside the board's loader.
    static std::string LoaderFile(const char* name)
    {
        return std::filesystem::path(ZEL_FLASHLOADER_BOARD).replace_filename(name).string();
    }

    // A dictionary in a toolkit folder whose key "Board256K" names a device file of the toolkit's
    // that describes the board's flash and loader as the board's own does (a device a pass has
    // not run before: an override that names the pass's own device again leads back to it).
    static void OverrideDictionary(const FlashTempFolder& toolkit, const char* owner)
    {
        std::string device = FlashFileText(LoaderFile("SimBoardLoader.flash"));
        const std::string exe = "<exe>SimBoardLoader.elf</exe>";
        device.replace(device.find(exe), exe.size(), "<exe>" + LoaderFile("SimBoardLoader.elf") + "</exe>");
        const std::string path = toolkit.Write("config/flashloader/Board256K.flash", device);
        toolkit.Write("config/flashloader/test.flashdict",
                      "<?xml version=\"1.0\"?><loaders><loader><key>Board256K</key><path>" + path +
                          "</path></loader></loaders>");
        UxIndexedArgVarExpander::Set(owner, "TOOLKIT_DIR", toolkit.Path().string());
    }

    uint32_t ReadBoardWord(uint32_t address)
    {
        uint32_t word = 0;
        board_.ReadBlock(address, reinterpret_cast<uint8_t*>(&word), 4);
        return word;
    }
    std::string ReadBoardText(uint32_t address)
    {
        std::string text;
        for (uint8_t byte = 0; board_.ReadBlock(address++, &byte, 1) == 1 && byte != 0;)
            text += static_cast<char>(byte);
        return text;
    }

    KernelSim sim_;
    DkDriverFunctions routeEntries_{};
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

// With the trace switched on in the project folder, the pass's trace times each loader call and
// the pass (CPU and elapsed, in the time utility's form), and the framework's time-stamp log "F"
// has the conversion and the pass.
TEST_F(FlashLoaderRun, ATracedDownloadTimesItsCallsAndThePassAndStampsThem)
{
    ZEL_IN_OWN_PROCESS();
    FlashTempFolder project;
    project.Write("flash0.trace", "");
    UxIndexedArgVarExpander::Set("flashrun", "PROJ_DIR", project.Path().string());
    const size_t stampsBefore = UxTimestampLines("F").size();
    auto manager = Manager();
    ASSERT_EQ(manager->Download(ZEL_FIRMWARE_ELF), 0) << (messages_.empty() ? "" : messages_.front());
    const std::string trace = FlashFileText((project.Path() / "flash0.trace").string());
    const std::string number = " *[0-9]+\\.";
    EXPECT_TRUE(std::regex_search(trace, std::regex("\n  timing\\(init\\):" + number + "[0-9]{4} \\(CPU\\)" +
                                                    number + "[0-9]{4} \\(elapsed\\)\n")))
        << trace;
    // "%6.2f (CPU) %6.2f (elapsed)": each figure at least six characters wide.
    EXPECT_TRUE(std::regex_search(
        trace, std::regex("\nDuration: [ 0-9]{2}[0-9]\\.[0-9]{2} \\(CPU\\) [ 0-9]{2}[0-9]\\."
                          "[0-9]{2} \\(elapsed\\)\n  of which on target:" +
                          number + "[0-9]{4} \\(CPU\\)" + number + "[0-9]{4} \\(elapsed\\)\n")))
        << trace;
    const std::vector<UxTimestampLine> stamps = UxTimestampLines("F");
    ASSERT_EQ(stamps.size(), stampsBefore + 3);
    EXPECT_EQ(stamps[stampsBefore].text, "Converting " ZEL_FIRMWARE_ELF);
    EXPECT_EQ(stamps[stampsBefore + 1].text, "Starting flash pass");
    EXPECT_EQ(stamps[stampsBefore + 2].text, "Finishing flash pass");
    EXPECT_LE(stamps[stampsBefore].seconds, stamps[stampsBefore + 2].seconds);
    // Whether two files convert does not matter here (one program twice overlaps itself).
    manager->Convert(std::vector<std::string>{ZEL_FIRMWARE_ELF, ZEL_FIRMWARE_ELF});
    EXPECT_EQ(UxTimestampLines("F").back().text, "Converting " ZEL_FIRMWARE_ELF " and 1 additional file(s)");
    UxIndexedArgVarExpander::Remove("flashrun", "PROJ_DIR");
    SetFlashTraceOn(false);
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

// Erasing every pass reaches a pass past the 32 a selection can name: here the 33rd, which cannot
// erase, so the erase of every pass fails rather than stop at the 32nd and say it erased all.
TEST_F(FlashLoaderRun, ErasingEveryPassReachesPassesPastTheThirtySecond)
{
    auto manager = Manager();
    FlashPass fragment;
    fragment.kind = 1;
    fragment.loaderPath = LoaderFile("SimBoardLoader.flash");
    FlashPass standalone;
    standalone.loaderPath = "loader.elf";
    std::vector<FlashPass> passes(32, fragment);
    passes.push_back(standalone);
    manager->SetPasses(passes);
    messages_.clear();
    EXPECT_EQ(manager->EraseAll(), -1);
    EXPECT_EQ(messages_, std::vector<std::string>{
                             (ResFormat(DkFlashText::kStandaloneCannotErase) % "loader.elf").Str()});
}

TEST_F(FlashLoaderRun, ARelocationPastTheEndOfTheAddressSpaceIsRefused)
{
    auto manager = Manager();
    std::vector<FlashPass> passes = {FlashPass{}};
    passes[0].kind = 1;
    passes[0].loaderPath = LoaderFile("SimBoardLoader.flash");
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
    FlashTempFolder toolkit;
    OverrideDictionary(toolkit, "flashrun");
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
        {"a key that leads back to a device the pass ran",
         {{2, "Board256K"}, {2, "Board256K"}},
         false,
         -1,
         (ResFormat(DkFlashText::kOverrideCycle) %
          (LoaderFile("SimBoardLoader.flash") + " -> key Board256K -> " +
           (toolkit.Path() / "config/flashloader/Board256K.flash").string() + " -> key Board256K -> " +
           (toolkit.Path() / "config/flashloader/Board256K.flash").string()))
             .Str(),
         2},
        {"an unknown key",
         {{2, "NoSuchDevice"}},
         false,
         -1,
         (ResFormat(DkFlashText::kUnknownOverrideKey) % "NoSuchDevice").Str(),
         1},
        {"all done outside erase-only", {{3, ""}}, false, -1, LoadStr(DkFlashText::kLoaderFailed), 1},
        {"all done while erasing", {{3, ""}}, true, 0, "", 1},
        {"a failed init", {{1, ""}}, false, -1, LoadStr(DkFlashText::kLoaderFailed), 1},
        // A layout no flash can have is refused with why, before its blocks are made one by one.
        {"a layout of more blocks than any flash has",
         {{0x10000, "1048577 0x10"}},
         false,
         -1,
         (ResFormat(DkFlashText::kBadLayoutItemBecause) % "1048577 0x10" %
          (ResFormat(DkFlashText::kTooManyBlocks) % kMostFlashBlocks).Str())
             .Str(),
         1},
        {"a layout past the end of the address space",
         {{0x10000, "64 0x800, 4294967295 0x1"}},
         false,
         -1,
         (ResFormat(DkFlashText::kBadLayoutItemBecause) % "4294967295 0x1" %
          (ResFormat(DkFlashText::kPastAddressSpace) % "08020000").Str())
             .Str(),
         1},
        {"a layout that goes on after the end of the address space",
         {{0x10000, "1 0xF8000000, 4 0x800"}},
         false,
         -1,
         (ResFormat(DkFlashText::kBadLayoutItemBecause) % "4 0x800" %
          (ResFormat(DkFlashText::kPastAddressSpace) % "100000000").Str())
             .Str(),
         1},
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
        std::vector<std::string> messages;
        std::vector<std::string> warnings;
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
    // The firmware's records are CODE 0x08000000 - 0x08000287 and 0x08000288 - 0x080002AF: the
    // first half of the first record taken twice makes up, in its count, for its second half
    // taken by none.
    FlashPass firstHalf = cut;
    firstHalf.rangeEnd = 0x08000143;
    FlashPass rest = cut;
    rest.rangeStart = 0x08000288;
    rest.rangeEnd = 0x0803FFFF;
    const std::string prefix = LoadStr(DkFlashText::kPlacementPrefix);
    const std::string twice = (ResFormat(DkFlashText::kPlacedTwice) % "CODE:[0x08000000,0x08000143]").Str();
    const Case cases[] = {
        {"two passes, one without range", {cut, whole}, {LoadStr(DkFlashText::kPassWithoutRange)}, {}},
        {"a range that cuts a record",
         {cut},
         {LoadStr(DkFlashText::kPlacementFailed)},
         {prefix + (ResFormat(DkFlashText::kNotPlacedParts) % 632 % 648 % "CODE:[0x08000000,0x08000287]" %
                    "CODE:[0x08000010,0x08000287]")
                       .Str(),
          prefix + (ResFormat(DkFlashText::kNotPlaced) % 40 % 40 % "CODE:[0x08000288,0x080002AF]").Str()}},
        {"bytes taken twice where as many are taken by none",
         {firstHalf, firstHalf, rest},
         {twice, LoadStr(DkFlashText::kPlacementFailed)},
         {prefix + twice, prefix + (ResFormat(DkFlashText::kNotPlacedParts) % 324 % 648 %
                                    "CODE:[0x08000000,0x08000287]" % "CODE:[0x08000144,0x08000287]")
                                       .Str()}},
        {"a kind in lower case",
         {lowerCase},
         {(ResFormat(DkFlashText::kUnknownSegmentKind) % "code" % "8000000" % "800000F").Str()},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        messages_.clear();
        auto manager = Manager();
        manager->SetPasses(c.passes);
        const size_t warningsBefore = Warnings().size();
        EXPECT_EQ(manager->Download(ZEL_FIRMWARE_ELF), -1);
        EXPECT_EQ(messages_, c.messages);
        const std::vector<std::string> warnings = Warnings();
        EXPECT_EQ(std::vector<std::string>(warnings.begin() + static_cast<std::ptrdiff_t>(warningsBefore),
                                           warnings.end()),
                  c.warnings);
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

// A loader that takes arguments gets them as a C program's argc and argv: the texts one after
// another in its __argvbuf, each element of __argv pointing at its text. The device's arguments
// come before the pass's. Arguments the loader's arrays cannot hold are refused before init.
TEST_F(FlashLoaderRun, ALoadersArgumentsReachItAsArgcAndArgv)
{
    FlashTempFolder folder;
    const std::string loaderElf = LoaderFile("SimBoardLoader.elf");
    const std::string device =
        folder.Write("WithArgs.flash",
                     "<?xml version=\"1.0\"?><flash_device><exe>" + loaderElf +
                         "</exe><args>--device-first</args><flash_base>0x08000000</flash_base>"
                         "<page>2048</page><block>128 0x800</block><aggregate>1</aggregate></flash_device>");
    struct Case
    {
        const char* name;
        std::vector<std::string> passArguments;
        int16_t result;
        std::string message;
    };
    const std::string name = ZEL_FIRMWARE_ELF;
    const std::string tooLong(300, 'x');
    const Case cases[] = {
        {"the device's and the pass's", {"speed=fast", "--verify"}, 0, ""},
        {"the device's only", {}, 0, ""},
        {"more than __argv holds",
         {"1", "2", "3", "4", "5", "6", "7", "8"},
         -3,
         (ResFormat(DkFlashText::kArgumentError) % name % (ResFormat(DkFlashText::kArgvTooShort) % 9).Str())
             .Str()},
        {"more text than __argvbuf holds",
         {tooLong},
         -3,
         (ResFormat(DkFlashText::kArgumentError) % name %
          (ResFormat(DkFlashText::kArgvBufTooShort) % 316).Str())
             .Str()},
    };
    // What the loader finds when its init runs (the RAM is given back after the pass).
    std::vector<std::string> seenArguments;
    bool pointersInOrder = true;
    interface_.atInit = [&]
    {
        const uint32_t argc = ReadBoardWord(interface_.Symbol("__argc"));
        seenArguments.clear();
        uint32_t next = interface_.Symbol("__argvbuf");
        for (uint32_t i = 0; i < argc && i < 8; ++i)
        {
            const uint32_t text = ReadBoardWord(interface_.Symbol("__argv") + 4 * i);
            pointersInOrder = pointersInOrder && text == next;
            seenArguments.push_back(ReadBoardText(text));
            next += static_cast<uint32_t>(seenArguments.back().size() + 1);
        }
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        messages_.clear();
        interface_.inits = 0;
        seenArguments.clear();
        pointersInOrder = true;
        FlashPass pass;
        pass.kind = 1;
        pass.loaderPath = device;
        pass.loaderArguments = c.passArguments;
        auto manager = Manager();
        manager->SetPasses({pass});
        EXPECT_EQ(manager->Download(ZEL_FIRMWARE_ELF), c.result);
        EXPECT_EQ(messages_,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        if (c.result != 0)
        {
            EXPECT_EQ(interface_.inits, 0) << "refused before the loader's init";
            continue;
        }
        std::vector<std::string> expected = {"--device-first"};
        expected.insert(expected.end(), c.passArguments.begin(), c.passArguments.end());
        EXPECT_EQ(seenArguments, expected);
        EXPECT_TRUE(pointersInOrder);
        EXPECT_TRUE(FlashHoldsFirmware());
    }
    interface_.atInit = nullptr;
}

// The free form takes one argument a line, trimmed, empty lines dropped, and writes them into
// the loader the kernel has loaded; a program without __argc is refused with the loader's name.
TEST_F(FlashLoaderRun, StuffedArgumentsAreTheTextsLinesAndAProgramWithoutArgcIsRefused)
{
    const std::string loaderElf = LoaderFile("SimBoardLoader.elf");
    std::string error;
    ASSERT_TRUE(sim_.Target().LoadSymbols(loaderElf, error)) << error;
    const auto record = [this](const std::string& text) { messages_.push_back(text); };
    EXPECT_EQ(StuffArguments("  first \n\n\t second one\t\n \n", "SimBoardLoader", record), 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ReadBoardWord(interface_.Symbol("__argc")), 2u);
    EXPECT_EQ(ReadBoardText(ReadBoardWord(interface_.Symbol("__argv"))), "first");
    EXPECT_EQ(ReadBoardText(ReadBoardWord(interface_.Symbol("__argv") + 4)), "second one");

    ASSERT_TRUE(sim_.Target().LoadSymbols(ZEL_FIRMWARE_ELF, error)) << error;
    EXPECT_EQ(StuffArguments("one", "firmware", record), -3);
    EXPECT_EQ(messages_, std::vector<std::string>{(ResFormat(DkFlashText::kArgumentError) % "firmware" %
                                                   LoadStr(DkFlashText::kArgcNotEvaluated))
                                                      .Str()});
    EXPECT_EQ(StuffArguments("one", "firmware", nullptr), -3) << "no callback, still the code";
}

// In external mode the loader's download overwrites target RAM the user's program owns: it is
// saved before the download and written back after the pass, whether the pass succeeds, starts
// over with another device, or fails.
TEST_F(FlashLoaderRun, TheRamAnExternalLoaderOverwritesIsGivenBack)
{
    FlashTempFolder toolkit;
    OverrideDictionary(toolkit, "flashram");
    constexpr uint32_t kRam = 0x20004000;
    constexpr uint32_t kRamSize = 0x4000;
    struct Case
    {
        const char* name;
        std::vector<FlashBoardInterface::InitAnswer> answers;
        bool failRestore;
        int16_t result;
        std::string message;
    };
    const Case cases[] = {
        {"a pass that succeeds", {}, false, 0, ""},
        {"a pass that starts over with another device", {{2, "Board256K"}}, false, 0, ""},
        {"a pass whose loader fails", {{1, ""}}, false, -1, LoadStr(DkFlashText::kLoaderFailed)},
        {"RAM that cannot be written back", {}, true, -1, LoadStr(DkFlashText::kRamNotRestored)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        messages_.clear();
        interface_.initAnswers = c.answers;
        interface_.failRestore = c.failRestore;
        interface_.downloadStarts.clear();
        std::vector<uint8_t> before(kRamSize);
        for (size_t i = 0; i < before.size(); ++i)
            before[i] = static_cast<uint8_t>(i * 7 + 3);
        board_.WriteBlock(kRam, before.data(), before.size());
        auto manager = Manager();
        EXPECT_EQ(manager->Download(ZEL_FIRMWARE_ELF), c.result);
        EXPECT_EQ(messages_,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // Every segment of the loader lay in a range the interface was told of before it.
        ASSERT_FALSE(interface_.downloadStarts.empty());
        for (const uint64_t start : interface_.downloadStarts)
            EXPECT_TRUE(std::any_of(interface_.ramRanges.begin(), interface_.ramRanges.end(),
                                    [start](const DkFlash::RamRange& range)
                                    { return range.start.address <= start && start < range.end.address; }))
                << std::hex << start;
        if (c.failRestore)
            continue;
        std::vector<uint8_t> after(kRamSize);
        board_.ReadBlock(kRam, after.data(), after.size());
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
                ADD_FAILURE() << "RAM at 0x" << std::hex << kRam + i << " not given back";
    }
    interface_.failRestore = false;
    UxIndexedArgVarExpander::Remove("flashram", "TOOLKIT_DIR");
}

// A trial pass runs only the loader's init and hands back the layout it then knows: the device
// file's, or what the loader's init reported instead. Nothing is erased or programmed, and the
// loader is unloaded afterwards.
TEST_F(FlashLoaderRun, ATrialPassRunsOnlyTheInitAndAnswersTheLayoutItReported)
{
    struct Case
    {
        const char* name;
        std::vector<FlashBoardInterface::InitAnswer> answers;
        uint32_t pageSize;
        std::vector<FlashLayoutEntry> layout;
    };
    const Case cases[] = {
        {"the device's layout", {}, 2048, {{128, 0x800}}},
        {"a layout and page size the init reported",
         {{0x50000, "64 0x800, 0 0x10000, 16 0x1000", 1024}},
         1024,
         {{64, 0x800}, {0, 0x10000}, {16, 0x1000}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        messages_.clear();
        interface_.inits = 0;
        interface_.initAnswers = c.answers;
        auto manager = Manager();
        FlashPassLayout layout;
        ASSERT_EQ(manager->TryPass(0, layout), 0) << (messages_.empty() ? "" : messages_.front());
        EXPECT_EQ(interface_.inits, 1);
        EXPECT_EQ(interface_.stops, interface_.inits) << "no call after init";
        interface_.stops = 0;
        EXPECT_EQ(layout.flashBase, 0x08000000u);
        EXPECT_EQ(layout.pageSize, c.pageSize);
        ASSERT_EQ(layout.layout.size(), c.layout.size());
        for (size_t i = 0; i < c.layout.size(); ++i)
        {
            EXPECT_EQ(layout.layout[i].count, c.layout[i].count) << i;
            EXPECT_EQ(layout.layout[i].size, c.layout[i].size) << i;
        }
        EXPECT_EQ(board_.FlashPageErases(), 0u);
        EXPECT_EQ(board_.FlashWordsProgrammed(), 0u);
        EXPECT_FALSE(sim_.Programs().Current().has_value()) << "the loader stays loaded";
    }
    FlashPass standalone;
    standalone.loaderPath = "loader.elf";
    auto manager = Manager();
    manager->SetPasses({standalone});
    FlashPassLayout layout;
    messages_.clear();
    EXPECT_EQ(manager->TryPass(0, layout), -1);
    EXPECT_EQ(messages_, std::vector<std::string>{"Illegal call to TryOnePass"});
}

// The flash information of a board: each pass's device, and the layout of a fragment-style pass
// that had none yet taken from its device file.
TEST_F(FlashLoaderRun, FlashInfoReadsEachPasssDeviceAndFillsALayoutNotKnownYet)
{
    auto manager = Manager();
    FlashPass pass;
    pass.kind = 1;
    pass.loaderPath = LoaderFile("SimBoardLoader.flash");
    manager->SetPasses({pass, pass});
    std::vector<FlashPassLayout> layouts;
    std::vector<FlashPass> passes;
    std::vector<FlashDevice> devices;
    // The board's own layout, then one empty layout per pass given.
    EXPECT_EQ(manager->GetFlashInfo(layouts, passes, devices), 3);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(std::filesystem::path(devices[0].executable).filename(), "SimBoardLoader.elf");
    EXPECT_EQ(passes.size(), 2u);
    for (const FlashPassLayout& layout : {layouts[0], layouts[1]})
    {
        EXPECT_EQ(layout.flashBase, 0x08000000u);
        EXPECT_EQ(layout.pageSize, 2048u);
        ASSERT_EQ(layout.layout.size(), 1u);
        EXPECT_EQ(layout.layout[0].count, 128u);
    }
    pass.loaderPath = "missing.flash";
    manager->SetPasses({pass});
    EXPECT_THROW(manager->GetFlashInfo(layouts, passes, devices), DkFlash::Error);
}

// Loader variables set to and read as addresses: a pointer takes the address as a pointer, an
// integer as a number; a value that is neither reads as nothing.
TEST_F(FlashLoaderRun, LoaderVariablesTakeAndGiveAddresses)
{
    const std::string loaderElf = LoaderFile("SimBoardLoader.elf");
    std::string error;
    ASSERT_TRUE(sim_.Target().LoadSymbols(loaderElf, error)) << error;
    struct Case
    {
        const char* expression;
        uint32_t place;
        uint64_t address;
    };
    for (const Case c : {Case{"__argv[1]", interface_.Symbol("__argv") + 4, 0x20005000},
                         Case{"__argc", interface_.Symbol("__argc"), 0x1234}})
    {
        SCOPED_TRACE(c.expression);
        DkExpression expression;
        ASSERT_EQ(expression.Parse(c.expression, false, nullptr), 0);
        DkValue value;
        ASSERT_EQ(expression.Evaluate(value, false, nullptr, false, false), 0);
        EXPECT_TRUE(DkFlashLoaderManager::SetVariableToAddress(value, c.address));
        EXPECT_EQ(ReadBoardWord(c.place), c.address);
        uint64_t read = 0;
        EXPECT_TRUE(DkFlashLoaderManager::GetVariableAddress(value, read));
        EXPECT_EQ(read, c.address);
    }
    DkExpression params;
    ASSERT_EQ(params.Parse("theFlashParams", false, nullptr), 0);
    DkValue block;
    ASSERT_EQ(params.Evaluate(block, false, nullptr, false, false), 0);
    uint64_t read = 0;
    EXPECT_FALSE(DkFlashLoaderManager::GetVariableAddress(block, read));
}

// A standalone-style pass: the macro file beside the loader program is loaded for the pass, the
// pass's image goes to a simple-code file the loader's macros find as $FLASH_FILEPATH$, and the
// loader gets the flash base and the pass's arguments as argc and argv. The stand-in's target
// never ends the program by itself: the pass stops it at the call limit and fails, unloading
// what it loaded.
TEST_F(FlashLoaderRun, AStandalonePassHandsItsLoaderTheImageFileAndItsArguments)
{
    FlashTempFolder folder;
    const std::filesystem::path loader = folder.Path() / "sub" / ".." / "Standalone.elf";
    std::filesystem::copy_file(LoaderFile("SimBoardLoader.elf"), folder.Path() / "Standalone.elf");
    std::filesystem::create_directory(folder.Path() / "sub");
    folder.Write("Standalone.mac", "// nothing to set up\n");
    FlashPass pass;
    pass.kind = 0;
    pass.loaderPath = loader.string();
    pass.hasRange = true;
    pass.rangeName = "CODE";
    pass.rangeStart = 0x08000000;
    pass.rangeEnd = 0x0803FFFF;
    pass.offset = 0x4000;
    pass.loaderArguments = {"--verify"};
    auto manager = Manager();
    manager->SetPasses({pass});
    const auto limit = FlashLoaderCallLimit();
    SetFlashLoaderCallLimit(std::chrono::milliseconds(0));
    {
        // The core runs the program, as the driver's run wait would see it.
        const GeCoreRunSpan programRuns;
        EXPECT_EQ(manager->Download(ZEL_FIRMWARE_ELF), -1);
    }
    SetFlashLoaderCallLimit(limit);
    EXPECT_EQ(messages_, std::vector<std::string>{(ResFormat(DkFlashText::kLoaderNoAnswer) % 0.0).Str()});
    EXPECT_FALSE(sim_.Interaction().IsRunning(-1)) << "the program was stopped";

    // The arguments, as the program found them.
    const std::vector<std::string> expected = {"--flashbase", "0x4000", "--verify"};
    ASSERT_EQ(ReadBoardWord(interface_.Symbol("__argc")), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(ReadBoardText(ReadBoardWord(interface_.Symbol("__argv") + 4 * i)), expected[i]);

    // The macro file was loaded for the pass and unloaded with the program.
    const auto loads = sim_.Recorder().CallsTo(DkKop_Macro_LoadFile);
    const auto unloads = sim_.Recorder().CallsTo(DkKop_Macro_UnloadFile);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].args[0].text, (folder.Path() / "sub" / ".." / "Standalone.mac").string());
    EXPECT_EQ(unloads.size(), 1u);
    EXPECT_FALSE(sim_.Programs().Current().has_value()) << "the loader program stays loaded";

    // The variables the manager answers while it lives: plain paths, the image file holding the
    // pass's records.
    std::string image = "$FLASH_FILEPATH$";
    std::string loaderPath = "$FLASH_LOADER_PATH$";
    std::string error;
    ASSERT_TRUE(UxExpandSingleArgVars(image, false, error)) << error;
    ASSERT_TRUE(UxExpandSingleArgVars(loaderPath, false, error)) << error;
    EXPECT_EQ(loaderPath, (folder.Path() / "Standalone.elf").string());
    const SimpleCodeImage written = SimpleCodeReader(image);
    ASSERT_FALSE(written.Records().empty());
    EXPECT_EQ(written.Records().front().address, firmware_.Segments().front().address);
    manager.reset();
    std::string after = "$FLASH_FILEPATH$";
    EXPECT_FALSE(UxExpandSingleArgVars(after, false, error)) << "declined once the manager is gone";
    EXPECT_FALSE(std::filesystem::exists(image)) << "the private folder goes with the manager";
}

// How a standalone program ended decides the pass: exit code 0 is success; any other code, or
// none, is a failure the user is told of (not a silent abort). A target whose program cannot be
// started counts as one that ended at once.
TEST_F(FlashLoaderRun, AStandalonePassSucceedsOnlyWhenItsProgramEndedWithZero)
{
    const std::string loader = LoaderFile("SimBoardLoader.elf");
    FlashPass pass;
    pass.kind = 0;
    pass.loaderPath = loader;
    struct Case
    {
        const char* name;
        std::optional<std::string> exitCode;
        int16_t result;
        std::string message;
    };
    const Case cases[] = {
        {"exit code 0", "0", 0, ""},
        {"exit code 1", "1", -1, (ResFormat(DkFlashText::kStandaloneFailed) % "1").Str()},
        {"no exit code", std::nullopt, -1, (ResFormat(DkFlashText::kStandaloneFailed) % "$EXIT_CODE$").Str()},
    };
    sim_.Interaction().SetCores({});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        messages_.clear();
        if (c.exitCode)
            UxIndexedArgVarExpander::Set("flashexit", "EXIT_CODE", *c.exitCode);
        auto manager = Manager();
        manager->SetPasses({pass});
        EXPECT_EQ(manager->Download(ZEL_FIRMWARE_ELF), c.result);
        EXPECT_EQ(messages_,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_FALSE(sim_.Programs().Current().has_value()) << "the loader program stays loaded";
        UxIndexedArgVarExpander::Remove("flashexit", "EXIT_CODE");
    }
}

// The call limit bounds a call's run on the target, not the work around it: a driver that takes
// longer than the limit over each of the loader's stops (a sanitizer build decoding the stop's
// trace on a busy machine) does not lose the loader, a call that runs on the core past the limit
// still does, and the work around a call has a bound of its own that only a hang reaches. So does
// a stop the run asked for: it is confirmed once the core halted, however long the driver works on
// before its run ends. A thread stands in for the driver: it marks the core's run as the driver's
// run wait does, works, then brings the stop to the loader's breakpoint, or, when the run asked
// for a stop, halts the core and ends its run.
TEST_F(FlashLoaderRun, TheLimitsCountOnlyTheLoadersRunOnTheTarget)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    struct Calls : DkFlash::LowLevelInterface::BreakHook
    {
        bool OnBreak(uint32_t) override { return ++stops < calls; }
        int calls = 0;
        std::atomic<int> stops{0};
    };
    struct Case
    {
        const char* name;
        std::chrono::milliseconds onTarget; // each call's run on the core, unless stopped before
        std::chrono::milliseconds around;   // the driver's work after each halt
        int calls;
        std::chrono::milliseconds hostWorkLimit;
        // The kernel's run goes on after the stop request, until the driver's work ends.
        bool stopTakesTheDriversWork;
        int32_t answer;
        int stops;
    };
    constexpr auto kLimit = 500ms;
    const Case cases[] = {
        {"the driver works longer than the call limit at each stop", 0ms, kLimit * 2, 2, 1h, false, 0, 2},
        {"a call runs on the target past the call limit", 1h, 0ms, 1, 1h, false, -1, 0},
        {"the driver works longer than the stop's confirmation after the call limit", 1h, kLimit * 2, 1, 1h,
         true, -1, 0},
        {"the work around a call outlasts its own limit", 0ms, 1h, 1, kLimit, false,
         DkFlash::LowLevelInterface::kRunHostWorkOverdue, 0},
    };
    const auto callLimit = FlashLoaderCallLimit();
    const auto hostWorkLimit = FlashHostWorkLimit();
    const auto confirmLimit = FlashStopConfirmLimit();
    const DkLocation breakAt{0, 0, 0x20004000};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetFlashLoaderCallLimit(kLimit);
        SetFlashStopConfirmLimit(kLimit);
        SetFlashHostWorkLimit(c.hostWorkLimit);
        sim_.Interaction().SetStopRefused(0, c.stopTakesTheDriversWork);
        Calls hook;
        hook.calls = c.calls;
        std::atomic<bool> runOver{false};
        // Waits until `done` or for `span` (1h: a bound only a hang reaches).
        const auto waitFor = [&runOver](std::chrono::milliseconds span, const std::function<bool()>& done)
        {
            for (const auto end = Clock::now() + span; !done() && !runOver && Clock::now() < end;)
                std::this_thread::sleep_for(1ms);
            return done();
        };
        const auto coreRuns = [this] { return sim_.Interaction().IsRunning(0); };
        const size_t stopsAskedBefore = sim_.Recorder().CallsTo(DkKop_Exec_Stop).size();
        const auto stopAsked = [&]
        { return sim_.Recorder().CallsTo(DkKop_Exec_Stop).size() > stopsAskedBefore; };
        std::thread driver(
            [&]
            {
                for (int call = 0; call < c.calls; ++call)
                {
                    if (!waitFor(1h, coreRuns))
                        return;
                    {
                        const GeCoreRunSpan running;
                        waitFor(c.onTarget, [&] { return !coreRuns() || stopAsked(); });
                    }
                    // The driver's own work after the halt.
                    waitFor(c.around, [] { return false; });
                    if (runOver)
                        return;
                    // A core the run stopped reached no breakpoint: the driver's run ends.
                    if (stopAsked() || !coreRuns())
                    {
                        sim_.Interaction().SetRunning(0, false);
                        return;
                    }
                    if (KsDriverInteraction(sim_).ReachLocation(0, breakAt) != std::vector<int32_t>{0})
                    {
                        sim_.Driver().Notify(KsNotifyTargetStopped);
                        return;
                    }
                    sim_.Interaction().SetRunning(0, true);
                }
            });
        StdLowLevelInterface target;
        EXPECT_EQ(target.Run(breakAt, hook, true), c.answer);
        runOver = true;
        driver.join();
        EXPECT_EQ(hook.stops, c.stops);
        sim_.Interaction().SetStopRefused(0, false);
        StopSync();
    }
    SetFlashLoaderCallLimit(callLimit);
    SetFlashHostWorkLimit(hostWorkLimit);
    SetFlashStopConfirmLimit(confirmLimit);
}

// A layout may reach over the whole 32-bit address space: the blank check reads it a piece at a
// time, each piece whole, and ends at the first piece that cannot be read or is not blank.
TEST_F(FlashLoaderRun, ABlankCheckReadsItsLayoutAPieceAtATime)
{
    FlashTempFolder folder;
    FlashPass pass;
    pass.kind = 1;
    pass.loaderPath =
        folder.Write("whole.flash", "<flash_device><exe>loader.elf</exe><flash_base>0</flash_base>"
                                    "<page>256</page><block>65536 0x10000</block></flash_device>");
    auto manager = Manager();
    manager->SetPasses({pass});
    std::vector<FlashPassLayout> layouts;
    std::vector<FlashPass> passes;
    std::vector<FlashDevice> devices;
    manager->GetFlashInfo(layouts, passes, devices);
    interface_.blankCheckReads.clear();
    EXPECT_EQ(manager->BlankCheck(0, 0xFF), -1) << "no board is blank over its whole address space";
    ASSERT_FALSE(interface_.blankCheckReads.empty());
    uint64_t next = 0;
    for (const auto& [address, count] : interface_.blankCheckReads)
    {
        EXPECT_EQ(address, next);
        EXPECT_EQ(count, 0x10000u);
        next = address + count;
    }
}

// A core that never confirms a stop must not keep the host waiting: the standard run asks the
// stop (at the call limit, or for the user's abort) and gives up once its confirmation is
// overdue, with its own answer, the user's abort too, since the core still runs the loader; a
// pass turns that into the message that tells the user to reset the target.
TEST_F(FlashLoaderRun, ARunEndsWhenTheStopItAskedForIsNeverConfirmed)
{
    struct NeverComesBack : DkFlash::LowLevelInterface::BreakHook
    {
        bool OnBreak(uint32_t) override { return false; }
    } hook;
    const auto callLimit = FlashLoaderCallLimit();
    const auto confirmLimit = FlashStopConfirmLimit();
    SetFlashStopConfirmLimit(std::chrono::milliseconds(200));
    sim_.Interaction().SetCores({"stuck"});
    struct Case
    {
        const char* name;
        std::chrono::milliseconds callLimit;
        bool abort;
        int32_t answer;
    };
    const Case cases[] = {
        {"at the call limit", std::chrono::milliseconds(0), false,
         DkFlash::LowLevelInterface::kRunNotStopped},
        {"the user's abort", std::chrono::hours(1), true, DkFlash::LowLevelInterface::kRunNotStopped},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetFlashLoaderCallLimit(c.callLimit);
        sim_.Interaction().SetStopRefused(0, true);
        // The stuck core runs, as the driver's run wait would see it.
        const GeCoreRunSpan coreRuns;
        StdLowLevelInterface target;
        // The abort is asked once the loader runs: asked before, the run would not start it.
        int asks = 0;
        const FlashAbortHook before = SetFlashAbortHook([&asks, &c] { return c.abort && ++asks > 1; });
        const size_t stopsBefore = sim_.Recorder().CallsTo(DkKop_Exec_Stop).size();
        EXPECT_EQ(target.Run(DkLocation{0, 0, 0x20004000}, hook, false), c.answer);
        EXPECT_GE(sim_.Recorder().CallsTo(DkKop_Exec_Stop).size(), stopsBefore + 1) << "the stop was asked";
        SetFlashAbortHook(before);
        sim_.Interaction().SetStopRefused(0, false);
        StopSync();
    }
    SetFlashLoaderCallLimit(callLimit);
    SetFlashStopConfirmLimit(confirmLimit);
}

// Seconds in which the host did not look at a running loader (a busy machine's scheduler holding
// it) are not the loader's: neither its call limit nor a stop's confirmation counts them for more
// than one look. A core that runs on while the host keeps looking still reaches both.
TEST_F(FlashLoaderRun, SecondsTheHostDidNotLookAreNotTheLoadersRun)
{
    using namespace std::chrono_literals;
    const auto callLimit = FlashLoaderCallLimit();
    const auto confirmLimit = FlashStopConfirmLimit();
    SetFlashLoaderCallLimit(400ms);
    SetFlashStopConfirmLimit(400ms);
    {
        // The core runs, as the driver's run wait would see it.
        const GeCoreRunSpan coreRuns;
        FlashCallClock call;
        PrefixProgramWaiter waiter(true);
        waiter.StopAsked();
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE(call.PastCallLimit());
        EXPECT_FALSE(waiter.StopOverdue());
        const auto bound = std::chrono::steady_clock::now() + 5min;
        while (!call.PastCallLimit() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(call.PastCallLimit());
        while (!waiter.StopOverdue() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(waiter.StopOverdue());
    }
    SetFlashLoaderCallLimit(callLimit);
    SetFlashStopConfirmLimit(confirmLimit);
}

// The same in a standalone-style pass: a program the user aborts on a core that never confirms
// the stop still runs, and the pass says so, with the advice to reset the target. (A caller's own
// interface runs quietly, without the user's abort: the pass here runs as the standard one does.)
TEST_F(FlashLoaderRun, AStandalonePassWhoseAbortIsNeverConfirmedSaysSo)
{
    DkFlashLoaderManager::Impl impl([this](const std::string& text) { messages_.push_back(text); },
                                    &interface_, 0, false);
    FlashPass pass;
    pass.kind = 0;
    pass.loaderPath = LoaderFile("SimBoardLoader.elf");
    const uint8_t bytes[0x100] = {};
    SimpleCodeImage image;
    image.AddRecord(1, 0, 0x08000000, 0x100, bytes);
    const auto confirmLimit = FlashStopConfirmLimit();
    SetFlashStopConfirmLimit(std::chrono::milliseconds(200));
    sim_.Interaction().SetCores({"stuck"});
    sim_.Interaction().SetStopRefused(0, true);
    // The abort is asked once the program runs.
    int asks = 0;
    const FlashAbortHook before = SetFlashAbortHook([&asks] { return ++asks > 1; });
    std::string failure;
    {
        // The stuck core runs, as the driver's run wait would see it.
        const GeCoreRunSpan programRuns;
        try
        {
            impl.RunStandalonePass(pass, image);
        }
        catch (const DkFlash::Error& error)
        {
            failure = error.text;
        }
    }
    SetFlashAbortHook(before);
    sim_.Interaction().SetStopRefused(0, false);
    StopSync();
    SetFlashStopConfirmLimit(confirmLimit);
    EXPECT_EQ(failure, (ResFormat(DkFlashText::kLoaderNotStopped) % 0.2).Str());
}

// One pass without a range takes records of every kind into one flash: records of different kinds
// that overlap are refused naming both, while kinds apart (the image sorts them by kind, so their
// addresses go back) are taken.
TEST_F(FlashLoaderRun, APassWithoutARangeRefusesRecordsOfDifferentKindsThatOverlap)
{
    const uint8_t bytes[0x100] = {};
    struct Case
    {
        const char* name;
        uint32_t dataAddress;
        int16_t result;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"apart, below the code", 0x00000080, 0, {}},
        {"inside the code",
         0x00000180,
         -1,
         {(ResFormat(DkFlashText::kKindsOverlap) % "CODE:[0x00000100,0x000001FF]" %
           "DATA:[0x00000180,0x0000018F]")
              .Str()}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        messages_.clear();
        DkFlashLoaderManager::Impl impl([this](const std::string& text) { messages_.push_back(text); },
                                        &interface_, 0, true);
        FlashPass pass;
        pass.kind = 1;
        impl.passes = {pass};
        SimpleCodeImage image;
        image.AddRecord(1, 0, 0x100, 0x100, bytes);
        image.AddRecord(2, 0, c.dataAddress, 0x10, bytes);
        EXPECT_EQ(impl.SplitImage(image), c.result);
        EXPECT_EQ(messages_, c.messages);
    }
}

} // namespace
