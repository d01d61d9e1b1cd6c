#pragma once

#include "runtime/maps/map_tile_loader.h"
#include "runtime/maps/map_tile_template.h"
#include "runtime/paint/draw_ops/map_tiles.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MapTransform;

struct MapTileKey {
    int z = 0;
    int64_t x = 0; // may lie outside 0 ... 2^z - 1: the world repeats east and west
    int64_t y = 0;
    bool operator<(const MapTileKey& other) const
    {
        return z != other.z ? z < other.z : x != other.x ? x < other.x : y < other.y;
    }
    bool operator==(const MapTileKey&) const = default;
    // The same tile inside the world's one copy.
    MapTileKey wrapped() const;
};

// The tiles of one map: which ones the camera covers, their loading through
// the shared loader, their textures on the map thread's context, and the
// drawing of the covered tiles (a loaded ancestor stands in for a tile still
// loading) in the perspective of the camera.
class MapTileRenderer {
public:
    static constexpr int MaxCoveredTiles = 1024;
    static constexpr int MaxStandInLevels = 8;

    explicit MapTileRenderer(std::function<void()> requestRender);
    ~MapTileRenderer();
    MapTileRenderer(const MapTileRenderer&) = delete;
    MapTileRenderer& operator=(const MapTileRenderer&) = delete;

    void setTemplate(const MapTileTemplate& tileTemplate, const std::string& token);
    const MapTileTemplate& tileTemplate() const { return m_template; }

    // With the map thread's context current and the framebuffer bound.
    void render(const MapTransform& transform, uint32_t framebuffer, const std::array<int, 4>& viewport);

    // The zoom of the tiles drawn at a camera zoom: tiles near one texel per
    // framebuffer pixel at the 2x pixel ratio.
    static int tileZoomFor(double zoom, int tilePixels);
    // The tiles whose squares meet the ground the camera sees.
    static std::vector<MapTileKey> cover(const MapTransform& transform, int tileZoom);

    struct Counters {
        int64_t tileDraws = 0; // quads drawn in the last render
        int64_t uploads = 0;
        int64_t renders = 0;
        int64_t loadedTiles = 0;
        int64_t failedTiles = 0;
    };
    const Counters& counters() const { return m_counters; }
    int tilePixels() const { return m_tilePixels; }
    // Tiles asked for that have not arrived.
    int pendingTiles() const;

private:
    struct Tile;
    void request(const MapTileKey& key);
    void tileArrived(const MapTileKey& key, MapTileLoader::Result result);
    Tile* ready(const MapTileKey& key);
    void releaseGL();

    std::function<void()> m_requestRender;
    MapTileTemplate m_template;
    std::string m_token;
    uint64_t m_generation = 0;
    int m_tilePixels = 256;
    bool m_loggedDecodeFailure = false;
    std::map<MapTileKey, std::unique_ptr<Tile>> m_tiles;
    int64_t m_useClock = 0;
    MapTilesGL m_gl;
    Counters m_counters;
    std::shared_ptr<bool> m_alive;
};
