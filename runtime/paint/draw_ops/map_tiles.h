#pragma once

// The GL side of the map view, on the map thread's context: the frames'
// render targets, the tile program, the tiles' textures and the quads of
// one render.

#include <array>
#include <cstdint>
#include <string>

// A colour texture with its framebuffer.
struct MapRenderTarget {
    uint32_t framebuffer = 0;
    uint32_t texture = 0;
    int width = 0;
    int height = 0;
    // Reallocates only when the size changed; false when GL refuses.
    bool resize(int w, int h);
    void free();
};

class MapTilesGL {
public:
    // Where the tile program's build errors go.
    using ErrorLog = void (*)(const std::string& message);
    explicit MapTilesGL(ErrorLog log) : m_log(log) { }

    // Binds framebuffer with the viewport and clears it to the ground's
    // colour; false when the GL entry points cannot be loaded.
    static bool clear(uint32_t framebuffer, const std::array<int, 4>& viewport);
    // Builds the tile program once; false from its first failure on (logged).
    bool ensureProgram();
    // The tile quads of one render: begin with the projection (column
    // first), each a 4-vertex strip of {x, y, u, v}, then end.
    void beginTiles(const std::array<float, 16>& matrix);
    static void drawTile(uint32_t texture, const float (&vertices)[16]);
    static void endTiles();
    // Deletes the program (the context current).
    void releaseProgram();

    // A linear, edge-clamped RGBA texture of the pixels.
    static uint32_t upload(int width, int height, const void* rgba);
    // Deletes texture (when GL is loaded) and zeroes it.
    static void deleteTexture(uint32_t& texture);
    // Whether textures can be deleted: false before GL is loaded.
    static bool loaded();
    // Waits until the context's commands completed (another context samples
    // the frame next).
    static void finish();

private:
    ErrorLog m_log;
    uint32_t m_program = 0;
    int m_matrixLocation = -1;
    bool m_programFailed = false;
};
