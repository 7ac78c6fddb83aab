// Uses both components through the installed headers and library.
#include <cstdio>

#include <UDESCryp/UDESCryp.h>
#include <package/Velkora.h>
#include <platform/core/Thread.h>
#include <velkmap/Velkmap.h>

// Hashes a password and draws an offline map at tile 0, 0, printing both results between
// Initialize and Finalize; a failed hash ends it with status 1.
int main() {
    Initialize();
    UDESCryp::TDESCrypt crypt(nullptr);
    crypt.setInput("password");
    crypt.setSalt("ab");
    if (!crypt.Execute()) return 1;
    {
        Velkmap::TVelkMap map(nullptr);
        map.SetOffline(true);
        map.SetCachePath("consumer-cache");
        map.MapResize();
        map.LoadMap(0, 0);
        map.Prepare();
        std::printf("view %dx%d, corner %.6f %.6f\n", map.Picture().Bitmap().Width(),
                    map.Picture().Bitmap().Height(), map.FirstLAT, map.FirstLON);
    }
    // Serves calls still queued for the main thread before the package is finalized.
    while (Platform::CheckSynchronize(0)) {
    }
    std::printf("crypt %s, version %s\n", crypt.Output().c_str(), Velkora_Version());
    Finalize();
    return 0;
}
