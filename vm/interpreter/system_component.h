#pragma once

#include "vm/object/object.h"

#include <cstdint>

namespace Ruda::VM {
struct JSContext;
}

// A script value that stands for a component type, so that script can make
// instances of it. component is the tagged image reference of the compiled
// component (bit 0 set when the value was made as an element closure);
// container, resolved like a ReferencePointer from this object, names the
// object that receives each new instance at insertIndex (-1: none).
// Instantiating makes a context from the component's compiled record whose
// root object is the instance; its construction code runs with the frame's
// arguments.
class SystemComponent : public Object {
public:
    SystemComponent() = default;

    // An instance made with frame's arguments (frame may be null: no
    // arguments, no construction code): under the module's static context
    // for an element closure, else under the context that holds this value,
    // with this value as its owner; then placed into container at
    // insertIndex when both are set. Its root object, or null after one log
    // line when the record is refused.
    Object* create(Ruda::VM::JSContext* frame);
    // An instance of the component whose compiled record lies at record (a
    // module-data offset) in the module of frame's context, under the
    // module's static context.
    static Object* createStatic(uint64_t record, Ruda::VM::JSContext* frame);

    MetaObject* metaObject() const override;
    uint64_t frozenPointer() const override;

    static MetaObject* staticMetaObject();
    // Stores the element word and marks the value as an element closure.
    void markElementClosure(uint64_t element) { component = element | 1; }

    uint64_t component = 0;
    uint64_t container = 0;
    int32_t insertIndex = -1;
};
