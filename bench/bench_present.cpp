// Putting one composed frame on an X window, the ways SDL offers: through the
// default renderer (a streaming texture drawn and presented, as the viewer
// first did; under Xvfb that is GL on a software rasteriser), through the
// software renderer, and by copying the rows into the window's own surface
// and updating it (MIT-SHM, what the viewer did before its child window),
// and into the viewer's child window (MIT-SHM, TX11Presenter, its path
// now); each waits for the X server (XSync)
// so the frame is on the screen when the timer stops. Beside a memcpy of the
// frame's bytes. Without DISPLAY the program starts its own Xvfb and stops
// it by its PID at the end.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <platform/graphics/Bitmap.h>

#include "X11Presenter.h"

namespace {

pid_t gXvfb = -1;

// An Xvfb of our own on the display number it picks (-displayfd).
bool StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    gXvfb = fork();
    if (gXvfb < 0) return false;
    if (gXvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        std::freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2048x1280x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void StopXvfb() {
    if (gXvfb <= 0) return;
    kill(gXvfb, SIGTERM);
    waitpid(gXvfb, nullptr, 0);
}

// BGRA8888 rows, their colour changed every frame so no path can skip one.
struct TFrame {
    int Width;
    int Height;
    std::vector<std::uint32_t> Pixels;
    TFrame(int w, int h) : Width(w), Height(h), Pixels(std::size_t(w) * std::size_t(h)) {}
    void Next(std::uint32_t i) {
        const std::uint32_t colour = 0xFF000000u | (i * 0x010307u & 0xFFFFFFu);
        for (std::size_t y = 0; y < std::size_t(Height); ++y) {
            // A gradient across each row: not one solid block a driver could fill.
            std::uint32_t* row = Pixels.data() + y * std::size_t(Width);
            for (int x = 0; x < Width; ++x) row[x] = colour ^ std::uint32_t(x & 0xFF);
        }
    }
};

void Sync(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) XSync(info.info.x11.display, False);
}

SDL_Window* OpenWindow(benchmark::State& state, int w, int h) {
    SDL_Window* window = SDL_CreateWindow("bench_present", 0, 0, w, h, SDL_WINDOW_SHOWN);
    if (window == nullptr) state.SkipWithError(SDL_GetError());
    return window;
}

void PresentThroughRenderer(benchmark::State& state, Uint32 flags) {
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    SDL_Window* window = OpenWindow(state, w, h);
    if (window == nullptr) return;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    if (renderer == nullptr) {
        state.SkipWithError(SDL_GetError());
        SDL_DestroyWindow(window);
        return;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    state.SetLabel(info.name);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    TFrame frame(w, h);
    std::uint32_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.Next(++i);
        state.ResumeTiming();
        SDL_UpdateTexture(texture, nullptr, frame.Pixels.data(), w * 4);
        SDL_SetRenderDrawColor(renderer, 128, 128, 128, 255);
        SDL_RenderClear(renderer);
        const SDL_Rect where{0, 0, w, h};
        SDL_RenderCopy(renderer, texture, nullptr, &where);
        SDL_RenderPresent(renderer);
        Sync(window);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

void BM_PresentDefaultRenderer(benchmark::State& state) { PresentThroughRenderer(state, 0); }
BENCHMARK(BM_PresentDefaultRenderer)->Args({1024, 788})->Args({1920, 1100})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresentSoftwareRenderer(benchmark::State& state) { PresentThroughRenderer(state, SDL_RENDERER_SOFTWARE); }
BENCHMARK(BM_PresentSoftwareRenderer)->Args({1024, 788})->Args({1920, 1100})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresentWindowSurface(benchmark::State& state) {
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    SDL_Window* window = OpenWindow(state, w, h);
    if (window == nullptr) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        state.SkipWithError("no 32-bit window surface");
        SDL_DestroyWindow(window);
        return;
    }
    state.SetLabel(SDL_GetPixelFormatName(surface->format->format));
    TFrame frame(w, h);
    std::uint32_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.Next(++i);
        state.ResumeTiming();
        for (int y = 0; y < h; ++y) {
            std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + std::size_t(y) * std::size_t(surface->pitch),
                        frame.Pixels.data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 4);
        }
        SDL_UpdateWindowSurface(window);
        Sync(window);
    }
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_PresentWindowSurface)->Args({1024, 788})->Args({1920, 1100})->Unit(benchmark::kMillisecond)->UseRealTime();

