// TPanGlide: release speed and the decaying glide.
#include <velkmap/Kinetic.h>

#include <algorithm>
#include <cmath>

namespace Velkmap {

void TPanGlide::Press(double nowMs, int x, int y) {
    gliding_ = false;
    count_ = 0;
    head_ = 0;
    Track(nowMs, x, y);
}

void TPanGlide::Track(double nowMs, int x, int y) {
    samples_[head_] = {nowMs, x, y};
    head_ = (head_ + 1) % kSamples;
    count_ = std::min(count_ + 1, kSamples);
}

bool TPanGlide::Release(double nowMs) {
    gliding_ = false;
    if (count_ < 2) return false;
    const TSample& last = samples_[(head_ + kSamples - 1) % kSamples];
    if (nowMs - last.T > kStillMs) return false;
    // The oldest sample still inside the span, the one before it if none.
    const TSample* first = &last;
    for (std::size_t i = 2; i <= count_; ++i) {
        const TSample& s = samples_[(head_ + kSamples - i) % kSamples];
        first = &s;
        if (last.T - s.T >= kSampleMs) break;
    }
    const double dt = last.T - first->T;
    if (dt <= 0) return false;
    vx_ = (last.X - first->X) * 1000.0 / dt;
    vy_ = (last.Y - first->Y) * 1000.0 / dt;
    const double speed = std::hypot(vx_, vy_);
    if (speed < kStartSpeed) return false;
    if (speed > kMaxSpeed) {
        vx_ *= kMaxSpeed / speed;
        vy_ *= kMaxSpeed / speed;
    }
    released_ = nowMs;
    doneX_ = 0;
    doneY_ = 0;
    gliding_ = true;
    return true;
}

void TPanGlide::Advance(double nowMs, int& dx, int& dy) {
    dx = 0;
    dy = 0;
    if (!gliding_) return;
    const double t = std::max(0.0, nowMs - released_);
    const double speed = std::hypot(vx_, vy_);
    double decay = std::exp(-t / kDecayMs);
    // Past rest speed the glide stands where it reached that speed, so where
    // it stops does not depend on how often it was asked.
    const bool rest = speed * decay < kRestSpeed;
    if (rest) decay = kRestSpeed / speed;
    const double travelled = kDecayMs / 1000.0 * (1.0 - decay);
    const int x = static_cast<int>(std::lround(vx_ * travelled));
    const int y = static_cast<int>(std::lround(vy_ * travelled));
    dx = x - doneX_;
    dy = y - doneY_;
    doneX_ = x;
    doneY_ = y;
    if (rest) gliding_ = false;
}

}  // namespace Velkmap
