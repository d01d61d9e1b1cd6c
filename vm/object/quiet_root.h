#pragma once

#include "vm/object/list_link.h"

namespace GC {
namespace Detail {
// The list the collector marks roots from.
ListLink** rootList();
} // namespace Detail

// A holder like Root that asks for no collection when it takes or lets go of
// its object: for short-lived holders of objects that normally stay reachable
// anyway (a gesture recognizer's item). An object only it held is reclaimed
// by the next collection someone else asks for.
template <class T>
class QuietRoot {
public:
    QuietRoot() = default;
    explicit QuietRoot(T* object) : m_object(object)
    {
        if (m_object)
            m_link.pushFront(Detail::rootList());
    }
    QuietRoot(const QuietRoot&) = delete;
    QuietRoot& operator=(const QuietRoot&) = delete;
    QuietRoot& operator=(T* object)
    {
        if (!object)
            m_link.unlink();
        else if (!m_link.isLinked())
            m_link.pushFront(Detail::rootList());
        m_object = object;
        return *this;
    }
    ~QuietRoot() { m_link.unlink(); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Layout as Root's: the object, then the link (the collector reads both).
    T* m_object = nullptr;
    ListLink m_link;
};

} // namespace GC
