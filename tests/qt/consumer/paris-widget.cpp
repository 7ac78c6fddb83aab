/*
 * Configures a map widget with a view, a cache folder, a marker, a track and a GPX file, then
 * shows it and runs the event loop.
 */
#include <QApplication>
#include <QDebug>
#include <qt/QMapWidget.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Velkora::QMapWidget map;                   // ordinary degrees: north and east positive
    map.setCenter(48.8566, 2.3522);
    map.setZoom(12);
    map.setCacheFolder("./tiles");
    map.addMarker(48.8584, 2.2945, "Eiffel Tower");
    map.addTrack({{48.8530, 2.3499}, {48.8556, 2.3522}, {48.8606, 2.3376}, {48.8638, 2.3135}, {48.8738, 2.2950}});
    map.addGeoFile("walk.gpx");                // -1 and map.errorString() when it cannot be read
    // The lambda captures nothing, so it needs no context object to guard its lifetime.
    QObject::connect(&map, &Velkora::QMapWidget::clicked,
                     [](double lat, double lon, Qt::MouseButton) { qInfo() << "clicked" << lat << lon; });
    map.show();
    return app.exec();
}
