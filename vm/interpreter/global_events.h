#pragma once

// Events the process raises rather than an object: the creation of a
// component, a key that no item accepted, and a message broadcast by any
// script. Compiled components list them as member records of kind 7; when a
// context is created each one is connected to its source here, and the
// event's handlers (nodes in the module image) hear of it with the source's
// data as their call arguments.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"
#include "vm/handles/handle_bits.h"
#include "vm/object/context.h"
#include "vm/types/stand_in_values.h"

#include <cstddef>
#include <cstdint>

class JsonValue;

namespace Ruda::VM {

// A global event as the compiler lays it out in the context's block.
struct GlobalEventRecord {
    enum Kind : uint32_t {
        Created = 0,
        UnhandledKey = 1,
        Message = 2,
    };
    uint32_t kind = 0;
    uint32_t unused = 0;
    int64_t ownerOffset = 0; // from the record to the object that owns the event
    uint64_t handlers = 0; // tagged image offset of the event's dependents list

    // Computed on integers: the offset is compiled data and is checked
    // (recordIsSound) before the owner is used.
    Object* owner() const { return HandleBits::displaced<Object>(this, static_cast<std::ptrdiff_t>(ownerOffset)); }
};
static_assert(sizeof(GlobalEventRecord) == 24);
static_assert(offsetof(GlobalEventRecord, ownerOffset) == 8);
static_assert(offsetof(GlobalEventRecord, handlers) == 16);

// What a key event carries. A KeysEvent value (type 36) shares one record.
struct KeysEventRecord {
    enum Type : uint32_t {
        Press = 0,
        Release = 1,
    };
    uint32_t type = Press;
    int32_t key = 7; // "Keys.Key": Other unless the key has a name
    KString text;
    uint32_t keyCode = 0;
    bool isAutoRepeat = false;
    uint32_t modifiers = 0;
};
KeysEvent makeKeysEvent(const KeysEventRecord& record);
// The record of a key event value; null for an empty value.
const KeysEventRecord* keysEventRecord(const KeysEvent& event);

// Something that hears of key events no item accepted: constructing it
// registers it, destroying it unregisters it.
class UnhandledKeyEventNotifier {
public:
    UnhandledKeyEventNotifier();
    virtual ~UnhandledKeyEventNotifier();
    UnhandledKeyEventNotifier(const UnhandledKeyEventNotifier&) = delete;
    UnhandledKeyEventNotifier& operator=(const UnhandledKeyEventNotifier&) = delete;

    // Whether the key was handled.
    virtual bool notify(const KeysEvent& event) = 0;
    // The script context the notifier belongs to, or null for one that
    // hears every program's keys.
    virtual Context* ownerContext() const { return nullptr; }

    // The canvas's entry for a key no item accepted: tells the registered
    // notifiers, newest first, until one handles it. False when none does.
    static bool notifyAll(const KeysEvent& event);
    // The same, asking only the notifiers whose owner context is scope or lies
    // below it (and those without owner).
    static bool notifyAll(const KeysEvent& event, const Context* scope);
    static size_t count();
};

// What the handlers of a global event for one context share: the record and
// the context; it lives until the context's cleanup.
class GlobalEventHandler : public Context::Cleanup {
public:
    GlobalEventHandler(const GlobalEventRecord* record, Context* context);

protected:
    // Notifies the event's handlers with one argument; answers the result
    // slot (which starts as resultStart).
    uint64_t raise(uint64_t argument, uint64_t resultStart, bool withResult);

    const GlobalEventRecord* m_record;
    Context* m_context;
};

// The handler of a process-wide source that calls it with an argument of
// type Arg and takes a result of type R.
template <class R, class Arg>
class GlobalDelegateHandler;

// The message event: connected to the runtime's message listeners.
template <>
class GlobalDelegateHandler<void, const JsonValue&> : public GlobalEventHandler, public DelegateReceiver {
public:
    GlobalDelegateHandler(const GlobalEventRecord* record, Context* context);
    void receive(const JsonValue& message);
};

// The key event: runs the handlers with the key; true when one of them set
// the result.
template <>
class GlobalDelegateHandler<bool, KeysEvent> : public GlobalEventHandler, public DelegateReceiver {
public:
    GlobalDelegateHandler(const GlobalEventRecord* record, Context* context);
    bool receive(const KeysEvent& event);
};

// The unhandled-key event: hears the keys no item accepted.
class UnhandledKeyEvent final : public GlobalDelegateHandler<bool, KeysEvent>, public UnhandledKeyEventNotifier {
public:
    UnhandledKeyEvent(const GlobalEventRecord* record, Context* context);
    bool notify(const KeysEvent& event) override { return receive(event); }
    Context* ownerContext() const override { return m_context; }
};

// Connects one global-event record of a new context to its source: the
// creation event's handlers run at once, the others get a handler that lives
// as long as the context.
void connectGlobalEvent(const GlobalEventRecord* record, Context* context);

// Makes context creation connect the records of kind 7.
void installGlobalEvents();

} // namespace Ruda::VM
