#pragma once

#include "compiler/components/compiler.h"
#include "compiler/components/ir_visitor.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/pass_scratch.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct ComponentType;

namespace Helium {

class Compiler;
class CompoundUnit;
struct SourceUnit;
struct TypeRecord;
struct TypeReference;
namespace IR {
struct NamedBase;
}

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

    ObjectLayoutPass(CompoundUnit* compound, Compiler* compiler);
    // The pass's entry point (see compound_pass.h).
    static void run(Compiler* compiler, CompoundUnit* compound);
    ObjectLayoutPass(const ObjectLayoutPass&) = delete;
    ObjectLayoutPass& operator=(const ObjectLayoutPass&) = delete;

    // Member flags the addressing of groups and triggers reads.
    static constexpr uint32_t SubObjectFlag = MetaObject::PropertyData::SubObject;
    static constexpr uint32_t ListGroupFlag = MetaObject::PropertyData::ListGroup;
    static constexpr uint32_t AliasMemberFlag = MetaObject::PropertyData::Alias;
    static constexpr uint32_t ObjectValuedFlag = MetaObject::PropertyData::ObjectValued;

    bool visit(IR::Object* object) override;
    void endVisit(IR::Object* object) override;
    bool visit(IR::GroupProperty* group) override;
    bool visit(IR::Behavior* behavior) override;
    using Visitor::endVisit;
    using Visitor::visit;

    // The slot a dotted name addresses from the slot on top of the stack: in
    // group mode every part is walked, otherwise every part but the last.
    // deferred is set (and the current slot returned) for a group naming a
    // list property of the extended dialect. 0 when nothing is addressed.
    uint64_t addressOf(const IR::NamedBase& name, const SourceUnit* source, bool groupMode, bool* deferred);
    // The attached object of the type reference on the instance at owner,
    // made and linked into its extension chain when missing; 0 when the
    // type has no attached objects.
    uint64_t attachedObject(uint64_t owner, const TypeReference* reference);
    // The same for any compound, after its layout too.
    static uint64_t attachedObjectIn(
        Compiler* compiler, CompoundUnit* compound, uint64_t owner, const TypeReference* reference);
    // The (slot, property index) an alias path stands for; (0, -1) when it
    // names nothing.
    // missingObject is set when a sub-object property on the way holds no
    // object.
    std::pair<uint64_t, int32_t> aliasTarget(
        const std::vector<MetaObjectTypePass::PathComponent>& path, const SourceUnit* source, bool* missingObject);

    // The meta-object of the record at slot in a compound's instance image;
    // null when unknown and for placeholders, which have no members.
    static const MetaObject* metaObjectAt(Compiler* compiler, const CompoundUnit* compound, uint64_t slot);
    // The object a sub-object property holds in the record at slot (its
    // handle operation 6), as a slot; 0 when it holds none.
    static uint64_t subObjectAt(const CompoundUnit* compound, uint64_t slot, const MetaObject::PropertyData& property);
    // The first extension of the record at owner whose class is meta, as a
    // slot; 0 when none.
    static uint64_t findExtension(
        Compiler* compiler, const CompoundUnit* compound, uint64_t owner, const MetaObject* meta);
    // The type reference of the run of type-name parts [first, end) of a
    // dotted name written in source, null when the file has none for it.
    static const TypeReference* typeRunReference(
        const SourceUnit* source, const IR::NamedBase& name, int32_t first, int32_t end);
    // The class an attached object of the type has (native, or the attached
    // definition of a component file), null when none.
    static const MetaObject* attachedClass(Compiler* compiler, const TypeReference* reference);

    // The root object of the compound of a source unit, or null.
    static IR::Object* unitRootObject(Compiler* compiler, const SourceUnit* source);
    // Whether the object, or the component it instantiates, may take a
    // static configuration the layout cannot check: an implicit root, a
    // type laid out as a placeholder, or an unresolved type.
    static bool supportsConfiguration(Compiler* compiler, const IR::Object* object);

private:
    uint64_t layOut(IR::Object* object, uint64_t base);
    bool declaredInReach(const IR::Object* definition) const;
    // A unit with errors of its own or in its states companion.
    bool isBroken(const SourceUnit* source) const;
    void resolveAliasTargets();
    uint64_t copyCompound(IR::Object* object, TypeRecord& record, CompoundUnit* defined);
    uint64_t nativeRecord(IR::Object* object, TypeRecord* record, const ComponentType* type);
    uint64_t definitionRecord(IR::Object* object);
    uint64_t placeholder(IR::Object* object, TypeRecord* record);
    uint64_t modelDatumRecord(IR::Object* object, TypeRecord* record);
    void layOutBehavior(IR::Behavior* behavior, bool check);
    void layOutStateBehaviors();
    void checkTriggers(IR::Behavior* behavior);
    static void linkExtension(CompoundUnit* compound, uint64_t owner, uint64_t extension);
    void report(IR::Object* object, const char* message, int severity = 0);
    void report(IR::Object* object, const KString& message, int severity = 0);
    void setFlags(uint64_t slot, uint64_t bits);

    // The run's stacks and lists: first, so that they go before it.
    PassScratch<ObjectLayoutPass> m_scratch;
    Compiler* m_compiler;
    CompoundUnit* m_compound;
    Ruda::IR::PoolVector<uint64_t> m_slotStack{m_scratch.allocator<uint64_t>()};
    // The laid-out objects for the debug data: a leaf's span from its
    // record, or the whole copied instance of a component (after the
    // header), in layout order.
    struct DebugSlot {
        const IR::Object* object = nullptr;
        uint64_t start = 0;
        uint64_t size = 0;
        CompoundUnit* nested = nullptr;
    };
    Ruda::IR::PoolVector<DebugSlot> m_debugSlots{m_scratch.allocator<DebugSlot>()};
    void recordDebugObjects();
    // The data of this compound's objects that declare aliases, in visiting order.
    Ruda::IR::PoolVector<Compiler::MetaObjectData*> m_aliasData{m_scratch.allocator<Compiler::MetaObjectData*>()};
};

} // namespace Helium
