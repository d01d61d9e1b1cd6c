#include "ide/shell/kivo_ide.h"

std::atomic<uint64_t> KivoIDE::debugFlags{0};
delegate<void()> KivoIDE::debugFlagsChanged;

void KivoIDE::setDebugFlag(DebugFlag flag, bool on)
{
    if (on)
        debugFlags.fetch_or(flag, std::memory_order_relaxed);
    else
        debugFlags.fetch_and(~uint64_t(flag), std::memory_order_relaxed);
    debugFlagsChanged.emit();
}
