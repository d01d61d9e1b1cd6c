/*
 * Converts between places, Web Mercator world points and screen points, and moves the camera that
 * links them. screenToWorld follows a view ray down to the ground; worldToScreen and
 * projectionMatrix go the other way with the same camera distance, pitch and principal point. A
 * change to one of these formulas has to be matched in the others, or touches and drawn tiles
 * drift apart. Moves of the centre end in setCenter, which wraps the longitude.
 */
#include "runtime/maps/map_transform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees)
{
    return degrees * kPi / 180.0;
}

} // namespace

KResult<void> MapTransform::checkLatLng(double latitude, double longitude)
{
    // NaN is tested first because comparing it with 90 is false, so the range test would let it
    // through. An infinite latitude fails the range test; a finite longitude beyond 180 is
    // accepted, since setCenter wraps it.
    if (std::isnan(latitude))
        return KError(KErrorCode::InvalidArgument, "latitude must not be NaN");
    if (std::isnan(longitude))
        return KError(KErrorCode::InvalidArgument, "longitude must not be NaN");
    if (std::abs(latitude) > 90)
        return KError(KErrorCode::InvalidArgument, "latitude must be between -90 and 90");
    if (std::isinf(longitude))
        return KError(KErrorCode::InvalidArgument, "longitude must not be infinite");
    return {};
}

KResult<void> MapTransform::checkInsets(const Insets& insets)
{
    if (std::isnan(insets.top))
        return KError(KErrorCode::InvalidArgument, "top must not be NaN");
    if (std::isnan(insets.left))
        return KError(KErrorCode::InvalidArgument, "left must not be NaN");
    if (std::isnan(insets.bottom))
        return KError(KErrorCode::InvalidArgument, "bottom must not be NaN");
    if (std::isnan(insets.right))
        return KError(KErrorCode::InvalidArgument, "right must not be NaN");
    return {};
}

MapTransform::WorldPoint MapTransform::project(LatLng place)
{
    // The clamp keeps the logarithm finite at the poles. Latitude 0 gives tan 1, log 0 and y 256.
    // Longitude is not wrapped here: 540 gives x 1024.
    const double latitude = std::clamp(place.latitude, -MaxLatitude, MaxLatitude);
    const double x = (place.longitude + 180.0) / 360.0 * TileSize;
    const double y = (180.0 - 180.0 / kPi * std::log(std::tan(kPi / 4 + latitude * kPi / 360.0))) / 360.0 * TileSize;
    return {x, y};
}

MapTransform::LatLng MapTransform::unproject(WorldPoint point)
{
    const double y2 = 180.0 - point.y / TileSize * 360.0;
    const double latitude = 360.0 / kPi * std::atan(std::exp(y2 * kPi / 180.0)) - 90.0;
    const double longitude = point.x / TileSize * 360.0 - 180.0;
    return {latitude, longitude};
}

void MapTransform::setSize(uint32_t width, uint32_t height)
{
    m_width = width;
    m_height = height;
}

double MapTransform::scale() const
{
    return std::exp2(m_zoom);
}

void MapTransform::setBearing(double degrees)
{
    if (!std::isfinite(degrees))
        return;
    // fmod leaves less than one full turn, so a single step of 360 is enough: 270 becomes -90, and
    // -180 becomes 180.
    double b = std::fmod(degrees, 360.0);
    if (b > 180)
        b -= 360;
    else if (b <= -180)
        b += 360;
    m_bearing = b;
}

void MapTransform::setPitch(double degrees)
{
    if (std::isfinite(degrees))
        m_pitch = std::clamp(degrees, 0.0, MaxPitch);
}

void MapTransform::setZoom(double zoom)
{
    if (std::isfinite(zoom))
        m_zoom = std::clamp(zoom, MinZoom, MaxZoom);
}

