// The library's output: log lines and warnings reach the host's log as they are, errors end the
// operation on the driver's thread once the library has returned, and no exception ever crosses
// the library, whichever thread it calls the handlers from.
#include "JLinkFixture.h"

#include "jlink/JLinkOutput.h"
#include "jlink/JLinkTexts.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"
#include "win/WinMessageBox.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

namespace
{

class JLinkOutputHandlers : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        ConnectBoard();
        ShownMessages::Instance().Clear();
    }

    // A library call that reports nothing of its own.
    void AnyCall() { driver.SetVectorCatch(0); }

    static size_t LinesEqualTo(const std::string& wanted)
    {
        size_t count = 0;
        for (const auto& [kind, text] : ShownMessages::Instance().Lines())
            count += text == wanted;
        return count;
    }
};

TEST_F(JLinkOutputHandlers, LogLinesAndWarningsAreTextNeverAFormat)
{
    JLinkSim_ReportLog("Flash 100% done %s %n %n");
    JLinkSim_ReportWarning("Speed %d limited");
    JLinkSim_FlushOutput();
    AnyCall();
    EXPECT_EQ(LinesEqualTo("Flash 100% done %s %n %n"), 1u);
    EXPECT_EQ(LinesEqualTo("Warning: Speed %d limited"), 1u);
}

TEST_F(JLinkOutputHandlers, AWarningOfACallReachesTheLog)
{
    // The probe's fastest clock is 12000 kHz: the library warns from its own thread.
    driver.SetSpeed(20000);
    JLinkSim_FlushOutput();
    AnyCall();
    EXPECT_EQ(LinesEqualTo("Warning: The interface speed is limited to 12000 kHz."), 1u);
}

TEST_F(JLinkOutputHandlers, AnErrorFromTheLibrarysThreadEndsTheNextOperation)
{
    JLinkSim_ReportError("Target power lost");
    JLinkSim_FlushOutput();
    EXPECT_EQ(JLinkSim_ExceptionsCrossed(), 0u);
    EXPECT_EQ(ErrorOf([&] { AnyCall(); }), "Target power lost");
    // It was handed on once.
    EXPECT_EQ(ErrorOf([&] { AnyCall(); }), "");
}

TEST_F(JLinkOutputHandlers, AnErrorInsideACallNeverCrossesTheLibrary)
{
    // The library reports the vanished probe through the error handler while the call runs.
    board->Faults().SetProbeGone(true);
    EXPECT_EQ(ErrorOf([&] { driver.Go(false); }),
              "Communication with the J-Link probe failed: the probe does not answer.");
    EXPECT_EQ(JLinkSim_ExceptionsCrossed(), 0u);
}

TEST_F(JLinkOutputHandlers, TheFirstErrorIsRaisedAndTheOthersAreLogged)
{
    JLinkSim_ReportError("first");
    JLinkSim_ReportError("second");
    JLinkSim_FlushOutput();
    EXPECT_EQ(ErrorOf([&] { AnyCall(); }), "first");
    EXPECT_EQ(LinesEqualTo("Error: second"), 1u);
}

TEST_F(JLinkOutputHandlers, TheIdeAsksAndNoGoesOn)
{
    UxSetUsingMode(UxUsingMode::IDE);
    UxSetMessageBoxAnswer(IDNO);
    const size_t before = UxRecordedMessageBoxes().size();
    JLinkSim_ReportError("Target power lost");
    JLinkSim_FlushOutput();
    EXPECT_EQ(ErrorOf([&] { AnyCall(); }), "");
    const std::vector<UxMessageBoxRecord> boxes = UxRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, (ResFormat(JLinkText::ProbeErrorPrompt) % "Target power lost").Str());
    EXPECT_EQ(boxes.back().style, MB_ICONERROR | MB_YESNO);

    UxSetMessageBoxAnswer(IDYES);
    JLinkSim_ReportError("Target power lost again");
    JLinkSim_FlushOutput();
    EXPECT_THROW(AnyCall(), DbuErrorException);
}

TEST_F(JLinkOutputHandlers, InteractiveUseWithoutTheIdeEndsTheOperation)
{
    UxSetUsingMode(UxUsingMode::Interactive);
    const size_t before = UxRecordedMessageBoxes().size();
    JLinkSim_ReportError("Target power lost");
    JLinkSim_FlushOutput();
    EXPECT_THROW(AnyCall(), DbuErrorException);
    EXPECT_EQ(UxRecordedMessageBoxes().size(), before);
}

TEST_F(JLinkOutputHandlers, DisconnectGoesThroughWhateverTheLibraryReports)
{
    JLinkSim_ReportError("Probe firmware crashed");
    JLinkSim_FlushOutput();
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(driver.Disconnect(), 0); }), "");
    EXPECT_EQ(LinesEqualTo("Error: Probe firmware crashed"), 1u);
    EXPECT_FALSE(JLinkSim_Status().open);
}

TEST_F(JLinkOutputHandlers, HandlersCalledFromManyThreadsLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back(
            [thread]
            {
                for (int line = 0; line < kLines; ++line)
                {
                    const std::string text = std::to_string(thread) + ":" + std::to_string(line);
                    JLinkLogOut(text.c_str());
                    JLinkWarnOut(text.c_str());
                }
            });
    for (int round = 0; round < 50; ++round)
        LogJLinkOutput();
    for (std::thread& thread : threads)
        thread.join();
    LogJLinkOutput();
    // Every text of every thread arrives whole, as a log line and as a warning; other lines the
    // driver may show meanwhile do not count.
    std::set<std::string> logLines;
    std::set<std::string> warnings;
    for (const auto& [kind, text] : ShownMessages::Instance().Lines())
    {
        if (text.rfind("Warning: ", 0) == 0)
            warnings.insert(text.substr(9));
        else
            logLines.insert(text);
    }
    for (int thread = 0; thread < kThreads; ++thread)
        for (int line = 0; line < kLines; ++line)
        {
            const std::string text = std::to_string(thread) + ":" + std::to_string(line);
            EXPECT_EQ(logLines.count(text), 1u) << text << " as a log line";
            EXPECT_EQ(warnings.count(text), 1u) << text << " as a warning";
        }
}

} // namespace
