#include "QtTestSupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <tests/support/Fixtures.h>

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

void UseOffscreenScreens(const std::vector<double>& ratios) {
    // Qt reads the file once, as the application is made; it stays until
    // the program ends.
    static const TTempDir folder;
    std::string screens;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        if (!screens.empty()) screens += ", ";
        screens += "{\"name\": \"screen-" + std::to_string(i) + "\", \"x\": " + std::to_string(2000 * i) +
                   ", \"y\": 0, \"width\": 1600, \"height\": 1200, \"logicalDpi\": 96, "
                   "\"logicalBaseDpi\": 96, \"dpr\": " + std::to_string(ratios[i]) + "}";
    }
    const std::string file = folder.File("screens.json");
    WriteFile(file, "{\"screens\": [" + screens + "]}\n");
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + file.c_str());
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
}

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
