// What the Qt widget's test programs share: one application on the
// offscreen platform, a wait that runs Qt's event loop, tile colours as Qt's.
#pragma once

#include <QApplication>
#include <QColor>
#include <QScreen>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tests/support/FaultTileServer.h>

namespace VelkoraTest {

// The program's one QApplication, made before the first test and destroyed
// after the last. `beforeApplication` sets what Qt reads only once, when
// the application is made (the scale factor, say).
class TQtEnvironment : public testing::Environment {
public:
    explicit TQtEnvironment(std::string programName, std::function<void()> beforeApplication = {});
    void SetUp() override;
    void TearDown() override;

private:
    std::string name_;
    std::function<void()> beforeApplication_;
    // QApplication keeps references to both for its whole life.
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Call from a TQtEnvironment's beforeApplication: the offscreen platform
// then has one screen of 1600 × 1200 device pixels per ratio, side by side,
// each scaled by its ratio as a desktop scales a HiDPI screen (its windows
// and QScreen alike), and no scale factor of the user's environment applies.
void UseOffscreenScreens(const std::vector<double>& ratios);
// Screen i of those, with its ratio.
QScreen* OffscreenScreen(int i);

// Runs Qt's event loop until pred holds or ms have passed; the widget
// serves the control's queued calls from that loop alone.
bool WaitUntil(const std::function<bool()>& pred, int ms = 10000);

QRgb Rgb(const TTileColour& c);

}  // namespace VelkoraTest
