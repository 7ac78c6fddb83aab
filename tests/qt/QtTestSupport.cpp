#include "QtTestSupport.h"

#include <QElapsedTimer>
#include <QTest>

namespace VelkoraTest {

TQtEnvironment::TQtEnvironment(std::string programName, std::function<void()> beforeApplication)
    : name_(std::move(programName)), beforeApplication_(std::move(beforeApplication)) {}

void TQtEnvironment::SetUp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (beforeApplication_) beforeApplication_();
    argv_[0] = name_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

void TQtEnvironment::TearDown() { app_.reset(); }

bool WaitUntil(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

QRgb Rgb(const TTileColour& c) { return qRgb(c.R, c.G, c.B); }

}  // namespace VelkoraTest
