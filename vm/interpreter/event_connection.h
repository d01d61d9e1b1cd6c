#pragma once

#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace GC {
class Marker;
}

namespace Ruda::VM {

struct TypeDescriptor;

// A script function connected to an event at run time: a native program in
// the event member's dependents that calls the function with the event's
// call context each time the event fires. Its mark and cleanup entries live
// in the sender's context: the sender's cleanup disconnects it. Counted: one
// reference for the event's list, one per connection value that lists it.
class RuntimeEventHandler : public CustomProgram, public Context::Mark, public Context::Cleanup {
public:
    RuntimeEventHandler(Object* sender, const FunctionObject& function);
    ~RuntimeEventHandler() override;

    void run(Context* context, void* arguments) override;
    void run() override; // the sender's context is cleaned up
    bool mark(GC::Marker* marker) override;

    // Final: leaves the event's list, drops the function and the context
    // entries, and releases the event's reference.
    void disconnect();
    void retain() { ++refcount; }
    void release();

    Object* sender = nullptr;
    FunctionObject function;
    int32_t refcount = 1;
};

// The value of an event connection (System.EventConnection): a shared list
// of handlers, or empty. Copies share the list until one of them appends.
class EventConnection {
public:
    struct Private {
        std::vector<RuntimeEventHandler*> handlers; // one reference each
        ~Private();
    };

    // Appends a handler (one more reference), copying a shared list first.
    void append(RuntimeEventHandler* handler);
    // Appends every handler of other ("add").
    void add(const EventConnection& other);
    // Disconnects every listed handler and empties the value ("disconnect").
    void disconnect();
    size_t size() const { return d ? d->handlers.size() : 0; }
    const RuntimeEventHandler* at(size_t index) const { return d->handlers[index]; }

    // A value with a list of its own, still without handlers (equal only to its copies).
    static EventConnection withOwnList();

    friend bool operator==(const EventConnection& a, const EventConnection& b) { return a.d == b.d; }
    friend bool operator!=(const EventConnection& a, const EventConnection& b) { return a.d != b.d; }

    friend std::ostream& operator<<(std::ostream& stream, const EventConnection&)
    {
        return stream << "EventConnection()";
    }

private:
    std::shared_ptr<Private> d;
};

// Connects function to the event with the property index of sender's class
// and stores a new pooled connection value (empty when nothing connects) in
// destination.
void connectEventHandler(
    JSContext* js, uint64_t* destination, Object* sender, const FunctionObject* function, uint32_t propertyIndex);

// "(string)" and the native members "add" and "disconnect" of the type.
void setUpEventConnection(TypeDescriptor* self);

} // namespace Ruda::VM
