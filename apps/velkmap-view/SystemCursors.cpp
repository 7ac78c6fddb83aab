// The system cursors that stand for the control's cursor values.
#include "SystemCursors.h"

#include "InputTranslation.h"

namespace VelkmapView {

void TSystemCursors::Show(Platform::TCursor cursor) {
    const SDL_SystemCursor id = SystemCursorOf(cursor);
    if (id == shown_) return;
    TSdlCursor& slot = cursors_[id];
    if (!slot) slot.reset(SDL_CreateSystemCursor(id));
    // A display without that shape keeps the cursor it has.
    if (!slot) return;
    SDL_SetCursor(slot.get());
    shown_ = id;
}

}  // namespace VelkmapView
