#pragma once
// What the trace-window tests build on: the synthetic trace of the trace tests, the trace
// windows' link installed, a primary (and optionally an extra) provider installed with its
// windows, and helpers to open windows and pump the user-interface queue.
#include "TraceTestSupport.h"

#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxUiQueue.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/DbuTraceWindowLink.h"
#include "tracewindows/DbuTraceWindows.h"

#include <string>

namespace TraceWindowsTest
{

using namespace TraceTest;

// The model behind an open window, as the view finds it.
template <typename Window> Window& ModelOf(UxListWindow& window)
{
    auto* model = dynamic_cast<Window*>(window.Model().RealModel());
    if (!model)
        throw std::runtime_error("unexpected model");
    return *model;
}

class TraceWindowsFixture : public TraceFixture
{
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        InstallTraceWindows();
    }
    void TearDown() override
    {
        UxCloseAllListWindows();
        DestroyTraceProviderTable();
        UxPumpUiQueue();
        SetTraceWindowLink(&windows);
        TraceFixture::TearDown();
    }

    TestProvider& InstallPrimary(int32_t core = 0)
    {
        auto owned = std::make_unique<TestProvider>(core);
        TestProvider& installed = *owned;
        if (core == 0)
            InstallTraceProvider(std::move(owned), "Trace", "Function Trace", "Find in Trace");
        else
            InstallTraceProviderForCore(std::move(owned));
        SetTraceProviderEnabled(&installed, true);
        return installed;
    }

    // Pushes a buffer, waits until the worker stored it, and lets the windows hear of it.
    void Feed(TestProvider& provider, std::vector<FragmentSpec> fragments, int32_t items)
    {
        provider.PushBuffer(Buffer(std::move(fragments)));
        ASSERT_TRUE(WaitForItems(provider, items));
        ASSERT_TRUE(WaitUntil([] { return UxPendingUiChores() > 0; }));
        UxPumpUiQueue();
    }

    static UxListWindow& Open(const std::string& name)
    {
        UxListWindow* window = UxOpenListWindow(name);
        if (!window)
            throw std::runtime_error("no window " + name);
        return *window;
    }
};

} // namespace TraceWindowsTest
