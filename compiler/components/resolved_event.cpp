/*
 * Turns one parsed script expression into a record of the event it names, and later links a
 * connection record into that event's list. The syntax is first reduced to a path of one or two
 * names. The first name is looked up in the scope of the current compound's first root, and the
 * last one must be a member of the object found. Outcomes, failures included, are kept as state:
 * m_index stays -1 and m_kind 0 until a member is found, and problems are added to m_errors. The
 * query methods and attachConnection read that state, so resolve has to run first.
 */
#include "compiler/components/resolved_event.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

#include <cstring>

using namespace Silver::AST;

namespace Helium {

namespace {

// One name of a path with its own location, so that an error can point at the part that failed and
// not at the whole expression.
struct PathPart {
    KString name;
    Silver::SourceLocation location;
};

// The identifiers of a name path ("a", "a.b"), first part first; false for
// any other expression.
bool namePath(const Node* node, std::vector<PathPart>& parts)
{
    // Member expressions nest with the last name outermost: for "a.b" the walk meets b, then a,
    // and the list is flipped to a, b. The output vector is assigned only once the innermost
    // identifier is reached, so a false result leaves it untouched.
    std::vector<PathPart> reversed;
    while (node) {
        if (node->kind == Node::Kind_IdentifierExpression) {
            const auto* identifier = static_cast<const IdentifierExpression*>(node);
            reversed.push_back({identifier->name.toString(), identifier->identifierLocation});
            parts.assign(reversed.rbegin(), reversed.rend());
            return true;
        }
        if (node->kind != Node::Kind_FieldMemberExpression)
            return false;
        const auto* field = static_cast<const FieldMemberExpression*>(node);
        reversed.push_back({field->name.toString(), field->identifierLocation});
        node = field->base;
    }
    // Reached for a null node, or when a member expression has no base.
    return false;
}

// The expression of a program that consists of exactly one expression statement, otherwise null. A
// null program or an empty list also gives null.
const Node* singleExpression(const Program* program)
{
    // A single-entry list may end in null or link back to itself, so both forms of next are
    // accepted; a next that is another entry means a second statement.
    const StatementList* statements = program ? program->statements : nullptr;
    if (!statements || !statements->statement || (statements->next && statements->next != statements))
        return nullptr;
    if (statements->statement->kind != Node::Kind_ExpressionStatement)
        return nullptr;
    return static_cast<const ExpressionStatement*>(statements->statement)->expression;
}

} // namespace

std::unique_ptr<ResolvedEvent> ResolvedEvent::resolve(Compiler& compiler, const Program* program)
{
    auto event = std::make_unique<ResolvedEvent>();
    CompoundUnit* compound = compiler.currentCompound();
    IR::Object* root = compound && !compound->roots.empty() ? compound->roots.front() : nullptr;
    // Set before any return, because sourcePosition falls back on it whenever no member was found.
    event->m_root = Compiler::frozenObjectOf(compound, root);
    std::vector<PathPart> parts;
    const Node* expression = singleExpression(program);
    // Anything but a name path resolves to no member: not an event reference.
    if (!root || !expression || !namePath(expression, parts) || parts.size() > 2) {
        // The index and kind keep their defaults here, so isEventReference is false, while
        // succeeded is still true if the compound has a root. Without a root there is no object,
        // and succeeded is false although no error was recorded.
        event->m_object = root;
        event->m_source = event->m_root;
        return event;
    }

    Compiler::ScriptNameQuery query;
    query.name = parts.front().name;
    query.scope = root->nameScope();
    query.baseObject = root;
    query.base = event->m_root;
    const Compiler::ScriptName first = compiler.resolveScriptName(query);
    const MetaObject* meta = nullptr;
    const MetaObject::PropertyData* member = nullptr;
    const PathPart* memberPart = nullptr;
    // Two shapes lead to a member: "id.name", where the member is looked up in the object's meta
    // object, and a lone "name" that is a property of the root, where the lookup has already
    // delivered the member.
    if (first.kind == Compiler::ScriptName::ObjectId && parts.size() == 2) {
        if (first.compound != compound) {
            event->m_errors.push_back(Error(KString(), parts.front().location,
                KString("Internal error: events of objects outside the component are not connected yet")));
            return event;
        }
        event->m_object = first.object;
        meta = first.metaObject;
        memberPart = &parts.back();
        member = meta ? meta->findProperty(memberPart->name) : nullptr;
    } else if (first.kind == Compiler::ScriptName::BaseProperty && parts.size() == 1) {
        event->m_object = root;
        meta = first.metaObject;
        memberPart = &parts.front();
        member = first.property;
    } else if (first.kind == Compiler::ScriptName::ObjectId) {
        // An object alone is a value, not a member.
        event->m_object = first.object;
        event->m_source = Compiler::frozenObjectOf(compound, first.object);
        return event;
    } else {
        // If the first name was not found, it is the one blamed. Otherwise the last one is: in
        // "a.b" with a being a property of the root, the error is placed at b.
        const PathPart& unknown = first.kind == Compiler::ScriptName::None ? parts.front() : parts.back();
        const char* text = first.kind == Compiler::ScriptName::None ? "Undeclared identifier"
                                                                    : "Events of object properties are not supported";
        event->m_errors.push_back(Error(KString(), unknown.location, KString(text)));
        return event;
    }
    // m_object is already set at this point, so it is the recorded error that makes succeeded
    // return false.
    if (!member) {
        event->m_errors.push_back(Error(KString(), memberPart->location,
            "No member named '" + memberPart->name + "' in '" + (meta ? meta->name() : KString("Object")) + "'"));
        return event;
    }

    event->m_source = Compiler::frozenObjectOf(compound, event->m_object);
    // Copied by value, so the flags, offset and handle operations remain usable after the image
    // holding the record has moved.
    event->m_member = *member;
    event->m_index = int32_t(member->index);
    event->m_kind = ReferenceKind;
    // Both flags are required; a member with only one of them still resolves, but its parameter
    // list stays empty. A type that is read but is not a closure with a signature also leaves the
    // list empty, without an error.
    if ((member->flags & MetaObject::PropertyData::Method) && (member->flags & MetaObject::PropertyData::Event)) {
        // The parameter types, read while the member record is where the
        // lookup found it (the module image moves when it grows).
        const Ruda::IR::CompilerContext context{&compiler.image(), nullptr, compiler.modelBase()};
        const TypeWords::ImageView image{compiler.imageBase(), compiler.image().size()};
        KResult<Ruda::IR::Typed> type = TypeWords::closureType(compiler.pool(), context, image, member);
        if (type && type.value().kind == Ruda::IR::TypeKind::Closure && type.value().signature())
            event->m_parameters = type.value().signature()->formals;
        else if (!type)
            event->m_errors.push_back(Error(KString(), memberPart->location, type.error().message()));
    }
    return event;
}

bool ResolvedEvent::succeeded() const
{
    // An object or a member reference is enough, as long as nothing went wrong on the way.
    return (m_object || m_kind != 0) && m_errors.empty();
}

bool ResolvedEvent::isEventReference() const
{
    return m_kind == ReferenceKind && (m_member.flags & MetaObject::PropertyData::Event);
}

uint64_t ResolvedEvent::sourcePosition() const
{
    return m_index == -1 ? m_root : m_source;
}

bool ResolvedEvent::attachConnection(Compiler& compiler, uint64_t position) const
{
    CompoundUnit* compound = compiler.currentCompound();
    // With no member there is no list to join, so the position is registered with the compound as
    // a global event.
    if (m_index == -1)
        return compiler.addCompoundMember(position, ContextImageWriter::GlobalEvent);
    ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    // Rejects positions outside the instance image before a pointer is formed from one. The
    // default m_source of 0 falls under the lower bound.
    if (!image || m_source < 4 || m_source >= image->size())
        return false;
    Object* object = reinterpret_cast<Object*>(image->data() + (m_source & HandleBits::AddressMask));
    const MemberReference reference{m_member.offset, m_member.handleOps, 0};
    // Used as a probe: no result is taken, and a zero return ends the call before the image header
    // is touched.
    if (!HandleOps::dispatch(HandleOps::CellAddress, object, &reference, nullptr))
        return false;
    // The list resolves module-data nodes through the image base its context
    // header holds: the module data while it is built. The header word is put
    // back so that the image's bytes do not depend on where the data lies.
    uint64_t savedBase = 0;
    // The order matters: the word must be saved before basePointers changes it and restored only
    // after AddDependent has used it.
    std::memcpy(&savedBase, image->data() + ContextImageWriter::ImageBaseOffset, 8);
    image->basePointers();
    uint64_t word = position & HandleBits::AddressMask;
    HandleOps::dispatch(HandleOps::AddDependent, object, &reference, &word);
    std::memcpy(image->data() + ContextImageWriter::ImageBaseOffset, &savedBase, 8);
    return true;
}

} // namespace Helium
