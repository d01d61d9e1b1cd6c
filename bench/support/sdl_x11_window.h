#pragma once

// The X window of an SDL window (0 when SDL does not run on X11). Kept apart
// from the benchmarks' sources: SDL's window-system header brings Xlib,
// whose names collide with ours.

#include <cstdint>

struct SDL_Window;

namespace KivoBench {

uint32_t sdlX11Window(SDL_Window* window);

} // namespace KivoBench
