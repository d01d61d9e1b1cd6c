/*
 * Holds the installed router as a plain pointer and never deletes it.
 */
#include "runtime/input/input_router.h"

namespace {

InputRouter* g_router = nullptr;

} // namespace

InputRouter* InputRouter::current()
{
    return g_router;
}

void InputRouter::install(InputRouter* router)
{
    g_router = router;
}
