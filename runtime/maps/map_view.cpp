/*
 * Shows a map in an item and keeps the item's camera properties and the map's camera in step. A
 * property, size or inset change marks a flush as pending, and the next polish gathers the
 * properties into one CameraState for the map. In the other direction applyCameraState writes the
 * map's camera into the properties without setting off another flush. The part that holds the map
 * is made on demand. Its lastState is the camera both sides last agreed on; it is emptied when
 * that is no longer certain, and it decides whether the part can pass to another view.
 */
#include "runtime/maps/map_view.h"

#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/maps/map_find_place.h"
#include "runtime/maps/map_view_private.h"
#include "runtime/maps/platform/map_log.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/sprite_atlas.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kMapMarkSprite = 8;
constexpr uint64_t DoubleType = NativeMembers::typeWordOf(Ruda::ValueType::Double);
constexpr uint64_t PlaceType = NativeMembers::typeWordOf(Ruda::ValueType::Place);
// A place without bounds is shown at this zoom.
constexpr double kPlaceZoom = 15;

// A missing argument reads as 0, which is what lets flyTo and jumpTo be called with fewer than
// three numbers.
double argumentAt(Ruda::VM::JSContext* call, uint32_t index)
{
    if (!call || !call->arguments || call->argumentCount <= index)
        return 0;
    return Ruda::VM::Stdlib::floatAt(call, index);
}

// Replaces NaN alone; an infinite value comes back unchanged.
double finiteOr(double value, double fallback)
{
    return std::isnan(value) ? fallback : value;
}

uint32_t clampedSide(float side)
{
    // Written as a negated comparison so that NaN gives 0 as well as negative sides. The fraction
    // is cut off below: 100.9 becomes 100.
    if (!(side > 0))
        return 0;
    return uint32_t(std::min(side, 16384.0f));
}

// Degrees reduced into 0 ... 360.
double reduced(double degrees)
{
    double r = std::fmod(degrees, 360.0);
    return r < 0 ? r + 360.0 : r;
}

// Logs a refused camera change once per process: it repeats every frame.
void logRefused(const KResult<void>& result)
{
    static std::atomic<bool> logged{false};
    // The order matters: exchange runs only for a failure, so a successful change does not use up
    // the one message. The flag is shared by all views and all camera commands.
    if (!result.ok() && !logged.exchange(true))
        Platform::mapLog(
            Platform::MapLogSeverity::Error, "camera change dropped: " + result.error().message().toStdString());
}

TextDocument* noTokenText()
{
    // Made on first use, shared by all views and kept until the process ends.
    static TextDocument* document =
        new TextDocument(KString::fromLiteral("No Access Token"), TextFont::lookup(KString(), 12));
    return document;
}

} // namespace

struct MapViewMembers {
    static void method(
        MetaObject* m, const char* name, uint32_t dispatcher, uint32_t required, NativeMembers::Parameters parameters)
    {
        // A second entry of a name is its overload (addProperty marks it).
        m->addProperty(KString(name), NativeMembers::methodRecord(dispatcher, 0, required, parameters));
    }
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        NativeMembers::Members<MapView> members(m);
        members.cell("enabled", &MapView::m_enabled);
        members.cell("interactive", &MapView::m_interactive);
        members.cell("zoom", &MapView::m_zoom);
        members.cell("latitude", &MapView::m_latitude);
        members.cell("longitude", &MapView::m_longitude);
        members.cell("bearing", &MapView::m_bearing);
        members.cell("pitch", &MapView::m_pitch);
        // Three optional numbers (a missing one is 0), or one place.
        const NativeMembers::Parameters numbers = {
            {"latitude", DoubleType}, {"longitude", DoubleType}, {"zoom", DoubleType}};
        const NativeMembers::Parameters place = {{"place", PlaceType}};
        method(m, "flyTo", NativeMethod<&MapView::flyToMethod>::dispatcherId(), 0, numbers);
        method(m, "flyTo", NativeMethod<&MapView::flyToPlaceMethod>::dispatcherId(), 1, place);
        method(m, "jumpTo", NativeMethod<&MapView::jumpToMethod>::dispatcherId(), 0, numbers);
        method(m, "jumpTo", NativeMethod<&MapView::jumpToPlaceMethod>::dispatcherId(), 1, place);
        // "findPlace" looks a text up with the geocoder; it needs no view,
        // so it is a function of the type as well as of every view.
        MetaObject::PropertyData search =
            NativeMembers::methodRecord(NativeMethod<&MapView::findPlaceMethod>::dispatcherId(),
                Ruda::VM::Stdlib::taskOfType(Ruda::idOf(Ruda::ValueType::FindPlaceResponse)), 1,
                {{"place", NativeMembers::typeWordOf(Ruda::ValueType::String)}});
        m->addProperty(KString::fromLiteral("findPlace"), search);
        // The flags are assigned, not added, so the static record carries just these two, whatever
        // methodRecord had set.
        search.flags = MetaObject::PropertyData::TypeLevel | MetaObject::PropertyData::Method;
        m->addStaticProperty(KString::fromLiteral("findPlace"), search);
        m->addNestedName({KString::fromLiteral("Place"), Ruda::idOf(Ruda::ValueType::Place), nullptr});
        m->addNestedName(
            {KString::fromLiteral("FindPlaceResponse"), Ruda::idOf(Ruda::ValueType::FindPlaceResponse), nullptr});
    }
};

