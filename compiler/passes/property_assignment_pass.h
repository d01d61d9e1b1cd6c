#pragma once

#include "compiler/components/ir_visitor.h"
#include "core/string/kstring.h"
#include "vm/object/meta_object.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Helium {

class Compiler;
class CompoundUnit;

namespace IR {
class Object;
class Value;
struct PropertyValue;
struct SourceRange;
} // namespace IR

// Writes what the source says about each object into its compiled instance:
// extension objects attached to their owners, children handed to the default
// property, every property value stored or compiled, handlers connected and
// group properties filled. The values themselves are stored or compiled by
// the compiler's property value services; this pass decides what is
// assigned where, in which order, and which assignments are refused.
// Constructing the pass runs it over the compound's roots, inline components
// and the objects of its states companion.
class PropertyAssignmentPass : public Visitor {
public:
    PropertyAssignmentPass(Compiler& compiler, CompoundUnit& unit);
    // The pass's entry point (see compound_pass.h).
    static void run(Compiler* compiler, CompoundUnit* compound);
    PropertyAssignmentPass(const PropertyAssignmentPass&) = delete;
    PropertyAssignmentPass& operator=(const PropertyAssignmentPass&) = delete;

    bool visit(IR::Object* object) override;
    using Visitor::visit;

    // Why a value may not be written to a member (None: it may).
    enum class Refusal {
        None,
        Alias,
        Event,
        Delegate,
        Function,
        InvalidMember, // dropped without a report
        ReadOnly,
    };

    // How a member takes a value.
    enum class Form {
        ObjectList,
        ValueList,
        ObjectReference,
        PlainValue,
        Constraint, // left to the anchor constraint pass
        Expression,
        Unknown,
    };

    // Member flag bits read here.
    static constexpr uint32_t ValueFlag = MetaObject::PropertyData::ValueProperty;
    static constexpr uint32_t ListFlag = MetaObject::PropertyData::List;
    static constexpr uint32_t ObjectMask = MetaObject::PropertyData::ObjectMask;
    static constexpr uint32_t ObjectFlag = MetaObject::PropertyData::ObjectValue;
    static constexpr uint32_t FunctionFlag = MetaObject::PropertyData::Method;
    static constexpr uint32_t EventFlag = MetaObject::PropertyData::Event;
    static constexpr uint32_t DelegateMask = MetaObject::PropertyData::EventOrDelegate;
    static constexpr uint32_t DelegateFlag = MetaObject::PropertyData::Delegate;
    static constexpr uint32_t ReadOnlyFlag = MetaObject::PropertyData::ReadOnly;
    static constexpr uint32_t FileWritableFlag = MetaObject::PropertyData::FileWritable;
    static constexpr uint32_t AliasFlag = MetaObject::PropertyData::Alias;
    static constexpr uint32_t ExpressionFlag = MetaObject::PropertyData::Expression;
    static constexpr uint32_t ConstraintFlag = MetaObject::PropertyData::Constraint;
    static constexpr uint32_t InvalidFlag = MetaObject::PropertyData::Hidden;
    static constexpr uint32_t ObjectElementTypeId = Ruda::idOf(Ruda::ValueType::Object);

    // Where a report about the assignment's name goes: its last part, or the
    // value for a name without a token of its own.
    static IR::SourceRange nameRange(const IR::PropertyValue& assignment);

    // The values of an object in assignment order: the one named "target"
    // first, then the others as declared.
    static std::vector<IR::PropertyValue*> assignmentOrder(const IR::Object* object);
    // The same into order (emptied first), whose capacity is kept.
    static void assignmentOrder(const IR::Object* object, std::vector<IR::PropertyValue*>& order);

    // The first refusal that applies to a member with these flags, declared in
    // the file ownerFileId and written from unitFileId.
    static Refusal refusal(uint32_t flags, uint16_t ownerFileId, uint16_t unitFileId);
    // The report of a refusal; empty for None and InvalidMember.
    static KString refusalMessage(Refusal refusal);

    // The form of a member; onConstrainedOwner is true when the value is
    // written on the object itself and that object declares constraints.
    static Form formOf(uint32_t flags, uint32_t elementTypeId, bool onConstrainedOwner);

    // Remembers value as the writer of storage key; when an earlier value
    // wrote it already, gives the report "Property aliases previous
    // assignment at <line>:<column>" of that value (the write still goes on).
    static KString recordStorage(CompoundUnit& unit, uint64_t key, const IR::Value* value);

    // The member of meta that assignment writes (its last name part), looked
    // up as seen from the file unitFileId. A missing member gives "Unknown
    // property" with the nearest writable name, unless the instance is a
    // placeholder (flag bit 61), which reports nothing; a refused member gives
    // its report at the value. Null when the value is not to be assigned.
    static const MetaObject::PropertyData* assignableMember(Compiler& compiler, const MetaObject* meta,
        const IR::PropertyValue& assignment, uint16_t unitFileId, uint16_t ownerFileId, bool placeholder);
    // The same with the member already looked up (found, null when meta has
    // none of that name), so a caller that needed it first does not search
    // meta's names twice.
    static const MetaObject::PropertyData* assignableMember(Compiler& compiler, const MetaObject* meta,
        const IR::PropertyValue& assignment, uint16_t unitFileId, uint16_t ownerFileId, bool placeholder,
        const MetaObject::PropertyData* found);

    // Instance flag bit 61: a placeholder of an object that failed to
    // compile; it gets no reports of unknown members and nothing attached.
    static constexpr uint64_t PlaceholderFlag = uint64_t(1) << 61;
    // The dispatcher id the meta-object pass gives alias members.
    static constexpr uint32_t AliasDispatcher = 8;
    // The word of a for-each record that names its delegate's definition.
    static constexpr uint64_t ForEachDelegateOffset = 32;

    // The component definition a for-each object repeats, null when none.
    static IR::Object* forEachDelegate(const IR::Object* forEach);

private:
    // One value of object (whose instance is at instance, a placeholder or
    // not), written from the file fileId: target walk, member lookup,
    // refusals, storage check, then the store by form.
    void assignValue(
        IR::Object* object, uint64_t instance, IR::PropertyValue* assignment, uint16_t fileId, bool placeholder);
    // Whether m_members answers meta's names for fileId (its records not moved since).
    bool indexCovers(const MetaObject* meta, uint16_t fileId);
    // An internal error at the object: "Internal error: " and what.
    void notAvailable(const IR::Object* object, const char* what);
    // The objects declared inside the states of the file's states companion.
    void visitStatesObjects();
    // With debug data: the member variable records of the properties the
    // object declares.
    void recordMemberVariables(IR::Object* object, uint64_t instance);
    // Writes the reference to the component a for-each repeats into the
    // for-each's record.
    void storeForEachDelegate(IR::Object* forEach, uint64_t instance);

    // The objects with at least this many assignments look their names up in m_members.
    static constexpr size_t IndexedAssignments = 4;

    Compiler& m_compiler;
    CompoundUnit& m_unit;
    MetaObject::MemberIndex m_members;
    const char* m_membersImage = nullptr; // the module image's buffer when m_members was built
    // The lists one object's visit makes, kept with their capacity for the
    // next object's (taken while in use, so that a nested visit makes its own).
    std::vector<IR::Object*> m_spareChildren;
    std::vector<IR::PropertyValue*> m_spareOrder;
};

} // namespace Helium
