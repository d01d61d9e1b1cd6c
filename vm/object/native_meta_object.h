#pragma once

#include "core/string/kstring.h"
#include "vm/object/meta_object.h"

#include <atomic>
#include <mutex>

// The meta-object of one native class, made on first use from any thread.
// Every class is made and built under one lock: a builder may ask for other
// classes' meta-objects, and for its own, which it then gets as made so far
// (a class's members may name the class). Other threads wait for the lock and
// so see a meta-object only once it is built.
class NativeMetaObjectSlot {
public:
    using ParentFunction = MetaObject* (*)();
    using BuildFunction = void (*)(MetaObject*);

    constexpr NativeMetaObjectSlot() = default;
    NativeMetaObjectSlot(const NativeMetaObjectSlot&) = delete;
    NativeMetaObjectSlot& operator=(const NativeMetaObjectSlot&) = delete;

    // The meta-object named name (a literal), deriving from parent's (null
    // parent function for a root class), with build's members.
    MetaObject* get(ParentFunction parent, const char* name, BuildFunction build)
    {
        if (MetaObject* ready = m_ready.load(std::memory_order_acquire))
            return ready;
        std::lock_guard<std::recursive_mutex> guard(lock());
        if (MetaObject* ready = m_ready.load(std::memory_order_relaxed))
            return ready;
        if (m_building)
            return m_building;
        // The parent first: classes are numbered in the order they are made.
        MetaObject* base = parent ? parent() : nullptr;
        if (MetaObject* ready = m_ready.load(std::memory_order_relaxed))
            return ready;
        if (m_building)
            return m_building;
        m_building = MetaObject::createNative(base, KString::fromLiteral(name));
        if (build)
            build(m_building);
        m_ready.store(m_building, std::memory_order_release);
        return m_building;
    }

private:
    static std::recursive_mutex& lock()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }

    std::atomic<MetaObject*> m_ready{nullptr};
    MetaObject* m_building = nullptr;
};
