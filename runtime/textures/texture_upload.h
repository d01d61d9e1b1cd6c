#pragma once

#include "runtime/textures/texture.h"

#include <cstdint>
#include <vector>

// GL uploads of decoded images (the current context's texture unit 0 is
// used): one texture with software mipmaps, or tiles of at most a tile size.
// Pixels are premultiplied RGBA bytes (4 per pixel) or 16-bit 4444 words.
class TextureUpload {
public:
    // The next mipmap level in place: halves each side (never below 1) by
    // averaging 2 x 2 blocks per channel (pairs along a side of 1).
    static void halveRgba8(uint8_t* pixels, int width, int height);
    static void halve4444(uint16_t* pixels, int width, int height);

    // A new texture (linear or nearest filtering, clamped), 0 when the driver
    // gives none. With mipmaps every level down to 1 x 1 is uploaded; the
    // pixels are then overwritten by the levels.
    static uint32_t texture(void* pixels, int width, int height, bool mipmaps, bool is4444, bool linear);
    // Columns of at most tileSize pixels, each cut into blocks of at most
    // tileSize rows from the top, uploaded without mipmaps.
    static std::vector<Texture::Tile> tiles(
        const void* pixels, int width, int height, bool is4444, bool linear, int tileSize);
};
