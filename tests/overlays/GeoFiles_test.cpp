// The GPX and GeoJSON readers on small files of every shape they meet, on
// broken ones, and on a real-world-sized track.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <overlays/GeoFiles.h>
#include <tests/support/Fixtures.h>

namespace {

using Overlays::EGeoFileError;
using Overlays::TGeoData;
using Overlays::TGeoLineKind;

// Selects the reader pair a case goes through, so that one table and one loop can serve both
// formats.
enum class TFormat { Gpx, GeoJson };

// Takes the overload that returns its data, so nothing read survives if the reader throws. A test
// that wants the part before the error has to pass its own TGeoData.
TGeoData Read(TFormat format, const std::string& path) {
    return format == TFormat::Gpx ? Overlays::ReadGpx(path) : Overlays::ReadGeoJson(path);
}

TGeoData ReadText(TFormat format, std::string_view text, const std::string& name) {
    TGeoData data;
    if (format == TFormat::Gpx) Overlays::ReadGpxText(text, name, data);
    else Overlays::ReadGeoJsonText(text, name, data);
    return data;
}

// Lines as "Kind:name:lat,lon lat,lon|" and markers as "lat,lon:name|".
std::string Describe(const TGeoData& d) {
    std::string s;
    char buf[64];
    for (const auto& l : d.Lines) {
        const char* kind = l.Kind == TGeoLineKind::Track        ? "trk"
                           : l.Kind == TGeoLineKind::Route      ? "rte"
                           : l.Kind == TGeoLineKind::LineString ? "line"
                                                                : "ring";
        s += std::string(kind) + ":" + l.Name + ":";
        for (std::size_t i = 0; i < l.Points.size(); ++i) {
            // Latitude comes first, while GeoJSON writes longitude first: [37.5, 55.5] shows as
            // "55.5,37.5". %g keeps six significant digits and drops trailing zeros, so 48.8566
            // just fits and a difference past the sixth digit would not show.
            std::snprintf(buf, sizeof buf, "%s%g,%g", i ? " " : "", l.Points[i].Lat, l.Points[i].Lon);
            s += buf;
        }
        s += "|";
    }
    // Markers follow the lines whatever their order in the file: a waypoint ahead of a route still
    // comes after "rte:R1:..." here. A nameless marker ends in a bare colon, as in "0,0:|".
    for (const auto& m : d.Markers) {
        std::snprintf(buf, sizeof buf, "%g,%g", m.Position.Lat, m.Position.Lon);
        s += std::string(buf) + ":" + m.Name + "|";
    }
    return s;
}

struct TGoodCase {
    const char* Name;
    TFormat Format;
    const char* Text;
    // In the notation of Describe, or empty when the file is well formed but holds nothing to
    // draw.
    const char* Expected;
};

// Each text packs several rules. Every segment with points becomes a line of its own under the
// track's name, and an empty one leaves nothing. The names of the metadata and of a track point
// must not replace "Morning", and a leading plus is read as part of the number. In GeoJSON each
// polygon ring is a line, the member order is free, a third coordinate is dropped, a null geometry
// adds nothing, and a line of one position is kept.
const TGoodCase kGood[] = {
    {"gpx track, two segments, name after them, extensions and ele skipped", TFormat::Gpx,
     R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1" xmlns:x="urn:ext">
  <metadata><name>not a track</name></metadata>
  <trk><name>Morning</name>
    <trkseg><trkpt lat="55.5" lon="37.25"><ele>120</ele><name>pt</name></trkpt>
            <trkpt lat="+55.75" lon="37.5"/></trkseg>
    <trkseg><trkpt lat="-1" lon="-2"/></trkseg>
    <trkseg></trkseg>
    <extensions><x:trkpt lat="9" lon="9"/></extensions>
  </trk>
</gpx>)",
     "trk:Morning:55.5,37.25 55.75,37.5|trk:Morning:-1,-2|"},
    {"gpx route and waypoints with names; foreign-namespace elements skipped", TFormat::Gpx,
     R"(<gpx xmlns="http://www.topografix.com/GPX/1/0" xmlns:o="urn:other">
  <wpt lat="48.8566" lon="2.3522"><name>Paris &amp; co</name></wpt>
  <o:wpt lat="1" lon="1"><name>other</name></o:wpt>
  <rte><name>R1</name><rtept lat="1" lon="2"/><rtept lat="3" lon="4"/></rte>
  <wpt lat="0" lon="0"/>
</gpx>)",
     "rte:R1:1,2 3,4|48.8566,2.3522:Paris & co|0,0:|"},
    {"gpx with no namespace and nothing in it", TFormat::Gpx, "<gpx/>", ""},
    {"geojson feature collection of lines, points, polygons", TFormat::GeoJson,
     R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"name": "Road", "n": {"name": "inner"}},
   "geometry": {"type": "LineString", "coordinates": [[37.5, 55.5], [37.75, 55.75, 140]]}},
  {"geometry": {"coordinates": [2.35, 48.85], "type": "Point"}, "type": "Feature",
   "properties": {"name": "Paris"}},
  {"type": "Feature", "properties": null, "geometry": {"type": "Polygon",
   "coordinates": [[[0,0],[1,0],[1,1],[0,0]], [[0.2,0.2],[0.4,0.2],[0.2,0.2]]]}},
  {"type": "Feature", "properties": {"name": 7}, "geometry": null},
  {"type": "Feature", "bbox": [0, 0, 1, 1], "geometry": {"type": "MultiLineString",
   "coordinates": [[[1, 2], [3, 4]], [[5, 6]]]}, "properties": {}}
]})",
     "line:Road:55.5,37.5 55.75,37.75|ring::0,0 0,1 1,1 0,0|ring::0.2,0.2 0.2,0.4 0.2,0.2|"
     "line::2,1 4,3|line::6,5|48.85,2.35:Paris|"},
    {"geojson bare geometry collection with multi-point and multi-polygon", TFormat::GeoJson,
     R"({"type": "GeometryCollection", "geometries": [
  {"type": "MultiPoint", "coordinates": [[10, 20], [30, 40]]},
  {"type": "MultiPolygon", "coordinates": [[[[1,1],[2,2],[1,1]]], [[[5,5],[6,6],[5,5]]]]}]})",
     "ring::1,1 2,2 1,1|ring::5,5 6,6 5,5|20,10:|40,30:|"},
    {"geojson empty collection and empty line", TFormat::GeoJson,
     R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {}, "geometry": {"type": "LineString", "coordinates": []}}]})",
     ""},
};

