// GeoJSON through nlohmann_json's SAX interface, streamed: the file is read
// a chunk at a time and only the feature being built is held, so a
// collection of any size needs the memory of its largest feature.
#include <cerrno>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

#include "GeoFileInput.h"

namespace Overlays {

namespace {

// Reads the file a chunk at a time and knows the line of the last byte
// taken, which is the line of the token the parser just reported.
class TLineReader {
public:
    TLineReader(const std::string& path, std::FILE* f) : path_(path), file_(f) {}
    bool AtEnd() {
        if (pos_ < len_) return false;
        Refill();
        return pos_ >= len_;
    }
    char Peek() const { return buffer_[pos_]; }
    void Take() {
        lastLine_ = line_;
        if (buffer_[pos_++] == '\n') ++line_;
    }
    int LastLine() const { return lastLine_; }

private:
    void Refill() {
        len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        pos_ = 0;
        if (std::ferror(file_)) {
            throw EGeoFileError(path_, line_, std::string("cannot read: ") + std::strerror(errno));
        }
    }
    const std::string& path_;
    std::FILE* file_;
    std::vector<char> buffer_ = std::vector<char>(Detail::kReadChunk);
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    int line_ = 1;
    int lastLine_ = 1;
};

// The input iterator the parser reads through; the default one is the end.
class TReaderIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TReaderIterator() = default;
    explicit TReaderIterator(TLineReader* r) : reader_(r) {}
    char operator*() const { return reader_->Peek(); }
    TReaderIterator& operator++() {
        reader_->Take();
        return *this;
    }
    TReaderIterator operator++(int) {
        TReaderIterator before = *this;
        reader_->Take();
        return before;
    }
    bool operator==(const TReaderIterator& o) const { return Ended() == o.Ended(); }
    bool operator!=(const TReaderIterator& o) const { return !(*this == o); }

private:
    bool Ended() const { return reader_ == nullptr || reader_->AtEnd(); }
    TLineReader* reader_ = nullptr;
};

using json = nlohmann::json;

enum class TRole { Any, Feature, Geometry, Properties, Features, Geometries };

struct TFrame {
    bool IsArray = false;
    TRole Role = TRole::Any;
    int Line = 0;  // where it opened
    std::string Key;
    std::string Type;
    bool HasType = false;
    // The innermost position lists of "coordinates", and the depth at which
    // positions sat (0: none yet).
    bool HasCoordinates = false;
    int CoordinatesLine = 0;
    int PositionDepth = 0;
    std::vector<std::vector<TGeoPoint>> Parts;
    // What the geometries inside produced, and a feature's name.
    std::vector<TGeoLine> Lines;
    std::vector<TGeoMarker> Markers;
    std::string Name;
};

TFrame MakeFrame(bool isArray, TRole role, int line) {
    TFrame f;
    f.IsArray = isArray;
    f.Role = role;
    f.Line = line;
    return f;
}

int ExpectedDepth(const std::string& type) {
    if (type == "Point") return 1;
    if (type == "MultiPoint" || type == "LineString") return 2;
    if (type == "MultiLineString" || type == "Polygon") return 3;
    if (type == "MultiPolygon") return 4;
    return 0;
}

const char* DepthWording(int depth) {
    switch (depth) {
        case 1: return "a position [longitude, latitude]";
        case 2: return "an array of positions";
        case 3: return "an array of arrays of positions";
        default: return "an array of arrays of arrays of positions";
    }
}

class TGeoJsonSax {
public:
    TGeoJsonSax(const std::string& path, TGeoSink& sink, TLineReader& reader)
        : path_(path), sink_(sink), reader_(reader) {}

