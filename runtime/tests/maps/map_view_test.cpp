// The map view below the script: its defaults, one flush a turn, camera
// states from the map written without travelling back, the size limits, a
// map kept by a view made again with the same camera, disabling, and tiles
// from the loopback server reaching the canvas through the map thread.

#include "core/eventloop/event_loop.h"
#include "core/image/kimage.h"
#include "runtime/maps/map_view.h"
#include "runtime/maps/map_view_private.h"
#include "vm/object/object.h"

#include "support/gl_pixel_target.h"
#include "support/http_test_server.h"
#include "support/loop_helpers.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

uint32_t tileColor(int z, int64_t x, int64_t y)
{
    return 0xFF000000u | uint32_t((y * 8 + 4) & 0xFF) << 16 | uint32_t((x * 8 + 4) & 0xFF) << 8 | uint32_t(z * 40 + 20);
}

KivoTest::HttpTestReply serveTile(const KivoTest::HttpTestRequest& request)
{
    static const std::regex path(R"(/tiles/(\d+)/(\d+)/(\d+)\.png.*)");
    std::smatch m;
    if (!std::regex_match(request.target, m, path))
        return KivoTest::HttpTestReply::make(404, "");
    KImage image(256, 256, KImage::Format_ARGB32);
    image.fill(tileColor(std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3])));
    const KString png = image.encode(KImage::FileFormat_PNG);
    return KivoTest::HttpTestReply::make(200, std::string(png.constData(), size_t(png.size())), "image/png");
}

// The tile server of the whole process: the map thread reads its address
// once, when it starts.
KivoTest::HttpTestServer& tileServer()
{
    static KivoTest::HttpTestServer* server = [] {
        auto* s = new KivoTest::HttpTestServer(serveTile);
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
            if (image.empty() || image.at(c.px, c.py) != tileColor(5, c.x, c.y))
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
