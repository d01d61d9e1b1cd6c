#pragma once

#include "compiler/codegen/ir_types.h"
#include "compiler/common/error.h"
#include "compiler/components/compiler.h"
#include "vm/object/meta_object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Silver::AST {
class Program;
}

namespace Helium {

class Compiler;
namespace IR {
class Object;
}

// An event named in script text (a state-machine trigger, "button.clicked"),
// resolved in the scope of the compiler's current compound: the object whose
// event it is, the event's member record and its parameter types.
class ResolvedEvent {
public:
    // The result kind of a resolution that names a member.
    static constexpr int32_t ReferenceKind = 8;

    // connectionPoint's index for a watched event.
    static constexpr int32_t WatchedIndex = -2;

    // Resolves the single expression of program: an object id or a property
    // of the root, followed by member names; properties before the last
    // name hold the objects walked through. A path through an object of an
    // enclosing compound, or through a property whose object may change, is
    // watched: compiled to yield the member at run time. Unknown names are
    // errors of the record.
    static std::unique_ptr<ResolvedEvent> resolve(Compiler& compiler, const Silver::AST::Program* program);

    // A source or a result, and no errors.
    bool succeeded() const;
    // The name is a member with the event flag.
    bool isEventReference() const;
    // The instance-data position of the source object's data (of the
    // compound's root object data when the event has no source object).
    uint64_t sourcePosition() const;
    // The same value for every resolution of one event of one object; a
    // watched event's is its own.
    std::pair<uint64_t, int32_t> connectionPoint() const;
    // The event's object is found at run time (see resolve); its source
    // position is the root's.
    bool isWatched() const { return m_watched != nullptr; }
    // Links the connection record at position (module data) into the source
    // object's event, or registers it as a global event member of the
    // compound when the event has no source object. False when the event
    // has no list to join.
    bool attachConnection(Compiler& compiler, uint64_t position) const;

    IR::Object* sourceObject() const { return m_object; }
    int32_t eventIndex() const { return m_index; }
    int32_t kind() const { return m_kind; }
    uint32_t flags() const { return m_member.flags; }
    const MetaObject::PropertyData& member() const { return m_member; }
    const std::vector<Ruda::IR::Typed>& parameters() const { return m_parameters; }
    const ErrorList& errors() const { return m_errors; }

private:
    void watch(Compiler& compiler, const Silver::AST::Program* program);

    std::unique_ptr<Compiler::StateExpression> m_watched;
    IR::Object* m_object = nullptr;
    uint64_t m_source = 0;
    uint64_t m_root = 0;
    int32_t m_index = -1;
    int32_t m_kind = 0;
    MetaObject::PropertyData m_member;
    std::vector<Ruda::IR::Typed> m_parameters;
    ErrorList m_errors;
};

} // namespace Helium
