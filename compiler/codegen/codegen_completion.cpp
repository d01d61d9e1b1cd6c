// The completion point of the editor inside script code: in suggestion mode
// the names that may be written there are proposed; the expression itself
// gives the error value, so the rest of the body is still translated.

#include <algorithm>

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/library_owners.h"
#include "core/color/color_palette.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

namespace Ruda {

namespace AST = Silver::AST;
using namespace IR;
using VM::StdlibOwner;

namespace {

KString textOf(std::string_view name)
{
    return KString::fromUtf8(std::string(name));
}

// Hidden table entries and names starting with "$" or "__" are internal.
template <class Record>
bool proposable(const Record& record)
{
    return !(record.flags & MetaObject::PropertyData::List) && !record.name.empty() && !record.name.starts_with("$") &&
        !record.name.starts_with("__");
}

} // namespace

bool Codegen::visit(AST::CompletionExpression* node)
{
    CodegenHost* compiler = m_unit ? m_unit->compiler : nullptr;
    if (!compiler || !m_unit->suggestions) {
        notSupportedYet(node, "A completion expression");
        return false;
    }
    VM::Runtime::instance();
    if (node->base && (node->flags & 1)) {
        // After a complete expression only an operator may follow; of those
        // with a template, an object takes a cast.
        Expr* value = evaluate(node->base);
        if (value && value->type().kind == TypeKind::Object)
            compiler->addSuggestion(Helium::Suggestion(uint32_t(17), KString("cast")));
        return produce(errorValue());
    }
    if (!node->base && node->contextDotLocation.length) {
        // A leading dot names a member of the type expected here.
        if (const Typed* expected = m_context.expectedType;
            expected && expected->kind != TypeKind::Undefined && expected->kind != TypeKind::Error)
            suggestStaticMembers(*expected);
        return produce(errorValue());
    }
    if (compiler->completionMode() == 2) {
        // A property name in an object body: those of the base's class that
        // an object binds, else the names in reach.
        if (node->base) {
            Expr* value = evaluate(node->base);
            if (value && value->type().kind == TypeKind::Object)
                compiler->suggestPropertyNames(value->type().metaObject());
        } else {
            compiler->suggestScopeNames(m_environment, node->completionLocation.offset);
        }
        return produce(errorValue());
    }
    if (node->base && node->base->kind == AST::Node::Kind_ColorLiteral) {
        // A colour name being typed: the built-in names beneath the
        // qualifier written so far.
        const KString prefix = static_cast<AST::ColorLiteral*>(node->base)->value.toString().mid(1) + KString(".");
        for (int i = 0; i < ColorPalette::count; ++i) {
            const ColorPaletteEntry& entry = ColorPalette::entry(i);
            if (entry.kind & ColorPaletteEntry::Internal)
                continue;
            const KString name = KString::fromUtf8(entry.name, int(entry.nameLength));
            // "$" marks names kept for the run time's own use.
            if (name.length() > prefix.length() && name.startsWith(prefix) && name.at(prefix.length()).ucs != '$')
                compiler->addSuggestion(Helium::Suggestion(10, name.mid(prefix.length()), name));
        }
        // Then the colours of the project's style, plain before dynamic.
        for (const KString& name : compiler->styleColorNames()) {
            if (name.length() > prefix.length() && name.startsWith(prefix))
                compiler->addSuggestion(Helium::Suggestion(10, name.mid(prefix.length()), name));
        }
    }
    if (node->base) {
        const ValueContext base = evaluateUnrealised(node->base);
        Expr* value = base.result;
        if (!value)
            return produce(errorValue());
        if (Namespace* ns = value->asNamespace(); ns && ns->namespaceKind == NamespaceKind::Library) {
            // A library namespace such as Math: its functions, properties
            // and constants.
            const uint32_t id = ns->libraryIndex;
            const auto& members = VM::nativeMemberTable();
            for (uint32_t i = 0; i < members.size(); ++i) {
                if (ownedByNamespace(members[int32_t(i)], id) && proposable(members[int32_t(i)])) {
                    Helium::Suggestion s(3, textOf(members[int32_t(i)].name));
                    s.nativeMember = &members[int32_t(i)];
                    compiler->addSuggestion(s);
                }
            }
            const auto& properties = VM::propertyTable();
            for (uint32_t i = 0; i < properties.size(); ++i) {
                if (ownedByNamespace(properties[int32_t(i)], id) && proposable(properties[int32_t(i)]))
                    compiler->addSuggestion(Helium::Suggestion(2, textOf(properties[int32_t(i)].name)));
            }
            const auto& constants = VM::constantTable();
            for (uint32_t i = 0; i < constants.size(); ++i) {
                if (constants[int32_t(i)].ownerType == 0 && ownedByNamespace(constants[int32_t(i)], id))
                    compiler->addSuggestion(Helium::Suggestion(5, textOf(constants[int32_t(i)].name)));
            }
            return produce(errorValue());
        }
        if (Namespace* ns = value->asNamespace(); ns && ns->namespaceKind == NamespaceKind::Type) {
            // A type named as a namespace: its static members, its nested
            // value types, then the type names the editor knows under it.
            suggestStaticMembers(ns->namedType);
            if (ns->namedType.kind == TypeKind::Value) {
                for (const uint32_t nested : VM::TypeDescriptor::nestedTypes(ns->namedType.a)) {
                    const KString name = VM::TypeDescriptor::at(nested).name.toString();
                    const int dot = name.lastIndexOf(KChar('.'));
                    compiler->addSuggestion(Helium::Suggestion(1, dot >= 0 ? name.mid(dot + 1) : name));
                }
            }
            return completeTypeNameAfterCast(node, value);
        }
        const Typed type = value->type();
        if (type.kind == TypeKind::Undefined || type.kind == TypeKind::Error)
            return completeTypeNameAfterCast(node, value);
        if (type.kind == TypeKind::Object) {
            compiler->suggestMembers(type.metaObject(), true);
        } else if (type.kind == TypeKind::Enum && type.enumRecord()) {
            // A test of the value against each case, then (for an enumeration
            // that is not a set of flags) the members of its value type.
            for (const KString& key : type.enumRecord()->keys())
                compiler->addSuggestion(Helium::Suggestion(2, KString("is") + key));
        }
        const bool flagSet = type.kind == TypeKind::Enum && type.enumRecord() && type.enumRecord()->isFlagSet();
        // A Url reads as a String too: its members follow the Url's own.
        std::vector<Typed> receivers{type};
        if (type.is(ValueType::Url))
            receivers.push_back(Typed::value(ValueType::String));
        for (const Typed& receiver : receivers)
            suggestValueMembers(receiver, flagSet, value->isAssignable());
        return produce(errorValue());
    }
    return suggestBareName(node);
}

void Codegen::suggestValueMembers(const Typed& type, bool flagSet, bool baseAssignable)
{
    CodegenHost* compiler = m_unit->compiler;
    if (type.kind == TypeKind::Enum && flagSet)
        return;
    // Members shared by a container kind name the kind; a value type's own
    // members name the type.
    const KString detail = type.kind == TypeKind::Array ? KString("Array")
        : type.kind == TypeKind::Dictionary             ? KString("Dictionary")
        : type.kind == TypeKind::Task                   ? KString("Task")
                                                        : typeText(type);
    // The members the lookup would accept on this base: a property typed as
    // the element type needs that type known; a method that needs ordered
    // elements needs them; a method that changes its receiver needs a base
    // it can write back to, unless the value type is updated in place.
    const auto& properties = VM::propertyTable();
    for (uint32_t i = 0; i < properties.size(); ++i) {
        const VM::NativeProperty& p = properties[int32_t(i)];
        if (!ownedByInstanceOf(p, type) || !proposable(p))
            continue;
        if ((p.flags & VM::NativeProperty::ReceiverResultType) && !hasKnownElementType(type))
            continue;
        Helium::Suggestion s(2, textOf(p.name));
        s.nativeMember = &p;
        compiler->addSuggestion(s);
    }
    const bool writable = baseAssignable || updatedInPlaceType(type);
    const auto& members = VM::nativeMemberTable();
    for (uint32_t i = 0; i < members.size(); ++i) {
        const VM::NativeMember& m = members[int32_t(i)];
        if (!ownedByInstanceOf(m, type) || !proposable(m))
            continue;
        if ((m.flags & VM::NativeMember::NeedsOrderedElements) && type.kind == TypeKind::Array &&
            !hasComparableElements(type))
            continue;
        if (!writable && !(m.flags & VM::NativeMember::Const))
            continue;
        Helium::Suggestion s(3, textOf(m.name));
        s.detail = detail;
        s.nativeMember = &m;
        compiler->addSuggestion(s);
    }
}

bool Codegen::suggestBareName(AST::CompletionExpression* node)
{
    CodegenHost* compiler = m_unit->compiler;
    // A bare name: the cases of an enumeration expected here, the
    // declarations in reach, then the keywords.
    if (const Typed* expected = m_context.expectedType;
        expected && expected->kind == TypeKind::Enum && expected->enumRecord()) {
        for (const KString& key : expected->enumRecord()->keys()) {
            Helium::Suggestion s(6, key);
            s.flags |= 1;
            compiler->addSuggestion(s);
        }
    }
    compiler->suggestScopeNames(m_environment, node->completionLocation.offset);
    // A transition condition makes no objects and has no object of its own;
    // root handlers run without one either.
    const int32_t kind = m_function->functionKind;
    const bool condition = kind == BodyKind::Condition || kind == BodyKind::EventCondition;
    const bool withoutObject = condition || kind == BodyKind::RootHandler || kind == BodyKind::AwaitingRootHandler;
    ComponentServices* services = m_unit->services;
    ComponentServices::ScriptNameAnswer self;
    const ComponentServices::SelfAnswer selfAnswer =
        services && !withoutObject ? services->resolveSelf(false, self) : ComponentServices::SelfAnswer::Unknown;
    if (selfAnswer == ComponentServices::SelfAnswer::Found) {
        // The members of the body's object, then the type names the editor knows.
        compiler->suggestMembers(self.metaObject, true);
        const Typed* expected = m_context.expectedType;
        compiler->suggestTypeNames(KString());
        compiler->suggestDelegateTypeNames(
            KString(), expected && expected->kind == TypeKind::Object ? expected->metaObject() : nullptr);
    }
    // The library namespaces and the value types named at the top level.
    for (const char* name : {"Math", "System", "Debug"})
        compiler->addSuggestion(Helium::Suggestion(1, KString(name)));
    for (int id = 0; id < VM::TypeDescriptor::Count; ++id) {
        const VM::TypeDescriptor& type = VM::TypeDescriptor::at(uint32_t(id));
        const KString name = type.name.toString();
        if ((type.flags & VM::TypeDescriptor::TypeNamed) && !name.isEmpty() && !name.contains(KChar('.')))
            compiler->addSuggestion(Helium::Suggestion(1, name));
    }
    for (const char* keyword : {"true", "false", "null"})
        compiler->addSuggestion(Helium::Suggestion(7, KString(keyword)));
    if (!condition)
        compiler->addSuggestion(Helium::Suggestion(uint32_t(16), KString("new")));
    // "this" outside a static context, "parent" when the object has one.
    if (selfAnswer == ComponentServices::SelfAnswer::Found) {
        compiler->addSuggestion(Helium::Suggestion(7, KString("this")));
        ComponentServices::ScriptNameAnswer parent;
        if (services->resolveSelf(true, parent) == ComponentServices::SelfAnswer::Found)
            compiler->addSuggestion(Helium::Suggestion(7, KString("parent")));
    }
    return produce(errorValue());
}

} // namespace Ruda