// Each text is read twice, from a file and from memory, and both ways have to give the same
// description.
TEST(GeoFiles, ReadsEveryShapeOfBothFormats) {
    VelkoraTest::TTempDir dir;
    for (const TGoodCase& c : kGood) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("in");
        VelkoraTest::WriteFile(path, c.Text);
        EXPECT_EQ(Describe(Read(c.Format, path)), c.Expected);
        EXPECT_EQ(Describe(ReadText(c.Format, c.Text, "text")), c.Expected);
    }
}

struct TBadCase {
    const char* Name;
    TFormat Format;
    const char* Text;
    // Counted from 1, and the line of the fault rather than of the enclosing element: two line
    // breaks before the <trkpt> without lon make it 3.
    int Line;
    const char* Message;  // what follows "FILE line N: "
};

const TBadCase kBad[] = {
    {"empty gpx", TFormat::Gpx, "", 1, "expected a <gpx> root element, found none"},
    {"other root", TFormat::Gpx, "<?xml version='1.0'?>\n<kml/>", 2,
     "expected a <gpx> root element, found <kml>"},
    {"unclosed tag", TFormat::Gpx, "<gpx>\n<trk>\n<trkseg>\n</trk></gpx>", 4,
     "expected well-formed XML: mismatched tag"},
    {"point without lon", TFormat::Gpx, "<gpx><trk><trkseg>\n\n<trkpt lat='1'/></trkseg></trk></gpx>", 3,
     "expected a lon attribute on <trkpt>"},
    {"latitude out of range", TFormat::Gpx, "<gpx>\n<wpt lat='91' lon='0'/></gpx>", 2,
     "expected lat -90 .. 90 on <wpt>, found '91'"},
    {"longitude not a number", TFormat::Gpx, "<gpx><rte>\n<rtept lat='1' lon='2x'/></rte></gpx>", 2,
     "expected lon -180 .. 180 on <rtept>, found '2x'"},
    {"empty geojson", TFormat::GeoJson, "", 1,
     "expected well-formed JSON: syntax error while parsing value - unexpected end of input; "
     "expected '[', '{', or a literal"},
    {"truncated geojson", TFormat::GeoJson, "{\"type\": \"Feature\",\n \"geometry\": {", 2,
     "expected well-formed JSON: syntax error while parsing object key - unexpected end of input; "
     "expected string literal"},
    {"root array", TFormat::GeoJson, "[1, 2]", 1, "expected a GeoJSON object, found an array"},
    {"no type", TFormat::GeoJson, "\n{\"features\": []}", 2,
     "expected a \"type\" member in the object that starts here"},
    {"unknown geometry", TFormat::GeoJson,
     "{\"type\": \"Feature\", \"geometry\":\n {\"type\": \"Circle\", \"coordinates\": [0, 0]}}", 2,
     "expected a \"type\" of a geometry type (Point, LineString, Polygon, ...), found \"Circle\""},
    {"feature array holds a geometry", TFormat::GeoJson,
     "{\"type\": \"FeatureCollection\", \"features\": [\n{\"type\": \"Point\", \"coordinates\": [0, 0]}]}", 2,
     "expected a \"type\" of \"Feature\", found \"Point\""},
    {"line with point coordinates", TFormat::GeoJson,
     "{\"type\": \"LineString\",\n \"coordinates\": [1, 2]}", 2,
     "expected an array of positions as the coordinates of a LineString"},
    {"one-number position", TFormat::GeoJson, "{\"type\": \"LineString\", \"coordinates\": [\n[1]]}", 2,
     "expected a position [longitude, latitude], found one number"},
    {"string in coordinates", TFormat::GeoJson, "{\"type\": \"Point\", \"coordinates\": [1,\n \"2\"]}", 2,
     "expected a number in \"coordinates\", found a string"},
    {"longitude out of range", TFormat::GeoJson,
     "{\"type\": \"MultiPoint\", \"coordinates\": [[0, 0],\n [200, 0]]}", 2,
     "expected a longitude -180 .. 180, found 200.000000"},
    {"mixed depths", TFormat::GeoJson,
     "{\"type\": \"MultiLineString\", \"coordinates\": [[[0, 0]],\n [1, 1]]}", 2,
     "expected every position of \"coordinates\" at one depth"},
    {"geometry without coordinates", TFormat::GeoJson, "{\"type\": \"Polygon\"}", 1,
     "expected \"coordinates\" in the Polygon that starts here"},
    // A message quotes what shows the fault, never the file's length of it:
    // the parser quotes all since the last value, where a run of blanks is one.
    {"blanks before a bad token", TFormat::GeoJson, "{\"type\":\n\n\n   <}", 4,
     "expected well-formed JSON: syntax error while parsing value - invalid literal; "
     "last read: '\"type\":<U+000A><'"},
    {"long string ending in a control byte", TFormat::GeoJson,
     "{\"type\": \"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ\x01\"}", 1,
     "expected well-formed JSON: syntax error while parsing value - invalid string: control character "
     "U+0001 (SOH) must be escaped to \\u0001; last read: '...efghijklmnopqrstuvwxyzABCDEFGHIJ<U+0001>'"},
    {"long unknown type", TFormat::GeoJson,
     "{\"type\": \"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ\"}", 1,
     "expected a \"type\" of FeatureCollection, Feature or a geometry type, found "
     "\"0123456789abcdefghijklmnopqrstuvwxyzABCD...\""},
    {"huge longitude", TFormat::GeoJson, "{\"type\": \"Point\", \"coordinates\": [1e300, 0]}", 1,
     "expected a longitude -180 .. 180, found 1e+300"},
    {"number too large for a double", TFormat::GeoJson,
     "{\"type\": \"Point\", \"coordinates\": [123456789012345678901234567890123456789012345e400, 0]}", 1,
     "expected well-formed JSON: number overflow parsing '...012345678901234567890123456789012345e400'"},
    {"long latitude", TFormat::Gpx, "<gpx><wpt lat='1234567890123456789012345678901234567890123' lon='0'/></gpx>",
     1, "expected lat -90 .. 90 on <wpt>, found '1234567890123456789012345678901234567890...'"},
};

