/*
 * Registers the trace dialog bar's template with its controls, in the order listed: the eight
 * command buttons, then the progress bar and the core label.
 */
#include "tracewindows/TraceDialogBar.h"

void TraceDialogBar::RegisterTemplate()
{
    using namespace TraceBarControl;
    AfxRegisterDialogTemplate(kTemplate, {{kOnOff},
                                          {kClear},
                                          {kMixedMode},
                                          {kBrowse},
                                          {kFind},
                                          {kSave},
                                          {kSettings},
                                          {kExpressions},
                                          {kProgress},
                                          {kCoreLabel}});
}
