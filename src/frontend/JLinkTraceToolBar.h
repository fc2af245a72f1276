#pragma once
// The driver's ETM/SWO tool bar in the native IDE: one button for ETM-class trace, one for SWO.
// Each shows whether its feature is on, says in its tooltip who uses it, and opens the matching
// settings dialog. A button acts only while its command may run, so a press during a go does
// not open a dialog over a running driver entry.
#include "tracewindows/DbuTraceToolBar.h"

#include <string>

class JLinkTraceToolBar final : public DbuTraceToolBar
{
public:
    JLinkTraceToolBar();

    void OnButton(int32_t button) override;
    bool GetButtonTooltip(int32_t button, std::string& text) override;
    bool IsButtonEnabled(int32_t button) override;
};
