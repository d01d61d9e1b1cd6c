/*
 * Keeps one registered routine in an atomic pointer; a flush calls the routine stored last, or
 * nothing while the pointer is null.
 */
#include "compiler/components/editor_files_hook.h"

#include <atomic>

namespace Helium {

namespace {
std::atomic<FlushEditorFiles> g_flushEditorFiles{nullptr};
}

void setFlushEditorFilesHook(FlushEditorFiles hook)
{
    g_flushEditorFiles.store(hook, std::memory_order_release);
}

void flushEditorFiles()
{
    if (FlushEditorFiles hook = g_flushEditorFiles.load(std::memory_order_acquire))
        hook();
}

} // namespace Helium