MapView::MapView()
{
    m_enabled.setDefault(this, true);
    m_interactive.setDefault(this, true);
    // The same zoom that cameraStateFromProperties falls back to when the property is NaN; the two
    // should stay equal.
    m_zoom.setDefault(this, 1.0);
    flags |= PaintsOwnContent | AcceptsTouch | HasInputExtensions;
}

MetaObject* MapView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* MapView::staticMetaObject()
{
    return rowMetaObject<MapView>(&MapViewMembers::build);
}

void MapView::flyToMethod(MapView* self, Ruda::VM::JSContext* call)
{
    if (self)
        self->flyTo(argumentAt(call, 0), argumentAt(call, 1), argumentAt(call, 2));
}

void MapView::jumpToMethod(MapView* self, Ruda::VM::JSContext* call)
{
    if (self)
        self->jumpTo(argumentAt(call, 0), argumentAt(call, 1), argumentAt(call, 2));
}

// Unlike the number forms, which leave a null call to argumentAt, the place forms have to test it
// themselves before unboxing.
void MapView::flyToPlaceMethod(MapView* self, Ruda::VM::JSContext* call)
{
    if (self && call)
        self->flyTo(Ruda::VM::Stdlib::boxedArgument<Place>(call, 0));
}

void MapView::jumpToPlaceMethod(MapView* self, Ruda::VM::JSContext* call)
{
    if (self && call)
        self->jumpTo(Ruda::VM::Stdlib::boxedArgument<Place>(call, 0));
}

// The object is ignored, because the same function also serves the type itself, where there is no
// view. The search starts even if the caller takes no result; only the boxing of the task is
// skipped then.
void MapView::findPlaceMethod(Object*, Ruda::VM::JSContext* call)
{
    if (!call)
        return;
    KString text = Ruda::VM::Stdlib::stringAt(call, 0);
    text.ensureOwned();
    const Ruda::Task<FindPlaceResponse> task = findPlace(call->context, text);
    if (call->result && call->runtime)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<Ruda::Task<FindPlaceResponse>>(task));
}

Ruda::Task<MapView::FindPlaceResponse> MapView::findPlace(Context* context, const KString& text)
{
    return MapFindPlace::start(context, text);
}

// m_private packs the part's address with two flag bits below it, so the part has to be aligned to
// at least 4 bytes. Bit 0 is the pending flush set by scheduleFlush.
MapViewPrivate* MapView::privatePart() const
{
    return reinterpret_cast<MapViewPrivate*>(m_private & ~uintptr_t(3));
}

// Keeps the flag bits, so a pending flush outlives a change of part. The former part is not freed
// here: the caller must have passed it on or given it up already.
void MapView::setPrivate(MapViewPrivate* p)
{
    m_private = reinterpret_cast<uintptr_t>(p) | (m_private & 3);
}

MapViewPrivate* MapView::ensurePrivate()
{
    if (!privatePart())
        setPrivate(new MapViewPrivate(this));
    return privatePart();
}

