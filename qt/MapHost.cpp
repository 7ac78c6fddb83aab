// The ordinary-degree map interface shared by the widget and the item: its
// properties, objects, clicks and painting over one control.
#include "MapHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QtGlobal>

#include <overlays/GeoFiles.h>
#include <platform/core/Exceptions.h>
#include <tileosm/Tileosm.h>

#include "MainThreadPump.h"
#include "QtInput.h"

namespace Velkora {

namespace {

constexpr double kMaxLat = 85.0511;
// The ratios the control draws at.
constexpr double kMinRatio = 1;
constexpr double kMaxRatio = 4;

std::string Utf8(const QString& s) { return s.toStdString(); }

// A picture as a marker's bitmap. Layers are combined with AND, white being
// transparent: what the picture leaves transparent becomes white.
std::unique_ptr<Platform::TBitmap> MarkerBitmap(const QImage& picture) {
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        // Pixel for pixel, whatever the picture's device pixel ratio.
        p.drawImage(QRect(QPoint(0, 0), picture.size()), picture);
    }
    auto bitmap = std::make_unique<Platform::TBitmap>(flat.width(), flat.height());
    for (int y = 0; y < flat.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        Platform::TPixel* to = bitmap->ScanLine(y);
        // Both are 0xAARRGGBB words.
        for (int x = 0; x < flat.width(); ++x) to[x] = from[x] | 0xFF000000u;
    }
    return bitmap;
}

// `bitmap` becomes the picture's pixels, opaque, over `background` where it
// is transparent.
void OpaqueBitmap(const QImage& picture, QRgb background, Platform::TBitmap& bitmap) {
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(background);
    {
        QPainter p(&flat);
        p.drawImage(QRect(QPoint(0, 0), picture.size()), picture);
    }
    bitmap.SetSize(flat.width(), flat.height());
    for (int y = 0; y < flat.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(flat.constScanLine(y));
        Platform::TPixel* to = bitmap.ScanLine(y);
        for (int x = 0; x < flat.width(); ++x) to[x] = from[x] | 0xFF000000u;
    }
}

bool ValidPosition(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && std::abs(lon) <= 180;
}

}  // namespace

QImage DefaultMarkerImage(int scale) {
    const auto draw = [](int s) {
        // 21 × 31: a round head over a point at the bottom middle.
        QImage img(21 * s, 31 * s, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        img.setDevicePixelRatio(s);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath pin;
        pin.moveTo(10.5, 30);
        pin.cubicTo(7, 22, 1, 17, 1, 10.5);
        pin.arcTo(QRectF(1, 1, 19, 19), 180, -180);
        pin.cubicTo(20, 17, 14, 22, 10.5, 30);
        p.setPen(QPen(QColor(90, 10, 10), 1.5));
        p.setBrush(QColor(225, 45, 40));
        p.drawPath(pin);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 20, 20));
        p.drawEllipse(QRectF(7, 7, 7, 7));
        return img;
    };
    static const QImage once = draw(1);
    static const QImage twice = draw(2);
    return scale == 2 ? twice : once;
}

TMapHost::TMapHost() {
    MainThreadPump::Attach();
    map_ = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map_->SetLoadMode(Velkmap::TLoadMode::Progressive);
    map_->SetZoomAnimation(Velkmap::TZoomAnimation::Eased);
    map_->SetKineticPan(Velkmap::TKineticPan::Glide);
    // Caching proxies may answer, and public servers get no no-cache headers.
    map_->SetProxyReload(false);
    map_->SetRepaintHook([this](Platform::TImage&) {
        emit repaintNeeded();
        ReportPointer();
    });
    map_->SetonMapMouseMove([this](double lat, double lon, int, int) { emit positionChanged(-lat, lon); });
    map_->SetOnMapMouseClick([this](Platform::TMouseButton, Platform::TShiftState, double, double, int, int) {
        controlClicked_ = true;
    });
    map_->SetOnBeginMapLoad([this](int count) {
        cells_ = count;
        emit loadStarted(count);
        Sync();
    });
    map_->SetOnMapLoad([this](int index) {
        emit loadProgress(index + 1, cells_);
        const Velkmap::TLoadProgress p = map_->LoadProgress();
        emit viewProgress(p.VisibleDone, p.VisibleCells);
    });
    map_->SetOnEndMapLoad([this] { emit loadFinished(); });
    layer_ = map_->AddLayer();
    AutoAttribution();
    lastLat_ = Latitude();
    lastLon_ = Longitude();
    lastZoom_ = Zoom();
}

