/*
 * Checks how an item and its children become a picture: the size arithmetic, the naming and saving
 * of picture files, and the way from a capture request to its callback. The Captures fixture
 * shares one canvas and one root of 60 by 40 among its helpers. A request waits until a frame is
 * recorded and executed, so the tests queue it, call paint() and then look at what the callback
 * received. A frame that is dropped, or a canvas that goes, answers with a null picture instead.
 * Two tests open a frame by hand to inspect its layers.
 */
#include "core/color/color.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "core/time/kdatetime.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/capture_geometry.h"
#include "runtime/items/shader_capture_under_panel.h"
#include "runtime/items/shader_source.h"
#include "runtime/media/gallery_file.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_pixel_target.h"
#include "support/gl_recorder.h"
#include "support/painting_items.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class Captures : public ::testing::Test {
protected:
    // Held by pointer so that SetUp can skip before making it and a test can end it early to see
    // what happens to waiting requests.
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;
    RootedItems items;
    Item* top = nullptr;

    void SetUp() override
    {
        // After a skip gtest still calls TearDown. That works with canvas and top left null: the
        // root is given no item and resetting an empty pointer does nothing.
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
        root.setSize(60, 40);
        root.setScale(1);
        top = make(nullptr, 0, 0, 60, 40);
        root.setItem(top);
    }
    void TearDown() override
    {
        // The root lets go of its item before the items are released, so it keeps no pointer to
        // one that is gone. An overlay is not taken off here; a test that sets one must do that
        // itself.
        root.setItem(nullptr);
        items.release();
        canvas.reset();
    }
    // The fixture's RootedItems keeps the item, whether or not it has a container. Positions are
    // relative to the container: (5, 5) in a panel at (10, 5) is (15, 10) in the root.
    template <class T = Item>
    T* make(Item* container, float x, float y, float w, float h)
    {
        T* item = items.make<T>();
        if (container)
            item->setContainer(container);
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }
    // Records and executes one frame of the root into a target of its pixels.
    PixelImage paint()
    {
        // The target must exist before the frame is executed and is read only afterwards. Its 60
        // by 40 pixels match the root at scale 1, so one unit is one pixel.
        GLPixelTarget target(60, 40);
        RecordedFrame frame = canvas->recorder().recordFrame(&root, KRecti{0, 0, 60, 40}, true, nullptr);
        canvas->gl().executeFrame(nullptr, frame);
        return target.read();
    }
};

// Copies the 32-bit words unchanged, in one run of width times height, so the rows must follow
// each other without gaps. The channel order is not converted: a capture has red in the low byte,
// so opaque red reads 0xFF0000FF here while Color::fromArgb takes it as 0xFFFF0000.
PixelImage toPixels(const KImage& image)
{
    PixelImage out;
    out.width = image.width();
    out.height = image.height();
    const uint32_t* bits = image.constBits();
    out.pixels.assign(bits, bits + size_t(out.width) * size_t(out.height));
    return out;
}

