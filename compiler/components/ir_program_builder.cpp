/*
 * Builds the IR::Program of one source unit from text, a DOM, a syntax tree or a ready UiProgram.
 * For text and raw syntax trees, a first pass hangs program nodes on bare script statements and
 * expressions, and it has to run before the main walk, which reads some of them. The walk then
 * turns definitions, bindings, handlers, enums and imports into IR records, reporting conflicts as
 * it goes, and a type-name resolver visits the result. The walk's position is held in the current
 * object, the current name scope and a static flag, which nested bodies save, replace and restore.
 * Errors from the steps gather in one list, and a build succeeds when that list is empty at its
 * end.
 */
#include "compiler/components/ir_program_builder.h"

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/resolve_type_names.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/dom/dom.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/parser.h"
#include "core/device/device_info.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace Helium {

namespace {

using namespace Silver::AST;

// Compares against the lexer's placeholder over its full length, so a name that merely contains
// the placeholder does not match. It serves type names as well as state and device names.
bool isPlaceholder(KStringRef text)
{
    const KString& placeholder = Silver::Lexer::placeholderText();
    return text == KStringRef(&placeholder, 0, placeholder.length());
}

// One part that fails the test rejects the whole dotted name. A null name gives true because the
// loop never runs, so callers that care test for null first.
bool consistsOfTypeNames(const UiQualifiedId* name)
{
    for (const UiQualifiedId* part = name; part; part = part->next) {
        if (!IR::isTypeNamePart(part->name))
            return false;
    }
    return true;
}

// Identifiers after "as" and import aliases: non-empty, no '$', first
// character a lower-case ASCII letter.
bool isValidIdentifier(KStringRef name)
{
    // The empty test has to come first, since at(0) needs a character. By the checks below "item2"
    // passes, while "Item", "_item" and "a$b" fail.
    if (name.isEmpty())
        return false;
    const uint16_t first = name.at(0).unicode();
    if (first < 'a' || first > 'z')
        return false;
    for (int i = 0; i < name.length(); ++i) {
        if (name.at(i).unicode() == '$')
            return false;
    }
    return true;
}

// Kinds of script code: expressions and statements. Of them only a new
// expression holds an object definition (a foreach's object expression is
// a member's, not script code).
bool isScriptKind(int kind)
{
    // This rests on the numeric order of the node kinds: script kinds lie above 0 and below
    // Kind_ConstraintExpression. A kind added on the wrong side of that bound changes which
    // subtrees ImplicitProgramPass walks.
    return kind > 0 && kind < Node::Kind_ConstraintExpression && kind != Node::Kind_ForEachObjectExpression;
}

// Adds program nodes beside the statements and expressions they wrap. The original pointers stay
// in place, so later code can read either form. The new nodes come from the pool passed in, which
// therefore has to live as long as the tree that now points to them.
class ImplicitProgramPass : public Silver::AST::Visitor {
public:
    // Without objects in script code (scriptObjects false) script code is
    // not walked: nothing in it is wrapped.
    ImplicitProgramPass(MemoryPool* pool, bool scriptObjects) : m_pool(pool), m_scriptObjects(scriptObjects) { }

    // False keeps the visitor out of the node. The foreach object expression does not count as
    // script here, so the definition it holds is still reached when script code is passed over.
    bool enterNode(Node* node) override { return m_scriptObjects || !isScriptKind(node->kind); }

    bool visit(UiPropertyDeclaration* node) override
    {
        if (node->statement)
            node->valueProgram = wrapStatement(node->statement);
        // True lets the visitor go on to the children, so handlers and bindings nested deeper get
        // their programs too.
        return true;
    }
    bool visit(UiEventHandler* node) override
    {
        if (node->body) {
            node->program = wrapStatement(node->body);
            // Matches a target of exactly one part named "start"; "a.start" has a next part and
            // does not match. Such a handler keeps its body program but gets no targetProgram. A
            // handler without a body gets neither.
            const bool start = node->target && !node->target->next && node->target->name == "start";
            if (!start && node->targetExpression)
                node->targetProgram = wrapExpression(node->targetExpression);
        }
        return true;
    }
    bool visit(UiForEachStatement* node) override
    {
        if (node->expression)
            node->program = wrapExpression(node->expression);
        return true;
    }
    bool visit(UiScriptBinding* node) override
    {
        if (node->statement)
            node->program = wrapStatement(node->statement);
        return true;
    }

    using Silver::AST::Visitor::visit;

private:
    // The program holds a list of exactly one statement, made from the node that is passed in.
    Program* wrapStatement(Node* statement)
    {
        StatementList* list = m_pool->make<StatementList>(statement);
        return m_pool->make<Program>(list->finish());
    }
    // An expression has to become a statement before it can go into a statement list, so it is put
    // in an ExpressionStatement with a made-up semicolon.
    Program* wrapExpression(Node* expression)
    {
        ExpressionStatement* statement = m_pool->make<ExpressionStatement>(expression);
        const Silver::SourceLocation last = expression->lastLocation();
        // The semicolon has length 0 and sits just past the last token. A last token at offset 40,
        // length 5, column 12 puts it at offset 45, column 17, on the same line, so it covers no
        // source text.
        statement->semicolonLocation =
            Silver::SourceLocation(last.offset + last.length, 0, last.startLine, last.startColumn + last.length);
        return wrapStatement(statement);
    }

    MemoryPool* m_pool;
    bool m_scriptObjects;
};

// The syntax-to-IR walk of one file.
class ProcessAST : public Silver::AST::Visitor {
public:
    ProcessAST(IrProgramBuilder* parser, SourceUnit* unit) : m_parser(parser), m_pool(parser->pool()), m_unit(unit) { }

