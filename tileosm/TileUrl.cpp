// The check of a tile URL template's placeholders, and the tile size a
// template with a scale placeholder asks for.
#include <tileosm/Tileosm.h>

#include <cctype>

namespace Tileosm {

namespace {

// Counts brace-letter-brace groups in a URL template, and rests both the placeholder check and the
// choice of tile size on those counts. Only the text is folded to lower case, so letter must be
// passed in lower case. Nothing is kept between calls.
int CountPlaceholder(std::string_view text, char letter) {
    int count = 0;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '{' && std::tolower(static_cast<unsigned char>(text[i + 1])) == letter &&
            text[i + 2] == '}') {
            ++count;
        }
    }
    return count;
}

}  // namespace

std::string TileUrlProblem(std::string_view siteOSM) {
    const char letters[] = {'z', 'x', 'y'};
    int counts[3] = {};
    int present = 0;
    for (int i = 0; i < 3; ++i) {
        counts[i] = CountPlaceholder(siteOSM, letters[i]);
        if (counts[i] > 0) ++present;
    }
    if (present == 0) return {};
    std::string missing;
    std::string repeated;
    for (int i = 0; i < 3; ++i) {
        std::string& list = counts[i] == 0 ? missing : repeated;
        // A count of one belongs in neither list, though list already refers to repeated here. For
        // "{z}/{x}/{x}" the counts are 1, 2 and 0, so the message says it lacks {y} and repeats
        // {x}.
        if (counts[i] == 1) continue;
        if (!list.empty()) list += ' ';
        list += '{';
        list += letters[i];
        list += '}';
    }
    if (missing.empty() && repeated.empty()) return {};
    std::string what = "tile URL template '" + std::string(siteOSM) + "'";
    if (!missing.empty()) what += " lacks " + missing;
    if (!repeated.empty()) what += std::string(missing.empty() ? "" : " and") + " repeats " + repeated;
    return what + " (a template holds each of {z} {x} {y} once; a base URL none)";
}

int AutomaticTileSize(std::string_view siteOSM, double devicePixelRatio) {
    const bool isTemplate =
        CountPlaceholder(siteOSM, 'z') + CountPlaceholder(siteOSM, 'x') + CountPlaceholder(siteOSM, 'y') > 0;
    // {r} alone makes no template: without {z}, {x} or {y} the answer stays 256 at any ratio.
    return isTemplate && CountPlaceholder(siteOSM, 'r') > 0 && devicePixelRatio >= 1.5 ? 512 : 256;
}

}  // namespace Tileosm
