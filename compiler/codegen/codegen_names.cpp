// Names in script expressions: identifiers, this and parent, leading-dot
// names, member access a.b (namespaces, type members, JSON keys, ordinary
// members), parentheses, and the standard library's member lookups.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/library_owners.h"
#include "compiler/codegen/type_words.h"
#include "compiler/common/compile_options.h"
#include "compiler/common/property_names.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

#include <vector>

namespace Ruda {

using namespace IR;
using Silver::SourceLocation;
using VM::NativeConstant;
using VM::NativeMember;
using VM::NativeProperty;
using VM::StdlibOwner;
namespace AST = Silver::AST;

namespace {

// The first three ids are compared with a value type's own id to single out JSON, string and url
// receivers. The last is a library namespace id: visit(IdentifierExpression) gives it to the name
// Autotest, and memberStep tests it to choose the owner's name in a message.
constexpr uint32_t JsonTypeId = idOf(ValueType::Json);
constexpr uint32_t StringTypeId = idOf(ValueType::String);
constexpr uint32_t UrlTypeId = idOf(ValueType::Url);
constexpr uint32_t AutotestNamespace = 4;

// An uppercase first letter, or '$' followed by one.
bool isTypeLike(const KString& name)
{
    // Must come before the look at the first character, since an empty name has none.
    if (name.isEmpty())
        return false;
    // Works on one UTF-16 unit and knows ASCII capitals alone: "Item" and "$Item" pass, while
    // "_Item", "$item" and a name starting with an accented capital do not. A lone "$" keeps '$'
    // as its unit and fails the range test.
    uint16_t c = name.at(0).ucs;
    if (c == '$' && name.length() > 1)
        c = name.at(1).ucs;
    return c >= 'A' && c <= 'Z';
}

// Decides whether memberAccess puts quotes round a suggested name. A unit above 0x7f counts as a
// letter, so names in other scripts are quoted like ASCII ones; a name starting with '_' or '$' is
// not.
bool startsWithLetterOrDigit(const KString& text)
{
    if (text.isEmpty())
        return false;
    const uint16_t c = text.at(0).ucs;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c > 0x7f;
}

// Compares a table's byte string with a script name without building a KString for each row.
// Lengths are compared first, so the loop can index both sides without running past either end.
bool nameIs(std::string_view name, const KString& text)
{
    if (size_t(text.length()) != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // The cast keeps a byte above 0x7f from turning negative where char is signed: 0xE9 has to
        // compare as 233, not as -23. One byte is matched with one UTF-16 unit, so this suits
        // names whose characters take a single byte.
        if (text.at(int(i)).ucs != static_cast<unsigned char>(name[i]))
            return false;
    }
    return true;
}

// The library tables are filled when the runtime record is made; code can be
// compiled before anything ran. (The value types' set-up also appends
// members, so an empty table is no sign of a missing library.)
void ensureLibrary()
{
    // Called for its side effect; the returned runtime is not needed. The functions here that read
    // the library tables call this first.
    VM::Runtime::instance();
}

} // namespace

// ---- Library records ----

const LibraryRecord* Codegen::libraryRecord(int32_t index, const std::string& name)
{
    // The record comes from the pool because expressions and callable types keep the bare pointer
    // after this returns. The index is a row of either the property table or the member table, and
    // nothing set here says which: a reader has to tell from the member kind or resolution of the
    // expression that holds the record.
    LibraryRecord* record = pool()->make<LibraryRecord>();
    record->qualifiedName = KString::fromUtf8(name);
    record->tableIndex = index;
    return record;
}

// Finds a library property or function for a receiver of the given type. The type is passed apart
// from the base, so a caller may search under another type, as memberAccess does for urls.
// Properties are tried before functions and the first row that fits wins, so row order matters.
// Null means no match, and no error has been reported.
Expr* Codegen::lookupNativeMember(Expr* base, const Typed& type, const KString& name, SourceLocation location)
{
    ensureLibrary();
    const auto& properties = VM::propertyTable();
    for (uint32_t i = 0; i < properties.size(); ++i) {
        const NativeProperty& p = properties[int32_t(i)];
        if (!nameIs(p.name, name) || !ownedByInstanceOf(p, type))
            continue;
        // Such a row takes its result type from the receiver's elements, so it is useless when
        // that type is unknown. The search goes on, and a later row with the same name can still
        // match.
        if ((p.flags & NativeProperty::ReceiverResultType) && !hasKnownElementType(type))
            continue;
        // A setter alone is not enough: changing a property of a value also changes the value, so
        // the base itself must be assignable unless its type is updated in place.
        const bool assignable = p.setter && (base->isAssignable() || updatedInPlaceType(type));
        Member* m = m_function->member(base, name, assignable, location);
        m->memberKind = MemberKind::LibraryProperty;
        m->property = libraryRecord(int32_t(i), VM::propertyName(p));
        m->setType(p.flags & NativeProperty::ReceiverResultType ? type.elementType() : nativeSignatureType(p.typeWord));
        return m;
    }
    const auto& members = VM::nativeMemberTable();
    for (uint32_t i = 0; i < members.size(); ++i) {
        const NativeMember& e = members[int32_t(i)];
        if (!nameIs(e.name, name) || !ownedByInstanceOf(e, type))
            continue;
        // The restriction concerns arrays alone; a receiver of another kind passes even when the
        // row carries the flag.
        if ((e.flags & NativeMember::NeedsOrderedElements) && type.kind == TypeKind::Array &&
            !hasComparableElements(type))
            continue;
        Member* m = m_function->member(base, name, false, location);
        m->memberKind = MemberKind::LibraryFunction;
        // One record serves twice, as the member's property and inside its callable type, so both
        // name the same table row.
        const LibraryRecord* record = libraryRecord(int32_t(i), VM::memberName(e));
        m->property = record;
        m->setType(Typed::callable(record));
        return m;
    }
    return nullptr;
}

// Resolves a name written after a type. Enumerations answer with a constant, value types from the
// library tables and nested types, object types through their meta-object. ns is the namespace
// expression already built for the type, or null, and matters to object types alone. Null means
// not found, with the message left to the caller.
Expr* Codegen::lookupStaticMember(const Typed& type, const KString& name, SourceLocation location, Namespace* ns)
{
    switch (type.kind) {
    case TypeKind::Enum: {
        if (!type.enumRecord())
            return nullptr;
        bool found = false;
        // The found flag is needed because 0 can be a case's value and so cannot stand for a
        // missing name.
        const int value = type.enumRecord()->valueForName(name, &found);
        if (!found)
            return nullptr;
        // The case is folded to its number here, but keeps the enumeration as its type, so later
        // lookups and messages still see the enumeration.
        Const* c = m_function->number(value, location);
        c->setType(type);
        return c;
    }
    case TypeKind::Value: {
        // For a value type the order is functions, then constants, then nested type names. A
        // function therefore hides a constant of the same name.
        ensureLibrary();
        const auto& members = VM::nativeMemberTable();
        for (uint32_t i = 0; i < members.size(); ++i) {
            const NativeMember& e = members[int32_t(i)];
            // Both tests are needed: the owner picks out the rows that belong to types in general,
            // and staticOwnerType picks the one type being asked.
            if (e.owner != StdlibOwner::TypeMembers || e.staticOwnerType != type.a || !nameIs(e.name, name))
                continue;
            return callableName(int32_t(i), name, location);
        }
        const auto& constants = VM::constantTable();
        for (uint32_t i = 0; i < constants.size(); ++i) {
            const NativeConstant& c = constants[int32_t(i)];
            if (c.ownerType != type.a || !nameIs(c.name, name))
                continue;
            // The constant takes the type its row states, which may differ from the type it was
            // looked up on.
            Const* k = m_function->number(c.value, location);
            k->setType(Typed::value(c.valueType));
            return k;
        }
        // Nested types are found by their full dotted name: Painter looked up on Canvas is
        // searched as "Canvas.Painter". The result is again a namespace, so a further link can go
        // one level deeper. An id of 0 means no such type.
        if (isTypeLike(name)) {
            const KString qualified = typeText(type) + "." + name;
            const uint32_t id = VM::TypeDescriptor::findByName(qualified);
            if (id)
                return typeNamespace(Typed::value(id), location);
            // An enumeration of the value type (Canvas.Painter.LineCap): its
            // cases are then reached through the enumeration's namespace.
            for (const EnumType* e : TypeRegistry::enums()) {
                // The list of enumerations can hold null entries, hence the test before the name
                // is read.
                if (e && e->fullName() == qualified)
                    return typeNamespace(Typed::enumeration(e), location);
            }
        }
        return nullptr;
    }
    case TypeKind::Object:
        return objectStaticMember(type, name, location, ns);
    default:
        return nullptr;
    }
}

// Builds the expression for a library function reached without a receiver, either through a value
// type or through a library namespace. The index must be a row of the native member table, since
// it is used to read that table for the function's name.
ResolvedName* Codegen::callableName(int32_t index, const KString& name, SourceLocation location)
{
    ResolvedName* r = m_function->make<ResolvedName>();
    r->resolution = Resolution::Callable;
    r->name = m_function->intern(name);
    r->loc = location;
    const LibraryRecord* record = libraryRecord(index, VM::memberName(VM::nativeMemberTable()[index]));
    // For this resolution target points at a LibraryRecord. An ObjectName puts an object reference
    // in the same field, so the resolution must be checked before target is read.
    r->target = record;
    r->index = index;
    r->setType(Typed::callable(record));
    return r;
}

// Wraps a type so that it can stand as the base of a member access. The expression's own type is
// the Namespace kind and the type named sits in namedType; memberStep recognises such a base and
// looks among static members instead of instance members.
Namespace* Codegen::typeNamespace(const Typed& type, SourceLocation location)
{
    Namespace* ns = m_function->make<Namespace>();
    ns->namespaceKind = NamespaceKind::Type;
    ns->namedType = type;
    ns->loc = location;
    ns->setType(Typed(TypeKind::Namespace));
    return ns;
}

// The counterpart of typeNamespace for the library's own namespaces: namespaceMember reads the id
// back from libraryIndex to pick nested namespaces and table rows.
Namespace* Codegen::libraryNamespace(uint32_t id, SourceLocation location)
{
    Namespace* ns = m_function->make<Namespace>();
    ns->namespaceKind = NamespaceKind::Library;
    ns->libraryIndex = id;
    ns->loc = location;
    ns->setType(Typed(TypeKind::Namespace));
    return ns;
}

// Searches the static members, then the class's static names, then its ordinary properties, and
// stops at the first hit. A type without a meta-object has no members here and gives null. The hit
// is handed to propertyMember, which decides its type and whether it may be accessed.
Expr* Codegen::objectStaticMember(const Typed& type, const KString& name, SourceLocation location, Namespace* ns)
{
    const MetaObject* meta = type.metaObject();
    // Static members first: those of compiled classes sit in their frozen
    // records, those of native classes among the class's static names.
    const MetaObject::PropertyData* property = nullptr;
    if (meta) {
        for (const auto& [staticName, data] : meta->staticMembers()) {
            // An entry may carry a name without data; it is passed over so that the later searches
            // still get their turn.
            if (data && staticName == name) {
                property = data;
                break;
            }
        }
        if (!property)
            property = meta->findStatic(name);
    }
    if (!property)
        property = meta ? meta->findProperty(name) : nullptr;
    if (!property)
        return nullptr;
    // The caller's namespace is reused where there is one, which keeps the type reference that
    // visit(IdentifierExpression) may have stored in it. A leading-dot name has no such
    // expression, so one is made from the type.
    Member* m = m_function->member(ns ? ns : typeNamespace(type, location), name, false, location);
    m->staticAccess = 1;
    return propertyMember(m, meta, property);
}

// Reports and returns an error value in one step, so that a caller can return the result directly.
// The argument is the subject of the sentence: "'this' in script code" becomes "'this' in script
// code is not supported yet".
Expr* Codegen::componentServiceMissing(SourceLocation location, const char* what)
{
    reportError(location, KString::fromCString(what) + " is not supported yet");
    return errorValue();
}

// ---- Identifiers ----

bool Codegen::visit(AST::IdentifierExpression* node)
{
    // The name is read in place in the tree's text, which lives while the
    // body compiles; whatever keeps a name longer copies its units.
    const KString name = KString::fromRawData(node->name);
    const SourceLocation at = node->identifierLocation;
    // A type-like name is settled inside this branch, where every path returns. It does not reach
    // the variable lookup below, so names starting with a capital cannot be read as script
    // variables here.
    if (isTypeLike(name)) {
        // An id by itself does not suffice: the type must also carry the TypeNamed flag. Without
        // it the name goes on to the library namespaces and the component's own types.
        const uint32_t id = VM::TypeDescriptor::findByName(name);
        if (id && (VM::TypeDescriptor::at(id).flags & VM::TypeDescriptor::TypeNamed))
            return produce(typeNamespace(Typed::value(id), at));
// Expands to one test for each row of the namespace list. Rows with a parent are left out, because
// a nested namespace must be written after its parent; namespaceMember handles those.
#define KIVO_CODEGEN_NAMESPACE_ROW(rowId, parentKind, shortName, qualifiedName)                                        \
    if (parentKind == IR::TopLevelNamespace && name == KString::fromLiteral(shortName))                                \
        return produce(libraryNamespace(rowId, at));
        KIVO_IR_LIBRARY_NAMESPACES(KIVO_CODEGEN_NAMESPACE_ROW)
#undef KIVO_CODEGEN_NAMESPACE_ROW
        if ((m_unit && (m_unit->options & Helium::CompileOptionBits::Autotest)) &&
            name == KString::fromLiteral("Autotest"))
            return produce(libraryNamespace(AutotestNamespace, at));
        // Services are absent when a body is compiled on its own, and m_unit may be absent too.
        // The two sources of type names below exclude each other: live services, or the types the
        // compiler has already stored for the node.
        ComponentServices* services = m_unit ? m_unit->services : nullptr;
        Typed named;
        if (services && hasComponentContext() && services->resolveTypeName(node, named)) {
            // The written name goes with the namespace: used as a value, an
            // element definition's name becomes its element (realise).
            Namespace* ns = typeNamespace(named, at);
            ns->typeReference = node;
            return produce(ns);
        }
        // Bodies compiled without services (methods) still see the type
        // references the file resolved.
        if (!services && m_unit && m_unit->compiler) {
            named = m_unit->compiler->typedOfNode(node);
            if (named.kind != TypeKind::Undefined)
                return produce(typeNamespace(named, at));
        }
        // Services that know every type name of the component leave the
        // rest unknown; others cannot tell yet.
        if (hasComponentContext() && !(services && services->answersAllScriptNames()))
            return produce(componentServiceMissing(at, "Type names of the component in script code"));
        reportError(at, "Unknown element type");
        return produce(errorValue());
    }

    // Script variables come before the component's names, so a local hides a property or object id
    // of the same name. The offset goes into the lookup because the answer can depend on where the
    // name stands.
    if (Variable* v = m_environment ? m_environment->lookup(name, at.offset) : nullptr) {
        // Both ends are included: a scope starting at 10 with length 5 accepts offsets 10 to 15. A
        // variable found outside its scope ends in an error instead of falling back to a component
        // name, which would silently read something else.
        if (!(v->scopeStart <= at.offset && at.offset <= v->scopeStart + v->scopeLength)) {
            reportError(at, "Variable is not accessible here");
            return produce(errorValue());
        }
        // Declarations are reported only when both options are on, which is why the masked value
        // is compared with the whole mask and not merely tested for being non-zero.
        constexpr uint32_t symbols =
            Helium::CompileOptionBits::SuggestionMode | Helium::CompileOptionBits::SymbolInformation;
        if (m_unit && m_unit->compiler && (m_unit->compiler->options() & symbols) == symbols) {
            const SourceLocation declared = declarationLocation(v);
            // The receiver may keep the name: a copy with its own units.
            KString owned = name;
            owned.detach();
            m_unit->compiler->reportDeclaration(
                int32_t(at.offset), int32_t(at.length), owned, int32_t(declared.offset), int32_t(declared.length));
        }
        return produce(loadVariable(v));
    }
    // Without a component context there are no component names to ask for; what remains is the
    // enclosing object, if there is one.
    if (!hasComponentContext()) {
        if (Expr* member = enclosingObjectMember(name, at))
            return produce(member);
        reportError(at, "Undeclared identifier");
        return produce(errorValue());
    }
    // A non-null answer may itself be an error value that has already been dealt with. Null means
    // the name was not recognised, and the steps below decide between "undeclared" and "cannot
    // tell yet".
    if (Expr* named = componentName(node, name, at))
        return produce(named);
    // Undeclared is a claim that no such name exists, so it is made only when the services can
    // answer for every name.
    if (m_unit && m_unit->services && m_unit->services->answersAllScriptNames()) {
        reportError(at, "Undeclared identifier");
        return produce(errorValue());
    }
    return produce(componentServiceMissing(at, "Names of the enclosing component in script code"));
}

// Asks the component services what a plain name means and turns the answer into an expression.
// ObjectId and ElementType give the object itself, BaseProperty gives a property read on it, and
// Member and Declaration go to compoundCell. Null tells the visitor that the name is still
// unknown.
Expr* Codegen::componentName(const AST::IdentifierExpression* node, const KString& name, SourceLocation at)
{
    ComponentServices* services = m_unit ? m_unit->services : nullptr;
    if (!services)
        return nullptr;
    // Conditions and root event handlers run without an object.
    const int32_t kind = m_function ? m_function->functionKind : BodyKind::Binding;
    // Passed along so that the services know whether the body has an object of its own while they
    // resolve the name. A missing function counts as a binding, which has one.
    const bool withThis = !(kind == BodyKind::Condition || kind == BodyKind::EventCondition ||
        kind == BodyKind::RootHandler || kind == BodyKind::AwaitingRootHandler);
    ComponentServices::ScriptNameAnswer answer;
    if (!services->resolveScriptNameText(node, name, withThis, answer))
        return nullptr;
    using Answer = ComponentServices::ScriptNameAnswer;
    switch (answer.kind) {
    case Answer::ObjectId:
    case Answer::ElementType:
    case Answer::BaseProperty: {
        // A name the component knows but cannot reach yet (its object is not
        // laid out): refuse loudly rather than read nothing.
        if (!answer.object) {
            reportError(at, "Internal error: no object reference for '" + name + "'");
            return errorValue();
        }
        // A property of the base object is written without a receiver, so one is supplied: the
        // object takes the name "this" and the written name becomes the member. For the other two
        // kinds the written name is the object's own.
        const bool property = answer.kind == Answer::BaseProperty;
        ResolvedName* object = m_function->make<ResolvedName>();
        object->resolution = Resolution::ObjectName;
        // name itself, not a copy: a raw view of a narrowed code keeps its mark.
        object->name = property ? m_function->intern(KString::fromLiteral("this")) : m_function->intern(name);
        object->loc = at;
        // The object reference is stored in the pointer field as it stands, marked by the
        // ObjectName resolution. Code that expects a LibraryRecord in target must not read it.
        object->target = reinterpret_cast<const void*>(uintptr_t(answer.object));
        object->setType(Typed::object(answer.metaObject));
        if (!property)
            return object;
        // The name was recognised but its description is incomplete. The body is marked as failed
        // without a message here.
        if (!answer.property || !answer.metaObject) {
            m_failed = true;
            return errorValue();
        }
        Member* member = m_function->member(object, name, false, at);
        return propertyMember(member, answer.metaObject, answer.property);
    }
    case Answer::Member:
    case Answer::Declaration:
        return compoundCell(answer, name, at);
    default:
        return nullptr;
    }
}

// Makes a member expression for a name stored in a slot of an object: a captured variable
// (Declaration) or a formal (Member). The object becomes the base and a small property record made
// on the spot describes the slot. Checks run before anything is built, so a refused name leaves no
// half-made expression behind.
Expr* Codegen::compoundCell(const ComponentServices::ScriptNameAnswer& answer, const KString& name, SourceLocation at)
{
    using Answer = ComponentServices::ScriptNameAnswer;
    const bool declaration = answer.kind == Answer::Declaration;
    // A declaration without its variable cannot be captured. When its type is already an error the
    // body fails without a message, so that one mistake does not produce a second, misleading one.
    if (declaration && !answer.variable) {
        if (answer.type.kind == TypeKind::Error) {
            m_failed = true;
            return errorValue();
        }
        reportError(at, "Variable cannot be captured");
        return errorValue();
    }
    // The position test applies to captured variables; a formal is not checked, as it has no
    // Variable here.
    if (declaration && !answer.variable->isVisibleAt(at.offset)) {
        reportError(at, "Variable is not accessible here");
        return errorValue();
    }
    // Both parts are needed to address the cell, and zero counts as missing for the slot as well
    // as for the object.
    if (!answer.object || !answer.slot) {
        reportError(at, "Internal error: no object reference for '" + name + "'");
        return errorValue();
    }
    ResolvedName* object = m_function->make<ResolvedName>();
    object->resolution = Resolution::ObjectName;
    // The base is labelled with a fixed word, while the name written in the script goes to the
    // member made from it below.
    object->name = m_function->intern(KString::fromLiteral(declaration ? "captured" : "formal"));
    object->loc = at;
    object->target = reinterpret_cast<const void*>(uintptr_t(answer.object));
    object->setType(Typed::object(answer.metaObject));
    // The cell is described the way a property is, so that reads and writes
    // go through its dispatcher like any member's.
    auto* cell = pool()->make<MetaObject::PropertyData>();
    // The slot takes the place of a property's offset and the dispatcher that of its handle
    // operations. No type word is filled in, so this record must not go through propertyMember,
    // which decodes one; the type is taken from the answer instead.
    cell->offset = answer.slot;
    cell->handleOps = answer.dispatcher;
    cell->flags = MetaObject::PropertyData::ValueProperty;
    // The declaration flag is also the assignable flag: a captured variable can be written to, a
    // formal can only be read.
    Member* member = m_function->member(object, name, declaration, at);
    member->memberKind = MemberKind::MetaProperty;
    member->slotMember = 1;
    member->property = cell;
    member->setType(answer.type);
    return member;
}

bool Codegen::hasComponentContext() const
{
    // A body without a function counts as having no component context, so callers need not test
    // m_function first.
    return m_function && !m_function->hasNoComponentContext();
}

Expr* Codegen::enclosingObjectMember(const KString&, SourceLocation location)
{
    // The members of the object a body belongs to are the component
    // compiler's to look up: refuse loudly rather than call a name undeclared.
    if (!m_enclosingObject)
        return nullptr;
    return componentServiceMissing(location, "Members of the enclosing object in script code");
}

bool Codegen::visit(AST::ThisExpression* node)
{
    return produce(selfReference(node, node->thisLocation, "this"));
}

bool Codegen::visit(AST::ParentExpression* node)
{
    return produce(selfReference(node, node->parentLocation, "parent"));
}

// Shared by this and parent. The kind of body is checked before the services are asked, because
// conditions and root handlers are refused whatever the component would answer, each with its own
// message. Success gives an ObjectName expression typed by the object's meta-object.
Expr* Codegen::selfReference(const AST::Node* node, SourceLocation location, const char* word)
{
    const int32_t kind = m_function ? m_function->functionKind : BodyKind::Binding;
    const KString quotedWord = KString::fromLiteral("'") + KString::fromCString(word) + "'";
    if (kind == BodyKind::Condition || kind == BodyKind::EventCondition) {
        reportError(location, "Invalid use of " + quotedWord + " in condition expression");
        return errorValue();
    }
    if (kind == BodyKind::RootHandler || kind == BodyKind::AwaitingRootHandler) {
        reportError(location, "Invalid use of " + quotedWord + " in root event handler");
        return errorValue();
    }
    (void)node;
    // The first letter alone tells the two words apart, so word must be exactly "this" or
    // "parent".
    const bool parent = word[0] == 'p';
    ComponentServices* services = m_unit ? m_unit->services : nullptr;
    ComponentServices::ScriptNameAnswer answer;
    // With no services the answer is Unknown, which ends in the "not supported yet" message below
    // and not in a claim that the word is wrong here.
    const ComponentServices::SelfAnswer self =
        services ? services->resolveSelf(parent, answer) : ComponentServices::SelfAnswer::Unknown;
    switch (self) {
    case ComponentServices::SelfAnswer::StaticContext:
        reportError(location, "Invalid use of " + quotedWord + " in static context");
        return errorValue();
    case ComponentServices::SelfAnswer::NoParent:
        reportError(location, "Invalid use of 'parent' in a root element context");
        return errorValue();
    case ComponentServices::SelfAnswer::Found:
        break;
    default:
        return componentServiceMissing(location, parent ? "'parent' in script code" : "'this' in script code");
    }
    // Known but not reachable (not laid out): refuse loudly, no code.
    if (!answer.object) {
        reportError(location, "Internal error: no object reference for " + quotedWord);
        return errorValue();
    }
    ResolvedName* object = m_function->make<ResolvedName>();
    object->resolution = Resolution::ObjectName;
    object->name = m_function->intern(KString::fromCString(word));
    object->loc = location;
    object->target = reinterpret_cast<const void*>(uintptr_t(answer.object));
    object->setType(Typed::object(answer.metaObject));
    return object;
}

// Resolves a leading-dot name against the type the surrounding code expects. With an enumeration
// expected, .Center becomes the constant for its Center case. An expected type is therefore
// required, and the written name alone is not searched anywhere else.
bool Codegen::visit(AST::ContextualIdentifierExpression* node)
{
    const KString name = node->name.toString();
    const Typed* contextual = m_context.expectedType;
    if (!contextual || contextual->kind == TypeKind::Undefined) {
        reportError(node,
            "Member '" + name +
                "' cannot be resolved without a contextual type. Use qualified name "
                "instead.");
        return produce(errorValue());
    }
    // An expected type that is itself an error says nothing about the name, so the body is marked
    // as failed without blaming the member.
    if (contextual->kind == TypeKind::Error) {
        m_failed = true;
        return produce(errorValue());
    }
    // Null is passed for the namespace because no type name was written; objectStaticMember then
    // makes one from the type.
    if (Expr* member = lookupStaticMember(*contextual, name, node->identifierLocation, nullptr))
        return produce(member);
    reportError(node, "'" + name + "' is not a member of '" + typeText(*contextual) + "'");
    return produce(errorValue());
}

// ---- Member access a.b ----

bool Codegen::visit(AST::FieldMemberExpression* node)
{
    // The links of a dotted chain, outermost first; their bases are
    // translated innermost first in this loop.
    std::vector<AST::FieldMemberExpression*> links;
    // For a.b.c this collects .c and then .b, so links[0] is the outermost link and
    // links.back()->base is the expression a. The walk stops at the first node that is not a
    // member access. A loop in place of recursion keeps long chains from using up the stack.
    for (AST::Node* n = node; n && n->kind == AST::Node::Kind_FieldMemberExpression;) {
        auto* link = static_cast<AST::FieldMemberExpression*>(n);
        links.push_back(link);
        n = link->base;
    }
    // A copy, because evaluating the base and the links overwrites m_context. The caller's mode,
    // flag and write-back are needed again for the outermost link.
    const ValueContext caller = m_context;
    const bool target = caller.mode == TargetMode && caller.writeBack;
    const size_t count = links.size();

    // The context for a part below the outermost link. Inside a target, the write-back depth grows
    // with the distance from the top: if the caller's depth is 0 in a.b.c, then .c has 0, .b has 1
    // and a has 2. Outside a target it is a plain default context, so the caller's flag does not
    // reach inner links.
    auto innerContext = [&](size_t depthFromTop) {
        ValueContext c;
        if (target) {
            c.mode = TargetMode;
            c.writeBack = caller.writeBack;
            c.writeBackDepth = caller.writeBackDepth + uint32_t(depthFromTop);
        }
        return c;
    };

    // A dotted type path whose first part names no type itself ("Apple" of
    // "Apple.Feedback", a module's folder): the chain starts at its first
    // link that names one.
    size_t first = count;
    Expr* base = nullptr;
    const ValueContext saved = m_context;
    // Tried only when the head looks like a type yet names none, either as a library type or in
    // the component. Otherwise the ordinary evaluation below handles the head.
    if (AST::Node* head = links.back()->base; head && head->kind == AST::Node::Kind_IdentifierExpression) {
        const KString headName = static_cast<AST::IdentifierExpression*>(head)->name.toString();
        Typed ignored;
        if (isTypeLike(headName) && !VM::TypeDescriptor::findByName(headName) && !typeOfLink(head, ignored)) {
            // Goes from the innermost link outwards, so the shortest prefix that names a type
            // wins. For Apple.Feedback.x the links are x (0) and Feedback (1): k = 1 matches,
            // first becomes 1, and only x is left for the member loop.
            for (size_t k = count; k-- > 0;) {
                Typed nested;
                if (!isTypeLike(links[k]->name.toString()) || !typeOfLink(links[k], nested))
                    continue;
                base = typeNamespace(nested, links[k]->identifierLocation);
                first = k;
                break;
            }
        }
    }
    if (!base) {
        // The innermost base: evaluated as a target inside a target, else
        // without realisation, so that type names stay namespaces.
        ValueContext baseContext = innerContext(count);
        m_context = baseContext;
        if (links.back()->base)
            links.back()->base->accept(this);
        ValueContext baseOut = m_context;
        m_context = saved;
        // The insert index goes back to 0 after the base and again after each inner link. The
        // outermost link is left out of this, so whatever index it ends with stays for the caller.
        if (baseOut.writeBack)
            baseOut.writeBack->insertIndex = 0;
        // A base that gave no result is replaced by an error value, so that memberStep has an
        // expression to work on, and the failure is recorded here.
        base = baseOut.result ? baseOut.result : errorValue();
        if (!baseOut.result)
            m_failed = true;
    }

    // Runs from the innermost remaining link to the outermost, each result serving as the base of
    // the next. If the type path used up the whole chain, first is 0 and the namespace itself is
    // the result.
    for (size_t k = first; k-- > 0;) {
        ValueContext step = k == 0 ? caller : innerContext(k);
        // Must be set before the call: memberStep and propertyMember read the mode, flag and
        // write-back depth from m_context, not from arguments.
        m_context = step;
        Expr* value = memberStep(links[k], base);
        m_context = saved;
        if (k > 0 && step.writeBack)
            step.writeBack->insertIndex = 0;
        base = value;
    }
    // The caller's context has to be back in place before produce, since the result belongs to the
    // caller and not to the last step.
    m_context = caller;
    return produce(base);
}

// Tells whether a node names a type, and which one. Live services are asked when there is a
// component context; with no services at all, the type stored by the compiler is used. Services
// without a component context give false, without falling back to the stored types.
bool Codegen::typeOfLink(AST::Node* node, Typed& type)
{
    ComponentServices* services = m_unit ? m_unit->services : nullptr;
    if (services && hasComponentContext())
        return services->resolveTypeName(node, type);
    if (!services && m_unit && m_unit->compiler) {
        type = m_unit->compiler->typedOfNode(node);
        return type.kind != TypeKind::Undefined;
    }
    return false;
}

// Translates one link on an already translated base. The kind of base picks the path: namespaces
// look for types and static members, type-like names on objects look for attached objects, JSON
// values take the name as a key, and the rest goes to memberAccess. Nothing here returns null;
// failures come back as expressions of error type.
Expr* Codegen::memberStep(AST::FieldMemberExpression* link, Expr* base)
{
    const KString name = link->name.toString();
    const SourceLocation at = link->identifierLocation;
    const Typed baseType = base->type();
    // An error further down the chain is passed upwards without another message, so a.b.c with a
    // bad b reports b alone.
    if (baseType.kind == TypeKind::Error) {
        m_failed = true;
        return errorValue();
    }
    if (name.isEmpty()) {
        m_failed = true;
        return errorValue();
    }

    // The whole link is tried as a type path before its last name is looked up as a member, so a
    // nested type hides a static member of the same name.
    if (Namespace* ns = base->asNamespace()) {
        // A dotted type path (A.B): the component resolved the whole link
        // as a type reference, such as an element or an enumeration
        // declared in a component.
        Typed nested;
        ComponentServices* services = m_unit ? m_unit->services : nullptr;
        if (isTypeLike(name) && services && hasComponentContext() && services->resolveTypeName(link, nested))
            return typeNamespace(nested, at);
        if (isTypeLike(name) && !services && m_unit && m_unit->compiler) {
            nested = m_unit->compiler->typedOfNode(link);
            if (nested.kind != TypeKind::Undefined)
                return typeNamespace(nested, at);
        }
        if (Expr* found = namespaceMember(ns, name, at))
            return found;
        const KString owner = ns->namespaceKind == NamespaceKind::Library && ns->libraryIndex == AutotestNamespace
            ? KString::fromLiteral("Autotest")
            : ns->nameText(m_unit ? &m_unit->irContext : nullptr);
        KString message = "'" + name + "' is not a member of namespace '" + owner + "'";
        if (ns->namespaceKind == NamespaceKind::Type && ns->namedType.kind == TypeKind::Object &&
            ns->namedType.metaObject() && ns->namedType.metaObject()->findProperty(name)) {
            message += "; did you mean 'this." + owner + "." + name + "'?";
        }
        reportError(at, message);
        return errorValue();
    }

    const bool jsonBase = baseType.kind == TypeKind::Value && baseType.a == JsonTypeId;
    if (isTypeLike(name) && (jsonBase || baseType.kind == TypeKind::Object)) {
        if (jsonBase) {
            // The written .Name is to become ["Name"]. The correction runs from the dot to the end
            // of the name: with the dot at 4 and a four-letter name at 5, end is 9 and five
            // characters are replaced.
            const KString replacement = "[\"" + name + "\"]";
            Helium::Error error =
                errorAt(unitPath(), at, "Invalid JSON property literal; did you mean " + replacement + "?");
            const SourceLocation dot = link->dotLocation;
            const uint32_t end = at.offset + at.length;
            error.addCorrection(dot.offset, end - dot.offset, replacement);
            // The error goes straight into the diagnostics because it carries a correction, so the
            // failure mark has to be set by hand.
            m_diagnostics.push_back(error);
            m_failed = true;
            return errorValue();
        }
        // A registered type with an attached type (item.Row, item.StackView):
        // the base's attached object of that type, made on first use; a
        // member after it is an ordinary member of the attached class.
        const ComponentType* owner = ComponentTypeRegistry::instance()->find(name);
        const ComponentType* attached = owner ? owner->attachedType : nullptr;
        // All three parts are required: the attached type, a meta-object to give the expression
        // its type, and a function to make the object. A registered type lacking one of them ends
        // in the "No member named" error below.
        if (attached && attached->metaObject && attached->attachedObject) {
            Builtin* object = m_function->make<Builtin>();
            object->code = BuiltinCode::Attached;
            // The base is put into a temporary first, so that the builtin works on a value already
            // computed.
            object->first = toTemp(base);
            object->integer = attached->index;
            object->loc = at;
            object->setType(Typed::object(attached->metaObject));
            return toTemp(construction(object));
        }
        // A program's own component with an attached-object definition: the
        // base's instance of that definition, made on first use.
        ComponentServices* services = m_unit ? m_unit->services : nullptr;
        // Asked only for names that are not registered types; a registered type therefore hides an
        // attached component of the same name.
        if (!owner && services && hasComponentContext()) {
            ComponentServices::AttachedAnswer answer;
            const int32_t found = services->resolveAttachedComponent(link, answer);
            // Unsupported and not found are kept apart: the first says the question cannot be
            // answered yet, while the second falls through to the message that no such member
            // exists.
            if (found == ComponentServices::Unsupported)
                return componentServiceMissing(at, "Attached components in script code");
            if (found == ComponentServices::Found) {
                Builtin* object = m_function->make<Builtin>();
                object->code = BuiltinCode::AttachedComponent;
                object->first = toTemp(base);
                object->reference = reinterpret_cast<const void*>(uintptr_t(answer.record));
                object->word = answer.metaReference;
                object->loc = at;
                object->setType(Typed::object(answer.metaObject));
                return toTemp(construction(object));
            }
        }
        reportError(at, "No member named '" + name + "' in '" + typeText(baseType) + "'");
        return errorValue();
    }

    if (jsonBase) {
        // The flag of the outermost link's context decides between the two meanings of a name on a
        // JSON value. With 1, a library function of that name is preferred and a key is the
        // fallback; otherwise the function table is not consulted, so a key that shares a
        // function's name stays readable.
        if (m_context.flag == 1) {
            ensureLibrary();
            const auto& members = VM::nativeMemberTable();
            for (uint32_t i = 0; i < members.size(); ++i) {
                const NativeMember& e = members[int32_t(i)];
                if (!nameIs(e.name, name) || !ownedByInstanceOf(e, baseType))
                    continue;
                Member* m = m_function->member(toTemp(base), name, false, at);
                m->memberKind = MemberKind::LibraryFunction;
                const LibraryRecord* record = libraryRecord(int32_t(i), VM::memberName(e));
                m->property = record;
                m->setType(Typed::callable(record));
                return m;
            }
        }
        // A name becomes a subscript with a string key, and the result is JSON again. Whether the
        // key exists is not checked at compile time, so a misspelt key gives no message here.
        Subscript* key = m_function->subscript(toTemp(base), toTemp(m_function->string(name)), at);
        key->setType(Typed::value(JsonTypeId));
        // An inner part of a target is worked on as a copy. In data.a.b = 1, with a caller depth
        // of 0, .a has depth 1: its value is moved into a temporary, and the pair is recorded in
        // writeBack so that the changed copy can be stored again. Then .b, at depth 0, is returned
        // as the key itself.
        if (m_context.mode == TargetMode && m_context.writeBack && m_context.writeBackDepth > 0) {
            Temp* copy = newTemp(key->type(), key->isAssignable());
            emitMove(copy, key);
            m_context.writeBack->move(key, copy);
            return copy;
        }
        return key;
    }
    return memberAccess(base, name, at);
}

// Looks up a name after a namespace. A type's namespace goes to the static lookup; a library
// namespace tries nested namespaces, properties, functions and constants, in that order. Null
// leaves the message to memberStep, which knows how to name the owner.
Expr* Codegen::namespaceMember(Namespace* ns, const KString& name, SourceLocation location)
{
    if (ns->namespaceKind == NamespaceKind::Type)
        return lookupStaticMember(ns->namedType, name, location, ns);
    const uint32_t id = ns->libraryIndex;
// One test for each row again, this time for the rows whose parent is this namespace, so a nested
// name such as A.B yields a namespace that the next link can search.
#define KIVO_CODEGEN_NESTED_ROW(rowId, parentKind, shortName, qualifiedName)                                           \
    if (parentKind == int(id) && name == KString::fromLiteral(shortName))                                              \
        return libraryNamespace(rowId, location);
    KIVO_IR_LIBRARY_NAMESPACES(KIVO_CODEGEN_NESTED_ROW)
#undef KIVO_CODEGEN_NESTED_ROW
    ensureLibrary();
    const auto& properties = VM::propertyTable();
    for (uint32_t i = 0; i < properties.size(); ++i) {
        const NativeProperty& p = properties[int32_t(i)];
        if (!ownedByNamespace(p, id) || !nameIs(p.name, name))
            continue;
        // A namespace property has no receiver, so it becomes a resolved name with its table row,
        // where lookupNativeMember would build a member on a base.
        ResolvedName* r = m_function->make<ResolvedName>();
        r->resolution = Resolution::LibraryProperty;
        r->name = m_function->intern(name);
        r->loc = location;
        r->target = libraryRecord(int32_t(i), VM::propertyName(p));
        r->index = int32_t(i);
        r->setType(nativeSignatureType(p.typeWord));
        return r;
    }
    const auto& members = VM::nativeMemberTable();
    for (uint32_t i = 0; i < members.size(); ++i) {
        const NativeMember& e = members[int32_t(i)];
        if (ownedByNamespace(e, id) && nameIs(e.name, name))
            return callableName(int32_t(i), name, location);
    }
    const auto& constants = VM::constantTable();
    for (uint32_t i = 0; i < constants.size(); ++i) {
        const NativeConstant& c = constants[int32_t(i)];
        // Constants with an owner type belong to that type and are found by lookupStaticMember;
        // here the owner type must be 0.
        if (c.ownerType != 0 || !ownedByNamespace(c, id) || !nameIs(c.name, name))
            continue;
        Const* k = m_function->number(c.value, location);
        k->setType(Typed::value(c.valueType));
        return k;
    }
    return nullptr;
}

// Ordinary member access on a value. Objects use their meta-object; enumerations, values, tasks,
// arrays and dictionaries use the library tables. Failure is reported here and gives a member of
// error type, so the result is not null.
Expr* Codegen::memberAccess(Expr* base, const KString& name, SourceLocation location)
{
    const Typed type = base->type();
    // For these kinds of base nothing is looked up: the member takes over the type of its base.
    if (type.kind == TypeKind::Namespace || type.kind > TypeKind::Var) {
        Member* m = m_function->member(base, name, false, location);
        m->setType(type);
        return m;
    }
    // Keeps the base from being evaluated again when the member is used more than once. A
    // temporary is already such a value, and a named object can stay as it is.
    if (!base->asTemp() && !base->asResolvedNameOfKind(Resolution::ObjectName))
        base = toTemp(base);
    // On an object this name stands for the object itself, so no member is made. It is tested
    // before the property lookup and therefore wins over a property of that name.
    if (type.kind == TypeKind::Object && name == Names::DollarThis)
        return base;
    switch (type.kind) {
    case TypeKind::Object: {
        const MetaObject* meta = type.metaObject();
        const MetaObject::PropertyData* property = meta ? meta->findProperty(name) : nullptr;
        if (property) {
            Member* m = m_function->member(base, name, false, location);
            return propertyMember(m, meta, property);
        }
        break;
    }
    case TypeKind::Enum:
    case TypeKind::Value:
    case TypeKind::Task:
    case TypeKind::Array:
    case TypeKind::Dictionary: {
        if (type.kind == TypeKind::Enum) {
            const EnumType* record = type.enumRecord();
            // Turns isX on an enumeration into a comparison with its case X: isActive becomes base
            // == Active. The length test keeps a bare "is" from being looked up as an empty case
            // name. If no case matches, the name goes on as an ordinary member.
            if (record && name.length() > 2 && name.at(0).ucs == 'i' && name.at(1).ucs == 's') {
                bool found = false;
                const int value = record->valueForName(name.mid(2), &found);
                if (found) {
                    Const* c = m_function->number(value);
                    c->setType(type);
                    return binaryOp(BinopCode::Equal, base, c, location);
                }
            }
            // Flag sets do not get the library members of enumerations; leaving the switch here
            // leads to the error below.
            if (record && record->isFlagSet())
                break;
        }
        if (Expr* found = lookupNativeMember(base, type, name, location))
            return found;
        // A url also offers the members of a string. The url's own members were tried first and
        // win; the base expression keeps its url type.
        if (type.kind == TypeKind::Value && type.a == UrlTypeId) {
            if (Expr* found = lookupNativeMember(base, Typed::value(StringTypeId), name, location))
                return found;
        }
        break;
    }
    default:
        break;
    }
    // A base of error type gets no further message, though the body is still marked as failed
    // below.
    if (type.kind != TypeKind::Error) {
        KString message = "No member named '" + name + "' in '" + typeText(type) + "'";
        KString suggestion;
        if (type.kind == TypeKind::Object && type.metaObject())
            suggestion = Helium::closestPropertyName(type.metaObject(), name, 2, MetaObject::AnyComponent);
        if (!suggestion.isEmpty()) {
            // Names starting with a letter or digit are quoted and others are not: "width" is
            // shown in quotes, "_width" without.
            message += startsWithLetterOrDigit(suggestion) ? "; did you mean '" + suggestion + "'?"
                                                           : "; did you mean " + suggestion + "?";
            Helium::Error error = errorAt(unitPath(), location, message);
            // The correction covers the member's name alone, leaving the base and the dot as
            // written.
            error.addCorrection(location.offset, location.length, suggestion);
            m_diagnostics.push_back(error);
        } else {
            m_diagnostics.push_back(errorAt(unitPath(), location, message));
        }
    }
    m_failed = true;
    // The failed member keeps its base and name but has the error type; a following link sees that
    // type in memberStep and stops without a second message.
    Member* m = m_function->member(base, name, false, location);
    m->setType(Typed(TypeKind::Error));
    return m;
}

// Fills in a member from a property record: type, access, index and whether it can be assigned.
// Static members, ordinary members and properties of the base object come through here. The record
// must be a MetaObject::PropertyData, since the untyped pointer is cast without a check. The
// member passed in is returned, or a copy of it inside a target.
Expr* Codegen::propertyMember(Member* member, const MetaObject* meta, const void* record)
{
    (void)meta;
    const auto* property = static_cast<const MetaObject::PropertyData*>(record);
    const uint32_t flags = property->flags;
    const bool function = flags & MetaObject::PropertyData::Method;
    // The mask covers a field, so its whole value is compared with ObjectValue; testing for
    // non-zero would accept other values too.
    const bool object = (flags & MetaObject::PropertyData::ObjectMask) == MetaObject::PropertyData::ObjectValue;
    const bool list = flags & MetaObject::PropertyData::List;
    const IR::CompilerContext context = m_unit ? m_unit->irContext : IR::CompilerContext();
    // Type words are decoded against the compiler's image. Without a compiler the view stays as it
    // was constructed, and decoding may fail, which is why the result is checked before its value
    // is used.
    Helium::TypeWords::ImageView image;
    if (m_unit && m_unit->compiler) {
        image.data = m_unit->compiler->image().dataPointer();
        image.size = m_unit->compiler->image().size();
    }
    KResult<Typed> type = function ? Helium::TypeWords::closureType(pool(), context, image, property)
                                   : Helium::TypeWords::propertyType(pool(), context, image, property);
    // Methods, objects and lists can be used whatever their type word says. A value property
    // depends on the accessible mark of its value type, and a record that is none of these is
    // refused.
    bool accessible = function || object || list;
    if (!accessible && (flags & MetaObject::PropertyData::ValueProperty)) {
        // A type word that points at a type sequence (an enumeration of the
        // program) names no value type itself: the decoded type does.
        const bool sequence = (property->typeWord & 3) == 1;
        // Count stands for "no type": it is one past the last valid id, so a sequence that could
        // not be decoded fails the range test below, and the descriptor table is not read out of
        // bounds.
        const uint32_t id = sequence ? (type.ok() ? type.value().valueTypeId() : uint32_t(VM::TypeDescriptor::Count))
                                     : property->typeId();
        accessible = id < uint32_t(VM::TypeDescriptor::Count) && VM::TypeDescriptor::at(id).accessible;
    }
    const KString name = member->name ? *member->name : KString();
    if (!accessible) {
        // The member goes back with the error type and without its property record, so later steps
        // must look at the type before using it.
        reportError(member->loc, "Special property '" + name + "' is not accessible");
        member->setType(Typed(TypeKind::Error));
        return member;
    }
    member->memberKind = MemberKind::MetaProperty;
    member->property = property;
    member->propertyIndex = int32_t(property->index);
    // For methods, objects and lists a failed decoding has not been caught above; it shows up here
    // as the error type, without a message.
    member->setType(type.ok() ? type.value() : Typed(TypeKind::Error));
    const bool readOnly = flags & MetaObject::PropertyData::ReadOnly;
    // Methods cannot be assigned. A list needs bit 4 of its flags as well as not being read-only,
    // and other properties need only the latter. This replaces the false that most callers passed
    // when they made the member.
    if (function)
        member->assignable = 0;
    else if (list)
        member->assignable = (flags & 4) && !readOnly;
    else
        member->assignable = !readOnly;
    // The same copy and write-back as for JSON keys. In item.font.bold = true, with a caller depth
    // of 0, font is at depth 1: it is read into a temporary, bold is set there, and the recorded
    // pair lets the whole value be stored again. Methods and lists are left as members. The move
    // must be emitted before the copy is handed out.
    if (m_context.mode == TargetMode && m_context.writeBack && m_context.writeBackDepth > 0 && !function && !list) {
        Temp* copy = newTemp(member->type(), member->isAssignable());
        emitMove(copy, member);
        m_context.writeBack->move(member, copy);
        return copy;
    }
    return member;
}

// ---- Parentheses and error nodes ----

bool Codegen::visit(AST::NestedExpression* node)
{
    // The inner expression is visited in the current context, so its mode and expected type pass
    // through the parentheses unchanged.
    if (node->expression)
        node->expression->accept(this);
    // An inner expression that ended in another outcome has no value to check here, so the context
    // is left as it is.
    if (m_context.outcome != ValueOutcome)
        return false;
    Expr* result = m_context.result;
    if (!result) {
        m_failed = true;
        return produce(errorValue());
    }
    // Parentheses must hold a value. A type name such as (Item) yields a namespace and is refused,
    // as are property references, callables and Var, so a name and its member cannot be separated
    // by parentheses.
    const int32_t kind = result->kind;
    if (kind == TypeKind::PropRef || kind == TypeKind::Namespace || kind == TypeKind::Callable ||
        kind == TypeKind::Var) {
        reportError(node->expression, "Non-value type '" + typeText(result->type()) + "'");
        return produce(errorValue());
    }
    // The inner visit has already placed its result in m_context, so producing it again is not
    // needed.
    return false;
}

bool Codegen::visit(AST::PlaceholderExpression* node)
{
    // A placeholder parses as an expression but has no value to compile, so it is an error
    // wherever it is reached; the error value lets the surrounding expression go on being checked.
    reportError(node->placeholderLocation, "placeholder:Expression required");
    return produce(errorValue());
}

bool Codegen::visit(AST::UserExpression* node)
{
    reportError(node->userLocation, "User code expression not allowed");
    return produce(errorValue());
}

bool Codegen::visit(AST::ErrorLiteral*)
{
    // Fails without a message of its own, unlike the two nodes above.
    m_failed = true;
    return produce(errorValue());
}

} // namespace Ruda
