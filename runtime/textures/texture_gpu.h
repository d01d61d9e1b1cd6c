#pragma once

#include <cstdint>

// The GPU work of textures (names, uploads, deletion, upload fences) as the
// textures folder sees it. The paint layer implements it over its GL table
// and installs it when a GL table is in place; until then get() logs once and
// gives null, and callers fail (no texture, nothing released).
class TextureGpu {
public:
    // The installed implementation, or null with one log line naming what
    // needed it (the first such call since the last install only).
    static TextureGpu* get(const char* what);
    static void install(TextureGpu* gpu);

    // A new texture name bound on unit 0, filtered linear or nearest (with
    // mipmaps: their nearest level), clamped at the edges, with rows unpacked
    // at 2 bytes (4444) or 4; 0 when the driver gives none.
    virtual uint32_t makeTexture(bool mipmaps, bool is4444, bool linear) = 0;
    // Uploads one level of the bound texture: RGBA bytes or 4444 words.
    virtual void uploadLevel(int level, int width, int height, bool is4444, const void* pixels) = 0;
    // Restores the default row unpacking after uploads.
    virtual void endUpload() = 0;
    virtual void deleteTextures(const uint32_t* names, int count) = 0;
    // A fence after the uploads so far, with the commands flushed.
    virtual void* fenceUploads() = 0;
    // Makes the current context wait for the fence (on the GPU) and deletes it.
    virtual void waitFence(void* fence) = 0;
    virtual void deleteFence(void* fence) = 0;

protected:
    ~TextureGpu() = default;
};
