// Written types, function expressions and formal parameter lists.

#include "compiler/codegen/codegen.h"

#include "compiler/ast/ast.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

namespace Ruda {

using namespace IR;
namespace AST = Silver::AST;

namespace {

KString quoted(const KString& text)
{
    return KString::fromLiteral("'") + text + '\'';
}

void append(KString* error, const KString& message)
{
    if (error)
        *error += message;
}

KString unknownTypeName(const KString& text)
{
    return KString::fromLiteral("Unknown type name ") + quoted(text);
}

// A name that starts with an upper-case ASCII letter, or with "$" and one.
bool isTypeLikeName(KStringRef name)
{
    if (name.isEmpty())
        return false;
    uint16_t c = name.at(0).unicode();
    if (c == '$' && name.size() > 1)
        c = name.at(1).unicode();
    return c >= 'A' && c <= 'Z';
}

// Value type ids that head composite types (property reference, closure,
// task, array, dictionary): not types of their own when written bare.
bool isCompositeHead(uint32_t id)
{
    return id == idOf(ValueType::PropertyReference) || id == idOf(ValueType::Closure) || id == idOf(ValueType::Task) ||
        id == idOf(ValueType::Array) || id == idOf(ValueType::Dictionary);
}

// A type whose values have a runtime value type.
bool hasValueId(const Typed& type)
{
    switch (type.kind) {
    case TypeKind::Undefined:
    case TypeKind::Null:
    case TypeKind::NullArray:
    case TypeKind::Error:
    case TypeKind::Namespace:
    case TypeKind::Callable:
    case TypeKind::Var:
        return false;
    default:
        return true;
    }
}

} // namespace

// ---- Type names ----

Typed Codegen::resolveSimpleTypeName(KStringRef name, KString* error)
{
    if (name.isEmpty()) {
        append(error, unknownTypeName(KString()));
        return Typed();
    }
    // A view of the name for the lookups: nothing keeps it.
    const KString text = KString::fromRawData(name);
    if (isTypeLikeName(name)) {
        const uint32_t id = TypeRegistry::valueTypeByName(text);
        if (id != 0 && !isCompositeHead(id))
            return Typed::value(id);
        for (uint32_t i = 0; i < TypeRegistry::classCount(); ++i) {
            MetaObject* meta = TypeRegistry::classAt(i);
            if (meta && meta->name() == text)
                return Typed::object(meta);
        }
    } else if (name == "var") {
        return Typed(TypeKind::Var);
    }
    append(error, unknownTypeName(text));
    return Typed();
}

Typed Codegen::resolveTypeName(
    const AST::DeclarationKind* node, KString* error, const CodegenUnit& unit, bool elementTypesAllowed)
{
    if (!node) {
        append(error, unknownTypeName(KString()));
        return Typed();
    }
    // The written text, made only for an error.
    auto text = [node] { return node->typeString(); };
    MemoryPool* pool = unit.pool;

    if (const AST::FunctionSignature* written = node->signature()) {
        FunctionSignature* signature = pool->make<FunctionSignature>();
        if (written->returnType) {
            signature->result = resolveTypeName(written->returnType, nullptr, unit, elementTypesAllowed);
            if (signature->result.kind == TypeKind::Undefined) {
                append(error, unknownTypeName(text()));
                return Typed();
            }
        }
        if (written->isAsync)
            signature->result = Typed::task(pool, signature->result);
        for (const AST::FormalParameterList* f = written->formals; f; f = f->next) {
            const Typed formal = resolveTypeName(f->type, nullptr, unit, elementTypesAllowed);
            if (formal.kind == TypeKind::Undefined) {
                append(error, unknownTypeName(text()));
                return Typed();
            }
            signature->formals.push_back(formal);
            if (f->next == written->formals)
                break;
        }
        signature->requiredCount = uint32_t(signature->formals.size());
        return Typed::closure(signature);
    }
    if (node->typeNameText().isEmpty()) {
        append(error, unknownTypeName(text()));
        return Typed();
    }

    const KStringRef name = node->typeNameText();
    if (node->firstArgument() && node->secondArgument()) {
        const Typed key = resolveTypeName(node->firstArgument(), nullptr, unit, elementTypesAllowed);
        const Typed value = resolveTypeName(node->secondArgument(), nullptr, unit, elementTypesAllowed);
        if (key.kind != TypeKind::Undefined && value.kind != TypeKind::Undefined && name == "Dictionary") {
            if (key.isDictionaryKey())
                return Typed::dictionary(pool, key, value);
            append(error,
                unknownTypeName(text()) + KString::fromLiteral(" (") + quoted(key.text(&unit.irContext)) +
                    KString::fromLiteral(" is not a valid Dictionary key)"));
            return Typed();
        }
        append(error, unknownTypeName(text()));
        return Typed();
    }
    if (node->firstArgument()) {
        const Typed argument = resolveTypeName(node->firstArgument(), nullptr, unit, elementTypesAllowed);
        if (argument.kind != TypeKind::Undefined) {
            if (name == "Array")
                return Typed::array(pool, argument);
            if (name == "Task")
                return Typed::task(pool, argument);
        }
        append(error, unknownTypeName(text()));
        return Typed();
    }
    if (name == "Task")
        return Typed::task(pool, Typed());
    if (isTypeLikeName(name) && !unit.services && unit.compiler && node->typeName) {
        // Without services (method signatures and bodies): the type
        // references the file resolved for the written name.
        const Typed referenced = unit.compiler->typedOfNode(node);
        if (referenced.kind != TypeKind::Undefined && referenced.kind != TypeKind::Namespace)
            return referenced;
    }
    if (isTypeLikeName(name) && unit.services && node->typeName) {
        Typed referenced;
        if (unit.services->resolveTypeReference(node->typeName, elementTypesAllowed, referenced))
            return referenced;
        // A type the component resolved for the written name: an enumeration,
        // a component or element, or a class of a dotted path.
        if (unit.services->resolveTypeName(node, referenced) && referenced.kind != TypeKind::Namespace)
            return referenced;
    }
    return resolveSimpleTypeName(name, error);
}

Typed Codegen::resolveAsyncResultType(const AST::DeclarationKind* node, KString* error, const CodegenUnit& unit)
{
    const Typed type = resolveTypeName(node, error, unit, true);
    if (type.kind == TypeKind::Undefined)
        return type;
    if (hasValueId(type))
        return Typed::task(unit.pool, type);
    append(error, KString::fromLiteral("Illegal async type name ") + quoted(node->typeString()));
    return Typed();
}

Typed Codegen::resolveFormalType(const AST::DeclarationKind* node, KString* error, const CodegenUnit& unit)
{
    if (!node)
        return Typed(TypeKind::Var);
    return resolveTypeName(node, error, unit, true);
}

// ---- Formal parameters ----

Codegen::FormalList Codegen::checkFormals(AST::FormalParameterList* formals, const Typed* contextualType)
{
    FormalList list;
    const FunctionSignature* contextual =
        contextualType && contextualType->kind == TypeKind::Closure ? contextualType->signature() : nullptr;
    for (AST::FormalParameterList* f = formals; f; f = f->next) {
        const size_t index = list.size();
        KString error;
        Typed type = resolveFormalType(f->type, &error, *m_unit);
        const Silver::SourceLocation typeAt = f->type ? rangeOf(f->type) : f->identifierLocation;
        if (type.kind == TypeKind::Undefined) {
            reportError(typeAt, error.isEmpty() ? unknownTypeName(f->type ? f->type->typeString() : KString()) : error);
            type = Typed(TypeKind::Error);
        } else if (type.kind == TypeKind::Var) {
            if (contextual && index < contextual->formals.size()) {
                type = contextual->formals[index];
            } else {
                reportError(typeAt, KString::fromLiteral("Type name expected"));
                type = Typed(TypeKind::Error);
            }
        }
        if (!f->name.isEmpty()) {
            for (const Formal& earlier : list) {
                if (earlier.name == f->name) {
                    reportError(f->identifierLocation, KString::fromLiteral("Duplicate parameter name"));
                    break;
                }
            }
        }
        list.push_back({type, f->name, f});
        if (f->next == formals)
            break;
    }
    return list;
}

// ---- Function expressions ----

bool Codegen::visit(AST::FunctionExpression* node)
{
    const KString name = node->name.toString();
    Function* function =
        compileDeclaredFunction(name, node, node->formals, node->returnType, node->body, 4, m_context.expectedType);
    const bool named = node->kind == AST::Node::Kind_FunctionDeclaration || !node->name.isEmpty();
    if (!named) {
        if (!function)
            return produce(errorValue());
        Closure* closure = newNode<Closure>(pool());
        closure->function = function;
        closure->loc = node->firstLocation();
        closure->setType(Typed::closure(function));
        return produce(closure);
    }
    Variable* variable = m_environment ? m_environment->findLocal(node) : nullptr;
    if (!variable) {
        internalError(node, "named function was not scanned");
        return produce(errorValue());
    }
    variable->type = function ? Typed::closure(function) : Typed(TypeKind::Error);
    if (function) {
        for (Environment::NestedFunction& nested : m_environment->nestedFunctions) {
            if (nested.syntax == node)
                nested.function = function;
        }
        m_nestedFunctions[node] = function;
    }
    allocateVariable(m_environment, variable);
    if (m_context.mode == StatementMode) {
        m_context.result = undefinedConstant();
        m_context.outcome = DoneOutcome;
        return false;
    }
    return produce(loadVariable(variable));
}

bool Codegen::visit(AST::FunctionDeclaration* node)
{
    return visit(static_cast<AST::FunctionExpression*>(node));
}

bool Codegen::visit(AST::EventHandlerExpression* node)
{
    reportError(node->firstLocation(), KString::fromLiteral("Syntax error"));
    return produce(errorValue());
}

} // namespace Ruda
