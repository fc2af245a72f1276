// The link between the trace and the host's text editor: the context-menu entry that finds an
// editor line in the trace, the source and disassembly navigation of the analysis windows.
#include "TraceWindowsTestSupport.h"

#include "firmware/ZelFirmwarePaths.h"
#include "image/ImImage.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkZone.h"
#include "norfra/UxArgVarExpander.h"
#include "norfra/UxCommandTarget.h"
#include "norfra/UxRecordingTextEditor.h"
#include "norfra/UxUsingMode.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuEditorInterface.h"
#include "tracewindows/TraceFindListWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using namespace TraceWindowsTest;

// Records every argument variable the library expands.
class RecordingExpander final : public UxArgVarExpander
{
public:
    // Keeps a copy of each variable in arrival order, then empties the text and returns true.
    bool Expand(std::string& text) override
    {
        expanded.push_back(text);
        text.clear();
        return true;
    }
    // Compared as a whole against the expected variables in
    // DisassemblyNavigationNamesTheZoneAndAddressInEveryMode, so both order and count matter.
    std::vector<std::string> expanded;
};

class EditorLinkTest : public TraceWindowsFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the steps below rely on its simulator.
        TraceWindowsFixture::SetUp();
        std::string error;
        // Address and SourceOf look up symbols and statements in this image, so a failed load
        // stops the test here.
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        LoadZoneTable();
        // The link attaches to the editor only in IDE mode; OutsideTheIdeTheEditorIsLeftAlone
        // shows that Interactive mode leaves the editor untouched.
        UxSetUsingMode(UxUsingMode::IDE);
        UxRegisterComponent("TextEditor", &editor);
        // The source selection is reached through a function and is not reset by the fixture, so a
        // value left by an earlier test could leak into this one.
        TraceSourceSelection().clear();
    }
    void TearDown() override
    {
        // The link is removed while the editor is still registered, so the plug-ins it put on the
        // editor are taken off before the component goes away.
        RemoveTraceEditorLink();
        UxUnregisterComponent("TextEditor");
        UxSetUsingMode(UxUsingMode::Batch);
        TraceSourceSelection().clear();
        TraceWindowsFixture::TearDown();
    }

    uint64_t Address(const char* function)
    {
        // Needs SetUp's LoadImage; the function is looked up by name as a function symbol.
        const ImImage* image = sim.Target().Image();
        return image->Symbol(image->Lookup(function, ImSymFunction))->address;
    }
    // The source line of a code address, as the kernel gives it.
    DkSourcePosition SourceOf(uint64_t address)
    {
        std::vector<DkStatement> statements;
        // Zone 0, the second field 0 and the code address; the tests compare the editor's windows
        // and markers against the first statement found here.
        EXPECT_EQ(LocationToStatements({0, 0, address}, statements), DkOk);
        DkSourceRange range;
        EXPECT_TRUE(!statements.empty() && statements.front().GetSourceRange(range));
        return range.GetStart();
    }
    static bool Enabled(uint32_t command)
    {
        // Only the enabled state is returned; the checked state is read and dropped.
        bool enabled = false;
        bool checked = false;
        UxQueryCommand(command, enabled, checked);
        return enabled;
    }

    // Registered as "TextEditor" in SetUp; the tests read its windows, plug-ins, log and reference
    // count.
    UxRecordingTextEditor editor;
};

TEST_F(EditorLinkTest, EveryEditorViewWindowGetsAViewForItsLifeAndLosesItAtUnload)
{
    // Opened before the library: adopted at installation.
    UxRecordingTextEditor::Window& early = editor.OpenWindow("early.c");
    // The link is installed after a window is already open, so adopting existing windows is tested
    // separately from following new ones.
    InstallTraceEditorLink();
    ASSERT_NE(TraceEditorLink(), nullptr);
    EXPECT_EQ(editor.PlugIns().size(), 1u);
    EXPECT_EQ(early.PlugIns().size(), 1u);

    UxRecordingTextEditor::Window& late = editor.OpenWindow("late.c");
    // The second argument false opens a window that is not an editor view, so the view count stays
    // at early plus late.
    editor.OpenWindow("picture.bin", false); // not an editor view: no view
    EXPECT_EQ(TraceEditorLink()->ViewCount(), 2u);
    EXPECT_EQ(late.PlugIns().size(), 1u);

    // Closing a window drops its view, so the count goes from 2 to 1.
    editor.CloseWindow(late);
    EXPECT_EQ(TraceEditorLink()->ViewCount(), 1u);

    // Removal must detach every plug-in and leave the editor with no references.
    RemoveTraceEditorLink();
    EXPECT_TRUE(editor.PlugIns().empty());
    EXPECT_TRUE(early.PlugIns().empty());
    EXPECT_EQ(editor.References(), 0);
}

