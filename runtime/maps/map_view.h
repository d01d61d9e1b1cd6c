#pragma once

// "MapView": an item showing a map of raster tiles. Its camera properties
// travel to the map on the map thread once a turn (the polish pass); the
// camera states that come back from the map are written into them without
// travelling back. The map, its GL context and its frames belong to the
// private part (map_view_private.h), which lives on the map thread's side.

#include "runtime/input/gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/maps/map_host.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/typed_task.h"
#include "vm/types/map_view_place.h"

#include <cstdint>
#include <functional>

class CanvasPainter;
class MapViewPrivate;
struct WheelEvent;
namespace Ruda::VM {
struct JSContext;
}

class MapView : public Item {
public:
    using Place = Ruda::VM::MapViewPlace;
    using FindPlaceResponse = Ruda::VM::MapViewFindPlaceResponse;

    MapView();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    bool enabled() { return m_enabled.read(this); }
    bool interactive() { return m_interactive.read(this); }
    double zoom() { return m_zoom.read(this); }
    double latitude() { return m_latitude.read(this); }
    double longitude() { return m_longitude.read(this); }
    double pitch() { return m_pitch.read(this); }
    double bearing() { return m_bearing.read(this); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setInteractive(bool v) { return m_interactive.write(this, v); }
    bool setZoom(double v) { return m_zoom.write(this, v); }
    bool setLatitude(double v) { return m_latitude.write(this, v); }
    bool setLongitude(double v) { return m_longitude.write(this, v); }
    bool setPitch(double v) { return m_pitch.write(this, v); }
    bool setBearing(double v) { return m_bearing.write(this, v); }

    // Flies to the place (the properties follow when the flight ends).
    void flyTo(double latitude, double longitude, double zoom);
    // Writes the three properties in one batch; a flush follows.
    void jumpTo(double latitude, double longitude, double zoom);
    // A place with bounds is fitted into the view, one without is shown at
    // zoom 15. A flight writes the properties when it ends, a jump at once.
    void flyTo(const Place& place);
    void jumpTo(const Place& place);
    // Looks the text up with the configured geocoder for a program running
    // in context; the task completes with the places found (none on any
    // failure).
    static Ruda::Task<FindPlaceResponse> findPlace(Context* context, const KString& text);
    void setPitchAndBearing(double pitch, double bearing);

    // The camera the properties describe: the size clamped to 0 ... 16384
    // (NaN as 0), the safe-area insets, NaN angles and places as 0, a NaN
    // zoom as 1.
    MapHost::CameraState cameraStateFromProperties();
    // A camera state from the map: writes what differs, without callbacks,
    // in one notification batch, after keeping the state as the map's.
    void applyCameraState(const MapHost::CameraState& state);
    // Equal sizes and insets, the rest within a relative 1e-12.
    static bool sameCamera(const MapHost::CameraState& a, const MapHost::CameraState& b);

    void scheduleFlush();
    // Sends the properties to the map when they changed since the last
    // flush; with another view whose map shows this camera, takes that map.
    void flushUpdateMapFromProperties(MapView* other);
    MapViewPrivate* privatePart() const;
    MapViewPrivate* ensurePrivate();
    void detachPrivate();
    // Gives up the maps of every view the predicate accepts (the designer's
    // release of maps it no longer shows).
    static void releaseMatchingMaps(const std::function<bool(MapView*)>& predicate);
    bool flushPending() const { return (m_private & 1) != 0; }

    // Which movements gestures make: bit 0 pan, 1 zoom, 2 tilt, 3 rotate
    // (15 without a private part).
    int gestureFlags() const;
    void setGestureFlags(int flags);
    // The camera changes of gestures, each after stopping the glide and
    // flushing; the map's camera comes back into the properties.
    void panBy(double dx, double dy);
    void zoomBy(double scale, double x, double y);
    // Pitch - dy / 2 and bearing + dx / 2.
    void tiltAndRotateBy(double dx, double dy);
    // A wheel event at (x, y): a mouse wheel (or Command) zooms, trackpad
    // scrolling pans, with Option tilts and turns, as the flags allow.
    void wheel(const WheelEvent& event, double x, double y);
    // A touch pan's movement and its release velocity (points per ms).
    void panStep(double dx, double dy);
    void panReleased(double vx, double vy);

    // 0 before the map thread started, 1 without a tile source (or without
    // the token its template needs), 2 with one.
    static int tokenState();
    // Camera changes whose resulting state has not yet come back from the
    // map thread (a runner waits for them before it calls a program idle).
    static int answersPending();
    // Shown map views (with a tile source) whose frame still lacks tiles or
    // predates the last camera change (a snapshot waits for none).
    static int framesPending();

    void initialize() override;
    void polishCallback() override;
    void destroyCallback() override;
    void paint(const CanvasPainter& painter) override;
    bool hasContent() override { return true; }
    void sizeChanged(int axis) override;
    void safeAreaInsetsChanged() override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    std::vector<GestureRecognizerRef> wheelGestures() override;
    bool magnify(_Vector2<float> point, float scale) override;

private:
    friend struct MapViewMembers;
    friend class MapViewPrivate;
    void updateOnChange(void*, uint32_t);
    void enabledChanged(void*, uint32_t);
    void setPrivate(MapViewPrivate* p);
    void prepareGesture();
    static void flyToMethod(MapView* self, Ruda::VM::JSContext* call);
    static void jumpToMethod(MapView* self, Ruda::VM::JSContext* call);
    static void findPlaceMethod(Object*, Ruda::VM::JSContext* call);
    static void flyToPlaceMethod(MapView* self, Ruda::VM::JSContext* call);
    static void jumpToPlaceMethod(MapView* self, Ruda::VM::JSContext* call);
    // Stops the glide, forgets the map's known camera and flushes: what
    // every camera command does before it reaches the map.
    MapViewPrivate* prepareCameraCommand();

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &MapView::enabledChanged>>
        m_enabled;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_interactive;
    KHandle<double, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &MapView::updateOnChange>>
        m_zoom;
    KHandle<double, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &MapView::updateOnChange>>
        m_latitude;
    KHandle<double, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &MapView::updateOnChange>>
        m_longitude;
    KHandle<double, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &MapView::updateOnChange>>
        m_pitch;
    KHandle<double, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &MapView::updateOnChange>>
        m_bearing;
    // The private part's address with the flush-pending bit in bit 0.
    uintptr_t m_private = 0;
};
