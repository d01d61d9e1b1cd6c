#pragma once

#include "compiler/ast/source_location.h"
#include "compiler/components/lazy_list.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

class MemoryPool;

namespace Silver::AST {
class Node;
class UiQualifiedId;
} // namespace Silver::AST

namespace Helium {

struct SourceUnit;
namespace IR {
class Object;
struct DynamicEnum;
struct ImportAlias;
} // namespace IR

// One qualified type name of a unit: the record of a first name part, and
// below it the records of the longer names ("A.B" is a child of "A"). Made in
// a memory pool and destroyed with it; the records it points to are pool
// records too.
struct TypeReference {
    // {first name part, last name part}: one place where the name is written.
    struct UseSite {
        Silver::AST::UiQualifiedId* first = nullptr;
        Silver::AST::UiQualifiedId* last = nullptr;
        UseSite* next = nullptr;
    };
    // An intrusive list of IR objects whose count word holds twice the number
    // of entries (below 2: empty).
    struct ObjectList {
        IR::Object* head = nullptr;
        IR::Object* tail = nullptr;
        uint64_t countWord = 0;
        int count() const { return int(countWord / 2); }
    };

    IR::Object* owner = nullptr;
    KString name;
    Silver::AST::UiQualifiedId* firstNode = nullptr;
    ObjectList objects;
    ObjectList otherUsers;
    uintptr_t useSites = 0; // UseSite*, two low tag bits kept on insertion
    // The first script name or declared type (a property's, a parameter's)
    // that named it: those make no use site.
    const Silver::AST::Node* firstNamer = nullptr;
    TypeReference* parent = nullptr;
    LazyList<TypeReference*> children;
    // For a root: the component and the enum of that name visible from the
    // place of use.
    IR::Object* resolvedElement = nullptr;
    IR::DynamicEnum* resolvedEnum = nullptr;
    SourceUnit* source = nullptr;
    LazyList<IR::ImportAlias*> importers;
    // Set when an element's written type is not a proper type name.
    uint8_t invalid = 0;
    // Set by keepLocation: firstLocation answers keptLocation.
    uint8_t locationKept = 0;
    Silver::SourceLocation keptLocation;

    // Where to report about the reference: its first importer's name, else
    // its first user's definition, else its earliest usage, else its first
    // namer, else the same of its first child.
    Silver::SourceLocation firstLocation() const;
    // Fixes firstLocation to what it answers now, for this record and its
    // children, before the syntax tree it reads goes.
    void keepLocation();

    static TypeReference* create(MemoryPool* pool);

    // A child record named name + "." + part, appended to children.
    TypeReference* createChild(MemoryPool* pool, const KString& part);
    // Puts the pair in front of the usages.
    void addUseSite(MemoryPool* pool, Silver::AST::UiQualifiedId* first, Silver::AST::UiQualifiedId* last);
    UseSite* firstUseSite() const { return reinterpret_cast<UseSite*>(useSites & ~uintptr_t(3)); }
    unsigned useSiteTags() const { return unsigned(useSites & 3); }
    void setUseSiteTags(unsigned tags) { useSites = (useSites & ~uintptr_t(3)) | (tags & 3); }
};

} // namespace Helium