void MapTransform::setCenter(LatLng place)
{
    // A longitude of 190 gives 10 here and ends as -170; -190 gives -10, is raised to 350 and ends
    // as 170.
    double longitude = std::fmod(place.longitude + 180.0, 360.0);
    if (longitude < 0)
        longitude += 360.0;
    // A longitude of 180 stays 180 rather than becoming -180.
    if (longitude == 0 && place.longitude > 0)
        longitude = 360.0;
    m_center = project({place.latitude, longitude - 180.0});
}

void MapTransform::principalPoint(double& x, double& y) const
{
    const double w = double(m_width);
    const double h = double(m_height);
    // Width 200 with a left inset of 40 gives 120. Insets that together exceed the width leave no
    // room, and the point then sits on the left inset.
    x = m_insets.left + std::max(0.0, w - m_insets.left - m_insets.right) / 2;
    y = m_insets.top + std::max(0.0, h - m_insets.top - m_insets.bottom) / 2;
}

MapTransform::LatLng MapTransform::centerWith(const Insets& insets) const
{
    if (insets == m_insets)
        return center();
    // The copy only serves to find the middle of the other insets; the lookup below uses this
    // camera, whose vanishing point stays where it is.
    MapTransform other = *this;
    other.m_insets = insets;
    double x = 0, y = 0;
    other.principalPoint(x, y);
    WorldPoint point;
    if (!screenToWorld(x, y, point))
        return center();
    return unproject(point);
}

bool MapTransform::screenToWorld(double x, double y, WorldPoint& out) const
{
    double cx = 0, cy = 0;
    principalPoint(cx, cy);
    const double dx = x - cx;
    const double dy = y - cy;
    const double d = cameraDistance();
    const double p = radians(m_pitch);
    // Reaches zero at the horizon, which at pitch 60 lies about 0.87 view heights above the
    // principal point. The limit relative to d stops just short of it, where ground distances grow
    // without bound. A view of no height has d 0 and fails too.
    const double denominator = d * std::cos(p) + dy * std::sin(p);
    if (d <= 0 || denominator <= 1e-6 * d)
        return false;
    const double t = d * std::cos(p) / denominator;
    const double u = t * dx;
    const double v = d * std::sin(p) * (1 - t) + t * dy * std::cos(p);
    const double b = radians(m_bearing);
    const double s = scale();
    out.x = m_center.x + (u * std::cos(b) - v * std::sin(b)) / s;
    out.y = m_center.y + (u * std::sin(b) + v * std::cos(b)) / s;
    return true;
}

void MapTransform::groundOf(WorldPoint point, double& gx, double& gy) const
{
    const double b = radians(m_bearing);
    const double s = scale();
    const double wx = (point.x - m_center.x) * s;
    const double wy = (point.y - m_center.y) * s;
    // Turns the opposite way to screenToWorld: at bearing 90 a point to the east gets a negative
    // gy and so appears above the centre.
    gx = wx * std::cos(b) + wy * std::sin(b);
    gy = -wx * std::sin(b) + wy * std::cos(b);
}

bool MapTransform::worldToScreen(WorldPoint point, double& x, double& y) const
{
    double gx = 0, gy = 0;
    groundOf(point, gx, gy);
    const double d = cameraDistance();
    const double p = radians(m_pitch);
    // Depth along the viewing axis. With a pitch, ground towards the bottom of the screen
    // (positive gy) is nearer, and at gy = d / sin(p) it is level with the camera.
    const double zc = d - gy * std::sin(p);
    if (zc <= 0)
        return false;
    double cx = 0, cy = 0;
    principalPoint(cx, cy);
    x = cx + d * gx / zc;
    y = cy + d * gy * std::cos(p) / zc;
    return true;
}

void MapTransform::moveBy(double dx, double dy)
{
    double cx = 0, cy = 0;
    principalPoint(cx, cy);
    WorldPoint point;
    // A drag to the right by dx makes the ground that lay dx left of the middle the new centre.
    // Past the horizon there is no such ground and the map stays put.
    if (!screenToWorld(cx - dx, cy - dy, point))
        return;
    point.y = std::clamp(point.y, 0.0, TileSize);
    setCenter(unproject(point));
}

