/*
 * Checks that every text id the kernel binding uses exists in the English resource file. Each text
 * must carry exactly the %n% placeholders the binding fills. ReadTexts parses the file under
 * ZEL_SOURCE_DIR into an id-to-text map. The test then compares each expected argument count with
 * the placeholders %1% to %6%.
 */
#include "kernelapi/KernelApiTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace
{

// Each line is an id, a tab, then the text. Empty lines and lines starting with # are skipped, and
// an unset ZEL_SOURCE_DIR gives an empty map.
std::map<uint32_t, std::string> ReadTexts()
{
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    std::map<uint32_t, std::string> texts;
    if (!source)
        return texts;
    std::ifstream file(std::string(source) + "/resources/ENU/kernelapi.txt");
    std::string line;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            texts[static_cast<uint32_t>(std::stoul(line.substr(0, tab)))] = line.substr(tab + 1);
    }
    return texts;
}

TEST(KernelApiTexts, EveryTextOfTheBindingExistsWithTheArgumentsItIsFed)
{
    const std::map<uint32_t, std::string> texts = ReadTexts();
    ASSERT_FALSE(texts.empty()) << "resources/ENU/kernelapi.txt not found";
    struct Case
    {
        uint32_t id;
        int arguments;
    };
    const Case cases[] = {
        {kTextVersionMismatch, 6}, {kTextMinorMismatch, 0},      {kTextMajorMismatch, 0},
        {kTextVersionCaption, 0},  {kTextLoadFailureCaption, 0}, {kTextExportMissingCaption, 0},
        {kTextExportMissing, 2},   {kTextDriverName, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto found = texts.find(c.id);
        ASSERT_NE(found, texts.end());
        EXPECT_FALSE(found->second.empty());
        // A text fed 2 arguments must contain %1% and %2% and none of %3% to %6%.
        for (int argument = 1; argument <= 6; ++argument)
        {
            const bool present =
                found->second.find("%" + std::to_string(argument) + "%") != std::string::npos;
            EXPECT_EQ(present, argument <= c.arguments) << "%" << argument << "%";
        }
    }
}

} // namespace
