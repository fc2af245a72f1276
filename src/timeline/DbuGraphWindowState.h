/*
 * Per-window state that the graph window's files share: its stripes, the selection's anchor and
 * tail, dragging and panning with the pan's starting x and saved axis snapshot, follow mode with
 * the last data end, label width, time axis and core.
 */
#pragma once
// The graph window's private state, shared by the files that implement the window.
#include "timeline/DbuGraphWindow.h"
#include "timeline/DbuGraphWindowStripe.h"
#include "timeline/DbuGraphWindowTimeAxis.h"

#include <memory>
#include <vector>

struct DbuGraphWindow::State
{
    std::vector<std::unique_ptr<Stripe>> stripes;
    bool rebuildPending = true;
    bool hasSelection = false;
    bool nonEmpty = false;
    bool dragging = false;
    uint64_t anchor = 0;
    uint64_t tail = 0;
    bool follow = true;
    uint64_t lastDataEnd = 0;
    int labelWidth = 0;
    std::unique_ptr<TimeAxis> axis;
    bool panning = false;
    int panStartX = 0;
    std::unique_ptr<TimeAxis::Snapshot> panSnapshot;
    uint32_t lastPaintTick = 0;
    bool sampledTime = false;
    bool realTime = false;
    int core = 0;
};
