#include "compiler/components/type_reference.h"

#include "vm/object/memory_pool.h"

namespace Helium {

TypeReference* TypeReference::create(MemoryPool* pool)
{
    return pool->make<TypeReference>();
}

TypeReference* TypeReference::createChild(MemoryPool* pool, const KString& part)
{
    TypeReference* child = create(pool);
    child->owner = owner;
    child->name = name + KString(".") + part;
    child->parent = this;
    children.push_back(child);
    return child;
}

void TypeReference::addUseSite(MemoryPool* pool, Silver::AST::UiQualifiedId* first, Silver::AST::UiQualifiedId* last)
{
    auto* site = new (pool->allocate(sizeof(UseSite))) UseSite{first, last, firstUseSite()};
    useSites = reinterpret_cast<uintptr_t>(site) | (useSites & 3);
}

} // namespace Helium