TEST(GeoFiles, RefusesBrokenFilesNamingFileLineAndWhatWasExpected) {
    VelkoraTest::TTempDir dir;
    for (const TBadCase& c : kBad) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("broken");
        VelkoraTest::WriteFile(path, c.Text);
        try {
            // Reaching the next line means the reader accepted the file. ADD_FAILURE does not end
            // the test, so the remaining cases still run.
            Read(c.Format, path);
            ADD_FAILURE() << "no error";
        } catch (const EGeoFileError& e) {
            EXPECT_EQ(e.Line(), c.Line);
            EXPECT_EQ(e.File(), path);
            // The message is made of the same file and line that the accessors return, so a change
            // to one without the other shows here.
            EXPECT_EQ(std::string(e.what()), path + " line " + std::to_string(c.Line) + ": " + c.Message);
        }
        try {
            // The same fault read from memory must differ from the file's message in nothing but
            // the name in front.
            ReadText(c.Format, c.Text, "text");
            ADD_FAILURE() << "no error from the text";
        } catch (const EGeoFileError& e) {
            EXPECT_EQ(std::string(e.what()), "text line " + std::to_string(c.Line) + ": " + c.Message);
        }
    }
}

// The JSON parser holds all it read since the last value: a run of blanks
// reaches it as one, and a long run of bare brackets is refused rather than
// held, while the lines go on counting through both.
TEST(GeoFiles, GeoJsonHoldsNeitherLongBlankRunsNorLongBracketRuns) {
    // A complete point followed by an unknown member whose array is left open. Each test text puts
    // its load into that array and closes it with "]}", so "2,1:|" shows that the load was skipped
    // and the point still handed over.
    const std::string point = "{\"type\": \"Point\", \"coordinates\": [1, 2], \"x\": [";
    auto repeated = [](const std::string& piece, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) s += piece;
        return s;
    };
    // Far more blanks than the 65536 bytes the parser may hold, yet accepted, since the run counts
    // as a single blank.
    EXPECT_EQ(Describe(ReadText(TFormat::GeoJson, point + std::string(300000, ' ') + "]}", "blanks")), "2,1:|");
    // 15,000 pieces of four bytes are 60,000 bytes without a value, just under the bound of
    // 65,536. The 17,000 pieces further down make 68,000 and go past it.
    EXPECT_EQ(Describe(ReadText(TFormat::GeoJson, point + repeated("[], ", 15000) + "[]]}", "arrays")), "2,1:|");
    try {
        ReadText(TFormat::GeoJson, "{\"type\": \"Point\"," + std::string(100000, '\n') + "\"coordinates\": [0, 91]}",
                 "lines");
        ADD_FAILURE() << "no error after the blank lines";
    } catch (const EGeoFileError& e) {
        EXPECT_EQ(e.Line(), 100001);
    }
    try {
        ReadText(TFormat::GeoJson, point + "\n" + repeated("[], ", 17000) + "[]]}", "arrays");
        ADD_FAILURE() << "no error for the run of empty arrays";
    } catch (const EGeoFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "arrays line 2: expected a number, string, true, false or null within 65536 bytes of "
                  "brackets, braces, commas, colons and blanks");
    }
}

