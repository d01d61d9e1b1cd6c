#pragma once

#include "runtime/textures/texture_gpu.h"

// The textures' GPU work over the GL table in use (kgl()), so a recording
// table that a test installs sees the uploads too. Stateless: one instance
// serves every context and thread. GLApi installs it with its table.
class TextureGL final : public TextureGpu {
public:
    static TextureGL& instance();

    uint32_t makeTexture(bool mipmaps, bool is4444, bool linear) override;
    void uploadLevel(int level, int width, int height, bool is4444, const void* pixels) override;
    void endUpload() override;
    void deleteTextures(const uint32_t* names, int count) override;
    void* fenceUploads() override;
    void waitFence(void* fence) override;
    void deleteFence(void* fence) override;
};
