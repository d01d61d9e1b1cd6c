/*
 * Keeps one program-wide pointer, never deleted here, which each install overwrites, even with
 * null.
 */
#include "runtime/input/gesture_elements.h"

namespace {

GestureElements* g_elements = nullptr;

} // namespace

GestureElements* GestureElements::current()
{
    return g_elements;
}

void GestureElements::install(GestureElements* elements)
{
    g_elements = elements;
}
