#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// Addresses in one flat table (open addressing, linear probing, deletion by
// shifting the following entries back), each with a value of type V beside
// it: asking whether an address is in it never reads the address itself,
// and adding or removing one allocates only when the table grows. The null
// address is never held. V is trivially copyable; AddressSet holds none.
template <class V>
class AddressMap {
    static_assert(std::is_trivially_copyable_v<V>);

public:
    AddressMap() = default;
    AddressMap(const AddressMap&) = delete;
    AddressMap& operator=(const AddressMap&) = delete;
    ~AddressMap() { std::free(m_slots); }

    size_t size() const { return m_count; }

    bool contains(const void* address) const { return find(address) != nullptr; }

    // The value held for address; null when it is not held.
    const V* find(const void* address) const
    {
        if (!address || !m_slots)
            return nullptr;
        for (size_t i = home(address);; i = (i + 1) & m_mask) {
            const uintptr_t key = m_slots[i].key;
            if (key == reinterpret_cast<uintptr_t>(address))
                return &m_slots[i].value;
            if (!key)
                return nullptr;
        }
    }

    // Holds address with value, replacing the value it held. False when the
    // address was held already (or is null).
    bool set(const void* address, const V& value)
    {
        if (!address)
            return false;
        if ((m_count + 1) * 4 > capacity() * 3)
            grow();
        const uintptr_t key = reinterpret_cast<uintptr_t>(address);
        for (size_t i = home(address);; i = (i + 1) & m_mask) {
            if (m_slots[i].key == key) {
                m_slots[i].value = value;
                return false;
            }
            if (!m_slots[i].key) {
                m_slots[i].key = key;
                m_slots[i].value = value;
                ++m_count;
                return true;
            }
        }
    }

    // False when the address was not held.
    bool erase(const void* address)
    {
        if (!address || !m_slots)
            return false;
        size_t i = home(address);
        for (;; i = (i + 1) & m_mask) {
            if (!m_slots[i].key)
                return false;
            if (m_slots[i].key == reinterpret_cast<uintptr_t>(address))
                break;
        }
        // Entries after the hole that would no longer be found move into it.
        for (size_t j = (i + 1) & m_mask; m_slots[j].key; j = (j + 1) & m_mask) {
            const size_t want = home(reinterpret_cast<const void*>(m_slots[j].key));
            // Whether want lies cyclically in (i, j]: then the entry stays.
            const bool stays = i <= j ? (i < want && want <= j) : (i < want || want <= j);
            if (!stays) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i].key = 0;
        --m_count;
        return true;
    }

private:
    size_t capacity() const { return m_slots ? m_mask + 1 : 0; }

    // Addresses within one 512-byte stretch share a run of sixteen slots,
    // in their order (values are at least 32 bytes apart, so they do not
    // collide there), and stretches are spread over the table by the top
    // bits of a multiplicative hash: values made one after another, most
    // often neighbours in memory, touch the same few cache lines of the
    // table rather than one line each.
    size_t home(const void* address) const
    {
        const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(address));
        const uint64_t stretch = ((a >> 9) * 0x9E3779B97F4A7C15ull) >> m_shift;
        return size_t((stretch << 4) | ((a >> 5) & 15)) & m_mask;
    }

    void grow()
    {
        const size_t newCapacity = capacity() ? capacity() * 2 : 64;
        Slot* old = m_slots;
        const size_t oldCapacity = capacity();
        m_slots = static_cast<Slot*>(std::calloc(newCapacity, sizeof(Slot)));
        if (!m_slots)
            std::abort();
        m_mask = newCapacity - 1;
        // 64 less the bits that pick a run of sixteen slots.
        m_shift = 64 - (std::countr_zero(newCapacity) - 4);
        for (size_t k = 0; k < oldCapacity; ++k) {
            if (!old[k].key)
                continue;
            size_t i = home(reinterpret_cast<const void*>(old[k].key));
            while (m_slots[i].key)
                i = (i + 1) & m_mask;
            m_slots[i] = old[k];
        }
        std::free(old);
    }

    // A key of 0 marks a free slot.
    struct Slot {
        uintptr_t key;
        [[no_unique_address]] V value;
    };

    Slot* m_slots = nullptr;
    size_t m_mask = 0;
    int m_shift = 64;
    size_t m_count = 0;
};

// A set of addresses: the map with an empty value.
class AddressSet {
public:
    size_t size() const { return m_map.size(); }
    bool contains(const void* address) const { return m_map.contains(address); }
    // False when the address was held already (or is null).
    bool insert(const void* address) { return m_map.set(address, Nothing{}); }
    // False when the address was not held.
    bool erase(const void* address) { return m_map.erase(address); }

private:
    struct Nothing { };
    AddressMap<Nothing> m_map;
};
