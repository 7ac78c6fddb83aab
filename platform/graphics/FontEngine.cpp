// The text engine: FreeType handles in RAII wrappers, face and glyph caches.
#include <platform/graphics/FontEngine.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <cstring>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>
#include <platform/graphics/FontLocator.h>

namespace Platform {
namespace {

// Bounds that keep the caches small; when one is passed the cache is emptied
// and refilled from what is drawn next.
constexpr std::size_t kMaxFaces = 16;
constexpr std::size_t kMaxGlyphsPerFace = 2048;

// FT_Error_String gives null when FreeType is built without its message table; the number is
// reported then.
std::string FreeTypeText(FT_Error error) {
    const char* text = FT_Error_String(error);
    return text != nullptr ? std::string(text) : Format("FreeType error %d", int(error));
}

// Sole owner of one FT_Face. It can be moved but not copied, since two owners would release the
// same handle twice.
class TFtFace {
public:
    TFtFace() = default;
    explicit TFtFace(FT_Face face) : face_(face) {}
    ~TFtFace() {
        if (face_ != nullptr) FT_Done_Face(face_);
    }
    TFtFace(TFtFace&& o) noexcept : face_(o.face_) { o.face_ = nullptr; }
    TFtFace& operator=(TFtFace&& o) noexcept {
        // After the swap the other object holds the old handle and releases it in its own
        // destructor.
        std::swap(face_, o.face_);
        return *this;
    }
    TFtFace(const TFtFace&) = delete;
    TFtFace& operator=(const TFtFace&) = delete;
    FT_Face Get() const { return face_; }

private:
    FT_Face face_ = nullptr;
};

}  // namespace

struct TFontEngine::TLibrary {
    FT_Library handle = nullptr;
    TLibrary() {
        if (const FT_Error e = FT_Init_FreeType(&handle)) {
            // A constructor that throws does not have its destructor run, so FT_Done_FreeType is
            // not called for a library that failed to start.
            throw EGraphicsError("cannot start FreeType: " + FreeTypeText(e));
        }
    }
    ~TLibrary() { FT_Done_FreeType(handle); }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;
};

// One opened font file at one size, resolution and requested style. The flags record which parts
// of the style the file lacks and GlyphFor must draw itself; glyphs holds the images rendered so
// far.
struct TFontEngine::TFace {
    TFtFace face;
    bool synthBold = false;
    bool synthItalic = false;
    TFontMetrics metrics;
    std::unordered_map<char32_t, std::shared_ptr<const TGlyph>> glyphs;
};

TFontEngine& TFontEngine::Instance() {
    static TFontEngine engine;
    return engine;
}

TFontEngine::TFontEngine() : library_(std::make_unique<TLibrary>()) {}

// Faces go before the library that made them.
TFontEngine::~TFontEngine() {
    faces_.clear();
    ReleaseFontLookup();
}

// Checks the font's values, then looks for a cached face; on a miss it finds the file, opens and
// sizes it, and stores the result. The reference is good only until a later call empties the
// cache, so callers finish with it before they release mutex_.
TFontEngine::TFace& TFontEngine::FaceFor(const TFont& font) {
    if (font.Size < 1 || font.Size > 1000) {
        throw EGraphicsError(Format("invalid font size %d: expected 1 to 1000 points", font.Size));
    }
    if (font.PixelsPerInch < 24 || font.PixelsPerInch > 960) {
        throw EGraphicsError(Format("invalid font resolution %d: expected 24 to 960 pixels per inch", font.PixelsPerInch));
    }
    // The largest glyphs stay those of 1000 points at 96: about 1333 pixels.
    if (std::int64_t(font.Size) * font.PixelsPerInch > 1000 * 96) {
        // 1000 points at 96 make exactly 96000 and pass. 500 points at 200 make 100000 and are
        // refused, although each value is within its own range.
        throw EGraphicsError(Format("invalid font size %d at %d pixels per inch: more than 1333 pixels per em",
                                    font.Size, font.PixelsPerInch));
    }
    const bool bold = font.Style.Contains(fsBold);
    const bool italic = font.Style.Contains(fsItalic);
    // The two marker bytes also part the name from the digits that follow in key: without them
    // "A1" at size 2 and "A" at size 12 would share an entry.
    const std::string styleKey = font.Name + (bold ? "\x01" : "\x02") + (italic ? "\x01" : "\x02");
    const std::string key = styleKey + std::to_string(font.Size) + "/" + std::to_string(font.PixelsPerInch);
    if (auto it = faces_.find(key); it != faces_.end()) return *it->second;

    // Paths are kept apart from faces and survive the emptying of faces_, so reopening a face
    // needs no new file lookup. A lookup that throws stores nothing and is tried again next time.
    auto pathIt = paths_.find(styleKey);
    if (pathIt == paths_.end()) pathIt = paths_.emplace(styleKey, FindFontFile(font.Name, bold, italic)).first;
    const std::string& path = pathIt->second;

    FT_Face raw = nullptr;
    if (const FT_Error e = FT_New_Face(library_->handle, path.c_str(), 0, &raw)) {
        throw EGraphicsError(Format("cannot open font file '%s': %s", path, FreeTypeText(e)));
    }
    auto entry = std::make_unique<TFace>();
    // From here the entry owns the handle, so the throw below closes the face again.
    entry->face = TFtFace(raw);
    // A size in points gives Size·PixelsPerInch/72 pixels per em.
    const auto dpi = FT_UInt(font.PixelsPerInch);
    // The size is passed in 1/64 point, and a width of 0 means the same as the height. 12 points
    // go in as 768 and at 96 pixels per inch give 16 pixels per em.
    if (const FT_Error e = FT_Set_Char_Size(raw, 0, FT_F26Dot6(font.Size) * 64, dpi, dpi)) {
        throw EGraphicsError(Format("cannot size font '%s' to %d points: %s", path, font.Size, FreeTypeText(e)));
    }
    entry->synthBold = bold && (raw->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    entry->synthItalic = italic && (raw->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    const FT_Size_Metrics& m = raw->size->metrics;
    TFontMetrics& fm = entry->metrics;
    // FreeType's metrics are in 1/64 pixel, and its descender is negative below the baseline. Both
    // parts are rounded up so that the line is not cut short: 950 gives 15 pixels.
    fm.Ascent = int(std::ceil(double(m.ascender) / 64));
    fm.Descent = int(std::ceil(double(-m.descender) / 64));
    fm.Height = fm.Ascent + fm.Descent;
    // The underline values are in font units; y_scale turns them into 1/64 pixel. The sign is
    // flipped because FreeType counts upwards and TFontMetrics downwards, and the lower bound of 1
    // keeps the line under the baseline.
    fm.UnderlinePosition = std::max(1, int(std::lround(-double(FT_MulFix(raw->underline_position, m.y_scale)) / 64)));
    fm.UnderlineThickness =
        std::max(1, int(std::lround(double(FT_MulFix(raw->underline_thickness, m.y_scale)) / 64)));

    // Emptying comes before the insertion, so the returned face is not thrown away with the rest,
    // and after every step that can fail to open or size it, so a bad font costs no cached faces.
    if (faces_.size() >= kMaxFaces) faces_.clear();
    return *faces_.emplace(key, std::move(entry)).first->second;
}

// Returns the cached glyph, or loads, styles and renders it. FreeType reuses one glyph slot per
// face, so the image is copied into a TGlyph before the next load overwrites it.
std::shared_ptr<const TGlyph> TFontEngine::GlyphFor(TFace& face, char32_t codePoint) {
    if (auto it = face.glyphs.find(codePoint); it != face.glyphs.end()) return it->second;
    FT_Face f = face.face.Get();
    // An unknown character renders as the font's missing-glyph box (index 0).
    const FT_UInt index = FT_Get_Char_Index(f, FT_ULong(codePoint));
    if (const FT_Error e = FT_Load_Glyph(f, index, FT_LOAD_DEFAULT)) {
        throw EGraphicsError(Format("cannot load glyph U+%x: %s", std::int64_t(codePoint), FreeTypeText(e)));
    }
    // Slanting and emboldening change the loaded outline, so they must come before rendering.
    // Emboldening also widens the advance, which is read from the slot afterwards.
    if (face.synthItalic) FT_GlyphSlot_Oblique(f->glyph);
    if (face.synthBold) FT_GlyphSlot_Embolden(f->glyph);
    if (const FT_Error e = FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL)) {
        throw EGraphicsError(Format("cannot render glyph U+%x: %s", std::int64_t(codePoint), FreeTypeText(e)));
    }
    const FT_GlyphSlot slot = f->glyph;
    auto glyph = std::make_shared<TGlyph>();
    glyph->Left = slot->bitmap_left;
    glyph->Top = slot->bitmap_top;
    glyph->Width = int(slot->bitmap.width);
    glyph->Height = int(slot->bitmap.rows);
    // The advance is in 1/64 pixel; adding 32 before the shift rounds it to the nearest pixel: 615
    // becomes 647 >> 6 = 10.
    glyph->Advance = int((slot->advance.x + 32) >> 6);
    glyph->Coverage.resize(std::size_t(glyph->Width) * std::size_t(glyph->Height));
    for (int y = 0; y < glyph->Height; ++y) {
        // The slot's rows lie pitch bytes apart, which can differ from the width. The copy packs
        // them, as TextOut expects.
        const unsigned char* row = slot->bitmap.buffer + std::ptrdiff_t(y) * slot->bitmap.pitch;
        std::memcpy(glyph->Coverage.data() + std::size_t(y) * std::size_t(glyph->Width), row,
                    std::size_t(glyph->Width));
    }
    // Runs being laid out share ownership of their glyphs, so a text with more than 2048 different
    // characters still comes out whole.
    if (face.glyphs.size() >= kMaxGlyphsPerFace) face.glyphs.clear();
    face.glyphs.emplace(codePoint, glyph);
    return glyph;
}

// Decoding needs no shared state and is done before the lock is taken. An empty text still has its
// font checked and returns its metrics, with no glyphs and width 0.
TTextRun TFontEngine::Layout(const TFont& font, std::string_view text) {
    const std::u32string codePoints = DecodeUtf8(text);
    TTextRun run;
    run.Glyphs.reserve(codePoints.size());
    std::lock_guard<std::mutex> lock(mutex_);
    TFace& face = FaceFor(font);
    run.Metrics = face.metrics;
    for (char32_t cp : codePoints) {
        run.Glyphs.push_back(GlyphFor(face, cp));
        // Width is the plain sum of whole-pixel advances, without kerning, which is exactly how
        // far TextOut moves its pen.
        run.Width += run.Glyphs.back()->Advance;
    }
    return run;
}

TFontMetrics TFontEngine::Metrics(const TFont& font) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The metrics are copied out while the lock is held, so the result does not depend on the face
    // staying cached.
    return FaceFor(font).metrics;
}

}  // namespace Platform
