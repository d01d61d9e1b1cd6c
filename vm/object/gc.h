#pragma once

#include "core/eventloop/delegate.h"
#include "vm/object/list_link.h"

#include <cstdint>

class Context;
class Object;

// The collector works on contexts: it marks them from the modules, the root
// holders, the markers and the marks of marked contexts, and destroys the
// unreachable ones with their children.
namespace GC {

// The state of one marking pass, handed to every mark function.
class Marker {
public:
    void markContext(Context* context);
};

// Runs a collection when one was requested and no script function executes.
void collect();
void requestCollection();
bool collectionRequested();

// Marks the object's context; false for null.
bool markObject(Marker* marker, Object* object);
bool markObject(Object* object);
// The same for the object an object-reference cell holds (its tagged
// self-relative word).
bool markObjectRef(Marker* marker, const uint64_t* cell);

// The interpreter tells the collector whether a script function runs.
void setScriptRunningQuery(bool (*query)());

// The collector's signals.
delegate<void()>& collectionStarting();
delegate<void()>& collectionFinished();
delegate<void()>& contextsDestroyed();

// Mark functions of value slots: entry 0 marks an Object* slot, 1 an array
// slot, 2 a dictionary slot; markable value types append their own.
struct MarkFunctionEntry {
    int32_t code = 0;
    bool (*mark)(Marker* marker, void* slot) = nullptr;
};
uint32_t registerMarkFunction(MarkFunctionEntry entry);
// Installs the routine of a predefined entry (the containers' array and
// dictionary marks, entries 1 and 2).
void setPredefinedMarkFunction(uint32_t index, MarkFunctionEntry entry);
const MarkFunctionEntry& markFunction(uint32_t index);
uint32_t markFunctionCount();

namespace Detail {
void linkRoot(ListLink* link);
void rootRequested();
// The runtime's pool gives its spare blocks back after each collection.
void setSpareBlockRelease(void (*release)());
// Runs at the start of each collection, before marking: the interpreter frees
// its scope blocks that only cycles keep (their objects are swept the same pass).
void setCycleBreaker(void (*breaker)());
} // namespace Detail

// A holder that keeps an object (and so its context) alive.
template <class T>
class Root {
public:
    Root() = default;
    explicit Root(T* object) : m_object(object)
    {
        if (m_object)
            Detail::linkRoot(&m_link);
    }
    Root(const Root& other) : Root(other.m_object) { }
    Root& operator=(const Root& other) { return *this = other.m_object; }
    Root& operator=(T* object)
    {
        if (!object)
            m_link.unlink();
        else if (!m_link.isLinked())
            Detail::linkRoot(&m_link);
        m_object = object;
        Detail::rootRequested();
        return *this;
    }
    ~Root()
    {
        if (m_object)
            Detail::rootRequested();
        m_link.unlink();
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // The context of the held object, null when empty.
    Context* context() const;

    // Layout: the object, then the link (the collector reads both).
    T* m_object = nullptr;
    ListLink m_link;
};

// A marker that native code keeps: linked while it exists, asked to mark at
// every collection.
class MarkerBaseRef {
public:
    MarkerBaseRef();
    virtual void mark(Marker* marker) = 0;
    virtual ~MarkerBaseRef();
    MarkerBaseRef(const MarkerBaseRef&) = delete;
    MarkerBaseRef& operator=(const MarkerBaseRef&) = delete;

    ListLink m_link;
};

// A plain, unrooted pointer to a collected object.
template <class T>
struct Unsafe {
    T* pointer = nullptr;
};

Context* contextOfObject(const Object* object);

template <class T>
Context* Root<T>::context() const
{
    return m_object ? contextOfObject(m_object) : nullptr;
}

// Empties the root-holder and marker lists (at process exit): entries still
// linked are unlinked without being told.
void forgetAllRoots();

} // namespace GC
