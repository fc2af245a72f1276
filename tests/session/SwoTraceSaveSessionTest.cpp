// Saving the SWO trace list in whole Talvik sessions on the Cortex-M4 board over SWD, with the
// SWO trace window switched on and the firmware's greeting listed: in the native IDE the
// driver's menu entry "Save SWO Trace..." opens the trace save dialog, whose choices (file, form,
// range) the file follows and the next save proposes again; behind a front end apart from the
// host, the session's user command run through the driver's service sends the dialog's record
// to the front end, whose answer the file follows.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "FrontendDriverCalls.h"
#include "SessionPrintedText.h"
#include "firmware/ZelFirmwarePaths.h"
#include "norfra/UxUsingMode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace
{

std::vector<std::string> FileLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> TabFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, '\t');)
        fields.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
    return fields;
}

// The rows of the printed SWO trace window: index, packet, cycles, event and value.
std::vector<std::vector<std::string>> SwoWindowRows(const std::string& out)
{
    std::istringstream lines(CommandSection(out, "trace print Extra-Trace"));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);)
    {
        const std::vector<std::string> cells = VeskWindowCells(line);
        if (cells.size() >= 5 && !cells[0].empty() && std::isdigit(static_cast<unsigned char>(cells[0][0])))
            rows.push_back({cells.begin(), cells.begin() + 5});
    }
    return rows;
}

