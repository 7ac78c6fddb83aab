// velkmap-view: the map control in a window of its own.
#include "ToolMain.h"
#include "Viewer.h"

int main(int argc, char** argv) {
    using namespace VelkoraApp;
    TViewOptions options;
    if (const auto status = ReadToolOptions(argc, argv, TProgram::View, "velkmap-view", ViewUsage(TProgram::View),
                                            true, options)) {
        return *status;
    }
    return RunTool("velkmap-view", [&] {
        VelkmapView::TViewer viewer(options);
        viewer.Run();
        return 0;
    });
}
