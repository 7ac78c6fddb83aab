import QtQuick
import QtQuick.Window
import Velkora

Window {
    width: 800; height: 600; visible: true
    Map {
        anchors.fill: parent
        latitude: 48.8566; longitude: 2.3522; zoom: 12; cacheFolder: "./tiles"
        onClicked: (lat, lon, button) => console.log("clicked", lat, lon)
        Component.onCompleted: {
            addMarker(48.8584, 2.2945, "Eiffel Tower")
            addTrack([[48.8530, 2.3499], [48.8556, 2.3522], [48.8606, 2.3376], [48.8638, 2.3135], [48.8738, 2.2950]])
            addGeoFile("walk.gpx")
        }
    }
}
