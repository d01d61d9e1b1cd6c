#pragma once

// Script arrays: every array value is an ArrayVoid, a counted reference to an
// implementation of ArrayInterface. The element type belongs to the
// implementation; values cross the interface either typed (a pointer to the
// element type) or in cell form (an 8-byte VM slot: bool, int, unsigned,
// float widened to double, double, Color and object pointers held inline,
// every other type by the address of the value).

#include "vm/containers/element_tag.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

class JsonValue;

namespace GC {
class Marker;
}

namespace Ruda::VM {

class ArrayVoid;
class ArrayInterfaceTBase;
struct FunctionObject;

class ArrayInterface {
public:
    constexpr ArrayInterface() = default;
    ArrayInterface(const ArrayInterface&) = delete;
    ArrayInterface& operator=(const ArrayInterface&) = delete;

    // Slots 0 and 1.
    virtual ~ArrayInterface();
    // What the elements live in; equal identities share their elements.
    virtual const void* identity() const = 0;
    // The interface itself when several references may share it, else null.
    virtual ArrayInterfaceTBase* shareable() = 0;
    // Marks what the elements keep alive; true when anything was marked.
    virtual bool mark(GC::Marker* marker) = 0;
    virtual void retain() = 0;
    virtual void release() = 0;
    virtual int32_t count() = 0;
    // Same count and other's elementEquals true for each of this array's elements.
    virtual bool equals(const ArrayVoid& other) = 0;
    // value points to one element of this array's type; false out of range.
    virtual bool elementEquals(int32_t index, const void* value) = 0;
    virtual bool elementEqualsCell(int32_t index, const void* cell) = 0;
    // Out of range: out is left as it was.
    virtual void at(void* out, int32_t index) = 0;
    virtual void atCell(void* cell, int32_t index) = 0;
    // An empty JSON array for element kinds without a JSON form.
    virtual JsonValue toJson() = 0;
    // An interface a reference that held the null array may adopt (one count).
    virtual ArrayInterface* copyForReference() = 0;
    virtual ArrayVoid reversed() = 0;
    // The modifying slots take the caller's reference, which copy-on-write
    // may point elsewhere. Negative indices never modify.
    virtual void assign(ArrayVoid& self, const ArrayVoid& other) = 0;
    virtual void setCell(ArrayVoid& self, int32_t index, const void* cell) = 0;
    virtual void clear(ArrayVoid& self) = 0;
    virtual void prependCell(ArrayVoid& self, const void* cell) = 0;
    virtual void appendCell(ArrayVoid& self, const void* cell) = 0;
    virtual void append(ArrayVoid& self, const void* value) = 0;
    virtual void insertCell(ArrayVoid& self, int32_t index, const void* cell) = 0;
    virtual void removeAt(ArrayVoid& self, int32_t index) = 0;
    virtual void sort(ArrayVoid& self) = 0;
    // lessThan answers whether its first argument belongs before its second.
    virtual void sortBy(ArrayVoid& self, const FunctionObject& lessThan) = 0;
    // The element type's tag; null for the null array, which holds nothing
    // and stands for an empty array of any type.
    virtual const ElementTag* elementTag() const = 0;
};

// A store past an array's end pads it with default elements; one such store
// may make the storage at most this large. Beyond it the store is refused with
// one log line and the array is left as it was, so that a stray index cannot
// exhaust the process's memory. Appending is not bounded.
inline constexpr size_t kMaxPaddedArrayBytes = size_t(1) << 28;

// Whether a store at index may grow an array of count elements of the given
// size; logs the refusal when it may not.
bool storeMayPadTo(int32_t count, int32_t index, size_t elementSize);

// Whether the array's elements may be read as T (or it holds none by type).
template <class T>
bool holdsElementsOf(const ArrayInterface* array)
{
    const ElementTag* tag = array ? array->elementTag() : nullptr;
    return !tag || tag == elementTagOf<T>();
}

// The base of arrays that own a reference count (1 at creation).
class ArrayInterfaceTBase : public ArrayInterface {
public:
    constexpr ArrayInterfaceTBase() = default;
    ArrayInterfaceTBase* shareable() override { return this; }
    void retain() override { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    std::atomic<int32_t> m_refCount{1};
};

// The one shared null array: what a reference holds when it holds no array.
// It is never counted or freed, and its modifying slots do nothing (a change
// reaching it through a boxed temporary is lost, the shared instance is never
// touched).
class ArrayInterfaceNull final : public ArrayInterface {
public:
    constexpr ArrayInterfaceNull() = default;
    const void* identity() const override { return this; }
    ArrayInterfaceTBase* shareable() override { return nullptr; }
    bool mark(GC::Marker*) override { return false; }
    void retain() override { }
    void release() override { }
    int32_t count() override { return 0; }
    bool equals(const ArrayVoid& other) override;
    bool elementEquals(int32_t, const void*) override { return false; }
    bool elementEqualsCell(int32_t, const void*) override { return false; }
    void at(void*, int32_t) override { }
    void atCell(void*, int32_t) override { }
    JsonValue toJson() override;
    ArrayInterface* copyForReference() override { return this; }
    ArrayVoid reversed() override;
    void assign(ArrayVoid&, const ArrayVoid&) override { }
    void setCell(ArrayVoid&, int32_t, const void*) override { }
    void clear(ArrayVoid&) override { }
    void prependCell(ArrayVoid&, const void*) override { }
    void appendCell(ArrayVoid&, const void*) override { }
    void append(ArrayVoid&, const void*) override { }
    void insertCell(ArrayVoid&, int32_t, const void*) override { }
    void removeAt(ArrayVoid&, int32_t) override { }
    void sort(ArrayVoid&) override { }
    void sortBy(ArrayVoid&, const FunctionObject&) override { }
    const ElementTag* elementTag() const override { return nullptr; }