// Repeats the opening piece, then the closing one, around the inside: "[" and "]" twice around "1"
// give "[[1]]". The closing piece must fit every level, since it is the same each time.
std::string Nested(const std::string& open, int times, const std::string& inside, const std::string& close) {
    std::string s;
    for (int i = 0; i < times; ++i) s += open;
    s += inside;
    for (int i = 0; i < times; ++i) s += close;
    return s;
}

// Each level of nesting costs the readers far more than its few bytes, so a
// file of nothing but nesting is refused; nesting far deeper than real
// files have still reads.
TEST(GeoFiles, RefusesNestingDeeperThanAnyRealFile) {
    const std::string point = "{\"type\": \"Point\", \"coordinates\": [1, 2]}";
    const std::string collection = "{\"type\": \"GeometryCollection\", \"geometries\": [";
    const std::string wpt = "<wpt lat='2' lon='1'/>";
    const struct {
        const char* Name;
        TFormat Format;
        std::string Text;
        const char* Expected;  // what was read, or the message after "text line 1: "
    } cases[] = {
        {"100 geometry collections", TFormat::GeoJson, Nested(collection, 100, point, "]}"), "2,1:|"},
        {"200 geometry collections", TFormat::GeoJson, Nested(collection, 200, point, "]}"),
         "expected features and geometries nested at most 256 deep"},
        {"200 levels of extensions", TFormat::Gpx,
         "<gpx>" + Nested("<x:e xmlns:x='urn:x'>", 200, "", "</x:e>") + wpt + "</gpx>", "2,1:|"},
        {"300 levels of extensions", TFormat::Gpx,
         "<gpx>" + Nested("<x:e xmlns:x='urn:x'>", 300, "", "</x:e>") + wpt + "</gpx>",
         "expected elements nested at most 256 deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Holds either the description or the error text, so one comparison covers both outcomes
        // and a wrong one is printed in full.
        std::string told;
        try {
            told = Describe(ReadText(c.Format, c.Text, "text"));
        } catch (const EGeoFileError& e) {
            told = e.what();
            const std::string prefix = "text line 1: ";
            // The prefix goes only when it matches. A message with another name or line keeps it
            // and so fails the comparison.
            if (told.starts_with(prefix)) told.erase(0, prefix.size());
        }
        EXPECT_EQ(told, c.Expected);
    }
}

TEST(GeoFiles, RefusesWhatIsNoReadableFile) {
    // The pipe, the missing file and the folder are each tried with both readers. There is no line
    // to name, so these messages go straight from the path to the reason.
    VelkoraTest::TTempDir dir;
    // Opening a pipe no one writes to would wait for ever.
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
    for (TFormat f : {TFormat::Gpx, TFormat::GeoJson}) {
        // EXPECT_THROW looks at the type alone, so the inner handler compares the message and then
        // throws again. Without that second throw the macro would see no exception and fail. The
        // pipe is readable and writable by its owner, so its kind is what gets it refused.
        EXPECT_THROW(
            try { Read(f, dir.File("pipe")); } catch (const EGeoFileError& e) {
                EXPECT_EQ(std::string(e.what()),
                          dir.File("pipe") + ": is not a regular file (a device, a pipe or a socket)");
                throw;
            },
            EGeoFileError);
        EXPECT_THROW(
            try { Read(f, dir.File("missing")); } catch (const EGeoFileError& e) {
                EXPECT_EQ(std::string(e.what()), dir.File("missing") + ": cannot open: No such file or directory");
                throw;
            },
            EGeoFileError);
        EXPECT_THROW(
            try { Read(f, dir.Path()); } catch (const EGeoFileError& e) {
                EXPECT_EQ(std::string(e.what()), dir.Path() + ": is a folder, not a file");
                throw;
            },
            EGeoFileError);
        // A device opens and reads as empty, so without a check of the file's kind it would pass
        // for an empty file. Only the type of the error is checked here.
        EXPECT_THROW(Read(f, "/dev/null"), EGeoFileError);
    }
}

// Both parsers hold a token whole until it ends, and the XML one reads it
// again with every chunk: a tag, comment or JSON string past the bound is
// refused where it began, one within it reads, and names are cut to 1,024
// bytes at a whole character in both formats.
TEST(GeoFiles, BoundsTokensAndCutsNames) {
    // 1,126,400 bytes, past the bound of 1,048,576; the next string has 1,024,000 and stays within
    // it.
    const std::string big(1100 * 1024, 'a');
    const std::string within(1000 * 1024, 'a');
    std::string accents;
    while (accents.size() < 3000) accents += "\xc3\xa9";  // 'é', two bytes
    // 511 two-byte characters and one single byte: 1,023 bytes, one short of the limit, so the
    // name has to come back whole.
    const std::string name1023 = accents.substr(0, 1022) + "e";
    // 512 whole characters are exactly 1,024 bytes, the longest name that is kept uncut.
    const std::string cutAccents = accents.substr(0, 1024);
    const std::string oddAccents = "e" + accents;  // 1,024 falls inside a character
    // The leading "e" shifts each accent by one byte, so byte 1,024 is the first half of a
    // character. The cut has to step back to 1,023 bytes, "e" and 511 accents, or the name would
    // end in broken UTF-8.
    const std::string cutOdd = oddAccents.substr(0, 1023);
    const std::string wpt = "<wpt lat='2' lon='1'>";
    // Left open after "properties", so each case adds its own object and a closing brace. The
    // geometry comes first, which means the name arrives after the point it belongs to.
    const std::string feature = "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": [1, 2]}, "
                                "\"properties\": ";
    // The bound is on one token, not on the text of an element: the string that is refused as an
    // attribute or a comment is read without complaint inside <desc>. The first 20 characters of
    // the waypoint tag leave out its ">", so another attribute can follow. Two rows start the long
    // token after line breaks, to show that the line named is the one where it began, not where
    // the bound was reached.
    const struct {
        const char* Name;
        TFormat Format;
        std::string Text;
        std::string Expected;  // what was read, or the message after "text "
    } cases[] = {
        {"GPX attribute past the bound", TFormat::Gpx, "<gpx>\n\n" + wpt.substr(0, 20) + " x='" + big + "'/></gpx>",
         "line 3: expected a tag, comment or section to end within 1048576 bytes"},
        {"GPX comment past the bound", TFormat::Gpx, "<gpx><!--" + big + "-->" + wpt + "</wpt></gpx>",
         "line 1: expected a tag, comment or section to end within 1048576 bytes"},
        {"GPX attribute within the bound", TFormat::Gpx, "<gpx><wpt lat='2' lon='1' x='" + within + "'/></gpx>",
         "2,1:|"},
        {"GPX text past the bound is streamed", TFormat::Gpx, "<gpx>" + wpt + "<desc>" + big + "</desc></wpt></gpx>",
         "2,1:|"},
        {"GPX name cut at a character", TFormat::Gpx, "<gpx>" + wpt + "<name>" + oddAccents + "</name></wpt></gpx>",
         "2,1:" + cutOdd + "|"},
        {"GPX name of 1,024 bytes kept", TFormat::Gpx, "<gpx>" + wpt + "<name>" + cutAccents + "</name></wpt></gpx>",
         "2,1:" + cutAccents + "|"},
        {"GeoJSON string past the bound", TFormat::GeoJson, feature + "{\"note\":\n\"" + big + "\"}}",
         "line 2: expected a string to end within 1048576 bytes"},
        {"GeoJSON string within the bound", TFormat::GeoJson, feature + "{\"note\": \"" + within + "\"}}", "2,1:|"},
        {"GeoJSON name cut at a character", TFormat::GeoJson, feature + "{\"name\": \"" + oddAccents + "\"}}",
         "2,1:" + cutOdd + "|"},
        {"GeoJSON name of 1,023 bytes kept", TFormat::GeoJson, feature + "{\"name\": \"" + name1023 + "\"}}",
         "2,1:" + name1023 + "|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string told;
        try {
            told = Describe(ReadText(c.Format, c.Text, "text"));
        } catch (const EGeoFileError& e) {
            told = e.what();
            const std::string prefix = "text ";
            if (told.starts_with(prefix)) told.erase(0, prefix.size());
        }
        EXPECT_EQ(told, c.Expected);
    }
}

// What the sink got before an error stays with it: a viewer can show the
// part of a track that was recorded before the device cut the file.
TEST(GeoFiles, HandsOverWhatCameBeforeAnError) {
    VelkoraTest::TTempDir dir;
    const std::string path = dir.File("cut.gpx");
    // The file ends inside the second segment's point tag. The first segment is closed by then and
    // has been handed over; the second has no complete point and must leave no line.
    VelkoraTest::WriteFile(path, "<gpx><trk><trkseg><trkpt lat='1' lon='2'/></trkseg><trkseg><trkpt lat='3'");
    // Owned by the test rather than returned by the reader, so it outlives the exception and can
    // be looked at afterwards.
    TGeoData data;
    EXPECT_THROW(Overlays::ReadGpx(path, data), EGeoFileError);
    EXPECT_EQ(Describe(data), "trk::1,2|");
}

// Linux gives ru_maxrss in KiB. It is the highest value the process has reached and does not fall
// when memory is freed, so a difference of two calls shows only growth beyond the earlier peak.
long MaxRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A day's recording at one point a second, with the elevation and time a
// device writes: the reader holds a chunk of the file and the points, never
// the file, so the process's peak grows by far less than the file's size.
TEST(GeoFiles, LargeGpxLoadsWithinBoundedMemory) {
    VelkoraTest::TTempDir dir;
    const std::string path = dir.File("day.gpx");
    // At one point a second this is nearly 28 hours, so the hour written below wraps round at 24.
    constexpr int kPoints = 100000;
    long fileBytes = 0;
    {
        // Written piece by piece through stdio, so the text is never whole in memory and cannot
        // raise the peak before the measurement.
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // fprintf returns the number of bytes it wrote, and their sum is the file size used for
        // the limit below.
        fileBytes += std::fprintf(f, "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" "
                                     "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>day</name><trkseg>\n");
        for (int i = 0; i < kPoints; ++i) {
            fileBytes += std::fprintf(
                f,
                "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2024-05-01T%02d:%02d:%02dZ</time>"
                "<extensions><speed>%.2f</speed><course>%.1f</course></extensions></trkpt>\n",
                55.0 + i * 1e-5, 37.0 + i * 1e-5, 100.0 + i % 50, (i / 3600) % 24, (i / 60) % 60, i % 60,
                1.0 + i % 7, double(i % 360));
        }
        fileBytes += std::fprintf(f, "</trkseg></trk></gpx>\n");
        // Closing flushes what stdio still buffers; the reader would otherwise find a file cut
        // short.
        std::fclose(f);
    }
    // Taken after the writing and right before the read, so that the growth is the reader's own.
    const long before = MaxRssKiB();
    const TGeoData data = Overlays::ReadGpx(path);
    const long grown = MaxRssKiB() - before;
    // These two end the test on a mismatch, since the lines after them index the first line and
    // take its last point.
    ASSERT_EQ(data.Lines.size(), 1u);
    ASSERT_EQ(data.Lines[0].Points.size(), std::size_t(kPoints));
    // The last point is 55.99999. Seven decimals hold steps of 0.00001 without loss, so the value
    // comes back as it was computed.
    EXPECT_DOUBLE_EQ(data.Lines[0].Points.back().Lat, 55.0 + (kPoints - 1) * 1e-5);
    // The points are 1.6 MB (3.2 MB while their vector grows); the file is
    // over 15 MB, and reading it whole would show as much again.
    const long fileKiB = fileBytes / 1024;
    EXPECT_GT(fileKiB, 15000);
    // For a file of 15,000 KiB the limit is 5,000 KiB: room for the growing vector of points, but
    // not for a copy of the file.
    EXPECT_LT(grown, fileKiB / 3) << "peak grew by " << grown << " KiB for a " << fileKiB << " KiB file";
}

}  // namespace
