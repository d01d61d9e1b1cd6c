#pragma once

#include <cstdint>

// The texture loader's share of each frame-loop tick: the last-use stamps of
// the textures the roots' last frames drew, the loader's tick, and the
// release of unused textures after collection. The loader installs it when it
// is made; the canvas's frame loop, above the textures, runs what is
// installed. Main thread.
struct TextureFrameWork {
    void (*tick)(int64_t hostNs) = nullptr;
    void (*purge)(int level) = nullptr;
    // Stamps the last-use time into one texture of a root's used set.
    void (*stamp)(const void* texture, int64_t hostNs) = nullptr;

    static void install(const TextureFrameWork& work);
    static const TextureFrameWork& installed();
};
