#pragma once

// The private part of a MapView and the map thread. The main thread owns
// the owner pointer, the self handle's cell, the last camera state, the
// enabled flag and the displayed texture; the map thread owns the map, the
// GL context, both render targets and the render flags, and frees the part.
// Work crosses only as posted closures: to the map thread with the part's
// address, to the main thread with the self handle, which reads null once
// the part was given up.

#include "core/eventloop/event_loop.h"
#include "core/gl/platform/gl_context.h"
#include "runtime/maps/map_host.h"
#include "runtime/paint/draw_ops/map_tiles.h"
#include "vm/interpreter/canvas_hooks.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class MapView;
class MapViewPrivate;

class MapViewPrivate {
public:
    class Map : public MapHost {
    public:
        explicit Map(MapViewPrivate* p) : d(p) { }
        void bindSurface() override;
        void renderRequested() override;
        void animationCompleted() override;
        void* glProcAddress(const char* name) override;
        MapViewPrivate* d;
    };
    using SelfHandle = std::shared_ptr<std::atomic<MapViewPrivate*>>;
    using CameraChange = std::function<void(MapHost&)>;

    explicit MapViewPrivate(MapView* owner);

    // The process's map loop. The first call (main thread) reads the tile
    // source and token and starts the loop's thread, which sets up the
    // engine before any other closure.
    static EventLoop* mapLoop();
    static void postMapThread(std::function<void()> closure);
    void postMainThread(std::function<void(MapViewPrivate*)> closure);
    // The one way the main thread changes a map: the change on the map
    // thread, then, with postBack, the resulting camera state written into
    // the owner's properties.
    void animateMap(CameraChange change, bool postBack);

    // Main thread.
    void destroyPrivate();
    void addToDestroyPending();
    static MapViewPrivate* takeParked(const MapHost::CameraState& state);
    // The glide after a released pan, on the canvas's frame clock.
    void startInertia(double vx, double vy);
    void stopInertia();
    void inertiaStep(double elapsedMs);
    static Ruda::VM::FrameResult inertiaFrame(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);
    // ln 0.998: the velocity falls by 0.998 a millisecond.
    static constexpr double InertiaDecay = -0.002002002670673;
    // The distance glided t ms after the release at velocity v.
    static double inertiaOffset(double velocity, double ms);
    // Whether a frame's step is too small to go on.
    static bool inertiaStops(double stepX, double stepY);

    // Map thread.
    Map* ensureMap();
    void paintMap();
    void releaseGL();
    void schedulePaint();

    // Main thread.
    MapView* owner;
    SelfHandle self;
    bool enabled = true;
    std::optional<MapHost::CameraState> lastState;
    uint32_t displayedTexture = 0;
    // Whether the frame shown was drawn with every tile it covers, after the
    // last camera change that came back.
    bool frameComplete = false;
    int gestureFlags = 15;
    bool inertiaRunning = false;
    double inertiaApplied[2] = {0, 0};
    double inertiaVelocity[2] = {0, 0};
    MapViewPrivate* prevLink = nullptr;
    MapViewPrivate* nextLink = nullptr;

    // Map thread.
    std::unique_ptr<Map> map;
    GLContext context;
    bool hasContext = false;
    MapRenderTarget back, front;
    bool renderRequested = false;
    bool rendering = false;
    bool paintQueued = false;
    // Held while this part lives: a queued paint or a delayed retry of it may
    // come after the closure that deletes the part, and checks it first.
    std::shared_ptr<char> alive = std::make_shared<char>(0);
    // Counted for tests: renders and maps made.
    std::atomic<int> renders{0};
    int changesPosted = 0; // main thread
    std::atomic<int> mapsMade{0};

    static MapViewPrivate* allParts();

    // Where the tiles come from: KIVO_MAP_TILES and KIVO_MAP_TOKEN when the
    // first is set, else the project's settings of these names.
    static constexpr const char* TilesSetting = "map.tiles";
    static constexpr const char* TokenSetting = "map.token";
    struct TileSource {
        std::string tileTemplate;
        std::string token;
        int state = 1; // 2: a template, with the token it needs
        std::string problem; // a template that is none
    };
    static TileSource tileSourceFrom(const std::string& tiles, const std::string& token);
    // The tile template and token read at the map thread's start.
    static std::string tileTemplate();
};
