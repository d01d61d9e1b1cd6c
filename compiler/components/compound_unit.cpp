#include "compiler/components/compound_unit.h"

#include "compiler/components/compiler.h"
#include "compiler/components/source_unit.h"
#include "vm/object/context_image_writer.h"

#include <algorithm>
#include <cstring>

namespace Helium {

namespace {

template <class Map>
Map& atMostOnePerBucket(Map& map)
{
    map.max_load_factor(1.0f);
    return map;
}

// The allocator of a compound's tables: the compiler's pool, the heap without
// a compiler.
CompoundAllocator<char> poolAllocator(Compiler* owner)
{
    return CompoundAllocator<char>(owner ? owner->pool() : nullptr);
}

} // namespace

CompoundUnit::CompoundUnit(Compiler* owner)
    : compiler(owner), environmentSlots(poolAllocator(owner)), objectSlots(poolAllocator(owner)),
      animatedProperties(poolAllocator(owner)), instances(poolAllocator(owner)), slotObjects(poolAllocator(owner)),
      childParents(poolAllocator(owner))
{
    if (owner) {
        ownedInstanceImage = std::make_unique<ContextImageWriter>(&owner->image());
        instanceImage = ownedInstanceImage.get();
    }
    atMostOnePerBucket(objectSlots);
    atMostOnePerBucket(animatedProperties);
}

CompoundUnit::~CompoundUnit() = default;

KString CompoundUnit::segmentName() const
{
    KString segment = source ? source->path : KString::fromLiteral("?");
    segment += KString::fromLiteral("#");
    if (!namePrefix.isEmpty()) {
        segment += namePrefix;
        segment += KString::fromLiteral(".");
    }
    segment += name;
    return segment;
}

uint64_t CompoundUnit::readInstanceWord(uint64_t offset) const
{
    uint64_t word = 0;
    if (instanceImage && offset + 8 <= instanceImage->size() && offset + 8 > offset)
        std::memcpy(&word, instanceImage->data() + offset, 8);
    return word;
}

void CompoundUnit::writeInstanceWord(uint64_t offset, uint64_t value)
{
    if (instanceImage && offset + 8 <= instanceImage->size() && offset + 8 > offset)
        std::memcpy(instanceImage->data() + offset, &value, 8);
}

void CompoundUnit::writeInstanceOffsetWord(uint64_t offset, uint64_t value)
{
    if (instanceImage && offset + 8 <= instanceImage->size() && offset + 8 > offset) {
        std::memcpy(instanceImage->data() + offset, &value, 8);
        instanceImage->noteModuleOffset(size_t(offset));
    }
}

void CompoundUnit::noteInstanceOffsetAt(const char* word)
{
    if (!instanceImage || !word)
        return;
    const char* base = instanceImage->data();
    if (word >= base && size_t(word - base) + 8 <= instanceImage->size())
        instanceImage->noteModuleOffset(size_t(word - base));
}

const IR::Value* CompoundUnit::AssignedStorage::claim(uint64_t key, const IR::Value* value)
{
    if ((m_count + 1) * 2 > m_slots.size()) {
        // Sized at first for the assignments of a typical compound, so that
        // most tables are allocated once and never rehashed.
        std::vector<std::pair<uint64_t, const IR::Value*>> old(std::max<size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        m_count = 0;
        for (const auto& [oldKey, oldValue] : old) {
            if (oldValue)
                (void)claim(oldKey, oldValue);
        }
    }
    const size_t mask = m_slots.size() - 1;
    // Keys are cell offsets, multiples of small powers of two: mixed before masking.
    size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    for (; m_slots[slot].second; slot = (slot + 1) & mask) {
        if (m_slots[slot].first == key)
            return m_slots[slot].second;
    }
    m_slots[slot] = {key, value};
    ++m_count;
    return nullptr;
}

uint64_t CompoundUnit::allocateInstanceWord()
{
    if (!instanceImage)
        return 0;
    char* word = instanceImage->allocate(8);
    return uint64_t(word - instanceImage->data());
}

void CompoundUnit::attachChild(CompoundUnit* child)
{
    child->nextSibling = firstChild();
    firstChildWord = reinterpret_cast<uintptr_t>(child) | (firstChildWord & 3);
}

ComponentCompoundUnit::ComponentCompoundUnit(Compiler* owner) : CompoundUnit(owner)
{
    atMostOnePerBucket(referencedDeclarations);
}

ElementCompoundUnit::ElementCompoundUnit(Compiler* owner) : CompoundUnit(owner)
{
    atMostOnePerBucket(implicitComponents);
}

} // namespace Helium
