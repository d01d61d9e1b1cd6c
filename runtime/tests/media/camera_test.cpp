// The camera below the script: its paint quads by fill mode and rotation,
// the session steps on the camera queue (kept, rebuilt, freed by the
// destroy step), the one access request while access is undetermined, and
// stills written into the desktop folder. A GStreamer test source stands in
// for the device (KIVO_CAMERA_SOURCE).

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/image/platform/image_codec.h"
#include "core/time/kdatetime.h"
#include "runtime/items/shader_source.h"
#include "runtime/media/camera.h"
#include "runtime/media/camera_private.h"
#include "runtime/media/platform/capture_session.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

TEST(CameraPaint, QuadsByFillModeAndRotation)
{
    using C = Video::Corner;
    struct Case {
        const char* name;
        int32_t mode;
        bool rotated;
        float w, h, fw, fh;
        C tl, tr, bl, br;
    };
    // 1280 x 720 in 100 x 100: r = 0.5625; in 400 x 100: r = 2.25. The
    // picture is mirrored: the item's left edge shows the texture's right.
    const Case cases[] = {
        {"cover square keeps 56.25 % of the width", Camera::Cover, false, 100, 100, 1280, 720, {0, 0, 1000, 0},
            {100, 0, 280, 0}, {0, 100, 1000, 720}, {100, 100, 280, 720}},
        {"fit square", Camera::Fit, false, 100, 100, 1280, 720, {0, 21.875f, 1280, 0}, {100, 21.875f, 0, 0},
            {0, 78.125f, 1280, 720}, {100, 78.125f, 0, 720}},
        {"stretch square", Camera::Stretch, false, 100, 100, 1280, 720, {0, 0, 1280, 0}, {100, 0, 0, 0},
            {0, 100, 1280, 720}, {100, 100, 0, 720}},
        {"cover wide keeps 1/2.25 of the height", Camera::Cover, false, 400, 100, 1280, 720, {0, 0, 1280, 200},
            {400, 0, 0, 200}, {0, 100, 1280, 520}, {400, 100, 0, 520}},
        {"fit wide", Camera::Fit, false, 400, 100, 1280, 720, {111.111f, 0, 1280, 0}, {288.889f, 0, 0, 0},
            {111.111f, 100, 1280, 720}, {288.889f, 100, 0, 720}},
        {"mode 7 as stretch", 7, false, 100, 100, 1280, 720, {0, 0, 1280, 0}, {100, 0, 0, 0}, {0, 100, 1280, 720},
            {100, 100, 0, 720}},
        // Rotated: the texture's x runs down the item, its y across.
        {"rotated stretch", Camera::Stretch, true, 720, 1280, 1280, 720, {0, 0, 0, 0}, {720, 0, 0, 720},
            {0, 1280, 1280, 0}, {720, 1280, 1280, 720}},
    };
    for (const Case& c : cases) {
        C out[4];
        ASSERT_TRUE(Camera::frameQuad(c.mode, c.rotated, c.w, c.h, c.fw, c.fh, out)) << c.name;
        const C want[4] = {c.tl, c.tr, c.bl, c.br};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[i].x, want[i].x, 0.01) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].y, want[i].y, 0.01) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].u, want[i].u, 0.05) << c.name << " corner " << i;
            EXPECT_NEAR(out[i].v, want[i].v, 0.05) << c.name << " corner " << i;
        }
    }
    C out[4];
    EXPECT_FALSE(Camera::frameQuad(Camera::Cover, false, 0, 100, 1280, 720, out));
    EXPECT_FALSE(Camera::frameQuad(Camera::Fit, false, 100, 100, 0, 0, out));
}

// "saveToGallery" takes one optional String and returns nothing; so does
// the capture source's method of the same name.
TEST(CameraMembers, SaveToGallerySignature)
{
    for (MetaObject* meta : {Camera::staticMetaObject(), ShaderEffectSource::staticMetaObject()}) {
        const MetaObject::PropertyData* data = meta->findProperty(KString("saveToGallery"));
        ASSERT_TRUE(data);
        const auto* signature = reinterpret_cast<const MetaObject::MethodData*>(data->typeWord);
        EXPECT_EQ(signature->reserved0, 0u);
        EXPECT_EQ(signature->returnType, nullptr);
        EXPECT_EQ(signature->requiredCount, 0u);
        EXPECT_EQ(signature->parameterCount, 1u);
        EXPECT_EQ(signature->extra, nullptr);
        EXPECT_EQ(signature->parameters()[0].typeWord, 96u);
        EXPECT_EQ(signature->parameters()[0].name & 1, 1u);
    }
}

