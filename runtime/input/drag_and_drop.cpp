#include "runtime/input/drag_and_drop.h"

int64_t DropExtension::requestDrop(Object*, _Vector2<float>)
{
    return None;
}

void DropExtension::drop(Object*)
{
}

void DropExtension::expand(Object*)
{
}

bool DropHoverExtension::accepts(Object*, _Vector2<float>)
{
    return false;
}

void DropHoverExtension::dragUpdate(Object*, _Vector2<float>)
{
}

bool DropOverExtension::accepts(Object*, _Vector2<float>)
{
    return false;
}

void DropOverExtension::dragUpdate(Object*, _Vector2<float>)
{
}
