#pragma once

// The built-in sprite atlas: small images that built-in items draw often, in
// one 1024 x 1024 texture drawn at 2 pixels per point. A sprite is named by a
// small id (1 to 26; anything else is no image).

#include "runtime/textures/texture.h"

#include <cstddef>
#include <cstdint>

class FrameRecorder;

class BuiltinImages {
public:
    struct Descriptor {
        int32_t width; // points
        int32_t height;
        float left, right; // s
        float top, bottom; // t, 0 the image's top row
        const uint8_t* image; // the atlas PNG
        int32_t imageBytes;
    };
    static_assert(sizeof(Descriptor) == 40, "two sizes, four coordinates, the image and its length");

    struct Range {
        float left = 0, top = 0, right = 0, bottom = 0;
    };

    // The descriptor of ids 1 to 26, else null (no image).
    static const Descriptor* descriptor(int id);
    // Size in points; 0 for none.
    static int width(const Descriptor* sprite);
    static int height(const Descriptor* sprite);
    // (left, top) and (right, bottom) in the atlas; all zero for none.
    static Range textureRange(const Descriptor* sprite);
    // The atlas texture's GL name (0 before set-up).
    static uint32_t atlasTexture();
    // The embedded atlas PNG.
    static const uint8_t* atlasImage();
    static size_t atlasImageBytes();
    // Uploads the atlas once, in the canvas's GL set-up; false (logged) when
    // it does not upload.
    // Also installs resolveAtlasImage as the textures' atlas resolver.
    static bool create(FrameRecorder* canvas);
    // Where a built-in sprite record (the built-in drive's object) sits in
    // the atlas; false for other records or before the atlas uploaded.
    static bool resolveAtlasImage(const void* record, Texture::AtlasEntry* out);
};
