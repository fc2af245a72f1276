#pragma once
// The cairo side of the pinned fonts, for the cairo backend: the scaled font of a GdiFont
// (made once per face and size, kept for the process) and the rendering options every text
// is drawn with.
#include "gdi/GdiFont.h"

#include <cairo.h>

cairo_scaled_font_t* GdiScaledFont(const GdiFont& font);
// A new options record; the caller destroys it.
cairo_font_options_t* GdiFontOptions();
