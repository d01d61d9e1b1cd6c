/*
 * Holds one process-wide loupe pointer without owning it; install replaces it.
 */
#include "runtime/input/loupe.h"

namespace {

Loupe* g_loupe = nullptr;

} // namespace

Loupe* Loupe::current()
{
    return g_loupe;
}

void Loupe::install(Loupe* loupe)
{
    g_loupe = loupe;
}
