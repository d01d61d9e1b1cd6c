// The map host: its camera operations and their checks, the one-time
// set-up, the flight and its hook, tile URL templates, the camera's tile
// cover, the disk cache, and tiles from the loopback server drawn where the
// camera puts them.

#include "core/eventloop/event_loop.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "runtime/maps/map_host.h"
#include "runtime/maps/map_tile_cache.h"
#include "runtime/maps/map_tile_loader.h"
#include "runtime/maps/map_tile_renderer.h"
#include "runtime/maps/map_tile_template.h"
#include "runtime/maps/map_transform.h"
#include "runtime/paint/gl_api.h"

#include "support/gl_pixel_target.h"
#include "support/http_test_server.h"
#include "support/loop_helpers.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>

namespace {

// Solid tiles whose colour tells their zoom, column and row.
uint32_t tileColor(int z, int64_t x, int64_t y)
{
    // Red holds the row, green the column and blue the zoom. Tile 5/15/16 gives 132, 124 and 220,
    // or 0xFF847CDC. Rows and columns repeat after 32, which is just enough for zoom 5. Blue stays
    // within its byte only up to zoom 5, so a higher zoom would spill into green.
    return 0xFF000000u | uint32_t((y * 8 + 4) & 0xFF) << 16 | uint32_t((x * 8 + 4) & 0xFF) << 8 | uint32_t(z * 40 + 20);
}

std::string tilePng(int z, int64_t x, int64_t y, int side = 256)
{
    KImage image(side, side, KImage::Format_ARGB32);
    image.fill(tileColor(z, x, y));
    const KString png = image.encode(KImage::FileFormat_PNG);
    // PNG data holds zero bytes, so the size is passed explicitly. Building from the pointer alone
    // would stop at the first zero.
    return std::string(png.constData(), size_t(png.size()));
}

// Serves /tiles/z/x/y.png.
KivoTest::HttpTestReply serveTile(const KivoTest::HttpTestRequest& request)
{
    // The trailing .* accepts a query string, which the test with "?bad" in its template needs.
    static const std::regex path(R"(/tiles/(\d+)/(\d+)/(\d+)\.png.*)");
    std::smatch m;
    if (!std::regex_match(request.target, m, path))
        return KivoTest::HttpTestReply::make(404, "");
    return KivoTest::HttpTestReply::make(200, tilePng(std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3])), "image/png",
        "Cache-Control: max-age=3600\r\n");
}

// A host that records its hooks: tests compare the counters before and after a step, and the pixel
// tests redirect drawing by setting framebuffer.
class CountingHost : public MapHost {
public:
    int renders = 0;
    int completions = 0;
    unsigned framebuffer = 0;
    void renderRequested() override { ++renders; }
    void animationCompleted() override { ++completions; }
    void bindSurface() override
    {
        // The viewport is given in framebuffer pixels, not in the host's points. A new host is 200
        // points wide but 400 pixels.
        bindFramebuffer(framebuffer, 0, 0, int(framebufferWidth()), int(framebufferHeight()));
    }
};

// Each test of the host calls this, so they can run alone or in any order. Repeated calls in one
// process are harmless to the token, because the first one given is kept.
void setUpMaps()
{
    EventLoop::initMainLoop();
    MapHost::initialize("", "first token");
}

} // namespace

TEST(MapHost, NewHostAndCameraStateRoundTrip)
{
    setUpMaps();
    CountingHost host;
    EXPECT_EQ(host.width(), 200u);
    EXPECT_EQ(host.height(), 200u);
    EXPECT_EQ(host.framebufferWidth(), 400u);
    EXPECT_EQ(host.framebufferHeight(), 400u);

    MapHost::CameraState state = host.cameraState();
    state.width = 320;
    state.height = 240;
    state.top = 20;
    state.left = 10;
    state.bearing = 30;
    state.pitch = 40;
    state.zoom = 6.5;
    state.latitude = 48.85;
    state.longitude = 2.35;
    ASSERT_TRUE(host.setCameraState(state).ok());
    // Both counters are taken after the first set, so the checks below see only what writing the
    // same state back causes.
    const int64_t changes = host.cameraChanges();
    const int renders = host.renders;
    const MapHost::CameraState read = host.cameraState();
    // Latitude and longitude are compared with a tolerance that leaves room for rounding on the
    // way in and out, while top must come back exactly.
    EXPECT_NEAR(read.latitude, 48.85, 1e-9);
    EXPECT_NEAR(read.longitude, 2.35, 1e-9);
    EXPECT_EQ(read.top, 20);
    // Writing back what was just read must change nothing: no camera change is counted and no
    // render is requested.
    ASSERT_TRUE(host.setCameraState(read).ok());
    EXPECT_EQ(host.cameraChanges(), changes);
    EXPECT_EQ(host.renders, renders);

    // A zero width is stored, not given to the map.
    MapHost::CameraState flat = host.cameraState();
    flat.width = 0;
    ASSERT_TRUE(host.setCameraState(flat).ok());
    EXPECT_EQ(host.width(), 0u);
    EXPECT_EQ(host.cameraChanges(), changes);
}

