#pragma once

#include "compiler/components/ir_program.h"
#include "compiler/components/name_table.h"

#include <cstdint>

class MemoryPool;

namespace Helium {

struct SourceUnit;

namespace IR {

// The names a declaration introduces: the enums and element types declared
// directly in it, by name. Derived is the scope class that nests them.
template <class Derived, class ObjectT, class EnumT>
class TypeNameScope {
public:
    virtual ~TypeNameScope() = default;

    Derived* parent = nullptr;
    ObjectT* owner = nullptr;
    NameTable<EnumT> enums;
    NameTable<ObjectT> elements;
};

// The compiler's scope of one file or one object definition that opens a
// body. Children are reached from firstChild along nextSibling, the most
// recently created first.
class NameScope : public TypeNameScope<NameScope, Object, DynamicEnum> {
public:
    enum class Mode : int {
        Own = 0, // this scope's table only
        Declaring = 1, // the nearest scope that is not transparent
        Outward = 2, // that scope, then every enclosing scope
    };

    NameScope* nextSibling = nullptr;
    uintptr_t firstChildWord = 0; // NameScope*, two low tag bits
    bool marked = false;
    SourceUnit* file = nullptr;
    NameTable<Object> objectIds;
    // Elements entered here or in transparent scopes below (through
    // addElement): the deep search skips subtrees without any.
    int reachableElements = 0;

    // The root scope of a file, or a child of parent opened by owner (made
    // the parent's first child).
    static NameScope* createRoot(MemoryPool* pool, SourceUnit* file);
    static NameScope* createChild(MemoryPool* pool, NameScope* parent, Object* owner);

    NameScope* firstChild() const { return reinterpret_cast<NameScope*>(firstChildWord & ~uintptr_t(3)); }
    unsigned childTags() const { return unsigned(firstChildWord & 3); }
    void setChildTags(unsigned tags) { firstChildWord = (firstChildWord & ~uintptr_t(3)) | (tags & 3); }

    // An anonymous object's scope: its owner has a definition that declares
    // no element name. The root scope never is.
    bool isTransparent() const;

    // Enters an element type declared directly in this scope.
    void addElement(const KString& name, Object* element);

    Object* findElement(const KString& name, Mode mode) const;
    DynamicEnum* findEnum(const KString& name, Mode mode) const;
    Object* findObjectId(const KString& name, Mode mode) const;

    // An element or an enum of this scope: on a transparent scope its enums
    // first, else the element first.
    struct TypeHit {
        Object* element = nullptr;
        DynamicEnum* enumeration = nullptr;
    };
    TypeHit findType(const KString& name) const;
    // The first part of a qualified type name, from this scope outwards: the
    // nearest scope with a hit wins, its element over its enum.
    TypeHit findTypeOutward(const KString& name) const;

private:
    const NameScope* declaringScope() const;
    Object* deepElement(const KString& name) const;
};

} // namespace IR
} // namespace Helium
