#pragma once

#include "core/result/kresult.h"
#include "vm/object/list_link.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

class KivoModule;
class Object;
struct CompiledContextRecord;
namespace GC {
class Marker;
}
namespace Ruda::VM {
struct JSContext;
}

// The unit of ownership and collection: one block holding this 136-byte
// header, then the component's objects and cells (copied or decoded from the
// compiled context image). Everything that must die with the context hangs
// off the header.
class Context {
public:
    // flags
    static constexpr uint32_t Dying = 0x1;
    static constexpr uint32_t Marked = 0x2;
    static constexpr uint32_t SafeMode = 0x4;
    static constexpr uint32_t SecondOption = 0x8;
    static constexpr uint32_t NativeRoot = 0x10;
    // Text fields of the context take the desktop editing behaviour.
    static constexpr uint32_t DesktopTextEditing = 0x20;
    static constexpr uint32_t ModuleStatic = 0x40;
    // Holds are counted in bits 7 to 29; the flags above them stay apart
    // from the count.
    static constexpr uint32_t PendingUnit = 128;
    static constexpr uint32_t PendingMask = 0x3FFFFF80;
    // The context takes mouse and wheel input the desktop way (scroll views
    // scroll by wheel and scroll bars, not by dragging).
    static constexpr uint32_t DesktopInput = 0x40000000;
    // The context looks like a desktop application; it implies
    // DesktopTextEditing.
    static constexpr uint32_t DesktopLook = 0x80000000;

    // creation options
    static constexpr int OptionSafeMode = 0x1;
    static constexpr int OptionSecond = 0x2;

    static constexpr size_t HeaderSize = 136;

    // Something that must happen when the context is destroyed. The default run
    // deletes the entry, whose destructor does the work.
    class Cleanup {
    public:
        explicit Cleanup(Context* context);
        virtual ~Cleanup();
        virtual void run();
        void setContext(Context* context);
        Context* context() const { return m_context; }

        ListLink link;

    private:
        Context* m_context = nullptr;
    };

    // Keeps what it marks alive while its context is marked; a mark that
    // returns false is unlinked.
    class Mark {
    public:
        explicit Mark(Context* context);
        virtual ~Mark();
        virtual bool mark(GC::Marker* marker) = 0;
        void setContext(Context* context);

        ListLink link;
    };

    // A value owned by the context, deleted when the context is freed.
    class ValueCleanup {
    public:
        virtual ~ValueCleanup() = default;
        virtual void cleanup() { }
        // The address of the held value (cells check words against it).
        virtual void* valueAddress() { return nullptr; }
        // The size of the held value in bytes (0: unknown).
        virtual size_t valueBytes() { return 0; }
        // The held value's type (valueTypeKey<T>()), null when unknown.
        virtual const void* valueType() { return nullptr; }
        ValueCleanup* next = nullptr;
    };

    template <class T, bool IsObject, bool CallsCleanup>
    struct NewValueImpl {
        template <class... Args>
        static T* New(Context* context, Args&&... args);
    };

    struct ContextHold {
        Context* context = nullptr;
    };

    // Room after a context's block for the records its bindings make while
    // they run (their dependency nodes and clean-up entries), so that a row
    // of a list costs one allocation: bit 0 of releaseCallbacks says it is
    // there, at the block's size rounded to 8. What is taken from it lives
    // as long as the block, so only records that are gone before the block
    // is freed may be taken from it.
    struct SpareRoom {
        char* next;
        char* end;
        void* freeNodes; // the binding engine's list of nodes given back
        // One bit per 8-byte word of the block, set on the words of the
        // binding instances its records list: no cell may be placed there.
        const uint64_t* bindingWords;
    };
    static constexpr uintptr_t HasSpareRoom = 1;
    // The room made for each binding member record: one clean-up entry and
    // two dependency nodes (checked against their sizes where they are made).
    static constexpr size_t SpareBytesPerBinding = 224;
    // More than this many bindings get no room (the rest use the heap).
    static constexpr size_t SpareBindingLimit = 64;

    // --- header, in order (the layout is part of the image format) ---
    char* imageBase;
    KivoModule* module;
    int64_t rootOffset;
    uint32_t recordWord;
    uint32_t id;
    uint32_t flags;
    uint32_t blockBytes; // not part of the image format: the size of the block, set at creation
    uintptr_t cells;
    ListLink* cleanups;
    ListLink* marks;
    uintptr_t values;
    void* dependencyNodes;
    Context* parent;
    Object* creator;
    Context* nextDeferred;
    ListLink siblingLink;
    ListLink* childList; // child contexts, newest first
    uintptr_t releaseCallbacks;

