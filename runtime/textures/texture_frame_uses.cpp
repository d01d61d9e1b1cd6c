#include "runtime/textures/texture_frame_uses.h"

#include <algorithm>

TextureFrameUses::~TextureFrameUses()
{
    clear();
}

void TextureFrameUses::noteDrawn(Texture::SharedData* texture)
{
    // The use is taken at once: an item that dies later in the same frame
    // cannot take the texture's GPU data with it.
    if (texture && std::find(m_recording.begin(), m_recording.end(), texture) == m_recording.end()) {
        texture->addUse();
        m_recording.push_back(texture);
    }
}

void TextureFrameUses::frameRecorded()
{
    // The new frame's uses were taken while recording, so a texture in both
    // frames never drops to no users in between.
    std::vector<Texture::SharedData*> previous = std::move(m_last);
    m_last = std::move(m_recording);
    m_recording.clear();
    for (Texture::SharedData* texture : previous)
        texture->releaseUse();
}

void TextureFrameUses::clear()
{
    std::vector<Texture::SharedData*> held = std::move(m_last);
    held.insert(held.end(), m_recording.begin(), m_recording.end());
    m_last.clear();
    m_recording.clear();
    for (Texture::SharedData* texture : held)
        texture->releaseUse();
}
