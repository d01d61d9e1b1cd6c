#pragma once

#include "vm/object/object.h"

#include <cstdint>
#include <functional>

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
    // Called with a new instance's context once it is allocated and linked
    // under its parent, before any of its construction code runs.
    using Init = std::function<void(Context*)>;

    SystemComponent() = default;

    // An instance made with frame's arguments (frame may be null: no
    // arguments, no construction code): under the module's static context
    // for an element closure, else under the context that holds this value,
    // with this value as its owner; then placed into container's group
    // insertIndex when both are set. The run-time inspector hears of the
    // context first (while one is connected), then init runs when given.
    // Its root object, or null after one log line when the record is refused.
    Object* create(Ruda::VM::JSContext* frame, const Init& init = {});
    // The same without a frame, for items that show a component (the
    // loader): always under the context that holds this value, with init
    // passed on unchanged and no report to the inspector. The new context
    // (its root object lies at its root offset), or null.
    Context* createContext(const Init& init);
    // An instance of the component whose compiled record lies at record (a
    // module-data offset) in the module of frame's context, under the
    // module's static context.
    static Object* createStatic(uint64_t record, Ruda::VM::JSContext* frame);
    // The report of a new context to the run-time inspector: empty while no
    // inspector listens.
    static Init inspectorReport();

    MetaObject* classMetaObject() const override;
    uint64_t frozenPointer() const override;

    static MetaObject* staticMetaObject();
    // Stores the element word and marks the value as an element closure.
    void markElementClosure(uint64_t element) { component = element | 1; }

    uint64_t component = 0;
    uint64_t container = 0;
    int32_t insertIndex = -1;

private:
    // Places a new instance into the container's group (when both are set).
    void insertInstance(Object* instance);
};
