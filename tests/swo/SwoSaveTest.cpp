// Saving the SWO trace list to a text file: header and rows in both forms, the item range
// across fragments, appending, and a file that cannot be written.
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace
{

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
    SwoSave()
    {
        provider.SetEnabled(true);
        provider.AddFragment(std::make_unique<TdTraceSWODataProviderFragment>(
            false, std::vector{Itm(0, 'a'), Itm(1, 'b'), Itm(2, 'c')}));
        provider.AddFragment(
            std::make_unique<TdTraceSWODataProviderFragment>(true, std::vector{Itm(3, 'd'), Itm(4, 'e')}));
        std::filesystem::create_directories(directory);
    }
    ~SwoSave() override { std::filesystem::remove_all(directory); }

    std::vector<std::string> Lines(const std::string& path) const
    {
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
        const SwoPacketRecord record = Itm(static_cast<uint8_t>(item), text);
        return FormatSwoRecord(&record, item, mode, nullptr, nullptr);
    }

    TdJTagTraceSWODataProvider provider;
    const std::string directory =
        (std::filesystem::temp_directory_path() / ("zel-swo-save-" + std::to_string(getpid()))).string();
};

TEST_F(SwoSave, TextFormAppendedTwiceHoldsTwoHeadersAndBlocks)
{
    EXPECT_EQ(provider.GetSaveSettings().fileName, "Tracelog.txt");
    provider.MarkUnsavedTrace();
    TdSwoTraceSaveSettings chosen;
    chosen.append = true;
    chosen.first = 0;
    chosen.last = 4;
    chosen.fileName = directory + "/trace.txt";
    ASSERT_TRUE(provider.WriteTrace(chosen));
    EXPECT_FALSE(provider.HasUnsavedTrace());
    ASSERT_TRUE(provider.WriteTrace(chosen));

    const std::vector<std::string> lines = Lines(chosen.fileName);
    ASSERT_EQ(lines.size(), 2u * (4 + 5 + 1));
    for (size_t block = 0; block < 2; ++block)
    {
        const size_t at = block * 10;
        EXPECT_EQ(lines[at], LoadStr(32379));
        EXPECT_NE(lines[at + 1], ""); // the date and time of the save
        EXPECT_EQ(lines[at + 2].rfind(LoadStr(32373), 0), 0u);
        EXPECT_EQ(lines[at + 3].substr(0, 11), "+---------+");
        const char texts[] = "abcde";
        for (uint64_t item = 0; item < 5; ++item)
            EXPECT_EQ(lines[at + 4 + item], Row(texts[item], item, 3));
        EXPECT_EQ(lines[at + 9], "");
    }
    const TdSwoTraceSaveSettings kept = provider.GetSaveSettings();
    EXPECT_EQ(kept.fileName, chosen.fileName);
    EXPECT_TRUE(kept.append);
    EXPECT_EQ(kept.last, 4u);
}

TEST_F(SwoSave, TabFormWritesOnlyTheChosenItemsAcrossFragments)
{
    TdSwoTraceSaveSettings chosen;
    chosen.tabSeparated = true;
    chosen.first = 2;
    chosen.last = 3;
    chosen.fileName = directory + "/trace.tsv";
    {
        std::ofstream old(chosen.fileName);
        old << "an older save\n";
    }
    ASSERT_TRUE(provider.WriteTrace(chosen));
    const std::vector<std::string> lines = Lines(chosen.fileName);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("\t" + LoadStr(32379) + "\t\t", 0), 0u);
    EXPECT_EQ(lines[1].rfind(LoadStr(32373) + "\t" + LoadStr(32374), 0), 0u);
    EXPECT_EQ(lines[2], Row('c', 2, 6));
    EXPECT_EQ(lines[3], Row('d', 3, 6));
}

TEST_F(SwoSave, AFileThatCannotBeWrittenChangesNothing)
{
    provider.MarkUnsavedTrace();
    TdSwoTraceSaveSettings chosen;
    chosen.last = 4;
    chosen.fileName = directory + "/no such folder/trace.txt";
    EXPECT_FALSE(provider.WriteTrace(chosen));
    EXPECT_EQ(provider.GetSaveSettings().fileName, "Tracelog.txt");
    EXPECT_TRUE(provider.HasUnsavedTrace());
    EXPECT_FALSE(std::filesystem::exists(chosen.fileName));
}

TEST_F(SwoSave, SavingNothingSaysSoAndAStoreWithTraceLeavesTheChoiceToTheWindow)
{
    EXPECT_FALSE(provider.SaveTrace());
    provider.Clear();
    EXPECT_TRUE(provider.SaveTrace());
}

} // namespace
