/*
 * Turns changes among the children into one queued polish, which then runs the script's layout
 * handler.
 */
#include "runtime/items/layout.h"

#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/meta_object.h"

void Layout::childChanged(int kind, Item*, int, float)
{
    if (kind == ChildWidth || kind == ChildHeight || kind == ChildAdded || kind == ChildRemoved)
        polish();
}

void Layout::polishCallback()
{
    Item::polishCallback();
    PositionerSupport::emit(this, m_layout);
}

struct LayoutMembers {
    static void build(MetaObject* m)
    {
        // A static instance, made on the first build and kept, serves only to measure how far
        // m_layout lies from the object's start; addEvent() needs that distance.
        static const Layout* const object = new Layout();
        const auto offset = static_cast<uint64_t>(
            reinterpret_cast<const char*>(&object->m_layout) - reinterpret_cast<const char*>(object));
        PositionerSupport::addEvent(m, "layout", offset);
    }
};

MetaObject* Layout::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Layout::staticMetaObject()
{
    return rowMetaObject<Layout>(&LayoutMembers::build);
}