fs::path scratchFolder(const char* name)
{
    // The process id keeps test processes that run side by side apart. Removing the folder first
    // clears what an earlier run with the same id may have left, which would upset the file
    // counts.
    fs::path folder =
        fs::temp_directory_path() / (std::string("kivo-captures-") + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

} // namespace

TEST_F(Captures, GeometryRoundsPaddingsUpAndRaisesTheScale)
{
    Item* item = make(top, 0, 0, 100, 40);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        CaptureSource source;
        float rootScale;
        // When this is false the source must be refused, and the numbers after it in the row are
        // not compared.
        bool made;
        float width, contentLeft, contentRight;
        int32_t pixelWidth;
    };
    CaptureSource padded;
    padded.sourceItem = item;
    padded.leftPadding = 2.5f;
    // The paddings of 40 and 40 do not fit in a width of 50. The right edge would be 50 - 40 = 10,
    // left of the content's start, so it is held at 40: the content is empty but never inverted.
    CaptureSource squeezed = padded;
    squeezed.width = 50;
    squeezed.leftPadding = 40;
    squeezed.rightPadding = 40;
    CaptureSource narrow = padded;
    narrow.leftPadding = 0;
    narrow.width = 10.4f;
    // NaN is treated differently by field: as a padding it counts as 0, as a width it makes the
    // whole geometry fail.
    CaptureSource nanPadding = narrow;
    nanPadding.leftPadding = nan;
    CaptureSource nanWidth = narrow;
    nanWidth.width = nan;
    CaptureSource none;
    CaptureSource empty = padded;
    empty.sourceWidth = 0;
    CaptureSource endless = padded;
    endless.sourceWidth = std::numeric_limits<float>::infinity();
    for (const Case& c : {
             // The left padding 2.5 becomes 3, so the width is 100 + 3 = 103 with the content from
             // 3 to 103, and scale 2 gives 206 pixels. In the rows with width 10.4 the width
             // becomes 11, and a root scale of 0.5 still gives 11 pixels because the scale is
             // raised to 1.
             Case{"padding 2.5", padded, 2, true, 103, 3, 103, 206},
             Case{"paddings fill the width", squeezed, 1, true, 50, 40, 40, 50},
             Case{"width 10.4", narrow, 1, true, 11, 0, 11, 11},
             Case{"scale below 1", narrow, 0.5f, true, 11, 0, 11, 11},
             Case{"NaN padding", nanPadding, 1, true, 11, 0, 11, 11},
             Case{"NaN width", nanWidth, 1, false, 0, 0, 0, 0},
             Case{"no item", none, 1, false, 0, 0, 0, 0},
             Case{"zero source width", empty, 1, false, 0, 0, 0, 0},
             Case{"infinite source width", endless, 1, false, 0, 0, 0, 0},
         }) {
        CaptureGeometry g;
        ASSERT_EQ(CaptureGeometry::of(c.source, c.rootScale, g), c.made) << c.what;
        if (!c.made)
            continue;
        EXPECT_EQ(g.width, c.width) << c.what;
        EXPECT_EQ(g.content.x0, c.contentLeft) << c.what;
        EXPECT_EQ(g.content.x1, c.contentRight) << c.what;
        EXPECT_EQ(g.pixelWidth, c.pixelWidth) << c.what;
        EXPECT_GE(g.scale, 1) << c.what;
    }
}

TEST(GalleryFile, NamesAreOneSafeFileName)
{
    struct Case {
        const char* given;
        const char* name;
    };
    // Only the part after the last slash or backslash counts, so "dir/" leaves nothing and falls
    // back to "Kivo". Leading dots, control characters and trailing spaces are dropped from the
    // rest.
    for (const Case& c : {Case{"Name", "Name"}, Case{"../../x", "x"}, Case{"a/b\\c", "c"}, Case{"..", "Kivo"},
             Case{".", "Kivo"}, Case{".hidden", "hidden"}, Case{"", "Kivo"}, Case{"na\nme\x7f", "name"},
             Case{"dir/", "Kivo"}, Case{"trailing  ", "trailing"}})
        EXPECT_EQ(GalleryFile::safeName(KString::fromUtf8(std::string(c.given))), c.name) << c.given;
    // The limit counts bytes of UTF-8, not characters. The 200 letters alone exceed it, so the cut
    // falls among them and the name has exactly the greatest length.
    const std::string longName = GalleryFile::safeName(KString::fromUtf8(std::string(200, 'a') + "\xC3\xA9"));
    EXPECT_EQ(longName.size(), GalleryFile::MaxNameBytes);
    // Each accented letter takes two bytes. After 119 letters the first one would end at byte 121,
    // past the limit, so it is left out whole.
    const std::string accents = GalleryFile::safeName(KString::fromUtf8(std::string(119, 'a') + "\xC3\xA9\xC3\xA9"));
    EXPECT_EQ(accents, std::string(119, 'a')); // never half a character

    const KDateTime when(2024, 3, 15, 15, 4, 5);
    // The hour is on a 12-hour clock without a leading zero, 15 becoming 3 PM, and dots stand
    // where a time would have colons.
    EXPECT_EQ(GalleryFile::fileName(KString("Name"), when), "Name 2024-03-15 at 3.04.05 PM.png");
    EXPECT_EQ(GalleryFile::fileName(KString(), when), "Kivo 2024-03-15 at 3.04.05 PM.png");
}