TMapHost::~TMapHost() {
    // The control's last passes, while it stops its threads, must not reach
    // a front that is going away.
    map_->SetRepaintHook({});
    map_->SetonMapMouseMove({});
    map_->SetOnMapMouseClick({});
    map_->SetOnBeginMapLoad({});
    map_->SetOnMapLoad({});
    map_->SetOnEndMapLoad({});
    map_.reset();
    MainThreadPump::Detach();
}

TMapHost::TViewState TMapHost::State() const {
    return {map_->OffsetX, map_->OffsetY, map_->zoom, map_->FirstLAT, map_->FirstLON};
}

void TMapHost::AutoAttribution() {
    // Someone set another text through the control: it stays.
    if (map_->Attribution() != autoAttribution_) return;
    autoAttribution_ = Velkmap::RequiredAttribution(map_->SiteOSM);
    if (map_->Attribution() == autoAttribution_) return;
    map_->SetAttribution(autoAttribution_);
    emit attributionChanged();
}

bool TMapHost::AutoTileSize(double ratio) {
    int size = tileSizeChoice_;
    if (size == 0) {
        // Someone set another size through the control: it stays.
        if (map_->TileSize() != autoTileSize_) return false;
        size = Tileosm::AutomaticTileSize(map_->SiteOSM, ratio);
    }
    autoTileSize_ = size;
    if (size == map_->TileSize()) return false;
    map_->SetTileSize(size);
    return true;
}

void TMapHost::SetTileSizeChoice(int size) {
    if (size != 0 && size != 256 && size != 512) {
        qWarning("velkora-qt: a tile size of %d is neither 256 nor 512 (nor 0, picked); kept %d", size,
                 tileSizeChoice_);
        return;
    }
    tileSizeChoice_ = size;
    if (AutoTileSize(map_->DevicePixelRatio())) ReloadInPlace();
}

bool TMapHost::SetPlaceholderTile(const QImage& tile) {
    Platform::TBitmap bitmap;
    // Both are 0xAARRGGBB words.
    if (!tile.isNull()) OpaqueBitmap(tile, QRgb(Velkmap::kPlaceholderPixel), bitmap);
    try {
        map_->SetPlaceholderTile(bitmap);
    } catch (const Platform::EArgumentError& e) {
        qWarning("velkora-qt: %s; the placeholder tile is kept", e.what());
        return false;
    }
    placeholderTile_ = tile;
    return true;
}

void TMapHost::ReloadInPlace() {
    // A load already posted (a property changed) comes with the new tiles;
    // before the first show the show loads.
    if (!loaded_ || loadPosted_) return;
    map_->ResizeView(map_->Width(), map_->Height());
    Sync();
}

void TMapHost::SetDevicePixelRatio(double ratio) {
    const double r = std::isfinite(ratio) ? std::clamp(ratio, kMinRatio, kMaxRatio) : kMinRatio;
    // First: the control's reload for a new device scale asks for the new
    // tiles. A ratio of the same scale (1.5 after 2) reloads nothing there.
    const bool tilesChanged = AutoTileSize(r);
    const int scale = map_->DeviceScale();
    if (r != map_->DevicePixelRatio()) map_->SetDevicePixelRatio(r);
    if (tilesChanged && map_->DeviceScale() == scale) ReloadInPlace();
    // The same pixels may now go onto the screen in another way.
    emit repaintNeeded();
}

void TMapHost::ApplySize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    if (width_ == map_->Width() && height_ == map_->Height() &&
        map_->Picture().Width() == width_ * map_->DeviceScale()) {
        return;
    }
    map_->SetWidth(width_);
    map_->SetHeight(height_);
    map_->MapResize();
}

