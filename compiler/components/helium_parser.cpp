/*
 * Parses a file's text into a syntax tree and turns that tree into the IR program, both held in
 * the parser's pool. The builder takes the imports first, then walks the members depth first,
 * making objects, enums and scopes and queueing the objects that name a type; only after the walk
 * does it resolve the queue. Syntax and builder diagnostics share one error list, and parse
 * succeeds when that list is empty.
 */
#include "compiler/components/helium_parser.h"

#include "compiler/ast/ast.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/parser.h"

#include <map>
#include <utility>
#include <vector>

namespace Helium {

namespace {

using namespace Silver::AST;

// The syntax-to-IR step of one file: an IR object per object definition, a
// name scope per definition that opens a body, and the element, enum and id
// names declared in each; type names are resolved once the whole file is
// known, since a declaration may follow its use.
class ProgramBuilder {
public:
    ProgramBuilder(MemoryPool* pool, SourceUnit* unit, ErrorList& errors) : m_pool(pool), m_unit(unit), m_errors(errors)
    {
    }

    // Returns a program even without a tree; it then has just its root scope.
    IR::Program* build(UiProgram* tree)
    {
        m_program = m_pool->make<IR::Program>();
        m_program->rootScope = IR::NameScope::createRoot(m_pool, m_unit);
        if (!tree)
            return m_program;
        for (UiImportList* list = tree->imports; list; list = list->next)
            addImport(list->importItem);
        addMembers(tree->members, nullptr, m_program->rootScope);
        // The queue is in walk order, an outer object before those in its body, which fixes the
        // order of typeReferences and of each reference's object list.
        for (const Pending& pending : m_pendingTypes)
            resolveType(pending);
        return m_program;
    }

private:
    // The scope is the one the object stands in, not the one its own body opens; the lookup of its
    // type name starts there.
    struct Pending {
        IR::Object* object;
        IR::NameScope* scope;
    };

    void addImport(UiImport* import)
    {
        if (!import)
            return;
        const KString uri = import->importUriText.toString();
        KString local = import->importId.toString();
        // Without an id the import goes by the last part of its URI: "A.B.C" is known as "C".
        if (local.isEmpty()) {
            const std::vector<KString> parts = uri.split(KChar('.'));
            local = parts.empty() ? uri : parts.back();
        }
        TypeReference* reference = TypeReference::create(m_pool);
        reference->name = uri;
        reference->firstNode = import->importUri;
        m_program->imports.push_back({local, reference, import});
    }

    void addMembers(UiObjectMemberList* members, IR::Object* owner, IR::NameScope* scope)
    {
        for (UiObjectMemberList* cell = members; cell; cell = cell->next)
            addMember(cell->member, owner, scope);
    }

    // The property name of an object or array binding is not recorded here: the objects inside
    // join the same owner and scope as plain object members do. Member kinds not listed add
    // nothing to the IR.
    void addMember(UiObjectMember* member, IR::Object* owner, IR::NameScope* scope)
    {
        if (!member)
            return;
        switch (member->kind) {
        case Node::Kind_UiObjectDefinition:
            addObject(static_cast<UiObjectDefinition*>(member), owner, scope);
            break;
        case Node::Kind_UiObjectBinding:
            addObject(static_cast<UiObjectBinding*>(member)->object, owner, scope);
            break;
        case Node::Kind_UiArrayBinding:
            for (UiArrayMemberList* cell = static_cast<UiArrayBinding*>(member)->members; cell; cell = cell->next)
                addMember(cell->member, owner, scope);
            break;
        case Node::Kind_UiEnumDeclaration:
            addEnum(static_cast<UiEnumDeclaration*>(member), owner, scope);
            break;
        default:
            break;
        }
    }

    void addObject(UiObjectDefinition* node, IR::Object* owner, IR::NameScope* scope)
    {
        if (!node)
            return;
        IR::Object* object = m_pool->make<IR::Object>();
        object->node = node;
        object->source = m_unit;
        object->enclosing = owner;
        const Silver::SourceLocation first = node->firstLocation();
        object->line = int(first.startLine);
        object->column = int(first.startColumn);
        object->typeName = node->typeNameText.toString();
        // The node's one name is a declared element name or an object id, depending on form, so at
        // most one of the two fields is filled.
        if (node->form != 0) {
            object->kind = node->isAttached ? IR::Object::Attached : IR::Object::Element;
            object->isAttachedDeclaration = node->isAttached;
            object->declarationName = node->name.toString();
        } else {
            object->kind = node->typeName ? IR::Object::Typed : IR::Object::Untyped;
            object->objectId = node->name.toString();
        }
        if (owner)
            owner->appendChild(object);
        else
            m_program->roots.push_back(object);

        if (!object->declarationName.isEmpty())
            scope->addElement(object->declarationName, object);
        if (!object->objectId.isEmpty()) {
            // The lookup comes before the insert, since afterwards it could find this very object.
            // Both places are reported each time, so three objects with one id give four errors.
            if (IR::Object* earlier = scope->findObjectId(object->objectId, IR::NameScope::Mode::Own)) {
                addError(earlier->node, KString("Duplicate object identifier"));
                addError(node, KString("Duplicate object identifier"));
            }
            scope->objectIds.insert(object->objectId, object);
        }
        // resolveType reads typeName without a check, so an object without one must stay out of
        // the queue.
        if (node->typeName)
            m_pendingTypes.push_back({object, scope});

        if (node->initializer) {
            object->scope = IR::NameScope::createChild(m_pool, scope, object);
            addMembers(node->initializer->members, object, object->scope);
        }
    }

