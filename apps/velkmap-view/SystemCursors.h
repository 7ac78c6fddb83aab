// The system cursors that stand for the control's cursor values.
#pragma once

#include <array>

#include <platform/graphics/Image.h>

#include "SdlHandles.h"

namespace VelkmapView {

// Creates each system cursor once, when first shown, and sets it only when
// it changes. Main thread only, inside a TSdlVideo's life.
class TSystemCursors {
  public:
    // Shows the system cursor for the control's cursor value.
    void Show(Platform::TCursor cursor);

  private:
    std::array<TSdlCursor, SDL_NUM_SYSTEM_CURSORS> cursors_;
    int shown_ = -1;
};

}  // namespace VelkmapView
