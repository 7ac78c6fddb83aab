// An opt-in log of how long each input waits for the first frame it changes.
#include "InputLatencyLog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace VelkmapView {

namespace {

// Times inputs from their arrival to a presented frame that looks different, and writes a line for
// each to a file. Note queues an input, Handled stamps the queued ones, and Presenting and
// Presented bracket a frame; Presented compares the frame with a kept copy, then writes the queued
// inputs out or leaves them waiting. The calls are meant to come in that order, and without an
// open file they do nothing.
constexpr Uint64 kGiveUpMs = 2000;

const char* NameOf(TInputKind kind) {
    switch (kind) {
        case TInputKind::Key:
            return "key";
        case TInputKind::Wheel:
            return "wheel";
        case TInputKind::DragStep:
            return "drag";
        case TInputKind::Resize:
            return "resize";
    }
    return "?";
}

double MsSince(Uint64 counter, Uint64 now) {
    // The subtraction is unsigned, so now must not be earlier than counter. At a frequency of
    // 1,000,000,000 a difference of 2,500,000 gives 2.5 ms.
    return double(now - counter) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

}  // namespace

TInputLatencyLog::TInputLatencyLog() {
    const char* path = std::getenv("VELKMAP_VIEW_INPUT_LOG");
    if (path == nullptr || *path == '\0') return;
    file_ = std::fopen(path, "w");
    // A file that cannot be opened only costs the log: file_ stays null and the viewer runs on.
    if (file_ == nullptr) std::fprintf(stderr, "velkmap-view: cannot open the input log '%s'\n", path);
}

TInputLatencyLog::~TInputLatencyLog() {
    if (file_ != nullptr) std::fclose(file_);
}

void TInputLatencyLog::Note(TInputKind kind, Uint32 sdlTimestampMs) {
    if (file_ == nullptr) return;
    // steady_clock is CLOCK_MONOTONIC here, which a driver reads too; SDL's
    // counter may be the raw clock, which drifts from it.
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    pending_.push_back({kind, sdlTimestampMs, SDL_GetPerformanceCounter(), 0, at});
}

void TInputLatencyLog::Handled() {
    if (file_ == nullptr) return;
    const Uint64 now = SDL_GetPerformanceCounter();
    for (TPending& p : pending_) {
        // Zero means not handled yet, so an input still waiting from an earlier round keeps its
        // first stamp.
        if (p.HandledCounter == 0) p.HandledCounter = now;
    }
}

void TInputLatencyLog::Presenting() {
    if (file_ != nullptr) presentingCounter_ = SDL_GetPerformanceCounter();
}

void TInputLatencyLog::Presented(const Platform::TBitmap& frame, int mapRows) {
    if (file_ == nullptr) return;
    const Uint64 now = SDL_GetPerformanceCounter();
    const Uint64 ticks = SDL_GetTicks64();
    const std::size_t rowBytes = std::size_t(frame.Width()) * sizeof(Platform::TPixel);
    const int rows = std::max(0, std::min(mapRows, frame.Height()));
    // A new width or row count is a change in itself. Testing it first also keeps the memcmp below
    // within last_, which then has exactly this size.
    bool changed = frame.Width() != lastWidth_ || last_.size() != rowBytes * std::size_t(rows);
    for (int y = 0; y < rows && !changed; ++y) {
        changed = std::memcmp(frame.ScanLine(y), last_.data() + rowBytes * std::size_t(y), rowBytes) != 0;
    }
    // The copy is renewed only on a change, since otherwise it already equals the frame.
    if (changed) {
        last_.resize(rowBytes * std::size_t(rows));
        for (int y = 0; y < rows; ++y) {
            std::memcpy(last_.data() + rowBytes * std::size_t(y), frame.ScanLine(y), rowBytes);
        }
        lastWidth_ = frame.Width();
    }
    // The SDL timestamp has whole milliseconds on a 32-bit clock: compared
    // in that clock's width.
    const auto eventMs = [ticks](const TPending& p) { return double(Uint32(ticks) - p.TimestampMs); };
    std::vector<TPending> waiting;
    for (const TPending& p : pending_) {
        // One changed frame answers every queued input, so several inputs can end on the same
        // present.
        if (changed) {
            Write(p, "changed", eventMs(p), now);
        } else if (MsSince(p.ArrivedCounter, now) > double(kGiveUpMs)) {
            Write(p, "unchanged", eventMs(p), now);
        } else {
            waiting.push_back(p);
        }
    }
    pending_.swap(waiting);
    // Flushed at each present, so the lines can be read while the viewer is still running.
    std::fflush(file_);
}

void TInputLatencyLog::Write(const TPending& p, const char* outcome, double eventMs, Uint64 now) {
    const double arrivedAt = p.ArrivedAt;
    // An input presented before Handled ran has no stamp and is written with a handler time of 0.
    const double handledMs = p.HandledCounter != 0 ? MsSince(p.ArrivedCounter, p.HandledCounter) : 0.0;
    const double presentMs = presentingCounter_ != 0 ? MsSince(presentingCounter_, now) : 0.0;
    std::fprintf(file_, "%s %s event_ms=%.0f arrival_ms=%.2f handler_ms=%.2f present_ms=%.2f arrived_at=%.6f\n",
                 NameOf(p.Kind), outcome, eventMs, MsSince(p.ArrivedCounter, now), handledMs, presentMs,
                 arrivedAt);
}

}  // namespace VelkmapView
