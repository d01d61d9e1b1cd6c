// Event handlers of objects: the checks of a handler against the member it
// names, its receivers typed from the event's parameters, the compiled body
// and the connection record installed on the member's cell.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/compile_driver.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/compiler.h"
#include "compiler/components/image_records.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/property_values.h"
#include "compiler/components/script_name_services.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/object_layout_pass.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/connection_kind.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/changed_handler_scheduler.h"
#include "vm/interpreter/reference_watcher.h"
#include "vm/object/context_image_writer.h"

#include <cstring>

namespace Helium {

namespace {

using PropertyData = MetaObject::PropertyData;

constexpr uint32_t ValueFlag = MetaObject::PropertyData::ValueProperty;
constexpr uint32_t ListFlag = PropertyData::List;
constexpr uint32_t EventFlag = PropertyData::Event;
constexpr uint32_t DelegateFlag = PropertyData::Delegate;
// Instances the layout could not make (failed or abstract types).
constexpr uint64_t PlaceholderBit = uint64_t(1) << 61;

bool isEventTarget(uint32_t flags)
{
    return flags & (EventFlag | DelegateFlag);
}

bool isPropertyTarget(uint32_t flags)
{
    return flags & (ValueFlag | ListFlag);
}

bool startsWithCapital(KStringRef name)
{
    if (name.isEmpty())
        return false;
    const uint16_t first = name.at(0).unicode();
    return first >= 'A' && first <= 'Z';
}

KString pathOf(const SourceUnit* source)
{
    return source ? source->path : KString();
}

void report(Compiler& compiler, const SourceUnit* source, const IR::SourceRange& range, const KString& message)
{
    compiler.unitRecord(source).errors.push_back(Error(pathOf(source), range, message));
}

IR::SourceRange nameRange(const IR::EventHandler* handler)
{
    if (handler->name.count > 0)
        return IR::SourceRange::at(handler->name.lastLocation());
    return handler->range;
}

// From the first receiver to the last.
IR::SourceRange receiverListRange(const IR::EventHandler* handler)
{
    const Silver::AST::IdentifierList* first = handler->node ? handler->node->parameters : nullptr;
    if (!first)
        return handler->range;
    const Silver::AST::IdentifierList* last = first;
    while (last->next)
        last = last->next;
    return IR::SourceRange::between(first->identifierLocation, last->identifierLocation);
}

KString receiverCountMessage(size_t count)
{
    KString text = KString::fromLiteral("At most ") + KString::number(int64_t(count)) + " receiver";
    if (count != 1)
        text += "s";
    return text + " expected";
}

// The scope names of code written in object resolve from: the innermost
// one it opened or is written in, else the file's root scope.
const IR::NameScope* scopeOf(const IR::Object* object, const SourceUnit* source)
{
    if (const IR::NameScope* scope = object ? object->nameScope() : nullptr)
        return scope;
    return source && source->program ? source->program->rootScope : nullptr;
}

Object* objectAt(ContextImageWriter* image, uint64_t offset)
{
    return reinterpret_cast<Object*>(image->data() + offset);
}

} // namespace

const IR::NameScope* Compiler::scopeOfCompound(const CompoundUnit* compound)
{
    if (!compound)
        return nullptr;
    if (const ComponentCompoundUnit* component = compound->asComponent()) {
        if (const IR::Object* definition = component->definition)
            return definition->scope ? definition->scope : scopeOf(definition, definition->source);
    }
    const IR::Object* root = compound->roots.empty() ? nullptr : compound->roots.front();
    return scopeOf(root, compound->source);
}

bool Compiler::checkReceivers(const IR::EventHandler* handler, std::vector<Receiver>& out)
{
    const Silver::AST::IdentifierList* list = handler && handler->node ? handler->node->parameters : nullptr;
    const size_t first = out.size();
    for (const Silver::AST::IdentifierList* at = list; at; at = at->next) {
        const KStringRef name = at->name;
        if (!name.isEmpty()) {
            for (size_t i = first; i < out.size(); ++i) {
                if (out[i].name == name) {
                    report(*this, handler->source, IR::SourceRange::at(at->identifierLocation),
                        KString::fromLiteral("Duplicate receiver name"));
                    return false;
                }
            }
            if (startsWithCapital(name)) {
                report(*this, handler->source, IR::SourceRange::at(at->identifierLocation),
                    KString::fromLiteral("Receiver name must start with a lowercase letter"));
                return false;
            }
        }
        out.push_back({name, at});
    }
    return true;
}

void Compiler::recordReceiverDebugInfo(
    const IR::EventHandler* handler, const Receiver& receiver, const Ruda::IR::Typed& type)
{
    if (!m_debugData || !receiver.node || type.kind == Ruda::IR::TypeKind::Error)
        return;
    Debug::VarDeclaration* record = m_debugData->newVarDeclaration();
    record->fileId = handler ? unitRecord(handler->source).sourceFileId : 0;
    record->offset = receiver.node->identifierLocation.offset;
    record->length = receiver.node->identifierLocation.length;
    const Ruda::IR::CompilerContext context{&m_image, nullptr, m_modelBase};
    record->typeText = type.text(&context);
}

uint64_t Compiler::compileEventHandler(
    uint64_t targetObject, uint64_t ownerObject, const MetaObject::PropertyData& member, IR::EventHandler* handler)
{
    // The record may lie in the module image, which compiling the body
    // moves: it is read in place (its type word is relative to it) only
    // before that, and kept by value.
    const MetaObject::PropertyData target = member;
    (void)targetObject; // the body runs as the owner; the target only decides its form
    if (!handler || !handler->node)
        return 0;
    const SourceUnit* source = handler->source;
    const int32_t modifiers =
        handler->handlerKind & (IR::EventHandler::Changed | IR::EventHandler::Entered | IR::EventHandler::Exited);
    const bool event = isEventTarget(target.flags);
    const bool property = isPropertyTarget(target.flags);
    if (!event && !property) {
        report(*this, source, nameRange(handler), KString::fromLiteral("Not an event"));
        return 0;
    }
    if (event && modifiers) {
        report(*this, source, nameRange(handler), KString::fromLiteral("Illegal modifier"));
        return 0;
    }
    if (!event && !(modifiers & IR::EventHandler::Changed)) {
        report(*this, source, nameRange(handler),
            KString::fromLiteral(modifiers ? "Illegal modifier" : "\"changed\" modifier required"));
        return 0;
    }
    if (!event && handler->node->parameters) {
        report(*this, source, receiverListRange(handler), KString::fromLiteral("At most 0 receivers expected"));
        return 0;
    }

    Ruda::Codegen::FormalList formals;
    Ruda::IR::Typed resultType;
    if (event) {
        std::vector<Receiver> receivers;
        if (!checkReceivers(handler, receivers))
            return 0;
        const Ruda::IR::CompilerContext context{&m_image, nullptr, m_modelBase};
        const TypeWords::ImageView view{m_image.dataPointer(), m_image.size()};
        KResult<Ruda::IR::Typed> closure = TypeWords::closureType(&m_pool, context, view, &member);
        const Ruda::IR::FunctionSignature* signature =
            closure && closure.value().kind == Ruda::IR::TypeKind::Closure ? closure.value().signature() : nullptr;
        if (!signature) {
            report(*this, source, nameRange(handler),
                KString::fromLiteral("Internal error: the event's signature cannot be read"));
            return 0;
        }
        if (receivers.size() > signature->formals.size()) {
            report(*this, source, receiverListRange(handler), receiverCountMessage(signature->formals.size()));
            return 0;
        }
        for (size_t i = 0; i < receivers.size(); ++i) {
            recordReceiverDebugInfo(handler, receivers[i], signature->formals[i]);
            formals.push_back({signature->formals[i], receivers[i].name, nullptr});
        }
        resultType = signature->result;
    }

    // The parser wraps the body's block as a program, the form bodies compile in.
    Silver::AST::Node* body = handler->node->program;
    if (!handler->node->body || !body)
        return 0;

    CompoundUnit* compound = m_current;
    IR::Object* owner = handler->owner;
    ScriptNameServices services(*this, scopeOf(owner, source), owner, ownerObject);
    Ruda::CompileContext context(this);
    context.sourcePath = pathOf(source);
    context.sourceFileId = unitRecord(source).sourceFileId;
    context.services = &services;
    ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    const uint64_t scope = image ? uint64_t(uintptr_t(objectAt(image, ownerObject))) : 0;
    const MetaObject* ownerMeta = owner ? MetaObjectTypePass::objectMetaObject(*this, owner) : nullptr;
    const uint64_t typeScope = ownerMeta ? metaObjectReference(ownerMeta) : 0;
    const bool bothEventBits = (target.flags & (EventFlag | DelegateFlag)) == (EventFlag | DelegateFlag);
    ErrorList errors;
    const uint64_t cell =
        Ruda::compileMemberHandler(context, scope, typeScope, bothEventBits, resultType, formals, body, errors);
    if (cell < 4) {
        ErrorList& list = unitRecord(source).errors;
        list.insert(list.end(), errors.begin(), errors.end());
        return 0;
    }
    return cell;
}

namespace {

// Where part i of a dotted name is written.
Silver::SourceLocation partLocation(const IR::NamedBase& name, int32_t i)
{
    const Silver::AST::UiQualifiedId* node = name.id;
    for (int32_t k = 0; k < i && node; ++k)
        node = node->next;
    return node ? node->identifierLocation : name.lastLocation();
}

} // namespace

uint64_t Compiler::attachedObject(uint64_t owner, const TypeReference* reference)
{
    return ObjectLayoutPass::attachedObjectIn(this, m_current, owner, reference);
}

bool Compiler::resolveHandlerTarget(uint64_t& target, const IR::EventHandler& handler)
{
    const IR::NamedBase& name = handler.name;
    const SourceUnit* source = handler.source;
    bool endsInTypeRun = false;
    const std::vector<TargetStep> steps = targetSteps(name, false, &endsInTypeRun);
    if (endsInTypeRun) {
        report(*this, source, nameRange(&handler), KString::fromLiteral("Unknown property"));
        return false;
    }
    const uint16_t fileId = unitRecord(m_current ? m_current->source : source).sourceFileId;
    for (const TargetStep& step : steps) {
        const IR::SourceRange at = IR::SourceRange::at(partLocation(name, step.first));
        if (step.typeRun) {
            if (const Object* object = instanceAt(target); object && (object->flags & PlaceholderBit))
                return false;
            const TypeReference* reference =
                ObjectLayoutPass::typeRunReference(source, name, step.first, step.first + step.count);
            const uint64_t attached = reference ? attachedObject(target, reference) : 0;
            if (attached < 2) {
                report(*this, source, at, KString::fromLiteral("Unknown property"));
                return false;
            }
            target = attached;
            continue;
        }
        // An object that failed to lay out was reported there.
        if (const Object* object = instanceAt(target); object && (object->flags & PlaceholderBit))
            return false;
        const KString part = name.parts[step.first].toString();
        const MetaObject* meta = ObjectLayoutPass::metaObjectAt(this, m_current, target);
        const PropertyData* member = meta ? meta->findProperty(part, fileId) : nullptr;
        if (!member) {
            const Object* object = instanceAt(target);
            if (object && (object->flags & Object::NativeCreated))
                return false;
            report(*this, source, at, KString::fromLiteral("Unknown property"));
            return false;
        }
        if (member->flags & ObjectLayoutPass::AliasMemberFlag) {
            report(*this, source, at, KString::fromLiteral("Alias property is not active in this context"));
            return false;
        }
        if (!(member->flags & (ObjectLayoutPass::SubObjectFlag | ObjectLayoutPass::ObjectValuedFlag))) {
            report(*this, source, at, KString::fromLiteral("Unknown property"));
            return false;
        }
        const uint64_t held = ObjectLayoutPass::subObjectAt(m_current, target, *member);
        if (held < ContextImageWriter::HeaderSize) {
            report(*this, source, at, KString::fromLiteral("Internal error: aliased object is not available"));
            return false;
        }
        target = held;
    }
    return true;
}

namespace {

uint64_t allocateConnection(FrozenImageWriter& image, uint32_t kind)
{
    char* at = image.allocate(sizeof(ChangedHandlerNode));
    ChangedHandlerNode node;
    node.kind = kind << HandleBits::ConnectionKindShift;
    std::memcpy(at, &node, sizeof node);
    return uint64_t(at - image.dataPointer());
}

} // namespace

uint64_t Compiler::allocateEventConnection()
{
    m_connections.push_back(allocateConnection(m_image, HandleBits::EventHandler));
    return m_connections.back();
}

uint64_t Compiler::allocatePropertyChangeConnection()
{
    m_connections.push_back(allocateConnection(m_image, HandleBits::PropertyChangeHandler));
    return m_connections.back();
}

void Compiler::noteCellMemberWords()
{
    for (const CellMembers& members : m_cellMembers) {
        for (uint32_t i = 0; i < members.count; ++i) {
            const size_t entry =
                size_t(members.record) + sizeof(MetaObject::FrozenHeader) + i * sizeof(MetaObject::PropertyData);
            uint32_t flags = 0;
            std::memcpy(&flags, m_image.dataPointer() + entry + offsetof(MetaObject::PropertyData, flags), 4);
            // An instance event's storage lies in the object.
            const bool method =
                (flags & MetaObject::PropertyData::Method) && !(flags & MetaObject::PropertyData::Event);
            if (i < members.statics && !method)
                continue;
            // A static member's storage is its place in the static object.
            if (!method) {
                const uint64_t storage = m_image.readWord(entry + offsetof(MetaObject::PropertyData, offset));
                if (storage >= 32 && storage < m_globalRecordSize)
                    noteStaticWord(entry + offsetof(MetaObject::PropertyData, offset));
                continue;
            }
            // Storage counted back from the object is negative (all ones: a
            // method without a cell): an alias that took a function's flags
            // after an error keeps its own storage there.
            const uint64_t cell = m_image.readWord(entry + offsetof(MetaObject::PropertyData, offset));
            if (int64_t(cell) >= 4)
                m_image.noteOffsetWord(entry + offsetof(MetaObject::PropertyData, offset));
        }
    }
}

void Compiler::noteConnectionWords()
{
    for (const uint64_t connection : m_connections) {
        for (const size_t field : {offsetof(ChangedHandlerNode, next), offsetof(ChangedHandlerNode, handler)}) {
            if (m_image.readWord(size_t(connection) + field))
                m_image.noteOffsetWord(size_t(connection) + field);
        }
    }
}

bool Compiler::connectEventHandler(uint64_t instance, IR::EventHandler* handler)
{
    if (!handler || (m_options & (NoBehaviours | RootMode)))
        return false;
    const SourceUnit* source = handler->source;
    if (handler->handlerKind & IR::EventHandler::AtForm) {
        report(*this, source, nameRange(handler), KString::fromLiteral("State name not allowed"));
        return false;
    }
    CompoundUnit* compound = m_current;
    ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    if (!image || instance < ContextImageWriter::HeaderSize || instance + sizeof(Object) > image->size()) {
        report(*this, source, nameRange(handler),
            KString::fromLiteral("Internal error: the handler's object has no instance"));
        return false;
    }
    // The instance owning the member: the handler's object, or what a
    // dotted name reaches from it.
    uint64_t target = instance;
    if (!resolveHandlerTarget(target, *handler))
        return false;

    // The member, looked up as seen from the handler's file.
    const bool placeholder = objectAt(image, target)->flags & PlaceholderBit;
    const MetaObject* meta = target == instance
        ? (handler->owner ? MetaObjectTypePass::objectMetaObject(*this, handler->owner) : nullptr)
        : ObjectLayoutPass::metaObjectAt(this, compound, target);
    const uint16_t fileId = unitRecord(source).sourceFileId;
    const KString name = handler->name.lastPart().toString();
    const PropertyData* member = meta && !placeholder ? meta->findProperty(name, fileId) : nullptr;
    if (!member) {
        if (!placeholder) {
            const IR::SourceRange at = nameRange(handler);
            report(*this, source, at, KString::fromLiteral("Unknown event"));
            suggestOnLastError(*this, source, closestPropertyName(meta, name, 1, fileId), at);
        }
        return false;
    }

    // Compiled meta-objects live in the module image, which compiling the
    // body may move: keep the member by value.
    const PropertyData found = *member;
    const uint64_t function = compileEventHandler(target, instance, *member, handler);
    member = &found;
    if (function < 4 || placeholder)
        return false;

    // The record runs the function as the owner, found from the notified
    // object.
    const bool onProperty = isPropertyTarget(member->flags) && !isEventTarget(member->flags);
    const uint64_t connection = onProperty ? allocatePropertyChangeConnection() : allocateEventConnection();
    ChangedHandlerNode node;
    std::memcpy(&node, m_image.dataPointer() + connection, sizeof node);
    node.thisOffset = instance - target;
    node.handler = function;
    std::memcpy(m_image.dataPointer() + connection, &node, sizeof node);

    if (!installConnection(target, *member, connection)) {
        report(*this, source, nameRange(handler),
            KString::fromLiteral(
                "Internal error: this member cannot take handlers yet (its storage has no dispatcher)"));
        return false;
    }

    if (onProperty)
        compound->changeHandlers.push_back({target, int32_t(member->index)});
    return true;
}

bool Compiler::installConnection(uint64_t object, const MetaObject::PropertyData& member, uint64_t connection)
{
    ContextImageWriter* image = m_current ? m_current->instanceImage : nullptr;
    if (!image || object + sizeof(Object) > image->size())
        return false;
    // A member whose dispatcher implements nothing would drop the record
    // without a word: the handler would never run.
    if (HandleOps::dispatcher(member.handleOps) == &HandleOps::nullDispatcher)
        return false;
    // The cell resolves image nodes through its context's image base: the
    // module data while the image is built. The header word is put back so
    // that the image's bytes do not depend on where the data lies.
    uint64_t savedBase = 0;
    std::memcpy(&savedBase, image->data() + ContextImageWriter::ImageBaseOffset, 8);
    image->basePointers();
    const MemberReference reference{member.offset, member.handleOps, 0};
    uint64_t word = connection;
    const bool delegate = (member.flags & (EventFlag | DelegateFlag)) == DelegateFlag;
    dispatchStoringOffset(
        *image, delegate ? HandleOps::SetDependents : HandleOps::AddDependent, object, reference, &word, connection);
    std::memcpy(image->data() + ContextImageWriter::ImageBaseOffset, &savedBase, 8);
    return true;
}

namespace {

// The names of a plain path (identifiers joined by field accesses), first
// part first; empty for anything else.
bool collectPath(const Silver::AST::Node* node, std::vector<const Silver::AST::Node*>& parts)
{
    if (!node)
        return false;
    if (node->kind == Silver::AST::Node::Kind_IdentifierExpression) {
        parts.push_back(node);
        return true;
    }
    if (node->kind == Silver::AST::Node::Kind_FieldMemberExpression) {
        const auto* field = static_cast<const Silver::AST::FieldMemberExpression*>(node);
        if (!collectPath(field->base, parts))
            return false;
        parts.push_back(node);
        return true;
    }
    return false;
}

KStringRef partName(const Silver::AST::Node* part)
{
    if (part->kind == Silver::AST::Node::Kind_IdentifierExpression)
        return static_cast<const Silver::AST::IdentifierExpression*>(part)->name;
    return static_cast<const Silver::AST::FieldMemberExpression*>(part)->name;
}

// Members a direct reference may name: value, list and callable ones
// (events are callable).
constexpr uint32_t ReferableFlags = ValueFlag | ListFlag | MetaObject::PropertyData::Method;

} // namespace

std::unique_ptr<Compiler::StateExpression> Compiler::makeStateExpression(Silver::AST::Node* expression)
{
    auto handle = std::make_unique<StateExpression>();
    handle->m_compiler = this;
    handle->m_node = expression;
    CompoundUnit* compound = m_current;
    handle->m_compound = compound;
    handle->m_source = compound ? compound->source : nullptr;
    IR::Object* root = compound && !compound->roots.empty() ? compound->roots.front() : nullptr;
    uint64_t rootObject = 0;
    if (root) {
        const auto found = compound->instances.find(root);
        rootObject = found == compound->instances.end() ? 0 : found->second;
    }
    handle->m_object = rootObject;
    if (!expression || !compound || !root || rootObject == 0) {
        handle->m_errors.push_back(Error(pathOf(handle->m_source), IR::SourceRange::of(expression),
            KString::fromLiteral("Internal error: a state expression outside a laid-out compound")));
        return handle;
    }

    // A program of one expression statement that is a plain path.
    std::vector<const Silver::AST::Node*> parts;
    if (expression->kind == Silver::AST::Node::Kind_Program) {
        const auto* statements = static_cast<const Silver::AST::Program*>(expression)->statements;
        const Silver::AST::Node* statement = statements && !statements->next ? statements->statement : nullptr;
        if (statement && statement->kind == Silver::AST::Node::Kind_ExpressionStatement)
            collectPath(static_cast<const Silver::AST::ExpressionStatement*>(statement)->expression, parts);
    }
    if (!parts.empty() && parts.size() <= 2) {
        ScriptNameQuery query;
        query.name = partName(parts[0]).toString();
        query.scope = scopeOfCompound(compound);
        query.baseObject = root;
        query.base = rootObject;
        const ScriptName first = resolveScriptName(query);
        uint64_t object = 0;
        const MetaObject* meta = nullptr;
        const PropertyData* member = nullptr;
        if (first.kind == ScriptName::BaseProperty && parts.size() == 1) {
            object = rootObject;
            meta = first.metaObject;
            member = first.property;
        } else if (first.kind == ScriptName::ObjectId && parts.size() == 2 && (first.offset & 3) == 1) {
            // An object of this compound; objects of enclosing compounds are
            // reached through environment slots only at run time.
            object = rootObject + (first.offset & ~uint64_t(3));
            meta = first.metaObject;
            const uint16_t fileId = unitRecord(compound->source).sourceFileId;
            member = meta ? meta->findProperty(partName(parts[1]).toString(), fileId) : nullptr;
        }
        if (member && (member->flags & ReferableFlags)) {
            const Ruda::IR::CompilerContext context{&m_image, nullptr, m_modelBase};
            const TypeWords::ImageView view{m_image.dataPointer(), m_image.size()};
            KResult<Ruda::IR::Typed> type = (member->flags & (ValueFlag | ListFlag))
                ? TypeWords::propertyType(&m_pool, context, view, member)
                : TypeWords::closureType(&m_pool, context, view, member);
            handle->m_object = object;
            handle->m_index = int32_t(member->index);
            handle->m_member = *member;
            handle->m_property = &handle->m_member;
            handle->m_type = Ruda::IR::Typed::propRef(
                &m_pool, type ? type.value() : Ruda::IR::Typed(Ruda::IR::TypeKind::Error), member->flags);
            return handle;
        }
    }

    // Anything else is compiled to yield the property reference at run time.
    ScriptNameServices services(*this, scopeOfCompound(compound), root, rootObject);
    Ruda::CompileContext context(this);
    context.sourcePath = pathOf(handle->m_source);
    context.sourceFileId = unitRecord(handle->m_source).sourceFileId;
    context.services = &services;
    ContextImageWriter* image = compound->instanceImage;
    const uint64_t scope = image ? uint64_t(uintptr_t(objectAt(image, rootObject))) : 0;
    handle->m_function = Ruda::compilePropertyReference(context, scope, expression, &handle->m_type, handle->m_errors);
    return handle;
}

bool Compiler::StateExpression::connect(uint64_t listener)
{
    const uint64_t node = listener & ~HandleBits::TagMask;
    if (!m_compiler)
        return false;
    auto refuse = [&](const char* message) {
        m_compiler->unitRecord(m_source).errors.push_back(
            Error(pathOf(m_source), IR::SourceRange::of(m_node), KString::fromLiteral(message)));
        return false;
    };
    if (m_index != -1 && m_property) {
        if (m_compiler->installConnection(m_object, *m_property, node))
            return true;
        return refuse("Internal error: this member cannot take handlers yet (its storage has no dispatcher)");
    }

    // A computed reference is watched: its binding writes each reference it
    // yields into the holder, whose dispatcher moves the listener there.
    CompoundUnit* compound = m_compound;
    ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    FrozenImageWriter& module = m_compiler->image();
    uint64_t code = 0;
    if (m_function >= 4 && m_function + 8 <= module.size())
        std::memcpy(&code, module.dataPointer() + m_function, 8);
    code &= ~HandleBits::TagMask;
    if (!image || code < 4 || m_object < ContextImageWriter::HeaderSize || node < 4)
        return refuse("Internal error: the watched expression has no code or no object");
    if (m_holder)
        return refuse("Internal error: a watched expression takes one listener");

    CompoundUnit* saved = m_compiler->m_current;
    m_compiler->m_current = compound;
    const uint64_t holder = image->size();
    image->allocate(sizeof(Ruda::VM::WatchedReferenceHolder));
    const MemberReference reference{holder - m_object, Ruda::VM::WatchedReferenceDispatcherId, 0};
    BindingAlternative entry;
    entry.entry = code;
    const uint64_t record = m_compiler->writeBindingRecord(holder, m_object, m_object, reference, {entry}, false);
    Ruda::VM::WatchedReferenceHolder initial;
    initial.binding.link = (record & ~HandleBits::TagMask) | BindingInstance::Scheduled;
    initial.listener = node;
    std::memcpy(image->data() + holder, &initial, sizeof initial);
    Compiler::noteHolderWords(*image, holder + offsetof(Ruda::VM::WatchedReferenceHolder, binding));
    image->noteModuleOffset(size_t(holder + offsetof(Ruda::VM::WatchedReferenceHolder, listener)));
    // Context creation runs it once, which makes the first connection.
    image->addBinding(holder);
    m_compiler->m_current = saved;
    m_holder = holder;
    return true;
}

} // namespace Helium
