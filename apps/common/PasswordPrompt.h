// Asking the user for the proxy password on the terminal.
#pragma once

#include "ViewOptions.h"

namespace VelkoraApp {

// When a proxy user is given and VELKORA_PROXY_PASSWORD was not set, asks for
// the password on the controlling terminal with echo off and stores it in
// options.ProxyPassword. Raises EUsage when there is no terminal to ask on
// or the input ends before a line; the options stay unchanged then.
void AskProxyPasswordIfNeeded(TViewOptions& options);

}  // namespace VelkoraApp
