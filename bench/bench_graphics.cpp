// Raster graphics benchmarks, each beside its reference: BitBlt against
// memcpy of the same bytes, PNG decoding through TPngImage against libspng
// and libpng called directly, Draw of a tile, and TextOut of a scale text.
#include <benchmark/benchmark.h>

#include <png.h>
#include <spng.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/graphics/Graphics.h>

using namespace Platform;

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

// A 1920 × 1080 view cut from a map layer 512 pixels larger on each axis,
// as the composing pass does it.
struct Layers {
    TBitmap view{kW, kH};
    TBitmap map{kW + 512, kH + 512};
    Layers() {
        for (int y = 0; y < map.Height(); ++y)
            for (int x = 0; x < map.Width(); ++x) map.ScanLine(y)[x] = TPixel(0xFF000000u | unsigned(x * 7 + y * 13));
    }
};

void BM_Memcpy_1920x1080(benchmark::State& state) {
    std::vector<TPixel> a(std::size_t(kW) * kH, 1), b(std::size_t(kW) * kH);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(a.size()) * 4);
}
BENCHMARK(BM_Memcpy_1920x1080);

// The reference for a window: the same rows copied one memcpy each.
void BM_MemcpyRows_Window_1920x1080(benchmark::State& state) {
    Layers l;
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) std::memcpy(l.view.ScanLine(y), l.map.ScanLine(y + 273) + 216, kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 4);
}
BENCHMARK(BM_MemcpyRows_Window_1920x1080);

// The composing pass's first step: the view's window of the map layer.
void BM_BitBlt_SRCCOPY_Window_1920x1080(benchmark::State& state) {
    Layers l;
    for (auto _ : state) {
        BitBlt(l.view, 0, 0, kW, kH, l.map, 216, 273, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 4);
}
BENCHMARK(BM_BitBlt_SRCCOPY_Window_1920x1080);

// Two bitmaps of the view's size: the same bytes as BM_Memcpy_1920x1080.
void BM_BitBlt_SRCCOPY_Full_1920x1080(benchmark::State& state) {
    TBitmap a(kW, kH), b(kW, kH);
    for (auto _ : state) {
        BitBlt(b, 0, 0, kW, kH, a, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 4);
}
BENCHMARK(BM_BitBlt_SRCCOPY_Full_1920x1080);

// An overlay layer's window combined with the view.
void BM_BitBlt_SRCAND_Window_1920x1080(benchmark::State& state) {
    Layers l;
    for (auto _ : state) {
        BitBlt(l.view, 0, 0, kW, kH, l.map, 287, 247, SRCAND);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 4);
}
BENCHMARK(BM_BitBlt_SRCAND_Window_1920x1080);

void BM_BitBlt_SRCAND_Full_1920x1080(benchmark::State& state) {
    TBitmap a(kW, kH), b(kW, kH);
    for (auto _ : state) {
        BitBlt(b, 0, 0, kW, kH, a, 0, 0, SRCAND);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kW) * kH * 4);
}
BENCHMARK(BM_BitBlt_SRCAND_Full_1920x1080);

void BM_BitBlt_WHITENESS_2432x1592(benchmark::State& state) {
    Layers l;
    for (auto _ : state) {
        BitBlt(l.map, 0, 0, l.map.Width(), l.map.Height(), l.map, 0, 0, WHITENESS);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(l.map.Width()) * l.map.Height() * 4);
}
BENCHMARK(BM_BitBlt_WHITENESS_2432x1592);

void AppendPng(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void FlushPng(png_structp) {}

// A 256 × 256 RGB tile with flat land, roads and scattered dark pixels,
// compressed by libpng's defaults to about 34 kB.
const std::string& Tile() {
    static const std::string tile = [] {
        std::vector<png_byte> rgb(256 * 256 * 3);
        unsigned seed = 1;
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                seed = seed * 1103515245 + 12345;
                png_byte* p = &rgb[std::size_t(y * 256 + x) * 3];
                const bool road = (x / 16 + y / 24) % 5 == 0;
                p[0] = png_byte(road ? 250 : 230 + ((x * y) >> 12) % 8);
                p[1] = png_byte(road ? 240 : 225 + (seed >> 16) % 3);
                p[2] = png_byte(road ? 200 : 210);
                if ((seed >> 20) % 50 == 0) p[0] = p[1] = p[2] = 80;
            }
        }
        std::string out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) throw std::runtime_error("cannot write the benchmark tile");
        png_set_write_fn(png, &out, AppendPng, FlushPng);
        png_set_IHDR(png, info, 256, 256, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < 256; ++y) png_write_row(png, &rgb[std::size_t(y) * 256 * 3]);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return tile;
}

void BM_PngDecode_TPngImage_256(benchmark::State& state) {
    const std::string& tile = Tile();
    TPngImage image;
    for (auto _ : state) {
        image.LoadFromMemory(tile.data(), tile.size());
        benchmark::DoNotOptimize(image.ScanLine(0));
    }
    state.SetLabel(std::to_string(tile.size()) + " bytes");
}
BENCHMARK(BM_PngDecode_TPngImage_256);

// The decoder library alone, to RGBA8 in a reused buffer.
void BM_PngDecode_SpngDirect_256(benchmark::State& state) {
    const std::string& tile = Tile();
    std::vector<unsigned char> out(256 * 256 * 4);
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, tile.data(), tile.size());
        std::size_t n = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n);
        if (spng_decode_image(ctx, out.data(), n, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) state.SkipWithError("spng");
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PngDecode_SpngDirect_256);

struct TReader {
    const std::string* data;
    std::size_t pos;
};
void ReadPng(png_structp png, png_bytep out, png_size_t size) {
    auto* r = static_cast<TReader*>(png_get_io_ptr(png));
    if (r->pos + size > r->data->size()) png_error(png, "short read");
    std::memcpy(out, r->data->data() + r->pos, size);
    r->pos += size;
}

// The other candidate library, asked for BGRA8888 directly.
void BM_PngDecode_LibpngDirect_256(benchmark::State& state) {
    const std::string& tile = Tile();
    std::vector<unsigned char> out(256 * 256 * 4);
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        TReader reader{&tile, 0};
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng");
            png_destroy_read_struct(&png, &info, nullptr);
            break;
        }
        png_set_read_fn(png, &reader, ReadPng);
        png_read_info(png, info);
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        for (int y = 0; y < 256; ++y) png_read_row(png, &out[std::size_t(y) * 256 * 4], nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PngDecode_LibpngDirect_256);

// A loader worker's draw: one opaque tile into the map layer.
void BM_Draw_OpaqueTile_256(benchmark::State& state) {
    Layers l;
    TPngImage tile;
    tile.LoadFromMemory(Tile().data(), Tile().size());
    for (auto _ : state) {
        l.map.Canvas().Draw(512, 256, tile);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 256 * 256 * 4);
}
BENCHMARK(BM_Draw_OpaqueTile_256);

void BM_TextOut_Bold_8km(benchmark::State& state) {
    TBitmap view(400, 200);
    TCanvas& c = view.Canvas();
    c.Brush.Style = bsClear;
    c.Font.Style = {fsBold};
    for (auto _ : state) {
        c.TextOut(12, 175, "8 km");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextOut_Bold_8km);

}  // namespace

BENCHMARK_MAIN();