    // Works into the program the builder has already made. While the file's own members are
    // handled m_current stays null, which is how the methods below tell file level from object
    // level. The root scope is set before the tree is tested, so a program without a tree has one
    // too.
    void run(UiProgram* tree)
    {
        m_program = m_parser->program();
        m_program->rootScope = IR::NameScope::createRoot(m_pool, m_unit);
        m_scope = m_program->rootScope;
        // Without a program node (a parse that failed) nothing is visited:
        // the parse's own errors say what is wrong.
        if (!tree) {
            // A missing tree adds this error only when nothing else was reported, so outside
            // lenient mode the build fails with at least one error.
            if (!lenient() && m_parser->errorList().empty())
                error(nullptr, "Element declaration expected");
            return;
        }
        for (UiImportList* list = tree->imports; list; list = list->next)
            addImport(list->importItem);
        // Tells whether a non-null member came before the one at hand, even one that was itself
        // reported as wrong.
        bool seen = false;
        bool any = false;
        for (UiObjectMemberList* cell = tree->members; cell; cell = cell->next) {
            UiObjectMember* member = cell->member;
            if (!member)
                continue;
            any = true;
            if (member->kind == Node::Kind_UiObjectDefinition) {
                // The object joins the roots only after its whole body has been walked. addEnum
                // relies on this: while the first root is being translated, the roots are still
                // empty.
                if (IR::Object* object = translateObject(static_cast<UiObjectDefinition*>(member)))
                    m_program->roots.push_back(object);
            } else if (member->kind == Node::Kind_UiEventHandler || member->kind == Node::Kind_UiBehaviorDefinition) {
                // Only a handler or behavior that comes first is reported. With handler, element,
                // handler, the first gives the error and the last does not. Both handlers are
                // added to the program in either case.
                if (!seen && !lenient())
                    error(member, "Element declaration expected");
                if (member->kind == Node::Kind_UiEventHandler)
                    addEventHandler(static_cast<UiEventHandler*>(member));
                else
                    addBehavior(static_cast<UiBehaviorDefinition*>(member));
            } else if (!lenient()) {
                error(member, "Element declaration expected");
            }
            seen = true;
        }
        if (!any && !lenient())
            error(tree, "Element declaration expected");
    }

    // Script code: only new expressions and nested definitions matter here.
    bool visit(NewObjectExpression* node) override
    {
        // The definition is translated as an object of its own and then recorded against this
        // expression. The result is false because translateObject has already walked the
        // definition's members; going on would leave its scope and current object behind.
        if (structureOnly() || !node->object)
            return false;
        IR::Object* object = translateObject(node->object);
        if (object)
            addInline(object, node);
        return false;
    }
    // Definitions are entered through translateObject, which switches object and scope. If the
    // visitor descended here by itself, script inside the definition would be booked to the
    // surrounding object.
    bool visit(UiObjectDefinition*) override { return false; }
    using Silver::AST::Visitor::visit;

private:
    bool lenient() const { return m_parser->flags() & IrProgramBuilder::Lenient; }
    bool structureOnly() const { return m_parser->flags() & IrProgramBuilder::StructureOnly; }

    void error(const Node* node, const char* message) { error(node, KString(message)); }
    void error(const Node* node, const KString& message)
    {
        // The file name is left empty here; buildProgram sets it on all errors at the end.
        m_parser->errorList().push_back(Error::atNode(KString(), node, message));
    }
    void errorAt(const Silver::SourceLocation& location, const char* message)
    {
        m_parser->errorList().push_back(Error(KString(), location, KString(message)));
    }
    // Conflicts are reported once per record, at its name's token.
    void reportOnce(const void* record, const Silver::SourceLocation& location, const char* message)
    {
        // The key is the record's address, whatever the message. With three elements of one name,
        // the second reports the first and itself, and the third finds the first already reported
        // and adds just itself: three errors, not four. An enum already reported for one kind of
        // clash is not reported again for another.
        if (m_reported.insert(record).second)
            errorAt(location, message);
    }
    static Silver::SourceLocation nameLocationOf(const IR::Object* object)
    {
        // Prefers the name token, and falls back to the start of the node when the definition has
        // none. A foreach object is made with secondaryNode instead of node, so its name is read
        // from there.
        if (object->node && object->node->identifierLocation().length)
            return object->node->identifierLocation();
        if (object->kind == IR::Object::ForEach && object->secondaryNode)
            return static_cast<UiForEachStatement*>(object->secondaryNode)->identifierLocation;
        return object->node ? object->node->firstLocation() : Silver::SourceLocation();
    }
    static Silver::SourceLocation nameLocationOf(const IR::DynamicEnum* declaration)
    {
        return declaration->node->identifierLocation.length ? declaration->node->identifierLocation
                                                            : declaration->node->firstLocation();
    }

    void addImport(UiImport* import)
    {
        if (!import || !import->importUri)
            return;
        const KString uri = import->importUri->toString();
        // A name that fails here is dropped entirely: it enters neither the import table nor the
        // aliases.
        if (!consistsOfTypeNames(import->importUri)) {
            error(import->importUri, "Element name expected");
            return;
        }
        // The unit's import table keeps an import with a bad alias (the
        // error is reported); only valid ones become import aliases.
        const bool valid = import->importId.isEmpty() || isValidIdentifier(import->importId);
        if (!valid)
            errorAt(import->importIdLocation, "Invalid identifier");
        KString local = import->importId.toString();
        if (local.isEmpty()) {
            // Without an alias the last part of the name serves as the local name, so "A.B.C" is
            // known as "C".
            const std::vector<KString> parts = uri.split(KChar('.'));
            local = parts.empty() ? uri : parts.back();
        }
        TypeReference* reference = ResolveTypeNames::referenceFor(m_program, m_pool, nullptr, import->importUri);
        m_program->imports.push_back({local, reference, import});
        if (!valid)
            return;
        auto* alias = m_pool->make<IR::ImportAlias>();
        alias->node = import;
        alias->reference = reference;
        alias->alias = import->importId;
        // The link runs both ways: the alias knows its reference, and the reference lists the
        // aliases that import through it.
        reference->importers.push_back(alias);
        m_program->importAliases.push_back(alias);
    }