// A window of the benchmark's size with the viewer's presenter on it, for
// `body`; skipped where there is none.
template <class F>
void WithPresenter(benchmark::State& state, F body) {
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    SDL_Window* window = OpenWindow(state, w, h);
    if (window == nullptr) return;
    if (auto presenter = VelkmapView::TX11Presenter::Make(window)) {
        body(*presenter, w, h);
    } else {
        state.SkipWithError("no MIT-SHM child window here");
    }
    SDL_DestroyWindow(window);
}

// The viewer's path now: the rows into a shared segment and up into the
// child window that keeps the map around the view (TX11Presenter).
void BM_PresentChildWindow(benchmark::State& state) {
    WithPresenter(state, [&state](VelkmapView::TX11Presenter& presenter, int w, int h) {
        TFrame frame(w, h);
        Platform::TBitmap bitmap(w, h);
        std::uint32_t i = 0;
        for (auto _ : state) {
            state.PauseTiming();
            frame.Next(++i);
            std::memcpy(bitmap.ScanLine(0), frame.Pixels.data(), frame.Pixels.size() * 4);
            state.ResumeTiming();
            presenter.Present(bitmap, 0, h);
        }
    });
}
BENCHMARK(BM_PresentChildWindow)->Args({1024, 788})->Args({1920, 1100})->Unit(benchmark::kMillisecond)->UseRealTime();

// Sending the map around the view (the window plus 256 pixels on every
// side): the copy into the shared segment, the put into the background
// pixmap and the child centred again, with the frame put back. Off the
// input path: after a change of size and once the view has settled.
void BM_SurroundShow(benchmark::State& state) {
    WithPresenter(state, [&state](VelkmapView::TX11Presenter& presenter, int w, int h) {
        Platform::TBitmap bitmap(w, h);
        presenter.Present(bitmap, 0, h);
        const TFrame around(w + 2 * VelkmapView::TX11Presenter::kMargin, h + 2 * VelkmapView::TX11Presenter::kMargin);
        for (auto _ : state) {
            const auto s = presenter.BeginSurround();
            if (s.Pixels == nullptr || s.Width != around.Width || s.Height != around.Height) {
                state.SkipWithError("the surround's geometry is not the window's");
                break;
            }
            for (int y = 0; y < s.Height; ++y) {
                std::memcpy(s.Pixels + std::ptrdiff_t(y) * s.Stride,
                            around.Pixels.data() + std::size_t(y) * std::size_t(s.Width), std::size_t(s.Width) * 4);
            }
            presenter.ShowSurround();
        }
    });
}
BENCHMARK(BM_SurroundShow)->Args({1024, 788})->Args({1920, 1100})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresentMemcpy(benchmark::State& state) {
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    TFrame frame(w, h);
    std::vector<std::uint32_t> to(frame.Pixels.size());
    std::uint32_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.Next(++i);
        state.ResumeTiming();
        std::memcpy(to.data(), frame.Pixels.data(), to.size() * 4);
        benchmark::DoNotOptimize(to.data());
    }
}
BENCHMARK(BM_PresentMemcpy)->Args({1024, 788})->Args({1920, 1100})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if ((display == nullptr || *display == '\0') && !StartXvfb()) {
        std::fprintf(stderr, "bench_present: no DISPLAY and Xvfb would not start; skipped\n");
        return 0;
    }
    setenv("SDL_VIDEODRIVER", "x11", 0);
    // The surface as the viewer takes it on X11: the server's shared memory,
    // not SDL's texture-backed stand-in for it.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_present: %s; skipped\n", SDL_GetError());
        StopXvfb();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_Quit();
    StopXvfb();
    return 0;
}
