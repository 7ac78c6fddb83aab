// TImage: size apart from the picture, repaint hook, cursor, and mouse events
// bound to an object's methods.
#include <platform/graphics/Image.h>

#include <gtest/gtest.h>

#include <vector>

namespace Platform {
namespace {

// Checks TImage without a window: its bounds and cursor, its repaint hook, the mouse events a host
// feeds in, and the TShiftState sets those events carry. Listener stands in for a form: its
// methods are bound to the image's events and turn each call into a line of text. The test then
// compares the whole list, which covers the arguments, the order and the absence of extra calls at
// once. A Listener has to outlive the input sent to the image, since the events hold its address.
struct Listener {
    std::vector<std::string> calls;
    void Down(TComponent* sender, TMouseButton button, TShiftState shift, int x, int y) {
        calls.push_back("down " + static_cast<TImage*>(sender)->Name() + " " + std::to_string(button) + " " +
                        std::to_string(shift.Bits()) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void Move(TComponent*, TShiftState shift, int x, int y) {
        calls.push_back("move " + std::to_string(shift.Bits()) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void Up(TComponent*, TMouseButton button, TShiftState, int x, int y) {
        calls.push_back("up " + std::to_string(button) + " " + std::to_string(x) + "," + std::to_string(y));
    }
};

TEST(ImageTest, SizeIsTheControlsOwnAndLeavesThePictureAlone) {
    TComponent owner(nullptr);
    auto* image = new TImage(&owner);
    EXPECT_EQ(image->ClassName(), "TImage");
    EXPECT_EQ(image->Owner(), &owner);
    EXPECT_EQ(image->Width(), 105);
    EXPECT_EQ(image->Align(), alNone);
    EXPECT_EQ(image->Cursor(), crDefault);
    image->Picture().Bitmap().SetSize(30, 20);
    image->SetBounds(5, 6, 400, 200);
    // A negative height is stored as 0, and the width of 400 set just before stays.
    image->SetHeight(-3);
    EXPECT_EQ(image->Left(), 5);
    EXPECT_EQ(image->Top(), 6);
    EXPECT_EQ(image->Width(), 400);
    EXPECT_EQ(image->Height(), 0);
    EXPECT_EQ(image->Picture().Width(), 30);
    // Compares addresses: the control's canvas draws on the picture's own bitmap, not on a copy.
    EXPECT_EQ(&image->Canvas().Bitmap(), &image->Picture().Bitmap());
    image->SetCursor(crHandPoint);
    image->SetAlign(alClient);
    EXPECT_EQ(image->Cursor(), -21);
    EXPECT_EQ(image->Align(), alClient);
}

TEST(ImageTest, RepaintCallsTheHostHookOrJustCounts) {
    TImage image(nullptr);
    image.Repaint();
    int shown = 0;
    // Adds 1 only when the hook receives this very image, so a call with another object would
    // leave the count short.
    image.SetRepaintHook([&](TImage& i) { shown += &i == &image; });
    image.Repaint();
    image.Repaint();
    image.SetRepaintHook(nullptr);
    image.Repaint();
    EXPECT_EQ(shown, 2);
    // All four calls are counted, but only the middle two ran while a hook was set.
    EXPECT_EQ(image.RepaintCount(), 4);
}

TEST(ImageTest, HostMouseInputReachesTheBoundEvents) {
    TImage image(nullptr);
    image.SetName("Map");
    image.MouseDown(mbLeft, {ssLeft}, 1, 2);  // unassigned: nothing happens
    Listener l;
    image.OnMouseDown = TMouseEvent(&l, &Listener::Down);
    image.OnMouseMove = TMouseMoveEvent(&l, &Listener::Move);
    image.OnMouseUp = TMouseEvent(&l, &Listener::Up);
    EXPECT_TRUE(image.OnMouseDown.Assigned());
    EXPECT_EQ(image.OnMouseDown.Object(), &l);
    image.MouseDown(mbRight, {ssRight, ssShift}, 10, 20);
    image.MouseMove({ssRight}, 11, 22);
    image.MouseUp(mbRight, {}, 12, 24);
    // Assigning nullptr unbinds the event, so the move that follows must add no line to the list.
    image.OnMouseMove = nullptr;
    image.MouseMove({}, 0, 0);
    // 17 is ssRight (16) plus ssShift (1); the single 1 before it is the right button.
    EXPECT_EQ(l.calls, (std::vector<std::string>{"down Map 1 17 10,20", "move 16 11,22", "up 1 12,24"}));
}

TEST(ImageTest, ShiftStatesCompareAsSets) {
    const TShiftState a{ssShift, ssLeft};
    TShiftState b;
    // Added in the opposite order to `a`, since equality must not depend on it.
    b.Include(ssLeft).Include(ssShift);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, TShiftState{ssLeft});
    EXPECT_TRUE(a.Contains(ssShift));
    EXPECT_FALSE(a.Contains(ssDouble));
    EXPECT_EQ(a - TShiftState{ssShift}, TShiftState{ssLeft});
    EXPECT_EQ(b.Exclude(ssLeft).Exclude(ssShift), TShiftState{});
}

}  // namespace
}  // namespace Platform