    // Makes the object for a definition, enters its name or id, and walks its members. The caller
    // attaches the result to a parent, a value or a list. It returns null for a null node, and in
    // a structure-only build for a definition with neither a component form nor a name.
    IR::Object* translateObject(UiObjectDefinition* node)
    {
        if (!node)
            return nullptr;
        // Entered with null first, so that a definition that yields no object still has an entry
        // in the table.
        m_program->objectsByDefinition.emplace(node, nullptr);
        const bool component = node->form != 0;
        const bool named = !node->name().isEmpty();
        if (structureOnly() && !component && !named) {
            // The members are walked as if they stood in the surrounding object and scope, so that
            // named objects and components nested in them are still found and attached there.
            visitMembers(node, m_current, m_scope, false);
            return nullptr;
        }
        IR::Object* object = m_pool->make<IR::Object>();
        IR::Object** entry = m_program->objectsByDefinition.find(node);
        // An entry is filled only while it is null, so the first object made from a definition
        // keeps its place.
        if (!*entry)
            *entry = object;
        object->node = node;
        object->source = m_unit;
        object->range = IR::SourceRange::of(node);
        object->line = object->range.startLine;
        object->column = object->range.startColumn;
        object->enclosing = m_current;
        object->typeName = node->typeNameText().toString();
        if (component) {
            // The static context wins over the name. Outside it, a component with a name is an
            // Element and one without is Anonymous. addBehavior and addForEach replace the kind
            // once this method has returned, so code that runs during the walk of the members sees
            // the kind set here.
            object->kind = m_static ? IR::Object::StaticComponent : named ? IR::Object::Element : IR::Object::Anonymous;
            object->isAttachedDeclaration = node->isAttached;
            object->declarationName = node->name().toString();
        } else {
            object->kind = IR::Object::Typed;
            // The same name token means different things: for a component it declares a type name,
            // for other definitions it is an object id.
            object->objectId = node->name().toString();
        }

        if (component && named) {
            const KString& name = object->declarationName;
            if (IR::DynamicEnum* clash = m_scope->enums.find(name)) {
                // A clash with an enum is reported but does not stop the element from being
                // entered by the code that follows.
                reportOnce(clash, nameLocationOf(clash), "Conflicting enum name");
                reportOnce(object, nameLocationOf(object), "Conflicting element name");
            }
            if (IR::Object* earlier = m_scope->findElement(name, IR::NameScope::Mode::Own)) {
                // The earlier element keeps the name in the scope; the later one still exists as
                // an object but is not entered.
                reportOnce(earlier, nameLocationOf(earlier), "Conflicting element name");
                reportOnce(object, nameLocationOf(object), "Conflicting element name");
            } else {
                m_scope->addElement(name, object);
            }
        } else if (named) {
            // This runs before the object's own scope is made, so an id goes into the scope around
            // the object. The id of the file's root element therefore sits in the root scope,
            // while the ids of its children go into the new child scope.
            registerId(object, node->name(), node->identifierLocation());
        }

        // A component (and the file's root element) opens a name scope; the
        // ids of elements nested in it all go to that one scope, so every id
        // of a component is visible throughout it and is unique in it.
        if (node->initializer && (component || !m_current)) {
            object->scope = IR::NameScope::createChild(m_pool, m_scope, object);
            if (component && (m_static || node->isAttached))
                object->scope->marked = true;
        }
        // The static flag is false for the body even when the definition itself stands in a static
        // context, so components nested in it get their kind by the ordinary rule.
        visitMembers(node, object, object->scope ? object->scope : m_scope, false);
        // The index by name served the adding of the object's values; it
        // would hold its nodes and keys to the end of the compile, and a
        // later lookup makes it again.
        object->releasePropertyValueIndex();
        return object;
    }

    // An id that is malformed or already taken is reported and not entered. The caller has set
    // objectId by then, so the object keeps the text, but a lookup in the scope gives the first
    // holder.
    void registerId(IR::Object* object, KStringRef id, const Silver::SourceLocation& location)
    {
        if (!isValidIdentifier(id)) {
            errorAt(location, "Invalid object identifier");
            return;
        }
        const KString name = id.toString();
        if (IR::Object* earlier = m_scope->findObjectId(name, IR::NameScope::Mode::Own)) {
            reportOnce(earlier, nameLocationOf(earlier), "Duplicate object identifier");
            reportOnce(object, location, "Duplicate object identifier");
            return;
        }
        m_scope->objectIds.insert(name, object);
    }

    // Walks the members with the given object, scope and static flag as the current ones, then
    // puts the old ones back. Passing m_current as the object folds the members into the
    // surrounding object. Anything that returns early has to do so before the three fields are
    // changed, as the test for a missing initializer does.
    void visitMembers(UiObjectDefinition* node, IR::Object* object, IR::NameScope* scope, bool staticContext)
    {
        if (!node->initializer)
            return;
        IR::Object* savedObject = m_current;
        IR::NameScope* savedScope = m_scope;
        const bool savedStatic = m_static;
        m_current = object;
        m_scope = scope;
        m_static = staticContext;
        // Room is reserved when a new object is entered; members that are folded into the current
        // object add to lists that are already in use.
        if (object && object != savedObject && !structureOnly())
            reserveMembers(object, node->initializer->members);
        for (UiObjectMemberList* cell = node->initializer->members; cell; cell = cell->next)
            addMember(cell->member);
        m_current = savedObject;
        m_scope = savedScope;
        m_static = savedStatic;
    }

    // The lists of an object's members take their room at once: at most
    // one declaration, value or function per member.
    static void reserveMembers(IR::Object* object, UiObjectMemberList* members)
    {
        size_t declarations = 0, values = 0, functions = 0, signals = 0;
        for (UiObjectMemberList* cell = members; cell; cell = cell->next) {
            if (!cell->member)
                continue;
            switch (cell->member->kind) {
            case Node::Kind_UiPropertyDeclaration:
                // A property declaration can bring a value along, so it counts twice. Two
                // declarations and one script binding give room for 2 declarations and 3 values.
                ++declarations;
                ++values;
                break;
            case Node::Kind_UiScriptBinding:
            case Node::Kind_UiObjectBinding:
            case Node::Kind_UiArrayBinding:
                ++values;
                break;
            case Node::Kind_UiFunctionDeclaration:
                ++functions;
                break;
            case Node::Kind_UiEventDeclaration:
                ++signals;
                break;
            default:
                break;
            }
        }
        auto reserve = [](auto& list, size_t count) {
            // A single entry gains nothing from reserving ahead. The current size is added because
            // reserve takes a total, not an increment.
            if (count > 1)
                list.reserve(list.size() + count);
        };
        reserve(object->propertyDeclarations, declarations);
        reserve(object->propertyValues, values);
        reserve(object->functions, functions);
        reserve(object->signals, signals);
    }

    // Walks script for the new expressions in it. The flag matters to the objects they create:
    // under a static context a component becomes a StaticComponent and its scope is marked.
    void visitScript(Node* node, bool staticContext)
    {
        // Only new expressions are looked for: a parse that made none has
        // nothing to find.
        if (!node || !m_parser->scriptObjects())
            return;
        const bool saved = m_static;
        m_static = staticContext;
        node->accept(this);
        m_static = saved;
    }

