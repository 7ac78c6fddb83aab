// TImage: bounds, repaint and mouse dispatch.
#include <platform/graphics/Image.h>

#include <algorithm>

namespace Platform {

TImage::TImage(TComponent* AOwner) : TComponent(AOwner) {}

TImage::~TImage() = default;

void TImage::SetBounds(int left, int top, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Compared before the fields are overwritten and after clamping, so a width of -5 on a control
    // already 0 wide is no change.
    const bool resized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // Runs once all four fields are stored, so an override sees the new bounds. A mere move does
    // not call it.
    if (resized) Resize();
}

void TImage::Repaint() {
    // Counted before the hook runs, so the hook sees a count that includes this call.
    ++repaintCount_;
    if (repaintHook_) repaintHook_(*this);
}

void TImage::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TImage::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TImage::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

}  // namespace Platform
