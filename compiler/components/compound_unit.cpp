#include "compiler/components/compound_unit.h"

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
    atMostOnePerBucket(objectSlots);
    atMostOnePerBucket(animatedProperties);
}

CompoundUnit::~CompoundUnit() = default;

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
