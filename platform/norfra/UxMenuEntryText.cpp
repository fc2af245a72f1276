/*
 * Builds the state suffix a menu entry's text line ends with.
 */
#include "norfra/UxMenuEntryText.h"

std::string UxMenuEntryStateText(bool enabled, bool checked)
{
    std::string text;
    if (!enabled)
        text += " (disabled)";
    if (checked)
        text += " (checked)";
    return text;
}
