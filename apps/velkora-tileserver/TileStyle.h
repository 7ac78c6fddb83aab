// The colours of the rendered tiles and the spacing of their graticule.
#pragma once

#include <array>

#include <platform/graphics/Color.h>

namespace TileServer {

struct TTileStyle {
    Platform::TColor Sea = Platform::RGB(170, 205, 226);
    // Land that no country covers.
    Platform::TColor Land = Platform::RGB(236, 232, 220);
    // Countries, neighbours in different fills.
    std::array<Platform::TColor, 6> CountryFills = {
        Platform::RGB(233, 224, 196), Platform::RGB(213, 226, 190), Platform::RGB(238, 212, 196),
        Platform::RGB(222, 214, 232), Platform::RGB(240, 234, 186), Platform::RGB(204, 224, 214),
    };
    Platform::TColor Coast = Platform::RGB(96, 140, 172);
    Platform::TColor Border = Platform::RGB(150, 112, 150);
    // Rivers; lakes take the sea's colour.
    Platform::TColor River = Platform::RGB(132, 178, 212);
    // Place names, the halo that keeps them legible over lines, and the dot.
    Platform::TColor PlaceText = Platform::RGB(52, 52, 60);
    Platform::TColor PlaceHalo = Platform::RGB(250, 250, 246);
    Platform::TColor PlaceDot = Platform::RGB(70, 70, 80);
    Platform::TColor CapitalDot = Platform::RGB(176, 40, 40);
    // The last zoom with a graticule: past it the lines only clutter.
    int GraticuleMaxZoom = 7;
    // How much a graticule line darkens what it crosses, 0 (not at all) .. 256.
    int GraticuleShade = 26;
    // The graticule's degree labels, in points.
    Platform::TColor Label = Platform::RGB(84, 96, 108);
    int LabelSize = 7;
};

// Degrees between graticule lines at a zoom: the finest of 30°, 10°, 5°, 2°,
// 1°, 0.5° and so on down to 0.0001° that keeps the lines about 40 pixels or
// more apart along the equator.
double GraticuleStep(int zoom);

}  // namespace TileServer
