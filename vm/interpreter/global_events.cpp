#include "vm/interpreter/global_events.h"

#include "core/json/json_value.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Ruda::VM {

namespace {

// Registered notifiers, oldest first. Created on first use and never
// destroyed: contexts may be cleaned up during exit.
std::vector<UnhandledKeyEventNotifier*>& notifiers()
{
    static auto* list = new std::vector<UnhandledKeyEventNotifier*>;
    return *list;
}

// Whether bytes at an image offset lie inside the context's module image
// (contexts without a module run test images, which are not checked).
bool inImage(const Context* context, uint64_t offset, size_t bytes)
{
    if (!context || !context->imageBase)
        return false;
    const KivoModule* module = context->module;
    if (!module)
        return true;
    const uint64_t size = module->imageSize();
    return offset <= size && size - offset >= bytes;
}

// A record of a context's block is compiled data: it, its owner and the
// first handler node must lie where they claim to.
bool recordIsSound(const GlobalEventRecord* record, const Context* context)
{
    if (!record || !context || !context->blockContains(record, sizeof *record) ||
        reinterpret_cast<uintptr_t>(record) % alignof(GlobalEventRecord) != 0)
        return false;
    const Object* owner = record->owner();
    if (!context->holdsObject(owner))
        return false;
    if (record->handlers < HandleBits::FirstTarget)
        return true; // no handlers
    if (record->handlers & HandleBits::RunTimeNode)
        return false; // compiled handlers lie in the image
    // An image node is {next, kind, two words of its kind}.
    return inImage(context, record->handlers & HandleBits::AddressMask, 32);
}

} // namespace

KeysEvent makeKeysEvent(const KeysEventRecord& record)
{
    KeysEvent event;
    event.record = std::make_shared<const KeysEventRecord>(record);
    return event;
}

const KeysEventRecord* keysEventRecord(const KeysEvent& event)
{
    return static_cast<const KeysEventRecord*>(event.record.get());
}

UnhandledKeyEventNotifier::UnhandledKeyEventNotifier()
{
    notifiers().push_back(this);
}

UnhandledKeyEventNotifier::~UnhandledKeyEventNotifier()
{
    std::erase(notifiers(), this);
}

bool UnhandledKeyEventNotifier::notifyAll(const KeysEvent& event)
{
    return notifyAll(event, nullptr);
}

bool UnhandledKeyEventNotifier::notifyAll(const KeysEvent& event, const Context* scope)
{
    auto inScope = [scope](const UnhandledKeyEventNotifier* notifier) {
        const Context* owner = notifier->ownerContext();
        if (!scope || !owner)
            return true;
        // Bounded: a parent chain deeper than this is not a real one.
        for (int hops = 0; owner && hops < 4096; owner = owner->parent, ++hops) {
            if (owner == scope)
                return true;
        }
        return false;
    };
    // A handler may create or destroy notifiers: walk a copy, and skip the
    // ones gone meanwhile.
    const std::vector<UnhandledKeyEventNotifier*> present = notifiers();
    for (auto it = present.rbegin(); it != present.rend(); ++it) {
        const auto& live = notifiers();
        if (std::find(live.begin(), live.end(), *it) == live.end() || !inScope(*it))
            continue;
        if ((*it)->notify(event))
            return true;
    }
    return false;
}

size_t UnhandledKeyEventNotifier::count()
{
    return notifiers().size();
}

GlobalEventHandler::GlobalEventHandler(const GlobalEventRecord* record, Context* context)
    : Context::Cleanup(context), m_record(record), m_context(context)
{
}

uint64_t GlobalEventHandler::raise(uint64_t argument, uint64_t resultStart, bool withResult)
{
    if (!m_context || m_context->isDying() || m_record->handlers < HandleBits::FirstTarget)
        return resultStart;
    Runtime* runtime = Runtime::instance();
    const MemoryPool::Mark mark = runtime->pool.mark();
    uint64_t arguments[1] = {argument};
    uint64_t result = resultStart;
    JSContext call(runtime);
    call.context = m_context;
    call.self = m_record->owner();
    call.arguments = arguments;
    call.argumentCount = 1;
    call.result = withResult ? &result : nullptr;
    HandleState::notify(m_record->handlers, m_context, m_record->owner(), &call, nullptr, false);
    runtime->pool.rewindTo(mark);
    return result;
}

GlobalDelegateHandler<void, const JsonValue&>::GlobalDelegateHandler(const GlobalEventRecord* record, Context* context)
    : GlobalEventHandler(record, context)
{
    Runtime::instance()->messageListeners.connect(this, &GlobalDelegateHandler::receive);
}

void GlobalDelegateHandler<void, const JsonValue&>::receive(const JsonValue& message)
{
    // The handlers get their own copy, which the pool drops afterwards.
    Runtime* runtime = Runtime::instance();
    const MemoryPool::Mark mark = runtime->pool.mark();
    const JsonValue* copy = runtime->pool.make<JsonValue>(message);
    raise(reinterpret_cast<uintptr_t>(copy), 0, false);
    runtime->pool.rewindTo(mark);
}

GlobalDelegateHandler<bool, KeysEvent>::GlobalDelegateHandler(const GlobalEventRecord* record, Context* context)
    : GlobalEventHandler(record, context)
{
}

bool GlobalDelegateHandler<bool, KeysEvent>::receive(const KeysEvent& event)
{
    Runtime* runtime = Runtime::instance();
    const MemoryPool::Mark mark = runtime->pool.mark();
    const KeysEvent* copy = runtime->pool.make<KeysEvent>(event);
    const uint64_t handled = raise(reinterpret_cast<uintptr_t>(copy), 0, true);
    runtime->pool.rewindTo(mark);
    return (handled & 0xFF) != 0;
}

UnhandledKeyEvent::UnhandledKeyEvent(const GlobalEventRecord* record, Context* context)
    : GlobalDelegateHandler<bool, KeysEvent>(record, context)
{
}

void connectGlobalEvent(const GlobalEventRecord* record, Context* context)
{
    if (!recordIsSound(record, context)) {
        logRefusal("a global event record lies outside its context");
        return;
    }
    switch (record->kind) {
    case GlobalEventRecord::Created:
        HandleState::notify(record->handlers, context, record->owner(), nullptr, nullptr, false);
        break;
    case GlobalEventRecord::UnhandledKey:
        new UnhandledKeyEvent(record, context);
        break;
    case GlobalEventRecord::Message:
        new GlobalDelegateHandler<void, const JsonValue&>(record, context);
        break;
    default:
        logRefusal("a global event record of unknown kind");
        break;
    }
}

void installGlobalEvents()
{
    Context::setMemberHook(ContextImageWriter::GlobalEvent, [](Context* context, void* target, JSContext*) {
        connectGlobalEvent(static_cast<const GlobalEventRecord*>(target), context);
    });
}

} // namespace Ruda::VM
