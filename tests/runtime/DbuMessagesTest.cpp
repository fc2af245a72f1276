// The reporters: routing by using mode, deferral during a download, the printf length rule and
// the pending entry result.
#include "runtime/DbuMessages.h"
#include "../common/ZelOwnProcess.h"
#include "runtime/ResString.h"

#include "norfra/UxGenerateMiniDumpReport.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "win/WinMessageBox.h"
#include "win/WinStdErr.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace
{

using LogLine = std::pair<int, std::string>;

// Process-wide store for the lines the host log writer receives. It is a function-local static so
// that RecordHostLog, a plain function pointer with no captures, can reach it. Run clears it
// before each report.
std::vector<LogLine>& HostLog()
{
    static std::vector<LogLine> lines;
    return lines;
}

// Host log writer installed in SetUp. It appends each (kind, text) pair in call order. In the
// expectations below, kind 1 is a plain log line, 2 a warning and 3 an error.
void RecordHostLog(int kind, const std::string& text)
{
    HostLog().emplace_back(kind, text);
}

// The Win32 box styles the Win32 message box recorder is expected to show for warnings and for
// errors.
constexpr uint32_t kBoxStyleWarning = MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND;
constexpr uint32_t kBoxStyleError = MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND;

// What one report left behind.
struct Outcome
{
    // Only the boxes recorded during this one report, not the recorder's whole history.
    std::vector<WinMessageBoxRecord> boxes;
    std::vector<LogLine> log;
    std::string stdErr;
};

// Fixture that binds the reporters to this test module's resources, log writer and error stream.
// It remembers the using mode so that TearDown can put it back.
class Messages : public testing::Test
{
protected:
    void SetUp() override
    {
        HMODULE own = nullptr;
        // Any address inside a module identifies that module. The address of this static yields
        // the test executable's handle, and UNCHANGED_REFCOUNT leaves its reference count alone.
        static int anchor;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(&anchor), &own);
        // Binding happens before any case reports, so templates and texts by id, such as
        // 4000000001u, resolve from this executable.
        InitResourceModule(own);
        SetupModuleResources();
        SetHostLogWriter(&RecordHostLog);
        WinSetStdErrStream(&stdErr_);
        // Saved so that TearDown can restore the mode the process had, since each case sets its
        // own.
        usingMode_ = UxGetUsingMode();
    }
    // Gives back what the cases change, so that the cases after them in the same process
    // start from the process's own state.
    void TearDown() override
    {
        // Deferral is switched off before the flush so that anything a case left queued is written
        // out now and not carried into the next case. The caption goes back to "Driver", which the
        // box expectations in other cases rely on.
        SetDeferMessageBoxes(false);
        SetDeferLogMessages(false);
        FlushDeferredMessages();
        SetMessageBoxCaption("Driver");
        UxSetUsingMode(usingMode_);
        // The writer and the stream are removed only after the flush, so flushed lines still land
        // in this fixture's sinks. Without a writer, host log lines go to standard error instead.
        SetHostLogWriter(nullptr);
        WinSetStdErrStream(nullptr);
    }

    // Runs `report` and collects what it showed, logged and wrote.
    template <typename Report> Outcome Run(Report report)
    {
        // The recorder keeps every box since the process started, so the count taken before the
        // report marks where this report's boxes begin. For example, 5 before and 6 after leaves
        // one box in the outcome.
        const size_t boxesBefore = WinRecordedMessageBoxes().size();
        HostLog().clear();
        // Emptied so that stdErr holds only what this report writes.
        stdErr_.str("");
        report();
        Outcome outcome;
        const auto boxes = WinRecordedMessageBoxes();
        outcome.boxes.assign(boxes.begin() + static_cast<long>(boxesBefore), boxes.end());
        outcome.log = HostLog();
        outcome.stdErr = stdErr_.str();
        return outcome;
    }

    // Receives what the reporters write to standard error while SetUp's redirection is in place.
    std::ostringstream stdErr_;
    UxUsingMode usingMode_ = UxUsingMode::Batch;
};