TEST(MapHost, CoordinateErrorsAreResults)
{
    setUpMaps();
    CountingHost host;
    // Every case starts from this valid state and replaces three fields, so the field named in the
    // message is the only one that can cause the refusal.
    const MapHost::CameraState before = host.cameraState();
    struct Case {
        double latitude, longitude, top;
        const char* message;
    };
    const Case cases[] = {
        {95, 0, 0, "latitude must be between -90 and 90"},
        {NAN, 0, 0, "latitude must not be NaN"},
        {0, NAN, 0, "longitude must not be NaN"},
        {0, INFINITY, 0, "longitude must not be infinite"},
        {0, 0, NAN, "top must not be NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MapHost::CameraState s = before;
        s.latitude = c.latitude;
        s.longitude = c.longitude;
        s.top = c.top;
        KResult<void> result = host.setCameraState(s);
        ASSERT_FALSE(result.ok());
        // The message is compared as a whole, so the wording of these errors is part of what the
        // test fixes.
        EXPECT_EQ(result.error().message().toStdString(), c.message);
    }
    // flyTo refuses the same latitude with the same message, and it does so before a flight
    // starts.
    KResult<void> flight = host.flyTo(95, 0, 3);
    ASSERT_FALSE(flight.ok());
    EXPECT_EQ(flight.error().message().toStdString(), "latitude must be between -90 and 90");
    EXPECT_FALSE(host.isAnimating());
    // The count is still zero after all the refused calls, so a rejected state leaves no partial
    // change behind.
    EXPECT_EQ(host.cameraChanges(), 0);
}

TEST(MapHost, ScaleMoveAndFit)
{
    setUpMaps();
    CountingHost host;
    ASSERT_TRUE(host.jumpTo(40, -74, 10).ok());
    // A factor of 1 leaves the zoom at 10, since a factor adds its base-2 logarithm.
    host.scaleBy(1, 30, 40);
    EXPECT_DOUBLE_EQ(host.cameraState().zoom, 10);

    // Zooming by 4 about a point raises the zoom by 2 and keeps that point.
    MapTransform view;
    // This second transform mirrors the host's camera and measures on its own where points land.
    // Its 200 by 200 size must match the size of a new host.
    view.setSize(200, 200);
    view.setZoom(10);
    view.setCenter({40, -74});
    MapTransform::WorldPoint anchor;
    // The world point under (30, 40) is taken before zooming. Afterwards the view gets the host's
    // new zoom and centre, and the same point must project back to (30, 40).
    ASSERT_TRUE(view.screenToWorld(30, 40, anchor));
    host.scaleBy(4, 30, 40);
    const MapHost::CameraState zoomed = host.cameraState();
    // log2(4) is 2, so zoom 10 becomes 12.
    EXPECT_DOUBLE_EQ(zoomed.zoom, 12);
    view.setZoom(12);
    view.setCenter({zoomed.latitude, zoomed.longitude});
    double sx = 0, sy = 0;
    ASSERT_TRUE(view.worldToScreen(anchor, sx, sy));
    EXPECT_NEAR(sx, 30, 1e-6);
    EXPECT_NEAR(sy, 40, 1e-6);

    // A move of (10, 0) moves the picture 10 points right, also turned.
    for (double bearing : {0.0, 90.0}) {
        SCOPED_TRACE(bearing);
        host.setBearing(bearing);
        view.setBearing(bearing);
        const MapHost::CameraState at = host.cameraState();
        view.setCenter({at.latitude, at.longitude});
        // The old centre was drawn at (100, 100), the middle of the view, so after a move of (10,
        // 0) it must appear at (110, 100). With bearing 90 this holds only if the move is made
        // along the screen's axes, not the map's.
        const MapTransform::WorldPoint was = view.centerPoint();
        host.moveBy(10, 0);
        const MapHost::CameraState moved = host.cameraState();
        view.setCenter({moved.latitude, moved.longitude});
        ASSERT_TRUE(view.worldToScreen(was, sx, sy));
        EXPECT_NEAR(sx, 110, 1e-6);
        EXPECT_NEAR(sy, 100, 1e-6);
    }
    host.setBearing(0);

    // The box fits inside the view, touching two sides.
    ASSERT_TRUE(host.jumpToBounds(2, 1, 4, 3).ok());
    const MapHost::CameraState fitted = host.cameraState();
    // Only zoom and centre are copied here. The view still has bearing 90 from the loop's last
    // pass, so its x axis runs north to south, and that is the extent expected to fill the 200
    // points.
    view.setZoom(fitted.zoom);
    view.setCenter({fitted.latitude, fitted.longitude});
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(view.worldToScreen(MapTransform::project({2, 1}), x1, y1));
    ASSERT_TRUE(view.worldToScreen(MapTransform::project({4, 3}), x2, y2));
    // Which corner lies left or on top depends on the bearing, so the checks use the smaller and
    // larger values instead of fixed corners.
    EXPECT_NEAR(std::min(x1, x2), 0, 1e-6);
    EXPECT_NEAR(std::max(x1, x2), 200, 1e-6);
    EXPECT_GE(std::min(y1, y2), -1e-6);
    EXPECT_LE(std::max(y1, y2), 200 + 1e-6);
}

TEST(MapHost, SecondInitializeKeepsTheFirstToken)
{
    setUpMaps();
    MapHost::initialize("", "second token");
    // The second call changes nothing, so code that needs another token cannot get it by
    // initializing again.
    EXPECT_EQ(MapHost::accessToken(), "first token");
    EXPECT_TRUE(MapHost::isInitialized());
    ASSERT_NE(MapTileLoader::instance(), nullptr);
}

TEST(MapHost, AFlightEndsWhereAskedAndCallsTheHookOnce)
{
    setUpMaps();
    CountingHost host;
    ASSERT_TRUE(host.jumpTo(0, 0, 2).ok());
    // A jump is not a flight and must not call the completion hook.
    EXPECT_EQ(host.completions, 0);
    ASSERT_TRUE(host.flyTo(10, 20, 4).ok());
    EXPECT_TRUE(host.isAnimating());
    // The start values lie outside what is expected on the way, so the first sample of zoom
    // replaces 99 at once.
    double highest = 0;
    double lowestZoom = 99;
    // The condition doubles as a sampler: every time it is evaluated it records the camera, so the
    // extremes cover the path and not just its ends.
    ASSERT_TRUE(KivoTest::runUntil(
        [&] {
            const MapHost::CameraState s = host.cameraState();
            highest = std::max(highest, s.latitude);
            lowestZoom = std::min(lowestZoom, s.zoom);
            return host.completions > 0;
        },
        15000));
    EXPECT_FALSE(host.isAnimating());
    const MapHost::CameraState end = host.cameraState();
    EXPECT_NEAR(end.latitude, 10, 1e-9);
    EXPECT_NEAR(end.longitude, 20, 1e-9);
    EXPECT_DOUBLE_EQ(end.zoom, 4);
    // The latitude may approach 10 but not overshoot it on the way.
    EXPECT_LE(highest, 10 + 1e-9);
    // The curve zooms out on the way.
    EXPECT_LT(lowestZoom, 2);
    // A condition that is never true just runs the loop for the given time. A second call of the
    // hook would show up in these 100 ms.
    KivoTest::runUntil([] { return false; }, 100);
    EXPECT_EQ(host.completions, 1);

    // A camera change during a flight ends it without the hook.
    ASSERT_TRUE(host.flyTo(-10, -20, 3).ok());
    // Gives the flight a moment to get under way, so that moveBy interrupts a running one.
    KivoTest::runUntil([] { return false; }, 50);
    host.moveBy(5, 5);
    EXPECT_FALSE(host.isAnimating());
    KivoTest::runUntil([] { return false; }, 100);
    // The count is still the 1 from the first flight, so an interrupted flight does not report
    // completion.
    EXPECT_EQ(host.completions, 1);
}

TEST(MapTileTemplate, ChecksAndUrls)
{
    // A template needs an http or https scheme in any letter case, a host, and all three of {z},
    // {x} and {y}. It may hold no space. {token} is optional.
    const struct {
        const char* text;
        bool ok;
    } templates[] = {
        {"https://tiles.example/{z}/{x}/{y}.png", true},
        {"HTTP://tiles.example/{z}/{x}/{y}.png?key={token}", true},
        {"ftp://tiles.example/{z}/{x}/{y}.png", false},
        {"file:///tmp/{z}/{x}/{y}.png", false},
        {"https:///{z}/{x}/{y}.png", false},
        {"https://tiles.example/{z}/{x}.png", false},
        {"https://tiles.example/{z}/{x}/{y} .png", false},
        {"", false},
    };
    for (const auto& t : templates)
        EXPECT_EQ(MapTileTemplate::parse(t.text).ok(), t.ok) << t.text;

    KResult<MapTileTemplate> parsed = MapTileTemplate::parse("https://t.example/{z}/{x}/{y}.png?access={token}");
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed.value().needsToken());
    // The token is encoded as a query value, so even & = and / are escaped and cannot alter the
    // URL around it. The accented letter takes two bytes, %C3%A9.
    KResult<std::string> url = parsed.value().url(3, 7, 0, "a b&c=d/é");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url.value(), "https://t.example/3/7/0.png?access=a%20b%26c%3Dd%2F%C3%A9");
    // Zoom 3 has columns and rows 0 to 7, so 8 is one too many and -1 too few. Zoom 23 is refused
    // although column 0 and row 0 exist at any zoom.
    EXPECT_FALSE(parsed.value().url(3, 8, 0, "").ok());
    EXPECT_FALSE(parsed.value().url(3, 0, -1, "").ok());
    EXPECT_FALSE(parsed.value().url(23, 0, 0, "").ok());
}

