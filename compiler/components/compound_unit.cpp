#include "compiler/components/compound_unit.h"

#include "compiler/components/compiler.h"
#include "compiler/components/source_unit.h"
#include "vm/object/context_image_writer.h"

#include <cstring>

namespace Helium {

namespace {

template <class Map>
Map& atMostOnePerBucket(Map& map)
{
    map.max_load_factor(1.0f);
    return map;
}

} // namespace

CompoundUnit::CompoundUnit(Compiler* owner) : compiler(owner)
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
