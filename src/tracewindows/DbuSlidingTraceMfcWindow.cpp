/*
 * Builds the sliding trace view: bar_ is declared before controls_, so the bar exists when the
 * controls take it, and each list model set on the view reaches the controls too.
 */
#include "tracewindows/DbuSlidingTraceMfcWindow.h"

#include "runtime/ResString.h"

namespace
{

std::string SlidingCoreLabel(int32_t core)
{
    return (ResFormat("Core: %1%") % core).Str();
}

} // namespace

DbuSlidingTraceMfcWindow::DbuSlidingTraceMfcWindow()
    : bar_(std::make_unique<SlidingTraceDialogBar>()), controls_(*this, *bar_, &SlidingCoreLabel)
{
}

DbuSlidingTraceMfcWindow::~DbuSlidingTraceMfcWindow() = default;

void DbuSlidingTraceMfcWindow::SetListModel(UxListModel2* model)
{
    UxSlidingListWindow::SetListModel(model);
    controls_.SetListModel(model);
}
