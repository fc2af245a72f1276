// The trace tool bars: buttons that show feature managers (image, enabled state, tooltip with
// the clients holding the feature on), shown and hidden with the session, and the generic tool
// bar a front end reaches by remote calls.
#include "TraceWindowsTestSupport.h"

#include "norfra/UxToolBarImpl.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuFeatureManager.h"
#include "runtime/UxToolBar.h"
#include "tracewindows/DbuGenericTraceToolBar.h"
#include "tracewindows/DbuTraceToolBar.h"

#include <gtest/gtest.h>

namespace
{

using namespace TraceWindowsTest;

// Codes passed to the simulated driver's Notify through KernelNotifies; the tests use the first to
// bring the host tool bar up and the second to take it down.
constexpr uint32_t kKernelTraceReady = 9;   // subscriber code 7
constexpr uint32_t kKernelSessionEnds = 14; // subscriber code 12

// A feature manager whose SetActive returns the requested state, so it reports success for
// switching on and failure for switching off; the fixture's three clients are registered under its
// feature name.
class TestManager final : public DbuFeatureManager
{
public:
    TestManager() : DbuFeatureManager("TEST_TRACE_FEATURE", "ETM trace") {}
    bool SetActive(bool on) override { return on; }
};

// A two-button trace tool bar whose button 1 follows secondEnabled while every other index reports
// enabled; tests clear the flag to see the host disable that button or refuse its press.
class TestToolBar : public DbuTraceToolBar
{
public:
    TestToolBar() : DbuTraceToolBar("IDR_TEST_TRACE_TOOLBAR", 2) {}
    bool IsButtonEnabled(int32_t button) override { return button != 1 || secondEnabled; }
    bool secondEnabled = true;
};

// Overrides OnButton to record each button index it receives, so a press runs this action in place
// of the tooltip logging a plain TestToolBar does.
class ActingToolBar final : public TestToolBar
{
public:
    void OnButton(int32_t button) override { pressed.push_back(button); }
    std::vector<int32_t> pressed;
};

class TraceToolBarTest : public TraceWindowsFixture
{
protected:
    // Raises a kernel notification through the simulated driver, which the tool bars react to by
    // creating or dropping their host.
    void KernelNotifies(uint32_t code) { sim.Driver().Notify(code); }
    // Collects the text of log lines of kind 1; the click test reads the last one for the tooltip
    // that a plain button logs.
    std::vector<std::string> InfoLines()
    {
        std::vector<std::string> lines;
        for (const KsLogLine& line : sim.Model().LogLines())
            if (line.kind == 1)
                lines.push_back(line.text);
        return lines;
    }

