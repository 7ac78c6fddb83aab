// TImage: the image control, a component with a picture, a size, a cursor,
// a repaint hook and mouse events.
#pragma once

#include <functional>

#include <platform/core/Callback.h>
#include <platform/core/Component.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/EnumSet.h>
#include <platform/graphics/Picture.h>

namespace Platform {

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

// A mouse cursor shape; negative values are the stock shapes.
using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
// Modifier keys and mouse buttons held during a mouse event.
using TShiftState = TEnumSet<TShiftFlag>;

// (Sender, Button, Shift, X, Y) with X, Y in client pixels.
using TMouseEvent = TCallback<TComponent*, TMouseButton, TShiftState, int, int>;
// (Sender, Shift, X, Y).
using TMouseMoveEvent = TCallback<TComponent*, TShiftState, int, int>;

// A control shown by a host window, or by nothing when headless. Its size is
// the control's own: changing Width or Height leaves the picture's bitmap as
// it is. Used on the main thread only.
class TImage : public TComponent {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    std::string ClassName() const override { return "TImage"; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    // Default 105 × 105.
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
    void SetTop(int value) { SetBounds(left_, value, width_, height_); }
    void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
    void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
    // Negative sizes count as 0. Calls Resize when the size changed.
    void SetBounds(int left, int top, int width, int height);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign value) { align_ = value; }
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value) { cursor_ = value; }

    // Virtual so that a control holding no pixels while it shows nothing
    // can make them before anyone reads or draws on them.
    virtual TPicture& Picture() { return picture_; }
    virtual const TPicture& Picture() const { return picture_; }
    // The canvas of the picture's bitmap.
    TCanvas& Canvas() { return Picture().Bitmap().Canvas(); }

    // Shows the picture at once: calls the host's repaint hook, if one is
    // set, and counts the call either way.
    void Repaint();
    // Set by the window that shows this control; an empty function removes it.
    void SetRepaintHook(std::function<void(TImage&)> hook) { repaintHook_ = std::move(hook); }
    int RepaintCount() const { return repaintCount_; }

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // Called by the host for mouse input over the control, in client pixels;
    // each raises its event when assigned. Descendants may override them.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

protected:
    // Called after the size has changed.
    virtual void Resize() {}

private:
    int left_ = 0;
    int top_ = 0;
    int width_ = 105;
    int height_ = 105;
    TAlign align_ = alNone;
    TCursor cursor_ = crDefault;
    TPicture picture_;
    std::function<void(TImage&)> repaintHook_;
    int repaintCount_ = 0;
};

}  // namespace Platform
