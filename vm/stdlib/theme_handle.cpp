#include "vm/stdlib/theme_handle.h"

#include "vm/handles/handle_state.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <new>

namespace {

HandleState g_themeHandle;

// The owner of the handle for notification: a plain object in a context of
// its own, kept as a root until the process ends.
GC::Root<Object>& themeOwner()
{
    static GC::Root<Object> owner;
    return owner;
}

struct PlainObject final : Object { };

} // namespace

namespace ThemeHandle {

HandleState* handle()
{
    return &g_themeHandle;
}

void notifyThemeChanged()
{
    if (!themeOwner()) {
        Context* context = Context::createNative(
            nullptr, nullptr, sizeof(PlainObject), 0, 0, [](void* at) -> Object* { return new (at) PlainObject; });
        themeOwner() = context->rootObject();
    }
    HandleState::emitDefault(g_themeHandle.dependents, themeOwner().get());
}

} // namespace ThemeHandle
