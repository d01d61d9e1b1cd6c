/*
 * Implements a copy-on-write hash map behind untyped key and value cells. Reads look up directly
 * in the map, while writes first make sure the owner holds the sole reference, copying the map
 * when it is shared. The owner passed to a write must be the reference through which this
 * dictionary was reached, because its pointer is replaced and its count given up. The static empty
 * instance keeps its creation count, so any owner that also holds a count sees at least 2 and
 * never writes into it.
 */
#pragma once

// The slot bodies of DictionaryConcrete; included only by the translation
// units that instantiate it.

#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"

#include <new>

namespace Ruda::VM {

namespace Detail {

// A key from its cell, without a copy for keys held by address.
template <class K>
struct KeyFromCell {
    // Boxed keys stay borrowed: the reference from get() lasts only as long as the value the cell
    // points to. A null address reads as the default key.
    explicit KeyFromCell(const void* cell)
    {
        if constexpr (isInlineCell<K>)
            value = cellValue<K>(cell);
        else
            pointer = &cellReference<K>(cell);
    }
    const K& get() const
    {
        if constexpr (isInlineCell<K>)
            return value;
        else
            return *pointer;
    }
    K value{};
    const K* pointer = nullptr;
};

// The empty constructor and destructor leave the member's lifetime to placement new, so program
// exit does not destroy the dictionary while other static objects may still release it.
template <class K, class V>
union EmptyDictionaryStorage {
    EmptyDictionaryStorage() { }
    ~EmptyDictionaryStorage() { }
    DictionaryConcrete<K, V> value;
};

} // namespace Detail

template <class K, class V>
DictionaryConcrete<K, V>::DictionaryConcrete()
{
    m_map.max_load_factor(1.0f);
}

template <class K, class V>
DictionaryConcrete<K, V>::DictionaryConcrete(const Map& entries)
{
    m_map.max_load_factor(1.0f);
    // At load factor 1.0, reserving the bucket count gives at least as many buckets as the source:
    // 5 entries in 13 buckets get 13 or more, so the inserts never rehash.
    m_map.reserve(entries.bucket_count());
    for (const auto& entry : entries)
        m_map.insert(entry);
}

template <class K, class V>
DictionaryConcrete<K, V>::~DictionaryConcrete() = default;

template <class K, class V>
DictionaryConcrete<K, V>* DictionaryConcrete<K, V>::emptyInstance()
{
    // Built once, by its first caller (a static initialiser may be one), and
    // never destroyed: it owns no memory.
    static Detail::EmptyDictionaryStorage<K, V> storage;
    static DictionaryConcrete* instance = new (&storage.value) DictionaryConcrete();
    return instance;
}

template <class K, class V>
DictionaryConcrete<K, V>* DictionaryConcrete<K, V>::detach(DictionaryVoid& owner)
{
    // A count of 1 is the owner's own, so nobody else can observe a change made in place.
    if (refCount() == 1)
        return this;
    auto* copy = new DictionaryConcrete(m_map);
    owner.setInterface(copy);
    // Gives up the owner's former count. Another holder may have let go meanwhile, so this object
    // may be deleted here; callers must go on with the returned copy.
    release();
    return copy;
}

template <class K, class V>
DictionaryInterface* DictionaryConcrete<K, V>::sharedEmpty()
{
    DictionaryConcrete* empty = emptyInstance();
    empty->retain();
    return empty;
}

template <class K, class V>
bool DictionaryConcrete<K, V>::mark(GC::Marker* marker)
{
    constexpr bool keys = std::is_pointer_v<K>;
    constexpr bool values = ElementKind<V>::markable;
    if constexpr (!keys && !values) {
        (void)marker;
        return false;
    } else {
        bool any = false;
        for (const auto& [key, value] : m_map) {
            // The mark call stands left of || so that it runs for every entry; the other way
            // round, marking would stop after the first success.
            if constexpr (keys)
                any = GC::markObject(marker, reinterpret_cast<Object*>(key)) || any;
            if constexpr (values)
                any = ElementKind<V>::mark(marker, value) || any;
        }
        return any;
    }
}

template <class K, class V>
ArrayVoid DictionaryConcrete<K, V>::keys()
{
    if (m_map.empty())
        return ArrayVoid();
    std::vector<K> out;
    out.reserve(m_map.size());
    // Walks the map in the same order as values(), which is what pairs the two arrays while the
    // map is unchanged.
    for (const auto& entry : m_map)
        out.push_back(entry.first);
    return ArrayVoid::adopt(new ArrayInterfaceT<K>(std::move(out)));
}

template <class K, class V>
ArrayVoid DictionaryConcrete<K, V>::values()
{
    if (m_map.empty())
        return ArrayVoid();
    std::vector<V> out;
    out.reserve(m_map.size());
    for (const auto& entry : m_map)
        out.push_back(entry.second);
    return ArrayVoid::adopt(new ArrayInterfaceT<V>(std::move(out)));
}

template <class K, class V>
bool DictionaryConcrete<K, V>::contains(const void* keyCell)
{
    return m_map.find(Detail::KeyFromCell<K>(keyCell).get()) != m_map.end();
}

template <class K, class V>
bool DictionaryConcrete<K, V>::equals(const DictionaryVoid& other)
{
    if (!other.get())
        return false;
    // A dictionary of other key or value types is no dictionary of these
    // (a changed module may hand a cell one).
    if (other.get()->keyTag() != keyTag() || other.get()->valueTag() != valueTag())
        return false;
    // The cast relies on the tag comparison above.
    auto* that = static_cast<DictionaryConcrete*>(other.get());
    if (that == this)
        return true;
    if (that->m_map.size() != m_map.size())
        return false;
    // With equal sizes and unique keys, finding every entry of one map in the other is enough. {1:
    // 5, 2: 6} against {1: 5, 3: 6} fails at key 3. A NaN key is never found, so two separate maps
    // holding one are unequal.
    for (const auto& [key, value] : that->m_map) {
        auto found = m_map.find(key);
        if (found == m_map.end() || !ElementKind<V>::equal(found->second, value))
            return false;
    }
    return true;
}

template <class K, class V>
void DictionaryConcrete<K, V>::clear(DictionaryVoid& owner)
{
    if (m_map.empty())
        return;
    if (refCount() == 1) {
        m_map.clear();
        return;
    }
    // Other holders keep the old entries; only this owner moves to a new empty map.
    owner.setInterface(new DictionaryConcrete());
    release();
}

template <class K, class V>
void DictionaryConcrete<K, V>::get(void* outCell, const void* keyCell)
{
    auto found = m_map.find(Detail::KeyFromCell<K>(keyCell).get());
    if (found != m_map.end())
        storeCell<V>(outCell, found->second);
}

template <class K, class V>
bool DictionaryConcrete<K, V>::remove(DictionaryVoid& owner, const void* keyCell)
{
    // The key is taken before the private copy: its cell may point into this map.
    const K key = Detail::KeyFromCell<K>(keyCell).get();
    // The copy is made before the lookup, so a shared dictionary is detached even when the key
    // turns out to be absent.
    DictionaryConcrete* target = detach(owner);
    return target->m_map.erase(key) != 0;
}

template <class K, class V>
void* DictionaryConcrete<K, V>::set(DictionaryVoid& owner, const void* keyCell, const void* valueCell)
{
    const K key = Detail::KeyFromCell<K>(keyCell).get();
    // The value is copied out early for the same reason as the key: detaching may free the map its
    // cell points into.
    V value = cellValue<V>(valueCell);
    DictionaryConcrete* target = detach(owner);
    V& stored = target->m_map[key];
    stored = std::move(value);
    // The address survives rehashing, but not erasure of the entry or the end of this map.
    return &stored;
}

} // namespace Ruda::VM
