/*
 * Holds the one installed set of hooks, whose pointers are null until install replaces them.
 */
#include "runtime/textures/texture_frame_work.h"

namespace {

TextureFrameWork g_work;

} // namespace

void TextureFrameWork::install(const TextureFrameWork& work)
{
    g_work = work;
}

const TextureFrameWork& TextureFrameWork::installed()
{
    return g_work;
}
