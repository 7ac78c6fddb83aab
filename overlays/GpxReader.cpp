// GPX through expat, streamed: only the open elements' kinds, the line or
// waypoint being built and one read chunk are held.
#include <expat.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "GeoFileInput.h"

namespace Overlays {

namespace {

// The namespace separator expat puts between a namespace and a local name.
constexpr char kNsSeparator = '\x1f';
// Elements inside one another; extensions nest a few levels deep.
constexpr std::size_t kMaxDepth = 256;

// Reads GPX from a stdio stream chunk by chunk and hands finished lines and markers to a sink.
// Read feeds expat, which calls Start, Text and End on one TGpxState; these track the open
// elements, fill the line or marker being built and pass it on when its element closes. A content
// error is only recorded inside the callbacks and stops the parser; Read throws it once expat has
// returned, so it does not unwind through expat's C frames.
enum class TElem { Gpx, Trk, Trkseg, Trkpt, Rte, Rtept, Wpt, Name, Other };

// Frees the parser on every way out of Read, the throwing ones included.
struct TParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using TParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, TParserFree>;

// Every open element is counted once, either on stack_ when it is understood or in skipDepth_ when
// it is not, so End can undo exactly what Start did. The path and the sink are held by reference
// and must outlive the object.
class TGpxState {
public:
    TGpxState(const std::string& path, TGeoSink& sink, XML_Parser parser)
        : path_(path), sink_(sink), parser_(parser) {}

    void Start(const XML_Char* name, const XML_Char** attributes);
    void End();
    void Text(const XML_Char* s, int len);

    bool SawRoot() const { return sawRoot_; }
    bool Failed() const { return !error_.empty(); }
    [[noreturn]] void Raise() const { throw EGeoFileError(path_, errorLine_, error_); }

private:
    // Splits "namespace<sep>local"; a name without a namespace has none.
    static void Split(const XML_Char* name, std::string_view& ns, std::string_view& local) {
        const char* sep = std::strchr(name, kNsSeparator);
        if (sep == nullptr) {
            ns = {};
            local = name;
        } else {
            ns = std::string_view(name, std::size_t(sep - name));
            local = sep + 1;
        }
    }
    // The first error wins. Its line is taken at once, while the parser still stands at the
    // offending element. XML_FALSE makes the stop final: the running XML_ParseBuffer returns an
    // error, which is where Read picks the message up.
    void Fail(const std::string& what) {
        if (!error_.empty()) return;
        error_ = what;
        errorLine_ = int(XML_GetCurrentLineNumber(parser_));
        XML_StopParser(parser_, XML_FALSE);
    }
    bool ReadPosition(const XML_Char** attributes, std::string_view element, TGeoPoint& point);
    TElem Parent() const { return stack_.empty() ? TElem::Other : stack_.back(); }

