// The map view below the script: its defaults, one flush a turn, camera
// states from the map written without travelling back, the size limits, a
// map kept by a view made again with the same camera, disabling, and tiles
// from the loopback server reaching the canvas through the map thread.

#include "core/eventloop/event_loop.h"
#include "core/image/kimage.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/input.h"
#include "runtime/input/wheel_event.h"
#include "runtime/maps/map_tile_renderer.h"
#include "runtime/maps/map_view.h"
#include "runtime/maps/map_view_private.h"
#include "vm/object/object.h"

#include "support/coded_tiles.h"
#include "support/gl_pixel_target.h"
#include "support/http_test_server.h"
#include "support/loop_helpers.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

namespace {

// The tests end as the application ends: the map engine's threads finish
// their work and stop before the process unloads what they use.
class ApplicationEnd : public ::testing::Environment {
    void TearDown() override { EventLoop::aboutToQuit.emit(); }
};

[[maybe_unused]] ::testing::Environment* const g_applicationEnd =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnd);

// The tile server of the whole process: the map thread reads its address
// once, when it starts.
KivoTest::HttpTestServer& tileServer()
{
    static KivoTest::HttpTestServer* server = [] {
        auto* s = new KivoTest::HttpTestServer(KivoTest::serveCodedTile);
        if (!std::getenv("KIVO_MAP_TILES"))
            setenv("KIVO_MAP_TILES", s->url("/tiles/{z}/{x}/{y}.png").c_str(), 1);
        return s;
    }();
    return *server;
}

// A map view of 200 x 200 with the process's tile server.
MapView* makeView(RootedItems& items, float w = 200, float h = 200)
{
    EventLoop::initMainLoop();
    tileServer();
    MapView* view = items.make<MapView>();
    view->initialize();
    view->setWidth(w);
    view->setHeight(h);
    return view;
}

// Runs the main loop until the map thread has answered what was posted so
// far (a closure there posts one back).
void syncWithMapThread()
{
    bool back = false;
    MapViewPrivate::postMapThread([&back] { EventLoop::mainLoop()->post([&back] { back = true; }); });
    ASSERT_TRUE(KivoTest::runUntil([&] { return back; }, 10000));
}

} // namespace

TEST(MapView, DefaultsAndOneFlushATurn)
{
    RootedItems items;
    MapView* view = makeView(items);
    EXPECT_TRUE(view->enabled());
    EXPECT_TRUE(view->interactive());
    EXPECT_EQ(view->zoom(), 1);
    EXPECT_EQ(view->latitude(), 0);
    EXPECT_EQ(view->longitude(), 0);
    EXPECT_EQ(view->bearing(), 0);
    EXPECT_EQ(view->pitch(), 0);
    Object::flushPolish();
    ASSERT_NE(view->privatePart(), nullptr);
    const int before = view->privatePart()->changesPosted;
    view->setZoom(4);
    view->setLatitude(10);
    view->setLongitude(20);
    EXPECT_TRUE(view->flushPending());
    Object::flushPolish();
    EXPECT_FALSE(view->flushPending());
    EXPECT_EQ(view->privatePart()->changesPosted, before + 1);
    ASSERT_TRUE(view->privatePart()->lastState);
    EXPECT_EQ(view->privatePart()->lastState->zoom, 4);
    syncWithMapThread();
    items.release();
}

TEST(MapView, CameraStatesFromTheMapDoNotTravelBack)
{
    RootedItems items;
    MapView* view = makeView(items);
    view->setBearing(10);
    Object::flushPolish();
    MapHost::CameraState s = view->cameraStateFromProperties();
    s.bearing = 370; // the same direction
    s.zoom = 5;
    view->applyCameraState(s);
    EXPECT_EQ(view->bearing(), 10);
    EXPECT_EQ(view->zoom(), 5);
    EXPECT_FALSE(view->flushPending());
    ASSERT_TRUE(view->privatePart()->lastState);
    // A write of the script's reaches the map again.
    view->setZoom(6);
    EXPECT_TRUE(view->flushPending());
    EXPECT_FALSE(view->privatePart()->lastState);
    Object::flushPolish();
    syncWithMapThread();
    items.release();
}

