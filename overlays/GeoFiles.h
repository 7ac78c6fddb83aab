// GPX and GeoJSON files as polylines and markers for the map's overlay
// layers. Both readers stream: the file is read in fixed-size pieces and
// what it describes is handed to a sink as each track segment, route,
// waypoint or feature ends, so a huge file needs no more memory than the
// points it yields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <platform/core/Exceptions.h>

namespace Overlays {

// A position in ordinary degrees: north and east positive (the map control
// keeps latitudes north negative; GeoLayer.h turns them around).
struct TGeoPoint {
    double Lat = 0;
    double Lon = 0;
};

enum class TGeoLineKind {
    Track,        // a GPX track segment (<trkseg>): one line per segment
    Route,        // a GPX route (<rte>)
    LineString,   // a GeoJSON LineString or one part of a MultiLineString
    PolygonRing,  // a GeoJSON polygon's outer or inner ring, drawn as its outline
};

struct TGeoLine {
    TGeoLineKind Kind = TGeoLineKind::Track;
    std::string Name;  // the track's, route's or feature's name; may be empty
    std::vector<TGeoPoint> Points;
};

// A GPX waypoint or a GeoJSON Point; Name is the <name> or the feature's
// "name" property, shown as the marker's hint.
struct TGeoMarker {
    TGeoPoint Position;
    std::string Name;
};

// Receives what a reader finds, in file order. A line has at least one point.
class TGeoSink {
public:
    virtual ~TGeoSink() = default;
    virtual void Line(TGeoLine&& line) = 0;
    virtual void Marker(TGeoMarker&& marker) = 0;
};

// A sink that keeps everything.
struct TGeoData final : TGeoSink {
    std::vector<TGeoLine> Lines;
    std::vector<TGeoMarker> Markers;
    void Line(TGeoLine&& line) override { Lines.push_back(std::move(line)); }
    void Marker(TGeoMarker&& marker) override { Markers.push_back(std::move(marker)); }
};

// A file that cannot be read, or whose content is not what its format
// allows. The message reads "FILE line N: expected ...", or names the file
// and the system's reason when it cannot be opened (Line 0).
class EGeoFileError : public Platform::Exception {
public:
    EGeoFileError(const std::string& file, int line, const std::string& what);
    const std::string& File() const { return file_; }
    int Line() const { return line_; }

private:
    std::string file_;
    int line_ = 0;
};

// GPX 1.0 or 1.1: every <trkseg> of every <trk> as a Track line, every <rte>
// as a Route line, every <wpt> as a marker. Elements of other namespaces
// (extensions) are skipped. Raises EGeoFileError for a file that is missing,
// not a regular file, not well-formed XML, not rooted in <gpx>, nests
// elements more than 256 deep, or has a point without a valid lat or lon.
// What the sink got before an error stays with it.
void ReadGpx(const std::string& path, TGeoSink& sink);
TGeoData ReadGpx(const std::string& path);

// GeoJSON (a FeatureCollection, a Feature, a geometry or a
// GeometryCollection): LineString and MultiLineString as LineString lines,
// Polygon and MultiPolygon rings as PolygonRing lines, Point and MultiPoint
// as markers, each named by its feature's "name" property when that is a
// string. A feature with a null geometry yields nothing. Raises
// EGeoFileError as ReadGpx does, for JSON that is not well-formed, an
// unknown type, coordinates that do not fit their geometry's type, a
// position outside -90..90 / -180..180, features and geometries nested
// more than 256 deep, or more than 64 KiB of brackets, braces, commas,
// colons and blanks with no value among them (the parser would have to
// hold them all; a run of blanks counts as one).
void ReadGeoJson(const std::string& path, TGeoSink& sink);
TGeoData ReadGeoJson(const std::string& path);

// Both readers on a text that is already in memory, read in the same
// pieces as a file; name stands for the file in the errors' messages.
void ReadGpxText(std::string_view text, const std::string& name, TGeoSink& sink);
void ReadGeoJsonText(std::string_view text, const std::string& name, TGeoSink& sink);

}  // namespace Overlays
