// GeoJSON through nlohmann_json's SAX interface, streamed: the file is read
// a chunk at a time and only the feature being built is held, so a
// collection of any size needs the memory of its largest feature.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include <nlohmann/json.hpp>

#include "GeoFileInput.h"

namespace Overlays {

namespace {

// The JSON parser keeps every byte it was given since the last number,
// string or literal began, to quote it in its messages: blanks, brackets,
// braces, commas and colons. So that a file padded with blanks or holding
// a long run of empty arrays cannot make it hold the file, a run of blanks
// outside strings reaches it as one blank (which changes no value: blanks
// only separate tokens), and a longer run of structure than this is
// refused.
constexpr int kMaxStructureRun = 64 * 1024;

// Objects and arrays of features and geometries inside one another.
constexpr std::size_t kMaxNesting = 256;

// Reads the file a chunk at a time and knows the line of the last byte
// taken, which is the line of the token the parser just reported.
class TLineReader {
public:
    TLineReader(const std::string& path, std::FILE* f) : path_(path), file_(f) {}
    bool AtEnd() {
        Settle();
        return pos_ >= len_;
    }
    char Peek() {
        Settle();
        return buffer_[pos_];
    }
    void Take() {
        Settle();
        const char c = buffer_[pos_];
        Consume();
        if (inString_) {
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') inString_ = false;
            run_ = 0;
            blankBefore_ = false;
            // The parser builds each string whole before it hands it over.
            if (inString_ && ++stringRun_ > Detail::kMaxTokenBytes) {
                throw EGeoFileError(path_, stringLine_,
                                    "expected a string to end within " +
                                        std::to_string(Detail::kMaxTokenBytes) + " bytes");
            }
            return;
        }
        inString_ = c == '"';
        if (inString_) {
            stringRun_ = 0;
            stringLine_ = lastLine_;
        }
        blankBefore_ = IsBlank(c);
        run_ = (blankBefore_ || IsStructure(c)) ? run_ + 1 : 0;
    }
    int LastLine() const { return lastLine_; }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsStructure(char c) {
        return c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':';
    }
    void Consume() {
        lastLine_ = line_;
        if (buffer_[pos_++] == '\n') ++line_;
    }
    // Brings the next byte for the parser into the buffer, past the blanks
    // that follow a blank (taken as the parser would have taken them, so
    // the lines stay as they were).
    void Settle() {
        for (;;) {
            if (pos_ >= len_) {
                Refill();
                if (len_ == 0) return;
            }
            if (!blankBefore_ || !IsBlank(buffer_[pos_])) break;
            Consume();
        }
        const char c = buffer_[pos_];
        if (!inString_ && run_ >= kMaxStructureRun && (IsBlank(c) || IsStructure(c))) {
            throw EGeoFileError(path_, line_,
                                "expected a number, string, true, false or null within " +
                                    std::to_string(kMaxStructureRun) +
                                    " bytes of brackets, braces, commas, colons and blanks");
        }
    }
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
    bool inString_ = false;
    bool escaped_ = false;
    bool blankBefore_ = false;
    int run_ = 0;
    std::size_t stringRun_ = 0;
    int stringLine_ = 1;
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

// A number out of range as a message shows it: in fixed notation while
// that is short, so that 1e300 does not spell out its 301 digits.
std::string Degrees(double v) {
    if (std::abs(v) < 1e9) return std::to_string(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The parser's quote of what it last read without the byte order mark
// and the blanks it began with, cut to its last bytes: never inside a
// control byte's "<U+001F>" nor a UTF-8 sequence.
std::string TokenEnd(std::string_view quote) {
    constexpr std::size_t kKeep = Detail::kQuoteBytes;
    if (quote.starts_with("\xEF\xBB\xBF")) quote.remove_prefix(3);
    for (;;) {
        if (quote.starts_with(' ')) quote.remove_prefix(1);
        else if (quote.starts_with("<U+0009>") || quote.starts_with("<U+000A>") ||
                 quote.starts_with("<U+000D>")) {
            quote.remove_prefix(8);
        } else {
            break;
        }
    }
    if (quote.size() <= kKeep) return std::string(quote);
    std::size_t cut = quote.size() - kKeep;
    const std::size_t escape = quote.rfind("<U+", cut);
    if (escape != std::string_view::npos && cut > escape && cut - escape < 8) cut = escape + 8;
    while (cut < quote.size() && (static_cast<unsigned char>(quote[cut]) & 0xC0) == 0x80) ++cut;
    std::string end = "...";
    end.append(quote.substr(cut));
    return end;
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
    bool parse_error(std::size_t, const std::string& lastRead, const nlohmann::detail::exception& ex) {
        // Its own text begins "[json.exception.parse_error.101] parse error
        // at line L, column C: " or "[json.exception.out_of_range.406] ";
        // the line is ours to say.
        std::string what = ex.what();
        if (what.starts_with("[json.exception.")) {
            const auto close = what.find("] ");
            if (close != std::string::npos) what.erase(0, close + 2);
        }
        if (what.starts_with("parse error")) {
            const auto colon = what.find(": ");
            if (colon != std::string::npos) what.erase(0, colon + 2);
        }
        // It quotes all it read since the last value began: the bad token
        // with the blanks before it, a whole string with a bad byte at its
        // end, a number of hundreds of digits. The end is what shows the
        // fault.
        const std::string quoted = "'" + lastRead + "'";
        const auto at = what.rfind(quoted);
        if (at != std::string::npos) what.replace(at + 1, lastRead.size(), TokenEnd(lastRead));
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
        if (top.Key == "name" && stack_.size() >= 2) {
            std::string& name = stack_[stack_.size() - 2].Name;
            name = std::move(s);
            Detail::CutText(name, Detail::kMaxNameBytes);
        }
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
    // Each level keeps a frame: a file of nothing but nesting would need
    // many times its size. Real collections nest a few levels deep.
    if (stack_.size() >= kMaxNesting) {
        return Fail("expected features and geometries nested at most " + std::to_string(kMaxNesting) +
                    " deep");
    }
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
                return Fail("expected a longitude -180 .. 180, found " + Degrees(lon));
            }
            if (lat < -90 || lat > 90) {
                return Fail("expected a latitude -90 .. 90, found " + Degrees(lat));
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
        return Fail(std::string("expected a \"type\" of ") + expected + ", found \"" +
                        Detail::Excerpt(f.Type) + "\"",
                    f.Line);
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

void Read(std::FILE* file, const std::string& path, TGeoSink& sink) {
    TLineReader reader(path, file);
    TGeoJsonSax sax(path, sink, reader);
    const bool ok = json::sax_parse(TReaderIterator(&reader), TReaderIterator(), &sax);
    if (sax.Failed()) sax.Raise();
    if (!ok) throw EGeoFileError(path, reader.LastLine(), "expected well-formed JSON");
}

}  // namespace

void ReadGeoJson(const std::string& path, TGeoSink& sink) {
    Read(Detail::OpenInputFile(path).get(), path, sink);
}

void ReadGeoJsonText(std::string_view text, const std::string& name, TGeoSink& sink) {
    Read(Detail::OpenInputText(text, name).get(), name, sink);
}

TGeoData ReadGeoJson(const std::string& path) {
    TGeoData data;
    ReadGeoJson(path, static_cast<TGeoSink&>(data));
    return data;
}

}  // namespace Overlays
