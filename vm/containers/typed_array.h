#pragma once

// ArrayInterfaceT: a script array with its own contiguous storage (a packed
// bit vector for bool), reference counted and copied on write. The slot
// bodies live in typed_array_impl.h and are instantiated once, from the
// container type list, in the containers' own translation units.

#include "vm/containers/array_interface.h"

#include <vector>

namespace Ruda::VM {

template <class T>
class ArrayInterfaceT : public ArrayInterfaceTBase {
public:
    constexpr ArrayInterfaceT() = default;
    explicit ArrayInterfaceT(std::vector<T> items) : m_items(std::move(items)) { }
    ~ArrayInterfaceT() override;

    // The shared empty array of T: count 1 held by itself, never freed, never
    // changed (every change through a reference to it copies first).
    static ArrayInterfaceT* emptyInstance();
    // A new reference to the shared empty array.
    static ArrayVoid emptyReference();

    const std::vector<T>& items() const { return m_items; }
    // The interface that a modification through self works on: this one when
    // it is not shared, else a private copy that self now points to.
    ArrayInterfaceT* detach(ArrayVoid& self);

    const void* identity() const override { return this; }
    const ElementTag* elementTag() const override { return elementTagOf<T>(); }
    bool mark(GC::Marker* marker) override;
    int32_t count() override { return static_cast<int32_t>(m_items.size()); }
    bool equals(const ArrayVoid& other) override;
    bool elementEquals(int32_t index, const void* value) override;
    bool elementEqualsCell(int32_t index, const void* cell) override;
    void at(void* out, int32_t index) override;
    void atCell(void* cell, int32_t index) override;
    JsonValue toJson() override;
    ArrayInterface* copyForReference() override;
    ArrayVoid reversed() override;
    void assign(ArrayVoid& self, const ArrayVoid& other) override;
    void setCell(ArrayVoid& self, int32_t index, const void* cell) override;
    void clear(ArrayVoid& self) override;
    void prependCell(ArrayVoid& self, const void* cell) override;
    void appendCell(ArrayVoid& self, const void* cell) override;
    void append(ArrayVoid& self, const void* value) override;
    void insertCell(ArrayVoid& self, int32_t index, const void* cell) override;
    void removeAt(ArrayVoid& self, int32_t index) override;
    void sort(ArrayVoid& self) override;
    void sortBy(ArrayVoid& self, const FunctionObject& lessThan) override;

private:
    bool inRange(int32_t index) const { return index >= 0 && size_t(index) < m_items.size(); }

    std::vector<T> m_items;
};

template <class T>
void Array<T>::append(const T& value)
{
    if (isNull())
        *this = ArrayInterfaceT<T>::emptyReference();
    get()->append(*this, &value);
}

// Calls a script comparison function with two argument cells; its answer is
// the low byte of the result slot. The null function answers false.
bool callLessThan(const FunctionObject& lessThan, uint64_t first, uint64_t second);

// Orders the indices 0 to n - 1 with less(a, b) by a merge sort that only
// ever reads inside its buffers, whatever less answers (a comparison that is
// not a strict weak order gives some permutation).
void sortIndices(std::vector<uint32_t>& order, bool (*less)(void* state, uint32_t a, uint32_t b), void* state);

} // namespace Ruda::VM