    // Sorts a member to its method. In a structure-only build just the kinds that can hold further
    // definitions or enums are followed: nested definitions, enums, behaviors, and object and
    // array bindings. The methods called under an m_current test use it without a check of their
    // own, while those for enums, handlers and behaviors cope with null.
    void addMember(UiObjectMember* member)
    {
        if (!member)
            return;
        switch (member->kind) {
        case Node::Kind_UiObjectDefinition:
            addNestedDefinition(static_cast<UiObjectDefinition*>(member));
            break;
        case Node::Kind_UiPropertyDeclaration:
            if (!structureOnly() && m_current)
                addPropertyDeclaration(static_cast<UiPropertyDeclaration*>(member));
            break;
        case Node::Kind_UiEventDeclaration:
            if (!structureOnly() && m_current)
                addSignal(static_cast<UiEventDeclaration*>(member));
            break;
        case Node::Kind_UiFunctionDeclaration:
            if (!structureOnly() && m_current)
                addFunction(static_cast<UiFunctionDeclaration*>(member));
            break;
        case Node::Kind_UiEnumDeclaration:
            addEnum(static_cast<UiEnumDeclaration*>(member));
            break;
        case Node::Kind_UiEventHandler:
            if (!structureOnly())
                addEventHandler(static_cast<UiEventHandler*>(member));
            break;
        case Node::Kind_UiBehaviorDefinition:
            addBehavior(static_cast<UiBehaviorDefinition*>(member));
            break;
        case Node::Kind_UiScriptBinding:
            if (!structureOnly() && m_current)
                addScriptBinding(static_cast<UiScriptBinding*>(member));
            break;
        case Node::Kind_UiObjectBinding:
            if (m_current)
                addObjectBinding(static_cast<UiObjectBinding*>(member));
            break;
        case Node::Kind_UiArrayBinding:
            if (m_current)
                addArrayBinding(static_cast<UiArrayBinding*>(member));
            break;
        case Node::Kind_UiConstraintDeclaration:
            if (!structureOnly() && m_current)
                addConstraint(static_cast<UiConstraintDeclaration*>(member));
            break;
        case Node::Kind_UiStaticConfigDeclaration:
            if (!structureOnly() && m_current)
                addStaticConfiguration(static_cast<UiStaticConfigDeclaration*>(member));
            break;
        case Node::Kind_UiForEachStatement:
            if (!structureOnly() && m_current) {
                // addForEach leaves attaching to its caller, since the object may belong to an
                // object, as here, or to a group.
                if (IR::Object* object = addForEach(static_cast<UiForEachStatement*>(member)))
                    m_current->appendChild(object);
            }
            break;
        default:
            break;
        }
    }

    // Decides between an element and a group. A missing type name, any component form and the
    // placeholder count as elements; otherwise each part of the name has to be a type name.
    bool isElementDefinition(const UiObjectDefinition* node) const
    {
        return !node->typeName || node->form != 0 || consistsOfTypeNames(node->typeName) ||
            isPlaceholder(node->typeName->name);
    }

    // A definition with a "with" token goes to the owner's extensions, not to its children. The
    // owner is linked after the definition has been walked, so during the walk the object is not
    // yet among the owner's children; addEnum depends on that. Null means a structure-only build
    // kept no object, and its nested ones are attached already.
    void appendDefinition(IR::Object* owner, UiObjectDefinition* node)
    {
        IR::Object* object = translateObject(node);
        if (!object)
            return;
        if (node->withLocation().length) {
            object->enclosing = owner;
            owner->extensions.push_back(object);
        } else {
            owner->appendChild(object);
        }
    }

    void addNestedDefinition(UiObjectDefinition* node)
    {
        if (isElementDefinition(node)) {
            if (!m_current) {
                // Structure only: the enclosing definition made no object,
                // so this one stands at the top of the file.
                if (IR::Object* object = translateObject(node))
                    m_program->roots.push_back(object);
                return;
            }
            appendDefinition(m_current, node);
            return;
        }
        if (structureOnly() || !m_current) {
            // No group is made in these cases; whatever the group contains is handled as if
            // written directly in the surrounding object.
            visitMembers(node, m_current, m_scope, m_static);
            return;
        }
        bool created = false;
        IR::GroupProperty* group = m_current->findOrCreateGroupProperty(m_pool, node->typeName, &created);
        // The first group of a name keeps its contents. A second one is reported and its members
        // are not walked.
        if (!created) {
            error(node->typeName, "Group defined multiple times");
            return;
        }
        group->node = node;
        group->range = IR::SourceRange::of(node);
        group->line = group->range.startLine;
        group->column = group->range.startColumn;
        if (!node->name().isEmpty()) {
            // The group has been created by now and stays on the object, but its members are left
            // out.
            errorAt(node->identifierLocation(), "Illegal group statement");
            return;
        }
        if (!node->initializer)
            return;
        IR::Object* saved = m_current;
        // Only the current object changes. Scope and static flag stay, so ids given inside a group
        // belong to the same scope as those around it.
        m_current = group;
        for (UiObjectMemberList* cell = node->initializer->members; cell; cell = cell->next) {
            UiObjectMember* member = cell->member;
            if (!member)
                continue;
            if (member->kind == Node::Kind_UiForEachStatement) {
                if (IR::Object* object = addForEach(static_cast<UiForEachStatement*>(member)))
                    group->appendChild(object);
            } else if (member->kind == Node::Kind_UiObjectDefinition) {
                // Goes straight to appendDefinition without the element test, so a definition
                // inside a group becomes an object and not a further group.
                appendDefinition(group, static_cast<UiObjectDefinition*>(member));
            } else {
                error(member, "Expected element definition");
            }
        }
        m_current = saved;
    }

    // Returns the accepted modifiers as bits. The tests go in order: unknown, repeated, not
    // allowed. "private private" on a function sets Private once and gives one duplicate error. A
    // refused modifier is not recorded, so "readonly readonly" on a function gives the "cannot be
    // applied" error twice.
    uint32_t readModifiers(UiAccessModifierList* modifiers, uint32_t allowed, const char* description)
    {
        uint32_t bits = 0;
        for (UiAccessModifierList* modifier = modifiers; modifier; modifier = modifier->next) {
            uint32_t bit = 0;
            if (modifier->name == "readonly")
                bit = IR::Readonly;
            else if (modifier->name == "private")
                bit = IR::Private;
            else if (modifier->name == "static")
                bit = IR::Static;
            if (!bit) {
                errorAt(modifier->modifierLocation, "Internal error: Unknown access modifier");
            } else if (bits & bit) {
                errorAt(modifier->modifierLocation, "Duplicate modifier");
            } else if (!(allowed & bit)) {
                m_parser->errorList().push_back(Error(KString(), modifier->modifierLocation,
                    KString("'") + modifier->name.toString() + KString("' cannot be applied to ") +
                        KString(description)));
            } else {
                bits |= bit;
            }
        }
        return bits;
    }

