// The frame the window shows: the control's picture and the status strip
// below it.
#pragma once

#include <string>

#include <platform/graphics/Bitmap.h>

namespace VelkmapView {

// Height in logical pixels of the status strip under the map.
inline constexpr int kStatusStripHeight = 20;

// Builds the shown frame in a bitmap of its own, so the control's picture is
// never drawn on. Main thread only.
class TFrameComposer {
  public:
    TFrameComposer();

    // Device pixels per logical pixel (the control's DeviceScale, 1 by
    // default): the strip and its text are drawn at it. The next Compose
    // uses it.
    void SetDeviceScale(int scale);
    // The frame, in device pixels: picture.Width() × (picture.Height() +
    // the strip's kStatusStripHeight × the scale).
    const Platform::TBitmap& Frame() const { return frame_; }
    // First row of the status strip.
    int StripTop() const { return frame_.Height() - StripHeight(); }
    int StripHeight() const { return kStatusStripHeight * scale_; }

    // Copies the picture (the control draws the attribution into it) and
    // draws the status strip under it.
    void Compose(const Platform::TBitmap& picture, const std::string& status);
    // Draws the status strip again, leaving the rest of the frame as it is.
    void DrawStatus(const std::string& status);

  private:
    Platform::TBitmap frame_;
    int scale_ = 1;
};

}  // namespace VelkmapView
