// TVelkMap::ResizeView: a new size that keeps what the middle shows.
#include <velkmap/VelkMap.h>

namespace Velkmap {

void TVelkMap::ResizeView(int width, int height) {
    // Read at the old size, before the middle pixel moves. The stored centre
    // is not enough: it lags a drag by less than a tile, and reloading around
    // it would jump back. Setting it directly also spares the caller the
    // "0 keeps the stored value" rule of the load calls.
    MiddlePosition(LAT, LON);
    SetWidth(width);
    SetHeight(height);
    MapResize();
    Load(LAT, LON, TViewPlacement::Centre);
}

}  // namespace Velkmap
