/*
 * Builds the tree of qualified type names and answers where in the source to report about one.
 * Records and use sites come from the caller's pool, so nothing here frees them. firstLocation
 * reads the syntax tree until keepLocation has stored its answer, which must happen while that
 * tree still exists.
 */
#include "compiler/components/type_reference.h"

#include "compiler/ast/ast.h"
#include "compiler/components/ir_program.h"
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
    // Part "B" under "A" gives "A.B". No search is made first, so a repeated part appends a second
    // child.
    child->name = name + KString(".") + part;
    child->parent = this;
    child->source = source;
    children.push_back(child);
    return child;
}

void TypeReference::addUseSite(MemoryPool* pool, Silver::AST::UiQualifiedId* first, Silver::AST::UiQualifiedId* last)
{
    auto* site = new (pool->allocate(sizeof(UseSite))) UseSite{first, last, firstUseSite()};
    // The old tag bits are carried over, since this assignment replaces the whole word.
    useSites = reinterpret_cast<uintptr_t>(site) | (useSites & 3);
}

Silver::SourceLocation TypeReference::firstLocation() const
{
    if (locationKept)
        return keptLocation;
    if (!importers.empty() && importers.front()->node && importers.front()->node->importUri)
        return importers.front()->node->importUri->identifierLocation;
    if (objects.head && objects.head->node)
        return objects.head->node->firstLocation();
    // Sites are added at the front, so the last one in the list is the earliest.
    const UseSite* earliest = nullptr;
    for (const UseSite* site = firstUseSite(); site; site = site->next)
        earliest = site;
    if (earliest && earliest->first)
        return earliest->first->identifierLocation;
    if (firstNamer)
        return firstNamer->firstLocation();
    return children.empty() ? Silver::SourceLocation() : children.front()->firstLocation();
}

void TypeReference::keepLocation()
{
    if (locationKept)
        return;
    // Most references have no children: those take no list.
    if (children.empty()) {
        keptLocation = firstLocation();
        locationKept = 1;
        return;
    }
    std::vector<TypeReference*> pending{this};
    while (!pending.empty()) {
        TypeReference* reference = pending.back();
        pending.pop_back();
        if (reference->locationKept)
            continue;
        // An explicit stack replaces recursion over the children; a record that is already kept is
        // skipped together with its subtree.
        pending.insert(pending.end(), reference->children.begin(), reference->children.end());
        reference->keptLocation = reference->firstLocation();
        reference->locationKept = 1;
    }
}

} // namespace Helium
