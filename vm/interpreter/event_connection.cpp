/*
 * Connects script functions to events at run time and lets scripts extend or cut those
 * connections. connectEventHandler() allocates a handler, links its node to the sender's event and
 * lists it in a pooled connection value; a notification then reaches run() with its arguments,
 * which calls the function. A handler lives by a count shared between the event and the lists, so
 * losing the connection values does not disconnect it. A null sender marks a disconnected handler,
 * on which running and disconnecting do nothing.
 */
#include "vm/interpreter/event_connection.h"

#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/closure_setup.h"
#include "vm/types/type_descriptor.h"

namespace Ruda::VM {

RuntimeEventHandler::RuntimeEventHandler(Object* s, const FunctionObject& f)
    : Context::Mark(s->context()), Context::Cleanup(s->context()), sender(s), function(f)
{
}

RuntimeEventHandler::~RuntimeEventHandler() = default;

void RuntimeEventHandler::run(Context*, void* arguments)
{
    if (!sender)
        return;
    // The function may disconnect this handler (and drop the last reference
    // to it) while it runs: the handler and the function value it calls stay
    // alive until the call returns.
    retain();
    const FunctionObject running = function;
    if (HandleState::isPositionArguments(arguments))
        arguments = nullptr;
    auto* call = static_cast<JSContext*>(arguments);
    if (call)
        FunctionObject::call(&running, call->result, call->arguments, call->argumentCount);
    else
        FunctionObject::call(&running, nullptr, nullptr, 0);
    // With one list holding the handler, its count is 2, and 3 during the call. If the function
    // disconnects that connection the count falls to 1, and this release deletes the handler.
    release();
}

void RuntimeEventHandler::run()
{
    disconnect();
}

bool RuntimeEventHandler::mark(GC::Marker* marker)
{
    GC::markObject(marker, sender);
    markFunctionValue(marker, &function);
    return true;
}

void RuntimeEventHandler::disconnect()
{
    if (!sender)
        return;
    node.unlink();
    // Cleared before the function value is dropped, so a nested disconnect() stops at the test
    // above instead of releasing the event's reference twice.
    sender = nullptr;
    function = FunctionObject();
    Context::Cleanup::setContext(nullptr);
    Context::Mark::setContext(nullptr);
    // May delete this handler, so no member may be used after it.
    release();
}

void RuntimeEventHandler::release()
{
    if (--refcount == 0)
        delete this;
}

EventConnection::Private::~Private()
{
    for (RuntimeEventHandler* handler : handlers)
        handler->release();
}

EventConnection EventConnection::withOwnList()
{
    EventConnection value;
    value.d = std::make_shared<Private>();
    return value;
}

void EventConnection::append(RuntimeEventHandler* handler)
{
    if (!d) {
        d = std::make_shared<Private>();
    } else if (d.use_count() > 1) {
        auto copy = std::make_shared<Private>();
        copy->handlers = d->handlers;
        // The copied vector holds bare pointers, so the new list takes a reference of its own for
        // each entry.
        for (RuntimeEventHandler* listed : copy->handlers)
            listed->retain();
        d = std::move(copy);
    }
    handler->retain();
    d->handlers.push_back(handler);
}

void EventConnection::add(const EventConnection& other)
{
    // Holding the list also raises its use count, so adding a value to itself makes append() build
    // a new list: [h] becomes [h, h]. Duplicates are kept.
    const std::shared_ptr<Private> keep = other.d; // other may be this value
    if (!keep)
        return;
    const std::vector<RuntimeEventHandler*> handlers = keep->handlers;
    for (RuntimeEventHandler* handler : handlers)
        append(handler);
}

void EventConnection::disconnect()
{
    if (!d)
        return;
    std::vector<RuntimeEventHandler*> handlers;
    // The swap empties the list for every value that shares it, though only this value lets go of
    // it: a copy then has size 0. A handler listed twice is disconnected once and released twice.
    handlers.swap(d->handlers);
    for (RuntimeEventHandler* handler : handlers) {
        handler->disconnect();
        handler->release();
    }
    d.reset();
}

void connectEventHandler(
    JSContext* js, uint64_t* destination, Object* sender, const FunctionObject* function, uint32_t propertyIndex)
{
    auto* connection = js->runtime->pool.make<EventConnection>();
    *destination = reinterpret_cast<uintptr_t>(connection);
    if (!sender || !function || function->isNull() || !sender->context() || sender->context()->isDying())
        return;
    MetaObject* meta = sender->metaObject();
    const MetaObject::PropertyData* event = meta ? meta->property(static_cast<int>(propertyIndex)) : nullptr;
    if (!event)
        return;
    // The initial count of 1 belongs to the event, and append() adds one for the connection value.
    // The handler is allocated outside the pool because it can outlive the pooled value.
    auto* handler = new RuntimeEventHandler(sender, *function);
    uint64_t word = handler->nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, sender, reinterpret_cast<const MemberReference*>(event), &word);
    connection->append(handler);
}

namespace {

// For these members self holds the address of the connection value, not of an Object.
EventConnection* receiverOf(JSContext* call)
{
    return reinterpret_cast<EventConnection*>(call->self);
}

} // namespace

void setUpEventConnection(TypeDescriptor* self)
{
    self->toStringOp = IntrinsicOperators::appendUnary(
        {0, "(string)", [](JSContext* js, uint64_t* out, const uint64_t*) {
             *out = reinterpret_cast<uintptr_t>(
                 js->runtime->pool.make<KString>(KString::fromLiteral("EventConnection()")));
         }});
    static const NativeSignatureEntry addSignature[] = {
        {0, 0}, {TypeDescriptor::typeWord(ValueType::EventConnection), 0}, {0, 0}};
    static const NativeSignatureEntry noArguments[] = {{0, 0}, {0, 0}};
    NativeMember add;
    add.owner = StdlibOwner::TypeMembers;
    add.receiverType = idOf(ValueType::EventConnection);
    add.name = "add";
    add.signature = addSignature;
    add.implementation = [](JSContext* call) {
        EventConnection* receiver = receiverOf(call);
        const auto* other =
            call->argumentCount ? reinterpret_cast<const EventConnection*>(call->arguments[0]) : nullptr;
        if (receiver && other)
            receiver->add(*other);
    };
    nativeMemberTable().append(add);
    // Copying add carries over the owner and the receiver type; name, signature and implementation
    // are replaced.
    NativeMember disconnect = add;
    disconnect.name = "disconnect";
    disconnect.signature = noArguments;
    disconnect.implementation = [](JSContext* call) {
        if (EventConnection* receiver = receiverOf(call))
            receiver->disconnect();
    };
    nativeMemberTable().append(disconnect);
}

} // namespace Ruda::VM
