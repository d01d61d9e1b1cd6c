/*
 * Asks SDL for the native X11 window id.
 */
#include "bench/support/sdl_x11_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace KivoBench {

uint32_t sdlX11Window(SDL_Window* window)
{
    SDL_SysWMinfo info;
    // SDL checks this version before it fills info, so it comes first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return uint32_t(info.info.x11.window);
}

} // namespace KivoBench
