/*
 * Builds the classic trace view, which owns its dialog bar and hands it, with the core-label
 * formatter, to the shared controls.
 */
#include "tracewindows/DbuTraceMfcWindow.h"

#include "runtime/ResString.h"
#include "tracewindows/DbuTraceWindowTexts.h"

namespace
{

std::string ClassicCoreLabel(int32_t core)
{
    return (ResFormat(TraceWindowText::kCoreLabel) % core).Str();
}

} // namespace

// bar_ is declared before controls_, so it already exists when controls_ binds to *bar_.
DbuTraceMfcWindow::DbuTraceMfcWindow()
    : bar_(std::make_unique<TraceDialogBar>()), controls_(*this, *bar_, &ClassicCoreLabel)
{
}

DbuTraceMfcWindow::~DbuTraceMfcWindow() = default;