    // Creates a context from a compiled record of module; fails with Corrupt
    // (the refusal line as message, nothing logged) when the record or its
    // image is refused.
    static KResult<Context*> tryCreate(KivoModule* module, const CompiledContextRecord* record,
        Context* parent = nullptr, const std::function<void(Context*)>& onCreated = {}, Object* creator = nullptr,
        Ruda::VM::JSContext* caller = nullptr, int options = 0);
    // The same; null with the refusal logged (one line).
    static Context* create(KivoModule* module, const CompiledContextRecord* record, Context* parent = nullptr,
        const std::function<void(Context*)>& onCreated = {}, Object* creator = nullptr,
        Ruda::VM::JSContext* caller = nullptr, int options = 0);
    // A context of its own around one native object of instanceSize bytes
    // (the create function of a built-in component type); construct runs the
    // object's constructor at the given address.
    static Context* createNative(KivoModule* module, Context* parent, size_t instanceSize, size_t extraBytes,
        int options, Object* (*construct)(void* at));

    // Whether every object of a block (a word holding a registered type's
    // vtable, 8-aligned, past the header) has the contextOffset that leads back
    // to the block's start; false after one log line.
    static bool objectsPointHome(const char* block, size_t blockSize);

    // Makes a zeroed block with a filled-in header a root context (model data blocks).
    static void adoptBlock(Context* context, uint32_t blockBytes);
    // The run-time inspector's announcement of a new context: the inspector
    // installs the observer; the interpreter announces attached components.
    static void setCreationObserver(void (*observer)(Context* context));
    static bool hasCreationObserver();
    static void announceToInspector(Context* context);

    static void destroy(Context* context);
    static void destroyExplicitly(Context* context);
    static void free(Context* context);
    static void mark(Context* context);

    static void* allocate(size_t size);
    static void* allocateZeroed(size_t size);
    static void freeMemory(void* block);
    // Read-only (true) or writable (false); only in explicit memory debugging.
    static void protectMemory(void* block, bool readOnly);
    static bool debugMemory();
    // The allocation counters the tests read (blocks handed out and freed).
    static uint64_t allocationCount();
    static uint64_t freeCount();

    void addReferencedContext(Context* other);
    static void traceCell(Context* context, void* cell, uintptr_t data);
    static void traceCellWith(
        Context* context, void* cell, bool (*markFunction)(GC::Marker*, Context*, void*), uintptr_t data);

    static ContextHold hold(Context* context);
    static void releaseHold(ContextHold hold);
    static void whenReleased(Context* context, std::function<void(Context*)> callback);
    uint32_t pendingCount() const { return (flags & PendingMask) >> 7; }

    static bool isAncestorOf(const Context* a, const Context* b, bool strict);
    static bool isDescendantOf(const Context* a, const Context* b, bool strict);
    static std::vector<Context*> rootContexts();
    static std::vector<Context*> children(const Context* context);

    static void addPendingCallback(std::function<void()> callback, int list = 0);

    Object* rootObject() const;
    // The URL of the context's compiled unit, against which its relative
    // URLs resolve (KUrl::resolvePath); empty when the module named none.
    KString baseLocation() const;
    // The form of url relative to the base location's folder when it lies
    // below it, else url unchanged: the inverse of resolving against it.
    KString relativeUrl(const KString& url) const;
    bool isDying() const { return flags & Dying; }
    size_t blockSize() const;

    // The context's spare room, null when it has none.
    SpareRoom* spareRoom()
    {
        if (!(releaseCallbacks & HasSpareRoom))
            return nullptr;
        return reinterpret_cast<SpareRoom*>(reinterpret_cast<char*>(this) + ((size_t(blockBytes) + 7) & ~size_t(7)));
    }
    // bytes (a multiple of 8) from the spare room; null when it has none left.
    void* takeSpare(size_t bytes)
    {
        SpareRoom* room = spareRoom();
        if (!room || size_t(room->end - room->next) < bytes)
            return nullptr;
        void* at = room->next;
        room->next += bytes;
        return at;
    }

