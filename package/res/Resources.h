// The package's embedded images, registered under their names.
#pragma once

namespace Velkora {

// Registers the embedded images ("north", "EMPTY", "TVELKMAP", ...) with the
// platform's resource table. Idempotent and thread-safe; it runs while the
// library that holds the images starts, so nothing needs to be called before
// first use.
void RegisterPackageResources();

}  // namespace Velkora
