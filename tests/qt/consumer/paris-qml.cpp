/*
 * Registers the Map type before the engine loads paris.qml, whose import needs it.
 */
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <qt/QMapItem.h>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    Velkora::registerQmlTypes();               // import Velkora: the Map item
    QQmlApplicationEngine engine("paris.qml");
    return app.exec();
}
