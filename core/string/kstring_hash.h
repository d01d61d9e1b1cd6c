#pragma once

#include "core/string/khashed_string.h"

// The chained table from names to integers in which native classes register
// their property names. A table may have a parent (a base class's table):
// lookups then go on in the parent's when the name is not the table's own,
// iteration visits its own entries and the parent's, and insertion adds to the
// table's own entries (a name it holds already takes the new value), so that
// derived entries shadow the base's.
class KStringHash {
public:
    struct Node {
        uintptr_t link = 0; // next node in the bucket; the two low bits are flags
        uint32_t keyLength = 0;
        uint32_t hash = 0;
        uint32_t word = 0; // carried with the node for the meta-object code
        KString key;
        int32_t value = 0;
        Node* nextAllocated = nullptr; // nodes allocated one by one

        Node* next() const { return reinterpret_cast<Node*>(link & ~uintptr_t(3)); }
        void setNext(Node* node) { link = reinterpret_cast<uintptr_t>(node) | (link & 3); }
        unsigned flags() const { return static_cast<unsigned>(link & 3); }
        void setFlags(unsigned flags) { link = (link & ~uintptr_t(3)) | (flags & 3); }
        // A key never stays borrowed: tables outlive the contexts names come from.
        void detachKey() { key.ensureOwned(); }
    };

    KStringHash() = default;
    KStringHash(const KStringHash& other);
    KStringHash& operator=(const KStringHash& other);
    ~KStringHash();

    Node* insert(const KHashedString& name, int32_t value);
    Node* insert(const KString& name, int32_t value) { return insert(KHashedString(name), value); }
    Node* insert(const char* literal, int32_t value) { return insert(KHashedString(literal), value); }
    // The value of the nearest table along the parent chain that holds name.
    int32_t* find(const KHashedString& name) const;
    int32_t* find(const KString& name) const { return find(KHashedString(name)); }
    // The table's own value of name, the parents left out.
    int32_t* findOwn(const KHashedString& name) const;

    void reserve(int entries);
    void rehash(int sizeClass);

    void setParent(const KStringHash* parent) { m_parent = parent; }
    const KStringHash* parent() const { return m_parent; }
    int bucketCount() const { return m_bucketCount; }
    int count() const { return m_count; }
    int sizeClass() const { return m_sizeClass; }
    static int bucketCountFor(int sizeClass);

    // Visits own nodes (newest single nodes first, then the pool from its
    // last used node down), then the parent's the same way.
    template <class F>
    void forEach(F&& visit) const
    {
        forEachNode([](void* state, const Node& node) { (*static_cast<F*>(state))(node); }, &visit);
    }

    // Visits own nodes only, in the order forEach visits them.
    template <class F>
    void forEachOwn(F&& visit) const
    {
        forEachOwnNode([](void* state, const Node& node) { (*static_cast<F*>(state))(node); }, &visit);
    }

private:
    void forEachOwnNode(void (*visit)(void* state, const Node& node), void* state) const;
    void forEachNode(void (*visit)(void* state, const Node& node), void* state) const;
    void freeAll();
    Node* newNode();
    void link(Node* node);

    Node** m_buckets = nullptr;
    int32_t m_bucketCount = 0;
    int32_t m_count = 0;
    uint16_t m_sizeClass = 4;
    Node* m_allocated = nullptr;
    int32_t m_poolCapacity = 0;
    int32_t m_poolUsed = 0;
    Node* m_pool = nullptr;
    const KStringHash* m_parent = nullptr;
};
