#include "core/clipboard/platform/pasteboard.h"

namespace {

Pasteboard* installed = nullptr;

} // namespace

Pasteboard::~Pasteboard() = default;

Pasteboard& Pasteboard::general()
{
    if (installed)
        return *installed;
    static MemoryPasteboard* memory = new MemoryPasteboard;
    return *memory;
}

void Pasteboard::setGeneral(Pasteboard* pasteboard)
{
    installed = pasteboard;
}