class SwoTraceSaveSession : public TalvikBoardSession
{
protected:
    void SetUp() override
    {
        TalvikBoardSession::SetUp();
        folder = std::filesystem::temp_directory_path() / ("zel-swo-save-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        TalvikBoardSession::TearDown();
    }

    std::filesystem::path folder;
};

TEST_F(SwoTraceSaveSession, TheMenusSaveEntryOpensTheTraceSaveDialogAndWritesWhatItChose)
{
    ZEL_IN_OWN_PROCESS();
    const std::string tabs = (folder / "swo.tsv").string();
    const std::string fixed = (folder / "swo.txt").string();
    VeskRunOptions run = TalvikRun({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    run.usingMode = static_cast<int32_t>(UxUsingMode::IDE);
    const VeskSessionOutcome outcome = RunVeskSession(
        std::move(run), {"load " ZEL_FIRMWARE_ELF, "reset", "window menu Extra-Trace Enable",
                         "break LoopBody", "go", "wait 60s", "trace print Extra-Trace",
                         // The whole list, tab-separated.
                         "dialog 56220=" + tabs + " 56225=on ok", "menu 56869",
                         // Items 3 to 5 in fixed columns, appended to another file.
                         "dialog 56220=" + fixed + " 56225=off 56222=3 56223=5 ok", "menu 56869",
                         // Cancelled: nothing is written.
                         "dialog cancel", "menu 56869"});
    SCOPED_TRACE(outcome.out + outcome.shown);
    ASSERT_EQ(outcome.status, 0);
    EXPECT_TRUE(Has(outcome.out, "dialog: IDD_TRACE_SAVE [ok]\nran menu command 56869"));
    EXPECT_TRUE(Has(outcome.out, "dialog: IDD_TRACE_SAVE [cancel]\nran menu command 56869"));
    const std::vector<std::vector<std::string>> rows = SwoWindowRows(outcome.out);
    ASSERT_GE(rows.size(), 12u) << "the greeting, a row per character";

    // The tab-separated file: title and date, the titles, then every row as the window lists it.
    const std::vector<std::string> saved = FileLines(tabs);
    ASSERT_EQ(saved.size(), rows.size() + 2);
    EXPECT_EQ(saved[0].rfind("\tSWO Trace\t\t", 0), 0u) << saved[0];
    for (size_t row = 0; row < rows.size(); ++row)
    {
        const std::vector<std::string> fields = TabFields(saved[row + 2]);
        ASSERT_GE(fields.size(), 5u) << saved[row + 2];
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 5), rows[row]) << row;
    }

    // The fixed-width file: header, rule, the three items chosen, an empty line.
    const std::vector<std::string> range = FileLines(fixed);
    ASSERT_EQ(range.size(), 4u + 3u + 1u);
    EXPECT_EQ(range[0], "SWO Trace");
    EXPECT_EQ(range[3].rfind("+---------+", 0), 0u);
    for (size_t item = 0; item < 3; ++item)
        EXPECT_EQ(range[4 + item].substr(0, 6), rows[3 + item][0]) << item;
    EXPECT_EQ(range.back(), "");
}

TEST(SwoTraceSaveFrontEnd, TheSaveCommandRunByTheFrontEndSendsTheRecordAndWritesWhatItAnswered)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zel-swo-save-fe-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "remote.tsv").string();
    // Only a hang reaches it: it is also the reply limit of the front end's calls.
    constexpr auto kLimit = 10min;
    VeskBehindFrontEnd session("--board Cortex-M4 -c 'load " ZEL_FIRMWARE_ELF
                               "' -c reset -c 'window menu Extra-Trace Enable' -c 'break LoopBody' -c go -c "
                               "'wait 60s' -c 'serve 600s' " +
                                   VeskLibraryPath("libtalvik.so") + " --cpu Cortex-M4 --drv_interface swd",
                               kLimit);
    std::vector<DlgDataTraceSave> shown;
    if (VksFrontendService* frontEnd = session.FrontEnd())
    {
        // Its user saves every item, tab-separated, to the file.
        FrontendRecordDialog<DlgDataTraceSave> dialog("DlgDataTraceSave",
                                                      [&](DlgDataTraceSave& record)
                                                      {
                                                          shown.push_back(record);
                                                          record.fileName = path;
                                                          record.tabSeparated = true;
                                                          record.rangeFrom = record.firstRecord;
                                                          record.rangeTo = record.lastRecord;
                                                          return true;
                                                      });
        frontEnd->AddServiceCommandListener(&dialog);
        // The session's command, found by name and run by the front end; until the session has
        // listed its SWO trace there is nothing to save (the driver says so, and opens no dialog).
        const int64_t command = DriverCommandOnceOpen(*frontEnd, "OpenDlgSwoTraceSave", kLimit);
        EXPECT_NE(command, 0);
        for (const auto deadline = std::chrono::steady_clock::now() + kLimit;
             command != 0 && dialog.CommandId().empty() && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(100ms))
            CallDriver(*frontEnd, 2, {Argument([&](auto& v) { v.set_int64_value(command); })});
        EXPECT_EQ(dialog.CommandId(), "com.zel.ide.debugger.driver.arm.ui.traceSave.open");
        frontEnd->RemoveServiceCommandListener(&dialog);
    }
    const VeskProgramRun& run = session.Finish();
    SCOPED_TRACE(run.output);
    ASSERT_TRUE(session.Connected()) << "vesk never connected";
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("Sending blocking message args { string_value: \"send\" } args { string_value: "
                              "\"DlgDataTraceSave\" }"),
              std::string::npos);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].useFullRange)
        << "what the session listed was never saved: the whole of it is proposed";
    EXPECT_EQ(shown[0].fileName, "Tracelog.txt");
    EXPECT_GE(shown[0].lastRecord, 11u);
    const std::vector<std::string> saved = FileLines(path);
    EXPECT_EQ(saved.size(), shown[0].lastRecord - shown[0].firstRecord + 1 + 2);
    std::string text;
    for (size_t line = 2; line < saved.size(); ++line)
    {
        const std::vector<std::string> fields = TabFields(saved[line]);
        if (fields.size() >= 5 && fields[3] == "ITM(0)")
            text += static_cast<char>(std::stoul(fields[4], nullptr, 16));
    }
    EXPECT_EQ(text, "Hello, SWO!\n");
    std::filesystem::remove_all(folder);
}

} // namespace
