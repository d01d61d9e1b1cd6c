#pragma once

#include "runtime/textures/texture.h"

#include <vector>

// The textures a root's frames draw: while a frame is recorded every drawn
// texture is noted once and gains a use; when the frame has been recorded the
// previous frame's lose theirs. A texture thus keeps its GPU data while the
// root's last recorded frame draws it, even when its item died meanwhile.
class TextureFrameUses {
public:
    TextureFrameUses() = default;
    ~TextureFrameUses();
    TextureFrameUses(const TextureFrameUses&) = delete;
    TextureFrameUses& operator=(const TextureFrameUses&) = delete;

    // During recording (main thread).
    void noteDrawn(Texture::SharedData* texture);
    // The frame has been recorded.
    void frameRecorded();
    // Drops every use (the root goes away).
    void clear();

    const std::vector<Texture::SharedData*>& lastFrame() const { return m_last; }

private:
    std::vector<Texture::SharedData*> m_recording;
    std::vector<Texture::SharedData*> m_last; // one use each
};
