/*
 * Runs the global texture loader against a live GL context and small drives that decide when and
 * how a fetch is answered: at once, when released, or through a stored callback. A test loads
 * handles from such a drive, lets waitForIdle or installFinished bring finished work back to its
 * own thread, then checks state, size, GL names and notifications. The loader, the trace sink, the
 * clock and the notified list outlive a single test, so tests clear them or set them back. Handles
 * and records have to be gone, or the loader idle, before a drive is released.
 */
#include "core/eventloop/event_loop.h"
#include "core/fs/builtin_drive.h"
#include "core/fs/drive.h"
#include "core/fs/memory_drive.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "core/image/platform/image_codec.h"
#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/vector_texture.h"
#include "runtime/textures/texture.h"
#include "runtime/textures/texture_frame_uses.h"
#include "runtime/textures/texture_loader.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Encodes a one-colour PNG. The fill is read as RGBA bytes in memory, so on a little-endian
// machine 0xFF0000FF is opaque red and 0xFF00FF00 opaque green.
std::string pngOf(int width, int height, uint32_t fill)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), fill);
    std::string out;
    EXPECT_TRUE(
        ImageCodec::encodePng(pixels.data(), uint32_t(width), uint32_t(height), ImageCodec::Alpha::Straight, out));
    return out;
}

// A drive of files in a map that counts what it is asked; a path listed in
// blocked waits until released.
class CountingDrive : public FS::Drive {
public:
    CountingDrive() : FS::Drive(0) { }
    PackFile::Content file(const KString& path) override
    {
        // Counted before the wait below, so a test can see that a blocked fetch has started. The
        // counter is atomic because tests poll it without the mutex.
        ++fetches;
        const std::string key = path.toStdString();
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (key == blocked) {
                released.wait(lock, [&] { return !blocking; });
            }
        }
        // The map is read outside the lock, so tests fill it before the first load. An unknown
        // path gives a default Content, which the loader turns into a failed texture.
        auto it = files.find(key);
        return it == files.end() ? PackFile::Content() : it->second;
    }
    void release_blocked()
    {
        {
            // The flag changes under the mutex, so a worker between testing it and going to sleep
            // cannot miss the wake-up. It is not set again, so later reads of the blocked path
            // pass straight through.
            std::lock_guard<std::mutex> lock(mutex);
            blocking = false;
        }
        released.notify_all();
    }

    std::map<std::string, PackFile::Content> files;
    std::atomic<int> fetches{0};
    std::string blocked;
    bool blocking = true;
    std::mutex mutex;
    std::condition_variable released;
};

// Drops the test's reference to a drive at the end of the scope. Declare it before the Texture
// handles: locals are destroyed in reverse order, so the handles then go before the drive's
// reference does.
struct DriveRef {
    explicit DriveRef(FS::Drive* d) : drive(d) { }
    ~DriveRef() { drive->release(); }
    FS::Drive* drive;
};

// Guards appends to the trace, which may come from loader threads. The tests read the list without
// it, and so only when no load is running.
std::mutex traceMutex;
std::vector<std::string> traced;

// A negative success marks a step without an outcome and adds nothing to its name; 0 adds " false"
// and a positive value " true". So "texture.ready" with 1 is stored as "texture.ready true".
void recordTrace(const Texture::SharedData*, const char* step, int success)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    traced.push_back(std::string(step) + (success < 0 ? "" : success ? " true" : " false"));
}

// Handle addresses in the order they were told. There is no lock here, so notifications have to
// arrive on the thread that runs the test.
std::vector<Texture*> notified;
void recordNotify(Object*, Texture* handle)
{
    notified.push_back(handle);
}

// Starts the loader on the test context before each test. A failed ASSERT in SetUp keeps the test
// body from running without GL.
class TextureLoading : public testing::Test {
protected:
    void SetUp() override
    {
        context = pixelTestContext();
        ASSERT_TRUE(context);
        ASSERT_TRUE(TextureLoader::global().startGL(context));
        notified.clear();
    }
    // A job still running here would show up in the next test's pending count and could still be
    // using a drive, so going idle is part of passing.
    void TearDown() override { EXPECT_TRUE(TextureLoader::global().waitForIdle(5000)); }

    GLContext* context = nullptr;
};

// Zero is answered without asking GL. The call goes to the driver itself, so the context must be
// current on the calling thread.
bool isTexture(uint32_t name)
{
    return name && GLApi::driver().glIsTexture(name);
}

