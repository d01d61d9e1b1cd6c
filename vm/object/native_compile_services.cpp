/*
 * Keeps the installed table in one atomic pointer, where the release store pairs with the acquire
 * load, so a thread that gets the table also sees what was written into it before installation.
 */
#include "vm/object/native_compile_services.h"

#include "core/log/kdebug.h"

#include <atomic>

namespace {
std::atomic<const NativeCompileServices*> g_services{nullptr};
} // namespace

void NativeCompileServices::install(const NativeCompileServices* services)
{
    g_services.store(services, std::memory_order_release);
}

const NativeCompileServices* NativeCompileServices::get(const char* user)
{
    const NativeCompileServices* services = g_services.load(std::memory_order_acquire);
    if (!services)
        KDebug::errorFormat(
            "Internal error: %s needs the component compiler, which this program did not install", user);
    return services;
}