TEST_F(EditorLinkTest, OutsideTheIdeTheEditorIsLeftAlone)
{
    // Set after SetUp's IDE mode and before installation, so the link never attaches.
    UxSetUsingMode(UxUsingMode::Interactive);
    editor.OpenWindow("main.c");
    InstallTraceEditorLink();
    EXPECT_TRUE(editor.PlugIns().empty());
    // Navigation fails even for a real function, and clearing the marker writes nothing to the
    // log.
    EXPECT_FALSE(DbuEditorInterface::GotoSource({0, 0, Address("LoopBody")}));
    EXPECT_FALSE(DbuEditorInterface::ShowSourcePosition(DkSourcePosition("main.c", 3, 1)));
    DbuEditorInterface::ClearEditorMarker();
    EXPECT_TRUE(editor.Log().empty());
}

TEST_F(EditorLinkTest, TheContextMenuFindsTheSelectedLineInTheTrace)
{
    InstallTraceEditorLink();
    const uint64_t loopBody = Address("LoopBody");
    const DkSourcePosition line = SourceOf(loopBody);
    UxRecordingTextEditor::Window& window = editor.OpenWindow(line.GetFile());
    // Places the caret at the start of the source line of LoopBody; the context menu reads this
    // position.
    window.Select(line.GetLine(), line.GetColumn());

    // No trace provider for the current core: no entry, the last selection stays.
    TraceSourceSelection() = {{0, 0, 0x1234}};
    EXPECT_TRUE(window.ContextMenu().empty());
    EXPECT_EQ(TraceSourceSelection().size(), 1u);

    // A provider without trace: the selection is dropped, and no entry before trace is ready.
    TestProvider& provider = InstallPrimary();
    EXPECT_TRUE(window.ContextMenu().empty());
    EXPECT_TRUE(TraceSourceSelection().empty());
    EXPECT_FALSE(Enabled(TraceCommand::kFindSourceInTrace));

    // Trace held and ready: a separator and the command, and the line's code locations.
    const uint32_t pc = static_cast<uint32_t>(loopBody);
    // Items 0 to 3 sit at pc-2, pc, pc+2 and pc, and 4 is the item count to wait for; only items 1
    // and 3 are at the line's first instruction.
    Feed(provider, {FragmentSpec{false, 100, {{pc - 2, 0}, {pc, 1}, {pc + 2, 1}, {pc, 5}}}}, 4);
    SetTraceReady();
    // Asking for the menu also refills the selection from the caret line.
    const std::vector<UxEditorMenuRecord> menu = window.ContextMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].kind, kUxEditorMenuSeparator);
    EXPECT_EQ(menu[0].commandId, 0u);
    EXPECT_STREQ(menu[0].text, "");
    EXPECT_EQ(menu[1].kind, kUxEditorMenuCommand);
    EXPECT_EQ(menu[1].commandId, TraceCommand::kFindSourceInTrace);
    EXPECT_STREQ(menu[1].text, "Find in Trace");
    std::vector<DkStatement> statements;
    ASSERT_EQ(SourceToStatements(line, statements), DkOk);
    ASSERT_FALSE(statements.empty());
    // The selection holds one location per kernel statement of the line, in the kernel's order.
    ASSERT_EQ(TraceSourceSelection().size(), statements.size());
    for (size_t index = 0; index < statements.size(); ++index)
        EXPECT_EQ(TraceSourceSelection()[index].address, statements[index].GetLocation().address);
    EXPECT_NE(std::find_if(TraceSourceSelection().begin(), TraceSourceSelection().end(),
                           [&](const DkLocation& at) { return at.address == loopBody; }),
              TraceSourceSelection().end());

    // The command finds the two items executed at the line's first instruction.
    ASSERT_TRUE(Enabled(TraceCommand::kFindSourceInTrace));
    ASSERT_TRUE(UxInvokeCommand(TraceCommand::kFindSourceInTrace));
    // The results are checked only after the UI queue has been pumped.
    UxPumpUiQueue();
    EXPECT_EQ(TraceFindListWindow::Results(0, 0), (std::vector<int32_t>{1, 3}));

    // A line without code empties the selection, which disables the command.
    window.Select(1, 1);
    EXPECT_EQ(window.ContextMenu().size(), 2u);
    EXPECT_TRUE(TraceSourceSelection().empty());
    EXPECT_FALSE(Enabled(TraceCommand::kFindSourceInTrace));
}