    TestManager manager;
    // Three clients of one feature, declared as profiling, call stack, coverage; the tooltip lists
    // its holders in the manager's order, in which coverage came before profiling.
    DbuFeatureClient profiling{"TEST_TRACE_FEATURE", "PROFILING", "Function profiling"};
    DbuFeatureClient callStack{"TEST_TRACE_FEATURE", "CALL_STACK", "Call stack"};
    DbuFeatureClient coverage{"TEST_TRACE_FEATURE", "COVERAGE", "Code coverage"};
};

TEST_F(TraceToolBarTest, TheTooltipNamesTheFeatureAndEachClientHoldingItOn)
{
    TestToolBar bar;
    // Button 0 shows the manager with image 3 while the feature is off and 4 while it is on, as
    // the next test checks.
    bar.AddFeatureButton(0, &manager, 3, 4);
    std::string text;
    ASSERT_TRUE(bar.GetButtonTooltip(0, text));
    // No client holds the feature yet, so the tooltip is only the display name and the off state.
    EXPECT_EQ(text, "ETM trace (off)");

    // Once two holders switch the feature on, the tooltip puts each holder's display name on its
    // own line, indented by three spaces.
    ASSERT_TRUE(profiling.Request(true));
    ASSERT_TRUE(coverage.Request(true));
    ASSERT_TRUE(bar.GetButtonTooltip(0, text));
    // In the manager's order of its clients.
    EXPECT_EQ(text, "ETM trace (on)\n   Code coverage\n   Function profiling");

    // Buttons at or past the count, or never added, have none.
    EXPECT_FALSE(bar.GetButtonTooltip(1, text));
    EXPECT_FALSE(bar.GetButtonTooltip(2, text));
    // Index -1 checks the lower bound as well as the upper one.
    EXPECT_FALSE(bar.GetButtonTooltip(-1, text));
}

TEST_F(TraceToolBarTest, TheHostToolBarLivesWhileTraceMayBeShownAndItsImagesFollowTheFeature)
{
    TestToolBar bar;
    // Added as index 1 first and index 0 second, so the host's layout below can tell the order of
    // the calls apart from the button index.
    bar.AddFeatureButton(1, &manager, 3, 4);
    bar.AddFeatureButton(0, &manager, 5, 6);
    // Before the kernel reports trace ready there is no host tool bar to hold the buttons.
    EXPECT_EQ(bar.HostToolBar(), nullptr);

    // Trace ready creates the host tool bar, visible and loaded from the resource name given to
    // the constructor.
    KernelNotifies(kKernelTraceReady);
    ASSERT_NE(bar.HostToolBar(), nullptr);
    UxToolBarImpl& host = bar.HostToolBar()->Impl();
    EXPECT_TRUE(host.IsVisible());
    EXPECT_EQ(host.ResourceName(), "IDR_TEST_TRACE_TOOLBAR");
    // Places as the buttons were added: button 0 at place 1, button 1 at place 0; off images.
    std::vector<UxToolBarImpl::Button> buttons = host.Buttons();
    ASSERT_EQ(buttons.size(), 2u);
    // The command id is kFirstCommand plus the button index: button 0 gets kFirstCommand, button 1
    // gets kFirstCommand + 1.
    EXPECT_EQ(buttons[1].commandId, DbuTraceToolBar::kFirstCommand);
    EXPECT_EQ(buttons[1].image, 3);
    EXPECT_EQ(buttons[0].commandId, DbuTraceToolBar::kFirstCommand + 1);
    EXPECT_EQ(buttons[0].image, 5);
    EXPECT_EQ(buttons[1].toolTip, "ETM trace (off)");

    // On: the on images. A button that is not enabled shows its off image and is disabled.
    ASSERT_TRUE(callStack.Request(true));
    // Nothing notifies the host of this flag; reading Buttons() again shows the change.
    bar.secondEnabled = false;
    buttons = host.Buttons();
    EXPECT_EQ(buttons[1].image, 4);
    EXPECT_TRUE(buttons[1].enabled);
    // Button 1 keeps its off image 5 while disabled, even though the feature is now on.
    EXPECT_EQ(buttons[0].image, 5);
    EXPECT_FALSE(buttons[0].enabled);
    EXPECT_EQ(buttons[1].toolTip, "ETM trace (on)\n   Call stack");

    // Session end drops the host tool bar again.
    KernelNotifies(kKernelSessionEnds);
    EXPECT_EQ(bar.HostToolBar(), nullptr);
}

TEST_F(TraceToolBarTest, AClickRunsTheButtonsActionOrLogsItsTooltip)
{
    {
        TestToolBar plain;
        plain.AddFeatureButton(0, &manager, 3, 4);
        KernelNotifies(kKernelTraceReady);
        // Press returns true when the command reached an enabled button; a plain TestToolBar then
        // logs its tooltip as an info line that starts with a newline.
        ASSERT_TRUE(plain.HostToolBar()->Impl().Press(DbuTraceToolBar::kFirstCommand));
        EXPECT_EQ(InfoLines().back(), "\nETM trace (off)");
        // Ends the session so this tool bar loses its host before it goes out of scope.
        KernelNotifies(kKernelSessionEnds);
    }
    ActingToolBar acting;
    acting.AddFeatureButton(0, &manager, 3, 4);
    acting.AddFeatureButton(1, &manager, 3, 4);
    KernelNotifies(kKernelTraceReady);
    // Command kFirstCommand + 1 maps to button 1, which OnButton records.
    ASSERT_TRUE(acting.HostToolBar()->Impl().Press(DbuTraceToolBar::kFirstCommand + 1));
    acting.secondEnabled = false;
    // With button 1 disabled, the press is refused and OnButton is not called, so the record keeps
    // its single entry.
    EXPECT_FALSE(acting.HostToolBar()->Impl().Press(DbuTraceToolBar::kFirstCommand + 1));
    EXPECT_EQ(acting.pressed, (std::vector<int32_t>{1}));
}

TEST_F(TraceToolBarTest, TheGenericToolBarAnswersItsRemoteCallsOverCoreZerosFullTrace)
{
    namespace Call = GenericTraceToolBarCall;
    // Before any tool bar is created, a handle means nothing.
    EXPECT_FALSE(CallGenericTraceToolBar(Call::kGetButtonCount, 1, 0).ok);

    // A primary provider for core 0, switched off at once so the generic tool bar's button starts
    // off and disabled.
    TestProvider& provider = InstallPrimary();
    SetTraceProviderEnabled(&provider, false);
    const GenericTraceToolBarReply created = CallGenericTraceToolBar(Call::kCreate, 0, 0);
    ASSERT_TRUE(created.ok);
    // The create reply carries the handle in its number field; each later call passes it as the
    // second argument.
    const auto handle = static_cast<uint32_t>(created.number);
    EXPECT_EQ(CallGenericTraceToolBar(Call::kGetButtonCount, handle, 0).number, 1);
    EXPECT_EQ(CallGenericTraceToolBar(Call::kGetButtonName, handle, 0).text, "ETM");
    // On and enabled come back in the number field as 1 or 0.
    EXPECT_EQ(CallGenericTraceToolBar(Call::kIsButtonOn, handle, 0).number, 0);
    EXPECT_EQ(CallGenericTraceToolBar(Call::kIsButtonEnabled, handle, 0).number, 0);
    // The tooltip is empty while no client holds core 0's full trace.
    EXPECT_EQ(CallGenericTraceToolBar(Call::kGetButtonTooltip, handle, 0).text, "");

    // The trace window's own client and another hold core 0's trace on.
    DbuFeatureClient client(FullTraceFeatureName(0, false), "TEST_CLIENT", "Instruction profiling");
    ASSERT_TRUE(client.Request(true));
    SetTraceProviderEnabled(&provider, true);
    EXPECT_EQ(CallGenericTraceToolBar(Call::kIsButtonOn, handle, 0).number, 1);
    EXPECT_EQ(CallGenericTraceToolBar(Call::kIsButtonEnabled, handle, 0).number, 1);
    // With the feature held and the provider enabled, the tooltip lists the holders' names, each
    // after a newline.
    EXPECT_EQ(CallGenericTraceToolBar(Call::kGetButtonTooltip, handle, 0).text,
              "\nInstruction profiling\nTrace");
    EXPECT_TRUE(CallGenericTraceToolBar(Call::kOnButton, handle, 0).ok);

    // An unknown call number fails, but the handle stays valid, since kDestroy still accepts it.
    EXPECT_FALSE(CallGenericTraceToolBar(99, handle, 0).ok);
    EXPECT_TRUE(CallGenericTraceToolBar(Call::kDestroy, handle, 0).ok);
    // After kDestroy the handle answers no calls.
    EXPECT_FALSE(CallGenericTraceToolBar(Call::kGetButtonName, handle, 0).ok);
    // Releases the hold taken by this test's client.
    ASSERT_TRUE(client.Request(false));
}

} // namespace
