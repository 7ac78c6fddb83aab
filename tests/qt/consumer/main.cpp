// Embeds the map widget through the installed headers and libraries, shows
// it offscreen until its first load ends, and prints what it shows.
#include <cstdio>

#include <QApplication>
#include <QTimer>

#include <qt/QMapWidget.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Velkora::QMapWidget map;
    map.map().SetOffline(true);
    map.map().SetCachePath("consumer-cache/");
    map.map().zoom = 3;
    map.resize(320, 200);
    int progress = 0;
    QObject::connect(&map, &Velkora::QMapWidget::loadProgress, [&](int loaded, int) { progress = loaded; });
    QObject::connect(&map, &Velkora::QMapWidget::loadFinished, &app, &QApplication::quit);
    QTimer::singleShot(20000, &app, [&] { app.exit(1); });
    map.show();
    const int status = app.exec();
    std::printf("widget %dx%d, zoom %d, %s\n", map.map().Picture().Width(), map.map().Picture().Height(),
                map.map().zoom, progress > 0 ? "tiles drawn" : "no tiles");
    return status;
}
