/*
 * Draws the raster tiles under the camera and keeps their pictures and textures by tile key. A
 * render works out the covering tiles, asks the loader for unknown ones, draws what has arrived,
 * with a loaded ancestor standing in for a missing tile, and then trims the store. Results come
 * back through tileArrived, which asks for another render, and a picture is uploaded when a render
 * first needs it. m_useClock rises by one per render and dates each tile's last use. A new
 * template raises m_generation, so late results for the old one are ignored.
 */
#include "runtime/maps/map_tile_renderer.h"

#include "runtime/maps/map_transform.h"
#include "runtime/maps/platform/map_log.h"
#include "runtime/paint/draw_ops/map_tiles.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kMaxKeptTiles = 768;

void logMapError(const std::string& message)
{
    Platform::mapLog(Platform::MapLogSeverity::Error, message);
}

} // namespace

// Brings x into 0 to 2^z - 1, for views that reach past the world's left or right edge. At zoom 2,
// x = 5 gives 1, and x = -1 gives -1 % 4 = -1, as % keeps the sign, and then 3. y needs no
// wrapping because cover limits it to the world.
MapTileKey MapTileKey::wrapped() const
{
    const int64_t n = int64_t(1) << z;
    int64_t wx = x % n;
    if (wx < 0)
        wx += n;
    return {z, wx, y};
}

// A requested tile starts with a ticket and done false. Its arrival drops the ticket and leaves a
// picture, empty or failed. ready later turns the picture into a texture and frees the pixels.
struct MapTileRenderer::Tile {
    std::shared_ptr<MapTileLoader::Ticket> ticket;
    Platform::MapImage image; // decoded, waiting for its upload
    uint32_t texture = 0;
    bool done = false; // arrived: a picture, empty, or failed
    bool empty = false;
    bool failed = false;
    int64_t used = 0;
};

MapTileRenderer::MapTileRenderer(std::function<void()> requestRender)
    : m_requestRender(std::move(requestRender)), m_gl(logMapError), m_alive(std::make_shared<bool>(true))
{
}

MapTileRenderer::~MapTileRenderer()
{
    *m_alive = false;
    releaseGL();
}

// Forgets the tiles along with their textures, so later renders request them afresh. Clearing the
// map also destroys the tickets, which cancels loads still under way.
void MapTileRenderer::releaseGL()
{
    if (!MapTilesGL::loaded()) {
        m_tiles.clear();
        return;
    }
    for (auto& [key, tile] : m_tiles)
        MapTilesGL::deleteTexture(tile->texture);
    m_tiles.clear();
    m_gl.releaseProgram();
}

void MapTileRenderer::setTemplate(const MapTileTemplate& tileTemplate, const std::string& token)
{
    if (tileTemplate.text() == m_template.text() && token == m_token)
        return;
    m_template = tileTemplate;
    m_token = token;
    ++m_generation;
    m_loggedDecodeFailure = false;
    for (auto& [key, tile] : m_tiles)
        MapTilesGL::deleteTexture(tile->texture);
    m_tiles.clear();
}

// Picks the zoom level whose tiles suit the camera, lower for larger pictures. At zoom 10.3, 256
// pixel tiles give round(10.3 + 2) = 12 and 512 pixel tiles give round(10.3 + 1) = 11. The result
// stays within 0 to 22, and a size of zero or less counts as 256.
int MapTileRenderer::tileZoomFor(double zoom, int tilePixels)
{
    const double pixels = tilePixels > 0 ? double(tilePixels) : 256.0;
    const double z = std::round(zoom + std::log2(1024.0 / pixels));
    return int(std::clamp(z, 0.0, 22.0));
}

