// An opt-in log of how long each input waits for the first frame it changes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <SDL.h>

#include <platform/graphics/Bitmap.h>

namespace VelkmapView {

enum class TInputKind { Key, Wheel, DragStep, Resize };

// Off unless the environment variable VELKMAP_VIEW_INPUT_LOG names a file.
// Then every noted input (a key, a wheel step, a drag step, a window's new
// size) waits for the first presented frame whose map rows
// differ from the frame presented before it, and one line per input goes to
// the file: its kind, the milliseconds from the event's SDL timestamp to the
// return of the present, from the event's arrival in the loop, the share of
// its handler and of composing and presenting that frame, and the arrival on
// CLOCK_MONOTONIC in seconds (for a driver to match with its input). The
// comparison keeps a copy of the last frame's map rows (a few MB). An input
// that changes no frame within 2 s is written as unchanged. Main thread.
class TInputLatencyLog {
  public:
    TInputLatencyLog();
    ~TInputLatencyLog();
    TInputLatencyLog(const TInputLatencyLog&) = delete;
    TInputLatencyLog& operator=(const TInputLatencyLog&) = delete;

    bool Enabled() const { return file_ != nullptr; }
    // sdlTimestampMs: the event's timestamp (SDL_GetTicks' clock).
    void Note(TInputKind kind, Uint32 sdlTimestampMs);
    // After the event's handler returned: how much of the wait the
    // handler's own work is.
    void Handled();
    // Right before a frame is composed for the screen.
    void Presenting();
    // Right after a frame went to the screen; rows [0, mapRows) are compared.
    void Presented(const Platform::TBitmap& frame, int mapRows);

  private:
    struct TPending {
        TInputKind Kind;
        Uint32 TimestampMs;
        Uint64 ArrivedCounter;
        Uint64 HandledCounter;
        double ArrivedAt;
    };
    void Write(const TPending& p, const char* outcome, double eventMs, Uint64 now);

    std::FILE* file_ = nullptr;
    std::vector<TPending> pending_;
    std::vector<std::uint8_t> last_;
    Uint64 presentingCounter_ = 0;
    int lastWidth_ = 0;
};

}  // namespace VelkmapView