namespace {

constexpr const char* RedSource =
    "videotestsrc is-live=true pattern=red ! video/x-raw,width=320,height=240,framerate=30/1";

// Turns of the main loop until done answers true (10 s at most).
bool spinUntil(const std::function<bool()>& done)
{
    for (int turn = 0; turn < 2000 && !done(); ++turn)
        Platform::RunLoop::current()->runFor(5000000);
    return done();
}

// Waits until every step queued so far has run and reported.
void drainQueue()
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    CameraPrivate::afterQueuedSteps([ran] { ran->store(true); });
    ASSERT_TRUE(spinUntil([&] { return ran->load(); }));
    Platform::RunLoop::current()->runFor(20000000);
}

class Cameras : public testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        setSource(RedSource);
    }
    void TearDown() override
    {
        for (Camera* camera : made)
            destroy(camera);
        made.clear();
        drainQueue();
        items.release();
        unsetenv("KIVO_CAMERA_SOURCE");
        CameraPrivate::setAccessSystem({});
    }
    // Only while no step runs: the steps read it on the camera queue.
    static void setSource(const char* description) { setenv("KIVO_CAMERA_SOURCE", description, 1); }
    Camera* make(bool enabled)
    {
        auto* camera = items.make<Camera>();
        camera->initialize();
        if (enabled)
            camera->setEnabled(true);
        made.push_back(camera);
        return camera;
    }
    void destroy(Camera* camera)
    {
        Context::destroyExplicitly(camera->context());
        items.drop(camera);
    }
    static bool ready(Camera* camera) { return camera->status() == Camera::Ready; }

    RootedItems items;
    std::vector<Camera*> made;
};

} // namespace

// Off and on again keeps the session; "front" builds a new one.
TEST_F(Cameras, SessionKeptAcrossEnabledAndRebuiltByFront)
{
    Camera* camera = make(false);
    EXPECT_EQ(camera->status(), Camera::Idle);
    EXPECT_EQ(camera->fillMode(), Camera::Cover);
    EXPECT_FALSE(camera->front());
    // The first step builds the session, stopped.
    drainQueue();
    const int built = Media::CaptureSession::builtCount();
    camera->setEnabled(true);
    EXPECT_EQ(camera->status(), Camera::Loading);
    ASSERT_TRUE(spinUntil([&] { return ready(camera); }));
    EXPECT_EQ(camera->cameraWidth(), 320);
    EXPECT_EQ(camera->cameraHeight(), 240);
    EXPECT_TRUE(camera->hasContent());
    camera->setEnabled(false);
    EXPECT_EQ(camera->status(), Camera::Idle);
    EXPECT_EQ(camera->cameraWidth(), 0);
    EXPECT_FALSE(camera->hasContent());
    camera->setEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return ready(camera); }));
    drainQueue();
    EXPECT_EQ(Media::CaptureSession::builtCount(), built);
    camera->setFront(true);
    EXPECT_EQ(camera->status(), Camera::Loading);
    ASSERT_TRUE(spinUntil([&] { return ready(camera); }));
    drainQueue();
    EXPECT_EQ(Media::CaptureSession::builtCount(), built + 1);
}

// A camera destroyed before its first step ran is freed by its destroy
// step; its frames never reach it.
TEST_F(Cameras, DestroyedAtOnceIsFreedByItsDestroyStep)
{
    const int live = CameraPrivate::liveCount();
    Camera* camera = make(true);
    EXPECT_EQ(CameraPrivate::liveCount(), live + 1);
    made.clear();
    destroy(camera);
    drainQueue();
    EXPECT_EQ(CameraPrivate::liveCount(), live);
}

// The designer's live instances never touch the hardware: no private part,
// no status change, no content size.
TEST_F(Cameras, PuppetsBuildNothing)
{
    const int live = CameraPrivate::liveCount();
    const int built = Media::CaptureSession::builtCount();
    auto* camera = static_cast<Camera*>(createComponentInstance<Camera>(nullptr, 0, Context::OptionSafeMode));
    items.keep(camera);
    ASSERT_TRUE(camera->hasContextFlag(Context::SafeMode));
    camera->initialize();
    camera->setEnabled(true);
    camera->setFront(true);
    camera->saveToGallery(KString("puppet"));
    drainQueue();
    EXPECT_EQ(camera->privatePart(), nullptr);
    EXPECT_EQ(camera->status(), Camera::Idle);
    EXPECT_FALSE(camera->naturalSize().present);
    EXPECT_FALSE(camera->hasContent());
    EXPECT_EQ(CameraPrivate::liveCount(), live);
    EXPECT_EQ(Media::CaptureSession::builtCount(), built);
    destroy(camera);
}