// Projects the visible screen area to a quad on the ground, in tile units, and keeps the squares
// of its bounding box that really meet the quad. An empty result means that there is no size, no
// ground or too large an area.
std::vector<MapTileKey> MapTileRenderer::cover(const MapTransform& transform, int tileZoom)
{
    std::vector<MapTileKey> out;
    const double w = double(transform.width());
    const double h = double(transform.height());
    if (w <= 0 || h <= 0)
        return out;
    // The highest screen row that still meets the ground.
    double top = 0;
    MapTransform::WorldPoint probe;
    // In a pitched view the upper rows may miss the ground. The probe moves down by h / 64, which
    // is 10 for a height of 640, so up to one such step of ground at the top can be left out.
    while (top < h && !transform.screenToWorld(w / 2, top, probe))
        top += h / 64;
    const double screen[4][2] = {{0, top}, {w, top}, {w, h}, {0, h}};
    const double tiles = std::exp2(double(tileZoom));
    const double toTiles = tiles / MapTransform::TileSize;
    double px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        MapTransform::WorldPoint p;
        if (!transform.screenToWorld(screen[i][0], screen[i][1], p))
            return out;
        px[i] = p.x * toTiles;
        py[i] = p.y * toTiles;
    }
    const double minX = *std::min_element(px, px + 4);
    const double maxX = *std::max_element(px, px + 4);
    // y is cut off at the world's edges, but x is not: columns below 0 or past the last one are
    // repeats of the world, and wrapped finds their pictures.
    const double minY = std::max(0.0, *std::min_element(py, py + 4));
    const double maxY = std::min(tiles, *std::max_element(py, py + 4));
    // Separating axes of the ground quad: its four edge normals (the tile
    // square's own axes are the bounding box above).
    double nx[4], ny[4], lo[4], hi[4];
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        // The normal of the edge from corner i to j. lo and hi become the span of the quad along
        // it, to be compared with each tile's span.
        nx[i] = -(py[j] - py[i]);
        ny[i] = px[j] - px[i];
        lo[i] = 1e300;
        hi[i] = -1e300;
        for (int k = 0; k < 4; ++k) {
            const double d = nx[i] * px[k] + ny[i] * py[k];
            lo[i] = std::min(lo[i], d);
            hi[i] = std::max(hi[i], d);
        }
    }
    // Half-open ranges: x from 2.3 to 4.0 gives columns 2 and 3.
    const int64_t x0 = int64_t(std::floor(minX));
    const int64_t x1 = int64_t(std::ceil(maxX));
    const int64_t y0 = int64_t(std::floor(minY));
    const int64_t y1 = int64_t(std::ceil(maxY));
    // Bounds the loops below when a corner lies extremely far away.
    if (x1 - x0 > 4 * MaxCoveredTiles || y1 - y0 > 4 * MaxCoveredTiles)
        return out;
    for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
            bool separated = false;
            for (int i = 0; i < 4 && !separated; ++i) {
                double a = 1e300, b = -1e300;
                const double cx[4] = {double(x), double(x + 1), double(x + 1), double(x)};
                const double cy[4] = {double(y), double(y), double(y + 1), double(y + 1)};
                for (int k = 0; k < 4; ++k) {
                    const double d = nx[i] * cx[k] + ny[i] * cy[k];
                    a = std::min(a, d);
                    b = std::max(b, d);
                }
                // One axis with a gap between the spans proves that the tile misses the quad.
                // Tiles that merely touch it are kept.
                separated = b < lo[i] || a > hi[i];
            }
            if (!separated)
                out.push_back({tileZoom, x, y});
        }
    }
    // Nearest to the centre first: those are asked for first.
    const MapTransform::WorldPoint c = transform.centerPoint();
    const double cx = c.x * toTiles, cy = c.y * toTiles;
    std::sort(out.begin(), out.end(), [cx, cy](const MapTileKey& a, const MapTileKey& b) {
        const double da = std::hypot(double(a.x) + 0.5 - cx, double(a.y) + 0.5 - cy);
        const double db = std::hypot(double(b.x) + 0.5 - cx, double(b.y) + 0.5 - cy);
        return da < db;
    });
    // Cutting after the sort loses the tiles farthest from the centre.
    if (out.size() > size_t(MaxCoveredTiles))
        out.resize(size_t(MaxCoveredTiles));
    return out;
}