TEST(MapView, SizesAreClampedAndNaNsReplaced)
{
    RootedItems items;
    MapView* view = makeView(items, 20000, NAN);
    view->setZoom(NAN);
    view->setLatitude(NAN);
    const MapHost::CameraState s = view->cameraStateFromProperties();
    EXPECT_EQ(s.width, 16384u);
    EXPECT_EQ(s.height, 0u);
    EXPECT_EQ(s.zoom, 1);
    EXPECT_EQ(s.latitude, 0);
    view->setWidth(-5);
    EXPECT_EQ(view->cameraStateFromProperties().width, 0u);
    items.release();
}

TEST(MapView, AViewMadeAgainWithTheSameCameraKeepsTheMap)
{
    RootedItems items;
    MapView* first = makeView(items);
    first->setZoom(3);
    Object::flushPolish();
    MapViewPrivate* part = first->privatePart();
    ASSERT_NE(part, nullptr);
    syncWithMapThread();
    first->setGestureFlags(14);
    // Given up with a known camera: parked until the end of the turn.
    first->detachPrivate();
    EXPECT_EQ(first->privatePart(), nullptr);
    MapView* same = makeView(items);
    same->setZoom(3);
    MapView* other = makeView(items);
    other->setZoom(3 * (1 + 1e-9));
    Object::flushPolish();
    EXPECT_EQ(same->privatePart(), part);
    EXPECT_EQ(part->owner, same);
    // The view that takes the map over keeps its own gestures.
    EXPECT_EQ(same->gestureFlags(), 15);
    ASSERT_NE(other->privatePart(), nullptr);
    EXPECT_NE(other->privatePart(), part);
    syncWithMapThread();
    items.release();
}

TEST(MapViewPixels, TilesReachTheCanvasAndDisablingClearsThem)
{
    RootedItems items;
    pixelTestCanvas(); // the canvas's context, which the map thread's shares
    MapView* view = makeView(items);
    if (MapView::tokenState() == 1)
        GTEST_SKIP() << "the map thread started without a tile source in this process";
    view->jumpTo(0, 0, 3);
    Object::flushPolish();
    const struct {
        int px, py;
        int64_t x, y;
    } centres[] = {{36, 36, 15, 15}, {164, 36, 16, 15}, {36, 164, 15, 16}, {164, 164, 16, 16}};
    PixelImage image;
    auto allShown = [&] {
        image = paintRootItem(view, 200, 200);
        for (const auto& c : centres)
            if (image.empty() || image.at(c.px, c.py) != KivoTest::codedTileColor(5, c.x, c.y))
                return false;
        return true;
    };
    ASSERT_TRUE(KivoTest::runUntil(allShown, 15000));
    ASSERT_EQ(MapView::tokenState(), 2);
    MapViewPrivate* part = view->privatePart();
    EXPECT_NE(part->displayedTexture, 0u);
    EXPECT_EQ(part->mapsMade.load(), 1);

    view->setEnabled(false);
    Object::flushPolish();
    EXPECT_EQ(part->displayedTexture, 0u);
    syncWithMapThread();
    view->setEnabled(true);
    Object::flushPolish();
    ASSERT_TRUE(KivoTest::runUntil(allShown, 15000));
    EXPECT_EQ(part->mapsMade.load(), 2);
    items.release();
    syncWithMapThread();
}

namespace {

WheelEvent wheelOf(int kind, float dx, float dy)
{
    WheelEvent event;
    event.kind = kind;
    event.delta = {dx, dy};
    return event;
}

// The view's camera after the map thread has answered its gestures.
struct Camera {
    double zoom, latitude, longitude, pitch, bearing;
};
Camera cameraOf(MapView* view)
{
    syncWithMapThread();
    return {view->zoom(), view->latitude(), view->longitude(), view->pitch(), view->bearing()};
}

} // namespace