// Waits (polling) until the loader's thread has deleted the texture.
bool becomesDeleted(uint32_t name)
{
    // Gives up after 2000 turns of at least a millisecond each, about two seconds, and then
    // reports failure instead of hanging.
    for (int i = 0; i < 2000; ++i) {
        GLApi::driver().glFinish();
        if (!GLApi::driver().glIsTexture(name))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

// Checks what makes two loads the same: drive, path and hints together. Equal loads join one
// record and one job, and a different hint string splits them.
TEST_F(TextureLoading, SameFileAndHintsShareOneRecord)
{
    PackFile pack;
    pack.appendData("a.png", KString::fromLatin1(pngOf(30, 20, 0xFF0000FFu)), 0);
    DriveRef memory(new MemoryDrive(pack.image()));
    Texture first, second;
    ASSERT_TRUE(first.load(memory.drive, "a.png", nullptr, recordNotify));
    ASSERT_TRUE(second.load(memory.drive, "a.png", nullptr, recordNotify));
    EXPECT_EQ(first.shared(), second.shared());
    // Two loads but one job: the second joined the record while the first was still loading.
    EXPECT_EQ(TextureLoader::global().pendingJobs(), 1);
    EXPECT_TRUE(first.isLoading());
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    // Both handles are told about the one result, in the order in which they were loaded.
    EXPECT_EQ(notified, (std::vector<Texture*>{&first, &second}));
    EXPECT_EQ(first.width(), 30);
    EXPECT_EQ(first.height(), 20);
    EXPECT_TRUE(isTexture(first.glTexture(1)));
    EXPECT_TRUE(Texture::isCached(memory.drive, "a.png"));

    // Loaded after the first is ready: ready at once, no job.
    Texture third;
    ASSERT_TRUE(third.load(memory.drive, "a.png", nullptr));
    EXPECT_TRUE(third.isReady());
    EXPECT_EQ(TextureLoader::global().pendingJobs(), 0);
    EXPECT_EQ(TextureLoader::global().mainThreadDecodes(), 0);
    EXPECT_GT(TextureLoader::global().loaderDecodes(), 0);

    // Other hints: a record and a job of their own.
    auto* counting = new CountingDrive;
    DriveRef countingRef(counting);
    counting->files["b.png"] = PackFile::Content(KString::fromLatin1(pngOf(300, 200, 0xFF00FF00u)));
    Texture plain, limited;
    plain.load(counting, "b.png", nullptr);
    // The limit of 150 halves the width of 300, and the height follows from 200 to 100 to keep the
    // shape.
    limited.load(counting, "b.png", nullptr, nullptr, "maxTextureWidth = 150");
    EXPECT_NE(plain.shared(), limited.shared());
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    // Two fetches for one path: records with different hints do not share the bytes they read
    // either.
    EXPECT_EQ(counting->fetches.load(), 2);
    EXPECT_EQ(plain.width(), 300);
    EXPECT_EQ(limited.width(), 150);
    EXPECT_EQ(limited.height(), 100);
}

// A handle keeps its owner bits and its record in one word. Loading, resetting and moving may
// change the record part but must leave the bits as they were.
TEST_F(TextureLoading, HandlesKeepTheirOwnerBitsAndMove)
{
    auto* drive = new CountingDrive;
    DriveRef ref(drive);
    drive->files["c.png"] = PackFile::Content(KString::fromLatin1(pngOf(4, 4, 0xFFFFFFFFu)));
    Texture handle;
    handle.setOwnerBits(3);
    EXPECT_TRUE(handle.isEmpty());
    // A null drive and an empty path are both refused by the return value, without starting a
    // load.
    EXPECT_FALSE(handle.load(nullptr, "c.png", nullptr));
    EXPECT_FALSE(handle.load(drive, "", nullptr));
    ASSERT_TRUE(handle.load(drive, "c.png", nullptr));
    EXPECT_EQ(handle.ownerBits(), 3u);
    EXPECT_FALSE(handle.isEmpty());
    handle.reset();
    // With the record gone the word holds just the owner bits, hence 3 and not 0.
    EXPECT_EQ(handle.word(), 3u);
    EXPECT_FALSE(handle.isReady());
    EXPECT_EQ(handle.source(), KString());
    ASSERT_TRUE(handle.load(drive, "c.png", nullptr, recordNotify));
    // Moved while the load is still running. The record and its registered notification go to the
    // new handle, while the old one keeps its own bits, which is why it is read again after the
    // move.
    Texture moved(std::move(handle));
    EXPECT_EQ(handle.word(), 3u);
    EXPECT_EQ(moved.source(), KString("c.png"));
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    // The notification reaches the handle where it now lives.
    EXPECT_EQ(notified, std::vector<Texture*>{&moved});
    EXPECT_TRUE(moved.isReady());
}

// Follows one record through its ways of staying alive: the handle's use, the last recorded
// frame's use, and after both the cache, until a purge disposes of it.
TEST_F(TextureLoading, TheLastFrameKeepsADeadItemsTexture)
{
    auto* drive = new CountingDrive;
    DriveRef ref(drive);
    drive->files["d.png"] = PackFile::Content(KString::fromLatin1(pngOf(8, 8, 0xFF123456u)));
    auto* item = new Texture;
    ASSERT_TRUE(item->load(drive, "d.png", nullptr));
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    Texture::SharedData* shared = item->shared();
    const uint32_t name = item->glTexture(1);
    ASSERT_TRUE(isTexture(name));
    // Keeps the record's memory readable after the purge. A reference is not a use: the purge
    // below still disposes of the record while this one is held.
    shared->ref(); // the test's look at the record

    std::vector<const void*> root;
    // The same root goes into both calls. The first call lists the record as drawn; the second,
    // with an empty list, ends that use.
    TextureFrameUses::frameRecorded(root, {shared}); // frame N drew it
    delete item; // its item dies
    EXPECT_TRUE(shared->isAlive());
    EXPECT_FALSE(shared->state & Texture::Disposed);
    EXPECT_TRUE(isTexture(name));
    TextureFrameUses::frameRecorded(root, {}); // N + 1 recorded without it
    // Unused now, it waits in the cache for a purge.
    EXPECT_FALSE(shared->state & Texture::Disposed);
    EXPECT_TRUE(Texture::isCached(drive, "d.png"));
    // With 1 the purge takes an unused record however recently it was released; the timed policy,
    // run with 0, would pass over one released under a second ago.
    TextureLoader::global().purge(1);
    EXPECT_TRUE(shared->state & Texture::Disposed);
    EXPECT_FALSE(Texture::isCached(drive, "d.png"));
    // Disposing of the record comes first and the GL name goes later on another thread, so this
    // has to poll.
    EXPECT_TRUE(becomesDeleted(name));
    shared->deref();
}

TEST_F(TextureLoading, BuiltinAtlasImagesAreReadyAtOnce)
{
    setTextureTraceSink(recordTrace);
    traced.clear();
    // Stands in for the atlas lookup with fixed numbers that the checks below can recognise. It
    // reports success only for a non-null record.
    Texture::setAtlasResolver([](const void* record, Texture::AtlasEntry* out) {
        out->texture = 77;
        out->width = 25;
        out->height = 28;
        out->uMin = 0.25f;
        out->uMax = 0.5f;
        return record != nullptr;
    });
    auto* builtin = new BuiltinDrive;
    DriveRef ref(builtin);
    const KString path(":/Apple/$System/SearchBarSearch");
    // Makes sure the built-in file has section 4, the one this test depends on, before anything is
    // loaded from it.
    ASSERT_NE(builtin->file(path).pointer(4), nullptr);
    Texture icon;
    ASSERT_TRUE(icon.load(builtin, path, nullptr));
    EXPECT_TRUE(icon.isReady());
    EXPECT_EQ(icon.width(), 25);
    // The resolver gave one texture, and the handle returns it for an argument of 2 as well.
    EXPECT_EQ(icon.glTexture(2), 77u);
    EXPECT_FLOAT_EQ(icon.textureRange().uMin, 0.25f);
    EXPECT_EQ(TextureLoader::global().pendingJobs(), 0);
    // Just these two steps: the image becomes ready inside load, with no fetch, decode or upload
    // step between them.
    EXPECT_EQ(traced, (std::vector<std::string>{"texture.created", "texture.ready true"}));
    EXPECT_TRUE(Texture::isCached(builtin, path));
    icon.reset(); // atlas data counts as in use: no purge takes it
    TextureLoader::global().purge(1);
    EXPECT_TRUE(Texture::isCached(builtin, path));
    // The resolver and the trace sink are global. Left in place, they would give later tests
    // texture 77 and go on filling the trace.
    Texture::setAtlasResolver(nullptr);
    setTextureTraceSink(nullptr);
}

// Picture records of the built-in drive become the paint layer's vector
// pictures, ready at once at their design size; with no maker installed such
// an image fails with one line.
TEST_F(TextureLoading, BuiltinPicturesAreReadyVectorPicturesOrFailWithoutAMaker)
{
    auto* builtin = new BuiltinDrive;
    DriveRef ref(builtin);
    const KString more(":/Apple/TabBar/more");
    ASSERT_NE(builtin->file(more).pointer(5), nullptr);
    Texture picture;
    ASSERT_TRUE(picture.load(builtin, more, nullptr));
    ASSERT_TRUE(picture.isReady());
    ASSERT_NE(picture.vectorTexture(), nullptr);
    EXPECT_EQ(picture.vectorTexture()->kind(), VectorTexture::TabBarMore);
    EXPECT_EQ(std::make_pair(int32_t(picture.width()), int32_t(picture.height())),
        VectorTexture::designSize(VectorTexture::TabBarMore));
    EXPECT_EQ(TextureLoader::global().pendingJobs(), 0);

    // The setter returns the maker it replaces, which is kept so it can be installed again. Losing
    // it would make picture loads in later tests fail.
    const Texture::VectorPictureMaker maker = Texture::setVectorPictureMaker(nullptr);
    ASSERT_NE(maker, nullptr);
    testing::internal::CaptureStderr();
    Texture unmade;
    // Another picture than before on purpose: the first already has a ready record, and loading it
    // again would share that one without asking for a maker.
    unmade.load(builtin, KString(":/Apple/TabBar/history"), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    // Installed again before the checks, so the maker is back whatever they find.
    Texture::setVectorPictureMaker(maker);
    EXPECT_FALSE(unmade.isReady());
    EXPECT_EQ(unmade.vectorTexture(), nullptr);
    EXPECT_NE(log.find("is a picture and no vector painter is set up"), std::string::npos) << log;
    // Counts line ends, so a second message of whatever wording would fail here as well.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Two kinds of failure, bytes that do not decode and a path with no file, followed by the full
// step list of a load that works.
TEST_F(TextureLoading, BadFilesFailAndTheirStepsAreTraced)
{
    setTextureTraceSink(recordTrace);
    traced.clear();
    auto* drive = new CountingDrive;
    DriveRef ref(drive);
    drive->files["bad.png"] = PackFile::Content(KString("not an image"));
    drive->files["good.png"] = PackFile::Content(KString::fromLatin1(pngOf(2, 2, 0xFF000000u)));
    Texture bad, missing, good;
    bad.load(drive, "bad.png", nullptr, recordNotify);
    missing.load(drive, "missing.png", nullptr, recordNotify);
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    EXPECT_TRUE(bad.isFailed());
    EXPECT_TRUE(missing.isFailed());
    // A failed texture reports zero for its size and its GL name, so callers can read both without
    // checking the state first.
    EXPECT_EQ(bad.width(), 0);
    EXPECT_EQ(bad.glTexture(1), 0u);
    // Failing is told like success, once for each handle.
    EXPECT_EQ(notified.size(), 2u);
    // Drops the steps of the two failed loads, so that the list below belongs to good.png alone.
    traced.clear();
    good.load(drive, "good.png", nullptr);
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    EXPECT_EQ(traced,
        (std::vector<std::string>{"texture.created", "texture.data.loading", "texture.data.ready",
            "texture.image.loading", "texture.image.decoded", "texture.gpu.uploading", "texture.gpu.ready",
            "texture.ready true"}));
    setTextureTraceSink(nullptr);
}

// Three ways in which a fetch and its texture come apart: the texture is disposed before the
// answer, another drive is stuck meanwhile, or the answer comes after the timeout.
TEST_F(TextureLoading, DisposedAndUnansweredJobsEndFailed)
{
    auto* stuck = new CountingDrive;
    DriveRef stuckRef(stuck);
    stuck->blocked = "slow.png";
    stuck->files["slow.png"] = PackFile::Content(KString::fromLatin1(pngOf(4, 4, 0xFFFFFFFFu)));
    auto* other = new CountingDrive;
    DriveRef otherRef(other);
    other->files["quick.png"] = PackFile::Content(KString::fromLatin1(pngOf(4, 4, 0xFFFFFFFFu)));

    // A texture disposed while its fetch waits ends Failed when it returns.
    auto* disposed = new Texture;
    disposed->load(stuck, "slow.png", nullptr);
    Texture::SharedData* shared = disposed->shared();
    shared->ref();
    // Waits until the worker is inside the drive's file(), so the texture is disposed during the
    // fetch and not before it.
    for (int i = 0; i < 5000 && stuck->fetches.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(stuck->fetches.load(), 1);
    delete disposed;
    // Deleting the handle only ends its use; the record stays in the cache, still loading, until
    // this purge disposes of it.
    TextureLoader::global().purge(1);
    EXPECT_TRUE(shared->state & Texture::Disposed);

    // A stuck drive holds neither the loader's thread nor other fetches.
    Texture quick;
    quick.load(other, "quick.png", nullptr);
    // Waited for by its state, not a fixed time: a loaded machine may take
    // longer than any short wait, while the stuck fetch keeps the loader busy.
    for (int i = 0; i < 5000 && !quick.isReady(); ++i)
        ASSERT_FALSE(TextureLoader::global().waitForIdle(1));
    EXPECT_TRUE(quick.isReady());
    ASSERT_FALSE(TextureLoader::global().waitForIdle(50));
    stuck->release_blocked();
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    EXPECT_EQ(shared->settledState(), Texture::Failed);
    // The bytes did arrive in the end, but for a disposed record they must not become GPU data.
    EXPECT_FALSE(shared->hasGPUData());
    shared->deref();

    // A drive that never answers: Failed after the fetch timeout.
    auto* never = new CountingDrive;
    never->blocked = "never.png";
    // Shortened so the test need not sit out a long timeout. The setting belongs to the global
    // loader, so it is raised again below.
    TextureLoader::global().setFetchTimeout(50);
    Texture waiting;
    waiting.load(never, "never.png", nullptr, recordNotify);
    // waitForIdle cannot serve here, because the fetch stays open and the loader would not become
    // idle. The loop installs by hand until the handle settles.
    for (int i = 0; i < 5000 && !waiting.isSettled(); ++i) {
        TextureLoader::global().installFinished();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A timed-out job no longer counts as pending, although its worker is still inside the drive.
    // That is why waitForIdle fails further down while this is already 0.
    EXPECT_EQ(TextureLoader::global().pendingJobs(), 0);
    EXPECT_TRUE(waiting.isFailed());
    EXPECT_EQ(notified, std::vector<Texture*>{&waiting});
    TextureLoader::global().setFetchTimeout(30000);
    waiting.reset();
    EXPECT_FALSE(TextureLoader::global().waitForIdle(50)); // its fetch is still out
    never->release_blocked(); // the worker returns; the loader drops the job
    EXPECT_TRUE(TextureLoader::global().waitForIdle(5000));
    // Released by hand and last: until the loader is idle, the worker may still be running inside
    // this drive.
    never->release();
}

// Reads texels back from GL to check padding, mipmaps and tiles, which sizes and states alone
// would not show.
TEST_F(TextureLoading, UploadsPixelsMipmapsAndTiles)
{
    auto* drive = new CountingDrive;
    DriveRef ref(drive);
    drive->files["red.png"] = PackFile::Content(KString::fromLatin1(pngOf(3, 3, 0xFF0000FFu)));
    PackFile::Content tiled = PackFile::Content::sections(KString());
    tiled.appendSection(0, KString::fromLatin1(pngOf(40, 20, 0xFF00FF00u)));
    const uint32_t header[3] = {0x80, 0, 0};
    // The length is given because the header contains zero bytes, where a string built from a bare
    // pointer would end.
    tiled.appendSection(2, KString(reinterpret_cast<const char*>(header), 12));
    drive->files["tiled.png"] = tiled;
    TextureLoader::global().setRemoteDrive(drive); // mipmapped and padded, as remote images are
    Texture red, tiles;
    red.load(drive, "red.png", nullptr);
    tiles.load(drive, "tiled.png", nullptr);
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    TextureLoader::global().setRemoteDrive(nullptr);

    ASSERT_TRUE(red.isReady());
    const Texture::Range range = red.textureRange();
    // The 3x3 image sits in a 4x4 texture, so only 3/4 = 0.75 of it is picture in each direction.
    EXPECT_FLOAT_EQ(range.uMax, 0.75f);
    EXPECT_FLOAT_EQ(range.vMax, 0.75f);
    const GLApi& gl = GLApi::driver();
    using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    using GetLevel = void (*)(GLenum, GLint, GLenum, GLint*);
    auto getTexImage = reinterpret_cast<GetTexImage>(GLContext::getProcAddress("glGetTexImage"));
    auto getLevel = reinterpret_cast<GetLevel>(GLContext::getProcAddress("glGetTexLevelParameteriv"));
    // The two functions are looked up by name at run time, and a failed lookup gives null, so they
    // are checked before the first call.
    ASSERT_TRUE(getTexImage && getLevel);
    gl.glBindTexture(GL_TEXTURE_2D, red.glTexture(1));
    GLint w = 0, w2 = 0;
    getLevel(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    // Level 2 of a texture 4 wide is 4, 2, 1: one texel. It shows that the mipmap chain was
    // uploaded to its end.
    getLevel(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &w2);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(w2, 1);
    uint32_t level0[16] = {};
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0);
    EXPECT_EQ(level0[0], 0xFF0000FFu);
    // Index 3 is the fourth texel of the first row, one past the image's width of 3.
    EXPECT_EQ(level0[3], 0u); // padding
    uint32_t level1[4] = {};
    getTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1);
    EXPECT_EQ(level1[0], 0xFF0000FFu);
    // This texel averages columns 2 and 3 of the first two rows: two red texels and two empty
    // ones. Red and alpha both come to 255 / 2 = 127, or 0x7F.
    EXPECT_EQ(level1[1], 0x7F00007Fu); // half red, half padding
    gl.glBindTexture(GL_TEXTURE_2D, 0);

    ASSERT_TRUE(tiles.isReady());
    const Texture::SharedData* t = tiles.shared();
    ASSERT_TRUE(t->tiles);
    ASSERT_EQ(t->tiles->size(), 2u);
    // The 40 pixels of width are cut at 32, and 32 / 40 = 0.8. The second tile starts there and
    // holds the remaining 8, and a vMax of 1 means there is one row of tiles.
    EXPECT_FLOAT_EQ((*t->tiles)[0].uMax, 0.8f);
    EXPECT_FLOAT_EQ((*t->tiles)[1].uMin, 0.8f);
    EXPECT_FLOAT_EQ((*t->tiles)[1].vMax, 1.0f);
    EXPECT_TRUE(isTexture((*t->tiles)[1].texture));
    // A tiled image has no texture of its own beside the tiles. Its byte size still counts the
    // whole picture: 40 * 20 * 4 = 3200.
    EXPECT_EQ(t->texture, 0u);
    EXPECT_EQ(t->byteSize, 40 * 20 * 4);
}

TEST_F(TextureLoading, RemoteAnswersArriveLaterWithProgress)
{
    // A drive that answers as the HTTP drive does: progress first, the body
    // later from a thread of its own.
    class LaterDrive : public FS::Drive {
    public:
        LaterDrive() : FS::Drive(0) { }
        void remoteFile(const KString&, EventLoop*, std::function<void(const PackFile::Content&)> onContent,
            std::function<void(float)> onProgress) override
        {
            onProgress(0.5f);
            // Stored before asked is set. The test waits for the flag and then calls pending from
            // another thread, so the reverse order could let it call an empty function.
            pending = std::move(onContent);
            asked = true;
        }
        std::function<void(const PackFile::Content&)> pending;
        std::atomic<bool> asked{false};
    };
    auto* drive = new LaterDrive;
    DriveRef ref(drive);
    Texture texture;
    texture.load(drive, "remote.png", nullptr);
    for (int i = 0; i < 5000 && !drive->asked.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(drive->asked.load());
    // Progress is reported on the fetching side and reaches the handle only with an install, so
    // one is run before it is read.
    TextureLoader::global().installFinished();
    EXPECT_TRUE(texture.isLoading());
    // Compared with a tolerance because progress is kept as an integer and cut off, so 0.5 comes
    // back slightly smaller.
    EXPECT_NEAR(texture.progress(), 0.5f, 0.001f);
    // Answers from a thread that is neither the test's nor the loader's. Joining it first means
    // the content has been handed over before the wait for idle begins.
    std::thread answer([&] { drive->pending(PackFile::Content(KString::fromLatin1(pngOf(6, 4, 0xFF00FF00u)))); });
    answer.join();
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    EXPECT_TRUE(texture.isReady());
    EXPECT_FLOAT_EQ(texture.progress(), 1.0f);
    EXPECT_EQ(texture.width(), 6);
}

// Covers images that come without a drive or path: no fetch, no place in the cache, and so no
// purge needed to free them.
TEST_F(TextureLoading, ImagesMadeInMemoryUploadWithoutAFetch)
{
    Texture empty;
    EXPECT_FALSE(empty.loadImage(KImage(), nullptr));
    KImage image(5, 3, KImage::Format_ARGB32);
    // Half transparent, so the upload must not mark the texture as opaque.
    image.fill(Color::fromRgbF(1, 0, 0, 0.5f));
    Texture texture;
    ASSERT_TRUE(texture.loadImage(image, nullptr, recordNotify));
    EXPECT_TRUE(texture.isLoading());
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    ASSERT_TRUE(texture.isReady());
    EXPECT_EQ(texture.width(), 5);
    EXPECT_EQ(texture.height(), 3);
    EXPECT_FALSE(texture.shared()->flags & Texture::Data::Opaque);
    EXPECT_TRUE(isTexture(texture.glTexture(1)));
    EXPECT_EQ(notified, std::vector<Texture*>{&texture});
    EXPECT_EQ(TextureLoader::global().find(KString(), 0, KString()), nullptr);
    const uint32_t name = texture.glTexture(1);
    texture.reset();
    // No purge is needed, unlike with a texture loaded from a path: the cache does not hold this
    // record, so ending the last use is enough to delete the texture.
    EXPECT_TRUE(becomesDeleted(name));
}

namespace {

// A drive that reports the given progress steps, then waits until released
// before it delivers its one file.
class SteppingDrive : public FS::Drive {
public:
    SteppingDrive() : FS::Drive(0) { }
    void remoteFile(const KString&, EventLoop*, std::function<void(const PackFile::Content&)> onContent,
        std::function<void(float)> onProgress) override
    {
        for (float step : steps)
            onProgress(step);
        // Set after the last step, so a test that sees it knows that all steps have been reported.
        reported.store(true);
        std::unique_lock<std::mutex> lock(mutex);
        // Blocks the calling thread, so this drive works only where fetches run off the test's
        // thread; otherwise deliver() would not be reached.
        released.wait(lock, [&] { return go; });
        onContent(content);
    }
    void deliver()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        released.notify_all();
    }
    std::vector<float> steps;
    PackFile::Content content;
    std::atomic<bool> reported{false};
    bool go = false;
    std::mutex mutex;
    std::condition_variable released;
};

TEST_F(TextureLoading, ProgressWhileTheBytesArriveIsStoredAndTold)
{
    auto* drive = new SteppingDrive;
    drive->steps = {0.25f, 0.5f};
    drive->content = PackFile::Content(KString::fromLatin1(pngOf(4, 4, 0xFF0000FFu)));
    Texture texture;
    ASSERT_TRUE(texture.load(drive, "stepped.png", nullptr, recordNotify));
    for (int i = 0; i < 5000 && !drive->reported.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Both steps came in before this install, so only the newer one shows, with one notification
    // for the two. 0.5 * 65535 is 32767.5, stored as 32767.
    TextureLoader::global().installFinished();
    EXPECT_TRUE(texture.isLoading());
    EXPECT_EQ(texture.shared()->progress, 32767); // 0.5 truncated
    EXPECT_EQ(notified, std::vector<Texture*>{&texture});
    TextureLoader::global().installFinished(); // no change: nobody is told
    EXPECT_EQ(notified.size(), 1u);
    drive->deliver();
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    EXPECT_TRUE(texture.isReady());
    EXPECT_EQ(texture.progress(), 1.0f);
    // One notification for the progress and one for becoming ready.
    EXPECT_EQ(notified.size(), 2u);
    texture.reset();
    drive->release();
}

} // namespace

namespace {

// Nanoseconds, as the host clock gives them. The tests think in milliseconds and multiply by
// 1000000.
int64_t fakeNowNs = 0;
int64_t fakeClock()
{
    return fakeNowNs;
}

// Cached records of a size, released at given times (ms); none has GPU data.
struct CachedRecords {
    std::vector<Texture::SharedData*> records;
    ~CachedRecords()
    {
        // Purging first takes the unused records out of the loader; only then are the test's own
        // references dropped. A record still in use would be left behind, so its use has to be
        // ended before this runs.
        TextureLoader::global().purge(1);
        for (Texture::SharedData* s : records)
            s->deref();
    }
    // Puts a ready record straight into the loader's cache, without a file or a load. With used
    // set, the creator's use is kept and releasedMs is ignored.
    Texture::SharedData* add(const char* path, int64_t bytes, int64_t releasedMs, bool used = false)
    {
        auto* s = new Texture::SharedData;
        s->path = KString(path);
        s->driveId = -77;
        s->state = uint16_t(Texture::Ready | Texture::FromPath | Texture::Evictable);
        s->byteSize = bytes;
        TextureLoader::global().insert(s);
        // Without this reference a purge could free the record while the test still wants to read
        // its state.
        s->ref(); // the test's look
        records.push_back(s);
        if (!used) {
            // The clock is set before the release because the release time is taken from it. It
            // stays there afterwards, so tests set the time again before they purge.
            fakeNowNs = releasedMs * 1000000;
            s->releaseUse(); // the creator's use
        }
        return s;
    }
};

TEST(TexturePurge, TheTimedPolicyKeepsTheRecentlyReleasedWithinTheBudget)
{
    Canvas::setHostClock(fakeClock);
    constexpr int64_t MiB = int64_t(1) << 20;
    const int64_t base = 10000000; // ms
    // A run at a later time first, as a purge on the real clock of a machine
    // up for hours leaves: the policy still runs when the clock reads earlier.
    fakeNowNs = (base + 1000000000) * 1000000;
    TextureLoader::global().purge(0);
    {
        // 70 MiB released 2 to 8 s ago: the 4 newest (40 MiB) stay.
        CachedRecords r;
        std::vector<Texture::SharedData*> seven;
        // Releases run from 8 seconds ago for i = 0 to 2 seconds ago for i = 6, so a lower index
        // is older and goes first.
        for (int i = 0; i < 7; ++i)
            seven.push_back(r.add(("seven" + std::to_string(i)).c_str(), 10 * MiB, base - 8000 + 1000 * i));
        Texture::SharedData* fresh = r.add("fresh", 100 * MiB, base - 500); // under a second: skipped
        Texture::SharedData* old = r.add("old", 1, base - 600000); // ten minutes: goes
        Texture::SharedData* used = r.add("used", 500 * MiB, 0, true);
        fakeNowNs = base * 1000000;
        uint64_t sums[2] = {0, 0};
        TextureLoader::global().memoryUsage(sums);
        // The first sum is memory in use, the second memory released but kept: 70 + 100 MiB and
        // the one byte of old. Lower bounds are used because the global loader may hold other
        // records too.
        EXPECT_GE(sums[0], uint64_t(500 * MiB));
        EXPECT_GE(sums[1], uint64_t(170 * MiB + 1));
        TextureLoader::global().purge(0);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(bool(seven[size_t(i)]->state & Texture::Disposed), i < 3) << i;
        EXPECT_FALSE(fresh->state & Texture::Disposed);
        EXPECT_TRUE(old->state & Texture::Disposed);
        EXPECT_FALSE(used->state & Texture::Disposed);
        EXPECT_EQ(TextureLoader::global().find(KString("seven0"), -77, KString()), nullptr);

        // 500 ms later the policy does not run.
        Texture::SharedData* later = r.add("later", 1, base - 700000);
        fakeNowNs = (base + 500) * 1000000;
        TextureLoader::global().purge(0);
        EXPECT_FALSE(later->state & Texture::Disposed);
        // Ends the last use, so that the purge in the destructor of r can take this record as
        // well.
        used->releaseUse();
    }
    {
        // 50 MiB in the same window: within the budget, nothing goes.
        CachedRecords r;
        std::vector<Texture::SharedData*> five;
        for (int i = 0; i < 5; ++i)
            five.push_back(r.add(("five" + std::to_string(i)).c_str(), 10 * MiB, base + 10000 + 1000 * i));
        // These were released 6 to 10 seconds before this time, and the last run of the policy is
        // about 20 seconds back, so it runs again.
        fakeNowNs = (base + 20000) * 1000000;
        TextureLoader::global().purge(0);
        for (Texture::SharedData* s : five)
            EXPECT_FALSE(s->state & Texture::Disposed);
    }
    Canvas::setHostClock(nullptr);
}

} // namespace

namespace {

// A drive that keeps every fetch open until the test answers it.
class HoldingDrive : public FS::Drive {
public:
    HoldingDrive() : FS::Drive(0) { }
    void remoteFile(const KString& path, EventLoop*, std::function<void(const PackFile::Content&)> onContent,
        std::function<void(float)>) override
    {
        // Stores the callback and returns, so no worker is blocked by an open fetch. Both lists
        // grow under one lock, which keeps answers[i] the answer to started[i].
        std::lock_guard<std::mutex> lock(mutex);
        started.push_back(path.toStdString());
        answers.push_back(std::move(onContent));
    }
    size_t startedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started.size();
    }
    // Waits until n fetches have started (or a second passed).
    size_t waitFor(size_t n)
    {
        for (int i = 0; i < 1000 && startedCount() < n; ++i) {
            TextureLoader::global().installFinished();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A little longer: no more than n may start.
        for (int i = 0; i < 20; ++i) {
            TextureLoader::global().installFinished();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return startedCount();
    }
    void answer(size_t i)
    {
        // The callback is copied under the lock but called outside it. Its answer may let the next
        // fetch start, and remoteFile takes the same mutex, which is not recursive.
        std::function<void(const PackFile::Content&)> done;
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = answers[i];
        }
        // Empty content makes the texture fail, which is enough here: only the order and number of
        // fetches matter.
        done(PackFile::Content());
    }
    std::mutex mutex;
    std::vector<std::string> started;
    std::vector<std::function<void(const PackFile::Content&)>> answers;
};

// Fills one host's queue and answers by hand, so that the order of started paths shows both the
// limit per host and who is taken next.
TEST_F(TextureLoading, FetchesRunFourAtATimePerHostAndWantedTexturesGoFirst)
{
    auto* drive = new HoldingDrive;
    std::vector<std::unique_ptr<Texture>> one, other;
    for (int i = 0; i < 10; ++i) {
        one.push_back(std::make_unique<Texture>());
        one.back()->load(drive, KString::fromLatin1("http://one.test/" + std::to_string(i) + ".png"), nullptr);
    }
    // Ten are loaded but 0 to 3 are started; 4 to 9 wait for a slot.
    EXPECT_EQ(drive->waitFor(4), 4u);
    // Another host has its own four.
    for (int i = 0; i < 2; ++i) {
        other.push_back(std::make_unique<Texture>());
        other.back()->load(drive, KString::fromLatin1("http://two.test/" + std::to_string(i) + ".png"), nullptr);
    }
    EXPECT_EQ(drive->waitFor(6), 6u);
    // A queued texture nobody uses any longer waits behind one still wanted.
    one[4].reset();
    // Frees one slot of host one. Number 4 would be next by age, but its handle was just reset, so
    // 5 is started instead.
    drive->answer(0);
    EXPECT_EQ(drive->waitFor(7), 7u);
    EXPECT_EQ(drive->started[6], "http://one.test/5.png");
    for (size_t i = 1; i < 7; ++i)
        drive->answer(i);
    // The rest of host one follow as slots free up; every fetch ends.
    for (size_t answered = 7; answered < 12; ++answered) {
        drive->waitFor(answered + 1);
        // Has to stop the test when it fails: answer() would otherwise index past the end of the
        // list.
        ASSERT_GT(drive->startedCount(), answered);
        drive->answer(answered);
    }
    EXPECT_TRUE(TextureLoader::global().waitForIdle(5000));
    EXPECT_EQ(drive->started.back(), "http://one.test/4.png"); // the unwanted one last
    // Handles first, then the cached records, and the drive last, since nothing else here holds it
    // for the test.
    one.clear();
    other.clear();
    TextureLoader::global().purge(1);
    drive->release();
}

} // namespace

namespace {

// A drive whose files can be watched; change() calls the watchers of a path
// as a watching drive does on its loop.
class WatchingDrive : public FS::Drive {
public:
    WatchingDrive() : FS::Drive(CanWatch) { }
    bool rawFileExists(const KString& path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return files.count(path.toStdString()) > 0;
    }
    PackFile::Content file(const KString& path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = files.find(path.toStdString());
        return it == files.end() ? PackFile::Content() : PackFile::Content(KString::fromLatin1(it->second));
    }
    void put(const std::string& path, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        files[path] = bytes;
    }
    void addWatcher(const KString& path, const FS::Watcher& watcher) override
    {
        // The watcher list has no lock, unlike the files, so adding, removing and change() belong
        // on one thread.
        watchers.push_back({path.toStdString(), watcher});
    }
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override
    {
        for (auto it = watchers.begin(); it != watchers.end(); ++it) {
            // Path and watcher must both match, and one entry goes per call, so adds and removes
            // have to pair up. A remove without its add fails the test.
            if (it->first == path.toStdString() && it->second == watcher) {
                watchers.erase(it);
                return;
            }
        }
        ADD_FAILURE() << "no watcher to remove for " << path.toStdString();
    }
    void change(const std::string& path)
    {
        // Walks a copy, because a callback may add or remove watchers, for example for a new side
        // file, and that would invalidate the iterators.
        const auto now = watchers;
        for (const auto& [watched, watcher] : now) {
            if (watched == path)
                watcher.callback(this, KString::fromUtf8(watched), watcher.userData);
        }
    }
    std::vector<std::string> watchedPaths() const
    {
        std::vector<std::string> out;
        for (const auto& entry : watchers)
            out.push_back(entry.first);
        return out;
    }

    std::mutex mutex;
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, FS::Watcher>> watchers;
};

// Waits for the reload count to pass before, installing as the frame loop does.
bool reloadedPast(int64_t before)
{
    // The count passed in must be taken before the change is made; otherwise a quick reload would
    // already be included and the wait would run out.
    for (int i = 0; i < 5000; ++i) {
        TextureLoader::global().installFinished();
        if (TextureLoader::global().reloadCount() > before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

// One save is often seen as two changes (the file emptied, then written):
// the second, arriving while the first reload runs, finds the bytes the
// first installed and changes nothing; a later change of its own reloads.
TEST_F(TextureLoading, ASaveSeenAsTwoChangesReloadsOnce)
{
    EventLoop::initMainLoop();
    auto* drive = new WatchingDrive;
    DriveRef ref(drive);
    drive->put("t.png", pngOf(10, 10, 0xFF0000FFu));
    Texture texture;
    ASSERT_TRUE(texture.load(drive, "t.png", nullptr, recordNotify));
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    // One round is not enough, since installing a result may start a follow-up reload. The ASSERT
    // inside leaves only this lambda, not the test.
    auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
            TextureLoader::global().installFinished();
        }
    };
    notified.clear();
    int64_t before = TextureLoader::global().reloadCount();
    drive->put("t.png", pngOf(30, 20, 0xFF00FF00u));
    drive->change("t.png");
    drive->change("t.png"); // the reload it started has not been installed yet
    ASSERT_TRUE(reloadedPast(before));
    settle();
    // Exactly one more: the second change found nothing new, so it neither counted nor told the
    // handle again.
    EXPECT_EQ(TextureLoader::global().reloadCount(), before + 1);
    EXPECT_EQ(notified, std::vector<Texture*>{&texture});
    EXPECT_EQ(texture.width(), 30);

    // Changed again while a reload runs, to other bytes: both are installed.
    notified.clear();
    before = TextureLoader::global().reloadCount();
    drive->put("t.png", pngOf(40, 20, 0xFF00FF00u));
    drive->change("t.png");
    drive->put("t.png", pngOf(50, 20, 0xFF00FF00u));
    drive->change("t.png");
    ASSERT_TRUE(reloadedPast(before));
    settle();
    // Only the final width is checked, not the count: the first reload may already have read the
    // 50-wide file, which leaves nothing for the second to do.
    EXPECT_EQ(texture.width(), 50);
}

namespace {

// A watching drive whose first read of each file waits, after taking the
// bytes, until the test lets it answer.
class GatedDrive : public WatchingDrive {
public:
    PackFile::Content file(const KString& path) override
    {
        // The bytes are taken before the wait, so a put() made while the read is held cannot alter
        // what this read returns.
        PackFile::Content content = WatchingDrive::file(path);
        std::unique_lock<std::mutex> lock(gate);
        // True only for the first read of a path. Later reads, such as the reload's, go through
        // without waiting.
        if (opened.insert(path.toStdString()).second) {
            held.push_back(path.toStdString());
            // One condition variable serves both directions, telling the test that a read is held
            // and the reader that it may go, so both sides wake everyone and test their own
            // condition.
            changed.notify_all();
            changed.wait(lock, [&] { return released.count(path.toStdString()) > 0; });
        }
        return content;
    }
    void waitForRead(const std::string& path)
    {
        std::unique_lock<std::mutex> lock(gate);
        // Gives up after five seconds without saying so; the checks that follow in the test would
        // then show it.
        changed.wait_for(
            lock, std::chrono::seconds(5), [&] { return std::find(held.begin(), held.end(), path) != held.end(); });
    }
    // Hides the drive's release() without arguments for this type. DriveRef still reaches that one
    // because it holds an FS::Drive pointer.
    void release(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(gate);
        released.insert(path);
        changed.notify_all();
    }
    std::mutex gate;
    std::condition_variable changed;
    std::set<std::string> opened, released;
    std::vector<std::string> held;
};

} // namespace

// The files are watched before the first load reads them: a change between
// the read and the install reloads the texture; a change that leaves the
// bytes the load read changes nothing.
TEST_F(TextureLoading, AChangeWhileTheFirstLoadRunsIsNotLost)
{
    EventLoop::initMainLoop();
    auto* drive = new GatedDrive;
    DriveRef ref(drive);
    drive->put("changed.png", pngOf(10, 10, 0xFF0000FFu));
    drive->put("same.png", pngOf(12, 12, 0xFF0000FFu));
    Texture changed, same;
    ASSERT_TRUE(changed.load(drive, "changed.png", nullptr, recordNotify));
    ASSERT_TRUE(same.load(drive, "same.png", nullptr, recordNotify));
    // Both old versions have been read but not delivered from here on, so the changes below fall
    // between read and install.
    drive->waitForRead("changed.png");
    drive->waitForRead("same.png");
    EXPECT_EQ(drive->watchedPaths(), (std::vector<std::string>{"changed.png", "same.png"}));

    const int64_t before = TextureLoader::global().reloadCount();
    drive->put("changed.png", pngOf(30, 20, 0xFF00FF00u));
    drive->change("changed.png");
    drive->change("same.png");
    drive->release("changed.png");
    drive->release("same.png");
    ASSERT_TRUE(reloadedPast(before));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
        TextureLoader::global().installFinished();
    }
    EXPECT_EQ(changed.width(), 30);
    EXPECT_EQ(same.width(), 12);
    // Only changed.png adds to the count. The change of same.png is checked too, but its bytes
    // equal those the load had read.
    EXPECT_EQ(TextureLoader::global().reloadCount(), before + 1);
}

// Takes one watched picture through its life: a new version, a side file appearing, an emptied
// file, and the end of the watch.
TEST_F(TextureLoading, WatchedFilesReloadAndSideFilesJoinTheWatch)
{
    EventLoop::initMainLoop();
    auto* drive = new WatchingDrive;
    DriveRef ref(drive);
    drive->put("w.png", pngOf(10, 10, 0xFF0000FFu));
    Texture first, second;
    ASSERT_TRUE(first.load(drive, "w.png", nullptr, recordNotify));
    ASSERT_TRUE(second.load(drive, "w.png", nullptr, recordNotify));
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    ASSERT_TRUE(first.isReady());
    // Two handles but one watcher, because they share a record.
    EXPECT_EQ(drive->watchedPaths(), std::vector<std::string>{"w.png"});
    // Kept so that the old texture can be looked for after the reload has replaced it.
    const uint32_t oldName = first.glTexture(1);

    // A new picture in the file: both handles show it, the old GPU data goes.
    notified.clear();
    int64_t before = TextureLoader::global().reloadCount();
    drive->put("w.png", pngOf(30, 20, 0xFF00FF00u));
    drive->change("w.png");
    ASSERT_TRUE(reloadedPast(before));
    EXPECT_EQ(first.width(), 30);
    EXPECT_EQ(second.height(), 20);
    EXPECT_EQ(notified, (std::vector<Texture*>{&first, &second}));
    EXPECT_TRUE(becomesDeleted(oldName));

    // A side file made later gets a watcher of its own at the next change,
    // and its own changes reload the picture too.
    drive->put("w.png.kivometa", "{}");
    before = TextureLoader::global().reloadCount();
    // Announced through the picture, since nothing watches the side file yet. The picture's bytes
    // are unchanged, but the new side file is enough for a reload.
    drive->change("w.png");
    ASSERT_TRUE(reloadedPast(before));
    EXPECT_EQ(drive->watchedPaths(), (std::vector<std::string>{"w.png", "w.png.kivometa"}));
    before = TextureLoader::global().reloadCount();
    drive->change("w.png.kivometa");
    ASSERT_TRUE(reloadedPast(before));

    // A file emptied mid-write keeps the picture it had, with no error.
    const unsigned long long errors = KDebug::errorCount();
    drive->put("w.png", "");
    drive->change("w.png");
    ASSERT_TRUE(TextureLoader::global().waitForIdle(5000));
    EXPECT_EQ(first.width(), 30);
    EXPECT_EQ(KDebug::errorCount(), errors);

    // The last handle gone: the texture is disposed and its watchers removed.
    first.reset();
    second.reset();
    TextureLoader::global().purge(1);
    EXPECT_TRUE(drive->watchers.empty());
}
