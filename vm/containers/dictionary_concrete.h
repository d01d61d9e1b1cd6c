#pragma once

// DictionaryConcrete<K, V>: the one implementation of DictionaryInterface, a
// hash map (maximum load factor 1.0) with the key type's hash and equality.
// Slot bodies live in dictionary_concrete_impl.h, instantiated once per key
// and value type from the container type list.

#include "vm/containers/dictionary_interface.h"
#include "vm/containers/element_tag.h"
#include "vm/containers/element_traits.h"

#include <cmath>
#include <functional>
#include <unordered_map>

namespace Ruda::VM {

// Hash and equality of the fourteen key types.
template <class K>
struct KeyHash {
    static uint64_t floatBits(float value) { return value == 0.0f ? 0 : std::bit_cast<uint32_t>(value); }
    size_t operator()(const K& key) const
    {
        if constexpr (std::is_same_v<K, bool>)
            return key ? 1 : 0;
        else if constexpr (std::is_same_v<K, int32_t>)
            return static_cast<size_t>(static_cast<int64_t>(key));
        else if constexpr (std::is_same_v<K, uint32_t>)
            return static_cast<size_t>(key);
        else if constexpr (std::is_same_v<K, float>)
            return static_cast<size_t>(floatBits(key));
        else if constexpr (std::is_same_v<K, double>)
            return key == 0.0 ? 0 : static_cast<size_t>(std::bit_cast<uint64_t>(key));
        else if constexpr (std::is_same_v<K, KString>)
            return key.hash();
        else if constexpr (std::is_same_v<K, KUrl>)
            return key.text().hash();
        else if constexpr (std::is_pointer_v<K>)
            return std::hash<const void*>()(key);
        else if constexpr (std::is_same_v<K, KDateTime> || std::is_same_v<K, KDateTime::Date>)
            return static_cast<size_t>(key.microseconds());
        else if constexpr (std::is_same_v<K, KDateTime::TimeZone>)
            return key.hash();
        else if constexpr (std::is_same_v<K, Color>)
            return static_cast<uint32_t>(key.value()) ^ 0xFF000000u;
        else if constexpr (std::is_same_v<K, _Vector2<float>>)
            return static_cast<size_t>(floatBits(key.x) ^ floatBits(key.y));
        else if constexpr (std::is_same_v<K, OpaqueId>)
            return static_cast<size_t>(key.value());
        else
            static_assert(sizeof(K) == 0, "not a dictionary key type");
    }
};

template <class K>
struct KeyEqual {
    bool operator()(const K& a, const K& b) const
    {
        if constexpr (std::is_same_v<K, Color>)
            return a.value() == b.value();
        else if constexpr (std::is_same_v<K, _Vector2<float>>)
            return a.x == b.x && a.y == b.y;
        else if constexpr (std::is_same_v<K, KDateTime> || std::is_same_v<K, KDateTime::Date>)
            return a.microseconds() == b.microseconds();
        else
            return a == b; // IEEE for floats; OpaqueId 0 equals nothing
    }
};

template <class K, class V>
class DictionaryConcrete : public DictionaryInterface {
public:
    using Map = std::unordered_map<K, V, KeyHash<K>, KeyEqual<K>>;

    DictionaryConcrete();
    // A copy of a map: same load factor, sized to its buckets, entries in its order.
    explicit DictionaryConcrete(const Map& entries);
    ~DictionaryConcrete() override;

    // The shared empty dictionary of K and V: never freed, never changed.
    static DictionaryConcrete* emptyInstance();
    const Map& entries() const { return m_map; }

    DictionaryInterface* sharedEmpty() override;
    bool mark(GC::Marker* marker) override;
    int32_t count() override { return static_cast<int32_t>(m_map.size()); }
    const ElementTag* keyTag() const override { return elementTagOf<K>(); }
    const ElementTag* valueTag() const override { return elementTagOf<V>(); }
    ArrayVoid keys() override;
    ArrayVoid values() override;
    bool contains(const void* keyCell) override;
    bool equals(const DictionaryVoid& other) override;
    void clear(DictionaryVoid& owner) override;
    void get(void* outCell, const void* keyCell) override;
    bool remove(DictionaryVoid& owner, const void* keyCell) override;
    void* set(DictionaryVoid& owner, const void* keyCell, const void* valueCell) override;

private:
    DictionaryConcrete* detach(DictionaryVoid& owner);

    Map m_map;
};

} // namespace Ruda::VM