TEST(MapTileRenderer, CoverFollowsTheCamera)
{
    MapTransform view;
    view.setSize(200, 200);
    view.setZoom(3);
    view.setCenter({0, 0});
    // The tile zoom grows as tiles get smaller: tiles of 256 pixels need one level more than tiles
    // of 512 to cover the same ground, so zoom 3 gives 5 and 4.
    EXPECT_EQ(MapTileRenderer::tileZoomFor(3, 256), 5);
    EXPECT_EQ(MapTileRenderer::tileZoomFor(3, 512), 4);
    std::vector<MapTileKey> flat = MapTileRenderer::cover(view, 5);
    // Sorted so that the comparison does not depend on the order in which cover lists the tiles.
    std::sort(flat.begin(), flat.end());
    // Latitude 0, longitude 0 is the corner shared by columns and rows 15 and 16. A tile here is
    // 128 points wide and the view reaches 100 points each way, so two columns and two rows are
    // enough.
    EXPECT_EQ(flat, (std::vector<MapTileKey>{{5, 15, 15}, {5, 15, 16}, {5, 16, 15}, {5, 16, 16}}));

    // Turned, more tiles meet the view; tilted, more still, farther north.
    view.setBearing(45);
    EXPECT_GT(MapTileRenderer::cover(view, 5).size(), flat.size());
    view.setBearing(0);
    view.setPitch(60);
    const std::vector<MapTileKey> tilted = MapTileRenderer::cover(view, 5);
    EXPECT_GT(tilted.size(), flat.size());
    // Rows at zoom 5 run from 0 to 31, so 99 is replaced by the first tile. Rows count from the
    // north, so a smaller y is farther north.
    int64_t northmost = 99;
    for (const MapTileKey& k : tilted)
        northmost = std::min(northmost, k.y);
    EXPECT_LT(northmost, 15);

    // The world repeats across the antimeridian.
    view.setPitch(0);
    // At longitude 180 the view straddles the last column, 31, and the first. The tile beyond the
    // edge may be listed as column 32 or wrap to 0, and the check accepts either.
    view.setCenter({0, 180});
    bool wraps = false;
    for (const MapTileKey& k : MapTileRenderer::cover(view, 5))
        wraps = wraps || k.x >= 32 || k.wrapped().x == 0;
    EXPECT_TRUE(wraps);
}

