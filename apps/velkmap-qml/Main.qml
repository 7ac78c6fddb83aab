// The window of velkmap-qml: the map, and a line saying where the pointer is
// and what the last click hit.
import QtQuick
import QtQuick.Window
import Velkora

Window {
    id: window
    width: options.width; height: options.height + status.height
    visible: true
    title: "velkmap-qml"

    Map {
        id: map
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: status.top }
        focus: true
        tileServer: options.server
        cacheFolder: options.cache
        latitude: options.lat; longitude: options.lon; zoom: options.zoom
        onPositionChanged: (lat, lon) => position.text = lat.toFixed(5) + ", " + lon.toFixed(5)
        onPositionLeft: position.text = ""
        onClicked: (lat, lon, button) => {
            clicked.text = "clicked " + lat.toFixed(5) + ", " + lon.toFixed(5) + " (button " + button + ")"
            console.log(clicked.text)
        }
        Component.onCompleted: {
            for (const m of options.markers) addMarker(m.lat, m.lon, m.text)
            for (const f of options.geoFiles) {
                if (addGeoFile(f) < 0) console.warn(errorString)
            }
        }
    }

    Rectangle {
        id: status
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 22
        color: "#f0f0ee"
        Text { id: position; anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter } }
        Text { id: clicked; anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter } }
    }
}
