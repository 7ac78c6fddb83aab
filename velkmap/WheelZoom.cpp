// TWheelZoom: the notch arithmetic.
#include <velkmap/WheelZoom.h>

#include <cmath>

namespace Velkmap {

int TWheelZoom::Add(double notches) {
    if (!std::isfinite(notches) || notches == 0) return 0;
    if ((notches > 0) != (rest_ > 0) && rest_ != 0) rest_ = 0;
    rest_ += notches;
    // A small epsilon: ten turns of 0.1 make one notch, not 0.9999.
    const double whole = std::trunc(rest_ + (rest_ > 0 ? 1e-9 : -1e-9));
    rest_ -= whole;
    if (std::fabs(rest_) < 1e-9) rest_ = 0;
    return static_cast<int>(std::fmax(-18.0, std::fmin(18.0, whole)));
}

}  // namespace Velkmap
