// velkmap-render: one view of the map control, rendered headless to a PNG.
#include <cstdio>
#include <string>

#include <platform/core/Thread.h>
#include <platform/graphics/Bitmap.h>
#include <velkmap/Velkmap.h>

#include "LoadReport.h"
#include "MapSetup.h"
#include "ToolMain.h"
#include "ViewOptions.h"

int main(int argc, char** argv) {
    using namespace VelkoraApp;
    TViewOptions options;
    if (const auto status = ReadToolOptions(argc, argv, TProgram::Render, "velkmap-render",
                                            ViewUsage(TProgram::Render), false, options)) {
        return *status;
    }
    std::string failure;
    const int status = RunTool("velkmap-render", [&] {
        // The overlay's objects outlive the control: its last pass during
        // destruction still draws them.
        TOverlay overlay;
        Velkmap::TVelkMap map(nullptr);
        ConfigureMap(map, options, overlay);
        map.SetDevicePixelRatio(options.Scale.value_or(1));
        int cells = 0;
        map.SetOnBeginMapLoad([&](int count) { cells = count; });
        map.MapResize();
        if (options.Progressive) {
            bool ended = false;
            map.SetOnEndMapLoad([&ended] { ended = true; });
            map.RequestLoad(0, 0);
            // The load's events come through the main thread's queue.
            while (!ended) Platform::CheckSynchronize(100);
        } else {
            map.LoadMap(0, 0);
        }
        // Setting ShowSet composes the view at once.
        map.SetShowSet(options.ShowSet);
        map.Picture().Bitmap().SavePng(options.Output, Platform::TPngFormat::Rgba);
        std::printf("velkmap-render: %d tiles around %.5f, %.5f at zoom %d -> %s (%dx%d)\n", cells,
                    options.Lat, options.Lon, map.zoom, options.Output.c_str(), map.Picture().Bitmap().Width(),
                    map.Picture().Bitmap().Height());
        const Velkmap::TLoadStats& stats = map.LastLoadStats();
        std::printf("velkmap-render: %s\n", Velkmap::DescribeLoadStats(stats).c_str());
        failure = LoadFailureText(stats, map.CachePath());
        // The redraw thread may hold a request of AddLayer; serve it before
        // the control goes.
        while (Platform::CheckSynchronize(0)) {
        }
        return 0;
    });
    if (status != 0) return status;
    // The picture is written all the same; the status says it is not whole.
    if (!failure.empty()) {
        std::fprintf(stderr, "velkmap-render: %s\n", failure.c_str());
        return 3;
    }
    return 0;
}
