// The start and the end of a map tool's main: its options, and its
// exceptions turned into its exit status.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ViewOptions.h"

namespace VelkoraApp {

// Parses argv into options. Empty when the tool goes on; else the status it
// ends with: 0 after --help (usage printed), 2 after a usage error (said on
// stderr as "TOOL: why"). With askPassword a proxy password is asked for
// here, before the tool starts any thread.
std::optional<int> ReadToolOptions(int argc, char** argv, TProgram program, const char* tool,
                                   const std::string& usage, bool askPassword, TViewOptions& options);

// Runs body and returns its status; an exception ends it as 2 (EUsage) or
// 1 (any other), said on stderr as "TOOL: why".
int RunTool(const char* tool, const std::function<int()>& body);

}  // namespace VelkoraApp