TEST(MapTileCache, KeepsRecentTilesWithinItsBudgetAndRecreatesADamagedFile)
{
    const std::string folder = KivoTest::scratchFolder("map_tile_cache");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/cache/kivo/tiles.db";
    {
        // Three entries of 900 bytes make 2700 and fit the budget of 3000. A fourth would make
        // 3600, so one must go.
        std::unique_ptr<MapTileCache> cache = MapTileCache::open(path, 3000);
        ASSERT_TRUE(cache);
        MapTileCache::Entry entry;
        entry.data = std::string(900, 'a');
        entry.etag = "\"1\"";
        entry.expires = KDateTime::fromSeconds(2'000'000'000);
        cache->put("u1", entry);
        cache->put("u2", entry);
        cache->put("u3", entry);
        // Reading counts as use: it moves u1 ahead of u2 and u3, which leaves u2 as the one to
        // drop when u4 arrives.
        ASSERT_TRUE(cache->get("u1")); // now the most recent
        cache->put("u4", entry); // over budget: the least recently used goes
        EXPECT_FALSE(cache->get("u2"));
        std::optional<MapTileCache::Entry> kept = cache->get("u1");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->data.size(), 900u);
        EXPECT_EQ(kept->etag.value_or(""), "\"1\"");
        ASSERT_TRUE(kept->expires);
        EXPECT_EQ(kept->expires->toSeconds(), 2'000'000'000.0);
        // modified was not set on the entry, so it must come back as absent and not as some
        // default time.
        EXPECT_FALSE(kept->modified);
        EXPECT_LE(cache->totalSize(), 3000);
    }
    {
        // The first cache was closed at the end of its scope, so what is read here comes from the
        // file.
        std::unique_ptr<MapTileCache> again = MapTileCache::open(path, 3000);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->get("u4"));
    }
    {
        // Overwrites the closed database with 4096 bytes that are no SQLite header. Opening must
        // then yield an empty cache and a warning instead of failing.
        std::ofstream damage(path, std::ios::binary | std::ios::trunc);
        damage << std::string(4096, '\x5A');
    }
    testing::internal::CaptureStdout();
    std::unique_ptr<MapTileCache> fresh = MapTileCache::open(path, 3000);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->count(), 0);
    EXPECT_NE(log.find("[WARNING] tile cache"), std::string::npos) << log;
}

