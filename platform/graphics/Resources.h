// The table of named embedded resources (the package's images).
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// Adds a resource; its bytes are copied. Names compare without regard to
// ASCII case. Registering a name again raises EGraphicsError and keeps the
// first registration. Thread-safe.
void RegisterResource(std::string_view name, std::string_view bytes);

// The bytes of a registered resource, valid for the rest of the process.
// Raises EResNotFound naming the resource when there is none. Thread-safe.
std::string_view FindResource(std::string_view name);

}  // namespace Platform
