// velkmap-qt: the map control in a Qt main window with a status bar, taking
// the options of velkmap-view.
#include <cstdio>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <qt/QMapWidget.h>

#include "LoadReport.h"
#include "MapSetup.h"
#include "ToolMain.h"
#include "ViewOptions.h"

namespace {

using VelkoraApp::TViewOptions;

std::string Usage() {
    std::string u = VelkoraApp::ViewUsage(VelkoraApp::TProgram::View);
    for (std::size_t at = u.find("velkmap-view"); at != std::string::npos; at = u.find("velkmap-view", at)) {
        u.replace(at, 12, "velkmap-qt");
    }
    return u;
}

class TMainWindow : public QMainWindow {
public:
    explicit TMainWindow(const TViewOptions& options) : options_(options) {
        setWindowTitle("velkmap-qt");
        map_ = new Velkora::QMapWidget;
        try {
            VelkoraApp::ConfigureMap(map_->map(), options_, overlay_);
        } catch (...) {
            // Not yet the window's child: nothing else would stop its threads.
            delete map_;
            throw;
        }
        map_->map().SetShowSet(options_.ShowSet);
        // Without --tile-size the widget picks the size for the screen it
        // shows on: 512 from a template holding {r} at a ratio of 1.5 or more.
        if (options_.TileSizeChosen) map_->setTileSize(options_.TileSize);
        map_->resize(options_.Width, options_.Height);
        setCentralWidget(map_);
        position_ = new QLabel;
        load_ = new QLabel;
        statusBar()->addWidget(position_, 1);
        statusBar()->addWidget(load_);
        resize(options_.Width, options_.Height + statusBar()->sizeHint().height());

        connect(map_, &Velkora::QMapWidget::positionChanged, this, [this](double lat, double lon) {
            position_->setText(QString("%1, %2").arg(lat, 0, 'f', 6).arg(lon, 0, 'f', 6));
        });
        connect(map_, &Velkora::QMapWidget::positionLeft, this, [this] { position_->clear(); });
        connect(map_, &Velkora::QMapWidget::loadStarted, this, [this](int cells) {
            load_->setText(QString("zoom %1 · loading 0/%2").arg(map_->map().zoom).arg(cells));
        });
        // The view's cells, not the margin's: the view is complete when they are.
        connect(map_, &Velkora::QMapWidget::viewProgress, this, [this](int loaded, int cells) {
            load_->setText(loaded < cells
                               ? QString("zoom %1 · loading %2/%3").arg(map_->map().zoom).arg(loaded).arg(cells)
                               : QString("zoom %1").arg(map_->map().zoom));
        });
        connect(map_, &Velkora::QMapWidget::loadFinished, this, [this] {
            const std::string failure = VelkoraApp::LoadFailureShort(map_->map().LastLoadStats());
            load_->setText(QString("zoom %1").arg(map_->map().zoom) +
                           (failure.empty() ? QString() : QString(" · ") + QString::fromStdString(failure)));
        });
        for (const char* key : {"Escape", "Q"}) {
            connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, &QWidget::close);
        }
        if (options_.ExitAfterMs > 0) QTimer::singleShot(options_.ExitAfterMs, this, &QWidget::close);
    }

    ~TMainWindow() override {
        // The map goes before the overlay objects its last pass may draw.
        delete map_;
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        std::printf("velkmap-qt: last view --lat %.6f --lon %.6f --zoom %d\n", -map_->map().LAT, map_->map().LON,
                    map_->map().zoom);
        if (!options_.ScreenshotOnExit.empty()) {
            const QImage shot = map_->grab().toImage();
            if (shot.save(QString::fromStdString(options_.ScreenshotOnExit), "PNG")) {
                std::printf("velkmap-qt: screenshot %dx%d -> %s\n", shot.width(), shot.height(),
                            options_.ScreenshotOnExit.c_str());
            } else {
                std::fprintf(stderr, "velkmap-qt: cannot write the screenshot '%s'\n",
                             options_.ScreenshotOnExit.c_str());
            }
        }
        std::fflush(stdout);
        QMainWindow::closeEvent(event);
    }

private:
    const TViewOptions options_;
    VelkoraApp::TOverlay overlay_;
    Velkora::QMapWidget* map_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* load_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace VelkoraApp;
    TViewOptions options;
    // Before Qt starts its threads: the password leaves the environment.
    if (const auto status = ReadToolOptions(argc, argv, TProgram::View, "velkmap-qt", Usage(), true, options)) {
        return *status;
    }
    return RunTool("velkmap-qt", [&] {
        // Qt reads its scale once, as the application is made; the window,
        // its status bar and the map all take it.
        if (options.Scale) qputenv("QT_SCALE_FACTOR", QByteArray::number(*options.Scale));
        QApplication app(argc, argv);
        TMainWindow window(options);
        window.show();
        return app.exec();
    });
}
