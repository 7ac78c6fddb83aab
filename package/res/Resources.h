// The package's embedded images, registered under their names.
#pragma once

namespace Velkora {

// Registers the embedded images ("north", "EMPTY", "TVELKMAP", ...) with the
// platform's resource table. The navigation overlay's images and the
// placeholder tiles are also there at twice the size for screens of twice the
// density, under the name with "@2x" ("north@2x", "LOAD@2x"). Idempotent and thread-safe; it runs while the
// library that holds the images starts, so nothing needs to be called before
// first use.
void RegisterPackageResources();

}  // namespace Velkora