    IR::ScriptValue* makeScriptValue(Node* binding, Node* statement)
    {
        auto* value = m_pool->make<IR::ScriptValue>();
        value->binding = binding;
        value->expression = statement;
        // An expression statement is unwrapped to its bare expression; another kind of statement,
        // such as a block, is stored as it is. The statement may be null, which leaves the
        // expression null.
        if (statement && statement->kind == Node::Kind_ExpressionStatement)
            value->expression = static_cast<ExpressionStatement*>(statement)->expression;
        return value;
    }

    // Treats the declaration as an alias, a static property, a property with a script value or one
    // with an object binding, in that order. An invalid alias target or a value that is already
    // set returns before the end, which leaves the declaration out of the object's list.
    void addPropertyDeclaration(UiPropertyDeclaration* node)
    {
        auto* declaration = m_pool->make<IR::PropertyDeclaration>();
        declaration->owner = m_current;
        declaration->node = node;
        declaration->source = m_unit;
        declaration->modifiers = readModifiers(node->modifiers, IR::Readonly | IR::Static | IR::Private, "properties");
        declaration->aliasFlag = node->memberType && node->memberType->typeNameText() == "alias";
        if (declaration->isAlias()) {
            if (node->statement) {
                if (node->statement->kind != Node::Kind_ExpressionStatement) {
                    error(node->statement, "Invalid alias target");
                    return;
                }
                // An alias target is stored but not walked, as it names something and is not a
                // value to evaluate.
                declaration->aliasTarget = static_cast<ExpressionStatement*>(node->statement)->expression;
            }
        } else if (declaration->isStatic()) {
            if (node->binding)
                error(node, "Internal error: Unexpected static property object initializer");
            // valueProgram is the node hung on by ImplicitProgramPass. Walking it with the flag
            // set gives components created in the initializer the static kind.
            if (node->valueProgram)
                visitScript(node->valueProgram, true);
        } else if (node->statement && node->nameId) {
            // The value goes into the same table as that of an ordinary binding, found by name. A
            // declaration with a value followed by an unconditional binding of that name is
            // therefore reported as set multiple times.
            IR::PropertyValue* value = m_current->findOrCreatePropertyValue(m_pool, node->nameId);
            if (value->value) {
                error(node->statement, "Property value set multiple times");
                return;
            }
            IR::ScriptValue* script = makeScriptValue(node, node->statement);
            value->setValue(script);
            visitScript(node->statement, m_static);
        } else if (node->binding) {
            // The binding is itself a member, so it goes back through addMember and gets the same
            // tests as one written on its own.
            addMember(node->binding);
        }
        m_current->propertyDeclarations.push_back(declaration);
    }

    void addSignal(UiEventDeclaration* node)
    {
        auto* signal = m_pool->make<IR::SignalDeclaration>();
        signal->owner = m_current;
        signal->node = node;
        signal->source = m_unit;
        // Readonly is not in the allowed set, so on an event it is reported and left out of the
        // bits.
        signal->modifiers = readModifiers(node->modifiers, IR::Static | IR::Private, "events");
        m_current->signals.push_back(signal);
    }

    void addFunction(UiFunctionDeclaration* node)
    {
        auto* function = m_pool->make<IR::FunctionDeclaration>();
        function->owner = m_current;
        function->node = node;
        function->source = m_unit;
        function->modifiers = readModifiers(node->modifiers, IR::Static | IR::Private, "functions");
        m_current->functions.push_back(function);
        // A static function passes its context on to its body, so components created there become
        // static ones.
        if (node->functionDeclaration)
            visitScript(node->functionDeclaration->body, function->isStatic());
    }

    void addEnum(UiEnumDeclaration* node)
    {
        IR::Object* owner = m_current;
        IR::Object* parent = owner ? owner->enclosing : nullptr;
        // Two places are allowed, and both tests depend on objects being attached after their
        // walk. In the file's first root object there is no parent and the roots are still empty.
        // In the first child of a named component the parent has no firstChild yet. A second root
        // or second child fails. Attaching earlier would make valid enums fail.
        const bool rootOfNamedType = ((!parent && m_program->roots.empty()) ||
            (parent && parent->isComponentDefinition() && !parent->declarationName.isEmpty() && !parent->firstChild));
        if (!rootOfNamedType)
            error(node, "enums may only be declared in the root object of a named type");
        // The enum is recorded even after the error above, so later steps can still see its name
        // and cases.
        auto* declaration = m_pool->make<IR::DynamicEnum>();
        declaration->name = node->name.toString();
        declaration->node = node;
        declaration->owner = owner;
        declaration->source = m_unit;
        for (UiEnumClauseList* clause = node->clauses; clause; clause = clause->next)
            declaration->cases.push_back(clause->name.toString());
        if (owner)
            owner->enums.push_back(declaration);
        if (IR::Object* element = m_scope->findElement(declaration->name, IR::NameScope::Mode::Declaring)) {
            // Still entered: the scope's enum table names every enum it
            // declares, the clashing ones included.
            reportOnce(element, nameLocationOf(element), "Conflicting element name");
            reportOnce(declaration, nameLocationOf(declaration), "Conflicting enum name");
            // Looks before inserting, so that an enum of the same name entered earlier is not
            // replaced.
            if (!m_scope->enums.find(declaration->name))
                m_scope->enums.insert(declaration->name, declaration);
        } else if (IR::DynamicEnum* earlier = m_scope->enums.find(declaration->name)) {
            // Of two enums with one name the first stays in the scope's table; the second remains
            // on its owner's list.
            reportOnce(earlier, nameLocationOf(earlier), "Conflicting enum name");
            reportOnce(declaration, nameLocationOf(declaration), "Conflicting enum name");
        } else {
            m_scope->enums.insert(declaration->name, declaration);
        }
    }

    // Adds a handler to the current object, or to the program at file level. A handler with an
    // error is still created, so its body is walked like any other.
    void addEventHandler(UiEventHandler* node)
    {
        if (!node->eventName.isEmpty() && !(node->eventName == "changed") && !(node->eventName == "entered") &&
            !(node->eventName == "exited")) {
            errorAt(node->eventNameLocation, "Unknown event handler modifier");
        } else {
            // This has to be asked before createEventHandler below, or the new handler could find
            // itself. A handler without a target is not checked for repeats.
            const bool twice =
                node->target && (m_current ? m_current->findEventHandler(node) : m_program->findEventHandler(node));
            if (twice)
                error(node->target, "Event handler defined multiple times");
        }
        IR::EventHandler* handler =
            m_current ? m_current->createEventHandler(m_pool, node) : m_program->createEventHandler(m_pool, node);
        handler->range = IR::SourceRange::of(node);
        visitScript(node->body, m_static);
    }

