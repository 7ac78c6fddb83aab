// The graticule's spacing by zoom.
#include "TileStyle.h"

#include <cmath>

namespace TileServer {

double GraticuleStep(int zoom) {
    static constexpr double kSteps[] = {30,    10,    5,    2,     1,      0.5,    0.2,    0.1,    0.05,
                                        0.02,  0.01,  0.005, 0.002, 0.001, 0.0005, 0.0002, 0.0001};
    const double pixelsPerDegree = 256.0 * std::ldexp(1.0, zoom) / 360.0;
    double step = kSteps[0];
    for (const double s : kSteps) {
        // At zoom 3 a degree is about 5.7 pixels: 10° gives 57 and is kept, 5° gives 28 and ends
        // the search. At zoom 0 even 30° falls short and stays.
        if (s * pixelsPerDegree < 40) break;
        step = s;
    }
    return step;
}

}  // namespace TileServer
