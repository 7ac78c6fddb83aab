// Fuzz target: arbitrary bytes through the GPX reader and the GeoJSON reader.
// A read either raises EGeoFileError naming the file, a line and what was
// expected in a message of a few lines at most, or ends; either way, what
// reached the sink is drawable: lines of the reader's own kinds with at
// least one point, and every position inside -90..90 / -180..180. The
// GeoJSON reader also reads the input once more behind enough blanks to put
// a piece boundary in its middle, and must tell the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <overlays/GeoFileInput.h>  // the size of the readers' pieces
#include <overlays/GeoFiles.h>

namespace {

using Overlays::TGeoLineKind;

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "geofiles fuzz: %s\n", what.c_str());
    std::abort();
}

// A name longer than this is cut by either reader.
constexpr std::size_t kMaxName = 1024;
// An error says what was expected and quotes only a little of what was
// found, however long the text it found.
constexpr std::size_t kMaxMessage = 256;

// Checks each line and marker as it arrives and keeps them as text, so
// that two reads can be compared.
class TCheckingSink final : public Overlays::TGeoSink {
public:
    explicit TCheckingSink(bool gpx) : gpx_(gpx) {}

    void Line(Overlays::TGeoLine&& line) override {
        const bool gpxKind = line.Kind == TGeoLineKind::Track || line.Kind == TGeoLineKind::Route;
        const bool jsonKind = line.Kind == TGeoLineKind::LineString || line.Kind == TGeoLineKind::PolygonRing;
        if (gpx_ ? !gpxKind : !jsonKind) Broken("a line of the other format's kind " + std::to_string(int(line.Kind)));
        if (line.Points.empty()) Broken("a line without points");
        CheckName(line.Name);
        summary_ += "L" + std::to_string(int(line.Kind)) + ":" + line.Name + ":";
        for (const Overlays::TGeoPoint& p : line.Points) Add(p);
        summary_ += "|";
    }
    void Marker(Overlays::TGeoMarker&& marker) override {
        CheckName(marker.Name);
        summary_ += "M:" + marker.Name + ":";
        Add(marker.Position);
        summary_ += "|";
    }
    const std::string& Summary() const { return summary_; }

private:
    void CheckName(const std::string& name) const {
        if (name.size() > kMaxName) Broken("a name of " + std::to_string(name.size()) + " bytes");
    }
    void Add(const Overlays::TGeoPoint& p) {
        if (!std::isfinite(p.Lat) || !std::isfinite(p.Lon) || p.Lat < -90 || p.Lat > 90 || p.Lon < -180 ||
            p.Lon > 180) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "a position outside the globe: %g, %g", p.Lat, p.Lon);
            Broken(buf);
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%a,%a ", p.Lat, p.Lon);
        summary_ += buf;
    }

    bool gpx_;
    std::string summary_;
};

// What a read told: its sink's summary, then its error's message if any.
std::string Read(bool gpx, std::string_view text, const std::string& name) {
    TCheckingSink sink(gpx);
    try {
        if (gpx) Overlays::ReadGpxText(text, name, sink);
        else Overlays::ReadGeoJsonText(text, name, sink);
    } catch (const Overlays::EGeoFileError& e) {
        const std::string prefix = name + " line " + std::to_string(e.Line()) + ": expected ";
        if (e.File() != name || e.Line() < 1 || std::string_view(e.what()).substr(0, prefix.size()) != prefix) {
            Broken("an error that does not read \"" + prefix + "...\": " + e.what());
        }
        if (std::string_view(e.what()).size() - prefix.size() > kMaxMessage) {
            Broken("an error of " + std::to_string(std::string_view(e.what()).size()) + " bytes: " + e.what());
        }
        return sink.Summary() + "\nerror: " + e.what();
    } catch (const std::exception& e) {
        Broken(std::string("the reader raised another error than EGeoFileError: ") + e.what());
    }
    return sink.Summary();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Read(true, text, "fuzz.gpx");
    const std::string once = Read(false, text, "fuzz.geojson");

    // JSON allows blanks before a value and they change no line number, so
    // the reader must tell the same with a piece boundary inside the input.
    // A byte order mark has to stay first. The piece of blanks costs eight
    // times a plain read: spent on every input that yielded something, and
    // on one in sixteen of the others.
    constexpr std::size_t kPiece = Overlays::Detail::kReadChunk;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (size < 2 || size > kPiece) return 0;
    const bool yielded = !once.empty() && once.front() != '\n';
    if (!yielded && size % 16 != 0) return 0;
    const std::size_t bom = text.starts_with(kBom) ? kBom.size() : 0;
    if (bom == 0 && text.front() == kBom.front()) return 0;
    std::string shifted(text.substr(0, bom));
    shifted.append(kPiece - size / 2, ' ');
    shifted.append(text.substr(bom));
    const std::string again = Read(false, shifted, "fuzz.geojson");
    if (again != once) Broken("a piece boundary changed what was read:\n" + once + "\n---\n" + again);
    return 0;
}
