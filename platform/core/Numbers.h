// Numbers: rounding to nearest with halves to even, ceiling, and checked
// conversion of reals to 32-bit integers.
#pragma once

#include <cstdint>

namespace Platform {

// Nearest integer value, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -0.5 -> -0), under the default rounding mode, which nothing here changes.
double Nearest(double value);

// A real converted to a 32-bit integer; raises ERangeError naming `what` and
// the value when it is not finite or outside the 32-bit range.
std::int32_t CheckedInt32(double value, const char* what);

// Nearest(value) as a checked 32-bit integer.
std::int32_t NearestInt32(double value, const char* what);

// The smallest integer not less than value, as a checked 32-bit integer.
std::int32_t CeilInt32(double value, const char* what);

}  // namespace Platform
