// Texts by id in the program form of the registration: the test program's own language module
// lies beside it.
#include "runtime/ResString.h"
#include "../common/ZelOwnProcess.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DfMessageBoxRes.h"

#include "norfra/UxCompareStubFrameworkGeneration.h"
#include "norfra/UxDynamicCmd.h"
#include "norfra/UxResourceModuleHandle.h"

#include <gtest/gtest.h>

namespace
{

// Ids that the tests expect the language module beside the test program to hold; each is read
// through whatever module the registration put in force.
constexpr uint32_t kFirstText = 4000000001u;
constexpr uint32_t kAccentedFormat = 4000000002u;
constexpr uint32_t kEscapedText = 4000000003u;

// Finds the module holding this function's static variable, which is the test program itself; with
// UNCHANGED_REFCOUNT the handle is not counted, so nothing must free it, and a failed lookup
// leaves null.
HMODULE ProgramModule()
{
    static int anchor;
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&anchor), &module);
    return module;
}

class ProgramTexts : public testing::Test
{
protected:
    void SetUp() override
    {
        own = ProgramModule();
        ASSERT_NE(own, nullptr);
        // The program module is set first, and SetupModuleResources is expected to replace it with
        // the language module beside the program; if the resource module is still the program's,
        // the message says which file was expected.
        InitResourceModule(own);
        SetupModuleResources();
        ASSERT_NE(GetResourceModule(), own) << "test_runtime.ENU.so beside the test program";
    }
    HMODULE own = nullptr;
};

} // namespace

TEST_F(ProgramTexts, RegistrationAnnouncesTheGenerationAndRegistersTheLanguageModule)
{
    // The program module announces generation 7, and the framework's record for it and the module
    // state both point at the same language module GetResourceModule returns.
    EXPECT_EQ(UxAnnouncedStubFrameworkGeneration(own), 7);
    EXPECT_EQ(UxRegisteredResourceModule(own), GetResourceModule());
    EXPECT_EQ(GetModuleStateResourceModule(), GetResourceModule());
}

TEST_F(ProgramTexts, MessageBoxesByIdShowTheirTextsOrThePlaceholder)
{
    // In IDE mode the boxes take their answers from the queue in order, IDNO for the yes/no box
    // and IDOK for the OK box; Batch mode is set back before the first assertion so that an ASSERT
    // that returns early cannot skip it.
    UxSetUsingMode(UxUsingMode::IDE);
    const size_t before = UxRecordedMessageBoxes().size();
    UxQueueMessageBoxAnswers({IDNO, IDOK});
    EXPECT_EQ(DfMessageBoxRes(kFirstText, DfIconWarning, DfKindYesNo, nullptr), DfMsgResult::No);
    EXPECT_EQ(DfMessageBoxResCaption(12345, kFirstText, DfIconError, DfKindOk, nullptr), DfMsgResult::Ok);
    UxSetUsingMode(UxUsingMode::Batch);
    const auto boxes = UxRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), before + 2);
    EXPECT_EQ(boxes[before].text, "first test text");
    EXPECT_EQ(boxes[before].caption, std::nullopt);
    EXPECT_EQ(boxes[before].style, 0x34u);
    // The first id is the text and the second the caption: 12345 has no text, so the box still
    // shows its failure text while the caption comes from kFirstText.
    EXPECT_EQ(boxes[before + 1].text, "<12345 (failed: LoadStr)>")
        << "a text that cannot be loaded is still shown";
    EXPECT_EQ(boxes[before + 1].caption, std::optional<std::string>("first test text"));
}