    void addEnum(UiEnumDeclaration* node, IR::Object* owner, IR::NameScope* scope)
    {
        auto* declaration = m_pool->make<IR::DynamicEnum>();
        declaration->name = node->name.toString();
        declaration->node = node;
        declaration->owner = owner;
        for (UiEnumClauseList* clause = node->clauses; clause; clause = clause->next)
            declaration->cases.push_back(clause->name.toString());
        if (IR::Object* element = scope->findElement(declaration->name, IR::NameScope::Mode::Declaring)) {
            addError(element->node, KString("Conflicting element name"));
            addError(node, KString("Conflicting enum name"));
        }
        if (owner)
            owner->enums.push_back(declaration);
        scope->enums.insert(declaration->name, declaration);
    }

    // Follows a dotted type name part by part and enters the object on the last part's reference.
    // For "A.B.C", A is looked up through the scopes, then A.B and A.B.C are sought among the
    // children of the reference before them.
    void resolveType(const Pending& pending)
    {
        UiQualifiedId* first = pending.object->node->typeName;
        const KString firstName = first->name.toString();
        const std::pair<IR::NameScope*, KString> key(pending.scope, firstName);
        // Binds to the map entry itself, so the assignment below fills the map and later objects
        // with the same first part in this scope share the record. The scope is in the key because
        // the same name may mean another element elsewhere. Objects of one scope also share their
        // owner, so the first one's enclosing object serves for all.
        TypeReference*& record = m_firstParts[key];
        if (!record) {
            record = TypeReference::create(m_pool);
            record->owner = pending.object->enclosing;
            record->name = firstName;
            record->firstNode = first;
            const IR::NameScope::TypeHit hit = pending.scope->findTypeOutward(firstName);
            record->resolvedElement = hit.element;
            record->resolvedEnum = hit.element ? nullptr : hit.enumeration;
            const bool resolved = hit.element || hit.enumeration;
            // A null scope marks a first part that no declaration found in this file answers.
            m_program->typeReferences.push_back({record, resolved ? pending.scope : nullptr});
        }
        TypeReference* reference = record;
        UiQualifiedId* last = first;
        for (UiQualifiedId* part = first->next; part; part = part->next) {
            // Children are compared by the joined name, while createChild is given only the last
            // part.
            const KString name = reference->name + KString(".") + part->name.toString();
            TypeReference* child = nullptr;
            for (TypeReference* existing : reference->children) {
                if (existing->name == name)
                    child = existing;
            }
            reference = child ? child : reference->createChild(m_pool, part->name.toString());
            last = part;
        }
        reference->addUseSite(m_pool, first, last);
        pending.object->typeReference = reference;
        TypeReference::ObjectList& list = reference->objects;
        if (list.tail)
            list.tail->nextOfType = pending.object;
        else
            list.head = pending.object;
        list.tail = pending.object;
        // Steps by 2, which leaves bit 0 of the word as it was.
        list.countWord += 2;
    }

    void addError(Node* node, const KString& message)
    {
        m_errors.push_back(Error::atNode(m_unit ? m_unit->path : KString(), node, message));
    }

    MemoryPool* m_pool;
    SourceUnit* m_unit;
    ErrorList& m_errors;
    IR::Program* m_program = nullptr;
    std::vector<Pending> m_pendingTypes;
    std::map<std::pair<IR::NameScope*, KString>, TypeReference*> m_firstParts;
};

} // namespace

bool Parser::parse(const KString& text, const KString& path, SourceUnit* unit)
{
    m_errors.clear();
    m_path = path;
    m_program = nullptr;

    // The context draws on the parser's own pool, so the syntax nodes that the IR points at
    // outlive these local objects.
    Silver::ParseContext context(&m_pool);
    Silver::Lexer lexer(&context);
    lexer.setCode(text, 1);
    Silver::Parser parser(&context);
    parser.parse(Silver::Parser::StartProgram);
    for (const Silver::DiagnosticMessage& message : parser.diagnosticMessages()) {
        Error error(path, message.location, message.message);
        if (message.kind == Silver::DiagnosticMessage::Warning)
            error.setSeverity(1);
        m_errors.push_back(error);
    }
    Node* tree = parser.ast();
    UiProgram* program = tree && tree->kind == Node::Kind_UiProgram ? static_cast<UiProgram*>(tree) : nullptr;
    // The builder appends to the same error list, so a duplicate id makes parse return false even
    // when the syntax is fine.
    ProgramBuilder builder(&m_pool, unit, m_errors);
    m_program = builder.build(program);
    return m_errors.empty();
}

} // namespace Helium
