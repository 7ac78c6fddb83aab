// The loader worker's body: cache, download or placeholder, then drawing.
#include <velkmap/LoadThread.h>

#include <platform/core/Event.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Layer.h>

namespace Velkmap {

TLoadThread::TLoadThread(int number) : TThread("velk-loader-" + std::to_string(number)) {}

std::string TileUrl(const std::string& siteOSM, int zoom, int xtile, int ytile) {
    return siteOSM + Platform::Format("/%d/%d/%d.png", zoom, xtile, ytile);
}

void TLoadThread::Execute() {
    Platform::TPngImage image;
    while (!Terminated()) {
        if (Active.load(std::memory_order_acquire)) {
            HandleTile(image);
            ++HandledTiles;
            Active.store(false, std::memory_order_release);
        }
        Platform::Sleep(1);
    }
}

void TLoadThread::ObtainTile(Platform::TPngImage& image) const {
    const auto useEmpty = [&] { image.Assign(*fEmptyMap); };
    const auto decode = [&] {
        try {
            image.LoadFromFile(filename);
        } catch (const Platform::Exception&) {
            // A cache file that does not decode stays in place and shows the
            // placeholder, now and at every later load.
            useEmpty();
        }
    };

    if (!Tileosm::CheckTile(zoom, xtile, ytile)) {
        useEmpty();
        return;
    }
    // A file that can be read counts as present even when it cannot be
    // written: a read-only cache (a shipped tile set) shows its tiles.
    if (Platform::FileOpenRead(filename)) {
        decode();
        return;
    }
    if (Settings.Offline) {
        useEmpty();
        return;
    }
    const bool ok = Tileosm::GetInetFile(TileUrl(Settings.SiteOSM, zoom, xtile, ytile), filename,
                                         Settings.proxyserver, Settings.proxyuser,
                                         Settings.proxypassword, Settings.proxyport,
                                         Settings.proxyuse, Settings.proxyauth);
    if (ok) {
        decode();
    } else {
        useEmpty();
    }
}

void TLoadThread::HandleTile(Platform::TPngImage& image) {
    // Nothing may escape: the dispatcher waits for Active to fall, and the
    // worker must go on serving later tiles.
    try {
        ObtainTile(image);
    } catch (...) {
        try {
            image.Assign(*fEmptyMap);
        } catch (...) {
            return;
        }
    }
    try {
        Platform::TCanvasLock lock(Layer->Canvas());
        Layer->Canvas().Draw(x, y, image);
    } catch (...) {
    }
}

}  // namespace Velkmap