void TMapHost::Reload(int width, int height) {
    ApplySize(width, height);
    loaded_ = true;
    Load();
}

void TMapHost::Load() {
    loadPosted_ = false;
    // The source may have been changed through the control directly.
    AutoAttribution();
    AutoTileSize(map_->DevicePixelRatio());
    map_->RequestLoad(0, 0);
    loadedState_ = State();
    Sync();
}

void TMapHost::ScheduleLoad() {
    // Before the first show the show loads; several changes in one turn of
    // the event loop are one load.
    if (!loaded_ || loadPosted_) return;
    loadPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { if (loadPosted_) Load(); }, Qt::QueuedConnection);
}

void TMapHost::Resize(int width, int height) {
    if (!loaded_) {
        width_ = std::max(width, 1);
        height_ = std::max(height, 1);
        return;  // the first show loads at the final size
    }
    if (width == map_->Width() && height == map_->Height()) return;
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    // What the middle shows stays there; the control is in progressive mode.
    map_->ResizeView(width_, height_);
    // The first frame at the new size is the whole map, made now from what
    // the control holds: the redraw thread's pass would come after Qt had
    // painted the resized picture, white where it grew.
    map_->Prepare();
}

double TMapHost::Latitude() const {
    if (!loaded_ || loadPosted_ || (exact_ && State() == loadedState_)) return OrdinaryLatitude(map_->LAT);
    double lat = 0;
    double lon = 0;
    if (!map_->ViewToLatLon(map_->Width() / 2, map_->Height() / 2, lat, lon)) return OrdinaryLatitude(map_->LAT);
    return OrdinaryLatitude(lat);
}

double TMapHost::Longitude() const {
    if (!loaded_ || loadPosted_ || (exact_ && State() == loadedState_)) return map_->LON;
    double lat = 0;
    double lon = 0;
    if (!map_->ViewToLatLon(map_->Width() / 2, map_->Height() / 2, lat, lon)) return map_->LON;
    return lon;
}

void TMapHost::SetCenter(double lat, double lon) {
    if (!std::isfinite(lat) || !std::isfinite(lon)) {
        qWarning("velkora-qt: the centre %g, %g is not a position; kept the map where it is", lat, lon);
        return;
    }
    lat = std::clamp(lat, -kMaxLat, kMaxLat);
    lon = std::clamp(lon, -180.0, 180.0);
    map_->LAT = ControlLatitude(lat);
    map_->LON = lon;
    exact_ = true;
    ScheduleLoad();
    Sync();
}

int TMapHost::Zoom() const { return std::clamp(map_->zoom, 0, 18); }

void TMapHost::SetZoom(int zoom) {
    zoom = std::clamp(zoom, 0, 18);
    if (zoom == map_->zoom) return;
    // The centre shown stays the centre.
    const double lat = Latitude();
    const double lon = Longitude();
    map_->LAT = ControlLatitude(lat);
    map_->LON = lon;
    map_->zoom = zoom;
    exact_ = true;
    ScheduleLoad();
    Sync();
}

QString TMapHost::TileServer() const { return QString::fromStdString(map_->SiteOSM); }

void TMapHost::SetTileServer(const QString& server) {
    const std::string value = Utf8(server);
    if (value == map_->SiteOSM) return;
    map_->SiteOSM = value;
    emit tileServerChanged();
    AutoAttribution();
    AutoTileSize(map_->DevicePixelRatio());
    ScheduleLoad();
}

QString TMapHost::CacheFolder() const { return QString::fromStdString(map_->CachePath()); }

void TMapHost::SetCacheFolder(const QString& folder) {
    std::string value = Utf8(folder);
    if (!value.empty() && value.back() != '/') value += '/';
    if (value == map_->CachePath()) return;
    map_->SetCachePath(value);
    emit cacheFolderChanged();
    ScheduleLoad();
}

QString TMapHost::Attribution() const { return QString::fromStdString(map_->Attribution()); }

void TMapHost::SetAttribution(const QString& text) {
    const std::string value = Utf8(text);
    if (value == map_->Attribution()) return;
    map_->SetAttribution(value);
    emit attributionChanged();
}

