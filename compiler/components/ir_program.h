#pragma once

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <vector>

class MemoryPool;

namespace Silver::AST {
class UiObjectDefinition;
class UiEnumDeclaration;
class UiImport;
} // namespace Silver::AST

namespace Helium {

struct SourceUnit;
struct TypeReference;

namespace IR {

class NameScope;
class Object;

// An enumeration declared inside an object.
struct DynamicEnum {
    KString name;
    Silver::AST::UiEnumDeclaration* node = nullptr;
    Object* owner = nullptr;
    std::vector<KString> cases;
    KString qualifiedName; // given by the enum-naming walk
};

// The component IR's record of one object of a file: an instance of a type,
// or a declaration (element, attached object) with a body of its own.
class Object {
public:
    enum Kind : int32_t {
        Typed = 0,
        Untyped = 1,
        Element = 2,
        StaticComponent = 3,
        Attached = 4,
        Implicit = 5,
        ForEach = 6,
    };

    int32_t kind = Typed;
    Silver::AST::UiObjectDefinition* node = nullptr;
    SourceUnit* source = nullptr;
    int line = -1;
    int column = -1;
    KString typeName; // the written type name, empty when untyped
    TypeReference* typeReference = nullptr;
    Object* enclosing = nullptr;
    // A declaration's name (the element it declares), empty for an instance.
    KString declarationName;
    KString objectId;
    bool isAttachedDeclaration = false;
    NameScope* scope = nullptr; // the scope this object opened, null when none
    std::vector<DynamicEnum*> enums;
    // Children in source order, linked through nextSibling.
    Object* firstChild = nullptr;
    Object* lastChild = nullptr;
    Object* nextSibling = nullptr;
    // The link of TypeReference::objects.
    Object* nextOfType = nullptr;

    bool isDeclaration() const { return kind >= Element && kind <= Implicit; }
    void appendChild(Object* child);
    // The type text, " as " and the id when there is one, then
    // " (" path ":" line ":" column ")".
    KString description() const;
};

// An import statement: its local name and the reference of what it imports.
struct ImportRecord {
    KString localName;
    TypeReference* reference = nullptr;
    Silver::AST::UiImport* node = nullptr;
};

// A type name written in the file, with the scope whose declarations resolve
// it inside the file (null when nothing in the file does).
struct ProgramTypeReference {
    TypeReference* reference = nullptr;
    NameScope* scope = nullptr;
};

// The component IR of one parsed file.
struct Program {
    std::vector<ImportRecord> imports;
    std::vector<ProgramTypeReference> typeReferences;
    std::vector<Object*> roots;
    NameScope* rootScope = nullptr;
};

} // namespace IR
} // namespace Helium
