#pragma once
// Fonts of the drawing surface: a face (fixed or proportional) and a pixel height. Both faces
// come from font files the tree pins (DejaVu Sans Mono and DejaVu Sans), so that a text measures
// the same on every machine and in every backend.
#include "gdi/GdiTypes.h"

#include <string>

enum class GdiFace
{
    Fixed,
    Proportional,
};

struct GdiFont
{
    GdiFace face = GdiFace::Proportional;
    // As a window font's height: negative for the character height, positive for the cell
    // height; either way its magnitude is taken as the pixel size (0 counts as 1).
    int height = 13;
    bool operator==(const GdiFont&) const = default;

    int PixelSize() const;
};

// The font file of a face.
std::string GdiFontFile(GdiFace face);

// The extent of a single line of text: the advance width and the line height (ascent and
// descent), both rounded up to whole pixels. Throws std::runtime_error when the font file
// cannot be read.
GdiSize GdiMeasureText(const GdiFont& font, const std::string& text);
// The distance from a line's top to its baseline.
int GdiFontAscent(const GdiFont& font);