int TMapHost::AddMarker(double lat, double lon, const QString& text, const QImage& picture) {
    if (!ValidPosition(lat, lon)) {
        error_ = QString("the marker's position %1, %2 is not a position").arg(lat).arg(lon);
        return -1;
    }
    // A picture made for a screen of ratio 2 (devicePixelRatio() 2, as Qt
    // loads "@2x" files) is the marker's 2x form, and its logical size
    // half its pixels; at device scale 2 it is put as it is.
    QImage image = picture.isNull() ? DefaultMarkerImage(1) : picture;
    QImage twice = picture.isNull() ? DefaultMarkerImage(2) : QImage();
    if (!picture.isNull() && picture.devicePixelRatio() == 2) {
        twice = picture;
        image = QImage(picture.size() / 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(0, 0), image.size()), picture);
    }
    const std::string hint = Utf8(text);
    // The picture stands on its position: its bottom middle is the point.
    auto* marker = layer_->AddBitmap(ControlLatitude(lat), lon, hint, !hint.empty(), 0, -(image.height() / 2));
    TEntry entry{TEntry::TKind::Marker, std::unique_ptr<Velkmap::TBMPObject>(marker), nullptr, {}};
    entry.Marker->BitMap = MarkerBitmap(image);
    if (!twice.isNull()) entry.Marker->BitMap2x = MarkerBitmap(twice);
    const int id = nextId_++;
    entries_.emplace(id, std::move(entry));
    map_->ReDraw();
    return id;
}

int TMapHost::AddTrack(const QList<GeoPoint>& points, const QColor& color, int width) {
    std::vector<Velkmap::TLATLON> converted;
    converted.reserve(std::size_t(points.size()));
    for (const GeoPoint& p : points) {
        if (!ValidPosition(p.lat, p.lon)) {
            error_ = QString("the track's point %1, %2 is not a position").arg(p.lat).arg(p.lon);
            return -1;
        }
        converted.push_back({ControlLatitude(p.lat), p.lon});
    }
    const QColor c = color.isValid() ? color : QColor(0, 90, 200);
    auto* shape = layer_->AddShape(Velkmap::NewArrayLatLon(std::move(converted)),
                                   static_cast<std::int16_t>(std::clamp(width, 1, 64)),
                                   Platform::RGB(c.red(), c.green(), c.blue()), Platform::TPenStyle::psSolid);
    TEntry entry{TEntry::TKind::Track, nullptr, std::unique_ptr<Velkmap::TShapeObject>(shape), {}};
    const int id = nextId_++;
    entries_.emplace(id, std::move(entry));
    map_->ReDraw();
    return id;
}

int TMapHost::AddGeoFile(const QString& path) {
    const std::string file = Utf8(path);
    const std::string lower = Utf8(path.toLower());
    const bool gpx = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".gpx") == 0;
    Overlays::TGeoData data;
    try {
        data = gpx ? Overlays::ReadGpx(file) : Overlays::ReadGeoJson(file);
    } catch (const Platform::Exception& e) {
        // As the tools print it: "FILE line N: expected ...".
        error_ = QString::fromStdString(e.what());
        return -1;
    }
    TEntry entry{TEntry::TKind::GeoFile, nullptr, nullptr, {}};
    // Their waypoints keep the overlays' own dots, told apart from markers.
    Overlays::AddGeoData(*layer_, data, entry.Geo);
    const int id = nextId_++;
    entries_.emplace(id, std::move(entry));
    map_->ReDraw();
    return id;
}

bool TMapHost::Remove(int id, TEntry::TKind kind) {
    const auto it = entries_.find(id);
    if (it == entries_.end() || it->second.Kind != kind) return false;
    TEntry& e = it->second;
    if (e.Marker) layer_->BitMapList.Remove(e.Marker.get());
    if (e.Track) layer_->ShapeList.Remove(e.Track.get());
    for (const auto& m : e.Geo.Markers) layer_->BitMapList.Remove(m.get());
    for (const auto& s : e.Geo.Shapes) layer_->ShapeList.Remove(s.get());
    entries_.erase(it);
    map_->ReDraw();
    return true;
}

