/*
 * Finds the type names used in a unit and ties each to a TypeReference, so equal names with the
 * same resolution can share one. The ResolveSilverTypeNames visitors handle syntax nodes and hand
 * names to the derived class through self()->reference. ResolveTypeNames walks the IR, keeps the
 * current name scope in m_scope, and enters script syntax where a type name may occur.
 * ResolveCompilerTypeNames works on syntax alone and keeps its results in m_nodeTypes for
 * referenceOf; in completion mode it builds its own tree of records. Set the program and pool, or
 * the scope owner, through run before using its results.
 */
#include "compiler/components/resolve_type_names.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/script_globals.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/parser/lexer.h"
#include "vm/object/memory_pool.h"

#include <algorithm>

namespace Helium {

using namespace Silver::AST;

namespace {

bool isPlaceholderText(KStringRef text)
{
    const KString& placeholder = Silver::Lexer::placeholderText();
    return text == KStringRef(&placeholder, 0, placeholder.length());
}

// Collects from first up to and including last; a null last means the rest of the name.
std::vector<KStringRef> partsOf(const UiQualifiedId* first, const UiQualifiedId* last)
{
    std::vector<KStringRef> parts;
    for (const UiQualifiedId* part = first; part; part = part->next) {
        parts.push_back(part->name);
        if (part == last)
            break;
    }
    return parts;
}

} // namespace

// The syntax half

template <class T>
bool ResolveSilverTypeNames<T>::visit(UiEventHandler* node)
{
    // In the at-form only the body is scanned, and returning false keeps the visitor from
    // descending into the node's other children. The other form scans the target here and leaves
    // the rest to the normal walk.
    if (node->isAtForm) {
        scan(node->body);
        return false;
    }
    scan(node->targetExpression);
    return true;
}

template <class T>
bool ResolveSilverTypeNames<T>::visit(IdentifierExpression* node)
{
    if (IR::isTypeNamePart(node->name))
        self()->reference(&node->name, 1, node);
    return true;
}

template <class T>
bool ResolveSilverTypeNames<T>::visit(FieldMemberExpression* node)
{
    if (!IR::isTypeNamePart(node->name))
        return true;
    // The chain of type-name members ending at node, innermost first.
    std::vector<Node*> chain{node};
    // In "a.B.C", with B and C as type parts, the walk starts at C, puts B in front of it and
    // stops at a. The parts are then B, C, and base is left pointing at a.
    std::vector<KStringRef> parts{node->name};
    Node* base = node->base;
    while (base) {
        if (base->kind == Node::Kind_FieldMemberExpression &&
            IR::isTypeNamePart(static_cast<FieldMemberExpression*>(base)->name)) {
            auto* member = static_cast<FieldMemberExpression*>(base);
            chain.insert(chain.begin(), member);
            parts.insert(parts.begin(), member->name);
            base = member->base;
            continue;
        }
        if (base->kind == Node::Kind_IdentifierExpression &&
            IR::isTypeNamePart(static_cast<IdentifierExpression*>(base)->name)) {
            chain.insert(chain.begin(), base);
            parts.insert(parts.begin(), static_cast<IdentifierExpression*>(base)->name);
            // An identifier is the start of the chain, so clearing base records that nothing
            // remains to be scanned.
            base = nullptr;
        }
        break;
    }
    // Each link maps to the reference of the chain up to it.
    for (size_t i = chain.size(); i > 0; --i)
        self()->reference(parts.data(), int(i), chain[i - 1]);
    // What precedes the chain, such as a call or a plain property, can contain type names of its
    // own. The false below prevents the links already handled from being visited again.
    if (base)
        scan(base);
    return false;
}

template <class T>
bool ResolveSilverTypeNames<T>::visit(DeclarationKind* node)
{
    if (!node->typeName)
        return true;
    const KStringRef first = node->typeName->name;
    // With the autotest option, Autotest is left without a reference. Only the first part is
    // tested, so longer names starting with it are skipped too.
    if ((self()->option() & IrProgramBuilder::AutotestOption) && first == "Autotest")
        return true;
    if (!IR::isTypeNamePart(first) || globalNamespace(first))
        return true;
    const std::vector<KStringRef> parts = partsOf(node->typeName, nullptr);
    self()->reference(parts.data(), int(parts.size()), node);
    return true;
}

template <class T>
bool ResolveSilverTypeNames<T>::globalNamespace(KStringRef name)
{
    const int length = name.length();
    // One previous answer is kept, which serves runs of the same name. Comparing the lengths first
    // also keeps the loop within m_keptName, since a longer name than the buffer holds is never
    // stored and so never matches.
    bool same = length == m_keptLength;
    for (int i = 0; same && i < length; ++i)
        same = name.at(i).unicode() == m_keptName[i];
    if (same)
        return m_keptGlobal;
    const bool global = Ruda::isGlobalNamespace(KString::fromRawData(name));
    // A name too long for the buffer is still answered, but the earlier kept answer stays in
    // place.
    if (length <= KeptNameLength) {
        for (int i = 0; i < length; ++i)
            m_keptName[i] = char16_t(name.at(i).unicode());
        m_keptLength = length;
        m_keptGlobal = global;
    }
    return global;
}

// The member templates are defined in this source file, so both users have to be instantiated here
// for other files to link against them. A further derived class needs its own line.
template class ResolveSilverTypeNames<ResolveTypeNames>;
template class ResolveSilverTypeNames<ResolveCompilerTypeNames>;

// The IR half

ResolveTypeNames::ResolveTypeNames(IrProgramBuilder* unit) : m_unit(unit), m_typeNameOffsets(unit->typeNameOffsets())
{
}

bool ResolveTypeNames::mayNameTypes(const Node* node) const
{
    // True means "may contain a type name", so it is the answer whenever nothing is known: without
    // an offset table, or below when the locations give no usable range. A wrong true costs a
    // walk; a wrong false would lose references.
    if (!m_typeNameOffsets)
        return true;
    // Every name of node's subtree is a token between its first and its last
    // location.
    const SourceLocation first = node->firstLocation();
    const SourceLocation last = node->lastLocation();
    // Widened to 64 bits before the addition so the sum cannot wrap.
    const uint64_t end = uint64_t(last.offset) + last.length;
    if (end <= first.offset)
        return true;
    // The binary search needs the offsets in ascending order. For a node covering 100 up to 140
    // and offsets 20 and 150, it lands on 150, which is not below 140, so the node is skipped. The
    // end is exclusive.
    const auto at = std::lower_bound(m_typeNameOffsets->begin(), m_typeNameOffsets->end(), first.offset);
    return at != m_typeNameOffsets->end() && *at < end;
}

void ResolveTypeNames::scanScript(Node* node)
{
    if (node && mayNameTypes(node))
        node->accept(this);
}

bool ResolveTypeNames::enterNode(Node* node)
{
    // Only statement lists are tested on the way down; other nodes are entered without a lookup,
    // as the check has a cost of its own.
    return node->kind != Node::Kind_StatementList || mayNameTypes(node);
}

int32_t ResolveTypeNames::option() const
{
    return m_unit->options();
}

TypeReference* ResolveTypeNames::findOrMake(
    IR::Program* program, MemoryPool* pool, IR::NameScope* scope, const KStringRef* parts, int count, RootMemo* memo)
{
    if (count <= 0)
        return nullptr;
    // Without a scope the lookup starts at the program's root scope. The memo key uses this
    // resolved scope, so the same first part in two scopes gets two entries.
    IR::NameScope* from = scope ? scope : program->rootScope;
    TypeReference* reference = nullptr;
    if (memo) {
        auto found = memo->find(RootKey{from, parts[0]});
        if (found != memo->end())
            reference = found->second;
    }
    if (!reference) {
        const KString first = parts[0].toString();
        const IR::NameScope::TypeHit hit = from ? from->findTypeOutward(first) : IR::NameScope::TypeHit();
        program->typeReferencesByName.forEachOf(first.hash(), [&](TypeReference* candidate) {
            // A name alone is not enough for sharing: the same first part can resolve to different
            // elements in different scopes, and those need separate references. Comparing the name
            // also rules out another name with the same hash.
            if (candidate->resolvedElement != hit.element || candidate->name != first)
                return false;
            reference = candidate;
            return true;
        });
        if (!reference) {
            reference = TypeReference::create(pool);
            reference->source = program->source;
            reference->name = first;
            reference->resolvedElement = hit.element;
            // An element takes precedence, so the enumeration is recorded only when no element was
            // found.
            reference->resolvedEnum = hit.element ? nullptr : hit.enumeration;
            // The scope is stored only for a name that resolved in it; an unresolved one is listed
            // with null.
            program->typeReferences.push_back({reference, hit.element || hit.enumeration ? from : nullptr});
            // Several references may share one hash, so the insertion must not replace an earlier
            // entry.
            program->typeReferencesByName.insertMulti(first.hash(), reference);
        }
        // The memo holds the reference of the first part only. Longer names start from it and walk
        // the children below.
        if (memo)
            memo->emplace(RootKey{from, parts[0]}, reference);
    }
    for (int i = 1; i < count; ++i) {
        // A child's name is its parent's, a dot and its last part.
        const int parentLength = reference->name.length();
        const KStringRef part = parts[i];
        TypeReference* child = nullptr;
        for (TypeReference* existing : reference->children) {
            // Compares the last part in place instead of building the joined name. Under "System",
            // of length 6, the part "Kivo" needs a child of length 6 + 1 + 4 = 11 whose text from
            // index 7 equals it.
            if (existing->name.length() == parentLength + 1 + part.length() &&
                KStringRef(&existing->name, parentLength + 1, part.length()) == part) {
                child = existing;
                break;
            }
        }
        reference = child ? child : reference->createChild(pool, part.toString());
    }
    return reference;
}

TypeReference* ResolveTypeNames::referenceFor(
    IR::Program* program, MemoryPool* pool, IR::NameScope* scope, UiQualifiedId* name, UiQualifiedId* last)
{
    const std::vector<KStringRef> parts = partsOf(name, last);
    TypeReference* reference = findOrMake(program, pool, scope, parts.data(), int(parts.size()));
    if (reference) {
        // A use site needs both ends of the name, so an open end is replaced by the last part.
        UiQualifiedId* end = last;
        if (!end)
            for (end = name; end && end->next; end = end->next) { }
        reference->addUseSite(pool, name, end);
        program->inlineComponentTypes.emplace(name, reference);
    }
    return reference;
}

TypeReference* ResolveTypeNames::reference(const KStringRef* parts, int count, const Node* key)
{
    TypeReference* found = findOrMake(m_unit->program(), m_unit->pool(), m_scope, parts, count, &m_roots);
    if (key && found) {
        // The script node is mapped to the reference, and the first node to name it is remembered;
        // later ones do not replace it.
        mapNode(key, found);
        if (!found->firstNamer)
            found->firstNamer = key;
    }
    return found;
}

TypeReference* ResolveTypeNames::referenceFor(UiQualifiedId* name, UiQualifiedId* last)
{
    // Names of up to 16 parts are gathered without a heap allocation. Counting goes on past the
    // array, so a name of 17 parts is noticed and gathered again into the vector.
    KStringRef parts[16];
    std::vector<KStringRef> more;
    int count = 0;
    UiQualifiedId* end = name;
    for (UiQualifiedId* part = name; part; part = part->next) {
        if (count < 16)
            parts[count] = part->name;
        ++count;
        end = part;
        if (part == last)
            break;
    }
    const KStringRef* all = parts;
    if (count > 16) {
        more = partsOf(name, last);
        all = more.data();
    }
    TypeReference* reference = findOrMake(m_unit->program(), m_unit->pool(), m_scope, all, count, &m_roots);
    if (reference) {
        reference->addUseSite(m_unit->pool(), name, end);
        m_unit->program()->inlineComponentTypes.emplace(name, reference);
    }
    return reference;
}

void ResolveTypeNames::mapNode(const Node* node, TypeReference* reference)
{
    IR::Program* program = m_unit->program();
    // Only expression nodes raise the counter; a declaration kind is mapped without being counted.
    if (node->kind == Node::Kind_IdentifierExpression || node->kind == Node::Kind_FieldMemberExpression)
        ++program->scriptTypeNames;
    program->inlineComponentTypes.emplace(node, reference);
}

void ResolveTypeNames::scanName(const IR::NamedBase& name)
{
    UiQualifiedId* node = name.id;
    while (node) {
        if (!IR::isTypeNamePart(node->name)) {
            node = node->next;
            continue;
        }
        // Each unbroken run of type parts becomes one reference. In "a.B.C.d", with B and C as
        // type parts, a is passed over, B.C is referenced once and the walk goes on at d.
        UiQualifiedId* last = node;
        while (last->next && IR::isTypeNamePart(last->next->name))
            last = last->next;
        referenceFor(node, last);
        node = last->next;
    }
}

bool ResolveTypeNames::visit(IR::Program* program)
{
    IR::NameScope* saved = m_scope;
    // A program without roots leaves the scope null, and findOrMake then uses the root scope. The
    // children are visited by hand, hence the false, so that the old scope can be put back after
    // them.
    m_scope = program->roots.empty() ? nullptr : program->roots.front()->scope;
    program->visitChildren(this);
    m_scope = saved;
    return false;
}

bool ResolveTypeNames::visit(IR::Object* object)
{
    IR::NameScope* saved = m_scope;
    // The element's own type is resolved before m_scope moves to the object's scope, so it is
    // looked up from where the element stands and not from inside it. Objects that already have a
    // reference are not linked a second time.
    if (object->kind == IR::Object::Typed && !object->typeReference && object->node && object->node->typeName &&
        !object->asGroupProperty()) {
        UiQualifiedId* name = object->node->typeName;
        TypeReference* reference = referenceFor(name);
        object->typeReference = reference;
        // The objects of one type form a list linked through nextOfType, appended at the tail so
        // they stay in visiting order. The name has at least one part here, so the reference is
        // not null.
        TypeReference::ObjectList& list = reference->objects;
        if (list.tail)
            list.tail->nextOfType = object;
        else
            list.head = object;
        list.tail = object;
        // Adding 2 per object leaves the lowest bit of the word as it was; three objects raise it
        // by 6. Keep the step in line with how the word is read.
        list.countWord += 2;
        // The placeholder gets its own message and skips the test of the parts, so one element
        // does not receive both errors.
        if (isPlaceholderText(name->name)) {
            m_unit->errorList().push_back(
                Error(KString(), object->range, KString("placeholder:Element name required")));
            reference->invalid = 1;
        } else {
            bool types = true;
            // Every part has to be a type part; one plain part anywhere in the dotted name is
            // enough for the error.
            for (UiQualifiedId* part = name; part; part = part->next)
                types = types && IR::isTypeNamePart(part->name);
            if (!types) {
                m_unit->errorList().push_back(Error(KString(), object->range, KString("Element name expected")));
                reference->invalid = 1;
            }
        }
    }
    // Parameters are scanned while m_scope is still the surrounding scope, before the component's
    // own scope takes over.
    if (object->isComponentDefinition() && object->node)
        scan(object->node->parameters);
    if (object->scope)
        m_scope = object->scope;
    // The expression being iterated is scanned here explicitly, and the children are then visited
    // through their sibling links. Both happen in the object's scope if it has one.
    if (object->kind == IR::Object::ForEach) {
        if (object->secondaryNode)
            scan(static_cast<UiForEachStatement*>(object->secondaryNode)->expression);
        for (IR::Object* child = object->firstChild; child; child = child->nextSibling)
            child->accept(this);
    } else {
        object->visitChildren(this);
    }
    m_scope = saved;
    return false;
}

bool ResolveTypeNames::visit(IR::PropertyDeclaration* declaration)
{
    // A value the declaration gave is scanned as that script value.
    UiPropertyDeclaration* node = declaration->node;
    scan(node->memberType);
    // In the remaining case the statement is the declared value and is reached through
    // visit(IR::ScriptValue), so scanning it here as well would process it twice. scanScript
    // accepts null.
    if (declaration->isAlias() || declaration->isStatic() || !node->statement)
        scanScript(node->statement);
    scanScript(node->binding);
    return true;
}

bool ResolveTypeNames::visit(IR::SignalDeclaration* declaration)
{
    scan(declaration->node);
    return true;
}

bool ResolveTypeNames::visit(IR::FunctionDeclaration* declaration)
{
    scanScript(declaration->node);
    return true;
}

bool ResolveTypeNames::visit(IR::PropertyValue* value)
{
    scanName(value->name);
    return true;
}

bool ResolveTypeNames::visit(IR::GroupProperty* group)
{
    scanName(*group);
    return true;
}

bool ResolveTypeNames::visit(IR::Behavior* behavior)
{
    // Trigger names are scanned here, while the true below lets the normal walk go on into the
    // behaviour's contents.
    for (IR::BehaviorTrigger* trigger : behavior->triggers)
        scanName(trigger->name);
    return true;
}

bool ResolveTypeNames::visit(IR::EventHandler* handler)
{
    // At-form names are left out, matching the syntax visitor, which scans only the body for that
    // form.
    if (!(handler->handlerKind & IR::EventHandler::AtForm))
        scanName(handler->name);
    scanScript(handler->node);
    return true;
}

bool ResolveTypeNames::visit(IR::ScriptValue* value)
{
    scanScript(value->expression);
    return true;
}

// The compiler's resolver

ResolveCompilerTypeNames::ResolveCompilerTypeNames(Compiler* compiler) : m_compiler(compiler)
{
    m_nodeTypes.max_load_factor(1.0f);
}

ResolveCompilerTypeNames::ResolveCompilerTypeNames(uint32_t options) : m_compiler(nullptr), m_options(options)
{
    m_nodeTypes.max_load_factor(1.0f);
}

ResolveCompilerTypeNames::~ResolveCompilerTypeNames() = default;

void ResolveCompilerTypeNames::run(Node* node, SourceUnit* unit, MemoryPool* pool)
{
    m_program = unit ? unit->program : nullptr;
    m_pool = pool;
    // The scan needs both a program and a pool, because reference() creates entries in the one
    // from the other. When either is missing the run does nothing and earlier mappings stay.
    if (m_program && m_pool)
        scan(node);
}

void ResolveCompilerTypeNames::run(Node* node, SourceUnit* scopeOwner)
{
    if (!m_compiler || !scopeOwner)
        return;
    // The previous owner is put back afterwards, so a run started during another one does not
    // leave later records with the wrong owner.
    SourceUnit* const saved = m_scopeOwner;
    m_scopeOwner = scopeOwner;
    scan(node);
    m_scopeOwner = saved;
}

UiQualifiedId* ResolveCompilerTypeNames::qualifiedName(const std::vector<KStringRef>& parts)
{
    MemoryPool* pool = m_compiler->pool();
    UiQualifiedId* last = nullptr;
    // Each new node is linked after the previous one, and finish() on the last node yields the
    // name that is returned. An empty list of parts gives null, which recordFor accepts.
    for (const KStringRef& part : parts)
        last = last ? pool->make<UiQualifiedId>(last, part) : pool->make<UiQualifiedId>(part);
    return last ? last->finish() : nullptr;
}

TypeReference* ResolveCompilerTypeNames::recordFor(UiQualifiedId* name)
{
    if (!m_compiler || !name)
        return nullptr;
    MemoryPool* pool = m_compiler->pool();
    // The owner is the first root of the unit being scanned and may be null. It is stored when a
    // record is created, so a record found again keeps the owner it was created with.
    IR::Object* owner = m_scopeOwner && m_scopeOwner->program && !m_scopeOwner->program->roots.empty()
        ? m_scopeOwner->program->roots.front()
        : nullptr;
    auto make = [&](const KString& text, UiQualifiedId* node, TypeReference* parent) {
        TypeReference* record = TypeReference::create(pool);
        record->owner = owner;
        record->source = m_scopeOwner;
        record->name = text;
        record->firstNode = node;
        record->parent = parent;
        return record;
    };
    const KString first = name->name.toString();
    TypeReference* record = nullptr;
    // First parts are matched by text alone, without a scope lookup, so one name has one record
    // across all runs of this resolver.
    for (TypeReference* existing : m_firstParts) {
        if (existing->name == first) {
            record = existing;
            break;
        }
    }
    if (!record) {
        record = make(first, name, nullptr);
        m_firstParts.push_back(record);
    }
    UiQualifiedId* last = name;
    for (UiQualifiedId* part = name->next; part; part = part->next) {
        // Children carry the full dotted name. For "A.B.C" the records are "A", "A.B" and "A.B.C",
        // each with its parent, and missing ones are created on the way.
        const KString joined = record->name + KString(".") + part->name.toString();
        TypeReference* child = nullptr;
        for (TypeReference* existing : record->children) {
            if (existing->name == joined) {
                child = existing;
                break;
            }
        }
        if (!child) {
            child = make(joined, part, record);
            record->children.push_back(child);
        }
        record = child;
        last = part;
    }
    // Only the record of the full name gets the use site; its parents are created or reused
    // without one.
    record->addUseSite(pool, name, last);
    return record;
}

bool ResolveCompilerTypeNames::visit(IdentifierExpression* node)
{
    // Outside completion mode the shared visitor does the work and calls reference(). In
    // completion mode the name goes to recordFor instead, and an identifier has no children to
    // visit.
    if (!completionMode())
        return ResolveSilverTypeNames<ResolveCompilerTypeNames>::visit(node);
    if (IR::isTypeNamePart(node->name)) {
        if (TypeReference* record = recordFor(qualifiedName({node->name})))
            m_nodeTypes.emplace(node, record);
    }
    return false;
}

bool ResolveCompilerTypeNames::visit(FieldMemberExpression* node)
{
    if (!completionMode())
        return ResolveSilverTypeNames<ResolveCompilerTypeNames>::visit(node);
    if (!IR::isTypeNamePart(node->name))
        return true;
    // The chain of type-name links ending at node, outermost first.
    std::vector<Node*> chain{node};
    std::vector<KStringRef> parts{node->name};
    Node* base = node->base;
    while (base) {
        if (base->kind == Node::Kind_FieldMemberExpression &&
            IR::isTypeNamePart(static_cast<FieldMemberExpression*>(base)->name)) {
            auto* member = static_cast<FieldMemberExpression*>(base);
            chain.push_back(member);
            parts.insert(parts.begin(), member->name);
            base = member->base;
            continue;
        }
        if (base->kind == Node::Kind_IdentifierExpression &&
            IR::isTypeNamePart(static_cast<IdentifierExpression*>(base)->name)) {
            chain.push_back(base);
            parts.insert(parts.begin(), static_cast<IdentifierExpression*>(base)->name);
            base = nullptr;
        }
        break;
    }
    // The outermost node gets the whole name's record, the next its parent.
    TypeReference* record = recordFor(qualifiedName(parts));
    // Chain and parents are walked in step: for A.B.C, the node of C gets "A.B.C", the node of B
    // its parent "A.B" and the identifier "A". One recordFor call is enough, so the expression
    // counts as a single use.
    for (Node* link : chain) {
        if (!record)
            break;
        m_nodeTypes.emplace(link, record);
        record = record->parent;
    }
    if (base)
        scan(base);
    return false;
}

bool ResolveCompilerTypeNames::visit(DeclarationKind* node)
{
    if (!completionMode())
        return ResolveSilverTypeNames<ResolveCompilerTypeNames>::visit(node);
    if (!node->typeName)
        return true;
    const KStringRef first = node->typeName->name;
    if ((option() & IrProgramBuilder::AutotestOption) && first == "Autotest")
        return true;
    if (!IR::isTypeNamePart(first) || Ruda::isGlobalNamespace(KString::fromRawData(first)))
        return true;
    // The declaration's own name nodes are passed on, so the record's use site points at the
    // source and not at nodes built by qualifiedName.
    if (TypeReference* record = recordFor(node->typeName))
        m_nodeTypes.emplace(node, record);
    return true;
}

TypeReference* ResolveCompilerTypeNames::reference(const KStringRef* parts, int count, const Node* key)
{
    // No scope is passed, so first parts are looked up from the program's root scope. The results
    // go into m_nodeTypes instead of the program's map.
    TypeReference* found = ResolveTypeNames::findOrMake(m_program, m_pool, nullptr, parts, count, &m_roots);
    if (key && found)
        m_nodeTypes.emplace(key, found);
    return found;
}

int32_t ResolveCompilerTypeNames::option() const
{
    // The stored options apply only to a resolver built without a compiler.
    return int32_t(m_compiler ? m_compiler->options() : m_options);
}

TypeReference* ResolveCompilerTypeNames::referenceOf(const Node* node) const
{
    // Null means the node was not mapped, for example because it names no type or was skipped as a
    // global namespace.
    auto found = m_nodeTypes.find(node);
    return found == m_nodeTypes.end() ? nullptr : found->second;
}

} // namespace Helium
