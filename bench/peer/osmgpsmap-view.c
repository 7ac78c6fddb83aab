/* A measured peer for bench/window-harness: the osm-gps-map widget alone in
 * a window, on a given tile server, so the harness can time its zoom beside
 * velkmap-view's. Not part of the package; built by the harness only.
 *
 * usage: osmgpsmap-view URI CACHE-DIR LAT LON ZOOM WIDTH HEIGHT
 * URI is the widget's tile address template (#Z/#X/#Y); `+` zooms in. */
#include <gtk/gtk.h>
#include <osm-gps-map.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc != 8) {
        g_printerr("usage: osmgpsmap-view URI CACHE-DIR LAT LON ZOOM WIDTH HEIGHT\n");
        return 2;
    }
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "osmgpsmap-view");
    gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[6]), atoi(argv[7]));
    /* With its map source left at the default, the null source, the widget
     * draws a grey view and fetches nothing, whatever the repo-uri says; the
     * enum's end names no built-in source and leaves the repo-uri in charge
     * (it logs "Map source setup called twice", harmlessly). */
    OsmGpsMap *map = g_object_new(OSM_TYPE_GPS_MAP, "map-source", OSM_GPS_MAP_SOURCE_LAST, "repo-uri", argv[1],
                                  "tile-cache", argv[2], NULL);
    osm_gps_map_set_keyboard_shortcut(map, OSM_GPS_MAP_KEY_ZOOMIN, GDK_KEY_plus);
    osm_gps_map_set_keyboard_shortcut(map, OSM_GPS_MAP_KEY_ZOOMOUT, GDK_KEY_minus);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(map));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_widget_set_can_focus(GTK_WIDGET(map), TRUE);
    gtk_widget_grab_focus(GTK_WIDGET(map));
    osm_gps_map_set_center_and_zoom(map, atof(argv[3]), atof(argv[4]), atoi(argv[5]));
    gtk_main();
    return 0;
}
