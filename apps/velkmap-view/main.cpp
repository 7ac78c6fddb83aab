// velkmap-view: the map control in a window of its own.
#include <cstdio>
#include <exception>

#include "PasswordPrompt.h"
#include "ViewOptions.h"
#include "Viewer.h"

int main(int argc, char** argv) {
    using namespace VelkoraApp;
    TViewOptions options;
    try {
        options = ParseViewOptions(argc, argv, TProgram::View);
        if (options.Help) {
            std::fputs(ViewUsage(TProgram::View).c_str(), stdout);
            return 0;
        }
        AskProxyPasswordIfNeeded(options);
    } catch (const EUsage& e) {
        std::fprintf(stderr, "velkmap-view: %s\n", e.what());
        return 2;
    }
    try {
        VelkmapView::TViewer viewer(options);
        viewer.Run();
    } catch (const EUsage& e) {
        std::fprintf(stderr, "velkmap-view: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velkmap-view: %s\n", e.what());
        return 1;
    }
    return 0;
}
