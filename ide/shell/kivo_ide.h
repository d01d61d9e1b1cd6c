#pragma once

// The environment's controller. So far only its process-wide debug switches
// (the Internal menu's bits) and their change notification, which the build
// compiler and other panels read.

#include "core/eventloop/delegate.h"

#include <atomic>
#include <cstdint>

class KivoIDE {
public:
    // The Internal menu's switches by bit.
    enum DebugFlag : uint64_t {
        ShowProjectIR = 1ull << 0,
        ShowFocus = 1ull << 1,
        ShowVisualPuppet = 1ull << 2,
        ShowFoldedData = 1ull << 3,
        EnableDollarIdentifiers = 1ull << 4,
        EnableNativeExport = 1ull << 5,
        UseLocalServer = 1ull << 6,
        HideInlineErrors = 1ull << 7,
    };

    // Written on the main thread; the build compiler's worker reads it.
    static std::atomic<uint64_t> debugFlags;
    static bool hasDebugFlag(DebugFlag flag) { return (debugFlags.load(std::memory_order_relaxed) & flag) != 0; }
    // Sets or clears one switch and tells the listeners.
    static void setDebugFlag(DebugFlag flag, bool on);
    // Emitted on the main thread whenever the switches changed.
    static delegate<void()> debugFlagsChanged;
};
