#pragma once

#include "compiler/components/compiler.h"
#include "compiler/components/ir_visitor.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct ComponentType;

namespace Helium {

class Compiler;
class CompoundUnit;
struct SourceUnit;
struct TypeRecord;

// Gives every object of one compound its record in the compound's instance
// image, in visiting order: native records through their type's layout
// operation, copies of the images of the components they instantiate, and
// SystemComponent records for the components they define. An object whose
// type cannot be laid out gets a placeholder of the plain Object class, so
// that later passes find a slot for every object. Constructing the pass runs
// it.
class ObjectLayoutPass : public Visitor {
public:
    // The most bytes a compound's instance image may hold. Each use of a
    // component copies that component's whole image, so a few files that
    // each use the next twice would otherwise ask for exponential memory.
    static constexpr size_t MaxInstanceImageBytes = size_t(8) << 20;

    // Flag bits of an instance record's flags word.
    static constexpr uint64_t TypeWordBefore = uint64_t(1) << 56;
    static constexpr uint64_t DebugAnnotated = uint64_t(1) << 60;
    static constexpr uint64_t Placeholder = uint64_t(1) << 61;

    // Bits of a type record's flags that this pass sets.
    static constexpr uint32_t LaidOutAsPlaceholder = 0x2;
    static constexpr uint32_t ErrorsReported = 0x4;

    ObjectLayoutPass(CompoundUnit* compound, Compiler* compiler);
    ObjectLayoutPass(const ObjectLayoutPass&) = delete;
    ObjectLayoutPass& operator=(const ObjectLayoutPass&) = delete;

    bool visit(IR::Object* object) override;
    void endVisit(IR::Object* object) override;
    using Visitor::endVisit;
    using Visitor::visit;

    // The root object of the compound of a source unit, or null.
    static IR::Object* unitRootObject(Compiler* compiler, const SourceUnit* source);

private:
    uint64_t layOut(IR::Object* object, uint64_t base);
    bool declaredInReach(const IR::Object* definition) const;
    void resolveAliasTargets();
    uint64_t copyCompound(IR::Object* object, TypeRecord& record, CompoundUnit* defined);
    uint64_t nativeRecord(IR::Object* object, TypeRecord* record, const ComponentType* type);
    uint64_t definitionRecord(IR::Object* object);
    uint64_t placeholder(IR::Object* object, TypeRecord* record);
    void report(IR::Object* object, const char* message, int severity = 0);
    void report(IR::Object* object, const KString& message, int severity = 0);
    void setFlags(uint64_t slot, uint64_t bits);

    Compiler* m_compiler;
    CompoundUnit* m_compound;
    std::deque<uint64_t> m_slotStack;
    // The data of this compound's objects that declare aliases, in visiting order.
    std::vector<Compiler::MetaObjectData*> m_aliasData;
};

} // namespace Helium