// One log line when `present`, none otherwise.
std::vector<LogLine> LinesIf(bool present, int kind, const std::string& text)
{
    // Lets a table case give presence as a bool. The expectation is exactly one line or none, so a
    // stray or missing line fails the comparison.
    return present ? std::vector<LogLine>{{kind, text}} : std::vector<LogLine>{};
}

// Gives back the using mode a case found.
class UsingModeGuard
{
public:
    // Captures the mode on construction and restores it on destruction, for cases outside the
    // fixture, which have no TearDown. Copying is deleted so that exactly one restore happens.
    UsingModeGuard() : saved_(UxGetUsingMode()) {}
    ~UsingModeGuard() { UxSetUsingMode(saved_); }
    UsingModeGuard(const UsingModeGuard&) = delete;
    UsingModeGuard& operator=(const UsingModeGuard&) = delete;

private:
    UxUsingMode saved_;
};

// Single-byte characters, so the length in characters equals the length in bytes around the 2000
// limit.
std::string Repeated(size_t count)
{
    return std::string(count, 'x');
}

} // namespace

TEST_F(Messages, WarningsAreRoutedByUsingMode)
{
    struct Case
    {
        UxUsingMode mode;
        bool box;
        bool log;
        bool stdErr;
    };
    // Batch writes only to standard error. Interactive and Testing write only to the host log. IDE
    // shows a box and also logs.
    const Case cases[] = {
        {UxUsingMode::Batch, false, false, true},
        {UxUsingMode::Interactive, false, true, false},
        {UxUsingMode::Testing, false, true, false},
        {UxUsingMode::IDE, true, true, false},
    };
    for (const auto& c : cases)
    {
        UxSetUsingMode(c.mode);
        int answer = -1;
        // ReportWarning answers 0 in every mode, whether or not a box was shown.
        const Outcome outcome = Run([&] { answer = ReportWarning("two\nlines"); });
        const int mode = static_cast<int>(c.mode);
        EXPECT_EQ(answer, 0) << mode;
        ASSERT_EQ(outcome.boxes.size(), c.box ? 1u : 0u) << mode;
        if (c.box)
        {
            // The box keeps the line break; the log line does not.
            EXPECT_EQ(outcome.boxes[0].text, "Warning: two\nlines");
            EXPECT_EQ(outcome.boxes[0].caption, "Driver");
            EXPECT_EQ(outcome.boxes[0].style, kBoxStyleWarning);
            EXPECT_FALSE(outcome.boxes[0].hasOwner);
        }
        // The log copy has its line feed turned into a blank. Standard error gets the text
        // unchanged plus a trailing newline.
        EXPECT_EQ(outcome.log, LinesIf(c.log, 2, "Warning: two lines")) << mode;
        EXPECT_EQ(outcome.stdErr, c.stdErr ? "Warning: two\nlines\n" : "") << mode;
    }
}

TEST_F(Messages, ErrorsAreRoutedByUsingModeAndThrowTheirLevel)
{
    struct Case
    {
        UxUsingMode mode;
        bool box;
        bool log;
        bool stdErr;
    };
    // Same routing as for warnings. In every mode the error is reported first and then thrown as
    // DbuErrorException carrying the level passed in.
    const Case cases[] = {
        {UxUsingMode::Batch, false, false, true},
        {UxUsingMode::Interactive, false, true, false},
        {UxUsingMode::Testing, false, true, false},
        {UxUsingMode::IDE, true, true, false},
    };
    for (const auto& c : cases)
    {
        UxSetUsingMode(c.mode);
        const int mode = static_cast<int>(c.mode);
        int thrownLevel = -1;
        const Outcome outcome = Run(
            [&]
            {
                try
                {
                    ReportError(2, "bad\nthing");
                }
                catch (const DbuErrorException& error)
                {
                    thrownLevel = error.level;
                }
            });
        EXPECT_EQ(thrownLevel, 2) << mode;
        ASSERT_EQ(outcome.boxes.size(), c.box ? 1u : 0u) << mode;
        if (c.box)
        {
            EXPECT_EQ(outcome.boxes[0].text, "Error: bad\nthing");
            EXPECT_EQ(outcome.boxes[0].style, kBoxStyleError);
        }
        EXPECT_EQ(outcome.log, LinesIf(c.log, 3, "Error: bad thing")) << mode;
        EXPECT_EQ(outcome.stdErr, c.stdErr ? "Error: bad\nthing\n" : "") << mode;
    }
}