// The caller has checked that the key is not in m_tiles yet; the key must be a wrapped one.
void MapTileRenderer::request(const MapTileKey& key)
{
    auto tile = std::make_unique<Tile>();
    tile->used = m_useClock;
    MapTileLoader* loader = MapTileLoader::instance();
    KResult<std::string> url = m_template.url(key.z, key.x, key.y, m_token);
    if (!loader || !url.ok()) {
        // Recorded as failed, so that the following renders find the key and do not try again each
        // time.
        tile->done = tile->failed = true;
        m_tiles[key] = std::move(tile);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    const uint64_t generation = m_generation;
    tile->ticket = loader->load(url.value(), [this, alive, generation, key](MapTileLoader::Result result) {
        // The weak pointer is tested first, since this renderer's members may only be read while
        // it lives.
        if (alive.expired() || generation != m_generation)
            return;
        tileArrived(key, std::move(result));
    });
    // Storing the tile after load is early enough, because results are posted to this thread's
    // event loop and never delivered from within load.
    m_tiles[key] = std::move(tile);
}

void MapTileRenderer::tileArrived(const MapTileKey& key, MapTileLoader::Result result)
{
    auto it = m_tiles.find(key);
    if (it == m_tiles.end())
        return;
    Tile& tile = *it->second;
    tile.ticket.reset();
    tile.done = true;
    if (result.failed) {
        tile.failed = true;
        ++m_counters.failedTiles;
        // One warning per template, so that an unreachable server does not fill the log with a
        // line for each tile.
        if (!m_loggedDecodeFailure) {
            m_loggedDecodeFailure = true;
            Platform::mapLog(Platform::MapLogSeverity::Warning,
                "tile failed: " + result.reason + " (" + std::to_string(key.z) + "/" + std::to_string(key.x) + "/" +
                    std::to_string(key.y) + " of " + m_template.text() + ")");
        }
    } else if (result.image.isNull()) {
        tile.empty = true;
    } else {
        ++m_counters.loadedTiles;
        const int side = int(result.image.width);
        // The first picture settles the pixel size that tileZoomFor works with from the next
        // render on.
        if (m_counters.loadedTiles == 1 && (side == 256 || side == 512))
            m_tilePixels = side;
        tile.image = std::move(result.image);
    }
    if (m_requestRender)
        m_requestRender();
}

int MapTileRenderer::pendingTiles() const
{
    int n = 0;
    for (const auto& [key, tile] : m_tiles)
        n += tile->done ? 0 : 1;
    return n;
}

// Gives the tile if it has arrived without failing, else null, and marks it as used. An empty tile
// is returned too, without a texture. The upload in here needs the GL context to be current.
MapTileRenderer::Tile* MapTileRenderer::ready(const MapTileKey& key)
{
    auto it = m_tiles.find(key);
    if (it == m_tiles.end() || !it->second->done || it->second->failed)
        return nullptr;
    Tile* tile = it->second.get();
    tile->used = m_useClock;
    if (!tile->image.isNull() && !tile->texture) {
        tile->texture = MapTilesGL::upload(tile->image.width, tile->image.height, tile->image.bytes());
        tile->image = Platform::MapImage();
        ++m_counters.uploads;
    }
    return tile;
}

void MapTileRenderer::render(const MapTransform& transform, uint32_t framebuffer, const std::array<int, 4>& viewport)
{
    ++m_counters.renders;
    // Raised before any tile is requested or drawn, so whatever this render touches carries the
    // newest value and escapes the trimming at the end.
    ++m_useClock;
    m_counters.tileDraws = 0;
    if (!MapTilesGL::clear(framebuffer, viewport))
        return;
    if (m_template.text().empty() || !m_gl.ensureProgram())
        return;

    const int tileZoom = tileZoomFor(transform.zoom(), m_tilePixels);
    const std::vector<MapTileKey> covered = cover(transform, tileZoom);
    // All requests go out before drawing, nearest to the centre first. Two repeats of one tile
    // share a wrapped key and so a single request.
    for (const MapTileKey& key : covered) {
        const MapTileKey w = key.wrapped();
        if (m_tiles.find(w) == m_tiles.end())
            request(w);
    }

    m_gl.beginTiles(transform.projectionMatrix());

    const double tileWorld = MapTransform::TileSize / std::exp2(double(tileZoom));
    float vertices[16];
    for (const MapTileKey& key : covered) {
        const MapTileKey w = key.wrapped();
        Tile* tile = ready(w);
        double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        // Goes up one level at a time and takes the nearest usable ancestor; ancestors are not
        // requested here. For tile 5/13/9 and up = 2 the parent is 3/3/2, the offset is 13 - 12 =
        // 1 and 9 - 8 = 1, and n = 4, so the part from 0.25 to 0.5 is drawn both ways.
        for (int up = 1; !tile && up <= MaxStandInLevels && up <= w.z; ++up) {
            // A loaded ancestor draws the part of itself that this tile covers.
            const MapTileKey parent = {w.z - up, w.x >> up, w.y >> up};
            tile = ready(parent);
            if (tile) {
                const double n = std::exp2(double(up));
                const double ox = double(w.x - (parent.x << up));
                const double oy = double(w.y - (parent.y << up));
                u0 = ox / n;
                u1 = (ox + 1) / n;
                v0 = oy / n;
                v1 = (oy + 1) / n;
            }
        }
        // An empty tile ends up here: it counts as ready, so no ancestor was looked for, and its
        // place keeps the cleared background.
        if (!tile || !tile->texture)
            continue;
        // The position comes from the unwrapped key, so a repeat of the world is drawn in its own
        // place although it shares the texture.
        const double x0 = double(key.x) * tileWorld, y0 = double(key.y) * tileWorld;
        const double corners[4][4] = {
            {x0, y0, u0, v0},
            {x0 + tileWorld, y0, u1, v0},
            {x0, y0 + tileWorld, u0, v1},
            {x0 + tileWorld, y0 + tileWorld, u1, v1},
        };
        for (int i = 0; i < 4; ++i) {
            double gx = 0, gy = 0;
            // Values are narrowed to float only after groundOf, which keeps the tile arithmetic in
            // double.
            transform.groundOf({corners[i][0], corners[i][1]}, gx, gy);
            vertices[i * 4 + 0] = float(gx);
            vertices[i * 4 + 1] = float(gy);
            vertices[i * 4 + 2] = float(corners[i][2]);
            vertices[i * 4 + 3] = float(corners[i][3]);
        }
        MapTilesGL::drawTile(tile->texture, vertices);
        ++m_counters.tileDraws;
    }
    MapTilesGL::endTiles();

    // Tiles out of sight for long go, least recently used first.
    if (m_tiles.size() > kMaxKeptTiles) {
        std::vector<std::pair<int64_t, MapTileKey>> byUse;
        for (const auto& [key, tile] : m_tiles)
            if (tile->used < m_useClock)
                byUse.emplace_back(tile->used, key);
        std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Keys were copied into byUse, so erasing from m_tiles is harmless to this loop. With 800
        // tiles, 40 of them unused in this render, the 32 oldest go and 768 stay. Erasing a tile
        // that is still loading cancels its load through the ticket.
        for (const auto& [used, key] : byUse) {
            if (m_tiles.size() <= kMaxKeptTiles)
                break;
            auto it = m_tiles.find(key);
            MapTilesGL::deleteTexture(it->second->texture);
            m_tiles.erase(it);
        }
    }
}