    const std::string& path_;
    TGeoSink& sink_;
    XML_Parser parser_;
    // Taken from the root, not compared with a fixed list: children count as GPX when they share
    // it, even if it is empty.
    std::string rootNs_;
    bool sawRoot_ = false;
    std::vector<TElem> stack_;
    // Depth of the foreign or unknown element being skipped; 0: none.
    int skipDepth_ = 0;
    TGeoLine line_;
    // Copied into a segment's line when the segment opens, so a track name takes effect for the
    // segments that follow it.
    std::string trackName_;
    TGeoMarker marker_;
    // Non-null only while a name element is open; it points at a string inside this object, never
    // at one the sink received.
    std::string* nameTarget_ = nullptr;
    std::string error_;
    int errorLine_ = 0;
};

// Attributes come as name, value, name, value, ended by a null. The point is written only when
// both values pass; otherwise the error is recorded and false returned, and the caller must leave
// without pushing its element.
bool TGpxState::ReadPosition(const XML_Char** attributes, std::string_view element,
                             TGeoPoint& point) {
    const char* lat = nullptr;
    const char* lon = nullptr;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        if (std::strcmp(a[0], "lat") == 0) lat = a[1];
        if (std::strcmp(a[0], "lon") == 0) lon = a[1];
    }
    std::string tag;
    tag.reserve(element.size() + 2);
    tag += '<';
    tag.append(element);
    tag += '>';
    // Fail returns void; the comma operator supplies the false.
    if (lat == nullptr) return Fail("expected a lat attribute on " + tag), false;
    if (lon == nullptr) return Fail("expected a lon attribute on " + tag), false;
    const auto la = Detail::ParseNumber(lat);
    if (!la || *la < -90 || *la > 90) {
        return Fail("expected lat -90 .. 90 on " + tag + ", found '" + Detail::Excerpt(lat) + "'"),
               false;
    }
    const auto lo = Detail::ParseNumber(lon);
    if (!lo || *lo < -180 || *lo > 180) {
        return Fail("expected lon -180 .. 180 on " + tag + ", found '" + Detail::Excerpt(lon) + "'"),
               false;
    }
    point = {*la, *lo};
    return true;
}

void TGpxState::Start(const XML_Char* name, const XML_Char** attributes) {
    // Expat may still deliver a few callbacks after a stop; they must not alter the state or reach
    // the sink.
    if (Failed()) return;
    std::string_view ns;
    std::string_view local;
    Split(name, ns, local);
    if (!sawRoot_) {
        sawRoot_ = true;
        if (local != "gpx") {
            return Fail("expected a <gpx> root element, found <" + Detail::Excerpt(local) + ">");
        }
        rootNs_ = ns;
        stack_.push_back(TElem::Gpx);
        return;
    }
    if (skipDepth_ > 0) {
        // The XML parser keeps every open element: a file of nothing but
        // nesting would need many times its size.
        if (stack_.size() + std::size_t(skipDepth_) >= kMaxDepth) {
            // With gpx, trk, trkseg and trkpt on the stack and 252 skipped levels open, 256
            // elements are open and the next one is refused.
            return Fail("expected elements nested at most " + std::to_string(kMaxDepth) + " deep");
        }
        ++skipDepth_;
        return;
    }
    TElem kind = TElem::Other;
    // The meaning of a name depends on its parent: a name directly in wpt is kept, while one in
    // trkpt matches no branch and is skipped with its contents.
    if (ns == rootNs_) {
        const TElem parent = Parent();
        if (parent == TElem::Gpx) {
            if (local == "trk") kind = TElem::Trk;
            else if (local == "rte") kind = TElem::Rte;
            else if (local == "wpt") kind = TElem::Wpt;
        } else if (parent == TElem::Trk) {
            if (local == "trkseg") kind = TElem::Trkseg;
            else if (local == "name") kind = TElem::Name;
        } else if (parent == TElem::Trkseg) {
            if (local == "trkpt") kind = TElem::Trkpt;
        } else if (parent == TElem::Rte) {
            if (local == "rtept") kind = TElem::Rtept;
            else if (local == "name") kind = TElem::Name;
        } else if (parent == TElem::Wpt) {
            if (local == "name") kind = TElem::Name;
        }
    }
    switch (kind) {
        case TElem::Other:
            // Points' elevations and times, metadata, extensions: nothing
            // inside them is drawn.
            skipDepth_ = 1;
            return;
        case TElem::Trk:
            trackName_.clear();
            break;
        case TElem::Trkseg:
            // Each segment becomes a line of its own, so no stroke joins the end of one segment to
            // the start of the next.
            line_ = TGeoLine{TGeoLineKind::Track, trackName_, {}};
            break;
        case TElem::Rte:
            line_ = TGeoLine{TGeoLineKind::Route, {}, {}};
            break;
        case TElem::Trkpt:
        case TElem::Rtept: {
            TGeoPoint p;
            if (!ReadPosition(attributes, local, p)) return;
            line_.Points.push_back(p);
            // The point's own children (ele, time, name) are not drawn.
            stack_.push_back(kind);
            skipDepth_ = 0;
            return;
        }
        case TElem::Wpt:
            marker_ = TGeoMarker{};
            if (!ReadPosition(attributes, local, marker_.Position)) return;
            break;
        case TElem::Name: {
            const TElem parent = Parent();
            nameTarget_ = parent == TElem::Wpt   ? &marker_.Name
                          : parent == TElem::Trk ? &trackName_
                                                 : &line_.Name;
            // If an element has several names, the last one replaces the earlier.
            nameTarget_->clear();
            break;
        }
        case TElem::Gpx:
            break;
    }
    stack_.push_back(kind);
}

// Mirrors Start: skipped levels are unwound first, and only an element that was pushed pops the
// stack and completes something.
void TGpxState::End() {
    if (Failed()) return;
    if (skipDepth_ > 0) {
        --skipDepth_;
        return;
    }
    if (stack_.empty()) return;
    const TElem kind = stack_.back();
    stack_.pop_back();
    switch (kind) {
        case TElem::Trkseg:
        case TElem::Rte:
            // A segment or route without points is dropped here. The line is then reset, because a
            // moved-from object has no dependable contents.
            if (!line_.Points.empty()) sink_.Line(std::move(line_));
            line_ = TGeoLine{};
            break;
        case TElem::Wpt:
            sink_.Marker(std::move(marker_));
            marker_ = TGeoMarker{};
            break;
        case TElem::Name:
            Detail::CutText(*nameTarget_, Detail::kMaxNameBytes);
            nameTarget_ = nullptr;
            break;
        default:
            break;
    }
}

// Expat may split one text over several calls and does not end it with a null, so pieces are
// appended by length. Text inside an element nested in the name is left out.
void TGpxState::Text(const XML_Char* s, int len) {
    if (nameTarget_ == nullptr || skipDepth_ > 0 || Failed()) return;
    // One byte past the bound, so that the cut at the end knows where the
    // last whole character ends.
    const std::size_t keep = Detail::kMaxNameBytes + 1;
    // The inner min keeps the unsigned subtraction from wrapping. With a bound of N bytes, a name
    // already N - 3 long has room for 4 more; at N + 1 the room is 0 and further text is
    // discarded.
    const std::size_t room = keep - std::min(keep, nameTarget_->size());
    nameTarget_->append(s, std::min(room, std::size_t(len)));
}

// The sink receives objects while the file is still being read, so when this throws, it may
// already hold those completed before the error. The file stays the caller's to close.
void Read(std::FILE* file, const std::string& path, TGeoSink& sink) {
    TParserPtr parser(XML_ParserCreateNS(nullptr, kNsSeparator));
    if (!parser) throw EGeoFileError(path, 0, "cannot create an XML parser (out of memory)");
    TGpxState state(path, sink, parser.get());
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(
        parser.get(),
        [](void* u, const XML_Char* name, const XML_Char** attributes) {
            static_cast<TGpxState*>(u)->Start(name, attributes);
        },
        [](void* u, const XML_Char*) { static_cast<TGpxState*>(u)->End(); });
    XML_SetCharacterDataHandler(parser.get(), [](void* u, const XML_Char* s, int len) {
        static_cast<TGpxState*>(u)->Text(s, len);
    });

    // Everything given to the parser, against where it stands: the bytes
    // between are the token it holds unfinished.
    std::uint64_t given = 0;
    for (;;) {
        // Reading straight into expat's own buffer saves a copy; a buffer has to be requested anew
        // for each chunk.
        void* buffer = XML_GetBuffer(parser.get(), int(Detail::kReadChunk));
        if (buffer == nullptr) throw EGeoFileError(path, 0, "cannot read: out of memory");
        const std::size_t n = std::fread(buffer, 1, Detail::kReadChunk, file);
        if (std::ferror(file)) {
            throw EGeoFileError(path, int(XML_GetCurrentLineNumber(parser.get())),
                                std::string("cannot read: ") + std::strerror(errno));
        }
        // The end is signalled by a separate empty chunk: a short file is parsed first with n > 0,
        // then once more with n = 0 as final, which lets expat report elements left open.
        const bool last = n == 0;
        if (XML_ParseBuffer(parser.get(), int(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            // Our own message comes first, since expat would only report that parsing was aborted.
            if (state.Failed()) state.Raise();
            const XML_Error code = XML_GetErrorCode(parser.get());
            const int line = int(XML_GetCurrentLineNumber(parser.get()));
            if (code == XML_ERROR_NO_ELEMENTS && !state.SawRoot()) {
                throw EGeoFileError(path, line, "expected a <gpx> root element, found none");
            }
            throw EGeoFileError(path, line,
                                std::string("expected well-formed XML: ") + XML_ErrorString(code));
        }
        if (last) break;
        given += n;
        // A tag with its attributes, a comment or a section is held whole
        // until it ends, and read again from its start with every chunk: one
        // past the bound is refused where it began, never grown further.
        const XML_Index at = XML_GetCurrentByteIndex(parser.get());
        // The index is negative when expat has no position, so that is tested before the unsigned
        // cast. With 3000 bytes given and the parser at 2900, 100 are pending.
        if (at >= 0 && given - std::uint64_t(at) > Detail::kMaxTokenBytes) {
            throw EGeoFileError(path, int(XML_GetCurrentLineNumber(parser.get())),
                                "expected a tag, comment or section to end within " +
                                    std::to_string(Detail::kMaxTokenBytes) + " bytes");
        }
    }
}

}  // namespace

// The temporary that holds the opened file lives until the end of the full expression, so the file
// stays open throughout Read.
void ReadGpx(const std::string& path, TGeoSink& sink) {
    Read(Detail::OpenInputFile(path).get(), path, sink);
}

void ReadGpxText(std::string_view text, const std::string& name, TGeoSink& sink) {
    Read(Detail::OpenInputText(text, name).get(), name, sink);
}

// TGeoData serves as the sink itself; if reading throws, the partly filled data is discarded with
// it.
TGeoData ReadGpx(const std::string& path) {
    TGeoData data;
    ReadGpx(path, data);
    return data;
}

}  // namespace Overlays
