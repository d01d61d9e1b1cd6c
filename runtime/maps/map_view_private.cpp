#include "runtime/maps/map_view_private.h"

#include "core/eventloop/event_loop.h"
#include "core/file/platform/standard_paths.h"
#include "runtime/maps/map_tile_loader.h"
#include "runtime/maps/map_tile_renderer.h"
#include "runtime/maps/map_tile_template.h"
#include "runtime/maps/map_view.h"
#include "runtime/maps/platform/map_log.h"
#include "runtime/paint/draw_ops/map_tiles.h"
#include "runtime/paint/gl_share_group.h"
#include "vm/object/context.h"
#include "vm/stdlib/project_settings_store.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::atomic<EventLoop*> sMapLoop{nullptr};
std::atomic<int> sTokenState{0};
// Written once, before the map thread starts; never destroyed, since the map
// thread may still read them while the process exits.
std::string& sTemplate = *new std::string;
std::string& sToken = *new std::string;

MapViewPrivate* sAllParts = nullptr; // main thread
std::vector<MapViewPrivate*> sParked; // main thread
bool sParkedScheduled = false;
// Camera states on their way back from the map thread.
std::atomic<int> sAnswersPending{0};

constexpr unsigned kRetryPaintMs = 50;

// The tile source and its token, read once as the map loop is made (on the
// main thread, so that the first paint already knows whether there is a
// source).
void readTileSource()
{
    const char* tiles = std::getenv("KIVO_MAP_TILES");
    const char* token = std::getenv("KIVO_MAP_TOKEN");
    MapViewPrivate::TileSource source;
    if (tiles && *tiles) {
        source = MapViewPrivate::tileSourceFrom(tiles, token ? token : "");
    } else {
        source = MapViewPrivate::tileSourceFrom(
            Ruda::VM::ProjectSettingsStore::read(KString(MapViewPrivate::TilesSetting)).toStdString(),
            Ruda::VM::ProjectSettingsStore::read(KString(MapViewPrivate::TokenSetting)).toStdString());
    }
    if (!source.problem.empty())
        Platform::mapLog(Platform::MapLogSeverity::Error, source.problem);
    sTemplate = source.tileTemplate;
    sToken = source.token;
    sTokenState.store(source.state);
}

// Whether the map thread runs, and whether it has let go of GL after its
// loop ended.
std::atomic<bool> sMapThreadStarted{false};
std::atomic<bool> sMapThreadEnded{false};

// The map thread's last work, after its loop: it gives up its GL state, so
// that its own end leaves nothing of GL to free. libEGL frees every thread's
// record as the process unloads it; a thread ending meanwhile would free its
// record a second time.
void endMapThread()
{
    GLContext::releaseThread();
    sMapThreadEnded.store(true);
    sMapThreadEnded.notify_all();
}

// The application's end and the process's: the map thread finishes the
// frame it draws and lets go of GL; waited for, so that no library it uses
// is unloaded under it.
void stopMapThread()
{
    if (EventLoop* loop = sMapLoop.load(); loop && sMapThreadStarted.load()) {
        loop->quit(true);
        // Not on the map thread itself (an exit called there): that thread
        // is the one that unloads the libraries then.
        if (EventLoop::current() != loop)
            sMapThreadEnded.wait(false);
    }
}

// At the process's end: the map thread, then the tile threads, so neither GL
// nor the HTTP library is unloaded under them (a process that ends without
// the application's end, such as a command-line run, would otherwise crash
// in their handlers).
void stopMapThreads()
{
    stopMapThread();
    if (MapTileLoader* loader = MapTileLoader::instance())
        loader->stopThreads();
}

// The map thread's first work: the engine's shared objects.
void startMapThread()
{
    const std::string cache = (StandardPaths::cachePath() + KString("/kivo-map-tiles.db")).toStdString();
    MapHost::initialize(sTokenState.load() == 2 ? cache : std::string(), sToken);
}

} // namespace

MapViewPrivate::TileSource MapViewPrivate::tileSourceFrom(const std::string& tiles, const std::string& token)
{
    TileSource source;
    source.tileTemplate = tiles;
    source.token = token;
    if (tiles.empty())
        return source;
    KResult<MapTileTemplate> parsed = MapTileTemplate::parse(tiles);
    if (!parsed.ok())
        source.problem = "the map's tile source is no tile URL template: " + parsed.error().message().toStdString();
    else if (!parsed.value().needsToken() || !token.empty())
        source.state = 2;
    return source;
}

