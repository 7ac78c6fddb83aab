// Loading a 100,000-point GPX track against expat parsing the same file
// with no handlers, read in the same 64 KiB pieces: what the reader adds
// over the XML library is the points' attributes, numbers and vectors.
// And files built to cost the readers: one GPX attribute of many megabytes
// (which expat alone reads again from its start with every chunk) and one
// GeoJSON name of as many, against expat alone on the attribute.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <overlays/GeoFiles.h>

namespace {

const std::string& GpxFile() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/velkora-bench-gpx-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd < 0) std::abort();
        std::FILE* f = ::fdopen(fd, "w");
        std::fprintf(f, "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
                        "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>day</name><trkseg>\n");
        for (int i = 0; i < 100000; ++i) {
            std::fprintf(f,
                         "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>"
                         "<time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>\n",
                         55.0 + i * 1e-5, 37.0 + i * 1e-5, 100.0 + i % 50, (i / 3600) % 24, (i / 60) % 60, i % 60);
        }
        std::fprintf(f, "</trkseg></trk></gpx>\n");
        std::fclose(f);
        std::atexit([] { std::remove(GpxFile().c_str()); });
        return std::string(tmpl);
    }();
    return path;
}

void BM_ReadGpx100k(benchmark::State& state) {
    const std::string& path = GpxFile();
    for (auto _ : state) {
        Overlays::TGeoData data = Overlays::ReadGpx(path);
        if (data.Lines.size() != 1 || data.Lines[0].Points.size() != 100000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(data.Lines.data());
    }
}
BENCHMARK(BM_ReadGpx100k)->Unit(benchmark::kMillisecond);

void ExpatParse(const std::string& path, bool namespaces) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    XML_Parser p = namespaces ? XML_ParserCreateNS(nullptr, '\x1f') : XML_ParserCreate(nullptr);
    for (;;) {
        void* buffer = XML_GetBuffer(p, 64 * 1024);
        const std::size_t n = std::fread(buffer, 1, 64 * 1024, f);
        if (XML_ParseBuffer(p, int(n), n == 0) != XML_STATUS_OK) std::abort();
        if (n == 0) break;
    }
    XML_ParserFree(p);
    std::fclose(f);
}

// The reference: expat alone.
void BM_ExpatParse100k(benchmark::State& state) {
    const std::string& path = GpxFile();
    for (auto _ : state) ExpatParse(path, false);
}
BENCHMARK(BM_ExpatParse100k)->Unit(benchmark::kMillisecond);

// Expat with namespace processing, as the reader runs it (for the notes).
void BM_ExpatParseNs100k(benchmark::State& state) {
    const std::string& path = GpxFile();
    for (auto _ : state) ExpatParse(path, true);
}
BENCHMARK(BM_ExpatParseNs100k)->Unit(benchmark::kMillisecond);

// A waypoint whose one attribute is mib MiB long; made once per size.
const std::string& LongAttributeFile(int mib) {
    static std::map<int, std::string> paths;
    auto& path = paths[mib];
    if (path.empty()) {
        char tmpl[] = "/tmp/velkora-bench-attr-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd < 0) std::abort();
        std::FILE* f = ::fdopen(fd, "w");
        std::fputs("<gpx><wpt lat=\"1\" lon=\"2\" note=\"", f);
        const std::string piece(1 << 20, 'a');
        for (int i = 0; i < mib; ++i) std::fwrite(piece.data(), 1, piece.size(), f);
        std::fputs("\"/></gpx>\n", f);
        std::fclose(f);
        path = tmpl;
        static const bool cleanup = (std::atexit([] {
                                         for (const auto& [_, p] : paths) std::remove(p.c_str());
                                     }),
                                     true);
        (void)cleanup;
    }
    return path;
}

// The reader refuses the attribute once it passes its token bound, having
// read little more than that of the file, whatever the file's size.
void BM_GpxLongAttribute(benchmark::State& state) {
    const std::string& path = LongAttributeFile(int(state.range(0)));
    for (auto _ : state) {
        try {
            Overlays::ReadGpx(path);
            state.SkipWithError("the attribute was accepted");
        } catch (const Overlays::EGeoFileError&) {
        }
    }
}
BENCHMARK(BM_GpxLongAttribute)->Arg(8)->Arg(300)->Unit(benchmark::kMillisecond);

// The reference: expat alone through the same file, which holds the
// attribute whole and reads it again with every 64 KiB chunk.
void BM_ExpatLongAttribute(benchmark::State& state) {
    const std::string& path = LongAttributeFile(int(state.range(0)));
    for (auto _ : state) ExpatParse(path, true);
}
BENCHMARK(BM_ExpatLongAttribute)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// A GeoJSON feature named by a string of mib MiB: refused at the bound.
void BM_GeoJsonLongName(benchmark::State& state) {
    char tmpl[] = "/tmp/velkora-bench-name-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) std::abort();
    std::FILE* f = ::fdopen(fd, "w");
    std::fputs("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": [1, 2]}, "
               "\"properties\": {\"name\": \"", f);
    const std::string piece(1 << 20, 'a');
    for (int i = 0; i < state.range(0); ++i) std::fwrite(piece.data(), 1, piece.size(), f);
    std::fputs("\"}}\n", f);
    std::fclose(f);
    for (auto _ : state) {
        try {
            Overlays::ReadGeoJson(tmpl);
            state.SkipWithError("the name was accepted");
        } catch (const Overlays::EGeoFileError&) {
        }
    }
    std::remove(tmpl);
}
BENCHMARK(BM_GeoJsonLongName)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
