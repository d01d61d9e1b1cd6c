#include "runtime/input/drag_and_drop.h"

#include "vm/object/context.h"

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

void DragAndDrop::File::append(const KString& name)
{
    if (!m_releaseRegistered && context()) {
        Context::registerCleanup<File, &File::releaseNames>(context(), this);
        m_releaseRegistered = true;
    }
    m_names.push_back(name);
}

void DragAndDrop::File::releaseNames()
{
    std::vector<KString>().swap(m_names);
}
