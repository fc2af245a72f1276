#pragma once
// Text a refusal shows as a reader sees it: a character that shows nothing, or nothing of what it
// is (a control character, a byte-order mark, a zero-width or non-breaking space, a mark of the
// writing direction), becomes an escape ("\x01", "\uFEFF"), and so does a byte that is no UTF-8.
// Everything else stays as it was, so the text of a refusal that held none is unchanged.
#include <string>

std::string VeskVisibleText(const std::string& text);
// The same for a text of several lines, whose line feeds stay.
std::string VeskVisibleLines(const std::string& text);
