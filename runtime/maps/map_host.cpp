/*
 * Turns camera commands into changes of one map transform and requests for a new frame, and keeps
 * the token, run loop and tile loader shared by the process's maps. A direct move ends a running
 * flight, changes the transform and calls cameraChanged, which counts the change and tells the
 * owner that a frame is wanted; drawing itself waits for render. A flight instead stores its path
 * in the private part, and a timer moves the transform step by step until it sits on the target.
 * initialize has to run before setStyleUrl if the tiles are to get the token.
 */
#include "runtime/maps/map_host.h"

#include "core/motion/easing_functions.h"
#include "runtime/maps/map_host_private.h"
#include "runtime/maps/map_tile_loader.h"
#include "runtime/maps/platform/map_run_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace {

struct SharedMapObjects {
    std::mutex mutex;
    bool initialized = false;
    std::string token;
    Platform::MapRunLoop* runLoop = nullptr; // kept for the life of the process
};

SharedMapObjects& shared()
{
    // Allocated once and not deleted, so the mutex and token stay usable while other static
    // objects are destroyed at exit.
    static SharedMapObjects* objects = new SharedMapObjects;
    return *objects;
}

constexpr double kRho = 1.42;
constexpr double kFlightSpeed = 1.2; // screenfuls per second along the curve
constexpr int kFrameMs = 16;

double nowMs()
{
    using namespace std::chrono;
    // The steady clock keeps a flight's progress independent of changes to the system time.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Only the first call counts: a later one returns with its path and token ignored. The lock is
// held until the loader exists, so nothing called from here may call isInitialized or accessToken
// on this thread.
void MapHost::initialize(const std::string& cachePath, const std::string& accessToken)
{
    SharedMapObjects& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.initialized)
        return;
    s.initialized = true;
    s.token = accessToken;
    if (!Platform::MapRunLoop::current())
        s.runLoop = new Platform::MapRunLoop();
    MapTileLoader::create(cachePath, MaxCacheSize);
}

bool MapHost::isInitialized()
{
    SharedMapObjects& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.initialized;
}

std::string MapHost::accessToken()
{
    SharedMapObjects& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.token;
}

