#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

class Context;
class MetaObject;
namespace Ruda {
class TaskVoid;
}

// The base of everything the component language sees. An object lives inside
// its Context's block (compiled instances) or is a value owned by it; it has
// no reference count and no virtual destructor and goes with its context.
class Object {
public:
    static constexpr uint64_t Compiled = 0x0100000000000000ull;
    static constexpr uint64_t DestroyCallbackRegistered = 0x0200000000000000ull;
    static constexpr uint64_t PolishQueued = 0x0400000000000000ull;
    static constexpr uint64_t IsItem = 0x0800000000000000ull;
    static constexpr uint64_t CompilerLayout = 0x2000000000000000ull;
    static constexpr uint64_t NativeCreated = 0x4000000000000000ull;
    static constexpr uint64_t NativeOwned = 0x8000000000000000ull;
    // Written into flags before a native constructor runs.
    static constexpr uint64_t UninitialisedMarker = 0xbaadbeefbaadbeefull;

    Object() : contextOffset(0), extension(0), flags(0) { }

    // What a native compile hook sees of the compiler's record of one
    // instance's meta-object; defined by the component compiler.
    struct MetaObjectTypePassData;

    // The object's meta-object, by one rule for every class: a compiled
    // object's is the one its header word names (its declared members
    // included; null when the module refuses that record), else, and for a
    // compiled object whose header word names none, its class's.
    MetaObject* metaObject() const;

    // Virtual slots 0 to 10, in this order. Slot 0 is the class's own
    // meta-object (its staticMetaObject()), whatever the instance declares.
    virtual MetaObject* classMetaObject() const;
    virtual uint64_t frozenPointer() const;
    virtual void initialize();
    virtual void completeInitialize();
    virtual bool acceptValueType(uint32_t typeId);
    virtual void polishCallback();
    virtual void destroyCallback();
    virtual void attachedTo(Object* target);
    // A generated child (a repeater's row, a component value's instance)
    // leaves its parent, or joins it in a group of the parent's declared
    // children: right after sibling, or right before it when before is set;
    // with no sibling, at the end of the group. Both do nothing here.
    virtual void removeRepeatedChild(Object* child);
    virtual void insertRepeatedChild(int group, Object* child, bool before, Object* sibling);
    virtual void precompile(void* compileData);

    Context* context() const
    {
        return reinterpret_cast<Context*>(reinterpret_cast<uintptr_t>(this) + static_cast<uintptr_t>(contextOffset));
    }
    // Whether the object's context carries all bits of flag (Context flags);
    // false for an object without a context.
    bool hasContextFlag(uint32_t flag) const;
    // The object when its class inherits meta, else null (also for a null object).
    static Object* castTo(Object* object, const MetaObject* meta);
    Object* castTo(const MetaObject* meta) { return castTo(this, meta); }

    void registerDestroyCallback();

    void polish();
    static void flushPolish();
    // The shared task that completes at the end of the next flushPolish;
    // made on the first request, replaced by a new one after it completes.
    static Ruda::TaskVoid polishTask();
    // Takes the objects of a context out of the polish queue.
    static void removeFromPolishQueue(const Context* context);
    static size_t polishQueueSize();
    // Whether a flushPolish would do anything: objects or callbacks are
    // queued, or someone waits for the polish task.
    static bool polishPending();

    static MetaObject* staticMetaObject();

    // The meta-object of a compiled object: its header word resolved against
    // the module image (checked once per record), else null.
    MetaObject* compiledMetaObject() const;

    int64_t contextOffset;
    int64_t extension;
    uint64_t flags;

protected:
    ~Object() = default;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(Object) == 32);
static_assert(offsetof(Object, contextOffset) == 8);
static_assert(offsetof(Object, extension) == 16);
static_assert(offsetof(Object, flags) == 24);
#pragma GCC diagnostic pop

// The base of objects attached to another object.
class ExtObject : public Object {
public:
    MetaObject* classMetaObject() const override;
    // Slots 11 and 12: this object as an item extension (null here); slot 13: attach.
    virtual void* asItemExtension();
    virtual const void* asConstItemExtension() const;
    virtual bool attach(Object* target) = 0;

    static MetaObject* staticMetaObject();
    // The first extension of object whose class is meta (pointer equality).
    static ExtObject* find(Object* object, const MetaObject* meta);
    // Links attached at the head of target's chain and tells it.
    static void prepend(Object* target, ExtObject* attached);
    ExtObject* nextExtension() const;

protected:
    ~ExtObject() = default;
};

// "null", or the class name of the object's meta-object followed, when the
// debug data of its module knows the object, by " (file:line:column)".
std::ostream& operator<<(std::ostream& out, const Object* object);
