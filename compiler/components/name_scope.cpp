/*
 * Resolves names to element types, enums and object ids through a tree of scopes. Elements entered
 * in a transparent scope count as belonging to the nearest scope above that is not transparent:
 * lookups climb there with declaringScope, then deepElement searches back down. Elements must be
 * entered through addElement, since the deep search trusts its counts. Enums and object ids are
 * not pooled this way; each scope answers for its own tables.
 */
#include "compiler/components/name_scope.h"

#include "compiler/ast/ast.h"
#include "vm/object/memory_pool.h"

namespace Helium::IR {

NameScope* NameScope::createRoot(MemoryPool* pool, SourceUnit* file)
{
    NameScope* scope = pool->make<NameScope>();
    scope->file = file;
    return scope;
}

NameScope* NameScope::createChild(MemoryPool* pool, NameScope* parent, Object* owner)
{
    NameScope* scope = pool->make<NameScope>();
    scope->parent = parent;
    scope->owner = owner;
    if (parent) {
        scope->file = parent->file;
        // The old first child is linked before the parent's word is overwritten; the other way
        // round the scope would become its own sibling. The parent's two tag bits are carried
        // over.
        scope->nextSibling = parent->firstChild();
        parent->firstChildWord = reinterpret_cast<uintptr_t>(scope) | (parent->firstChildWord & 3);
    }
    return scope;
}

bool NameScope::isTransparent() const
{
    return owner && owner->node && owner->declarationName.isEmpty();
}

void NameScope::addElement(const KString& name, Object* element)
{
    elements.insert(name, element);
    // The count rises in this scope and each transparent one above it, up to and including the
    // first that is not. Entering a name again counts again, so only zero or non-zero is
    // meaningful.
    for (NameScope* scope = this; scope; scope = scope->isTransparent() ? scope->parent : nullptr)
        ++scope->reachableElements;
}

const NameScope* NameScope::declaringScope() const
{
    const NameScope* scope = this;
    while (scope->isTransparent() && scope->parent)
        scope = scope->parent;
    return scope;
}

Object* NameScope::deepElement(const KString& name) const
{
    if (Object* hit = elements.find(name))
        return hit;
    for (const NameScope* child = firstChild(); child; child = child->nextSibling) {
        // A child that is not transparent is a boundary: its elements stay hidden from the scopes
        // around it.
        if (!child->isTransparent() || child->reachableElements == 0)
            continue;
        if (Object* hit = child->deepElement(name))
            return hit;
    }
    return nullptr;
}

Object* NameScope::findElement(const KString& name, Mode mode) const
{
    switch (mode) {
    case Mode::Own:
        return elements.find(name);
    case Mode::Declaring:
        return declaringScope()->deepElement(name);
    case Mode::Outward:
        for (const NameScope* scope = this; scope; scope = scope->parent) {
            // Jumping to the declaring scope skips the transparent ones between, whose elements
            // its deep search covers anyway.
            scope = scope->declaringScope();
            if (Object* hit = scope->deepElement(name))
                return hit;
        }
        return nullptr;
    }
    return nullptr;
}

DynamicEnum* NameScope::findEnum(const KString& name, Mode mode) const
{
    for (const NameScope* scope = this; scope; scope = scope->parent) {
        if (DynamicEnum* hit = scope->enums.find(name))
            return hit;
        // Own and Declaring act alike here: both stop after this scope's table.
        if (mode != Mode::Outward)
            break;
    }
    return nullptr;
}

Object* NameScope::findObjectId(const KString& name, Mode mode) const
{
    for (const NameScope* scope = this; scope; scope = scope->parent) {
        if (Object* hit = scope->objectIds.find(name))
            return hit;
        if (mode != Mode::Outward)
            break;
    }
    return nullptr;
}

NameScope::TypeHit NameScope::findType(const KString& name) const
{
    TypeHit hit;
    if (isTransparent()) {
        // The enum is declared right here, while the element may come from a scope further out, so
        // the enum is tried first.
        if ((hit.enumeration = enums.find(name)))
            return hit;
        hit.element = findElement(name, Mode::Declaring);
        return hit;
    }
    if ((hit.element = findElement(name, Mode::Declaring)))
        return hit;
    hit.enumeration = enums.find(name);
    return hit;
}

NameScope::TypeHit NameScope::findTypeOutward(const KString& name) const
{
    TypeHit hit;
    for (const NameScope* scope = this; scope; scope = scope->parent) {
        // A transparent scope offers only its enums at its own step. Its elements turn up when the
        // walk reaches the declaring scope, so an enum met on the way hides an element of the same
        // name.
        if (!scope->isTransparent() && (hit.element = scope->deepElement(name)))
            return hit;
        if ((hit.enumeration = scope->enums.find(name)))
            return hit;
    }
    return hit;
}

} // namespace Helium::IR