bool MapHost::nearlyEqual(double a, double b)
{
    // The tolerance is relative, one part in 1e12 of the smaller magnitude: 100 and 100.000000001
    // differ. Zero equals only zero, and NaN equals nothing, so callers test for finite values
    // separately.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

MapHost::MapHost() : d(std::make_unique<MapHostPrivate>(this))
{
    // Gives the transform a size to calculate with before the first setCameraState; width() and
    // height() report the host's own fields, not this one.
    d->transform.setSize(200, 200);
}

MapHost::~MapHost() = default;

uint32_t MapHost::width() const
{
    return d->width;
}

uint32_t MapHost::height() const
{
    return d->height;
}

double MapHost::bearing() const
{
    return d->transform.bearing();
}

double MapHost::pitch() const
{
    return d->transform.pitch();
}

void MapHost::setBearing(double degrees)
{
    // A flight steers only zoom and centre, yet turning the map ends it too.
    d->stopFlight();
    d->transform.setBearing(degrees);
    d->cameraChanged();
}

void MapHost::setPitch(double degrees)
{
    d->stopFlight();
    d->transform.setPitch(degrees);
    d->cameraChanged();
}

KResult<void> MapHost::flyTo(double latitude, double longitude, double zoom)
{
    KResult<void> checked = MapTransform::checkLatLng(latitude, longitude);
    if (!checked.ok())
        return checked;
    // NaN means "keep the zoom". It is replaced before the clamp, which would let NaN through.
    if (std::isnan(zoom))
        zoom = d->transform.zoom();
    d->startFlight({latitude, longitude}, std::clamp(zoom, MapTransform::MinZoom, MapTransform::MaxZoom));
    return {};
}

KResult<void> MapHost::flyToBounds(double lat1, double lon1, double lat2, double lon2)
{
    MapTransform::LatLng center;
    double zoom = 0;
    KResult<void> fitted = d->fit(lat1, lon1, lat2, lon2, center, zoom);
    if (!fitted.ok())
        return fitted;
    d->startFlight(center, zoom);
    return {};
}

KResult<void> MapHost::jumpToBounds(double lat1, double lon1, double lat2, double lon2)
{
    MapTransform::LatLng center;
    double zoom = 0;
    KResult<void> fitted = d->fit(lat1, lon1, lat2, lon2, center, zoom);
    if (!fitted.ok())
        return fitted;
    d->stopFlight();
    d->transform.setCenter(center);
    d->transform.setZoom(zoom);
    d->cameraChanged();
    return {};
}

KResult<void> MapHost::jumpTo(double latitude, double longitude, double zoom)
{
    // Starting from the present state keeps size, insets, bearing and pitch; a zoom that is not
    // finite leaves the zoom as it is.
    CameraState state = cameraState();
    state.latitude = latitude;
    state.longitude = longitude;
    state.zoom = zoom;
    return setCameraState(state);
}

MapHost::CameraState MapHost::cameraState() const
{
    CameraState s;
    s.width = d->width;
    s.height = d->height;
    const MapTransform::Insets& insets = d->transform.insets();
    s.left = insets.left;
    s.right = insets.right;
    s.top = insets.top;
    s.bottom = insets.bottom;
    s.bearing = d->transform.bearing();
    s.pitch = d->transform.pitch();
    s.zoom = d->transform.zoom();
    const MapTransform::LatLng center = d->transform.center();
    s.latitude = center.latitude;
    s.longitude = center.longitude;
    return s;
}

// Insets and centre are checked before anything is written, so a refused state leaves the camera
// and a running flight untouched. A state that matches the present one does not end a flight
// either.
KResult<void> MapHost::setCameraState(const CameraState& s)
{
    const MapTransform::Insets insets = {s.top, s.left, s.bottom, s.right};
    KResult<void> checked = MapTransform::checkInsets(insets);
    if (!checked.ok())
        return checked;
    checked = MapTransform::checkLatLng(s.latitude, s.longitude);
    if (!checked.ok())
        return checked;

    bool changed = false;
    if (s.width != d->width || s.height != d->height) {
        d->width = s.width;
        d->height = s.height;
        // A size with a zero side is stored, which makes render draw nothing, while the transform
        // keeps its last size.
        if (s.width != 0 && s.height != 0) {
            d->transform.setSize(s.width, s.height);
            changed = true;
        }
    }
    if (!nearlyEqual(d->transform.bearing(), s.bearing) && std::isfinite(s.bearing)) {
        d->transform.setBearing(s.bearing);
        changed = true;
    }
    if (!nearlyEqual(d->transform.pitch(), s.pitch) && std::isfinite(s.pitch)) {
        d->transform.setPitch(s.pitch);
        changed = true;
    }
    // The centre as seen through the new insets; the picture stays put while
    // the insets change.
    const MapTransform::LatLng seen = d->transform.centerWith(insets);
    // Has to follow centerWith, which needs the old insets to find what lies at the new centre.
    d->transform.setInsets(insets);
    if (!(nearlyEqual(seen.latitude, s.latitude) && nearlyEqual(seen.longitude, s.longitude) &&
            nearlyEqual(d->transform.zoom(), s.zoom))) {
        d->transform.setCenter({s.latitude, s.longitude});
        if (std::isfinite(s.zoom))
            d->transform.setZoom(s.zoom);
        changed = true;
    } else {
        // Only the reference point moved, not the picture, so this is not counted as a change.
        d->transform.setCenter(seen);
    }
    if (changed) {
        d->stopFlight();
        d->cameraChanged();
    }
    return {};
}

void MapHost::moveBy(double dx, double dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    d->stopFlight();
    d->transform.moveBy(dx, dy);
    d->cameraChanged();
}

void MapHost::scaleBy(double scale, double x, double y)
{
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    d->stopFlight();
    if (scale == 1)
        return;
    d->transform.scaleBy(scale, x, y);
    d->cameraChanged();
}

KResult<void> MapHost::setStyleUrl(const std::string& tileTemplate)
{
    KResult<MapTileTemplate> parsed = MapTileTemplate::parse(tileTemplate);
    if (!parsed.ok())
        return parsed.error();
    d->tiles.setTemplate(parsed.value(), accessToken());
    d->requestRender();
    return {};
}

std::string MapHost::styleUrl() const
{
    return d->tiles.tileTemplate().text();
}

void MapHost::render()
{
    if (d->width == 0 || d->height == 0)
        return;
    // Cleared before drawing, so that a request made while the tiles are drawn is kept for the
    // next frame.
    d->renderWanted = false;
    // Comes before framebuffer and viewport are read, so a bindFramebuffer call made in here
    // applies to this frame.
    bindSurface();
    d->tiles.render(d->transform, d->framebuffer, d->viewport);
}

void MapHost::bindFramebuffer(uint32_t framebuffer, int x, int y, int width, int height)
{
    d->framebuffer = framebuffer;
    d->viewport = {x, y, width, height};
}

bool MapHost::isAnimating() const
{
    return d->flight.active;
}

const MapTileRenderer& MapHost::tiles() const
{
    return d->tiles;
}

int64_t MapHost::cameraChanges() const
{
    return d->changes;
}

MapHostPrivate::MapHostPrivate(MapHost* owner) : owner(owner), tiles([this] { requestRender(); })
{
}

MapHostPrivate::~MapHostPrivate()
{
    // The timer's callback holds this object's address and must not run after it is gone.
    flightTimer.stop();
}

void MapHostPrivate::cameraChanged()
{
    ++changes;
    requestRender();
}

void MapHostPrivate::requestRender()
{
    renderWanted = true;
    owner->renderRequested();
}

KResult<void> MapHostPrivate::fit(
    double lat1, double lon1, double lat2, double lon2, MapTransform::LatLng& center, double& zoom) const
{
    KResult<void> checked = MapTransform::checkLatLng(lat1, lon1);
    if (checked.ok())
        checked = MapTransform::checkLatLng(lat2, lon2);
    if (!checked.ok())
        return checked;
    // The corners may come in any order: (50, 10) and (48, 12) become (48, 10) and (50, 12).
    transform.fit(
        {std::min(lat1, lat2), std::min(lon1, lon2)}, {std::max(lat1, lat2), std::max(lon1, lon2)}, center, zoom);
    return {};
}

// Leaves the camera where the last step put it. animationCompleted is not called, so it reports
// only flights that arrive.
void MapHostPrivate::stopFlight()
{
    if (!flight.active)
        return;
    flight.active = false;
    flightTimer.stop();
}

// The flight of van Wijk and Nuij: the view zooms out while it travels and
// in again as it arrives, so the path feels as short as possible. Widths are
// in points of the start zoom.
void MapHostPrivate::startFlight(MapTransform::LatLng target, double zoom)
{
    stopFlight();
    Flight& f = flight;
    f.startZoom = transform.zoom();
    f.endZoom = zoom;
    f.from = transform.centerPoint();
    MapTransform::WorldPoint to = MapTransform::project(target);
    // The short way round.
    if (to.x - f.from.x > MapTransform::TileSize / 2)
        to.x -= MapTransform::TileSize;
    else if (f.from.x - to.x > MapTransform::TileSize / 2)
        to.x += MapTransform::TileSize;
    // With from.x at 0.95 of a TileSize and the target at 0.05, the target becomes 1.05: a move of
    // 0.10 instead of 0.90.
    f.to = to;
    const double startScale = std::exp2(f.startZoom);
    const double u1 = std::hypot(to.x - f.from.x, to.y - f.from.y) * startScale;
    const double w0 = std::max(1.0, double(std::max(transform.width(), transform.height())));
    const double w1 = w0 / std::exp2(f.endZoom - f.startZoom);
    const double rho2 = kRho * kRho;
    f.w0 = w0;
    f.u1 = u1;
    // r(0) belongs to the start of the curve and r(1) to its end. Both divide by u1, hence the
    // test for a near-zero distance before they are called.
    auto r = [&](int i) {
        const double b = (w1 * w1 - w0 * w0 + (i ? -1 : 1) * rho2 * rho2 * u1 * u1) / (2 * (i ? w1 : w0) * rho2 * u1);
        return std::log(std::sqrt(b * b + 1) - b);
    };
    f.pathless = std::abs(u1) < 1e-6;
    double length = 0;
    if (!f.pathless) {
        f.r0 = r(0);
        length = (r(1) - f.r0) / kRho;
        if (!std::isfinite(length))
            f.pathless = true;
    }
    // Zoom only, for a target at the same centre or a curve length that is not finite. In a
    // 200-point view, zoom 10 to 12 gives w0 = 200 and w1 = 50, so sign is -1, length is ln(4) /
    // 1.42 = 0.976 and the flight takes about 814 ms.
    if (f.pathless) {
        f.sign = w1 < w0 ? -1 : 1;
        length = std::abs(std::log(w1 / w0)) / kRho;
    }
    f.length = length;
    // At least 1 ms, since stepFlight divides by it; a flight to the present position has length
    // 0.
    f.durationMs = std::max(1.0, 1000.0 * length / kFlightSpeed);
    f.startMs = nowMs();
    f.active = true;
    // The first step runs on the next turn, then one every frame.
    flightTimer.start(0, int64_t(kFrameMs) * 1000000, [this] { stepFlight(); });
}

void MapHostPrivate::stepFlight()
{
    Flight& f = flight;
    if (!f.active)
        return;
    // Progress follows the clock, not the number of steps, so late timer calls skip ahead instead
    // of lengthening the flight.
    const double t = std::clamp((nowMs() - f.startMs) / f.durationMs, 0.0, 1.0);
    const double k = bezierEase(float(t), 0, 1, 0.25f, 0.1f, 0.25f, 1.0f);
    const double s = k * f.length;
    double scale = 1;
    double u = 0;
    if (f.pathless) {
        scale = 1 / std::exp(f.sign * kRho * s);
    } else {
        const double rho2 = kRho * kRho;
        scale = std::cosh(f.r0 + kRho * s) / std::cosh(f.r0);
        // u is the share of the way covered. At s = 0 the two terms cancel, giving u = 0 and scale
        // = 1, the start. A pathless flight keeps u at 0, so its centre stays until the last step.
        u = f.w0 * ((std::cosh(f.r0) * std::tanh(f.r0 + kRho * s) - std::sinh(f.r0)) / rho2) / f.u1;
    }
    const bool last = t >= 1;
    // The last step takes the stored target, so rounding in the curve cannot leave the camera
    // slightly off.
    const double zoom = last ? f.endZoom : f.startZoom + std::log2(scale);
    MapTransform::WorldPoint at =
        last ? f.to : MapTransform::WorldPoint{f.from.x + (f.to.x - f.from.x) * u, f.from.y + (f.to.y - f.from.y) * u};
    transform.setZoom(zoom);
    transform.setCenter(MapTransform::unproject(at));
    cameraChanged();
    if (last) {
        // The flight is closed before the owner hears of it, so a new flight started from
        // animationCompleted is not stopped here.
        f.active = false;
        flightTimer.stop();
        owner->animationCompleted();
    }
}
