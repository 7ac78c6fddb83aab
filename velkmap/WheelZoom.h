// TWheelZoom: wheel turns, whole notches and a trackpad's fractions alike,
// added up into zoom steps.
#pragma once

namespace Velkmap {

// Hands out a zoom step for every whole notch the turns add up to; what is
// left stays for the next turn, so a trackpad's small deltas zoom as a
// wheel's notches do instead of being dropped. A turn the other way starts
// from nothing rather than first paying back the rest. Main thread.
class TWheelZoom {
public:
    // notches: positive away from the user (zoom in); returns the steps,
    // negative to zoom out.
    int Add(double notches);
    double Rest() const { return rest_; }

private:
    double rest_ = 0;
};

}  // namespace Velkmap