// A part with a lastState shows a known camera and is left pending, so that a view with the same
// camera can still take it over in flushUpdateMapFromProperties. Without one there is nothing to
// match it by, and it is destroyed at once.
void MapView::detachPrivate()
{
    MapViewPrivate* p = privatePart();
    if (!p)
        return;
    if (p->lastState)
        p->addToDestroyPending();
    else
        p->destroyPrivate();
    setPrivate(nullptr);
}

void MapView::releaseMatchingMaps(const std::function<bool(MapView*)>& predicate)
{
    // Views are collected first and detached afterwards, since detaching can take parts out of the
    // list being walked. Parts without an owner are passed over, and an empty predicate matches
    // nothing.
    std::vector<MapView*> matching;
    for (MapViewPrivate* p = MapViewPrivate::allParts(); p; p = p->nextLink) {
        if (p->owner && predicate && predicate(p->owner))
            matching.push_back(p->owner);
    }
    for (MapView* view : matching)
        view->detachPrivate();
}

// An object outside a context gets no destroy callback. The view is enabled by default, so this
// normally schedules the first flush.
void MapView::initialize()
{
    Item::initialize();
    if (contextOffset != 0)
        registerDestroyCallback();
    if (enabled())
        scheduleFlush();
}

void MapView::destroyCallback()
{
    detachPrivate();
    Item::destroyCallback();
}

void MapView::polishCallback()
{
    flushUpdateMapFromProperties(nullptr);
    Item::polishCallback();
}

// The size is part of the CameraState, so the map has to hear of it just as it does of a camera
// property.
void MapView::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    scheduleFlush();
}

void MapView::safeAreaInsetsChanged()
{
    Item::safeAreaInsetsChanged();
    scheduleFlush();
    // The repaint does not wait for a new map frame: paint places the mark by these insets.
    update(UpdateRepaint);
}

void MapView::updateOnChange(void*, uint32_t)
{
    scheduleFlush();
}

void MapView::enabledChanged(void*, uint32_t)
{
    if (contextOffset == 0)
        return;
    scheduleFlush();
    update(UpdateRepaint);
}

void MapView::scheduleFlush()
{
    // Not for an object outside a context (the probe that measures member
    // offsets, a frozen default instance), nor while the context goes.
    if (contextOffset == 0 || context()->isDying())
        return;
    if (MapViewPrivate* p = privatePart())
        p->lastState.reset();
    // The mark stays set until the flush, so several changes before one polish reach the map as a
    // single camera. With lastState emptied above, a part given up in the meantime is destroyed
    // rather than parked under an outdated camera.
    m_private |= 1;
    polish();
}

// Sizes and insets must match exactly, as they are not the result of camera arithmetic; the five
// camera values are compared with a tolerance.
bool MapView::sameCamera(const MapHost::CameraState& a, const MapHost::CameraState& b)
{
    return a.width == b.width && a.height == b.height && a.left == b.left && a.right == b.right && a.top == b.top &&
        a.bottom == b.bottom && MapHost::nearlyEqual(a.bearing, b.bearing) && MapHost::nearlyEqual(a.pitch, b.pitch) &&
        MapHost::nearlyEqual(a.zoom, b.zoom) && MapHost::nearlyEqual(a.latitude, b.latitude) &&
        MapHost::nearlyEqual(a.longitude, b.longitude);
}

MapHost::CameraState MapView::cameraStateFromProperties()
{
    MapHost::CameraState s;
    s.width = clampedSide(width());
    s.height = clampedSide(height());
    float insets[4] = {0, 0, 0, 0}; // left, right, top, bottom
    safeAreaInsets(insets);
    s.left = insets[0];
    s.right = insets[1];
    s.top = insets[2];
    s.bottom = insets[3];
    s.bearing = finiteOr(bearing(), 0);
    s.pitch = finiteOr(pitch(), 0);
    s.latitude = finiteOr(latitude(), 0);
    s.longitude = finiteOr(longitude(), 0);
    s.zoom = finiteOr(zoom(), 1);
    return s;
}