TEST_F(ProgramTexts, TextsLoadNarrowAndWideWithTheirEscapes)
{
    EXPECT_EQ(LoadStr(kFirstText), "first test text");
    EXPECT_EQ(LoadStrW(kFirstText), L"first test text");
    EXPECT_EQ(LoadStr(kEscapedText), "two\tcolumns\nand a backslash \\");
    EXPECT_EQ(LoadStr(25672), "Warning: %1%");
    std::string text = "stale";
    // A failed load returns false and empties the out string instead of leaving its old content.
    EXPECT_FALSE(LoadResString(12345, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(LoadStr(12345), "<12345 (failed: LoadStr)>");
    EXPECT_EQ(LoadStrW(12345), L"<12345 (failed: LoadStrW)>");
}

TEST_F(ProgramTexts, NonAsciiFormatAndArgumentsSurviveTheWideRoundTrip)
{
    // The format's accented character and the UTF-8 argument survive the wide form: Str() gives
    // UTF-8, str() the wide text, and a surplus argument is dropped.
    EXPECT_EQ((ResFormat(kAccentedFormat) % "na\xC3\xAFve").Str(), "caf\xC3\xA9 na\xC3\xAFve");
    EXPECT_EQ((ResFormat(kAccentedFormat) % "x").str(), L"caf\u00E9 x");
    EXPECT_EQ((ResFormat(kAccentedFormat) % 42 % "ignored").Str(), "caf\xC3\xA9 42");
}

TEST_F(ProgramTexts, ADynamicCommandTextComesFromItsOwnModuleOnly)
{
    // Both dynamic ids point at kFirstText, but only the one registered with the resource module
    // finds it; the other yields the failure text of its own generated id.
    const uint32_t ours = UxAddDynamicCmd(GetResourceModule(), kFirstText);
    // Any handle that is not our resource module stands for another library.
    const uint32_t theirs = UxAddDynamicCmd(own, kFirstText);
    ASSERT_NE(ours, 0u);
    ASSERT_NE(theirs, 0u);
    EXPECT_EQ(LoadStr(ours), "first test text");
    EXPECT_EQ(LoadStr(theirs), std::string("<").append(std::to_string(theirs)).append(" (failed: LoadStr)>"));
    // Both ids are removed so they do not carry into later tests in this process.
    UxRemoveDynamicCmd(theirs);
    UxRemoveDynamicCmd(ours);
}

TEST_F(ProgramTexts, UnloadingFallsBackToTheOwnModule)
{
    // The record starts with both handles on the program module; registering moves hResource to a
    // language module, and unloading puts it back and drops the framework's record.
    DbuResourceModuleRecord record{own, own};
    RegisterLanguageDll(record);
    ASSERT_NE(record.hResource, own);
    EXPECT_EQ(GetResourceModule(), record.hResource);
    UnloadLanguageDll(record);
    EXPECT_EQ(record.hResource, own);
    EXPECT_EQ(GetResourceModule(), own);
    EXPECT_EQ(UxRegisteredResourceModule(own), nullptr);
}

TEST(ResString, WithoutRegistrationTextsAreTheirFailureTexts)
{
    // A program's registration lasts as long as the program.
    ZEL_IN_OWN_PROCESS();
    // With no registration in this process, even an id the runtime's texts hold loads as its
    // failure text, built from the id and the operation's name as FormatLoadFailure shows.
    EXPECT_EQ(GetResourceModule(), nullptr);
    EXPECT_EQ(LoadStr(25672), "<25672 (failed: LoadStr)>");
    EXPECT_EQ(FormatLoadFailure(4000000001u, "Op"), "<4000000001 (failed: Op)>");
}

TEST(ResString, EscapeControlCharsRewritesOnlyControlBytes)
{
    // Pairs of input and expected result: named escapes for NUL and the C control letters, one dot
    // per other control byte including 0x7F, and bytes from 0x80 up left as they are, so UTF-8
    // stays intact.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {std::string("a\0b", 3), "a\\0b"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"\x01\x1F\x7F", "..."},
        {"caf\xC3\xA9\x80\xFF", "caf\xC3\xA9\x80\xFF"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
    {
        // A copy, because EscapeControlChars rewrites its argument in place.
        std::string text = input;
        EscapeControlChars(text);
        EXPECT_EQ(text, expected);
    }
}
