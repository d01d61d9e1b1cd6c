#pragma once

// The slot bodies of ArrayInterfaceT; included only by the translation units
// that instantiate it.

#include "vm/containers/element_traits.h"
#include "vm/containers/typed_array.h"
#include "vm/object/vm_log.h"

#include <algorithm>

namespace Ruda::VM {

namespace Detail {
// Constant-initialised storage of a shared empty array that is never destroyed
// (it owns nothing), so it is usable by every static initialiser and outlives
// every static holder.
template <class T>
union EmptyArrayStorage {
    constexpr EmptyArrayStorage() : value() { }
    ~EmptyArrayStorage() { }
    ArrayInterfaceT<T> value;
};
template <class T>
constinit EmptyArrayStorage<T> g_emptyArray;
} // namespace Detail

template <class T>
ArrayInterfaceT<T>::~ArrayInterfaceT() = default;

template <class T>
ArrayInterfaceT<T>* ArrayInterfaceT<T>::emptyInstance()
{
    return &Detail::g_emptyArray<T>.value;
}

template <class T>
ArrayVoid ArrayInterfaceT<T>::emptyReference()
{
    ArrayInterfaceT* empty = emptyInstance();
    empty->retain();
    return ArrayVoid::adopt(empty);
}

template <class T>
ArrayInterfaceT<T>* ArrayInterfaceT<T>::detach(ArrayVoid& self)
{
    if (refCount() == 1)
        return this;
    auto* copy = new ArrayInterfaceT(m_items);
    self.setInterface(copy);
    release();
    return copy;
}

template <class T>
bool ArrayInterfaceT<T>::mark(GC::Marker* marker)
{
    if constexpr (ElementKind<T>::markable) {
        bool any = false;
        for (const T& item : m_items)
            any = ElementKind<T>::mark(marker, item) || any;
        return any;
    } else {
        (void)marker;
        return false;
    }
}

template <class T>
bool ArrayInterfaceT<T>::equals(const ArrayVoid& other)
{
    const size_t n = m_items.size();
    if (other.count() != static_cast<int32_t>(n))
        return false;
    ArrayInterface* that = other.get();
    if (!holdsElementsOf<T>(that))
        return false;
    for (size_t i = 0; i < n; ++i) {
        const T& item = m_items[i];
        if (!that->elementEquals(static_cast<int32_t>(i), &item))
            return false;
    }
    return true;
}

template <class T>
bool ArrayInterfaceT<T>::elementEquals(int32_t index, const void* value)
{
    return inRange(index) && ElementKind<T>::equal(m_items[index], *static_cast<const T*>(value));
}

template <class T>
bool ArrayInterfaceT<T>::elementEqualsCell(int32_t index, const void* cell)
{
    if (!inRange(index))
        return false;
    if constexpr (isInlineCell<T>)
        return ElementKind<T>::equal(m_items[index], cellValue<T>(cell));
    else
        return ElementKind<T>::equal(m_items[index], cellReference<T>(cell));
}

template <class T>
void ArrayInterfaceT<T>::at(void* out, int32_t index)
{
    if (inRange(index))
        *static_cast<T*>(out) = m_items[index];
}

template <class T>
void ArrayInterfaceT<T>::atCell(void* cell, int32_t index)
{
    if (inRange(index))
        storeCell<T>(cell, m_items[index]);
}

template <class T>
JsonValue ArrayInterfaceT<T>::toJson()
{
    JsonValue out(JsonValue::Array);
    if constexpr (ElementKind<T>::json) {
        for (const T& item : m_items)
            out.append(ElementKind<T>::toJson(item));
    }
    return out;
}

template <class T>
ArrayInterface* ArrayInterfaceT<T>::copyForReference()
{
    retain();
    return this;
}

template <class T>
ArrayVoid ArrayInterfaceT<T>::reversed()
{
    return ArrayVoid::adopt(new ArrayInterfaceT(std::vector<T>(m_items.rbegin(), m_items.rend())));
}

template <class T>
void ArrayInterfaceT<T>::assign(ArrayVoid& self, const ArrayVoid& other)
{
    if (other.get() == this)
        return;
    if (!holdsElementsOf<T>(other.get())) {
        Ruda::VM::logRefusal("an array of another element type assigned to an array");
        return;
    }
    const int32_t n = other.count();
    if (n == 0) {
        clear(self);
        return;
    }
    // Fetched before anything changes: other may show this array's elements.
    std::vector<T> next;
    next.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        T value{};
        other->at(&value, i);
        next.push_back(std::move(value));
    }
    detach(self)->m_items = std::move(next);
}