TEST(MapViewGestures, WheelZoomsPansTiltsAndTurns)
{
    RootedItems items;
    MapView* view = makeView(items);
    view->jumpTo(0, 0, 4);
    Object::flushPolish();
    if (MapView::tokenState() == 1)
        GTEST_SKIP() << "the map thread started without a tile source in this process";
    std::vector<GestureRecognizerRef> wheels = view->wheelGestures();
    ASSERT_FALSE(wheels.empty());
    GestureRecognizer* wheel = wheels.back().get();
    const double notch = std::log2(1.1);
    struct Case {
        const char* name;
        uint32_t modifiers;
        int kind;
        float dx, dy;
        double zoom; // change
    } zooms[] = {
        {"notch in", 0, WheelEvent::Wheel, 0, 3 * 20, notch},
        {"notch out", 0, WheelEvent::Wheel, 0, -3 * 20, -notch},
        {"sideways", 0, WheelEvent::Wheel, 5 * 20, 0, 0},
        {"precise with Command", Input::Command, WheelEvent::PreciseWheel, 0, 10, 10 * std::log2(1.01)},
    };
    for (const Case& c : zooms) {
        SCOPED_TRACE(c.name);
        Input::setCurrentModifiers(c.modifiers);
        const double before = cameraOf(view).zoom;
        wheel->wheelEvent(wheelOf(c.kind, c.dx, c.dy), {100, 100});
        EXPECT_NEAR(cameraOf(view).zoom - before, c.zoom, 1e-4);
    }
    Input::setCurrentModifiers(0);

    // Precise scrolling pans by its points: 10 to the right moves the centre
    // 10 points west.
    const Camera at = cameraOf(view);
    wheel->wheelEvent(wheelOf(WheelEvent::PreciseWheel, 10, 0), {100, 100});
    const double pointsPerDegree = 512 * std::exp2(at.zoom) / 360;
    EXPECT_NEAR((cameraOf(view).longitude - at.longitude) * pointsPerDegree, -10, 1e-3);

    // With Option and rotation not allowed, a sideways scroll does nothing.
    view->setGestureFlags(15 & ~8);
    Input::setCurrentModifiers(Input::Option);
    const int posted = view->privatePart()->changesPosted;
    wheel->wheelEvent(wheelOf(WheelEvent::PreciseWheel, 10, 0), {100, 100});
    EXPECT_EQ(view->privatePart()->changesPosted, posted);
    view->setGestureFlags(15);

    // An Option drag: 20 points right turns by 10 degrees, 20 down tilts back by 10.
    view->setPitchAndBearing(20, 0);
    Object::flushPolish();
    view->panStep(20, 0);
    view->panStep(0, 20);
    const Camera turned = cameraOf(view);
    EXPECT_NEAR(turned.bearing, 10, 1e-9);
    EXPECT_NEAR(turned.pitch, 10, 1e-9);
    Input::setCurrentModifiers(0);

    // Not interactive: no magnification, no recognizers.
    view->setInteractive(false);
    EXPECT_FALSE(view->magnify({0, 0}, 2));
    EXPECT_EQ(view->wheelGestures().size(), view->Item::wheelGestures().size());
    items.release();
}

TEST(MapViewGestures, FlagsChooseTheRecognizers)
{
    RootedItems items;
    MapView* view = makeView(items);
    const size_t baseTouch = view->Item::touchGestures().size();
    const size_t baseWheel = view->Item::wheelGestures().size();
    EXPECT_EQ(view->touchGestures().size(), baseTouch + 2);
    view->setGestureFlags(15 & ~2);
    EXPECT_EQ(view->touchGestures().size(), baseTouch + 1);
    view->setGestureFlags(0);
    EXPECT_EQ(view->wheelGestures().size(), baseWheel);
    items.release();
}

