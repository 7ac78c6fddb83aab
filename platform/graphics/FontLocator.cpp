// Font file lookup through fontconfig, with a fixed list of folders as fallback.
#include <platform/graphics/FontLocator.h>

#include <fontconfig/fontconfig.h>

#include <array>
#include <memory>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>

namespace Platform {
namespace {

struct TPatternDeleter {
    void operator()(FcPattern* p) const noexcept { FcPatternDestroy(p); }
};
using TPatternPtr = std::unique_ptr<FcPattern, TPatternDeleter>;

// Describes the wanted font as a pattern and asks fontconfig for the closest match, which may be
// of another family or style. Each failure returns an empty string, which sends FindFontFile on to
// the fixed folders.
std::string FromFontconfig(std::string_view family, bool bold, bool italic) {
    if (!FcInit()) return {};
    TPatternPtr pattern(FcPatternCreate());
    if (!pattern) return {};
    // A string_view need not end in a zero byte, and fontconfig expects a C string.
    const std::string name(family);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // The configuration's substitutions and then the defaults must be filled in before
    // FcFontMatch, which works on a completed pattern.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return {};
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    TPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch) return {};
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return {};
    // The file name belongs to the match pattern, so it is copied before match is destroyed on
    // return.
    std::string path(reinterpret_cast<const char*>(file));
    // Fontconfig may name a file that is gone or not readable, so it is opened as a test before
    // its path is accepted.
    return FileOpenRead(path) ? path : std::string();
}

std::string FromSearchList(bool bold, bool italic) {
    static constexpr std::array<const char*, 4> kFolders = {
        "/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/", "/usr/share/fonts/TTF/",
        "/usr/local/share/fonts/"};
    const char* styled = bold ? (italic ? "DejaVuSans-BoldOblique.ttf" : "DejaVuSans-Bold.ttf")
                              : (italic ? "DejaVuSans-Oblique.ttf" : "DejaVuSans.ttf");
    // The requested style is tried in all the folders before the plain file in any of them: a bold
    // file in the last folder wins over a regular one in the first.
    for (const char* name : {styled, "DejaVuSans.ttf"}) {
        for (const char* folder : kFolders) {
            const std::string path = std::string(folder) + name;
            if (FileOpenRead(path)) return path;
        }
    }
    return {};
}

}  // namespace

std::string FindFontFile(std::string_view family, bool bold, bool italic) {
    // An empty path stands for "not found" in both helpers; only when both return it does the
    // lookup fail with an exception.
    std::string path = FromFontconfig(family, bold, italic);
    if (path.empty()) path = FromSearchList(bold, italic);
    if (path.empty()) {
        throw EGraphicsError(Format("no font file found for '%s'%s%s: fontconfig has none and no DejaVu Sans "
                                    "file is in /usr/share/fonts (install fonts-dejavu-core)",
                                    family, bold ? " bold" : "", italic ? " italic" : ""));
    }
    return path;
}

void ReleaseFontLookup() noexcept { FcFini(); }

}  // namespace Platform
