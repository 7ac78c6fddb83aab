#include "ToolMain.h"

#include <cstdio>
#include <exception>

#include "PasswordPrompt.h"

namespace VelkoraApp {

std::optional<int> ReadToolOptions(int argc, char** argv, TProgram program, const char* tool,
                                   const std::string& usage, bool askPassword, TViewOptions& options) {
    try {
        options = ParseViewOptions(argc, argv, program);
        if (options.Help) {
            std::fputs(usage.c_str(), stdout);
            return 0;
        }
        if (askPassword) AskProxyPasswordIfNeeded(options);
    } catch (const EUsage& e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        return 2;
    }
    return std::nullopt;
}

int RunTool(const char* tool, const std::function<int()>& body) {
    try {
        return body();
    } catch (const EUsage& e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        return 1;
    }
}

}  // namespace VelkoraApp
