// Velkora::QMapWidget: the map control as a Qt 6 widget.
#pragma once

#include <memory>

#include <QWidget>

#include <velkmap/Velkmap.h>

namespace Velkora {

// Hosts one TVelkMap in non-blocking (progressive) load mode: zooms, drags,
// arrows and resizes never block the event loop, and tiles fill in as they
// arrive. Set the control up through map() (centre, zoom, tile server,
// cache, proxy, layers) before the widget is first shown; showing it loads
// the view, and reload() loads it again after a change of centre or zoom.
//
// Input: the left button drags the map, the wheel zooms about the pointer,
// the arrow keys move by a tile, + = and - zoom (the widget takes focus on a
// click). The pointer shows the control's cursor.
//
// Painting: the picture is drawn straight from the control's pixels, with
// no copy per frame; its alpha byte is ignored, the map is opaque. On a
// screen whose device pixel ratio is above 1 the control keeps working in
// logical pixels (tiles stay 256 logical pixels wide) and the picture is
// scaled up smoothly, so it looks soft there, never small.
//
// Threads: create, use and destroy the widget on the thread that runs the
// QApplication, which must be the one that loaded libvelkora (the main
// thread). While any widget lives, the widgets serve the control's calls
// for the main thread (Platform::CheckSynchronize) from Qt's event loop,
// woken when a call is queued, never by polling; an application that
// installs its own Platform::SetMainThreadWakeup must not do so meanwhile.
// The widget owns the control's repaint hook and its position and load
// events: use the signals below instead.
class QMapWidget : public QWidget {
    Q_OBJECT

public:
    explicit QMapWidget(QWidget* parent = nullptr);
    ~QMapWidget() override;
    QMapWidget(const QMapWidget&) = delete;
    QMapWidget& operator=(const QMapWidget&) = delete;

    // The control itself. Its size follows the widget's.
    Velkmap::TVelkMap& map() { return *map_; }
    const Velkmap::TVelkMap& map() const { return *map_; }

    QSize sizeHint() const override { return {800, 600}; }

public slots:
    // Loads the view around the control's current centre and zoom.
    void reload();

signals:
    // The position under the pointer, in ordinary degrees (north positive),
    // whenever it changes: the pointer moved, or the map moved under it.
    void positionChanged(double lat, double lon);
    // The pointer left the widget, or points off the world.
    void positionLeft();
    // A load began with this many cells, has drawn `loaded` of them, ended.
    void loadStarted(int cells);
    void loadProgress(int loaded, int cells);
    void loadFinished();
    // With each tile drawn: how many of the cells the view shows are in
    // (the rest of a load is the margin a move may bring in); loaded ==
    // cells once the view is complete, which may be well before loadFinished.
    void viewProgress(int loaded, int cells);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Repainted();
    void ApplySize();
    void ReportPointer();
    void UpdateCursor();
    void Press(QMouseEvent* event, bool doubleClick);

    std::unique_ptr<Velkmap::TVelkMap> map_;
    bool loadedOnce_ = false;
    bool pointerInside_ = false;
    QPoint pointer_;
    int cells_ = 0;
    // Wheel turns below one notch add up until they make one.
    int wheelRest_ = 0;
};

}  // namespace Velkora
