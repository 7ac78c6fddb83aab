// The navigation overlay: pan arrows, zoom buttons, zoom slider, scale bar.
#include <velkmap/VelkMap.h>

#include <cmath>

#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>

namespace Velkmap {

std::string ScaleText(int zoom, double latitude) {
    constexpr double kDegree = 3.141592653589793 / 180;
    // At the equator the factor is exactly 1, so the text is the table's.
    const double m = Tileosm::MetersPerPixel(zoom) * 50 * std::cos(latitude * kDegree);
    // Strictly more than 1000 m is written in kilometres.
    if (m > 1000) return Platform::Format("%.f km", m / 1000);
    return Platform::Format("%.f m", m);
}

std::string ScaleText(int zoom) { return ScaleText(zoom, 0); }

void TVelkMap::DrawSet() {
    // Logical positions; the pictures are made at the device scale
    // (LoadScaledImages) and put as they are.
    Platform::TCanvas& canvas = Canvas();
    const int H = Height();
    canvas.DrawDevice(30, 10, *fNorth);
    canvas.DrawDevice(30, 50, *fSouth);
    canvas.DrawDevice(10, 30, *fWest);
    canvas.DrawDevice(50, 30, *fEast);
    canvas.DrawDevice(30, 80, *fPlus);
    canvas.Pen.Width = 2;
    canvas.MoveTo(39, 98);
    canvas.LineTo(39, 300);
    for (int i = 1; i <= 19; ++i) {
        canvas.MoveTo(34, 100 + 10 * i);
        canvas.LineTo(42, 100 + 10 * i);
    }
    canvas.DrawDevice(29, 285 - 10 * zoom, *fSlider);
    canvas.DrawDevice(30, 300, *fMinus);
    canvas.Brush.Style = Platform::TBrushStyle::bsClear;
    canvas.Font.Style = Platform::TFontStyles{Platform::TFontStyle::fsBold};
    canvas.MoveTo(10, H - 15);
    canvas.LineTo(10, H - 10);
    canvas.LineTo(60, H - 10);
    canvas.LineTo(60, H - 15);
    double lat = 0;
    double lon = 0;
    MiddlePosition(lat, lon);
    canvas.TextOut(12, H - 25, ScaleText(zoom, lat));
}

}  // namespace Velkmap