int TMapHost::MarkerClusterRadius() const {
    return layer_->ClusterMode() == Velkmap::TClusterMode::Grouped ? layer_->ClusterRadius() : 0;
}

void TMapHost::SetMarkerClusterRadius(int pixels) {
    if (pixels <= 0) {
        layer_->SetClusterMode(Velkmap::TClusterMode::Off);
        return;
    }
    layer_->SetClusterRadius(pixels);
    layer_->SetClusterMode(Velkmap::TClusterMode::Grouped);
}

bool TMapHost::RemoveMarker(int id) { return Remove(id, TEntry::TKind::Marker); }
bool TMapHost::RemoveTrack(int id) { return Remove(id, TEntry::TKind::Track); }
bool TMapHost::RemoveGeoFile(int id) { return Remove(id, TEntry::TKind::GeoFile); }

void TMapHost::FitBounds(double south, double west, double north, double east, int viewWidth, int viewHeight) {
    if (!ValidPosition(south, west) || !ValidPosition(north, east)) {
        qWarning("velkora-qt: fitBounds(%g, %g, %g, %g) is not a box of positions", south, west, north, east);
        return;
    }
    if (south > north) std::swap(south, north);
    if (west > east) std::swap(west, east);
    south = std::max(south, -kMaxLat);
    north = std::min(north, kMaxLat);
    double mxWest = 0, mySouth = 0, mxEast = 0, myNorth = 0;
    Tileosm::LatLonToMeters(south, west, mxWest, mySouth);
    Tileosm::LatLonToMeters(north, east, mxEast, myNorth);
    // The deepest zoom at which the box fits the view, with a small margin.
    const double w = std::max(viewWidth - 16, 1);
    const double h = std::max(viewHeight - 16, 1);
    int zoom = 0;
    for (int z = 18; z >= 0; --z) {
        const double res = Tileosm::Resolution(static_cast<std::uint8_t>(z));
        if ((mxEast - mxWest) / res <= w && (myNorth - mySouth) / res <= h) {
            zoom = z;
            break;
        }
    }
    double lat = 0, lon = 0;
    Tileosm::MetersToLatLon((mxWest + mxEast) / 2, (mySouth + myNorth) / 2, lat, lon);
    map_->zoom = zoom;
    SetCenter(lat, lon);
}

void TMapHost::Sync() {
    const double lat = Latitude();
    const double lon = Longitude();
    if (lat != lastLat_ || lon != lastLon_) {
        lastLat_ = lat;
        lastLon_ = lon;
        emit centerChanged();
    }
    if (Zoom() != lastZoom_) {
        lastZoom_ = Zoom();
        emit zoomChanged();
    }
}

void TMapHost::ReportPointer() {
    if (!pointerInside_) return;
    // The view moved under a pointer that stayed: name what is under it now.
    double lat = 0;
    double lon = 0;
    if (map_->ViewToLatLon(pointer_.x(), pointer_.y(), lat, lon)) {
        emit positionChanged(-lat, lon);
    } else {
        emit positionLeft();
    }
}

Qt::CursorShape TMapHost::Cursor() const { return QtInput::CursorShapeOf(map_->Cursor()); }

void TMapHost::Press(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint p,
                     bool doubleClick) {
    pointer_ = p;
    const auto mapButton = QtInput::MouseButtonOf(button);
    Platform::TShiftState shift = QtInput::ShiftStateOf(buttons, modifiers);
    if (doubleClick) shift.Include(Platform::ssDouble);
    controlClicked_ = false;
    const TViewState before = State();
    if (mapButton) map_->MouseDown(*mapButton, shift, p.x(), p.y());
    if (!(State() == before)) exact_ = false;
    // A left press is a click on the map only where the control takes it as
    // one (not on its navigation buttons); the other buttons wherever the
    // point is on the world.
    double lat = 0;
    double lon = 0;
    const bool onMap = map_->ViewToLatLon(p.x(), p.y(), lat, lon);
    const bool candidate = !doubleClick && onMap && (button != Qt::LeftButton || controlClicked_);
    if (candidate && !press_) {
        press_ = TPress{button, p, OrdinaryLatitude(lat), lon};
    } else if (press_ && press_->Button != button) {
        // A second button during a press: neither is a click.
        press_.reset();
    }
    Sync();
}