TEST_F(Messages, ErrorReportersUseTheirTemplatesAndLevels)
{
    UxSetUsingMode(UxUsingMode::Interactive);
    struct Case
    {
        const char* name;
        void (*report)();
        // Level stays at -1 when nothing is thrown, so -1 marks reporters that return normally.
        int level; // -1: returns
        std::string logged;
    };
    // ReportError with level 4 logs but does not throw, while level 2 throws. The Throw family
    // throws level 1 and uses the "Driver error: " template, and the ReportError forms use "Error:
    // ". Every case logs one kind-3 line.
    const Case cases[] = {
        {"level 4", [] { ReportError(4, "kept"); }, -1, "Error: kept"},
        {"shown only", [] { ShowErrorMessage("shown"); }, -1, "Driver error: shown"},
        {"throw", [] { ThrowError("fatal"); }, 1, "Driver error: fatal"},
        {"throw printf", [] { ThrowErrorF("code %d", 7); }, 1, "Driver error: code 7"},
        {"throw printf 2", [] { ThrowErrorF2("%s!", "second"); }, 1, "Driver error: second!"},
        {"throw by id", [] { ThrowErrorRes(4000000001u); }, 1, "Driver error: first test text"},
        {"error by id", [] { ReportErrorRes(2, 4000000001u); }, 2, "Error: first test text"},
        {"error printf", [] { ReportErrorF(2, "n=%u", 3u); }, 2, "Error: n=3"},
    };
    for (const auto& c : cases)
    {
        int level = -1;
        const Outcome outcome = Run(
            [&]
            {
                try
                {
                    c.report();
                }
                catch (const DbuErrorException& error)
                {
                    level = error.level;
                }
            });
        EXPECT_EQ(level, c.level) << c.name;
        EXPECT_EQ(outcome.log, (std::vector<LogLine>{{3, c.logged}})) << c.name;
    }
    int silentLevel = -1;
    const Outcome silent = Run(
        [&]
        {
            try
            {
                // Throws level 0 without writing any log line.
                ThrowSilentError();
            }
            catch (const DbuErrorException& error)
            {
                silentLevel = error.level;
            }
        });
    EXPECT_EQ(silentLevel, 0);
    EXPECT_TRUE(silent.log.empty());
}

TEST_F(Messages, DontAskWarningsUseTheFrameworkBoxOnlyInTheIde)
{
    struct Case
    {
        UxUsingMode mode;
        bool box;
        bool log;
        bool stdErr;
    };
    // Testing use is not interactive: the warning goes to the standard error stream.
    const Case cases[] = {
        {UxUsingMode::Batch, false, false, true},
        {UxUsingMode::Testing, false, false, true},
        {UxUsingMode::Interactive, false, true, false},
        {UxUsingMode::IDE, true, true, false},
    };
    for (const auto& c : cases)
    {
        UxSetUsingMode(c.mode);
        const int mode = static_cast<int>(c.mode);
        // ReportWarningDontAsk goes through the framework box recorder, not the Win32 one, so its
        // boxes are counted separately, and outcome.boxes must stay empty in every mode.
        const size_t boxesBefore = UxRecordedMessageBoxes().size();
        const Outcome outcome = Run([] { ReportWarningDontAsk("zel_category", "careful\nnow"); });
        const auto boxes = UxRecordedMessageBoxes();
        ASSERT_EQ(boxes.size() - boxesBefore, c.box ? 1u : 0u) << mode;
        if (c.box)
        {
            const auto& box = boxes.back();
            EXPECT_EQ(box.text, "Warning: careful\nnow");
            // The framework box carries no caption, unlike the Win32 boxes captioned "Driver".
            EXPECT_FALSE(box.caption.has_value());
            EXPECT_EQ(box.style, 0x04000030u);
            ASSERT_TRUE(box.category.has_value());
            EXPECT_EQ(box.category->Key(), "zel_category");
            EXPECT_EQ(box.category->Number(), 1);
        }
        EXPECT_TRUE(outcome.boxes.empty()) << mode;
        EXPECT_EQ(outcome.log, LinesIf(c.log, 2, "Warning: careful now")) << mode;
        EXPECT_EQ(outcome.stdErr, c.stdErr ? "Warning: careful\nnow\n" : "") << mode;
    }
}