// Brings the map in line with the properties if a flush is pending. The map comes from one of
// three places: a parked part, the part of the other view passed in, or this view's own part,
// which is then sent the camera.
void MapView::flushUpdateMapFromProperties(MapView* other)
{
    if ((contextOffset != 0 && context()->isDying()) || !(m_private & 1))
        return;
    // Cleared before the work, so that a change made while the flush runs can mark a new one.
    m_private &= ~uintptr_t(1);
    const bool on = enabled();
    MapViewPrivate* p = privatePart();
    // Turning off needs work only if a part is there and still on.
    if (!on && (!p || !p->enabled))
        return;
    // A map parked this turn by a view showing the same camera is taken over.
    if (!p && on) {
        const MapHost::CameraState state = cameraStateFromProperties();
        // A view of no size gets no map yet; sizeChanged schedules the next flush once it has one.
        if (state.width == 0 && state.height == 0)
            return;
        if (MapViewPrivate* parked = MapViewPrivate::takeParked(state)) {
            parked->owner = this;
            // The map is kept, not the gestures the view that gave it up
            // allowed: a view without a part has them all.
            parked->gestureFlags = 15;
            setPrivate(parked);
            // No camera is sent, because the parked map already shows this one; a repaint is
            // enough.
            update(UpdateRepaint);
            return;
        }
    }
    p = ensurePrivate();
    p->enabled = on;
    p->lastState.reset();
    if (!on) {
        // Zero makes paint leave the frame out from now on, while the map thread frees the GL
        // objects in its own time. The part itself stays with the view and is used again when the
        // view is turned on.
        p->displayedTexture = 0;
        update(UpdateRepaint);
        MapViewPrivate::postMapThread([p] { p->releaseGL(); });
        return;
    }
    const MapHost::CameraState state = cameraStateFromProperties();
    if (other && other->privatePart() && other->privatePart()->lastState &&
        sameCamera(*other->privatePart()->lastState, state)) {
        MapViewPrivate* taken = other->privatePart();
        // The other view must lose the part before its flush is scheduled: scheduleFlush empties
        // the lastState of whatever part the view holds, and here that would be the one being
        // taken. The flush then gets the other view a map of its own. This view's former part had
        // its lastState emptied above, so detachPrivate destroys it instead of parking it.
        other->setPrivate(nullptr);
        other->scheduleFlush();
        detachPrivate();
        taken->owner = this;
        setPrivate(taken);
        update(UpdateRepaint);
        return;
    }
    // A fling still running would carry the map away from the camera set next.
    p->stopInertia();
    p->animateMap([state](MapHost& map) { logRefused(map.setCameraState(state)); }, false);
    p->lastState = state;
}

void MapView::applyCameraState(const MapHost::CameraState& s)
{
    HandleBatch batch;
    // Without this flag the changed callback would schedule a flush, empty lastState and send the
    // map its own camera back.
    constexpr uint32_t quiet = HandleState::NoChangedCallback;
    // Compared as directions: if the property holds 270 and the map reports -90, both reduce to
    // 270 and the property keeps its value.
    if (!MapHost::nearlyEqual(reduced(s.bearing), reduced(bearing())))
        HandleBatch::setAndNotify(&batch, this, m_bearing.view(), s.bearing, quiet);
    if (!MapHost::nearlyEqual(s.pitch, pitch()))
        HandleBatch::setAndNotify(&batch, this, m_pitch.view(), s.pitch, quiet);
    if (!MapHost::nearlyEqual(s.zoom, zoom()))
        HandleBatch::setAndNotify(&batch, this, m_zoom.view(), s.zoom, quiet);
    if (!MapHost::nearlyEqual(s.latitude, latitude()))
        HandleBatch::setAndNotify(&batch, this, m_latitude.view(), s.latitude, quiet);
    if (!MapHost::nearlyEqual(s.longitude, longitude()))
        HandleBatch::setAndNotify(&batch, this, m_longitude.view(), s.longitude, quiet);
    // Kept before the notifications: a binding that writes a camera
    // property in reaction drops it again and so reaches the map.
    if (MapViewPrivate* p = privatePart())
        p->lastState = s;
    batch.send();
}

// The target goes to the map alone; the properties are not written here.
void MapView::flyTo(double latitude, double longitude, double zoom)
{
    MapViewPrivate* p = prepareCameraCommand();
    p->animateMap([=](MapHost& map) { logRefused(map.flyTo(latitude, longitude, zoom)); }, false);
}