TEST(GalleryFile, SavingNeverReplacesAFileAndReportsAMissingFolder)
{
    const fs::path folder = scratchFolder("save");
    KImage image(4, 3, KImage::Format_ARGB32_Premultiplied);
    image.fill(0xFF0000FFu);
    const KDateTime when(2024, 3, 15, 15, 4, 5);
    // Both names reduce to "x" and share one time, so the second save meets an existing file and
    // has to take the suffix " 2".
    const std::string first = GalleryFile::save(image, folder.string(), KString("../../x"), when);
    const std::string second = GalleryFile::save(image, folder.string(), KString("x"), when);
    EXPECT_EQ(first, (folder / "x 2024-03-15 at 3.04.05 PM.png").string());
    EXPECT_EQ(second, (folder / "x 2024-03-15 at 3.04.05 PM 2.png").string());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u); // no temporary file is left
    EXPECT_GT(fs::file_size(first), 0u);
    // An empty path is how save() reports failure. The missing folder is not created, and a null
    // image gives no file either.
    EXPECT_EQ(GalleryFile::save(image, (folder / "missing").string(), KString("x"), when), "");
    EXPECT_EQ(GalleryFile::save(KImage(), folder.string(), KString("x"), when), "");
    fs::remove_all(folder);
}

TEST_F(Captures, ACallbackGetsTheSourcesPixelsOnceForEveryRequest)
{
    // The source is red across its upper half and blue in the lower left quarter; the lower right
    // quarter stays unpainted. Its offset of (10, 5) must not show in the picture, which starts at
    // the source's own corner.
    Item* source = make(top, 10, 5, 30, 20);
    make<FilledTestItem>(source, 0, 0, 30, 10)->fill = Color::fromArgb(0xFFFF0000);
    make<FilledTestItem>(source, 0, 10, 15, 10)->fill = Color::fromArgb(0xFF0000FF);
    CaptureSource spec;
    spec.sourceItem = source;
    std::vector<KImage> images;
    // Only the address matters: it is the key under which a capture is known. Both requests use
    // the same one, and still each callback has to be called.
    int key = 0;
    CanvasCapture::request(canvas.get(), &key, spec, KString(), [&](const KImage& image) { images.push_back(image); });
    CanvasCapture::request(canvas.get(), &key, spec, KString(), [&](const KImage& image) { images.push_back(image); });
    paint();
    ASSERT_EQ(images.size(), 2u);
    ASSERT_FALSE(images[0].isNull());
    EXPECT_EQ(images[0].width(), 30);
    EXPECT_TRUE(matchesGolden(toPixels(images[0]), "capture-source", 1));
    EXPECT_EQ(compareImages(toPixels(images[1]), toPixels(images[0])), "");

    // A source that makes no layer, and a frame that is never drawn: the
    // callback still hears once, with nothing.
    CaptureSource nothing = spec;
    // With a source width of 0 the geometry is refused, so there is no layer to read back.
    nothing.sourceWidth = 0;
    int calls = 0;
    bool empty = false;
    CanvasCapture::request(canvas.get(), &key, nothing, KString(), [&](const KImage& image) {
        ++calls;
        empty = image.isNull();
    });
    paint();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(empty);
    CanvasCapture::request(canvas.get(), &key, spec, KString(), [&](const KImage& image) {
        ++calls;
        empty = image.isNull();
    });
    {
        // The frame is recorded but not executed, and is destroyed at the end of this scope. By
        // then the callback must have run, which the count of 2 checks.
        RecordedFrame dropped = canvas->recorder().recordFrame(&root, KRecti{0, 0, 60, 40}, true, nullptr);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(empty);
}

TEST_F(Captures, ARequestWithoutCallbackSavesOnTheDesktop)
{
    const fs::path config = scratchFolder("config");
    const fs::path desktop = scratchFolder("desktop");
    // The desktop folder is looked up through this file, so the test writes its own and points
    // XDG_CONFIG_HOME at it. The pictures then land in the scratch folder and not on the real
    // desktop.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << desktop.string() << "\"\n";
    const char* saved = getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    KDateTime::setNowOverride(KDateTime(2024, 3, 15, 15, 4, 5));

    Item* item = make<FilledTestItem>(top, 0, 0, 8, 8);
    auto* source = items.make<ShaderEffectSource>();
    EXPECT_EQ(source->captureSource().sourceItem, nullptr);
    EXPECT_TRUE(source->live());
    source->setSourceItem(item);
    EXPECT_EQ(source->captureSource().sourceItem, item);
    EXPECT_FALSE(source->captureSource().width); // never given: the source size plus paddings
    auto* sized = items.make<ShaderEffectSource>();
    sized->setWidth(50);
    EXPECT_EQ(sized->captureSource().width, 50.0f);
    // Two requests with different names: the first loses its path and becomes "Name", the empty
    // one becomes "Kivo". The files are looked for only after paint().
    source->saveToGallery(KString("../Name"));
    source->saveToGallery(KString());
    paint();

    // The clock override and the environment belong to the whole process, so they are put back
    // before the checks, or later tests would see them.
    KDateTime::setNowOverride(KDateTime());
    if (saved)
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(fs::exists(desktop / "Name 2024-03-15 at 3.04.05 PM.png"));
    EXPECT_TRUE(fs::exists(desktop / "Kivo 2024-03-15 at 3.04.05 PM.png"));
    fs::remove_all(config);
    fs::remove_all(desktop);
}

TEST_F(Captures, CapturingUnderTheItemStartsAtThePanelOnItsColour)
{
    make<FilledTestItem>(top, 0, 0, 60, 40)->fill = Color::fromArgb(0xFF00C000); // outside the panel
    auto* panel = make<ShaderEffectCaptureUnderPanel>(top, 10, 5, 40, 30);
    panel->setBackgroundColor(Color::fromArgb(0xFFFF0000));
    make<FilledTestItem>(panel, 5, 5, 20, 10)->fill = Color::fromArgb(0xFF0000FF); // beneath the source
    // Covers the whole panel but paints nothing. Its place among the children decides what is
    // captured: the blue item was added before it and lies beneath, the white one comes after it
    // and lies above.
    Item* source = make(panel, 0, 0, 40, 30);
    make<FilledTestItem>(panel, 20, 15, 20, 15)->fill = Color::fromArgb(0xFFFFFFFF); // above: not captured
    CaptureSource spec;
    spec.sourceItem = source;
    spec.options = CaptureSource::CaptureUnderSourceItem;
    KImage captured;
    int key = 0;
    CanvasCapture::request(canvas.get(), &key, spec, KString(), [&](const KImage& image) { captured = image; });
    paint();
    ASSERT_FALSE(captured.isNull());
    EXPECT_TRUE(matchesGolden(toPixels(captured), "capture-under-panel", 1));
    const PixelImage pixels = toPixels(captured);
    EXPECT_EQ(pixels.at(1, 1), 0xFF0000FFu); // the panel's red
    EXPECT_EQ(pixels.at(10, 10), 0xFFFF0000u); // the blue beneath
    EXPECT_EQ(pixels.at(35, 25), 0xFF0000FFu); // not the white above

    // The top item as the source: nothing lies beneath it.
    spec.sourceItem = top;
    CanvasCapture::request(canvas.get(), &key, spec, KString(), [&](const KImage& image) { captured = image; });
    paint();
    ASSERT_FALSE(captured.isNull());
    EXPECT_EQ(toPixels(captured).at(30, 20), 0u);
}

TEST_F(Captures, ADepthCaptureHasItsDepthBufferBesideTheColour)
{
    Item* source = make<FilledTestItem>(top, 0, 0, 8, 8);
    CaptureSource spec;
    spec.sourceItem = source;
    spec.options = CaptureSource::CaptureDepthBuffer | CaptureSource::DepthFuncLess;
    GLRecorder recorder;
    canvas->recorder().recordFrame(&root, KRecti{0, 0, 60, 40}, true, nullptr); // drops nothing: no request
    int key = 0;
    KImage captured;
    CanvasCapture::request(canvas.get(), &key, spec, KString(), [&](const KImage& image) { captured = image; });
    // Forgets the calls made so far, so that the searches below see only those of the frame that
    // renders the capture.
    recorder.clear();
    paint();
    const std::vector<std::string>& calls = recorder.calls();
    // Gives the index of the first matching call, or calls.size() when there is none. Below, less
    // than the size therefore means the call was made, and equal to it that it was not.
    auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    const auto colorTexture = at(GLRecorder::call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA,
        GL_UNSIGNED_BYTE, static_cast<const void*>(nullptr)));
    const auto depthTexture = at(GLRecorder::call("glTexImage2D", GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 8, 8, 0,
        GL_DEPTH_COMPONENT, GL_FLOAT, static_cast<const void*>(nullptr)));
    const auto clearOne = at(GLRecorder::call("glClearDepth", 1.0));
    const auto less = at(GLRecorder::call("glDepthFunc", GL_LESS));
    EXPECT_LT(colorTexture, std::ptrdiff_t(calls.size()));
    EXPECT_EQ(depthTexture, std::ptrdiff_t(calls.size())); // no depth-only layer
    EXPECT_LT(clearOne, std::ptrdiff_t(calls.size()));
    EXPECT_LT(less, std::ptrdiff_t(calls.size()));
    ASSERT_FALSE(captured.isNull()); // the colour of the item, depth-tested with GL_LESS
    EXPECT_EQ(toPixels(captured).at(4, 4), 0xFF996633u);
}