namespace {

std::atomic<int> g_access{int(CameraPrivate::Access::NotDetermined)};
int g_requests = 0;
std::function<void()> g_answer;

} // namespace

// Two cameras while access is undetermined ask once; the answer brings both
// up.
TEST_F(Cameras, AccessIsAskedOnceForAllCameras)
{
    g_access = int(CameraPrivate::Access::NotDetermined);
    g_requests = 0;
    CameraPrivate::AccessSystem system;
    system.status = [] { return CameraPrivate::Access(g_access.load()); };
    system.request = [](std::function<void()> answered) {
        ++g_requests;
        g_answer = std::move(answered);
    };
    CameraPrivate::setAccessSystem(system);
    Camera* first = make(true);
    Camera* second = make(true);
    drainQueue();
    EXPECT_EQ(g_requests, 1);
    EXPECT_EQ(first->status(), Camera::Loading);
    EXPECT_EQ(second->status(), Camera::Loading);
    g_access = int(CameraPrivate::Access::Authorized);
    ASSERT_TRUE(g_answer);
    g_answer();
    ASSERT_TRUE(spinUntil([&] { return ready(first) && ready(second); }));
    EXPECT_EQ(g_requests, 1);
}

// A stream turned by a quarter reports its sides swapped; the content
// size stays the buffer's.
TEST_F(Cameras, RotatedFramesSwapTheReportedSides)
{
    setSource("videotestsrc is-live=true ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
              "taginject tags=\"image-orientation=rotate-90\"");
    Camera* camera = make(true);
    ASSERT_TRUE(spinUntil([&] { return ready(camera); }));
    EXPECT_EQ(camera->cameraWidth(), 720);
    EXPECT_EQ(camera->cameraHeight(), 1280);
    EXPECT_TRUE(camera->privatePart()->frameRotated());
    const AspectRatioItem::NaturalSize size = camera->naturalSize();
    EXPECT_TRUE(size.present);
    EXPECT_EQ(size.width, 1280);
    EXPECT_EQ(size.height, 720);
}

namespace {

fs::path scratch(const char* name)
{
    const fs::path folder = fs::temp_directory_path() / ("kivo-camera-" + std::to_string(getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

} // namespace

// Stills: "<gallery>-<date>.jpg", the bare date without a gallery, the
// source's colour; nothing without a session.
TEST_F(Cameras, StillsGoToTheDesktopFolder)
{
    const fs::path config = scratch("config");
    const fs::path desktop = scratch("desktop");
    std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << desktop.string() << "\"\n";
    const char* saved = getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    KDateTime::setNowOverride(KDateTime(2026, 12, 18, 9, 7, 10));

    EXPECT_EQ(
        CameraPrivate::stillName(KString("../a/b"), KString("Fri Dec 18 09:07:10 2026")), "b-Fri Dec 18 09:07:10 2026");
    Camera* camera = make(true);
    ASSERT_TRUE(spinUntil([&] { return ready(camera); }));
    camera->saveToGallery(KString("abc"));
    camera->saveToGallery(KString());
    const fs::path named = desktop / "abc-Fri Dec 18 09:07:10 2026.jpg";
    const fs::path bare = desktop / "Fri Dec 18 09:07:10 2026.jpg";
    EXPECT_TRUE(spinUntil([&] { return fs::exists(named) && fs::exists(bare); }));
    std::string bytes;
    {
        std::ifstream in(named, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    bool alpha = false;
    ASSERT_TRUE(ImageCodec::decode(bytes.data(), bytes.size(), pixels, width, height, alpha).ok());
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    const auto* centre = reinterpret_cast<const uint8_t*>(&pixels[size_t(height / 2) * width + width / 2]);
    // Red, whichever byte order the decoder keeps: one channel high, two low.
    int high = 0, low = 0;
    for (int i = 0; i < 3; ++i) {
        high += centre[i] > 220;
        low += centre[i] < 35;
    }
    EXPECT_EQ(high, 1);
    EXPECT_EQ(low, 2);
    std::free(pixels);

    // No device: no session, no file.
    drainQueue();
    setSource("none");
    Camera* none = make(true);
    drainQueue();
    none->saveToGallery(KString("none"));
    drainQueue();
    EXPECT_EQ(none->status(), Camera::Loading);
    EXPECT_FALSE(fs::exists(desktop / "none-Fri Dec 18 09:07:10 2026.jpg"));

    KDateTime::setNowOverride(KDateTime());
    if (saved)
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(config.parent_path());
}