TEST(MapViewGestures, ReleasesGlideAndTheGlideEnds)
{
    RootedItems items;
    pixelTestCanvas(); // the glide runs on the canvas's frame clock
    MapView* view = makeView(items);
    Object::flushPolish();
    view->panReleased(0.05, 2.0);
    MapViewPrivate* p = view->privatePart();
    ASSERT_TRUE(p->inertiaRunning);
    EXPECT_EQ(p->inertiaVelocity[0], 0);
    EXPECT_EQ(p->inertiaVelocity[1], 2.0);
    p->stopInertia();
    view->panReleased(0.05, 0.05);
    EXPECT_FALSE(p->inertiaRunning);
    // A view that may not pan does not glide.
    view->setGestureFlags(14);
    view->panReleased(3, 3);
    EXPECT_FALSE(p->inertiaRunning);

    // One point a millisecond glides towards 499.5 points; at 60 frames a
    // second it ends on the first frame that moves less than 0.375 points,
    // some 11 points short of that.
    double applied = 0, step = 0;
    double t = 0;
    for (; t < 60000; t += 16) {
        const double total = MapViewPrivate::inertiaOffset(1, t + 16);
        step = total - applied;
        applied = total;
        if (MapViewPrivate::inertiaStops(step, 0))
            break;
    }
    EXPECT_LT(step, 0.375);
    EXPECT_GT(applied, 480);
    EXPECT_LT(applied, 499.5);
    EXPECT_NEAR(MapViewPrivate::inertiaOffset(1, 1e9), 1 / 0.002002002670673, 1e-6);
    items.release();
}

namespace {

// Runs on the map thread and waits, without running the main loop.
template <class F>
auto onMapThread(F f)
{
    std::atomic<bool> done{false};
    decltype(f()) result{};
    MapViewPrivate::postMapThread([&] {
        result = f();
        done = true;
    });
    KivoTest::waitUntil([&] { return done.load(); }, 10000);
    return result;
}

// A view whose map has drawn every tile it covers, with the frame shown.
bool settle(MapView* view)
{
    MapViewPrivate* p = view->privatePart();
    return KivoTest::runUntil(
        [&] {
            Object::flushPolish();
            const bool loaded = onMapThread(
                [p] { return p->map && p->map->tiles().pendingTiles() == 0 && !p->rendering && !p->renderRequested; });
            return loaded && p->displayedTexture != 0;
        },
        15000);
}

// A view shown at zoom 3 over (0, 0) and settled; its part, or null if the
// map did not settle.
MapViewPrivate* settledAtZoom3(MapView* view)
{
    view->jumpTo(0, 0, 3);
    Object::flushPolish();
    return settle(view) ? view->privatePart() : nullptr;
}

} // namespace

TEST(MapViewThread, ChangesDuringAFrameInFlightMakeOneMoreRender)
{
    RootedItems items;
    pixelTestCanvas();
    MapView* view = makeView(items);
    if (MapView::tokenState() == 1)
        GTEST_SKIP() << "the map thread started without a tile source in this process";
    MapViewPrivate* p = settledAtZoom3(view);
    ASSERT_NE(p, nullptr);
    const int before = p->renders.load();
    // One change: a frame goes out, and the main loop does not take it yet.
    view->panBy(1, 0);
    ASSERT_TRUE(KivoTest::waitUntil([&] { return p->renders.load() == before + 1; }, 10000));
    for (int i = 0; i < 10; ++i)
        view->panBy(1, 0);
    EXPECT_TRUE(onMapThread([p] { return p->rendering && p->renderRequested; }));
    EXPECT_EQ(p->renders.load(), before + 1);
    // Taking the frame serves the ten together.
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(p->renders.load(), before + 2);
    items.release();
    syncWithMapThread();
}

