#pragma once

// KNeverDestroyed<T>: a T built in place in the holder's own storage and
// never destroyed. As a function-local static it keeps an object for the
// life of the process in static storage rather than on the heap, so that no
// leak check counts it (an optimised build may drop the only pointer to a
// heap object kept "for ever") and no destructor runs at exit while other
// threads may still use it.

#include <new>
#include <utility>

template <class T>
class KNeverDestroyed {
public:
    template <class... Args>
    explicit KNeverDestroyed(Args&&... args)
    {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    KNeverDestroyed(const KNeverDestroyed&) = delete;
    KNeverDestroyed& operator=(const KNeverDestroyed&) = delete;
    ~KNeverDestroyed() = default;

    T* get() { return std::launder(reinterpret_cast<T*>(m_storage)); }
    const T* get() const { return std::launder(reinterpret_cast<const T*>(m_storage)); }
    T* operator->() { return get(); }
    const T* operator->() const { return get(); }
    T& operator*() { return *get(); }
    const T& operator*() const { return *get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};
