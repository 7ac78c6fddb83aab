// TPanGlide: a drag released with speed goes on gliding and slows down.
#pragma once

#include <cstddef>

namespace Velkmap {

// Whether a drag of the non-blocking path glides on after its release.
enum class TKineticPan { Off, Glide };

// Follows a drag's pointer and, after a release with speed, gives the
// displacement a glide adds: the speed decays exponentially, so the glide
// comes to rest by itself at release speed × time constant from where it
// began. Times are the caller's, in milliseconds; no clock of its own. Main
// thread.
class TPanGlide {
public:
    // The speed is measured over the motion of this last span before the
    // release; a pointer held still longer than kStillMs before it lets go
    // does not glide.
    static constexpr double kSampleMs = 80;
    static constexpr double kStillMs = 50;
    // The speed falls to 1/e in this time.
    static constexpr double kDecayMs = 325;
    // Pixels per second: a release slower than kStartSpeed stays where it
    // is; a glide ends below kRestSpeed; faster than kMaxSpeed counts as it.
    static constexpr double kStartSpeed = 150;
    static constexpr double kRestSpeed = 20;
    static constexpr double kMaxSpeed = 8000;

    // A press: the glide stops where it is, and a new drag starts here.
    void Press(double nowMs, int x, int y);
    // A pointer position of the drag.
    void Track(double nowMs, int x, int y);
    // The release; true when a glide starts.
    bool Release(double nowMs);
    void Stop() { gliding_ = false; }
    bool Gliding() const { return gliding_; }
    // The pointer's whole pixels the glide moved since the last call (the
    // map moves with them as with a drag); ends the glide when it comes to
    // rest, the last call giving what is left.
    void Advance(double nowMs, int& dx, int& dy);
    // Release speed, pixels per second.
    double SpeedX() const { return vx_; }
    double SpeedY() const { return vy_; }

private:
    struct TSample {
        double T;
        int X;
        int Y;
    };
    static constexpr std::size_t kSamples = 16;
    TSample samples_[kSamples]{};
    std::size_t count_ = 0;  // samples held, newest at (head_ - 1)
    std::size_t head_ = 0;
    bool gliding_ = false;
    double released_ = 0;
    double vx_ = 0;
    double vy_ = 0;
    int doneX_ = 0;  // whole pixels handed out so far
    int doneY_ = 0;
};

}  // namespace Velkmap
