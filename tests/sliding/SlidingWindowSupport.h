#pragma once
// The sliding windows opened through the framework, and what the tests read of their rows.
#include "SlidingTestSupport.h"

#include "norfra/UxText.h"
#include "tracewindows/DbuSlidingTraceFindWindow.h"
#include "tracewindows/DbuSlidingTraceFuncWindow.h"
#include "tracewindows/DbuSlidingTraceWindow.h"
#include "tracewindows/DbuSlidingTraceWindowFactories.h"
#include "tracewindows/DbuTraceTimeMarker.h"
#include "tracewindows/DbuTraceWindows.h"

#include <chrono>
#include <stdexcept>

namespace SlidingTest
{

template <typename Window> Window& Open(const std::string& name)
{
    UxListWindow* window = UxOpenListWindow(name);
    auto* model = window ? dynamic_cast<Window*>(window->Model().RealModel()) : nullptr;
    if (!model)
        throw std::runtime_error("no window " + name);
    return *model;
}

// Serves the user-interface queue until the window's discontinuity scan has run its steps on
// the pool and reported; false when it is still under way after a minute.
inline bool FinishScan(DbuSlidingTraceWindow& window)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (window.IsScanning())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        UxWaitForUiChore(1000);
        UxPumpUiQueue();
    }
    return true;
}

inline std::string Cell(UxFlatListModel& model, int64_t row, size_t column)
{
    UxRowContent content;
    if (!model.GetRowCells(row, content) || column >= content.cells.size())
        return "<none>";
    return UxU2M(content.cells[column]);
}

// The time markers the windows asked the timeline for: time in nanoseconds and label.
inline std::vector<std::pair<uint64_t, std::string>>& TimeMarkers()
{
    static std::vector<std::pair<uint64_t, std::string>> markers;
    return markers;
}

inline bool RecordTimeMarker(uint64_t time, const std::string& label)
{
    TimeMarkers().emplace_back(time, label);
    return true;
}

class SlidingWindowFixture : public SlidingFixture
{
protected:
    void SetUp() override
    {
        SlidingFixture::SetUp();
        InstallTraceWindows();
        CreateSlidingTraceWindowFactories("Sliding trace", "Sliding function trace", "Find in sliding trace");
        TimeMarkers().clear();
        DbuSetTraceTimeMarkerSink(&RecordTimeMarker);
    }
    void TearDown() override
    {
        DbuSetTraceTimeMarkerSink(nullptr);
        SlidingFixture::TearDown();
    }

    DbuSlidingTraceWindow& TraceWindow() { return Open<DbuSlidingTraceWindow>("SlidingTraceWindow"); }
    DbuSlidingTraceFuncWindow& FunctionWindow()
    {
        return Open<DbuSlidingTraceFuncWindow>("Sliding-Function-Trace");
    }
    DbuSlidingTraceFindWindow& FindWindow()
    {
        return Open<DbuSlidingTraceFindWindow>("Find-In-Sliding-Trace");
    }
};

} // namespace SlidingTest
