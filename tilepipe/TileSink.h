// TTileSink: what the loader workers tell the control that owns them.
#pragma once

#include <cstdint>

namespace Tilepipe {

// The control behind a set of loader workers. The workers draw into the
// control's map layer themselves (its canvas, under the canvas lock); this
// is the one call back up they make.
class TTileSink {
public:
    // A worker drew a tile of a non-blocking load; any thread. The caller
    // holds the map layer's canvas lock and the tile queue's lock, so the
    // calls come in the order the cells were finished. visible: the tile's
    // cell meets the view's window; urgent: it is the first such tile of its
    // load or the one that completes the view, to be shown at once; ended:
    // it was the load's last cell.
    virtual void TileArrived(std::uint64_t generation, bool ended, bool visible, bool urgent) = 0;

protected:
    ~TTileSink() = default;
};

}  // namespace Tilepipe
