/*
 * Brings up one offscreen QApplication for a test program and gives its tests named screens, a
 * wait that processes events, and colour conversion. SetUp runs the caller's hook after choosing
 * the platform but before constructing the application, so UseOffscreenScreens, called from that
 * hook, can replace the plain platform with a configured one. OffscreenScreen later finds the
 * screens by the names written into that configuration.
 */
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
    // Points into name_'s own buffer, so name_ must stay unchanged while the application lives.
    argv_[0] = name_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

void TQtEnvironment::TearDown() { app_.reset(); }

void UseOffscreenScreens(const std::vector<double>& ratios) {
    // Qt reads the file once, as the application is made; it stays until
    // the program ends.
    static const TTempDir folder;
    std::string screens;
    std::string factors;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        const std::string name = "screen-" + std::to_string(i);
        if (!screens.empty()) screens += ", ";
        // Origins are 2000 apart and widths 1600, so screens never overlap: screen-0 ends at 1600,
        // screen-1 starts at 2000.
        screens += "{\"name\": \"" + name + "\", \"x\": " + std::to_string(2000 * i) +
                   ", \"y\": 0, \"width\": 1600, \"height\": 1200, \"logicalDpi\": 96, "
                   "\"logicalBaseDpi\": 96, \"dpr\": 1}";
        if (!factors.empty()) factors += ";";
        factors += name + "=" + std::to_string(ratios[i]);
    }
    const std::string file = folder.File("screens.json");
    WriteFile(file, "{\"screens\": [" + screens + "]}\n");
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + file.c_str());
    // The screens' own "dpr" would reach QScreen but not the windows on
    // them: Qt's per-screen factors scale both, as on a real desktop.
    qputenv("QT_SCREEN_SCALE_FACTORS", QByteArray::fromStdString(factors));
    // A global factor left in the environment would multiply the ratios set above.
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
}

QScreen* OffscreenScreen(int i) {
    const QString name = QString("screen-%1").arg(i);
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->name() == name) return s;
    }
    ADD_FAILURE() << "no screen " << name.toStdString();
    return QGuiApplication::primaryScreen();
}

bool WaitUntil(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events.
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

QRgb Rgb(const TTileColour& c) { return qRgb(c.R, c.G, c.B); }

}  // namespace VelkoraTest
