#pragma once

// Script dictionaries: a counted, copy-on-write map from keys of one of the
// fourteen key types to values of one value type, reached through
// DictionaryInterface. Keys and values cross the interface as pointers to
// 8-byte cells in register form (bool, int, unsigned, Color and Object*
// inline, float and double as a double, other types by address).

#include "vm/containers/array_interface.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>

namespace Ruda::VM {

class DictionaryVoid;
struct ElementTag;

class DictionaryInterface {
public:
    DictionaryInterface() = default;
    DictionaryInterface(const DictionaryInterface&) = delete;
    DictionaryInterface& operator=(const DictionaryInterface&) = delete;

    // Slots 0 and 1.
    virtual ~DictionaryInterface();
    // The shared empty dictionary of the same key and value types, retained once.
    virtual DictionaryInterface* sharedEmpty() = 0;
    // Marks what keys and values keep alive; true when anything was marked.
    virtual bool mark(GC::Marker* marker) = 0;
    virtual int32_t count() = 0;
    // New arrays of the keys and of the values, pairing entry by entry; the
    // null array when empty.
    virtual ArrayVoid keys() = 0;
    virtual ArrayVoid values() = 0;
    virtual bool contains(const void* keyCell) = 0;
    // The tags of the key and value types.
    virtual const ElementTag* keyTag() const = 0;
    virtual const ElementTag* valueTag() const = 0;
    // other has the same key and value types; false when other is null.
    virtual bool equals(const DictionaryVoid& other) = 0;
    virtual void clear(DictionaryVoid& owner) = 0;
    // Absent key: out is left as it was.
    virtual void get(void* outCell, const void* keyCell) = 0;
    virtual bool remove(DictionaryVoid& owner, const void* keyCell) = 0;
    // Inserts or overwrites; answers the stored value's address.
    virtual void* set(DictionaryVoid& owner, const void* keyCell, const void* valueCell) = 0;

    void retain() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    std::atomic<int32_t> m_refCount{1};
};

// A counted reference to a dictionary; null in zero-filled storage. Every
// operation here treats a null reference as an empty dictionary, so a null
// stored as a value or met by the collector is harmless.
class DictionaryVoid {
public:
    DictionaryVoid() noexcept = default;
    DictionaryVoid(const DictionaryVoid& other) noexcept : m_d(other.m_d)
    {
        if (m_d)
            m_d->retain();
    }
    DictionaryVoid(DictionaryVoid&& other) noexcept : m_d(other.m_d) { other.m_d = nullptr; }
    // Takes over the creation count of a newly made dictionary.
    static DictionaryVoid adopt(DictionaryInterface* made)
    {
        DictionaryVoid out;
        out.m_d = made;
        return out;
    }
    ~DictionaryVoid()
    {
        if (m_d)
            m_d->release();
    }

    // Counted copy of the pointer.
    void share(const DictionaryVoid& other);
    // Shares a non-null source; a null source empties a non-null target to
    // the shared empty dictionary of its own types.
    DictionaryVoid& operator=(const DictionaryVoid& other);
    DictionaryVoid& operator=(DictionaryVoid&& other) noexcept;
    void reset();
    // Whether a write of other over this stored value changes nothing.
    bool sameValue(const DictionaryVoid& other) const;

    DictionaryInterface* get() const { return m_d; }
    DictionaryInterface* operator->() const { return m_d; }
    bool isNull() const { return !m_d; }
    // Direct pointer write for code that manages counts itself.
    void setInterface(DictionaryInterface* d) { m_d = d; }

    // Null-tolerant forms of the slots.
    int32_t count() const { return m_d ? m_d->count() : 0; }
    ArrayVoid keys() const;
    ArrayVoid values() const;
    bool contains(const void* keyCell) const { return m_d && m_d->contains(keyCell); }
    void get(void* outCell, const void* keyCell) const
    {
        if (m_d)
            m_d->get(outCell, keyCell);
    }
    bool remove(const void* keyCell) { return m_d && m_d->remove(*this, keyCell); }
    void clear()
    {
        if (m_d)
            m_d->clear(*this);
    }
    // Nothing (and null) for a null reference: its types are unknown.
    void* set(const void* keyCell, const void* valueCell)
    {
        return m_d ? m_d->set(*this, keyCell, valueCell) : nullptr;
    }
    // Equality of two values: a null reference equals any empty dictionary.
    bool equals(const DictionaryVoid& other) const;
    bool mark(GC::Marker* marker) const { return m_d && m_d->mark(marker); }

private:
    DictionaryInterface* m_d = nullptr;
};
static_assert(sizeof(DictionaryVoid) == 8);

// The typed reference: the same single field.
template <class K, class V>
class Dictionary : public DictionaryVoid {
public:
    using DictionaryVoid::DictionaryVoid;
    Dictionary() = default;
    Dictionary(const DictionaryVoid& other) : DictionaryVoid(other) { }
};

// "Dictionary(" count ")"; a null reference prints 0.
std::ostream& operator<<(std::ostream& stream, const DictionaryVoid& dictionary);

} // namespace Ruda::VM
