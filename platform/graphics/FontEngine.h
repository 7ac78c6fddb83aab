// The process's text engine: FreeType faces and rendered glyphs, cached,
// shared by every canvas under one lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <platform/graphics/Canvas.h>

namespace Platform {

// One rendered glyph: an 8-bit coverage image placed Left pixels right of
// the pen and Top pixels above the baseline; the pen then moves Advance.
struct TGlyph {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Advance = 0;
    std::vector<std::uint8_t> Coverage;  // Width × Height, rows top down
};

// Vertical metrics of a font in whole pixels.
struct TFontMetrics {
    int Ascent = 0;   // baseline below the line's top
    int Descent = 0;  // line's bottom below the baseline
    int Height = 0;   // Ascent + Descent
    int UnderlinePosition = 0;   // below the baseline
    int UnderlineThickness = 1;
};

// A text laid out on one line: its glyphs in order and its total advance.
// The glyphs stay valid however the cache changes afterwards.
struct TTextRun {
    TFontMetrics Metrics;
    std::vector<std::shared_ptr<const TGlyph>> Glyphs;
    int Width = 0;
};

class TFontEngine {
public:
    // The engine shared by all canvases; created on first use.
    static TFontEngine& Instance();

    // Lays out UTF-8 text in a font; thread-safe. Raises EGraphicsError for
    // a size outside 1..1000 points, a resolution outside 24..960 pixels per
    // inch, glyphs above 1333 pixels per em (1000 points at 96), a missing
    // font file or a FreeType failure.
    TTextRun Layout(const TFont& font, std::string_view text);
    TFontMetrics Metrics(const TFont& font);

    TFontEngine(const TFontEngine&) = delete;
    TFontEngine& operator=(const TFontEngine&) = delete;
    ~TFontEngine();

private:
    struct TFace;
    TFontEngine();
    // Caller holds mutex_.
    TFace& FaceFor(const TFont& font);
    std::shared_ptr<const TGlyph> GlyphFor(TFace& face, char32_t codePoint);

    std::mutex mutex_;
    struct TLibrary;
    std::unique_ptr<TLibrary> library_;
    std::map<std::string, std::string> paths_;             // family/style -> file
    std::map<std::string, std::unique_ptr<TFace>> faces_;  // family/style/size -> face
};

}  // namespace Platform
