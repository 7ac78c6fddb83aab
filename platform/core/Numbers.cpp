// Rounding and checked conversions.
#include <platform/core/Numbers.h>

#include <cmath>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>

namespace Platform {

double Nearest(double value) { return std::nearbyint(value); }

std::int32_t CheckedInt32(double value, const char* what) {
    // The bounds are exact doubles, so the comparison itself cannot round.
    if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) {
        throw ERangeError(Format("%s: value %s does not fit a 32-bit integer", what,
                                 std::to_string(value)));
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t NearestInt32(double value, const char* what) {
    return CheckedInt32(Nearest(value), what);
}

std::int32_t CeilInt32(double value, const char* what) {
    return CheckedInt32(std::ceil(value), what);
}

}  // namespace Platform