    // Works at file level and inside an object alike. The behavior is attached first, then its
    // triggers are collected, and then its object is translated and split into settings and
    // ordinary values.
    void addBehavior(UiBehaviorDefinition* node)
    {
        auto* behavior = m_pool->make<IR::Behavior>();
        behavior->node = node;
        behavior->source = m_unit;
        if (m_current)
            m_current->behaviors.push_back(behavior);
        else
            m_program->behaviors.push_back(behavior);
        for (UiBehaviorOnList* on = node->onList; on; on = on->next) {
            if (!on->target)
                continue;
            auto* trigger = m_pool->make<IR::BehaviorTrigger>();
            trigger->name.setName(m_pool, on->target);
            trigger->behavior = behavior;
            // The result is not used: the trigger is kept even when a placeholder state name cut
            // the condition short.
            evaluateConditions(on->conditions, &trigger->condition);
            // Inserting at the front turns the order round: targets A, B in the source are stored
            // as B, A.
            behavior->triggers.insert(behavior->triggers.begin(), trigger);
        }
        if (IR::Object* object = translateObject(node->object)) {
            object->kind = IR::Object::BehaviorObject;
            behavior->object = object;
            std::vector<IR::PropertyValue*> kept;
            for (IR::PropertyValue* value : object->propertyValues) {
                // The count is tested before the parts are indexed. A name such as
                // "System.Vador.x" moves to the settings, while the bare two-part "System.Vador"
                // stays with the object's values. Settings too end up in reverse order.
                if (value->name.count >= 3 && value->name.parts[0] == "System" && value->name.parts[1] == "Vador")
                    behavior->settings.insert(behavior->settings.begin(), value);
                else
                    kept.push_back(value);
            }
            // The object keeps the values that were not moved, in their old order, so a value is
            // in one list or the other and not in both.
            object->propertyValues = std::move(kept);
        }
        behavior->range = IR::SourceRange::of(node);
    }

    // Matches names that begin with "System.Internal", the two-part name included, unless the
    // InternalBindings flag is set. The binding methods drop a match without an error and before
    // looking at its value, so objects inside it are not translated.
    bool isInternal(const UiQualifiedId* name) const
    {
        return name && name->next && name->name == "System" && name->next->name == "Internal" &&
            !(m_parser->flags() & IrProgramBuilder::InternalBindings);
    }

    // False only for a placeholder state name.
    bool evaluateConditions(UiConditionalList* conditions, IR::StateCondition* result)
    {
        // Collected in local vectors first, since the number that pass the tests is known only
        // after the loop. Each device takes two entries here.
        std::vector<int32_t> devices;
        std::vector<UiConditionalList*> states;
        bool deviceSeen = false;
        bool ok = true;
        for (UiConditionalList* condition = conditions; condition; condition = condition->next) {
            if (condition->isPlaceholder || isPlaceholder(condition->name)) {
                errorAt(condition->identifierLocation, "placeholder:State name expected");
                ok = false;
                // The loop ends, but what was gathered so far is still stored below. The false
                // result tells the caller that the condition is incomplete.
                break;
            }
            if (condition->name == "device") {
                if (!condition->arguments) {
                    errorAt(condition->identifierLocation, "Expected device list");
                    continue;
                }
                // The flag is set when a known device is found, so a list in which no device was
                // recognized does not make the next one a duplicate.
                if (deviceSeen) {
                    errorAt(condition->identifierLocation, "Duplicate device list");
                    continue;
                }
                for (UiConditionalList* argument = condition->arguments; argument; argument = argument->next) {
                    if (argument->isPlaceholder || isPlaceholder(argument->name)) {
                        errorAt(argument->identifierLocation, "placeholder:Device conditional expected");
                        continue;
                    }
                    // A mask of 0 means unknown. A device name with arguments of its own is given
                    // 0 too, so both end in the same error.
                    const uint64_t mask = argument->arguments ? 0 : DeviceInfo::deviceMask(argument->name);
                    if (!mask) {
                        errorAt(argument->identifierLocation, "Unknown conditional");
                        continue;
                    }
                    // The 64-bit mask is split into two 32-bit entries, low half first. A mask of
                    // 0x0000000200000001 is stored as 1, then 2.
                    devices.push_back(int32_t(uint32_t(mask)));
                    devices.push_back(int32_t(mask >> 32));
                    deviceSeen = true;
                }
                continue;
            }
            if (condition->arguments) {
                errorAt(condition->identifierLocation, "Unknown conditional");
                continue;
            }
            states.push_back(condition);
        }
        // Keeps the head of the whole source list, entries that were refused included; the two
        // arrays below hold just the accepted ones.
        result->first = conditions;
        // Counts devices, not entries: two devices fill four integers and give a count of 2.
        // Readers of the array have to step in pairs.
        result->deviceCount = int32_t(devices.size() / 2);
        if (!devices.empty()) {
            // The arrays come from the pool because the vectors end with this method while the
            // condition lives on in the IR.
            result->devices = static_cast<int32_t*>(m_pool->allocate(sizeof(int32_t) * devices.size()));
            std::copy(devices.begin(), devices.end(), result->devices);
        }
        result->stateCount = int32_t(states.size());
        if (!states.empty()) {
            result->states =
                static_cast<UiConditionalList**>(m_pool->allocate(sizeof(UiConditionalList*) * states.size()));
            std::copy(states.begin(), states.end(), result->states);
        }
        return ok;
    }

    void addScriptBinding(UiScriptBinding* node)
    {
        if (!node->qualifiedId || isInternal(node->qualifiedId))
            return;
        IR::StateCondition condition;
        // A placeholder state name drops the whole binding; other condition errors are reported
        // and the binding is still added.
        if (!evaluateConditions(node->conditions, &condition))
            return;
        IR::PropertyValue* value = m_current->findOrCreatePropertyValue(m_pool, node->qualifiedId);
        // Only an unconditional value competes for the single slot. A plain value and a
        // conditional one for the same property can stand together, but a second plain value is an
        // error and its script is not walked.
        if (value->value && condition.isEmpty()) {
            error(node->qualifiedId, "Property value set multiple times");
            return;
        }
        IR::ScriptValue* script = makeScriptValue(node, node->statement);
        script->setCondition(m_pool, condition);
        if (condition.isEmpty())
            value->setValue(script);
        else
            value->addConditionalValue(script);
        visitScript(node->statement, m_static);
    }