TEST(MapTileCache, MakesItsFolderAndLeavesADatabaseHeldElsewhereToItsHolder)
{
    const std::string folder = KivoTest::scratchFolder("map_tile_cache_held");
    ASSERT_FALSE(folder.empty());
    // A fresh cache folder has no folder for the file yet.
    const std::string path = folder + "/cache/kivo/tiles.db";
    MapTileCache::Entry entry;
    entry.data = "tile";
    {
        // Creates the file and its folders, then closes the cache again so that the lock below can
        // be taken.
        std::unique_ptr<MapTileCache> cache = MapTileCache::open(path, 3000);
        ASSERT_TRUE(cache);
        cache->put("u1", entry);
    }
    // Another process's write lock held past the wait: this process keeps no
    // tiles on disk, and the holder's database stays as it is.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // A second connection plays the other process. BEGIN EXCLUSIVE takes its lock at once, where a
    // plain BEGIN would wait for the first read or write.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    testing::internal::CaptureStdout();
    std::unique_ptr<MapTileCache> refused = MapTileCache::open(path, 3000);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(refused);
    EXPECT_NE(log.find("held by another process"), std::string::npos) << log;
    // A locked file must not be treated like a damaged one: making it anew would destroy tiles the
    // holder is using.
    EXPECT_EQ(log.find("made anew"), std::string::npos) << log;
    // Ending the transaction frees the file. Finding u1 afterwards proves that the refused open
    // left the contents alone.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    std::unique_ptr<MapTileCache> again = MapTileCache::open(path, 3000);
    ASSERT_TRUE(again);
    std::optional<MapTileCache::Entry> kept = again->get("u1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data, "tile");
}

TEST(MapHostPixels, TilesDrawWhereTheCameraPutsThem)
{
    setUpMaps();
    GLContext* context = pixelTestContext();
    ASSERT_NE(context, nullptr);
    KivoTest::HttpTestServer server(serveTile);
    GLPixelTarget target(400, 400);
    ASSERT_TRUE(target.isComplete());
    CountingHost host;
    host.framebuffer = target.framebuffer();
    ASSERT_TRUE(host.setStyleUrl(server.url("/tiles/{z}/{x}/{y}.png")).ok());
    ASSERT_TRUE(host.jumpTo(0, 0, 3).ok());
    // Tile centres at 72 and 328 pixels: columns and rows 15 and 16 of zoom 5.
    const struct {
        int px, py;
        int64_t x, y;
    } centres[] = {{72, 72, 15, 15}, {328, 72, 16, 15}, {72, 328, 15, 16}, {328, 328, 16, 16}};
    PixelImage image;
    // A tile is a single colour and each pixel is read at a tile's centre, so an exact comparison
    // works without edges or blending getting in the way.
    auto allShown = [&] {
        for (const auto& c : centres)
            if (image.at(c.px, c.py) != tileColor(5, c.x, c.y))
                return false;
        return true;
    };
    // Render whenever a tile arrives until the four covered ones show.
    int rendered = -1;
    ASSERT_TRUE(KivoTest::runUntil(
        [&] {
            // rendered starts at -1, so the first pass draws even if no render was requested. It
            // is updated before render() runs, so a request made during drawing causes another
            // pass.
            if (host.renders != rendered) {
                rendered = host.renders;
                host.render();
                image = target.read();
            }
            return allShown();
        },
        10000));
    for (const auto& c : centres) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(image.at(c.px, c.py), tileColor(5, c.x, c.y));
    }
    EXPECT_EQ(MapTileLoader::instance()->counters().decodesElsewhere.load(), 0);
}