namespace Ruda {

void Codegen::suggestStaticMembers(const Typed& type)
{
    CodegenHost* compiler = m_unit ? m_unit->compiler : nullptr;
    if (!compiler || !m_unit->suggestions)
        return;
    switch (type.kind) {
    case TypeKind::Object:
        compiler->suggestMembers(type.metaObject(), false);
        compiler->suggestNestedNames(type.metaObject(), true);
        break;
    case TypeKind::Enum:
        if (type.enumRecord()) {
            for (const KString& key : type.enumRecord()->keys())
                compiler->addSuggestion(Helium::Suggestion(6, key));
        }
        break;
    case TypeKind::Value: {
        const KString typeName = VM::TypeDescriptor::at(type.a).name.toString();
        const auto& members = VM::nativeMemberTable();
        for (uint32_t i = 0; i < members.size(); ++i) {
            const VM::NativeMember& member = members[int32_t(i)];
            if (member.owner == StdlibOwner::TypeMembers && member.staticOwnerType == type.a && proposable(member)) {
                Helium::Suggestion s(3, textOf(member.name));
                s.detail = typeName;
                s.nativeMember = &member;
                compiler->addSuggestion(s);
            }
        }
        const auto& constants = VM::constantTable();
        for (uint32_t i = 0; i < constants.size(); ++i) {
            if (constants[int32_t(i)].ownerType == type.a)
                compiler->addSuggestion(Helium::Suggestion(5, textOf(constants[int32_t(i)].name)));
        }
        break;
    }
    default:
        break;
    }
}

void Codegen::suggestStatementKeywords()
{
    CodegenHost* compiler = m_unit ? m_unit->compiler : nullptr;
    if (!compiler || !m_unit->suggestions)
        return;
    const int32_t kind = m_function->functionKind;
    if (kind != BodyKind::TypedValue) {
        compiler->addSuggestion(Helium::Suggestion(uint32_t(11), KString("var")));
        compiler->addSuggestion(Helium::Suggestion(uint32_t(12), KString("if")));
        compiler->addSuggestion(Helium::Suggestion(uint32_t(13), KString("for")));
        compiler->addSuggestion(Helium::Suggestion(uint32_t(14), KString("while")));
    }
    // The newest jump target decides: a loop takes continue and break, a
    // switch break and fallthrough.
    if (const JumpTarget* target = m_jumpTargets) {
        if (target->kind == JumpTarget::Loop)
            compiler->addSuggestion(Helium::Suggestion(7, KString("continue")));
        compiler->addSuggestion(Helium::Suggestion(7, KString("break")));
        if (target->kind == JumpTarget::Switch)
            compiler->addSuggestion(Helium::Suggestion(7, KString("fallthrough")));
    }
    if (kind >= BodyKind::Declaration && kind <= BodyKind::AwaitingRootHandler) {
        if (m_function->result.kind != TypeKind::Undefined)
            compiler->addSuggestion(Helium::Suggestion(uint32_t(15), KString("return")));
        else
            compiler->addSuggestion(Helium::Suggestion(7, KString("return")));
    }
}

} // namespace Ruda