TEST(MapViewThread, AFrameOfAViewGivenUpIsDropped)
{
    RootedItems items;
    pixelTestCanvas();
    MapView* view = makeView(items);
    if (MapView::tokenState() == 1)
        GTEST_SKIP() << "the map thread started without a tile source in this process";
    MapViewPrivate* p = settledAtZoom3(view);
    ASSERT_NE(p, nullptr);
    std::weak_ptr<std::atomic<MapViewPrivate*>> handle = p->self;
    const int before = p->renders.load();
    view->panBy(1, 0); // no camera kept: given up at once, not parked
    ASSERT_TRUE(KivoTest::waitUntil([&] { return p->renders.load() == before + 1; }, 10000));
    view->detachPrivate();
    EXPECT_EQ(view->privatePart(), nullptr);
    // The frame reaches the main loop after its part was given up; the part
    // itself goes on the map thread, after the closures posted before.
    syncWithMapThread();
    syncWithMapThread();
    EXPECT_TRUE(handle.expired());
    items.release();
}

TEST(MapViewThread, APaintAskedForJustBeforeThePartGoesDoesNotMeetItFreed)
{
    RootedItems items;
    pixelTestCanvas();
    MapView* view = makeView(items);
    if (MapView::tokenState() == 1)
        GTEST_SKIP() << "the map thread started without a tile source in this process";
    MapViewPrivate* p = settledAtZoom3(view);
    ASSERT_NE(p, nullptr);
    std::weak_ptr<std::atomic<MapViewPrivate*>> handle = p->self;
    // No frame is out: the change asks for a paint on the map thread, queued
    // behind the closure that frees the part, posted right after it.
    view->panBy(1, 0);
    view->detachPrivate();
    syncWithMapThread();
    syncWithMapThread();
    EXPECT_TRUE(handle.expired());
    items.release();
}

TEST(MapViewPixels, TurnedAndTilted)
{
    RootedItems items;
    pixelTestCanvas();
    MapView* view = makeView(items);
    if (MapView::tokenState() == 1)
        GTEST_SKIP() << "the map thread started without a tile source in this process";
    view->jumpTo(0, 0, 3);
    const struct {
        const char* golden;
        double pitch, bearing;
    } cases[] = {{"map-bearing-90", 0, 90}, {"map-pitch-45", 45, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        view->setPitchAndBearing(c.pitch, c.bearing);
        Object::flushPolish();
        ASSERT_TRUE(settle(view));
        EXPECT_TRUE(matchesGolden(paintRootItem(view, 200, 200), c.golden, 1));
    }
    items.release();
    syncWithMapThread();
}

TEST(MapView, TheTileSourceNeedsAValidTemplateAndItsToken)
{
    const struct {
        const char* tiles;
        const char* token;
        int state;
        bool problem;
    } cases[] = {
        {"", "", 1, false},
        {"", "abc", 1, false},
        {"https://t.example/{z}/{x}/{y}.png", "", 2, false},
        {"https://t.example/{z}/{x}/{y}.png?key={token}", "", 1, false},
        {"https://t.example/{z}/{x}/{y}.png?key={token}", "abc", 2, false},
        {"ftp://t.example/{z}/{x}/{y}.png", "", 1, true},
        {"https://t.example/{x}/{y}.png", "", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tiles) + " | " + c.token);
        const MapViewPrivate::TileSource source = MapViewPrivate::tileSourceFrom(c.tiles, c.token);
        EXPECT_EQ(source.state, c.state);
        EXPECT_EQ(!source.problem.empty(), c.problem);
    }
}