void MapTransform::scaleBy(double factor, double x, double y)
{
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    WorldPoint before;
    // Has to be read before setZoom: the difference between the two readings is the shift that
    // puts the anchor back. A factor of 2 adds one zoom level. Without ground under the anchor the
    // zoom still changes, about the centre.
    const bool anchored = screenToWorld(x, y, before);
    setZoom(m_zoom + std::log2(factor));
    WorldPoint after;
    if (!anchored || !screenToWorld(x, y, after))
        return;
    WorldPoint moved = {m_center.x + before.x - after.x, std::clamp(m_center.y + before.y - after.y, 0.0, TileSize)};
    setCenter(unproject(moved));
}

void MapTransform::fit(LatLng southWest, LatLng northEast, LatLng& outCenter, double& outZoom) const
{
    const WorldPoint a = project(southWest);
    const WorldPoint c = project(northEast);
    const double b = radians(m_bearing);
    const WorldPoint corners[] = {{a.x, a.y}, {c.x, a.y}, {a.x, c.y}, {c.x, c.y}};
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // The box is measured along the screen's axes, so its corners are turned by the bearing first
    // and the middle is turned back at the end. Pitch plays no part.
    for (const WorldPoint& p : corners) {
        const double gx = p.x * std::cos(b) + p.y * std::sin(b);
        const double gy = -p.x * std::sin(b) + p.y * std::cos(b);
        minX = std::min(minX, gx);
        maxX = std::max(maxX, gx);
        minY = std::min(minY, gy);
        maxY = std::max(maxY, gy);
    }
    const double availableW = std::max(1.0, double(m_width) - m_insets.left - m_insets.right);
    const double availableH = std::max(1.0, double(m_height) - m_insets.top - m_insets.bottom);
    const double spanX = std::max(maxX - minX, 1e-12);
    const double spanY = std::max(maxY - minY, 1e-12);
    // The ratio is points per world unit, so a box 64 units wide in 512 free points gives 8 and
    // zoom 3, if the height allows as much. A single place has the minimum spans and ends at
    // MaxZoom.
    outZoom = std::clamp(std::log2(std::min(availableW / spanX, availableH / spanY)), MinZoom, MaxZoom);
    const double mx = (minX + maxX) / 2;
    const double my = (minY + maxY) / 2;
    outCenter = unproject({mx * std::cos(b) - my * std::sin(b), mx * std::sin(b) + my * std::cos(b)});
}

std::array<float, 16> MapTransform::projectionMatrix() const
{
    const double w = std::max(1.0, double(m_width));
    const double h = std::max(1.0, double(m_height));
    const double d = cameraDistance();
    const double p = radians(m_pitch);
    double cx = 0, cy = 0;
    principalPoint(cx, cy);
    const double ox = 2 * cx / w - 1;
    const double oy = 1 - 2 * cy / h;
    const double nearPlane = 1;
    const double farPlane = 1e7;
    const double a = (farPlane + nearPlane) / (farPlane - nearPlane);
    const double bz = -2 * farPlane * nearPlane / (farPlane - nearPlane);
    const double sp = std::sin(p);
    // Clip w is the depth d - gy * sin(p), as in worldToScreen. The offsets ox and oy are
    // multiplied by that depth so that they survive the division as a plain shift to the principal
    // point. The third column is zero because ground points carry no height.
    const double rows[4][4] = {
        {2 * d / w, -ox * sp, 0, ox * d},
        {0, -oy * sp - 2 * d * std::cos(p) / h, 0, oy * d},
        {0, -a * sp, 0, a * d + bz},
        {0, -sp, 0, d},
    };
    std::array<float, 16> m{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            m[size_t(col * 4 + row)] = float(rows[row][col]);
    return m;
}
