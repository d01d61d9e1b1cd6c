#pragma once

#include "core/result/kresult.h"

#include <array>
#include <cstdint>

// The camera of a map in Web Mercator: the centre (latitude, longitude), the
// zoom (the world is 512 x 2^zoom points wide, the map kit's scale), bearing
// and pitch in degrees, the view size in points and the edge insets. The
// centre is the place under the middle of the inset rectangle, which is also
// the perspective's vanishing point. A perspective camera with a vertical
// field of view of 2 atan(1/3) looks at it from 1.5 view heights away.
class MapTransform {
public:
    static constexpr double TileSize = 512;
    static constexpr double MinZoom = 0;
    static constexpr double MaxZoom = 22;
    static constexpr double MaxPitch = 60;
    static constexpr double MaxLatitude = 85.051128779806604;

    struct Insets {
        double top = 0, left = 0, bottom = 0, right = 0;
        bool operator==(const Insets&) const = default;
    };
    struct LatLng {
        double latitude = 0, longitude = 0;
    };
    // A point of the world at zoom 0 (0 ... 512 on each axis, y southwards).
    struct WorldPoint {
        double x = 0, y = 0;
    };

    // The kit's coordinate checks, as results with its messages.
    static KResult<void> checkLatLng(double latitude, double longitude);
    static KResult<void> checkInsets(const Insets& insets);

    static WorldPoint project(LatLng place);
    static LatLng unproject(WorldPoint point);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    void setSize(uint32_t width, uint32_t height);
    const Insets& insets() const { return m_insets; }
    void setInsets(const Insets& insets) { m_insets = insets; }

    double zoom() const { return m_zoom; }
    double scale() const; // points per zoom-0 world unit
    double bearing() const { return m_bearing; }
    double pitch() const { return m_pitch; }
    void setBearing(double degrees); // kept in -180 ... 180
    void setPitch(double degrees); // clamped to 0 ... 60
    void setZoom(double zoom); // clamped to 0 ... 22

    LatLng center() const { return unproject(m_center); }
    WorldPoint centerPoint() const { return m_center; }
    // Latitude clamped to what the projection shows, longitude wrapped.
    void setCenter(LatLng place);
    // The place under the middle of another inset rectangle.
    LatLng centerWith(const Insets& insets) const;

    // The screen point (points) of the vanishing point: the inset middle.
    void principalPoint(double& x, double& y) const;
    // The world point under a screen point; false above the horizon.
    bool screenToWorld(double x, double y, WorldPoint& out) const;
    // The screen point of a world point; false behind the camera.
    bool worldToScreen(WorldPoint point, double& x, double& y) const;

    // Moves the map so that what was under (x, y) ends under (x + dx, y + dy)
    // of the flat map: the centre moves by the rotated offset.
    void moveBy(double dx, double dy);
    // Zoom + log2(scale), keeping the place under (x, y) where it is.
    void scaleBy(double scale, double x, double y);
    // The centre and zoom that show the box inside the inset rectangle, at
    // the current bearing.
    void fit(LatLng southWest, LatLng northEast, LatLng& center, double& zoom) const;

    // Ground-frame to clip-space matrix (column major) for a framebuffer of
    // the view's size; ground points are world points minus the centre,
    // times scale(), rotated by the bearing (groundOf).
    std::array<float, 16> projectionMatrix() const;
    void groundOf(WorldPoint point, double& gx, double& gy) const;
    double cameraDistance() const { return 1.5 * double(m_height); }

private:
    uint32_t m_width = 200;
    uint32_t m_height = 200;
    Insets m_insets;
    WorldPoint m_center = {256, 256};
    double m_zoom = 0;
    double m_bearing = 0;
    double m_pitch = 0;
};
