#include "core/clipboard/platform/pasteboard.h"

#include "core/log/kdebug.h"

#include <cstdlib>

namespace {

Pasteboard* installed = nullptr;

} // namespace

Pasteboard::~Pasteboard() = default;

Pasteboard& Pasteboard::general()
{
    if (installed)
        return *installed;
    static MemoryPasteboard* memory = [] {
        // With a display, other programs expect to see our copies: say once
        // that they will not until the selection layer is installed.
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            KDebug::error("Pasteboard: no X11 CLIPBOARD selection layer is installed; copies stay within this process");
        return new MemoryPasteboard;
    }();
    return *memory;
}

void Pasteboard::setGeneral(Pasteboard* pasteboard)
{
    installed = pasteboard;
}
