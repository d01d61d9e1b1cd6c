#pragma once

// The native items of a benchmark's scene, made as their component type's
// factory makes them and each kept alive by a root for the benchmark's run.

#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "vm/object/gc.h"

#include <list>

struct BenchItems {
    std::list<GC::Root<Object>> keep;

    template <class T>
    T* make()
    {
        T* object = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
        keep.emplace_back(object);
        return object;
    }
    // A new item of class T at (x, y) with the given size, inside top.
    template <class T>
    T* place(Item* top, float x, float y, float w, float h)
    {
        T* item = make<T>();
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        item->setContainer(top);
        return item;
    }
};
