/*
 * Finds an object's class, runs the polish queue and links extension chains. Class lookup goes
 * from the header word through the context's module or image, and otherwise to the virtual class
 * slot. polish() and addPendingCallback fill process-wide queues, which flushPolish empties in
 * rounds before it runs the late callbacks and completes the shared task. These queues have no
 * lock, so their users must not run at the same time. Extensions are chained by byte offsets, each
 * relative to the object that holds it.
 */
#include "vm/object/object.h"

#include "core/eventloop/delegate.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/task.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

namespace {

std::vector<Object*>& polishQueue()
{
    // Allocated once and not deleted, so the queue can still be used while static objects are
    // destroyed at exit.
    static std::vector<Object*>* queue = new std::vector<Object*>;
    return *queue;
}

std::vector<std::function<void()>>& pendingList(int list)
{
    static std::vector<std::function<void()>>* lists = new std::vector<std::function<void()>>[2];
    // Any list number other than 0 selects the second list.
    return lists[list ? 1 : 0];
}

// The polish task that was requested since the last flush, one reference held.
Ruda::TaskVoid::Private* g_polishTask = nullptr;

} // namespace

namespace ObjectDetail {
delegate<void()>& beforePolish()
{
    static delegate<void()>* d = new delegate<void()>;
    return *d;
}
} // namespace ObjectDetail

// Call this only for an object with the Compiled flag, as metaObject() does: other objects need
// not have a header word in front of them.
MetaObject* Object::compiledMetaObject() const
{
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(this) - 8, 8);
    if (word < 4)
        return nullptr;
    Context* c = context();
    // The low two bits are masked off: a word of 0x1003 gives the offset 0x1000.
    const uint64_t offset = word & ~uint64_t(3);
    if (c->module)
        return c->module->frozenMetaObject(offset);
    // Images still being built by the compiler have no module and are trusted.
    return reinterpret_cast<MetaObject*>(c->imageBase + offset);
}

MetaObject* Object::metaObject() const
{
    if (flags & Compiled) {
        uint64_t word;
        std::memcpy(&word, reinterpret_cast<const char*>(this) - 8, 8);
        if (word >= 4)
            return compiledMetaObject();
    }
    return classMetaObject();
}

MetaObject* Object::classMetaObject() const
{
    return staticMetaObject();
}

uint64_t Object::frozenPointer() const
{
    // Tested before the read, because the bytes in front of an object that is not compiled may
    // belong to something else.
    if (!(flags & Compiled))
        return 0;
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(this) - 8, 8);
    return word;
}

void Object::initialize()
{
}
void Object::completeInitialize()
{
}
bool Object::acceptValueType(uint32_t)
{
    return false;
}
void Object::polishCallback()
{
}
void Object::destroyCallback()
{
}
void Object::attachedTo(Object*)
{
}
void Object::removeRepeatedChild(Object*)
{
}
void Object::insertRepeatedChild(int, Object*, bool, Object*)
{
}
void Object::precompile(void*)
{
}

Object* Object::castTo(Object* object, const MetaObject* meta)
{
    if (!object)
        return nullptr;
    const MetaObject* own = object->metaObject();
    return own && own->inherits(meta) ? object : nullptr;
}

bool Object::hasContextFlag(uint32_t flag) const
{
    // An offset of zero would make context() return the object itself, so it stands for having no
    // context.
    if (!contextOffset)
        return false;
    const Context* c = context();
    // All requested bits must be set: asking for 6 when the context has only 2 gives false.
    return c && (c->flags & flag) == flag;
}

void Object::registerDestroyCallback()
{
    // The flag keeps a repeated call from registering a second cleanup for the same object.
    if (flags & DestroyCallbackRegistered)
        return;
    flags |= DestroyCallbackRegistered;
    Context::registerCleanup<Object, &Object::destroyCallback>(context(), this);
}

MetaObject* Object::staticMetaObject()
{
    static MetaObject* meta = MetaObject::createNative(nullptr, KString::fromLiteral("Object"));
    return meta;
}

void Object::polish()
{
    if (flags & PolishQueued)
        return;
    // The flag mirrors membership in the queue, so whoever takes an object out must clear it, or
    // later calls to polish() would return early without queuing it.
    flags |= PolishQueued;
    polishQueue().push_back(this);
}

void Object::flushPolish()
{
    // Emitted before the queues are looked at, so objects queued by a handler are still polished
    // in this flush.
    ObjectDetail::beforePolish().emit();
    while (!polishQueue().empty() || !pendingList(0).empty()) {
        // Both queues are swapped out first, so callbacks can add entries without disturbing the
        // loops below; the additions are handled in the next round.
        std::vector<Object*> queue = std::exchange(polishQueue(), {});
        std::vector<std::function<void()>> pending = std::exchange(pendingList(0), {});
        for (Object* object : queue) {
            // Cleared before the callback, so an object can queue itself again from inside it. One
            // that did so every time would keep the outer loop from ending.
            object->flags &= ~PolishQueued;
            object->polishCallback();
        }
        for (auto& callback : pending) {
            if (callback)
                callback();
        }
    }
    // Late callbacks run once, after the rounds have settled. Whatever they queue, on either list,
    // waits for the next flush.
    std::vector<std::function<void()>> late = std::exchange(pendingList(1), {});
    for (auto& callback : late) {
        if (callback)
            callback();
    }
    // Cleared before completing, so that whatever completion resumes asks
    // for a new task.
    if (Ruda::TaskVoid::Private* task = std::exchange(g_polishTask, nullptr)) {
        task->complete();
        task->release();
    }
}

