#pragma once

#include "compiler/codegen/ir_types.h"
#include "compiler/components/compiler.h"
#include "core/string/kstring.h"
#include "vm/object/frozen_pointer.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <cstdint>
#include <vector>

namespace Helium {
namespace IR {
class Object;
struct PropertyDeclaration;
struct FunctionDeclaration;
} // namespace IR
} // namespace Helium

// The part of an object's meta-object record that native compile hooks see:
// the members they add or re-type and the datum types they create.
struct Object::MetaObjectTypePassData {
    // A member a native compile hook adds to (or re-declares in) the
    // meta-object of an instance. A compile-time record only.
    struct ExtraMember {
        Ruda::IR::Typed type; // as the hook knows it; may be replaced in phase 1
        KString name; // the name in the instance's meta-object
        KString baseName; // the native base member it re-declares; empty: name
    };

    // 0 at the first hook call, 1 during the first meta-object type pass.
    uint32_t phase = 0;
    Helium::Compiler* compiler = nullptr;
    Helium::IR::Object* object = nullptr;
    std::vector<ExtraMember> extraMembers;
    // For each extra member (same index), the member of the native base
    // meta-object it re-declares; null when the base has no such member.
    std::vector<const MetaObject::PropertyData*> inheritedMembers;
    std::vector<Helium::NestedDatumType> nestedDatumTypes;

    // A row type the hook describes, as a frozen datum meta-object named
    // after the class of the object that owns the row types (Row, Row_2, ...
    // in that object's list); the record's reference and instance size.
    KResult<Helium::Compiler::DatumRecord> createNestedDatumType(const Helium::Compiler::DatumType& datum);
};

namespace Helium {

// The compiler's working copy of the meta-object of one object: what the
// meta-object passes learn about its members before and after the layout,
// the frozen record they write into module data, and the members whose code
// or targets are resolved later. Made in the compiler's pool (which destroys
// it with itself) by create(); whoever creates one enters it in the
// compiler's meta-object data table.
class Compiler::MetaObjectData {
public:
    // Where an alias property points: the target object's frozen reference
    // (below 2: none, nothing is written for the alias) and the index of the
    // target property in that object's meta-object (-1: no property).
    struct AliasTarget {
        uint64_t object = 0;
        int32_t propertyIndex = -1;
    };
    struct StaticInitialiser {
        IR::PropertyDeclaration* declaration = nullptr;
        KFrozenPointer<> function; // filled by the resolve pass
    };
    struct FunctionEntry {
        IR::FunctionDeclaration* declaration = nullptr;
        uint64_t slot = 0; // image offset of the function's 8-byte code cell
    };

    // A new record in pool, every list empty, for object of compiler.
    static MetaObjectData* create(MemoryPool* pool, IR::Object* object, Compiler* compiler);

    // Whether the native type's compile hook ran for the object (phase 0).
    bool compileHookCalled = false;
    // The record of the nearest compiled base laid out in this compile, or null.
    MetaObjectData* base = nullptr;
    // The frozen meta-object written for the object (its image offset).
    KFrozenPointer<> frozenMetaObject;
    // Bytes of instance storage of this level, a multiple of 8.
    uint32_t instanceSize = 0;
    Object::MetaObjectTypePassData passData;
    // Table positions of the instance properties and instance events, in
    // declaration order, properties first.
    std::vector<int32_t> memberIndices;
    // The compound that defines the base type when the base is a user component.
    CompoundUnit* baseCompound = nullptr;
    std::vector<IR::PropertyDeclaration*> aliasProperties;
    // Properties whose type word the first meta-object type pass fills in.
    std::vector<IR::PropertyDeclaration*> deferredTypeProperties;
    // One per alias property, same index, filled when the alias is resolved.
    std::vector<AliasTarget> aliasTargets;
    std::vector<StaticInitialiser> staticInitialisers;
    std::vector<FunctionEntry> functions;

    // Kept for the layout of derived objects, so that a long base chain is
    // not walked again for each level: the first built-in ancestor, the
    // number of members up to and including this level, and the instance
    // sizes of this level and every base level laid out in this compile.
    const MetaObject* nativeBase = nullptr;
    uint32_t memberCount = 0;
    uint32_t chainInstanceSize = 0;
};

} // namespace Helium