TEST(MapHostPixels, BodiesThatAreNoImageAreSkippedWithOneLine)
{
    setUpMaps();
    GLContext* context = pixelTestContext();
    ASSERT_NE(context, nullptr);
    // Two of the four covered tiles are no pictures.
    KivoTest::HttpTestServer server([](const KivoTest::HttpTestRequest& request) {
        // Matches row 15 in both columns, 15 and 16, which gives the two failures expected below.
        if (request.target.find("/15.png") != std::string::npos)
            return KivoTest::HttpTestReply::make(200, "<html>not a tile</html>", "image/png");
        return serveTile(request);
    });
    GLPixelTarget target(400, 400);
    CountingHost host;
    host.framebuffer = target.framebuffer();
    ASSERT_TRUE(host.setStyleUrl(server.url("/tiles/{z}/{x}/{y}.png") + "?bad").ok());
    ASSERT_TRUE(host.jumpTo(0, 0, 3).ok());
    testing::internal::CaptureStdout();
    // The first render asks for the tiles and the second one, after none is pending, draws those
    // that arrived.
    host.render();
    const bool arrived = KivoTest::runUntil([&] { return host.tiles().pendingTiles() == 0; }, 10000);
    host.render();
    // The capture ends before the assertion below, so a timeout does not leave stdout redirected
    // for later tests.
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(host.tiles().counters().failedTiles, 2);
    size_t lines = 0;
    // Counts the occurrences by searching on from just behind the last hit. Two tiles fail, but
    // only one line may be logged.
    for (size_t at = log.find("[WARNING] tile failed"); at != std::string::npos;
         at = log.find("[WARNING] tile failed", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    // The good tiles show; the bad ones leave the background.
    const PixelImage image = target.read();
    // Pixel (72, 328) lies in column 15, row 16, a good tile. Pixel (72, 72) lies in row 15, whose
    // body was no picture.
    EXPECT_EQ(image.at(72, 328), tileColor(5, 15, 16));
    EXPECT_NE(image.at(72, 72), tileColor(5, 15, 15));
}
