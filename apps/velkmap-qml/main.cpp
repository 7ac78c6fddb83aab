// velkmap-qml: the map as a QML item in a Qt Quick window, with markers,
// GPX/GeoJSON files and the last click in a status line.
#include <cstdio>

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTimer>
#include <QVariantMap>

#include <qt/QMapItem.h>

// Turns the command line into one map of options, hands it to the QML scene and runs the event
// loop. Bad values are reported together and end the program with 2, a scene that fails to load
// ends it with 1, and otherwise the event loop's result is the status.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Name and version are set before the parser runs, because --version prints them.
    QCoreApplication::setApplicationName("velkmap-qml");
    QCoreApplication::setApplicationVersion(VELKORA_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows the map in a Qt Quick window.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption server("server", "tile server: base URL, template or mbtiles:FILE (default: the "
                                              "public OpenStreetMap server)", "URL");
    const QCommandLineOption cache("cache", "cache folder (default ./tiles)", "DIR", "./tiles");
    const QCommandLineOption lat("lat", "centre latitude, north positive (default 48.8566)", "DEG", "48.8566");
    const QCommandLineOption lon("lon", "centre longitude, east positive (default 2.3522)", "DEG", "2.3522");
    const QCommandLineOption zoom("zoom", "zoom level 0..18 (default 12)", "Z", "12");
    const QCommandLineOption size("size", "map size (default 800x600)", "WxH", "800x600");
    const QCommandLineOption marker("marker", "a marker LAT,LON[,TEXT] (repeatable)", "M");
    const QCommandLineOption geo("geo", "a GPX (.gpx) or GeoJSON file to show (repeatable)", "FILE");
    const QCommandLineOption exitAfter("exit-after", "quit after MS milliseconds", "MS", "0");
    parser.addOptions({server, cache, lat, lon, zoom, size, marker, geo, exitAfter});
    // Ends the program itself after --help, --version or an unknown option; the code below sees
    // only a line that parsed.
    parser.process(app);

    bool ok = true;
    // Reads an option, or its default text, as a number. A failure only clears ok, so one run
    // reports every bad value; the 0 returned then is never used.
    const auto number = [&](const QCommandLineOption& o) {
        bool good = false;
        const double v = parser.value(o).toDouble(&good);
        if (!good) {
            std::fprintf(stderr, "velkmap-qml: --%s takes a number, not '%s'\n", qPrintable(o.names().first()),
                         qPrintable(parser.value(o)));
            ok = false;
        }
        return v;
    };
    QVariantMap options;
    options["server"] = parser.isSet(server) ? parser.value(server) : QString("http://tile.openstreetmap.org");
    options["cache"] = parser.value(cache);
    options["lat"] = number(lat);
    options["lon"] = number(lon);
    // The fraction is cut off: 12.7 becomes 12.
    options["zoom"] = int(number(zoom));
    const QStringList wh = parser.value(size).split('x');
    // Each malformed size ends as 0: "800" has one part, and toInt gives 0 for text that is no
    // number. The one test below therefore catches them all.
    options["width"] = wh.size() == 2 ? wh[0].toInt() : 0;
    options["height"] = wh.size() == 2 ? wh[1].toInt() : 0;
    if (options["width"].toInt() < 1 || options["height"].toInt() < 1) {
        std::fprintf(stderr, "velkmap-qml: --size takes WxH, not '%s'\n", qPrintable(parser.value(size)));
        ok = false;
    }
    QVariantList markers;
    for (const QString& m : parser.values(marker)) {
        const QStringList parts = m.split(',');
        bool la = false;
        bool lo = false;
        // value() gives an empty string for a part that is not there, so "48.8" alone fails at the
        // longitude instead of reading past the list.
        const double mlat = parts.value(0).toDouble(&la);
        const double mlon = parts.value(1).toDouble(&lo);
        if (!la || !lo) {
            std::fprintf(stderr, "velkmap-qml: --marker takes LAT,LON[,TEXT], not '%s'\n", qPrintable(m));
            ok = false;
            continue;
        }
        // Joins the rest again, so a text keeps its commas: "48.8,2.3,Cafe, open" gives "Cafe,
        // open". Without a text it is empty.
        markers.append(QVariantMap{{"lat", mlat}, {"lon", mlon}, {"text", parts.mid(2).join(',')}});
    }
    options["markers"] = markers;
    options["geoFiles"] = parser.values(geo);
    const int exitMs = int(number(exitAfter));
    // Left until here so that all messages are out before the program ends, and before any QML is
    // loaded.
    if (!ok) return 2;

    // The types must be registered before the engine loads a scene that uses them.
    Velkora::registerQmlTypes();
    QQmlApplicationEngine engine;
    // Set before load, since the scene's bindings are evaluated while it is being created.
    engine.rootContext()->setContextProperty("options", options);
    engine.load(QUrl("qrc:/velkmap-qml/Main.qml"));
    // load returns nothing; a scene that could not be created shows only in the missing root
    // object.
    if (engine.rootObjects().isEmpty()) return 1;
    // The timer starts counting here but can fire only once exec runs the event loop. With 0, the
    // default, the window stays until closed.
    if (exitMs > 0) QTimer::singleShot(exitMs, &app, &QCoreApplication::quit);
    return app.exec();
}