TEST_F(Messages, ADownloadQueuesWarningsAndWritesThemToTheLogAtItsEnd)
{
    UxSetUsingMode(UxUsingMode::IDE);
    const Outcome during = Run(
        []
        {
            // With nothing queued a flush answers false, which also shows that the case starts
            // clean.
            EXPECT_FALSE(FlushDeferredMessages());
            // Only boxes are deferred, yet both warnings now give neither a box nor a log line,
            // while LogMessage still writes at once.
            SetDeferMessageBoxes(true);
            SetDeferLogMessages(false);
            ReportWarning("slow\nflash");
            ReportWarningDontAsk("zel_category", "erase skipped");
            LogMessage("progress");
        });
    EXPECT_TRUE(during.boxes.empty());
    EXPECT_EQ(during.log, (std::vector<LogLine>{{1, "progress"}}));

    // Errors are never deferred.
    const Outcome error = Run([] { ReportError(4, "verify failed"); });
    EXPECT_EQ(error.boxes.size(), 1u);

    bool summarise = false;
    const Outcome end = Run(
        [&]
        {
            SetDeferMessageBoxes(false);
            SetDeferLogMessages(false);
            LogMessage("statistics");
            // Each queued warning is written as a kind-1 line, after the line logged before the
            // flush, in queue order and with its line feed kept. The flush answers true because
            // warnings were queued, and the second flush finds nothing.
            summarise = FlushDeferredMessages();
        });
    EXPECT_TRUE(summarise);
    EXPECT_TRUE(end.boxes.empty());
    EXPECT_EQ(end.log, (std::vector<LogLine>{
                           {1, "statistics"}, {1, "Warning: slow\nflash"}, {1, "Warning: erase skipped"}}));
    EXPECT_FALSE(FlushDeferredMessages());
}

TEST_F(Messages, DeferredLogTextsAreQueuedOnlyOutsideBatchUse)
{
    UxSetUsingMode(UxUsingMode::Batch);
    // In Batch use both deferral switches are ignored. The log line is written at once, the
    // warning still goes to standard error, and the flush below has nothing to write.
    SetDeferLogMessages(true);
    SetDeferMessageBoxes(true);
    const Outcome batch = Run(
        []
        {
            LogMessage("at once");
            ReportWarning("to stderr");
        });
    EXPECT_EQ(batch.log, (std::vector<LogLine>{{1, "at once"}}));
    EXPECT_EQ(batch.stdErr, "Warning: to stderr\n");
    EXPECT_FALSE(FlushDeferredMessages());

    // The deferral switches are still on from above. Once out of Batch use, a log text is queued.
    UxSetUsingMode(UxUsingMode::Testing);
    const Outcome testing = Run([] { LogMessage("queued"); });
    EXPECT_TRUE(testing.log.empty());
    bool warned = true;
    const Outcome flushed = Run([&] { warned = FlushDeferredMessages(); });
    // Only a log text was queued: no warning to summarise.
    EXPECT_FALSE(warned);
    EXPECT_EQ(flushed.log, (std::vector<LogLine>{{1, "queued"}}));
}