TEST(MapView, AFlightWithOneNumberEndsThereAndMatchingMapsAreReleased)
{
    RootedItems items;
    MapView* view = makeView(items);
    view->setLongitude(30);
    Object::flushPolish();
    if (MapView::tokenState() == 1)
        GTEST_SKIP() << "the map thread started without a tile source in this process";
    // "flyTo" with one number: that latitude, longitude 0, zoom 0.
    view->flyTo(5, 0, 0);
    ASSERT_TRUE(KivoTest::runUntil([&] { return view->zoom() == 0 && view->longitude() == 0; }, 15000));
    EXPECT_NEAR(view->latitude(), 5, 1e-9);

    MapView* other = makeView(items);
    Object::flushPolish();
    ASSERT_NE(other->privatePart(), nullptr);
    MapView::releaseMatchingMaps([other](MapView* v) { return v == other; });
    EXPECT_EQ(other->privatePart(), nullptr);
    EXPECT_NE(view->privatePart(), nullptr);
    syncWithMapThread();
    items.release();
}

TEST(MapViewPlace, EqualityTextAndBounds)
{
    using Place = MapView::Place;
    Place paris{KString("Paris"), KString("Paris, France"), 48.85, 2.35};
    EXPECT_EQ(paris.toString().toStdString(), "MapView.Place(\"Paris, France\" (48.85, 2.35))");
    // The name and the coordinates decide; fullName and bounds do not.
    struct Case {
        Place other;
        bool equal;
    } cases[] = {
        {{KString("Paris"), KString("Paris, Texas"), 48.85, 2.35, true, {1, 2, 3, 4}}, true},
        {{KString("Lutetia"), KString("Paris, France"), 48.85, 2.35}, false},
        {{KString("Paris"), KString("Paris, France"), 48.85, 2.36}, false},
        {{KString("Paris"), KString("Paris, France"), 48.86, 2.35}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.other == paris, c.equal) << c.other.toString().toStdString();

    Place bounded{KString("a"), KString(), 3, 2, true, {2, 1, 4, 3}};
    bounded.fullName = KString("b");
    EXPECT_TRUE(bounded.hasBounds) << "a name keeps the bounds";
    bounded.setLongitude(5);
    EXPECT_FALSE(bounded.hasBounds);
    EXPECT_EQ(bounded.bounds[0] + bounded.bounds[1] + bounded.bounds[2] + bounded.bounds[3], 0);
}

TEST(MapView, PlacesWithBoundsAreFittedAndOthersShownAtZoom15)
{
    RootedItems items;
    MapView* view = makeView(items);
    Object::flushPolish();
    if (MapView::tokenState() == 1)
        GTEST_SKIP() << "the map thread started without a tile source in this process";
    // Bounds south-west (2, 1), north-east (4, 3): the view's centre comes to
    // their middle, zoomed until the 2-degree square just fits 200 points.
    MapView::Place place{KString("box"), KString(), 0, 0, true, {2, 1, 4, 3}};
    view->jumpTo(place);
    ASSERT_TRUE(KivoTest::runUntil([&] { return view->zoom() > 5; }, 10000));
    EXPECT_NEAR(view->latitude(), 3, 0.01);
    EXPECT_NEAR(view->longitude(), 2, 1e-6);
    const double fitted = view->zoom();
    EXPECT_NEAR(fitted, std::log2(200.0 * 360 / (2 * 512)), 0.05);

    // A flight to the same place ends on the same camera.
    view->jumpTo(0, 0, 1);
    Object::flushPolish();
    syncWithMapThread();
    view->flyTo(place);
    ASSERT_TRUE(KivoTest::runUntil([&] { return std::abs(view->zoom() - fitted) < 1e-6; }, 15000));
    EXPECT_NEAR(view->latitude(), 3, 0.01);

    // A written coordinate drops the bounds: the point at zoom 15.
    place.setLatitude(10);
    view->jumpTo(place);
    ASSERT_TRUE(KivoTest::runUntil([&] { return view->zoom() == 15; }, 10000));
    EXPECT_NEAR(view->latitude(), 10, 1e-9);
    EXPECT_NEAR(view->longitude(), 0, 1e-9);
    syncWithMapThread();
    items.release();
}
