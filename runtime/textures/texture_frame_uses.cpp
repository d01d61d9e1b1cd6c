#include "runtime/textures/texture_frame_uses.h"

#include "runtime/textures/texture.h"

namespace {

Texture::SharedData* sharedOf(const void* p)
{
    return static_cast<Texture::SharedData*>(const_cast<void*>(p));
}

} // namespace

void TextureFrameUses::frameRecorded(std::vector<const void*>& last, const std::unordered_set<const void*>& drawn)
{
    // The new uses come first, so a texture of both frames never drops to no
    // users in between.
    for (const void* texture : drawn)
        sharedOf(texture)->addUse();
    std::vector<const void*> previous = std::move(last);
    last.assign(drawn.begin(), drawn.end());
    for (const void* texture : previous)
        sharedOf(texture)->releaseUse();
}

void TextureFrameUses::release(std::vector<const void*>& last)
{
    std::vector<const void*> previous = std::move(last);
    last.clear();
    for (const void* texture : previous)
        sharedOf(texture)->releaseUse();
}
