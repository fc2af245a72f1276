/*
 * Cross-checks the warning ids the reader reports against the English text table. ReadTextTable
 * parses lines of id, tab and text, skipping blank and # lines. The test then requires each
 * reported id to be present, its %n% placeholders to be exactly 1 up to the number of arguments
 * the reader passes, and the table to hold no other ids.
 */
#include "DeviceDescTestSupport.h"
#include "devicedesc/DdfTextIds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace
{

std::map<uint32_t, std::string> ReadTextTable()
{
    std::map<uint32_t, std::string> texts;
    // The data directory is tests/devicedesc/data, so three parent steps reach the source root.
    std::ifstream file(DeviceDescDataDir().parent_path().parent_path().parent_path() / "resources" / "ENU" /
                       "devicedesc.txt");
    std::string line;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            texts.emplace(static_cast<uint32_t>(std::stoul(line.substr(0, tab))), line.substr(tab + 1));
    }
    return texts;
}

} // namespace

TEST(DeviceDescTexts, EveryReportedTextExistsAndCitesWhatTheReaderPasses)
{
    struct Text
    {
        uint32_t id;
        int arguments;
    };
    const Text reported[] = {
        {DdfText::kDeviceFileNotOpened, 1},  {DdfText::kNotFoundSuffix, 0},
        {DdfText::kSfrFileNotOpened, 2},     {DdfText::kIncludeNotOpened, 2},
        {DdfText::kBadMemoryValue, 2},       {DdfText::kBadProtectValue, 2},
        {DdfText::kSecondSfrInclude, 4},     {DdfText::kFileTableFull, 3},
        {DdfText::kHeaderWithoutBracket, 2}, {DdfText::kInvalidUtf8Line, 2},
        {DdfText::kSvdDerivationLoop, 3},    {DdfText::kSvdArrayTooLarge, 4},
        {DdfText::kSvdNoAddressUnitBits, 1}, {DdfText::kSvdTooManyElements, 2},
        {DdfText::kSvdClustersTooDeep, 3},   {DdfText::kSvdModelTooLarge, 2},
        {DdfText::kSvdOutOfMemory, 1},
    };
    const std::map<uint32_t, std::string> texts = ReadTextTable();
    ASSERT_FALSE(texts.empty());
    for (const Text& text : reported)
    {
        const auto found = texts.find(text.id);
        ASSERT_NE(found, texts.end()) << text.id;
        std::set<int> cited;
        const std::string& body = found->second;
        // Collects %digits% pairs: for "Line %2% of %1%" the set becomes {1, 2}. A % without
        // digits and a closing % after it is passed over, and after a match the scan resumes past
        // the closing %.
        for (size_t pos = body.find('%'); pos != std::string::npos; pos = body.find('%', pos + 1))
        {
            const size_t close = body.find('%', pos + 1);
            if (close == std::string::npos || close == pos + 1 ||
                body.find_first_not_of("0123456789", pos + 1) != close)
                continue;
            cited.insert(std::stoi(body.substr(pos + 1, close - pos - 1)));
            pos = close;
        }
        std::set<int> expected;
        for (int i = 1; i <= text.arguments; ++i)
            expected.insert(i);
        EXPECT_EQ(cited, expected) << text.id << ": " << found->second;
    }
    // Equal sizes mean the table holds no text that the list above leaves out.
    EXPECT_EQ(texts.size(), std::size(reported));
}