template <class T>
void ArrayInterfaceT<T>::setCell(ArrayVoid& self, int32_t index, const void* cell)
{
    if (index < 0 || !storeMayPadTo(count(), index, sizeof(T)))
        return;
    // Read first: a boxed cell may point into this array's storage.
    T value = cellValue<T>(cell);
    ArrayInterfaceT* target = detach(self);
    if (size_t(index) >= target->m_items.size())
        target->m_items.resize(size_t(index) + 1);
    target->m_items[index] = std::move(value);
}

template <class T>
void ArrayInterfaceT<T>::clear(ArrayVoid& self)
{
    if (m_items.empty())
        return;
    if (refCount() != 1) {
        // Shared: the reference takes a new empty array, nothing is copied.
        self.setInterface(new ArrayInterfaceT());
        release();
        return;
    }
    m_items.clear();
}

template <class T>
void ArrayInterfaceT<T>::prependCell(ArrayVoid& self, const void* cell)
{
    T value = cellValue<T>(cell);
    auto& items = detach(self)->m_items;
    items.insert(items.begin(), std::move(value));
}

template <class T>
void ArrayInterfaceT<T>::appendCell(ArrayVoid& self, const void* cell)
{
    if constexpr (isInlineCell<T>) {
        if (refCount() == 1) {
            m_items.push_back(cellValue<T>(cell));
            return;
        }
    }
    T value = cellValue<T>(cell);
    detach(self)->m_items.push_back(std::move(value));
}

template <class T>
void ArrayInterfaceT<T>::append(ArrayVoid& self, const void* value)
{
    T copy = *static_cast<const T*>(value);
    detach(self)->m_items.push_back(std::move(copy));
}

template <class T>
void ArrayInterfaceT<T>::insertCell(ArrayVoid& self, int32_t index, const void* cell)
{
    if (index < 0)
        return;
    T value = cellValue<T>(cell);
    auto& items = detach(self)->m_items;
    const size_t at = std::min(size_t(index), items.size());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
}

template <class T>
void ArrayInterfaceT<T>::removeAt(ArrayVoid& self, int32_t index)
{
    if (!inRange(index))
        return;
    auto& items = detach(self)->m_items;
    items.erase(items.begin() + index);
}

namespace Detail {

template <class T>
std::vector<T> permuted(const std::vector<T>& items, const std::vector<uint32_t>& order)
{
    std::vector<T> out;
    out.reserve(items.size());
    for (uint32_t i : order)
        out.push_back(items[i]);
    return out;
}

template <class T>
struct ScriptOrder {
    const std::vector<T>* items;
    const FunctionObject* lessThan;

    static uint64_t cellOf(const std::vector<T>& items, uint32_t i)
    {
        if constexpr (isInlineCell<T>)
            return inlineWord<T>(items[i]);
        else
            return reinterpret_cast<uintptr_t>(&items[i]);
    }
    static bool less(void* state, uint32_t a, uint32_t b)
    {
        auto* self = static_cast<ScriptOrder*>(state);
        return callLessThan(*self->lessThan, cellOf(*self->items, a), cellOf(*self->items, b));
    }
};

} // namespace Detail

template <class T>
void ArrayInterfaceT<T>::sort(ArrayVoid& self)
{
    if constexpr (ElementKind<T>::ordered) {
        if (m_items.size() < 2)
            return;
        std::vector<uint32_t> order(m_items.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        auto less = [](void* state, uint32_t a, uint32_t b) {
            const auto& items = *static_cast<const std::vector<T>*>(state);
            return ElementKind<T>::less(items[a], items[b]);
        };
        sortIndices(order, less, &m_items);
        std::vector<T> sorted = Detail::permuted(m_items, order);
        detach(self)->m_items = std::move(sorted);
    } else {
        (void)self;
    }
}

template <class T>
void ArrayInterfaceT<T>::sortBy(ArrayVoid& self, const FunctionObject& lessThan)
{
    if (m_items.size() < 2)
        return;
    // The comparison runs script code, which may change or drop this array:
    // sort a private copy of the elements, then assign the result once.
    const std::vector<T> snapshot = m_items;
    const FunctionObject comparator = lessThan;
    std::vector<uint32_t> order(snapshot.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    Detail::ScriptOrder<T> state{&snapshot, &comparator};
    sortIndices(order, &Detail::ScriptOrder<T>::less, &state);
    self = ArrayVoid::adopt(new ArrayInterfaceT(Detail::permuted(snapshot, order)));
}

} // namespace Ruda::VM