    void linkValue(ValueCleanup* value);
    // Whether address is a value of this context: one lookup in an index of
    // all values, kept by linkValue and free.
    bool ownsValue(const void* address) const;
    // The same, and the value was made as a T: a word of compiled data that
    // names another value of the context (a Json value for a text cell)
    // is not read or written as a T.
    template <class T>
    bool ownsValueOf(const void* address) const
    {
        return ownsValueTyped(address, valueTypeKey<T>());
    }
    template <class T>
    static const void* valueTypeKey()
    {
        static const char key = 0;
        return &key;
    }
    bool ownsValueTyped(const void* address, const void* type) const;
    // Whether address is a value of this context or of an ancestor: one
    // lookup, then a walk of the parents.
    bool chainOwnsValue(const void* address) const;
    // Whether address lies in the block of this context or of an ancestor.
    bool blockContains(const void* address, size_t bytes) const;
    // Whether [begin, end), inside the block of this context or of an
    // ancestor, covers a word of a binding instance that block's records
    // list (a cell placed there would overwrite the instance's words).
    bool coversBindingInstance(const char* begin, const char* end) const;
    // Whether an object starts at address in the block of this context or of
    // an ancestor: 8-aligned, a context offset that leads back to that block
    // and, in a block decoded from a module image, a registered type's
    // vtable. Compiled data that names an object is checked with it before
    // the object is used.
    bool holdsObject(const void* address) const;
    // Whether [address, address + bytes) lies inside the value held for
    // owner (a native object made as a value of this context).
    bool valueContains(const void* owner, const void* address, size_t bytes) const;
    // Whether cell is registered with this context's traced cells.
    bool tracesCell(const void* cell) const;

    // Registers a cleanup that calls (object->*Member)() when the context is destroyed.
    template <class T, void (T::*Member)()>
    static Cleanup* registerCleanup(Context* context, T* object);

    // What creation does with member records of the kinds other areas own
    // (construction code 1, bindings 4 and 6, state machines 5, global events 7).
    using MemberHook = void (*)(Context* context, void* target, Ruda::VM::JSContext* caller);
    static void setMemberHook(uint32_t kind, MemberHook hook);
    // Unlinks the dependency nodes of a dying context (installed by the cells).
    static void setDependencyNodeCleaner(void (*cleaner)(Context* context));
    // A check of the words a layer keeps in its objects, run at creation
    // for every object of a block decoded from a module (a registered
    // vtable at an 8-aligned offset): null when they are sound, else the
    // refusal, and the context is not made. One check per process.
    using ImageObjectCheck = const char* (*)(const char* block, size_t blockSize, uint64_t offset);
    static void setImageObjectCheck(ImageObjectCheck check);
};

template <class T, void (T::*Member)()>
Context::Cleanup* Context::registerCleanup(Context* context, T* object)
{
    struct Callback final : Cleanup {
        Callback(Context* c, T* o) : Cleanup(c), target(o) { }
        ~Callback() override { (target->*Member)(); }
        T* target;
    };
    return new Callback(context, object);
}
static_assert(sizeof(Context) == 136);
static_assert(offsetof(Context, module) == 8);
static_assert(offsetof(Context, rootOffset) == 16);
static_assert(offsetof(Context, recordWord) == 24);
static_assert(offsetof(Context, id) == 28);
static_assert(offsetof(Context, flags) == 32);
static_assert(offsetof(Context, cells) == 40);
static_assert(offsetof(Context, cleanups) == 48);
static_assert(offsetof(Context, marks) == 56);
static_assert(offsetof(Context, values) == 64);
static_assert(offsetof(Context, dependencyNodes) == 72);
static_assert(offsetof(Context, parent) == 80);
static_assert(offsetof(Context, creator) == 88);
static_assert(offsetof(Context, nextDeferred) == 96);
static_assert(offsetof(Context, siblingLink) == 104);
static_assert(offsetof(Context, childList) == 120);
static_assert(offsetof(Context, releaseCallbacks) == 128);

namespace ContextDetail {
void prepareNativeObject(Context* context, Object* object);
}

template <class T, bool IsObject, bool CallsCleanup>
template <class... Args>
T* Context::NewValueImpl<T, IsObject, CallsCleanup>::New(Context* context, Args&&... args)
{
    // Nothing new is linked into a dying context.
    if (!context || context->isDying())
        return nullptr;
    struct Holder final : ValueCleanup {
        alignas(T) unsigned char storage[sizeof(T)];
        T* value() { return std::launder(reinterpret_cast<T*>(storage)); }
        void cleanup() override
        {
            if constexpr (CallsCleanup)
                value()->contextCleanup();
        }
        void* valueAddress() override { return storage; }
        size_t valueBytes() override { return sizeof(T); }
        const void* valueType() override { return valueTypeKey<T>(); }
        ~Holder() override
        {
            if constexpr (!IsObject)
                value()->~T();
        }
    };
    Holder* holder = new Holder;
    T* value;
    if constexpr (IsObject) {
        __builtin_memset(holder->storage, 0, sizeof(T));
        reinterpret_cast<uint64_t*>(holder->storage)[3] = 0xbaadbeefbaadbeefull;
        value = new (holder->storage) T(std::forward<Args>(args)...);
        ContextDetail::prepareNativeObject(context, value);
    } else {
        value = new (holder->storage) T(std::forward<Args>(args)...);
    }
    context->linkValue(holder);
    return value;
}
