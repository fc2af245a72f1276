/*
 * Loads the two font files through FreeType into cairo faces and keeps one cairo scaled font for
 * each face and pixel size, so that measuring and drawing text share the same metrics. The cache
 * lives in one function-local state guarded by a mutex. GdiScaledFont fills it lazily, and the
 * measuring functions read through it. Everything it holds, together with cairo's static caches
 * and the FreeType library, is released when that state is destroyed.
 */
#include "gdi/GdiFont.h"

#include "gdi/GdiFontCache.h"

#include <cairo-ft.h>
#include <cairo.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace
{

// cairo and the libraries it brings along set up state of their own as they load; unloaded with
// a driver library that unloads, they would leave that memory behind unfreed. Once loaded, they
// stay for the process.
const bool gdiCairoPinned = []
{
    // dladdr finds the shared object that holds cairo_create. dlopen with RTLD_NOLOAD loads
    // nothing but returns a handle when that object is already loaded, and RTLD_NODELETE keeps it
    // mapped past any unload. The handle is never closed; false means the lookup failed.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&cairo_create), &info) == 0 || !info.dli_fname)
        return false;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}();

// The faces and the scaled fonts made of them, kept until the library that draws goes: then
// they are released with everything cairo cached of them, so that a library unloaded with its
// fonts leaves nothing behind.
struct GdiFontCacheState
{
    GdiFontCacheState() = default;
    ~GdiFontCacheState()
    {
        // Scaled fonts go before the faces they were made from, and destroying a face runs
        // GdiReleaseFtFace on its FreeType face. Cairo's static caches are reset next, then the
        // FreeType library that owns the faces. A null library means no face was ever made.
        for (auto& [key, font] : scaled)
            cairo_scaled_font_destroy(font);
        for (cairo_font_face_t* face : faces)
            if (face)
                cairo_font_face_destroy(face);
        if (!library)
            return;
        cairo_debug_reset_static_data();
        FT_Done_FreeType(library);
    }
    GdiFontCacheState(const GdiFontCacheState&) = delete;
    GdiFontCacheState& operator=(const GdiFontCacheState&) = delete;

    std::mutex mutex;
    FT_Library library = nullptr;
    // Index 0 is the fixed face and 1 the other, as GdiLoadFace picks them.
    cairo_font_face_t* faces[2] = {nullptr, nullptr};
    // Keyed by the face as an int and the pixel size; the cache owns each scaled font.
    std::map<std::pair<int, int>, cairo_scaled_font_t*> scaled;
};

GdiFontCacheState& GdiFontCacheInstance()
{
    // Built on first use, with initialisation that is safe across threads, and destroyed with the
    // other statics.
    static GdiFontCacheState state;
    return state;
}

// Only its address serves, as the key that attaches the FreeType face to a cairo face.
const cairo_user_data_key_t kGdiFtFaceKey{};

void GdiReleaseFtFace(void* face)
{
    FT_Done_Face(static_cast<FT_Face>(face));
}

cairo_font_face_t* GdiLoadFace(GdiFontCacheState& state, GdiFace face)
{
    // Called with the state's mutex held. A face already loaded is returned as it is; FreeType
    // starts on the first load.
    cairo_font_face_t*& slot = state.faces[face == GdiFace::Fixed ? 0 : 1];
    if (slot)
        return slot;
    if (!state.library && FT_Init_FreeType(&state.library) != 0)
        throw std::runtime_error("the font engine cannot start");
    const std::string path = GdiFontFile(face);
    FT_Face ftFace = nullptr;
    if (FT_New_Face(state.library, path.c_str(), 0, &ftFace) != 0)
        throw std::runtime_error("cannot read the font file " + path);
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    // The cairo face does not own the FreeType face, so the FreeType face is attached as user data
    // with GdiReleaseFtFace to free it when the cairo face goes. If that fails, both are freed and
    // the slot stays null, so a later call tries again.
    if (cairo_font_face_set_user_data(cairoFace, &kGdiFtFaceKey, ftFace, GdiReleaseFtFace) !=
        CAIRO_STATUS_SUCCESS)
    {
        cairo_font_face_destroy(cairoFace);
        FT_Done_Face(ftFace);
        throw std::runtime_error("cannot use the font file " + path);
    }
    slot = cairoFace;
    return slot;
}

} // namespace

int GdiFont::PixelSize() const
{
    // Negative and positive heights give the same size, and 0 becomes 1: a height of -12 gives 12
    // pixels.
    const int size = std::abs(height);
    return size == 0 ? 1 : size;
}

std::string GdiFontFile(GdiFace face)
{
    return std::string(ZEL_GDI_FONT_DIR) +
           (face == GdiFace::Fixed ? "/DejaVuSansMono.ttf" : "/DejaVuSans.ttf");
}

cairo_scaled_font_t* GdiScaledFont(const GdiFont& font)
{
    GdiFontCacheState& state = GdiFontCacheInstance();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The lock is held across lookup and creation, so two threads cannot create the same font
    // twice. The returned font belongs to the cache and stays valid until the cache is destroyed;
    // callers do not release it.
    const std::pair<int, int> key{static_cast<int>(font.face), font.PixelSize()};
    auto found = state.scaled.find(key);
    if (found != state.scaled.end())
        return found->second;
    cairo_font_face_t* face = GdiLoadFace(state, font.face);
    cairo_matrix_t matrix;
    cairo_matrix_t identity;
    // The font matrix scales the em to the pixel size, and the identity device matrix makes user
    // units pixels.
    cairo_matrix_init_scale(&matrix, font.PixelSize(), font.PixelSize());
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = GdiFontOptions();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &matrix, &identity, options);
    cairo_font_options_destroy(options);
    // A failed font is freed and not cached; a throw here or from GdiLoadFace releases the lock on
    // the way out.
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
    {
        cairo_scaled_font_destroy(scaled);
        throw std::runtime_error("cannot scale the font " + GdiFontFile(font.face));
    }
    state.scaled.emplace(key, scaled);
    return scaled;
}

cairo_font_options_t* GdiFontOptions()
{
    // No hinting: the outlines and advances are the font file's own, whatever the machine's
    // font configuration says.
    cairo_font_options_t* options = cairo_font_options_create();
    // The caller owns the returned options and destroys them, as GdiScaledFont does.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    return options;
}

GdiSize GdiMeasureText(const GdiFont& font, const std::string& text)
{
    cairo_scaled_font_t* scaled = GdiScaledFont(font);
    cairo_text_extents_t extents;
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_text_extents(scaled, text.c_str(), &extents);
    cairo_scaled_font_extents(scaled, &fontExtents);
    // The width is the pen advance rounded up, not the ink's extent, and the height is the font's
    // ascent plus descent whatever the text: an advance of 37.2 gives 38, and empty text gives
    // width 0 with the full line height.
    return {static_cast<int>(std::ceil(extents.x_advance)),
            static_cast<int>(std::ceil(fontExtents.ascent + fontExtents.descent))};
}

int GdiFontAscent(const GdiFont& font)
{
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_extents(GdiScaledFont(font), &fontExtents);
    // Rounded up, as in GdiMeasureText; DoText adds this to a top edge to find the baseline.
    return static_cast<int>(std::ceil(fontExtents.ascent));
}