TEST_F(EditorLinkTest, GotoSourceMarksTheStatementsLineOrClearsTheMarker)
{
    InstallTraceEditorLink();
    const uint64_t loopBody = Address("LoopBody");
    const DkSourcePosition line = SourceOf(loopBody);
    // GotoSource must add exactly one entry to the editor's position history.
    const int32_t recordedBefore = UxPositionHistoryDB::Instance().GetHistory("ZelTextEditor").Recorded();

    ASSERT_TRUE(DbuEditorInterface::GotoSource({0, 0, loopBody}));
    UxRecordingTextEditor::Window* window = editor.FindWindow(line.GetFile());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Marker().has_value());
    EXPECT_EQ(window->Marker()->line, line.GetLine());
    // The marker column is the statement's column with 0x10000000 OR'ed in; for example, column 5
    // is recorded as 0x10000005.
    EXPECT_EQ(window->Marker()->column, line.GetColumn() | 0x10000000u);
    EXPECT_EQ(window->Shown(), 1);
    // The editor log must show the file being opened, with the trailing 1.
    EXPECT_NE(std::find(editor.Log().begin(), editor.Log().end(), "open " + line.GetFile() + " 1"),
              editor.Log().end());
    EXPECT_EQ(UxPositionHistoryDB::Instance().GetHistory("ZelTextEditor").Recorded(), recordedBefore + 1);

    // A location without source: false, and the first window's marker goes.
    EXPECT_FALSE(DbuEditorInterface::GotoSource({0, 0, 0x20000000}));
    EXPECT_FALSE(window->Marker().has_value());

    // The editor cannot open the file: false, nothing marked.
    editor.FailOpen(3);
    EXPECT_FALSE(DbuEditorInterface::GotoSource({0, 0, loopBody}));
    EXPECT_FALSE(window->Marker().has_value());
}

TEST_F(EditorLinkTest, DisassemblyNavigationNamesTheZoneAndAddressInEveryMode)
{
    // Batch mode is set so that navigation is shown to use the argument-variable path outside the
    // IDE too.
    UxSetUsingMode(UxUsingMode::Batch);
    // Its expanded list receives every argument variable that the four calls below produce.
    RecordingExpander host;
    // Each call becomes "$DISASM_NAVIGATE_<flag>_<first location field>_<address in lowercase
    // hex>$": for example, {2, 0, 0x8000} with false gives "_0_2_8000", and with true gives
    // "_1_2_8000".
    DbuEditorInterface::NavigateDisassembly({2, 0, 0x8000}, false);
    DbuEditorInterface::NavigateDisassembly({2, 0, 0x8000}, true);
    DbuEditorInterface::NavigateDisassembly({0, 0, 0x80001A2Cull}, false);
    // Unshowing expands the fixed variable "$DISASM_NAVIGATE_UNSHOW$".
    DbuEditorInterface::UnshowDisassemblyNavigation();
    EXPECT_EQ(host.expanded,
              (std::vector<std::string>{"$DISASM_NAVIGATE_0_2_8000$", "$DISASM_NAVIGATE_1_2_8000$",
                                        "$DISASM_NAVIGATE_0_0_80001a2c$", "$DISASM_NAVIGATE_UNSHOW$"}));
}

} // namespace
