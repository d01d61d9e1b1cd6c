#include "runtime/textures/texture_gpu.h"

#include "core/log/kdebug.h"

#include <atomic>

namespace {

// Read by the loader's GL thread while the main thread installs.
std::atomic<TextureGpu*> g_gpu{nullptr};
std::atomic<bool> g_reported{false};

} // namespace

TextureGpu* TextureGpu::get(const char* what)
{
    TextureGpu* gpu = g_gpu.load(std::memory_order_acquire);
    if (!gpu && !g_reported.exchange(true))
        KDebug::errorFormat("Texture: no GPU is set up for %s (load a GL table first)", what);
    return gpu;
}

void TextureGpu::install(TextureGpu* gpu)
{
    g_gpu.store(gpu, std::memory_order_release);
    g_reported.store(false);
}