void TMapHost::Move(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint p, bool inside) {
    pointer_ = p;
    pointerInside_ = inside;
    if (press_ && (p - press_->Point).manhattanLength() >= QGuiApplication::styleHints()->startDragDistance()) {
        press_->Dragged = true;
    }
    const TViewState before = State();
    map_->MouseMove(QtInput::ShiftStateOf(buttons, modifiers), p.x(), p.y());
    if (!(State() == before)) exact_ = false;
    if (!inside) emit positionLeft();
    Sync();
}

void TMapHost::Release(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint p) {
    if (const auto mapButton = QtInput::MouseButtonOf(button)) {
        map_->MouseUp(*mapButton, QtInput::ShiftStateOf(buttons, modifiers), p.x(), p.y());
    }
    if (press_ && press_->Button == button) {
        const TPress done = *press_;
        press_.reset();
        if (!done.Dragged) emit clicked(done.Lat, done.Lon, button);
    }
    Sync();
}

void TMapHost::Wheel(int angleDelta, bool inverted, QPoint p, bool inside) {
    const int steps = QtInput::WheelSteps(angleDelta, inverted, wheelRest_);
    if (steps == 0) return;
    exact_ = false;
    // The point under the pointer stays there; off the front, the middle does.
    if (inside) {
        map_->ZoomAbout(p.x(), p.y(), steps);
    } else {
        map_->ZoomAbout(map_->Width() / 2, map_->Height() / 2, steps);
    }
    Sync();
}

bool TMapHost::Key(int qtKey) {
    switch (QtInput::KeyCommandOf(qtKey)) {
        case QtInput::TKeyCommand::ShiftUp:
            map_->ShiftUp();
            break;
        case QtInput::TKeyCommand::ShiftDown:
            map_->ShiftDown();
            break;
        case QtInput::TKeyCommand::ShiftLeft:
            map_->ShiftLeft();
            break;
        case QtInput::TKeyCommand::ShiftRight:
            map_->ShiftRight();
            break;
        case QtInput::TKeyCommand::ZoomIn:
            map_->ZoomIn();
            break;
        case QtInput::TKeyCommand::ZoomOut:
            map_->ZoomOut();
            break;
        case QtInput::TKeyCommand::None:
            return false;
    }
    exact_ = false;
    Sync();
    return true;
}

void TMapHost::Leave() {
    pointerInside_ = false;
    emit positionLeft();
}

void TMapHost::Paint(QPainter& painter, const QRect& area) const {
    const Platform::TBitmap& picture = map_->Picture().Bitmap();
    const int scale = map_->DeviceScale();
    if (picture.Width() < scale || picture.Height() < scale) {
        painter.fillRect(area, Qt::white);
        return;
    }
    // BGRA bytes in memory are 0xAARRGGBB words on a little-endian machine:
    // Qt's RGB32 reads them in place.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the picture's bytes are read as 32-bit words");
    const QImage image(reinterpret_cast<const uchar*>(picture.ScanLine(0)), picture.Width(), picture.Height(),
                       qsizetype(picture.Stride()), QImage::Format_RGB32);
    const QRect logical(0, 0, picture.Width() / scale, picture.Height() / scale);
    // Where the painter has as many pixels per logical pixel as the picture,
    // its pixels go over 1:1; any other ratio (1.5 over a picture made for
    // 2, a picture not yet made again for a new screen) is scaled smoothly
    // rather than in blocks.
    if (painter.device()->devicePixelRatioF() != scale) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect shown = area & logical;
    if (!shown.isEmpty()) {
        const QRect source(shown.topLeft() * scale, shown.size() * scale);
        painter.drawImage(shown, image, source);
    }
    // A front larger than the picture between a resize and its load.
    const QRegion rest = QRegion(area) - QRegion(logical);
    for (const QRect& r : rest) painter.fillRect(r, Qt::white);
}

}  // namespace Velkora