TEST_F(Captures, ASourceIsRenderedOncePerFrameForEveryConsumer)
{
    Item* source = make<FilledTestItem>(top, 0, 0, 8, 8);
    CaptureSource spec;
    spec.sourceItem = source;
    int key = 0;
    // The frame is driven by hand because layers can only be built while one is open. The root
    // target has to be closed before endFrame().
    CanvasPaintScript* script = canvas->recorder().beginFrame(&root, KRecti{0, 0, 60, 40});
    CanvasPaintLayer* first = CanvasCapture::build(canvas.get(), &root, &key, spec);
    CanvasPaintLayer* second = CanvasCapture::build(canvas.get(), &root, &key, spec);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The second build with the same key finds the first layer, so the source is neither recorded
    // twice nor added twice to the root target.
    EXPECT_EQ(script->frameLayers().size(), 1u);
    EXPECT_EQ(script->rootTarget()->childCount, 1);
    EXPECT_EQ(CanvasCapture::layerFor(script, &key), first);
    script->closeTarget(script->rootTarget());
    canvas->recorder().endFrame();
}

TEST_F(Captures, ScheduleUpdateRendersTheSourceAgainWithinTheFrame)
{
    Item* item = make<FilledTestItem>(top, 0, 0, 8, 8);
    auto* source = items.make<ShaderEffectSource>();
    source->setSourceItem(item);
    source->scheduleUpdate(); // outside a frame: nothing to re-arm
    CanvasPaintScript* script = canvas->recorder().beginFrame(&root, KRecti{0, 0, 60, 40});
    CanvasPaintLayer* first = CanvasCapture::build(canvas.get(), &root, source, source->captureSource());
    // Building the capture marks the source item as watched.
    EXPECT_TRUE(item->flags & Item::CaptureWatched);
    // Inside a frame this makes the next build record a new layer instead of returning the first.
    // It holds for one build only: the third call below gets the second layer again, and the frame
    // ends with two layers.
    source->scheduleUpdate();
    CanvasPaintLayer* second = CanvasCapture::build(canvas.get(), &root, source, source->captureSource());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(CanvasCapture::layerFor(script, source), second);
    EXPECT_EQ(CanvasCapture::build(canvas.get(), &root, source, source->captureSource()), second);
    EXPECT_EQ(script->frameLayers().size(), 2u);
    script->closeTarget(script->rootTarget());
    canvas->recorder().endFrame();
}