// Readies the map for a command that moves it directly. Property changes still pending are flushed
// first, so the command starts from the camera they describe and the next polish does not
// overwrite it. A part is created even for a disabled view, so the result is not null.
MapViewPrivate* MapView::prepareCameraCommand()
{
    MapViewPrivate* p = ensurePrivate();
    p->stopInertia();
    p->lastState.reset();
    flushUpdateMapFromProperties(nullptr);
    return ensurePrivate();
}

// A place with bounds is framed by them, and the map picks the zoom; otherwise its point is shown
// at kPlaceZoom.
void MapView::flyTo(const Place& place)
{
    MapViewPrivate* p = prepareCameraCommand();
    p->animateMap(
        [place](MapHost& map) {
            if (place.hasBounds)
                logRefused(map.flyToBounds(place.bounds[0], place.bounds[1], place.bounds[2], place.bounds[3]));
            else
                logRefused(map.flyTo(place.latitude, place.longitude, kPlaceZoom));
        },
        false);
}

void MapView::jumpTo(const Place& place)
{
    // The map's camera comes back into the properties (all zero without a map).
    MapViewPrivate* p = prepareCameraCommand();
    // Goes through the map, unlike the jump by numbers, because bounds do not state the centre and
    // zoom that the properties would need.
    p->animateMap(
        [place](MapHost& map) {
            if (place.hasBounds)
                logRefused(map.jumpToBounds(place.bounds[0], place.bounds[1], place.bounds[2], place.bounds[3]));
            else
                logRefused(map.jumpTo(place.latitude, place.longitude, kPlaceZoom));
        },
        true);
}

// Writes the properties and lets the usual flush move the map. Flags of 0 leave the changed
// callbacks on, which is what schedules that flush. The batch holds the notifications until all
// three values are in place, so a binding does not see a new latitude with an old longitude.
void MapView::jumpTo(double latitude, double longitude, double zoom)
{
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, this, m_latitude.view(), latitude, 0);
    HandleBatch::setAndNotify(&batch, this, m_longitude.view(), longitude, 0);
    HandleBatch::setAndNotify(&batch, this, m_zoom.view(), zoom, 0);
    batch.send();
}

// Takes the same way as the jump by numbers, leaving the centre and zoom as they are.
void MapView::setPitchAndBearing(double pitchValue, double bearingValue)
{
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, this, m_pitch.view(), pitchValue, 0);
    HandleBatch::setAndNotify(&batch, this, m_bearing.view(), bearingValue, 0);
    batch.send();
}

// Draws from back to front: map frame, mark, then the token message. Without a frame the mark and
// the message are still drawn; a disabled view draws nothing.
void MapView::paint(const CanvasPainter& painter)
{
    if (!enabled())
        return;
    const float w = width(), h = height();
    MapViewPrivate* p = privatePart();
    if (p && p->displayedTexture) {
        // The frame is upside down in memory: the strip turns it.
        const CanvasPainter::TexturedVertex strip[4] = {
            {0, 0, 0, 1},
            {w, 0, 1, 1},
            {0, h, 0, 0},
            {w, h, 1, 0},
        };
        // The strip spans the present size, so a frame rendered before a resize is stretched over
        // the view until the next one arrives.
        painter.drawTextureStrip(strip, 4, p->displayedTexture, 1.0f);
    }
    float insets[4] = {0, 0, 0, 0};
    safeAreaInsets(insets);
    const BuiltinImages::Descriptor* mark = BuiltinImages::descriptor(kMapMarkSprite);
    const float markW = float(BuiltinImages::width(mark));
    const float markH = float(BuiltinImages::height(mark));
    const float left = insets[0] + 4;
    // The mark sits 4 points inside the safe area at the lower left: height 300 with a bottom
    // inset of 20 puts its lower edge at 276.
    const float bottom = h - (insets[3] + 4);
    painter.drawSprite(KRect(left, bottom - markH, left + markW, bottom), kMapMarkSprite, 1.0f);
    if (tokenState() == 1) {
        TextDocument* text = noTokenText();
        const KRect layout = text->layoutRect();
        // Centred in the whole view, without regard to the insets: a text 100 wide in a view 300
        // wide starts at 100.
        const float x = (w - layout.width()) / 2;
        const float y = (h - layout.height()) / 2;
        text->paint(painter, Color::fromArgb(0xFF000000u), {x, y}, KRect(0, 0, w, h), 0);
    }
}