int MapView::tokenState()
{
    return sTokenState.load();
}

std::string MapViewPrivate::tileTemplate()
{
    return sTemplate;
}

MapViewPrivate::MapViewPrivate(MapView* owner)
    : owner(owner), self(std::make_shared<std::atomic<MapViewPrivate*>>(this))
{
    // New parts go to the front of the list of all.
    nextLink = sAllParts;
    if (sAllParts)
        sAllParts->prevLink = this;
    sAllParts = this;
}

MapViewPrivate* MapViewPrivate::allParts()
{
    return sAllParts;
}

EventLoop* MapViewPrivate::mapLoop()
{
    EventLoop* loop = sMapLoop.load();
    if (loop)
        return loop;
    std::lock_guard<std::mutex> lock(EventLoop::globalMutex());
    loop = sMapLoop.load();
    if (loop)
        return loop;
    // Kept for the life of the process; the application's end stops it and
    // waits, so no frame is being drawn while the process goes.
    readTileSource();
    loop = new EventLoop();
    EventLoop::aboutToQuit.connect([] { stopMapThread(); });
    if (loop->startRunLoopThread(&startMapThread, &endMapThread))
        sMapThreadStarted.store(true);
    else
        Platform::mapLog(Platform::MapLogSeverity::Error, "the map thread could not start");
    sMapLoop.store(loop);
    return loop;
}

void MapViewPrivate::postMapThread(std::function<void()> closure)
{
    mapLoop()->post(std::move(closure));
}

void MapViewPrivate::postMainThread(std::function<void(MapViewPrivate*)> closure)
{
    EventLoop* main = EventLoop::mainLoop();
    if (!main)
        return;
    main->post([handle = self, closure = std::move(closure)] {
        if (MapViewPrivate* p = handle->load())
            closure(p);
    });
}

void MapViewPrivate::animateMap(CameraChange change, bool postBack)
{
    ++changesPosted;
    if (postBack)
        sAnswersPending.fetch_add(1);
    postMapThread([this, change = std::move(change), postBack] {
        Map* m = ensureMap();
        if (m)
            change(*m);
        if (!postBack)
            return;
        const MapHost::CameraState state = m ? m->cameraState() : MapHost::CameraState{};
        EventLoop* main = EventLoop::mainLoop();
        if (!main) {
            sAnswersPending.fetch_sub(1);
            return;
        }
        // Counted down whether or not the part is still there to take it.
        main->post([handle = self, state] {
            if (MapViewPrivate* p = handle->load(); p && p->owner) {
                // The frame shown is of the camera before: the next one is
                // rendered after this change.
                p->frameComplete = false;
                p->owner->applyCameraState(state);
            }
            sAnswersPending.fetch_sub(1);
        });
    });
}

int MapView::answersPending()
{
    return sAnswersPending.load();
}

int MapView::framesPending()
{
    if (sTokenState.load() != 2)
        return 0;
    int pending = 0;
    for (MapViewPrivate* p = sAllParts; p; p = p->nextLink) {
        MapView* view = p->owner;
        if (view && p->enabled && view->width() >= 1 && view->height() >= 1 &&
            !(p->displayedTexture && p->frameComplete))
            ++pending;
    }
    return pending;
}

MapViewPrivate::Map* MapViewPrivate::ensureMap()
{
    if (sTokenState.load() != 2)
        return nullptr;
    if (!map) {
        map = std::make_unique<Map>(this);
        ++mapsMade;
        KResult<void> styled = map->setStyleUrl(sTemplate);
        if (!styled.ok())
            Platform::mapLog(Platform::MapLogSeverity::Error, styled.error().message().toStdString());
        renderRequested = true;
        schedulePaint();
    }
    return map.get();
}