    static ArrayInterfaceNull* instance();
};

// A counted reference to an array. Holding no array means pointing to the
// null array; a null pointer occurs only after reset(nullptr).
class ArrayVoid {
public:
    ArrayVoid() noexcept : m_d(ArrayInterfaceNull::instance()) { }
    ArrayVoid(const ArrayVoid& other) : ArrayVoid() { *this = other; }
    // Takes the source's count over; a plain list view (never counted) is
    // snapshotted instead, as a copy would.
    ArrayVoid(ArrayVoid&& other) noexcept : ArrayVoid()
    {
        if (other.m_d && other.m_d->shareable()) {
            m_d = other.m_d;
            other.m_d = ArrayInterfaceNull::instance();
        } else {
            *this = other;
        }
    }
    // Takes over the creation count of a newly made interface.
    static ArrayVoid adopt(ArrayInterface* made)
    {
        ArrayVoid out;
        out.m_d = made;
        return out;
    }
    ~ArrayVoid()
    {
        if (m_d)
            m_d->release();
    }

    // Copy-on-write assignment: shares what can be shared, snapshots list
    // views into a reference that held nothing, writes through views.
    ArrayVoid& operator=(const ArrayVoid& other);
    ArrayVoid& operator=(ArrayVoid&& other) noexcept;
    // Retains next (unless null), releases the current one, points to next.
    void reset(ArrayInterface* next);

    ArrayInterface* get() const { return m_d; }
    ArrayInterface* operator->() const { return m_d; }
    bool isNull() const { return m_d == ArrayInterfaceNull::instance() || !m_d; }
    int32_t count() const { return m_d ? m_d->count() : 0; }
    // Array equality by contents (a null pointer counts as the null array).
    bool equals(const ArrayVoid& other) const;

    // Direct pointer write for code that manages counts itself (copy-on-write).
    void setInterface(ArrayInterface* d) { m_d = d; }

private:
    ArrayInterface* m_d;
};
static_assert(sizeof(ArrayVoid) == 8);

// "Array(" count ")".
std::ostream& operator<<(std::ostream& stream, const ArrayVoid& array);

// The typed reference: the same layout and operations, used where the
// element type is known.
template <class T>
class Array : public ArrayVoid {
public:
    using ArrayVoid::ArrayVoid;
    Array() = default;
    Array(const ArrayVoid& other) : ArrayVoid(other) { }
    Array& operator=(const ArrayVoid& other)
    {
        ArrayVoid::operator=(other);
        return *this;
    }
    // Appends; a reference to the null array first takes the shared empty
    // array of T (defined with the typed arrays).
    void append(const T& value);
    T at(int32_t index) const
    {
        T out{};
        get()->at(&out, index);
        return out;
    }
};

} // namespace Ruda::VM
