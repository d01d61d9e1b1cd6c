#pragma once

#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/object/gc.h"

#include <list>

// The items a test makes, each kept alive by a root until the test ends.
// release() drops the roots and collects, which frees the items' contexts
// with their lists and private data.
class RootedItems {
public:
    // A new object of class T (an item or one of its nested types), made as
    // the component type's factory makes it.
    template <class T = Item>
    T* make()
    {
        Object* object = createComponentInstance<T>(nullptr, 0, 0);
        keep(object);
        return static_cast<T*>(object);
    }
    // A new item placed in container, when one is given.
    Item* make(Item* container)
    {
        Item* item = make();
        if (container)
            item->setContainer(container);
        return item;
    }
    void keep(Object* object) { m_roots.emplace_back(object); }
    // Lets the root of one object go, so that the next collection may free it.
    void drop(const Object* object)
    {
        m_roots.remove_if([object](const GC::Root<Object>& root) { return root.get() == object; });
    }
    void release()
    {
        m_roots.clear();
        GC::requestCollection();
        GC::collect();
    }

private:
    std::list<GC::Root<Object>> m_roots;
};
