#pragma once

#include "vm/object/object.h"

#include <cstdint>

// A script value that stands for a component type, so that script can make
// instances of it. component is the tagged image reference of the compiled
// component (bit 0 set when the value was made as an element closure);
// container, resolved like a ReferencePointer from this object, names the
// object that receives each new instance at insertIndex (-1: none).
// Instantiation itself belongs to the component instantiation code.
class SystemComponent : public Object {
public:
    SystemComponent() = default;

    MetaObject* metaObject() const override;
    uint64_t frozenPointer() const override;

    static MetaObject* staticMetaObject();
    // Stores the element word and marks the value as an element closure.
    void markElementClosure(uint64_t element) { component = element | 1; }

    uint64_t component = 0;
    uint64_t container = 0;
    int32_t insertIndex = -1;
};
