/*
 * Holds what one MapHost keeps between calls: its transform, the stored size, the surface to draw
 * into, the flight in progress with its timer, and the tile renderer. MapHost owns this object
 * through its unique_ptr, and owner is a plain pointer back to it.
 */
#pragma once

#include "runtime/maps/map_host.h"
#include "runtime/maps/map_tile_renderer.h"
#include "runtime/maps/map_transform.h"
#include "runtime/maps/platform/map_timer.h"

#include <array>

// The state of one MapHost, on the map thread.
class MapHostPrivate {
public:
    explicit MapHostPrivate(MapHost* owner);
    ~MapHostPrivate();

    void cameraChanged();
    void requestRender();
    KResult<void> fit(
        double lat1, double lon1, double lat2, double lon2, MapTransform::LatLng& center, double& zoom) const;
    void startFlight(MapTransform::LatLng target, double zoom);
    void stopFlight();
    void stepFlight();

    struct Flight {
        bool active = false;
        bool pathless = false;
        double startZoom = 0, endZoom = 0;
        MapTransform::WorldPoint from, to;
        double w0 = 1, u1 = 0, r0 = 0, sign = 1, length = 0;
        double startMs = 0, durationMs = 1;
    };

    MapHost* owner;
    MapTransform transform;
    uint32_t width = 200; // the stored size; the transform has the last non-empty one
    uint32_t height = 200;
    bool renderWanted = true;
    int64_t changes = 0;
    uint32_t framebuffer = 0;
    // Matches the 200 x 200 points above, since the framebuffer has two pixels per point: 2 * 200
    // = 400.
    std::array<int, 4> viewport = {0, 0, 400, 400};
    Flight flight;
    Platform::MapTimer flightTimer;
    MapTileRenderer tiles;
};