TEST_F(Messages, PrintfTextsLongerThan2000CharactersGiveAMiniDumpInstead)
{
    UxSetUsingMode(UxUsingMode::Interactive);
    struct Case
    {
        const char* name;
        void (*report)(const std::string&);
        int kind;
        std::string prefix;
    };
    const Case cases[] = {
        {"log", [](const std::string& text) { LogMessageF("%s", text.c_str()); }, 1, ""},
        {"warning", [](const std::string& text) { ReportWarningF("%s", text.c_str()); }, 2, "Warning: "},
    };
    for (const auto& c : cases)
    {
        const size_t dumpsBefore = UxRecordedMiniDumpReports().size();
        // Exactly 2000 characters passes through unchanged. The limit counts the formatted text,
        // so the warning line with its prefix has 2009 characters and is still written. At 2001,
        // nothing is logged and one mini dump report is recorded instead.
        const Outcome fits = Run([&] { c.report(Repeated(2000)); });
        EXPECT_EQ(fits.log, (std::vector<LogLine>{{c.kind, c.prefix + Repeated(2000)}})) << c.name;
        EXPECT_EQ(UxRecordedMiniDumpReports().size(), dumpsBefore) << c.name;
        const Outcome tooLong = Run([&] { c.report(Repeated(2001)); });
        EXPECT_TRUE(tooLong.log.empty()) << c.name;
        EXPECT_EQ(UxRecordedMiniDumpReports().size(), dumpsBefore + 1) << c.name;
    }
}

TEST_F(Messages, AnOverLongPrintfErrorIsStillShownCutShortAndThrown)
{
    UxSetUsingMode(UxUsingMode::Interactive);
    struct Case
    {
        const char* name;
        void (*report)(const char*);
        int level;
        std::string prefix;
    };
    const Case cases[] = {
        {"ReportErrorF", [](const char* text) { ReportErrorF(2, "%s", text); }, 2, "Error: "},
        {"ThrowErrorF", [](const char* text) { ThrowErrorF("%s", text); }, 1, "Driver error: "},
        {"ThrowErrorF2", [](const char* text) { ThrowErrorF2("%s", text); }, 1, "Driver error: "},
    };
    // A two-byte character straddles the cut: it is left out whole.
    const std::string text = Repeated(1999) + "\xC3\xA9" + Repeated(10);
    for (const auto& c : cases)
    {
        const size_t dumpsBefore = UxRecordedMiniDumpReports().size();
        int level = -1;
        const Outcome outcome = Run(
            [&]
            {
                try
                {
                    // The text is 1999 + 2 + 10 = 2011 bytes, which is over the limit, so a mini
                    // dump is recorded. The error is still logged, cut to its first 1999
                    // characters plus "...", and its level is still thrown.
                    c.report(text.c_str());
                }
                catch (const DbuErrorException& error)
                {
                    level = error.level;
                }
            });
        EXPECT_EQ(level, c.level) << c.name;
        EXPECT_EQ(outcome.log, (std::vector<LogLine>{{3, c.prefix + Repeated(1999) + "..."}})) << c.name;
        EXPECT_EQ(UxRecordedMiniDumpReports().size(), dumpsBefore + 1) << c.name;
    }
}

TEST_F(Messages, CaptionAndTextIdFormsReachTheBox)
{
    UxSetUsingMode(UxUsingMode::IDE);
    // Stays in effect for every later box until TearDown sets "Driver" back.
    SetMessageBoxCaption("Probe");
    const Outcome outcome = Run(
        []
        {
            ReportWarningRes(4000000001u);
            LogMessageRes(4000000003u);
        });
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0].caption, "Probe");
    EXPECT_EQ(outcome.boxes[0].text, "Warning: first test text");
    // Information lines are written as they are.
    EXPECT_EQ(outcome.log, (std::vector<LogLine>{{2, "Warning: first test text"},
                                                 {1, "two\tcolumns\nand a backslash \\"}}));
    // A caption can also come from a text id, and it holds for later boxes.
    SetMessageBoxCaptionRes(4000000001u);
    const Outcome second = Run([] { ReportWarning("again"); });
    ASSERT_EQ(second.boxes.size(), 1u);
    EXPECT_EQ(second.boxes[0].caption, "first test text");
}

