#pragma once

#include "compiler/codegen/ir_types.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_visitor.h"
#include "core/result/kresult.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

class MetaObject;

namespace Silver::AST {
class DeclarationKind;
class Node;
} // namespace Silver::AST

namespace Helium {

class CompoundUnit;

// Completes the meta-object records the meta-object pass laid out. The types
// phase (0) gives object-typed properties their type words and writes the
// signature records of functions, events and callable extra members; the
// alias phase (1) resolves every alias property to its target and makes the
// alias's member record a copy of the target's. Both phases write the
// compiler's member record of a declaration and its copy in the module data.
class MetaObjectTypePass : public Visitor {
public:
    static constexpr int TypesPhase = 0;
    static constexpr int AliasPhase = 1;

    MetaObjectTypePass(Compiler* compiler, int phase)
        : Visitor(Reach::Objects), m_compiler(compiler), m_phase(phase) { }

    // Runs one phase over the root objects of compound (as the current compound).
    static void run(Compiler* compiler, CompoundUnit* compound, int phase);
    // The two phases as passes of their own (see compound_pass.h).
    static void runTypes(Compiler* compiler, CompoundUnit* compound) { run(compiler, compound, TypesPhase); }
    static void runAliases(Compiler* compiler, CompoundUnit* compound) { run(compiler, compound, AliasPhase); }

    bool visit(IR::Object* object) override;
    using Visitor::visit;

    // Writes a signature record for the member at memberIndex of the frozen
    // meta-object (a frozen pointer to the record) and points the member's
    // type word at it (self-relative, tag bit 0). types holds the result
    // first, then one type per parameter; names one name per parameter (empty:
    // none). optionalTable is the image offset of an optional-parameter table,
    // 0 for none. A callable whose only type is an empty result and that has
    // no optional parameters gets no record: the result is then 0, else the
    // record's image offset. resolvedIn is the image as it was when the types
    // were resolved: the records they name are found again where the image
    // is after each allocation.
    static KResult<uint64_t> writeSignature(Compiler& compiler, uint64_t metaObject, uint32_t memberIndex,
        const std::vector<Ruda::IR::Typed>& types, const std::vector<KString>& names, uint64_t optionalTable,
        const TypeWords::ImageView& resolvedIn);
    // Writes an optional-parameter table: a count, then one entry per
    // parameter (its position, name and type word). Its image offset, 0 when
    // there are no parameters. resolvedIn as for writeSignature.
    static KResult<uint64_t> writeOptionalParameters(Compiler& compiler, const std::vector<uint32_t>& positions,
        const std::vector<Ruda::IR::Typed>& types, const std::vector<KString>& names,
        const TypeWords::ImageView& resolvedIn);

    // The meta-object a path starting at the object refers to: the component
    // meta-object for component definitions, the behaviour's and the
    // for-each type's for those objects, the object's finished record when
    // it has one, else the meta-object of the object's resolved type. Null
    // when there is none. Pointers into the module data are valid until the
    // next allocation in it.
    static const MetaObject* objectMetaObject(Compiler& compiler, const IR::Object* object);

    // A declared type resolved in member mode: value types, enumerations,
    // native and compiled component types, lists, tasks and dictionaries of
    // them. Undefined with the resolver's message in error when it does not
    // resolve.
    static Ruda::IR::Typed resolveMemberType(
        Compiler& compiler, const SourceUnit* source, const Silver::AST::DeclarationKind* node, KString* error);

    // One component of an alias target path.
    struct PathComponent {
        KString name;
        const Silver::AST::Node* node = nullptr;
        IR::SourceRange range;
    };
    // The path of an alias target: a chain of field-member expressions ending
    // in an identifier. Empty for any other expression.
    static std::vector<PathComponent> aliasPath(const Silver::AST::Node* target);

private:
    void typesPhase(IR::Object* object, Compiler::MetaObjectData* data);
    void aliasPhase(IR::Object* object, Compiler::MetaObjectData* data);
    void resolveAlias(IR::Object* object, Compiler::MetaObjectData* data, size_t aliasIndex);

    Compiler* m_compiler;
    int m_phase;
};

} // namespace Helium