    bool null() { return Scalar("null"); }
    bool boolean(bool) { return Scalar("a boolean"); }
    bool number_integer(json::number_integer_t v) { return Number(double(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Number(double(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return Number(v); }
    bool binary(json::binary_t&) { return Scalar("binary data"); }
    bool string(json::string_t& s);
    bool key(json::string_t& k) {
        if (skip_ == 0 && coordDepth_ == 0 && !stack_.empty()) stack_.back().Key = k;
        return true;
    }
    bool start_object(std::size_t);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array();
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Its own text begins "[json.exception.parse_error.101] parse error
        // at line L, column C: "; the line is ours to say.
        std::string what = ex.what();
        const auto colon = what.find(": ");
        if (colon != std::string::npos) what = what.substr(colon + 2);
        return Fail("expected well-formed JSON: " + what, reader_.LastLine());
    }

    bool Failed() const { return !error_.empty(); }
    [[noreturn]] void Raise() const { throw EGeoFileError(path_, errorLine_, error_); }
    bool SawRoot() const { return sawRoot_; }

private:
    bool Fail(const std::string& what, int line) {
        if (error_.empty()) {
            error_ = what;
            errorLine_ = line;
        }
        return false;
    }
    bool Fail(const std::string& what) { return Fail(what, reader_.LastLine()); }
    // A value inside the current object or array: what its key or the
    // array's role makes of it.
    bool Scalar(const char* kind);
    bool Number(double v);
    // Starts a nested object or array; false when the parse must stop.
    bool Open(bool isArray);
    bool CloseObject(TFrame& frame);
    void Convert(TFrame& frame);
    TFrame* ResultOwner();
    void Emit(TFrame& frame);

    const std::string& path_;
    TGeoSink& sink_;
    TLineReader& reader_;
    std::vector<TFrame> stack_;
    bool sawRoot_ = false;
    int skip_ = 0;        // depth inside a member that draws nothing
    int coordDepth_ = 0;  // depth inside "coordinates"
    std::vector<double> position_;
    std::vector<TGeoPoint> part_;
    std::string error_;
    int errorLine_ = 0;
};

bool TGeoJsonSax::Scalar(const char* kind) {
    if (skip_ > 0) return true;
    if (coordDepth_ > 0) return Fail(std::string("expected a number in \"coordinates\", found ") + kind);
    if (stack_.empty()) return Fail(std::string("expected a GeoJSON object, found ") + kind);
    TFrame& top = stack_.back();
    if (top.IsArray) {
        return Fail(std::string("expected ") +
                    (top.Role == TRole::Features ? "a Feature object" : "a geometry object") +
                    " in the array, found " + kind);
    }
    if (top.Role == TRole::Properties) return true;
    if (top.Key == "type") return Fail(std::string("expected a string \"type\", found ") + kind);
    if (top.Key == "coordinates" && std::strcmp(kind, "null") != 0) {
        return Fail(std::string("expected an array of \"coordinates\", found ") + kind);
    }
    return true;
}

bool TGeoJsonSax::Number(double v) {
    if (coordDepth_ > 0 && skip_ == 0) {
        position_.push_back(v);
        return true;
    }
    return Scalar("a number");
}

bool TGeoJsonSax::string(json::string_t& s) {
    if (skip_ > 0) return true;
    if (coordDepth_ > 0 || stack_.empty() || stack_.back().IsArray) return Scalar("a string");
    TFrame& top = stack_.back();
    if (top.Role == TRole::Properties) {
        // The feature's name: the properties' parent is the feature.
        if (top.Key == "name" && stack_.size() >= 2) stack_[stack_.size() - 2].Name = s;
        return true;
    }
    if (top.Key == "type") {
        top.Type = s;
        top.HasType = true;
    } else if (top.Key == "coordinates") {
        return Scalar("a string");
    }
    return true;
}

bool TGeoJsonSax::Open(bool isArray) {
    if (skip_ > 0) {
        ++skip_;
        return true;
    }
    if (coordDepth_ > 0) {
        if (!isArray) return Fail("expected a number or an array in \"coordinates\", found an object");
        if (!position_.empty()) return Fail("expected a position of numbers only, found an array in it");
        ++coordDepth_;
        return true;
    }
    const int line = reader_.LastLine();
    if (stack_.empty()) {
        if (sawRoot_ || isArray) return Fail("expected a GeoJSON object, found an array");
        sawRoot_ = true;
        stack_.push_back(MakeFrame(false, TRole::Any, line));
        return true;
    }
    TFrame& top = stack_.back();
    if (top.IsArray) {
        if (isArray) {
            return Fail(std::string("expected ") +
                        (top.Role == TRole::Features ? "a Feature object" : "a geometry object") +
                        " in the array, found an array");
        }
        stack_.push_back(MakeFrame(false, top.Role == TRole::Features ? TRole::Feature : TRole::Geometry, line));
        return true;
    }
    if (top.Role == TRole::Properties) {
        skip_ = 1;
        return true;
    }
    const std::string& key = top.Key;
    if (key == "type") return Fail(std::string("expected a string \"type\", found an ") + (isArray ? "array" : "object"));
    if (key == "coordinates") {
        if (!isArray) return Fail("expected an array of \"coordinates\", found an object");
        top.HasCoordinates = true;
        top.CoordinatesLine = line;
        top.PositionDepth = 0;
        top.Parts.clear();
        part_.clear();
        position_.clear();
        coordDepth_ = 1;
        return true;
    }
    if (key == "features" && isArray) {
        stack_.push_back(MakeFrame(true, TRole::Features, line));
    } else if (key == "geometries" && isArray) {
        stack_.push_back(MakeFrame(true, TRole::Geometries, line));
    } else if (key == "geometry" && !isArray) {
        stack_.push_back(MakeFrame(false, TRole::Geometry, line));
    } else if (key == "properties" && !isArray) {
        stack_.push_back(MakeFrame(false, TRole::Properties, line));
    } else {
        // bbox, crs, foreign members: nothing to draw.
        skip_ = 1;
    }
    return true;
}

bool TGeoJsonSax::start_object(std::size_t) { return Open(false); }
bool TGeoJsonSax::start_array(std::size_t) { return Open(true); }

bool TGeoJsonSax::end_array() {
    if (skip_ > 0) {
        --skip_;
        return true;
    }
    if (coordDepth_ > 0) {
        TFrame& geometry = stack_.back();
        if (!position_.empty()) {
            if (position_.size() < 2) {
                return Fail("expected a position [longitude, latitude], found one number");
            }
            if (geometry.PositionDepth != 0 && geometry.PositionDepth != coordDepth_) {
                return Fail("expected every position of \"coordinates\" at one depth");
            }
            geometry.PositionDepth = coordDepth_;
            const double lon = position_[0];
            const double lat = position_[1];
            if (lon < -180 || lon > 180) {
                return Fail("expected a longitude -180 .. 180, found " + std::to_string(lon));
            }
            if (lat < -90 || lat > 90) {
                return Fail("expected a latitude -90 .. 90, found " + std::to_string(lat));
            }
            part_.push_back({lat, lon});
            position_.clear();
        } else if (geometry.PositionDepth != 0 && coordDepth_ == geometry.PositionDepth - 1) {
            geometry.Parts.push_back(std::move(part_));
            part_.clear();
        }
        --coordDepth_;
        if (coordDepth_ == 0 && geometry.PositionDepth == 1) {
            geometry.Parts.push_back(std::move(part_));
            part_.clear();
        }
        return true;
    }
    stack_.pop_back();
    return true;
}

// Where a geometry's lines and markers go: the feature or collection that
// holds it, or nowhere (it is the file's root).
TFrame* TGeoJsonSax::ResultOwner() {
    if (stack_.empty()) return nullptr;
    if (!stack_.back().IsArray) return &stack_.back();
    if (stack_.size() >= 2) return &stack_[stack_.size() - 2];
    return nullptr;
}

void TGeoJsonSax::Convert(TFrame& f) {
    const bool point = f.Type == "Point" || f.Type == "MultiPoint";
    const TGeoLineKind kind =
        f.Type == "Polygon" || f.Type == "MultiPolygon" ? TGeoLineKind::PolygonRing : TGeoLineKind::LineString;
    for (auto& part : f.Parts) {
        if (point) {
            for (const TGeoPoint& p : part) f.Markers.push_back({p, {}});
        } else if (!part.empty()) {
            f.Lines.push_back({kind, {}, std::move(part)});
        }
    }
    f.Parts.clear();
}

void TGeoJsonSax::Emit(TFrame& f) {
    for (TGeoLine& l : f.Lines) {
        if (l.Name.empty()) l.Name = f.Name;
        sink_.Line(std::move(l));
    }
    for (TGeoMarker& m : f.Markers) {
        if (m.Name.empty()) m.Name = f.Name;
        sink_.Marker(std::move(m));
    }
    f.Lines.clear();
    f.Markers.clear();
}

bool TGeoJsonSax::CloseObject(TFrame& f) {
    if (f.Role == TRole::Properties) return true;
    if (!f.HasType) return Fail("expected a \"type\" member in the object that starts here", f.Line);
    const int depth = ExpectedDepth(f.Type);
    const bool collection = f.Type == "GeometryCollection";
    const bool geometry = depth > 0 || collection;
    if (f.Type == "FeatureCollection" && f.Role == TRole::Any) return true;
    if (f.Type == "Feature" && (f.Role == TRole::Any || f.Role == TRole::Feature)) {
        Emit(f);
        return true;
    }
    if (!geometry || f.Role == TRole::Feature) {
        const char* expected = f.Role == TRole::Feature    ? "\"Feature\""
                               : f.Role == TRole::Geometry ? "a geometry type (Point, LineString, Polygon, ...)"
                                                           : "FeatureCollection, Feature or a geometry type";
        return Fail(std::string("expected a \"type\" of ") + expected + ", found \"" + f.Type + "\"", f.Line);
    }
    if (depth > 0) {
        if (!f.HasCoordinates) {
            return Fail("expected \"coordinates\" in the " + f.Type + " that starts here", f.Line);
        }
        if (f.PositionDepth != 0 && f.PositionDepth != depth) {
            return Fail("expected " + std::string(DepthWording(depth)) + " as the coordinates of a " + f.Type,
                        f.CoordinatesLine);
        }
        Convert(f);
    }
    return true;
}

bool TGeoJsonSax::end_object() {
    if (skip_ > 0) {
        --skip_;
        return true;
    }
    TFrame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!CloseObject(frame)) return false;
    if (frame.Role == TRole::Properties || frame.Type == "Feature" || frame.Type == "FeatureCollection") {
        return true;
    }
    // A geometry: into the feature or collection that holds it, or out.
    if (TFrame* owner = ResultOwner()) {
        for (TGeoLine& l : frame.Lines) owner->Lines.push_back(std::move(l));
        for (TGeoMarker& m : frame.Markers) owner->Markers.push_back(std::move(m));
    } else {
        Emit(frame);
    }
    return true;
}

}  // namespace

void ReadGeoJson(const std::string& path, TGeoSink& sink) {
    Detail::TFilePtr file = Detail::OpenInputFile(path);
    TLineReader reader(path, file.get());
    TGeoJsonSax sax(path, sink, reader);
    const bool ok = json::sax_parse(TReaderIterator(&reader), TReaderIterator(), &sax);
    if (sax.Failed()) sax.Raise();
    if (!ok) throw EGeoFileError(path, reader.LastLine(), "expected well-formed JSON");
}

TGeoData ReadGeoJson(const std::string& path) {
    TGeoData data;
    ReadGeoJson(path, static_cast<TGeoSink&>(data));
    return data;
}

}  // namespace Overlays
