#pragma once

#include "core/result/kresult.h"

#include <cstdint>
#include <memory>
#include <string>

class MapHostPrivate;
class MapTileRenderer;

// One map of the raster-tile engine, on the map thread: its camera, the
// camera operations the map view uses, its tiles and their drawing into a
// framebuffer that a subclass binds. Six hooks tell the subclass when to
// bind its surface, when a render is wanted and when an animated camera
// change has finished. The tiles come from the URL template given to
// setStyleUrl; the shared loader (fetching threads, decoding pool, cache) is
// made once by initialize.
class MapHost {
public:
    struct CameraState {
        uint32_t width = 0;
        uint32_t height = 0;
        double left = 0;
        double right = 0;
        double top = 0;
        double bottom = 0;
        double bearing = 0;
        double pitch = 0;
        double zoom = 0;
        double latitude = 0;
        double longitude = 0;
    };

    // On the map thread, before the first map: makes the map run loop of
    // the calling thread, the loader's three fetching threads, its decoding
    // pool of four and the tile cache of at most 50 MiB at cachePath (an
    // empty path keeps tiles in memory only). Later calls do nothing, so the
    // first token stays in force.
    static void initialize(const std::string& cachePath, const std::string& accessToken);
    static bool isInitialized();
    static std::string accessToken();
    static constexpr int64_t MaxCacheSize = 50 * 1024 * 1024;

    MapHost();
    virtual ~MapHost();
    MapHost(const MapHost&) = delete;
    MapHost& operator=(const MapHost&) = delete;

    // The hooks, all called on the map thread.
    virtual void bindSurface() { }
    virtual void activateContext() { }
    virtual void deactivateContext() { }
    virtual void renderRequested() { }
    virtual void animationCompleted() { }
    virtual void* glProcAddress(const char*) { return nullptr; }

    // The view size in points (200 x 200 at first) and the framebuffer's,
    // twice as large.
    uint32_t width() const;
    uint32_t height() const;
    uint32_t framebufferWidth() const { return 2 * width(); }
    uint32_t framebufferHeight() const { return 2 * height(); }

    double bearing() const;
    double pitch() const;
    void setBearing(double degrees);
    void setPitch(double degrees);

    // A flight along a zoom-out-and-in curve; animationCompleted follows
    // its last step.
    KResult<void> flyTo(double latitude, double longitude, double zoom);
    // The box of two corners (each latitude, longitude) fitted inside the
    // insets at the current bearing, flown to or applied at once.
    KResult<void> flyToBounds(double lat1, double lon1, double lat2, double lon2);
    KResult<void> jumpToBounds(double lat1, double lon1, double lat2, double lon2);
    KResult<void> jumpTo(double latitude, double longitude, double zoom);

    CameraState cameraState() const;
    // Touches only what differs (relative tolerance 1e-12); a zero width or
    // height is stored but not given to the map. Fails, changing nothing
    // of the centre and zoom, for bad coordinates or insets.
    KResult<void> setCameraState(const CameraState& state);

    void moveBy(double dx, double dy);
    // Zoom + log2(scale), the point (x, y) of the view staying where it is.
    void scaleBy(double scale, double x, double y);

    // The tile server's URL template ("{z}", "{x}", "{y}", "{token}").
    KResult<void> setStyleUrl(const std::string& tileTemplate);
    std::string styleUrl() const;

    // Draws the current camera into the bound surface; a no-op without a
    // wanted render (the first render needs none).
    void render();
    // Called from bindSurface: the framebuffer and viewport to draw into.
    void bindFramebuffer(uint32_t framebuffer, int x, int y, int width, int height);

    bool isAnimating() const;
    // Changes made to the map's camera (size, bearing, pitch, centre and
    // zoom), for tests and benchmarks.
    int64_t cameraChanges() const;

    MapHostPrivate* privatePart() const { return d.get(); }
    const MapTileRenderer& tiles() const;

    // a and b within a relative 1e-12 of each other (0 only equals 0).
    static bool nearlyEqual(double a, double b);

private:
    std::unique_ptr<MapHostPrivate> d;
};