void MapViewPrivate::schedulePaint()
{
    if (paintQueued || rendering)
        return;
    paintQueued = true;
    // Served after the closure that asked: the camera operations of one
    // change make one render. A change served just before the closure that
    // deletes the part asks from there: the paint then comes after it.
    EventLoop::current()->post([this, guard = std::weak_ptr<char>(alive)] {
        if (guard.expired())
            return;
        paintQueued = false;
        if (renderRequested && !rendering)
            paintMap();
    });
}

void MapViewPrivate::paintMap()
{
    renderRequested = false;
    if (!map || map->width() == 0 || map->height() == 0)
        return;
    if (!hasContext) {
        GLContext* share = GLShareGroup::context();
        if (!share) {
            // The canvas has not set up GL yet: its context is what the
            // frames must share with.
            renderRequested = true;
            EventLoop::current()->postDelayed(kRetryPaintMs, [this, guard = std::weak_ptr<char>(alive)] {
                if (guard.expired())
                    return;
                if (renderRequested && !rendering)
                    paintMap();
            });
            return;
        }
        if (!GLContext::create(context, true, share, 0)) {
            Platform::mapLog(Platform::MapLogSeverity::Error, "the map thread's GL context could not be made");
            return;
        }
        hasContext = true;
        // Registered once GL is set up, so it runs before GL's own handlers.
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(&stopMapThreads); });
    }
    context.makeCurrent();
    if (!back.resize(2 * int(map->width()), 2 * int(map->height())))
        return;
    rendering = true;
    ++renders;
    map->render();
    const bool complete = map->tiles().pendingTiles() == 0;
    // The canvas's context samples the texture next: it must be complete.
    MapTilesGL::finish();
    std::swap(back, front);
    const uint32_t texture = front.texture;
    postMainThread([texture, complete](MapViewPrivate* p) {
        p->displayedTexture = texture;
        p->frameComplete = complete;
        if (p->owner)
            p->owner->update(Item::UpdateRepaint);
        postMapThread([p] {
            p->rendering = false;
            if (p->renderRequested)
                p->paintMap();
        });
    });
}

void MapViewPrivate::releaseGL()
{
    if (hasContext)
        context.makeCurrent();
    map.reset();
    if (hasContext) {
        back.free();
        front.free();
        GLContext::makeCurrent(nullptr);
        context = GLContext();
        hasContext = false;
    }
    renderRequested = false;
}

void MapViewPrivate::Map::bindSurface()
{
    if (d->hasContext)
        bindFramebuffer(d->back.framebuffer, 0, 0, d->back.width, d->back.height);
}

void MapViewPrivate::Map::renderRequested()
{
    d->renderRequested = true;
    if (!d->rendering)
        d->schedulePaint();
}

void MapViewPrivate::Map::animationCompleted()
{
    const MapHost::CameraState state = cameraState();
    d->postMainThread([state](MapViewPrivate* p) {
        if (p->owner)
            p->owner->applyCameraState(state);
    });
}

void* MapViewPrivate::Map::glProcAddress(const char* name)
{
    return GLContext::getProcAddress(name);
}

void MapViewPrivate::destroyPrivate()
{
    stopInertia();
    if (prevLink)
        prevLink->nextLink = nextLink;
    else if (sAllParts == this)
        sAllParts = nextLink;
    if (nextLink)
        nextLink->prevLink = prevLink;
    prevLink = nextLink = nullptr;
    owner = nullptr;
    self->store(nullptr);
    // After every closure posted for this part so far: none meets it freed.
    postMapThread([p = this] {
        p->releaseGL();
        delete p;
    });
}

void MapViewPrivate::addToDestroyPending()
{
    stopInertia();
    owner = nullptr;
    sParked.push_back(this);
    if (sParkedScheduled)
        return;
    sParkedScheduled = true;
    Context::addPendingCallback(
        [] {
            sParkedScheduled = false;
            std::vector<MapViewPrivate*> parked;
            parked.swap(sParked);
            for (MapViewPrivate* p : parked)
                p->destroyPrivate();
        },
        1);
}

MapViewPrivate* MapViewPrivate::takeParked(const MapHost::CameraState& state)
{
    for (auto it = sParked.begin(); it != sParked.end(); ++it) {
        if ((*it)->lastState && MapView::sameCamera(*(*it)->lastState, state)) {
            MapViewPrivate* p = *it;
            sParked.erase(it);
            return p;
        }
    }
    return nullptr;
}