    // Sets an object as the value of a property. The object is translated before the slot is
    // tested, so its ids and errors are recorded even if the property turns out to have a value.
    // No property value is created when there is no object.
    void addObjectBinding(UiObjectBinding* node)
    {
        if (!node->qualifiedId || isInternal(node->qualifiedId))
            return;
        if (structureOnly()) {
            // No value is made in a structure-only build; the definition's members are folded into
            // the current object so that named ones are found.
            if (node->object)
                visitMembers(node->object, m_current, m_scope, m_static);
            return;
        }
        IR::Object* object = translateObject(node->object);
        if (!object)
            return;
        IR::PropertyValue* value = m_current->findOrCreatePropertyValue(m_pool, node->qualifiedId);
        if (value->value) {
            error(node->qualifiedId, "Property value set multiple times");
            return;
        }
        auto* result = m_pool->make<IR::ObjectValue>();
        // The object is stored twice, as the single object and as the first entry of the list.
        result->object = object;
        result->appendObject(object);
        result->objectValueRange = object->range;
        result->objectBindingRange = IR::SourceRange::of(node);
        result->objectNameRange = IR::SourceRange::at(node->qualifiedId->identifierLocation);
        value->setValue(result);
    }

    void addArrayBinding(UiArrayBinding* node)
    {
        if (!node->qualifiedId || isInternal(node->qualifiedId))
            return;
        if (structureOnly()) {
            for (UiArrayMemberList* cell = node->members; cell; cell = cell->next) {
                if (cell->member && cell->member->kind == Node::Kind_UiObjectDefinition)
                    visitMembers(static_cast<UiObjectDefinition*>(cell->member), m_current, m_scope, m_static);
            }
            return;
        }
        IR::PropertyValue* value = m_current->findOrCreatePropertyValue(m_pool, node->qualifiedId);
        // Tested before the elements are translated, so those of a repeated array leave no ids or
        // objects behind.
        if (value->value) {
            error(node->qualifiedId, "Property value set multiple times");
            return;
        }
        auto* result = m_pool->make<IR::ObjectArrayValue>();
        // An empty array has no first or last member to ask, so it gets an empty range.
        result->objectValueRange = node->members
            ? IR::SourceRange::between(node->members->firstLocation(), node->members->lastLocation())
            : IR::SourceRange();
        result->objectBindingRange = IR::SourceRange::of(node);
        result->objectNameRange = IR::SourceRange::at(node->qualifiedId->identifierLocation);
        // The array value is attached before it has elements; they are added to it as the loop
        // below translates them.
        value->setValue(result);
        for (UiArrayMemberList* cell = node->members; cell; cell = cell->next) {
            if (!cell->member || cell->member->kind != Node::Kind_UiObjectDefinition)
                break;
            if (IR::Object* object = translateObject(static_cast<UiObjectDefinition*>(cell->member))) {
                object->enclosing = m_current;
                result->appendObject(object);
            }
        }
    }

    void addConstraint(UiConstraintDeclaration* node)
    {
        // Stays at its default when the constraint has no conditions. A placeholder state name
        // drops the constraint altogether.
        IR::StateCondition condition;
        if (node->expression && node->expression->conditions &&
            !evaluateConditions(node->expression->conditions, &condition))
            return;
        auto* constraint = m_pool->make<IR::Constraint>();
        constraint->owner = m_current;
        constraint->node = node;
        constraint->condition = condition;
        m_current->constraints.push_back(constraint);
    }

    void addStaticConfiguration(UiStaticConfigDeclaration* node)
    {
        // Only the declaration without a name is taken as the object's static configuration; a
        // named one is passed over without an error.
        if (!node->name.isEmpty())
            return;
        // The first declaration stays in place, and a second one is reported.
        if (m_current->staticConfiguration) {
            error(node, "Static configuration declared multiple times");
            return;
        }
        m_current->staticConfiguration = node;
    }

    // Stores an object created inside script or a foreach, and makes it findable from its
    // expression node.
    void addInline(IR::Object* object, const Node* key)
    {
        IR::Object* owner = m_scope ? m_scope->owner : nullptr;
        // Climbs from the owner of the current scope to the nearest component definition, stopping
        // at an object with nothing around it. The test is repeated after the loop because it can
        // end either way: a component takes the object into its inline components, otherwise the
        // program does.
        while (owner && !owner->isComponentDefinition() && owner->enclosing)
            owner = owner->enclosing;
        if (owner && owner->isComponentDefinition())
            owner->inlineComponents.push_back(object);
        else
            m_program->inlineObjects.push_back(object);
        TypeReference* reference = TypeReference::create(m_pool);
        reference->source = m_unit;
        // The reference points straight at the object, so whoever looks up the expression gets the
        // very object made here and not one found by name.
        reference->resolvedElement = object;
        m_program->inlineComponentTypes.emplace(key, reference);
    }

    // Makes two objects: the delegate, stored inline under the object expression, and the foreach
    // object itself, which is returned for the caller to append.
    IR::Object* addForEach(UiForEachStatement* node)
    {
        ForEachObjectExpression* expression = node->expression;
        if (expression && expression->object) {
            // The foreach object does not exist yet at this point, so the delegate's enclosing
            // object is the one around the foreach.
            if (IR::Object* delegate = translateObject(expression->object)) {
                delegate->kind = IR::Object::ForEachDelegate;
                addInline(delegate, expression);
            }
        }
        IR::Object* object = m_pool->make<IR::Object>();
        object->kind = IR::Object::ForEach;
        // Set before the id is registered; nameLocationOf needs it to place an error if a later
        // object takes the same id.
        object->secondaryNode = node;
        object->source = m_unit;
        object->scope = nullptr;
        object->enclosing = m_current;
        object->range = IR::SourceRange::of(node);
        object->line = object->range.startLine;
        object->column = object->range.startColumn;
        if (!node->name.isEmpty()) {
            object->objectId = node->name.toString();
            registerId(object, node->name, node->identifierLocation);
        }
        if (UiQualifiedId* source = sourceName()) {
            // The expression that is iterated over is stored like any other property value, under
            // the name "$source", so code that walks values meets it without a special case. Its
            // binding is the foreach node, and its expression is null when the foreach has none.
            IR::PropertyValue* value = object->findOrCreatePropertyValue(m_pool, source);
            IR::ScriptValue* script = makeScriptValue(node, nullptr);
            script->expression = expression;
            value->setValue(script);
        }
        // The delegate was handled above; this walk looks for new expressions in the iterated
        // expression.
        if (expression)
            visitScript(expression->expression, m_static);
        return object;
    }

