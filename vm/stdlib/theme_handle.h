#pragma once

#include <cstdint>

struct HandleState;

// The process-wide cell that bindings reading a dynamic colour depend on;
// notifyThemeChanged re-evaluates all of them.
namespace ThemeHandle {
HandleState* handle();
void notifyThemeChanged();
} // namespace ThemeHandle
