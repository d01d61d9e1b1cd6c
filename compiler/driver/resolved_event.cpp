#include "compiler/components/resolved_event.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/passes/object_layout_pass.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

#include <cstring>

using namespace Silver::AST;

namespace Helium {

namespace {

struct PathPart {
    KString name;
    Silver::SourceLocation location;
};

// The identifiers of a name path ("a", "a.b"), first part first; false for
// any other expression.
bool namePath(const Node* node, std::vector<PathPart>& parts)
{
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
    return false;
}

const Node* singleExpression(const Program* program)
{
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
    event->m_root = Compiler::frozenObjectOf(compound, root);
    std::vector<PathPart> parts;
    const Node* expression = singleExpression(program);
    // Anything but a name path resolves to no member: not an event reference.
    if (!root || !expression || !namePath(expression, parts)) {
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
    if (first.kind == Compiler::ScriptName::ObjectId && parts.size() == 1) {
        // An object alone is a value, not a member.
        event->m_object = first.object;
        event->m_source = first.compound == compound ? Compiler::frozenObjectOf(compound, first.object) : 0;
        return event;
    }
    if (first.kind == Compiler::ScriptName::ObjectId && first.compound != compound) {
        // An object of an enclosing compound is reached through the
        // instance's environment at run time: the event is watched there.
        event->watch(compiler, program);
        return event;
    }

    // The walk: from an object id of this compound, or from the root when
    // the first part is one of its properties.
    uint64_t slot = 0;
    const MetaObject* meta = nullptr;
    size_t next = 0;
    if (first.kind == Compiler::ScriptName::ObjectId) {
        event->m_object = first.object;
        slot = Compiler::frozenObjectOf(compound, first.object) & HandleBits::AddressMask;
        meta = first.metaObject;
        next = 1;
    } else if (first.kind == Compiler::ScriptName::BaseProperty) {
        event->m_object = root;
        slot = event->m_root & HandleBits::AddressMask;
        meta = first.metaObject;
    } else if (first.kind == Compiler::ScriptName::None) {
        event->m_errors.push_back(Error(KString(), parts.front().location, KString("Undeclared identifier")));
        return event;
    } else {
        // Members and declarations of a definition live in cells the code
        // reaches: the event is watched.
        event->watch(compiler, program);
        return event;
    }
    const uint16_t fileId = compiler.unitRecord(compound->source).sourceFileId;
    const MetaObject::PropertyData* member = nullptr;
    for (size_t i = next; i < parts.size(); ++i) {
        const PathPart& part = parts[i];
        if (i > next) {
            // The part before names the object this one is a member of.
            const uint32_t flags = member->flags;
            if (!(flags & (ObjectLayoutPass::SubObjectFlag | ObjectLayoutPass::ObjectValuedFlag)) &&
                !member->isPlainObject()) {
                event->m_errors.push_back(Error(
                    KString(), parts[i - 1].location, "'" + parts[i - 1].name + "' holds no object with members"));
                return event;
            }
            if (!(flags & ObjectLayoutPass::SubObjectFlag)) {
                // A property whose object may change at run time: the event
                // follows it.
                event->watch(compiler, program);
                return event;
            }
            const uint64_t held = ObjectLayoutPass::subObjectAt(compound, slot, *member);
            if (held < ContextImageWriter::HeaderSize) {
                event->m_errors.push_back(Error(
                    KString(), parts[i - 1].location, KString("Internal error: aliased object is not available")));
                return event;
            }
            slot = held;
            meta = ObjectLayoutPass::metaObjectAt(&compiler, compound, slot);
            event->m_object = nullptr;
            const auto found = compound->slotObjects.find(slot);
            if (found != compound->slotObjects.end())
                event->m_object = found->second;
        }
        member = meta ? meta->findProperty(part.name, fileId) : nullptr;
        if (!member) {
            event->m_errors.push_back(Error(KString(), part.location,
                "No member named '" + part.name + "' in '" + (meta ? meta->name() : KString("Object")) + "'"));
            return event;
        }
    }
    if (!member) {
        event->m_errors.push_back(Error(KString(), parts.front().location, KString("Expected an event reference")));
        return event;
    }

    event->m_source = slot;
    event->m_member = *member;
    event->m_index = int32_t(member->index);
    event->m_kind = ReferenceKind;
    if ((member->flags & MetaObject::PropertyData::Method) && (member->flags & MetaObject::PropertyData::Event)) {
        // The parameter types, read while the member record is where the
        // lookup found it (the module image moves when it grows).
        const Ruda::IR::CompilerContext context{&compiler.image(), nullptr, compiler.modelBase()};
        const TypeWords::ImageView image{compiler.imageBase(), compiler.image().size()};
        KResult<Ruda::IR::Typed> type = TypeWords::closureType(compiler.pool(), context, image, member);
        if (type && type.value().kind == Ruda::IR::TypeKind::Closure && type.value().signature())
            event->m_parameters = type.value().signature()->formals;
        else if (!type)
            event->m_errors.push_back(Error(KString(), parts.back().location, type.error().message()));
    }
    return event;
}

void ResolvedEvent::watch(Compiler& compiler, const Program* program)
{
    m_watched = compiler.makeStateExpression(const_cast<Program*>(program));
    // A compiled expression is heard from the root; a plain path that the
    // handle refers to directly from its object.
    m_source = m_watched->isPropertyReference() ? m_watched->objectOf() : m_root;
    m_object = nullptr;
    const Compiler::StateExpression& watched = *m_watched;
    for (const Error& error : watched.errors())
        m_errors.push_back(error);
    if (!watched.isValid())
        return;
    const Ruda::IR::Typed& type = watched.type();
    if (type.kind != Ruda::IR::TypeKind::PropRef)
        return; // not a member: no event reference
    m_kind = ReferenceKind;
    m_member.flags = uint32_t(type.b);
    m_index = 0;
    const Ruda::IR::Typed& target = type.elementType();
    if (target.kind == Ruda::IR::TypeKind::Closure && target.signature())
        m_parameters = target.signature()->formals;
}

std::pair<uint64_t, int32_t> ResolvedEvent::connectionPoint() const
{
    // A watched event follows one holder per resolution.
    if (m_watched)
        return {uint64_t(reinterpret_cast<uintptr_t>(this)), WatchedIndex};
    return {m_source, m_index};
}

bool ResolvedEvent::succeeded() const
{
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
    if (m_watched)
        return m_watched->connect(position);
    if (m_index == -1)
        return compiler.addCompoundMember(position, ContextImageWriter::GlobalEvent);
    ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    if (!image || m_source < 4 || m_source >= image->size())
        return false;
    Object* object = reinterpret_cast<Object*>(image->data() + (m_source & HandleBits::AddressMask));
    const MemberReference reference{m_member.offset, m_member.handleOps, 0};
    if (!HandleOps::dispatch(HandleOps::CellAddress, object, &reference, nullptr))
        return false;
    // The list resolves module-data nodes through the image base its context
    // header holds: the module data while it is built. The header word is put
    // back so that the image's bytes do not depend on where the data lies.
    uint64_t savedBase = 0;
    std::memcpy(&savedBase, image->data() + ContextImageWriter::ImageBaseOffset, 8);
    image->basePointers();
    uint64_t word = position & HandleBits::AddressMask;
    Compiler::dispatchStoringOffset(
        *image, HandleOps::AddDependent, m_source & HandleBits::AddressMask, reference, &word, position);
    std::memcpy(image->data() + ContextImageWriter::ImageBaseOffset, &savedBase, 8);
    return true;
}

} // namespace Helium