TEST(MessagesWithoutLanguageModule, AMissingTemplateReadsAsItsFailureText)
{
    // Once a program has registered its language module it keeps it for good.
    ZEL_IN_OWN_PROCESS();
    // This case has no fixture, so the guard restores the mode the process had.
    UsingModeGuard usingMode;
    UxSetUsingMode(UxUsingMode::Batch);
    std::ostringstream stdErr;
    WinSetStdErrStream(&stdErr);
    ReportWarning("lost");
    WinSetStdErrStream(nullptr);
    // No resource module is bound in this new process, so the warning template fails to load. The
    // failure text, naming the id and the failed call, replaces the whole message, and "lost" does
    // not appear.
    EXPECT_EQ(stdErr.str(), "<25672 (failed: LoadStrW)>\n");
}

TEST(MessagesWithoutHostLog, HostLogLinesGoToStandardErrorUntilAWriterIsInstalled)
{
    UsingModeGuard usingMode;
    UxSetUsingMode(UxUsingMode::Interactive);
    std::ostringstream stdErr;
    WinSetStdErrStream(&stdErr);
    // No writer is installed, so even in Interactive use the line falls back to standard error,
    // with a trailing newline.
    LogMessage("before the kernel is bound");
    WinSetStdErrStream(nullptr);
    EXPECT_EQ(stdErr.str(), "before the kernel is bound\n");
}

TEST(FlattenNewlines, EveryLineFeedBecomesABlank)
{
    // Only line feeds are replaced, one blank each. Multi-byte sequences, tabs and carriage
    // returns pass through, and empty input stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\n", "a b "},
        {"caf\xC3\xA9\n\xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"tab\tand\r\n", "tab\tand\r "},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(FlattenNewlines(input), expected);
}

TEST(PendingEntryResult, FirstErrorIsReturnedOnceThenNotNowUntilReset)
{
    // From the state of a new process, where nothing is pending.
    ZEL_IN_OWN_PROCESS();
    int16_t code = 99;
    // With nothing pending the fetch answers false and sets code to 0.
    EXPECT_FALSE(FetchDriverErrorCode(code, true));
    EXPECT_EQ(code, 0);

    // The first error after a reset maps by its level: 1 gives -4, and 0 gives -2 further down.
    // While that result stands, the fetch answers 10, and a later error of level 2 also gives 10.
    EXPECT_EQ(EntryResultOfError(DbuErrorException(1)), -4);
    // The next guarded entry asks first and answers "not now".
    EXPECT_TRUE(FetchDriverErrorCode(code, true));
    EXPECT_EQ(code, 10);
    EXPECT_EQ(EntryResultOfError(DbuErrorException(2)), 10);

    // Reset clears the pending state, so the next error maps by its own level again.
    ResetDriverErrorCode();
    EXPECT_FALSE(FetchDriverErrorCode(code, true));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(EntryResultOfError(DbuErrorException(0)), -2);
    EXPECT_TRUE(FetchDriverErrorCode(code, true));
    EXPECT_EQ(code, 10);
}

TEST(PendingEntryResult, APendingResultIsNeverOverwrittenAndAnUnmarkedFetchLeavesIt)
{
    ResetDriverErrorCode(); // as the driver's initialisation does
    // Two sets in a row leave one pending result, -4, that the second set does not replace.
    SetDriverErrorCode(true);
    SetDriverErrorCode(false);
    int16_t code = 0;
    // An unmarked fetch (false) reads -4 and leaves it pending, so it reads -4 again. A marked
    // fetch also reads -4, after which a new set makes the next marked fetch read 10.
    EXPECT_TRUE(FetchDriverErrorCode(code, false));
    EXPECT_EQ(code, -4);
    EXPECT_TRUE(FetchDriverErrorCode(code, false));
    EXPECT_EQ(code, -4);
    EXPECT_TRUE(FetchDriverErrorCode(code, true));
    EXPECT_EQ(code, -4);
    SetDriverErrorCode(true);
    EXPECT_TRUE(FetchDriverErrorCode(code, true));
    EXPECT_EQ(code, 10);
}
