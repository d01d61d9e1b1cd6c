#include "core/string/kstring_hash.h"

#include <cstdlib>
#include <cstring>

namespace {

// Added to 2^b to make the bucket counts mostly prime.
constexpr int kDelta[32] = {
    0, 0, 1, 3, 1, 5, 3, 3, 1, 9, 7, 5, 3, 9, 25, 3, 1, 21, 3, 21, 7, 15, 9, 5, 3, 29, 15, 0, 0, 0, 0, 0};

} // namespace

int KStringHash::bucketCountFor(int sizeClass)
{
    if (sizeClass < 0)
        sizeClass = 0;
    if (sizeClass > 30)
        sizeClass = 30;
    return (1 << sizeClass) + kDelta[sizeClass];
}

KStringHash::KStringHash(const KStringHash& other)
{
    *this = other;
}

KStringHash::~KStringHash()
{
    freeAll();
}

void KStringHash::freeAll()
{
    for (Node* node = m_allocated; node;) {
        Node* next = node->nextAllocated;
        delete node;
        node = next;
    }
    m_allocated = nullptr;
    delete[] m_pool;
    m_pool = nullptr;
    m_poolCapacity = 0;
    m_poolUsed = 0;
    std::free(m_buckets);
    m_buckets = nullptr;
    m_bucketCount = 0;
    m_count = 0;
}

void KStringHash::rehash(int sizeClass)
{
    if (sizeClass < 4)
        sizeClass = 4;
    const int count = bucketCountFor(sizeClass);
    auto** buckets = static_cast<Node**>(std::calloc(static_cast<size_t>(count), sizeof(Node*)));
    if (!buckets)
        std::abort();
    Node** old = m_buckets;
    const int oldCount = m_bucketCount;
    m_buckets = buckets;
    m_bucketCount = count;
    m_sizeClass = static_cast<uint16_t>(sizeClass);
    for (int b = 0; b < oldCount; ++b) {
        for (Node* node = old[b]; node;) {
            Node* next = node->next();
            link(node);
            node = next;
        }
    }
    std::free(old);
}

void KStringHash::link(Node* node)
{
    Node*& head = m_buckets[node->hash % static_cast<uint32_t>(m_bucketCount)];
    node->setNext(head);
    head = node;
}

void KStringHash::reserve(int entries)
{
    int sizeClass = m_sizeClass < 4 ? 4 : m_sizeClass;
    while (sizeClass < 30 && bucketCountFor(sizeClass) < entries)
        ++sizeClass;
    if (!m_buckets || sizeClass != m_sizeClass)
        rehash(sizeClass);
}

KStringHash::Node* KStringHash::newNode()
{
    if (m_poolUsed < m_poolCapacity)
        return &m_pool[m_poolUsed++];
    Node* node = new Node;
    node->nextAllocated = m_allocated;
    m_allocated = node;
    return node;
}

KStringHash::Node* KStringHash::insert(const KHashedString& name, int32_t value)
{
    const uint32_t hash = name.hash();
    if (m_buckets) {
        for (Node* node = m_buckets[hash % static_cast<uint32_t>(m_bucketCount)]; node; node = node->next()) {
            if (node->hash == hash && node->key == name.text()) {
                node->value = value;
                return node;
            }
        }
    }
    if (!m_buckets)
        rehash(m_sizeClass);
    else if (m_count >= m_bucketCount)
        rehash(m_sizeClass + 1);
    Node* node = newNode();
    node->link = 0;
    node->keyLength = static_cast<uint32_t>(name.text().length());
    node->hash = hash;
    node->word = 0;
    node->key = name.text();
    node->detachKey();
    node->value = value;
    link(node);
    ++m_count;
    return node;
}

int32_t* KStringHash::findOwn(const KHashedString& name) const
{
    if (!m_buckets)
        return nullptr;
    const uint32_t hash = name.hash();
    const auto length = static_cast<uint32_t>(name.text().length());
    for (Node* node = m_buckets[hash % static_cast<uint32_t>(m_bucketCount)]; node; node = node->next())
        if (node->hash == hash && node->keyLength == length && node->key == name.text())
            return &node->value;
    return nullptr;
}

int32_t* KStringHash::find(const KHashedString& name) const
{
    for (const KStringHash* table = this; table; table = table->m_parent) {
        if (int32_t* value = table->findOwn(name))
            return value;
    }
    return nullptr;
}

void KStringHash::forEachOwnNode(void (*visit)(void* state, const Node& node), void* state) const
{
    for (const Node* node = m_allocated; node; node = node->nextAllocated)
        visit(state, *node);
    for (int i = m_poolUsed - 1; i >= 0; --i)
        visit(state, m_pool[i]);
}

void KStringHash::forEachNode(void (*visit)(void* state, const Node& node), void* state) const
{
    for (const KStringHash* table = this; table; table = table->m_parent)
        table->forEachOwnNode(visit, state);
}

KStringHash& KStringHash::operator=(const KStringHash& other)
{
    if (this == &other)
        return *this;
    freeAll();
    m_parent = nullptr;
    int total = 0;
    for (const KStringHash* table = &other; table; table = table->m_parent)
        total += table->m_count;
    m_sizeClass = other.m_sizeClass < 4 ? 4 : other.m_sizeClass;
    if (total == 0)
        return *this;
    m_pool = new Node[static_cast<size_t>(total)];
    m_poolCapacity = total;
    rehash(m_sizeClass);
    const bool layered = other.m_parent != nullptr;
    other.forEach([&](const Node& source) {
        if (layered) {
            // Derived entries come first and win; a key is taken once.
            for (Node* node = m_buckets[source.hash % static_cast<uint32_t>(m_bucketCount)]; node; node = node->next())
                if (node->hash == source.hash && node->key == source.key)
                    return;
        }
        if (m_count >= m_bucketCount)
            rehash(m_sizeClass + 1);
        Node* node = newNode();
        node->link = source.link & 3;
        node->keyLength = source.keyLength;
        node->hash = source.hash;
        node->word = source.word;
        node->key = source.key;
        node->value = source.value;
        link(node);
        ++m_count;
    });
    return *this;
}
