#include "runtime/views/navigation_bar_hooks.h"

namespace {

// Written once before main by the bar's installation, then only read.
NavigationBarHooks g_hooks;

} // namespace

void NavigationBarHooks::install(const NavigationBarHooks& hooks)
{
    g_hooks = hooks;
}

const NavigationBarHooks& NavigationBarHooks::installed()
{
    return g_hooks;
}

bool NavigationBarHooks::isBarItem(Item* item)
{
    return item && g_hooks.isBar && g_hooks.isBar(item);
}