Ruda::TaskVoid Object::polishTask()
{
    if (!g_polishTask)
        g_polishTask = new Ruda::TaskVoid::Private;
    return Ruda::TaskVoid::fromPrivate(g_polishTask);
}

void Object::removeFromPolishQueue(const Context* context)
{
    auto& queue = polishQueue();
    // The predicate also clears the flag as it selects an object; remove_if applies it exactly
    // once to each element.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                    [context](Object* object) {
                        if (object->context() != context)
                            return false;
                        object->flags &= ~PolishQueued;
                        return true;
                    }),
        queue.end());
}

size_t Object::polishQueueSize()
{
    return polishQueue().size();
}

bool Object::polishPending()
{
    return !polishQueue().empty() || !pendingList(0).empty() || !pendingList(1).empty() || g_polishTask;
}

void Context::addPendingCallback(std::function<void()> callback, int list)
{
    pendingList(list).push_back(std::move(callback));
}

// --- ExtObject ---

MetaObject* ExtObject::classMetaObject() const
{
    return staticMetaObject();
}

void* ExtObject::asItemExtension()
{
    return nullptr;
}
const void* ExtObject::asConstItemExtension() const
{
    return nullptr;
}

MetaObject* ExtObject::staticMetaObject()
{
    static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("ExtObject"));
    return meta;
}

// The low two bits of an extension word are tags of their own (an item keeps
// its window-focus state there); objects are 8-aligned, so the offset is the
// rest of the word.
static constexpr int64_t ExtensionTagBits = 3;

ExtObject* ExtObject::nextExtension() const
{
    // An extension word of 0x42 holds the offset 0x40 and the tag 2. A zero offset ends the chain,
    // whatever the tags are.
    const int64_t offset = extension & ~ExtensionTagBits;
    if (!offset)
        return nullptr;
    // The next extension may lie at a lower address. A negative offset wraps as unsigned, and the
    // addition then lands on the right address.
    return reinterpret_cast<ExtObject*>(reinterpret_cast<uintptr_t>(this) + static_cast<uintptr_t>(offset));
}

ExtObject* ExtObject::find(Object* object, const MetaObject* meta)
{
    const int64_t offset = object ? (object->extension & ~ExtensionTagBits) : 0;
    if (!offset)
        return nullptr;
    auto* ext = reinterpret_cast<ExtObject*>(reinterpret_cast<uintptr_t>(object) + static_cast<uintptr_t>(offset));
    for (; ext; ext = ext->nextExtension()) {
        // Compares the instance's own meta-object, so an extension whose header word names a
        // compiled record is found by that record, not by its native class.
        if (ext->metaObject() == meta)
            return ext;
    }
    return nullptr;
}

void ExtObject::prepend(Object* target, ExtObject* attached)
{
    const uintptr_t self = reinterpret_cast<uintptr_t>(attached);
    // The old head's offset is relative to target, so it has to be worked out again relative to
    // attached. With target at 1000, the old head at 1200 and attached at 1400, attached stores
    // -200 and target 400. Both keep their own tag bits.
    const int64_t offset = target->extension & ~ExtensionTagBits;
    const int64_t ownTags = attached->extension & ExtensionTagBits;
    if (offset) {
        const uintptr_t head = reinterpret_cast<uintptr_t>(target) + static_cast<uintptr_t>(offset);
        attached->extension = static_cast<int64_t>(head - self) | ownTags;
    } else {
        attached->extension = ownTags;
    }
    target->extension =
        static_cast<int64_t>(self - reinterpret_cast<uintptr_t>(target)) | (target->extension & ExtensionTagBits);
    // Called last, so the hook sees the chain already linked.
    attached->attachedTo(target);
}

std::ostream& operator<<(std::ostream& out, const Object* object)
{
    if (!object)
        return out << "null";
    const MetaObject* meta = object->metaObject();
    out << (meta ? meta->name() : KString::fromLiteral("null"));
    // Where the object is written, when its module's debug data knows it.
    const Helium::Debug::Data* data = nullptr;
    const Helium::Debug::Compound::Object* record = Helium::Debug::Data::recordOf(object, &data);
    if (!record)
        return out;
    // A recorded location, else the start of the object's declaration span
    // (the compiler records each object's file and span as it lays it out).
    Helium::Debug::Position where = data->location(record->locationIndex);
    // A line below 1 means the location is unknown. The span is used only when the record names a
    // file, and if that gives no line either, just the class name is printed.
    if (where.line < 1 && record->fileId != 0) {
        const Helium::Debug::LineColumnRange span = record->range();
        where.fileId = record->fileId;
        where.line = span.startLine;
        where.column = span.startColumn;
    }
    if (where.line < 1)
        return out;
    // The relative path is preferred; the full one stands in when it is empty.
    KString file = data->relativeSourcePath(where.fileId);
    if (file.isEmpty())
        file = data->sourcePath(where.fileId);
    return out << " (" << file << ":" << where.line << ":" << where.column << ")";
}