TEST_F(Captures, AnOverlayItemIsCapturedWithTheRootBeingPainted)
{
    // The overlay is not a child of the content: nothing but the root
    // being painted leads to it.
    FilledTestItem* overlay = make<FilledTestItem>(nullptr, 0, 0, 20, 10);
    overlay->fill = Color::fromArgb(0xFF00C000);
    root.setOverlayItem(overlay);
    CaptureSource spec;
    spec.sourceItem = overlay;
    KImage captured;
    int key = 0;
    CanvasCapture::request(canvas.get(), &key, spec, KString(), [&](const KImage& image) { captured = image; });
    paint();
    // Taken off before the assertions, since a failing ASSERT leaves the test at once and the root
    // would keep the overlay after TearDown releases it.
    root.setOverlayItem(nullptr);
    ASSERT_FALSE(captured.isNull());
    ASSERT_EQ(captured.width(), 20);
    const PixelImage pixels = toPixels(captured);
    EXPECT_EQ(pixels.at(10, 5), 0xFF00C000u);
    EXPECT_EQ(pixels.at(0, 0), pixels.at(19, 9));
}

TEST_F(Captures, ACanvasThatGoesAnswersItsWaitingRequestsWithNothing)
{
    CaptureSource spec;
    spec.sourceItem = make<FilledTestItem>(top, 0, 0, 20, 10);
    int key = 0, calls = 0;
    bool empty = false;
    CanvasCapture::request(canvas.get(), &key, spec, KString(), [&](const KImage& image) {
        ++calls;
        empty = image.isNull();
    });
    // No frame was recorded, so destroying the canvas is what must call the callback. TearDown
    // resets the pointer again, which does nothing.
    canvas.reset();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(empty);
}