namespace Ruda {

void Codegen::suggestNamedArguments(const std::vector<PendingArgument>& positional,
    const std::vector<PendingArgument>& named, const std::vector<FunctionSignature::Optional>& optionals,
    uint32_t formals)
{
    CodegenHost* compiler = m_unit ? m_unit->compiler : nullptr;
    if (!compiler || !m_unit->suggestions || positional.size() != size_t(formals) + 1)
        return;
    const AST::Node* last = positional.back().expression;
    if (!last || last->kind != AST::Node::Kind_CompletionExpression ||
        static_cast<const AST::CompletionExpression*>(last)->base)
        return;
    // The argument being written past the positional formals can only be a
    // named one: the optionals not given yet, in formal order, replace what
    // the completion point proposed.
    compiler->suggestionList().clear();
    for (const FunctionSignature::Optional& optional : optionals) {
        const bool given = std::any_of(named.begin(), named.end(),
            [&](const PendingArgument& a) { return a.syntax && a.syntax->name.toString() == optional.name; });
        if (!given && !optional.name.isEmpty())
            compiler->addSuggestion(Helium::Suggestion(13, optional.name));
    }
}

} // namespace Ruda

namespace Ruda {

namespace {

// The dotted text of a name written as identifiers and member accesses;
// false for anything else.
bool dottedText(const AST::Node* node, KString& out)
{
    if (!node)
        return false;
    if (node->kind == AST::Node::Kind_IdentifierExpression) {
        out = static_cast<const AST::IdentifierExpression*>(node)->name.toString();
        return true;
    }
    if (node->kind == AST::Node::Kind_FieldMemberExpression) {
        const auto* member = static_cast<const AST::FieldMemberExpression*>(node);
        if (!dottedText(member->base, out))
            return false;
        out += KString(".");
        out += member->name.toString();
        return true;
    }
    return false;
}

} // namespace

bool Codegen::completeTypeNameAfterCast(AST::CompletionExpression* node, Expr* qualifierValue)
{
    CodegenHost* compiler = m_unit ? m_unit->compiler : nullptr;
    if (compiler && m_unit->suggestions) {
        KString qualifier;
        if (!node->base || dottedText(node->base, qualifier)) {
            // A qualifier that names a class offers the types nested in it.
            if (node->base && !qualifierValue)
                qualifierValue = evaluateUnrealised(node->base).result;
            Namespace* ns = qualifierValue ? qualifierValue->asNamespace() : nullptr;
            if (ns && ns->namespaceKind == NamespaceKind::Type && ns->namedType.kind == TypeKind::Object)
                compiler->suggestNestedNames(ns->namedType.metaObject(), false);
            compiler->suggestTypeNames(qualifier);
            const Typed* expected = m_context.expectedType;
            const MetaObject* meta = expected && expected->kind == TypeKind::Object ? expected->metaObject() : nullptr;
            compiler->suggestDelegateTypeNames(qualifier, meta);
        }
    }
    return produce(errorValue());
}

} // namespace Ruda
