// What the tools tell a person when tiles of a load failed.
#pragma once

#include <string>

#include <velkmap/TilePipeline.h>

namespace VelkoraApp {

// Empty when nothing failed; otherwise one sentence with the count and the
// reason, e.g. "12 of 30 tiles could not be stored: cache folder ./tiles is
// not writable (cannot create tile file ...: Permission denied)".
std::string LoadFailureText(const Velkmap::TLoadStats& stats, const std::string& cachePath);

// "server asks to wait 60 s" when tiles of the load wait for a server that
// answered 429 or 503; empty otherwise.
std::string BackoffText(const Velkmap::TLoadStats& stats);

// Short, for a status line: "12 tiles failed: HTTP 404", and "server asks
// to wait 60 s" after it (or alone) when tiles wait for a back-off.
std::string LoadFailureShort(const Velkmap::TLoadStats& stats);

}  // namespace VelkoraApp