    // The one-part name "$source", made once per build.
    UiQualifiedId* sourceName()
    {
        if (!m_sourceName) {
            // The text is put in the pool because the name just refers to it; a local string would
            // be gone while the IR still used the name.
            KString* text = m_pool->make<KString>(KString("$source"));
            m_sourceName = m_pool->make<UiQualifiedId>(KStringRef(text, 0, text->length()))->finish();
        }
        return m_sourceName;
    }

    IrProgramBuilder* m_parser;
    MemoryPool* m_pool;
    SourceUnit* m_unit;
    IR::Program* m_program = nullptr;
    // Null at file level, and a group while the members of that group are walked.
    IR::Object* m_current = nullptr;
    // Follows m_current only where an object opens a scope of its own; groups and ordinary nested
    // elements leave it alone.
    IR::NameScope* m_scope = nullptr;
    // True while script of a static property or function is walked; visitMembers sets it back for
    // the body of an object.
    bool m_static = false;
    // Addresses of the objects and enums that have already been named in a conflict error.
    std::unordered_set<const void*> m_reported;
    UiQualifiedId* m_sourceName = nullptr;
};

} // namespace

// Changes the tree in place and does nothing for a null root. With scriptObjects false,
// definitions inside script code keep their statements unwrapped, so that is right only for a tree
// without new expressions.
void runImplicitProgramPass(MemoryPool* pool, Node* root, bool scriptObjects)
{
    if (!root)
        return;
    ImplicitProgramPass pass(pool, scriptObjects);
    root->accept(&pass);
}

// Resets what belongs to a single build. The flags and the completion range are not touched, and
// parse reads them after calling this.
void IrProgramBuilder::clear()
{
    // True is the cautious value: a tree that was not parsed here may contain new expressions, so
    // its script is walked. parse replaces it with what the parser counted.
    m_scriptObjects = true;
    m_typeNameOffsetsKnown = false;
    m_errors.clear();
    m_path = KString();
    m_program = nullptr;
    m_source = nullptr;
}

bool IrProgramBuilder::parse(const KString& text, const KString& path, SourceUnit* unit)
{
    clear();
    m_path = path;

    MemoryPool* treePool = m_treePool ? m_treePool : &m_pool;
    Silver::ParseContext context(treePool, &m_pool);
    Silver::Lexer lexer(&context);
    lexer.setDollarIdentifiers(m_flags & DollarIdentifiers);
    // Both a start and a positive length are needed before the completion range is passed to the
    // lexer; a start of 0 is valid.
    if (m_completionStart >= 0 && m_completionLength > 0)
        lexer.setCode(text, 1, m_completionStart, m_completionLength);
    else
        lexer.setCode(text, 1);
    const bool marked = m_completionStart >= 0 && m_completionLength > 0;
    lexer.setNotesTypeNameOffsets(!marked);
    // The lexer fills the builder's list, which keeps its room from parse to
    // parse.
    m_typeNameOffsets.clear();
    // The emptied list is lent to the lexer and taken back after the parse. Without the clear
    // above, offsets of the previous text would remain in it.
    lexer.typeNameOffsets().swap(m_typeNameOffsets);
    Silver::Parser parser(&context);
    parser.parse(Silver::Parser::StartProgram);
    for (const Silver::DiagnosticMessage& message : parser.diagnosticMessages()) {
        // Messages of kind 0 do not become errors and so do not fail the build. They still count
        // in the test below, which asks for no diagnostics at all.
        if (message.kind != 0)
            m_errors.push_back(Error::fromDiagnostic(path, message));
    }
    // Only a tree parsed without a diagnostic is sure to lie within its
    // nodes' locations; the offsets then let the type-name walk pass over
    // script code that names no type.
    m_typeNameOffsets.swap(lexer.typeNameOffsets());
    if (!marked && parser.diagnosticMessages().empty()) {
        // Sorted order is part of what m_typeNameOffsetsKnown promises; the check spares the sort
        // when the offsets already come in order.
        if (!std::is_sorted(m_typeNameOffsets.begin(), m_typeNameOffsets.end()))
            std::sort(m_typeNameOffsets.begin(), m_typeNameOffsets.end());
        m_typeNameOffsetsKnown = true;
    }
    m_source = context.code();
    Node* tree = parser.ast();
    // Has to be set before the two steps that follow: the wrapping pass takes it as an argument,
    // and visitScript asks for it to skip script with nothing to find.
    m_scriptObjects = parser.newObjectExpressions() > 0;
    runImplicitProgramPass(treePool, tree, m_scriptObjects);
    // A tree of another kind counts as no program, which run handles like a failed parse.
    UiProgram* program = tree && tree->kind == Node::Kind_UiProgram ? static_cast<UiProgram*>(tree) : nullptr;
    const bool built = buildProgram(program, path, unit);
    // The tree's views outlive the parse; the source's own units serve them.
    if (!marked)
        context.narrowCode(text);
    return built;
}

// Takes the tree as it is and does not run the wrapping pass, so programs have to be on its nodes
// already where they are wanted.
bool IrProgramBuilder::build(UiProgram* tree, const KString& path, SourceUnit* unit)
{
    clear();
    return buildProgram(tree, path, unit);
}

bool IrProgramBuilder::buildFromDom(const Silver::Dom& document, const KString& path, SourceUnit* unit)
{
    clear();
    // The string object is placed in the builder's pool, as m_source keeps pointing to it after
    // this method returns.
    KString* text = m_pool.make<KString>(document.source());
    text->ensureOwned();
    m_source = text;
    return buildProgram(document.program(), path, unit);
}

bool IrProgramBuilder::buildFromSyntax(Node* tree, const KString& path, SourceUnit* unit)
{
    clear();
    // Runs after clear and before the build, because the walk reads the value programs this adds.
    runImplicitProgramPass(&m_pool, tree);
    UiProgram* program = tree && tree->kind == Node::Kind_UiProgram ? static_cast<UiProgram*>(tree) : nullptr;
    return buildProgram(program, path, unit);
}

// The shared last stage. The program is made first because ProcessAST fetches it from the builder,
// and the resolver comes after the walk because it visits the records the walk made.
bool IrProgramBuilder::buildProgram(UiProgram* tree, const KString& path, SourceUnit* unit)
{
    m_path = path;
    m_program = m_pool.make<IR::Program>();
    m_program->node = tree;
    m_program->source = unit;
    ProcessAST process(this, unit);
    process.run(tree);
    ResolveTypeNames resolver(this);
    m_program->accept(&resolver);
    // Done last, so that errors from the walk and the resolver get the path as well. The list may
    // already hold parse errors, and these too make the result false.
    for (Error& error : m_errors)
        error.setFile(path);
    return m_errors.empty();
}

} // namespace Helium
