// Saving the SWO trace list to a text file through the trace save dialog: what the dialog
// proposes, header and rows in both forms, the item range across fragments, appending, a file
// that cannot be written, and a store with nothing in it.
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include "driver/TdUserCommand.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace
{

// Builds one ITM record: the raw header is the port shifted left by three with the low bit set for
// a one-byte payload (port 3 gives 0x19), and the time is ten times the character code, so 'a'
// (97) sits at 970.
SwoPacketRecord Itm(uint8_t port, char text)
{
    SwoPacketRecord record;
    record.type = kSwoInstrumentation;
    record.value = port;
    record.payloadCount = 1;
    record.payload[0] = static_cast<uint8_t>(text);
    record.raw[0] = static_cast<uint8_t>(port << 3 | 1);
    record.raw[1] = static_cast<uint8_t>(text);
    record.rawCount = 2;
    record.time = static_cast<uint64_t>(text) * 10;
    return record;
}

struct SwoSave : ::testing::Test
{
    // Two fragments of three and two records make items 0 to 4; the save command is registered
    // under the help tag the dialog must receive, and every message box is recorded and answered
    // with 1.
    SwoSave()
    {
        provider.SetEnabled(true);
        provider.AddFragment(std::make_unique<TdTraceSWODataProviderFragment>(
            false, std::vector{Itm(0, 'a'), Itm(1, 'b'), Itm(2, 'c')}));
        provider.AddFragment(
            std::make_unique<TdTraceSWODataProviderFragment>(true, std::vector{Itm(3, 'd'), Itm(4, 'e')}));
        std::filesystem::create_directories(directory);
        TdAddUserCommand(std::make_unique<TdUserCmdSwoTraceSave>(), "HelpTag_Jlink_Dlg_TraceSave");
        UxSetMessageBoxUser(
            [this](const UxMessageBoxRecord& box)
            {
                messages.push_back(box.text);
                return 1;
            });
    }
    // Removes every hook set by the fixture or by Answer, so a later test sees no dialog, no
    // message-box user and no leftover commands or files.
    ~SwoSave() override
    {
        UxSetMessageBoxUser(nullptr);
        SetTraceSaveDialog(nullptr);
        TdDeleteAllUserCommands();
        std::filesystem::remove_all(directory);
    }

    // The dialog answers each time with the next of `choices` (cancelling when none is left),
    // remembering what it was shown.
    void Answer(std::vector<std::optional<DlgDataTraceSave>> choices)
    {
        answers = std::move(choices);
        SetTraceSaveDialog(
            [this](DlgDataTraceSave& record, const std::string& helpTag)
            {
                shown.push_back(record);
                helpTags.push_back(helpTag);
                // On the n-th call shown.size() is n, so answers[n-1] applies; the size check must
                // come first to keep that index in range, and a missing or empty answer cancels.
                if (shown.size() > answers.size() || !answers[shown.size() - 1])
                    return false;
                record = *answers[shown.size() - 1];
                return true;
            });
    }

    static DlgDataTraceSave Choice(const std::string& path, uint32_t first, uint32_t last, bool append,
                                   bool tab)
    {
        DlgDataTraceSave record;
        record.fileName = path;
        record.rangeFrom = first;
        record.rangeTo = last;
        record.append = append;
        record.tabSeparated = tab;
        return record;
    }

    std::vector<std::string> Lines(const std::string& path) const
    {
        // Reads the file whole in binary, so line endings stay as written; a missing final newline
        // shows as an extra sentinel line rather than passing unseen.
        std::ifstream file(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        if (!text.empty() && text.back() != '\n')
            lines.push_back("<no newline at the end>");
        return lines;
    }

    static std::string Row(char text, uint64_t item, int mode)
    {
        // The item number doubles as the port, matching the constructor's records, where each
        // record's port equals its position.
        const SwoPacketRecord record = Itm(static_cast<uint8_t>(item), text);
        return FormatSwoRecord(&record, item, mode, nullptr, nullptr);
    }

    TdJTagTraceSWODataProvider provider;
    std::vector<std::optional<DlgDataTraceSave>> answers;
    std::vector<DlgDataTraceSave> shown;
    std::vector<std::string> helpTags;
    std::vector<std::string> messages;
    // Named by process id, so concurrent test processes use separate directories.
    const std::string directory =
        (std::filesystem::temp_directory_path() / ("zel-swo-save-" + std::to_string(getpid()))).string();
};

TEST_F(SwoSave, TheDialogProposesTheStoreAndTheLastSaveAndAnAppendedSaveAddsASecondBlock)
{
    const std::string path = directory + "/trace.txt";
    // Marking the trace unsaved lets the test check that the first save clears the mark.
    provider.MarkUnsavedTrace();
    // Both answers append to the same file, so the second save adds a second block after the
    // first.
    Answer({Choice(path, 0, 4, true, false), Choice(path, 0, 4, true, false)});
    ASSERT_TRUE(provider.SaveTrace());
    EXPECT_FALSE(provider.HasUnsavedTrace());
    ASSERT_TRUE(provider.SaveTrace());

    ASSERT_EQ(shown.size(), 2u);
    // The first proposal: new trace, the items held, the session's initial choice.
    EXPECT_TRUE(shown[0].useFullRange);
    EXPECT_EQ(shown[0].firstRecord, 0u);
    EXPECT_EQ(shown[0].lastRecord, 4u);
    EXPECT_FALSE(shown[0].append);
    EXPECT_EQ(shown[0].fileName, "Tracelog.txt");
    // The second proposes what the first chose, and nothing new since.
    EXPECT_FALSE(shown[1].useFullRange);
    EXPECT_TRUE(shown[1].append);
    EXPECT_EQ(shown[1].rangeTo, 4u);
    EXPECT_EQ(shown[1].fileName, path);
    EXPECT_EQ(helpTags,
              (std::vector<std::string>{"HelpTag_Jlink_Dlg_TraceSave", "HelpTag_Jlink_Dlg_TraceSave"}));

    const std::vector<std::string> lines = Lines(path);
    // Each block holds four header lines, five rows and one empty line: ten lines, twice.
    ASSERT_EQ(lines.size(), 2u * (4 + 5 + 1));
    for (size_t block = 0; block < 2; ++block)
    {
        const size_t at = block * 10;
        EXPECT_EQ(lines[at], LoadStr(32379));
        EXPECT_NE(lines[at + 1], ""); // the date and time of the save
        // rfind with position 0 returning 0 means the line starts with that text.
        EXPECT_EQ(lines[at + 2].rfind(LoadStr(32373), 0), 0u);
        EXPECT_EQ(lines[at + 3].substr(0, 11), "+---------+");
        const char texts[] = "abcde";
        for (uint64_t item = 0; item < 5; ++item)
            EXPECT_EQ(lines[at + 4 + item], Row(texts[item], item, 3));
        EXPECT_EQ(lines[at + 9], "");
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(SwoSave, TabFormWritesOnlyTheChosenItemsAcrossFragments)
{
    const std::string path = directory + "/trace.tsv";
    {
        // With append off, this older content is overwritten: only the four new lines remain.
        std::ofstream old(path);
        old << "an older save\n";
    }
    // Items 2 and 3 cross the fragment boundary: 'c' is the last record of the first fragment and
    // 'd' the first of the second.
    Answer({Choice(path, 2, 3, false, true)});
    ASSERT_TRUE(provider.SaveTrace());
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 4u);
    // The tab form's header is two lines, the title framed by tabs and then the column names, with
    // no separator row.
    EXPECT_EQ(lines[0].rfind("\t" + LoadStr(32379) + "\t\t", 0), 0u);
    EXPECT_EQ(lines[1].rfind(LoadStr(32373) + "\t" + LoadStr(32374), 0), 0u);
    EXPECT_EQ(lines[2], Row('c', 2, 6));
    EXPECT_EQ(lines[3], Row('d', 3, 6));
    // The chosen form and range are kept as the provider's save settings for the next proposal.
    const TdTraceSaveOptions& kept = provider.GetSaveSettings();
    EXPECT_TRUE(kept.tabSeparated);
    EXPECT_EQ(kept.first, 2u);
    EXPECT_EQ(kept.last, 3u);
}

TEST_F(SwoSave, AFileThatCannotBeOpenedIsReportedAndTheDialogAsksAgain)
{
    provider.MarkUnsavedTrace();
    const std::string bad = directory + "/no such folder/trace.txt";
    // Refused once, then cancelled: nothing is written and nothing of the choice is kept.
    Answer({Choice(bad, 0, 4, false, false), std::nullopt});
    // The result is true though the user cancelled and nothing was written.
    EXPECT_TRUE(provider.SaveTrace());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].fileName, "Tracelog.txt") << "the dialog opens again on the saved values";
    // The one refused file shows exactly one message box.
    EXPECT_EQ(messages, (std::vector<std::string>{LoadStr(31919)}));
    EXPECT_EQ(provider.GetSaveSettings().fileName, "Tracelog.txt");
    EXPECT_TRUE(provider.HasUnsavedTrace());
    EXPECT_FALSE(std::filesystem::exists(bad));

    // Refused, then a good file: saved there.
    const std::string good = directory + "/trace.txt";
    shown.clear();
    Answer({Choice(bad, 0, 4, false, false), Choice(good, 1, 1, false, true)});
    EXPECT_TRUE(provider.SaveTrace());
    // Item 1 alone in tab form gives two header lines and one row.
    EXPECT_EQ(Lines(good).size(), 3u);
    EXPECT_EQ(provider.GetSaveSettings().fileName, good);
}

TEST_F(SwoSave, NothingStoredSaysSoWithoutADialogAndWithoutADialogTheWindowSaves)
{
    // Trace stored but no dialog to ask (no user interface): the window saves its rows.
    EXPECT_FALSE(provider.SaveTrace());
    EXPECT_TRUE(messages.empty());

    Answer({Choice(directory + "/trace.txt", 0, 4, false, false)});
    // Clear empties the store, so the save reports that by a message and never opens the dialog or
    // creates the file.
    provider.Clear();
    EXPECT_TRUE(provider.SaveTrace());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(messages, (std::vector<std::string>{LoadStr(32409)}));
    EXPECT_FALSE(std::filesystem::exists(directory + "/trace.txt"));
}

} // namespace
