/*
 * Implements handles on objects in a parsed UI source tree, with reading, navigation and in-place
 * edits. A handle shares a private record with the document, the tree, the object's definition and
 * the member that lists it, which can be a wrapping for-each or behavior statement. A handle may
 * instead be pending: it then stands for a property group known just by name and parent.
 * Detail::update() turns it into a real one once the group is found in the source, and
 * Detail::materialize() writes the group. The setters ask the document's prepareWrite() first when
 * there is a document, then edit the tree and log what the tree refuses.
 */
#include "compiler/ast/visitor.h"
#include "compiler/dom/dom_scan.h"
#include "compiler/parser/parser.h"
#include "core/log/klog.h"
#include "ide/source/kivo_dom.h"
#include "ide/source/kivo_dom_private.h"
#include "ide/source/kivo_dom_type_scopes.h"

#include <algorithm>

namespace KivoDom {

using namespace Silver;
using Detail::makeObject;

namespace Detail {

// Resolves a pending group against the source as it is now, outermost parent first, because a
// group can only be searched for inside a parent that has a definition itself. Returns true only
// if the handle ends up with a definition; a group that is still absent stays pending and gives
// false.
bool update(const Object& object)
{
    Object::Private* d = object.data().get();
    if (!d)
        return false;
    if (d->pending && update(d->pending->parent)) {
        Object::Private* parent = d->pending->parent.data().get();
        for (AST::UiObjectMemberList* cell = membersOf(parent->definition); cell; cell = cell->next) {
            auto* definition = cell->member && cell->member->kind == AST::Node::Kind_UiObjectDefinition
                ? static_cast<AST::UiObjectDefinition*>(cell->member)
                : nullptr;
            if (isGroupDefinition(definition) && qualifiedText(definition->typeName) == d->pending->name) {
                d->tree = parent->tree;
                d->member = definition;
                d->definition = definition;
                // The break has to follow at once: the loop condition reads the name out of the
                // pending record that is dropped here.
                d->pending.reset();
                break;
            }
        }
    }
    return !object.isNull() && d->definition;
}

// A pending group has no tree of its own, so the walk climbs to the nearest ancestor that is not
// pending and takes that one's tree.
std::shared_ptr<Dom> writeTree(const Object& object)
{
    Object::Private* d = object.data().get();
    while (d && d->pending)
        d = d->pending->parent.data().get();
    return d ? d->tree : nullptr;
}

// Makes sure the object exists in the source, writing an empty group where needed. Missing parents
// are created first through the recursion, so for a pending group inside a pending group the outer
// one is written before the inner one. On failure the handle stays pending, while parents already
// written remain.
bool materialize(const Object& object)
{
    Object::Private* d = object.data().get();
    if (!d)
        return false;
    // Looks again before creating: another handle may have written the same group meanwhile, and
    // skipping this would add a second one.
    update(object);
    if (!d->pending)
        return d->definition != nullptr;
    const Object parent = d->pending->parent;
    if (!materialize(parent))
        return false;
    Object::Private* p = parent.data().get();
    // The empty group is parsed in a scratch tree, for example "font {\n}" for the name font. That
    // tree uses the pool of the destination tree, and the node parsed here is the one the handle
    // keeps after the scratch tree is gone.
    auto group = std::make_shared<Dom>(d->pending->name + KString(" {\n}"), p->tree->pool(), 0);
    AST::UiObjectDefinition* definition = firstDefinition(group->root());
    if (!definition || !group->root()) {
        KLog() << "Source model: the group name " << d->pending->name.toStdString() << " does not parse";
        return false;
    }
    Dom::Result result = p->tree->moveObject(definition, *group, p->definition);
    if (!result) {
        logRefused("creating a property group", result);
        return false;
    }
    // The record is switched over only after the move succeeded, and pending goes last, since a
    // handle counts as real as soon as it is unset.
    d->tree = p->tree;
    d->member = definition;
    d->definition = definition;
    d->pending.reset();
    return true;
}

} // namespace Detail

Object Object::TypeInfo::definition() const
{
    return Object(definitionPrivate);
}

// A pending group is as null as its parent, so a group not yet written on a live object is not
// null even though it has no definition. Callers that need the definition must therefore test
// pending as well. A definition whose first token has zero length counts as null.
bool Object::isNull() const
{
    if (!d)
        return true;
    if (d->pending)
        return d->pending->parent.isNull();
    return !d->definition || d->definition->firstLocation().length == 0;
}

// Two handles without a private record are equal. A handle without one never equals a handle that
// has one, even if both are null.
bool Object::operator==(const Object& other) const
{
    if (d == other.d)
        return true;
    if (isNull() != other.isNull())
        return false;
    if (!d || !other.d)
        return false;
    // Both sides are resolved first, so a handle taken while its group was pending equals one
    // taken after the group was written. If both stay pending, name and parent decide; a pending
    // handle never equals a real one.
    Detail::update(*this);
    Detail::update(other);
    if (d->pending && other.d->pending)
        return d->pending->name == other.d->pending->name && d->pending->parent == other.d->pending->parent;
    if (d->pending || other.d->pending)
        return false;
    return d->definition == other.d->definition;
}

// A null node matches a handle that is empty or still pending, because node() gives null for both.
bool Object::operator==(const AST::Node* node) const
{
    return this->node() == node;
}

// Resolves a pending group before answering, so the result can change from null to a definition
// once the group has been written.
AST::UiObjectDefinition* Object::node() const
{
    if (!d)
        return nullptr;
    Detail::update(*this);
    return d->pending ? nullptr : d->definition;
}

// Differs from node() when the object sits inside a statement: for a for-each body or a behavior
// this can be the surrounding statement, while node() is the object definition in it.
AST::UiObjectMember* Object::memberNode() const
{
    if (!d)
        return nullptr;
    Detail::update(*this);
    return d->pending ? nullptr : d->member;
}

Document* Object::document() const
{
    return d ? d->document : nullptr;
}

// Stays null for a pending group, as no lookup is made here; Detail::writeTree() finds the tree
// such a group would be written to.
std::shared_ptr<Dom> Object::tree() const
{
    return d ? d->tree : nullptr;
}

// Offset and length from the first token to the end of the last one. With the first token at 10
// and a closing brace of length 1 at 40, the result is offset 10 and length 40 + 1 - 10 = 31.
Object::Range Object::sourceRange() const
{
    AST::UiObjectDefinition* definition = node();
    if (!definition)
        return {};
    const SourceLocation first = definition->firstLocation();
    const SourceLocation last = definition->lastLocation();
    return {int32_t(first.offset), int32_t(last.offset + last.length - first.offset)};
}

// The form of a definition tells the kinds apart: 1 is a component, 2 a behavior, and 0 is what
// typeInfo() looks up by type name. A pending group has no definition and so is neither component
// nor behavior.
bool Object::isComponent() const
{
    return !isNull() && d->definition && d->definition->form == 1;
}

bool Object::isBehavior() const
{
    return !isNull() && d->definition && d->definition->form == 2;
}

// Tests the member, not the definition: the definition is the repeated body and does not show that
// a for-each surrounds it. Handles must therefore be built with the statement as their member, as
// childrenOf() and parent() do.
bool Object::isRepeated() const
{
    return !isNull() && d->member && d->member->kind == AST::Node::Kind_UiForEachStatement;
}

bool Object::isWith() const
{
    return !isNull() && d->definition && d->definition->withLocation().length != 0;
}

bool Object::isGroup() const
{
    if (isNull())
        return false;
    return d->pending || Detail::isGroupDefinition(d->definition);
}

KString Object::typeName() const
{
    if (isNull())
        return KString();
    if (d->pending)
        return d->pending->name;
    // From here on the definition is known to exist: isNull() has ruled out a missing one for
    // handles that are not pending.
    if (d->definition->form == 1)
        return KString::fromLiteral("System.Component");
    if (d->definition->form == 2)
        return KString::fromLiteral("System.Behavior");
    return d->definition->typeNameText().toString();
}

// Returns the list text exactly as it is spelled in the source, from its first to its last token.
// Empty if the object is no behavior, has no list, or is held through a member other than the
// behavior statement.
KString Object::behaviorTarget() const
{
    if (!isBehavior() || !d->member || d->member->kind != AST::Node::Kind_UiBehaviorDefinition)
        return KString();
    auto* behavior = static_cast<AST::UiBehaviorDefinition*>(d->member);
    if (!behavior->onList)
        return KString();
    const SourceLocation first = behavior->onList->firstLocation();
    const SourceLocation last = behavior->onList->lastLocation();
    return d->tree->source().mid(int(first.offset), int(last.offset + last.length - first.offset));
}

bool Object::setBehaviorTarget(const KString& text)
{
    if (!isBehavior() || !d->member || d->member->kind != AST::Node::Kind_UiBehaviorDefinition) {
        KLog() << "Source model: a behaviour target can only be set on a behaviour";
        return false;
    }
    // Unchanged text counts as success and returns before prepareWrite(), so it causes no write.
    if (text == behaviorTarget())
        return true;
    if (d->document && !d->document->prepareWrite(d->tree))
        return false;
    Dom::Result result = d->tree->setBehaviorOnList(static_cast<AST::UiBehaviorDefinition*>(d->member), text);
    if (!result)
        Detail::logRefused("setting a behaviour target", result);
    return bool(result);
}

// Finds out whether the type name refers to a component declared in the document. The name is
// filled in before the early returns, so a caller gets it even when no scope is available. A
// result with neither a definition nor the unresolvable flag means the lookup did not find the
// name.
Object::TypeInfo Object::typeInfo() const
{
    TypeInfo info;
    if (isNull())
        return info;
    info.typeName = typeName();
    if (d->pending || d->definition->form != 0 || !d->document)
        return info;
    KivoDomTypeScopes* scopes = d->document->typeScopes();
    KivoDomTypeScopes::Scope* scope = scopes ? scopes->enclosingScope(d->definition) : nullptr;
    if (!scope || !d->definition->typeName)
        return info;
    // Only the first part of a dotted name is looked up. If Card is a component, "Card" yields its
    // definition, while "Card.Header" hits the same component but has a further part and is marked
    // unresolvable.
    const KivoDomTypeScopes::Hit hit = KivoDomTypeScopes::lookup(scope, d->definition->typeName->name.toString());
    if (hit.component) {
        if (d->definition->typeName->next)
            info.unresolvable = true;
        else
            info.definitionPrivate = makeObject(d->document, d->tree, hit.component, hit.component).data();
    } else if (hit.enumeration) {
        info.unresolvable = true;
    }
    return info;
}

KivoDomTypeScopes* Object::typeScopes() const
{
    return d && d->document ? d->document->typeScopes() : nullptr;
}

KString Object::id() const
{
    if (isNull() || d->pending)
        return KString();
    return d->definition->name().toString();
}

// --- Ids --------------------------------------------------------------------

namespace {

// The places that name the target object by its id, found through the
// tree's scopes so that a shadowing declaration is left alone.
class FindIdReferences : public DomPrivate::ScanFunctions {
public:
    FindIdReferences(AST::Node* root, AST::UiObjectDefinition* target)
        : ScanFunctions(root), target(target), id(target->name().toString())
    {
    }

    // Keeps the environment in which the target is declared; setId() later tests new names against
    // it.
    void objectFound(Environment* environment, AST::UiObjectDefinition* object) override
    {
        if (object == target)
            declaring = environment;
    }
    // The spelling is compared first, then the scopes decide: an identifier with the same text
    // that resolves to something else is not collected.
    void identifierFound(Environment* environment, AST::IdentifierExpression* node) override
    {
        if (node->name == KStringRef(id) && Detail::resolveOutward(environment, node->name) == target)
            identifiers.push_back(node);
    }
    // Collects alias declarations with neither statement nor binding, such as "property alias
    // box". Their own name doubles as the reference to the object, so a rename has to treat them
    // differently from plain identifiers.
    void propertyFound(Environment* environment, AST::UiPropertyDeclaration* node) override
    {
        if (node->name() == KStringRef(id) && !node->statement && !node->binding && node->memberType &&
            aliasType(node) && Detail::resolveOutward(environment, node->name()) == target)
            aliases.push_back(node);
    }

    bool aliasType(AST::UiPropertyDeclaration* node) const;

    AST::UiObjectDefinition* target;
    KString id;
    Environment* declaring = nullptr;
    std::vector<AST::IdentifierExpression*> identifiers;
    std::vector<AST::UiPropertyDeclaration*> aliases;
};

// Accepts the word either as the full type text or as a type name of exactly one part, so a dotted
// name that merely begins with it does not match the second test.
bool FindIdReferences::aliasType(AST::UiPropertyDeclaration* node) const
{
    AST::DeclarationKind* kind = node->memberType;
    return kind->typeNameText().equalsLiteral("alias") ||
        (kind->typeName && !kind->typeName->next && kind->typeName->name.equalsLiteral("alias"));
}

} // namespace

namespace {

// Rewrites the identifiers naming an old id inside transition code strings.
class RenameInTransitions : public DomPrivate::StateMachineCodeVisitor {
public:
    RenameInTransitions(const KString& from, const KString& to) : from(from), to(to) { }
    // Receives each code string by reference and replaces it in place.
    void code(int32_t kind, KString& text) override;
    KString from;
    KString to;
};

// Matches by spelling alone, without scopes, because a code string is parsed on its own and its
// ids are declared elsewhere.
class CollectIdentifiers : public AST::Visitor {
public:
    explicit CollectIdentifiers(const KString& name) : name(name) { }
    bool visit(AST::IdentifierExpression* node) override
    {
        if (node->name == KStringRef(name))
            found.push_back(node);
        return true;
    }
    KString name;
    std::vector<AST::IdentifierExpression*> found;
};

} // namespace

// Parses a piece of code by itself, starting at the given grammar symbol, and returns it with the
// identifiers renamed. Text that yields no tree comes back unchanged.
KString Detail::renameIdentifiersInCode(
    const KString& text, int32_t startSymbol, const KString& from, const KString& to)
{
    Dom code(text, startSymbol, 0);
    if (!code.root())
        return text;
    CollectIdentifiers collect(from);
    code.root()->accept(&collect);
    // Goes from the last match to the first so that pending offsets stay valid. Renaming box to
    // header in "box.x + box.y" the other way round would move the second box from offset 8 to 11
    // before its turn.
    for (auto it = collect.found.rbegin(); it != collect.found.rend(); ++it)
        (void)code.renameIdentifier(*it, to);
    return code.source();
}

void RenameInTransitions::code(int32_t kind, KString& text)
{
    text = Detail::renameIdentifiersInCode(
        text, kind == 0 ? Parser::StartTransitionTrigger : Parser::StartExpression, from, to);
}

// Sets, changes or clears the id and carries the references along. The id finally written can
// differ from the one asked for, since it is made unique, so callers should read id() afterwards.
// A refused reference edit is logged but does not stop the change; false means the id itself was
// not set.
bool Object::setId(const KString& newId)
{
    if (isNull() || !d->definition)
        return false;
    // The id is checked first: a refused id must not leave the references
    // rewritten to a name that never appears.
    if (!newId.isEmpty() && !Dom::isPlainName(newId)) {
        KLog() << "Source model: \"" << newId.toStdString() << "\" is not a valid id";
        return false;
    }
    if (d->document && !d->document->prepareWrite(d->tree))
        return false;
    // Lives until the function returns, so the reference edits, the id and the notification belong
    // to one batch.
    Document::ChangeBatch batch(d->document);
    AST::UiObjectDefinition* target = d->definition;
    const KString oldId = target->name().toString();
    KString id = newId;
    // References are followed only when the object lies in the main tree and gets a new, non-empty
    // id. Clearing an id leaves them as they are.
    if (!id.isEmpty() && d->document && d->document->mainDom() && d->document->mainDom()->root()) {
        Dom& main = *d->document->mainDom();
        if (main.holds(target) && id != oldId) {
            FindIdReferences scan(main.root(), target);
            scan.scan();
            if (scan.declaring) {
                auto* declaring = scan.declaring;
                // A candidate is taken if nothing visible from the declaring scope has that name.
                // The old id is allowed too, as the object that holds it is the one being renamed.
                id = makeUniqueName(id, [&](const KString& candidate) {
                    return candidate == oldId ||
                        !DomPrivate::ScanFunctions::Environment::lookup(declaring, KStringRef(candidate));
                });
            }
            if (!oldId.isEmpty()) {
                // References, last first, so earlier offsets stay valid.
                struct Edit {
                    int32_t offset;
                    AST::IdentifierExpression* identifier;
                    AST::UiPropertyDeclaration* alias;
                };
                // Identifiers and aliases lie mixed in the same source, so they go into one list
                // with a common order; handling one kind after the other would invalidate offsets.
                std::vector<Edit> edits;
                for (AST::IdentifierExpression* node : scan.identifiers)
                    edits.push_back({int32_t(node->identifierLocation.offset), node, nullptr});
                for (AST::UiPropertyDeclaration* node : scan.aliases)
                    edits.push_back({int32_t(node->identifierLocation().offset), nullptr, node});
                std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
                for (const Edit& edit : edits) {
                    Dom::Result result;
                    if (edit.identifier) {
                        result = main.renameIdentifier(edit.identifier, id);
                    } else {
                        // The shorthand alias names its target explicitly now.
                        AST::UiObjectDefinition* holder = Dom::findOuterObject(main.root(), edit.alias);
                        const SourceLocation first = edit.alias->firstLocation();
                        const SourceLocation last = edit.alias->lastLocation();
                        KString text =
                            main.source().mid(int(first.offset), int(last.offset + last.length - first.offset));
                        const SourceLocation name = edit.alias->identifierLocation();
                        // Position just past the property name, relative to the declaration. For
                        // "property alias box" the name starts at 15 and is 3 long, giving 18, and
                        // with the new id header the text becomes "property alias box: header".
                        // The property keeps its name, so code that uses it is unaffected.
                        const int32_t nameEnd = int32_t(name.offset + name.length - first.offset);
                        text = text.left(nameEnd) + KString(": ") + id + text.mid(nameEnd);
                        // Cut and reparse the declaration in place through a
                        // member replacement.
                        if (holder) {
                            // A property declaration cannot be parsed alone, so it is wrapped in a
                            // throwaway object and cut out of it again.
                            auto piece =
                                std::make_shared<Dom>(KString("Item {\n") + text + KString("\n}"), main.pool(), 0);
                            AST::UiObjectDefinition* wrapper = Detail::firstDefinition(piece->root());
                            AST::UiObjectMember* declaration =
                                wrapper && wrapper->initializer && wrapper->initializer->members
                                ? wrapper->initializer->members->member
                                : nullptr;
                            if (declaration) {
                                Dom::Piece cut = piece->cutMember(wrapper, declaration);
                                // The predecessor must be found before the old declaration is
                                // removed, since its place in the member list is lost afterwards.
                                // It stays null if the alias is the first member.
                                AST::UiObjectMemberList* previous = nullptr;
                                for (AST::UiObjectMemberList* cell = Detail::membersOf(holder); cell;
                                     cell = cell->next) {
                                    if (cell->member == edit.alias)
                                        break;
                                    previous = cell;
                                }
                                result = main.removeMember(holder, edit.alias);
                                // Inserted only after a successful removal; otherwise the property
                                // would be declared twice.
                                if (result)
                                    result = main.insertPieceAfter(
                                        holder, std::move(cut), previous ? previous->member : nullptr);
                            }
                        }
                    }
                    if (!result)
                        Detail::logRefused("rewriting a reference to an id", result);
                }
                // Transition code is stored as strings in a separate tree, which the scan of the
                // main tree does not reach.
                if (d->document->statesDom() && d->document->statesDom()->root()) {
                    RenameInTransitions rename(oldId, id);
                    rename.accept(*d->document->statesDom());
                }
            }
        }
    }
    // Runs for the cases skipped above as well: an object outside the main tree, an unchanged id
    // or an empty one.
    Dom::Result result = d->tree->setObjectId(target, id);
    if (!result) {
        Detail::logRefused("setting an id", result);
        return false;
    }
    // typeInfo() finds components by name through these scopes, so they must not outlive a change
    // to a component's id.
    if (target->form == 1 && d->document)
        d->document->dropTypeScopes();
    if (d->document)
        d->document->sendIdChanged(*this);
    return true;
}

namespace {

bool anyObjectHasId(AST::Node* root, const KString& id)
{
    class FindId : public AST::Visitor {
    public:
        explicit FindId(const KString& id) : id(id) { }
        bool visit(AST::UiObjectDefinition* node) override
        {
            // Returning false only keeps the visitor out of the children; siblings can still be
            // offered after a match, hence this early exit.
            if (found)
                return false;
            if (node->name() == KStringRef(id))
                found = true;
            return !found;
        }
        KString id;
        bool found = false;
    } finder(id);
    if (root)
        root->accept(&finder);
    return finder.found;
}

} // namespace

// Returns the existing id or gives the object one. The first top-level object gets "root" and the
// second "page2", provided no object in the document has that id; otherwise the name is "rect" for
// a Rectangle and "item" for the rest. A pending group cannot take an id, so the result is empty
// for it.
KString Object::ensureId()
{
    if (isNull())
        return KString();
    if (hasId())
        return id();
    KString candidate;
    if (d->document) {
        const std::vector<Object> top = d->document->topLevelObjects();
        for (size_t i = 0; i < top.size(); ++i) {
            if (top[i] != *this)
                continue;
            const KString name = i == 0 ? KString::fromLiteral("root") : KString("page") + KString::number(int(i + 1));
            if (!anyObjectHasId(d->document->rootNode(), name))
                candidate = name;
            break;
        }
    }
    if (candidate.isEmpty())
        candidate = typeName() == KString::fromLiteral("Rectangle") ? KString::fromLiteral("rect")
                                                                    : KString::fromLiteral("item");
    setId(candidate);
    // Read back rather than returning the candidate: setId() may have altered it to be unique, or
    // may have failed.
    return id();
}

// --- Navigation ---------------------------------------------------------------

Object Object::parent() const
{
    if (isNull())
        return Object();
    if (d->pending)
        return d->pending->parent;
    AST::UiObjectDefinition* outer = Dom::findOuterObject(d->tree->root(), d->definition);
    if (!outer)
        return Object();
    // A for-each body is reached through its statement.
    AST::Node* member = outer;
    AST::UiObjectDefinition* above = Dom::findOuterObject(d->tree->root(), outer);
    // Looks one level further up for the for-each or behavior statement whose body is the parent,
    // or in the root's members if nothing encloses it. Without this the handle would carry the
    // bare definition as its member and isRepeated() would be false for a repeated parent.
    for (AST::UiObjectMemberList* cell = Detail::membersOf(above ? static_cast<AST::Node*>(above) : d->tree->root());
         cell; cell = cell->next) {
        if (cell->member && cell->member->kind == AST::Node::Kind_UiForEachStatement &&
            Detail::definitionOfMember(cell->member) == outer)
            member = cell->member;
        else if (cell->member && cell->member->kind == AST::Node::Kind_UiBehaviorDefinition &&
            Detail::definitionOfMember(cell->member) == outer)
            member = cell->member;
    }
    return makeObject(d->document, d->tree, member->asUiObjectMember(), outer);
}

namespace {

// The flag switches two rules. Inside an object, for-each bodies count as children and definitions
// of form 2 do not; at top level it is the other way round.
std::vector<Object> childrenOf(Document* document, const std::shared_ptr<Dom>& tree, AST::Node* holder, bool topLevel)
{
    std::vector<Object> result;
    for (AST::UiObjectMemberList* cell = Detail::membersOf(holder); cell; cell = cell->next) {
        AST::UiObjectMember* member = cell->member;
        if (!member)
            continue;
        if (member->kind == AST::Node::Kind_UiForEachStatement && !topLevel) {
            if (AST::UiObjectDefinition* body = Detail::definitionOfMember(member))
                result.push_back(makeObject(document, tree, member, body));
        } else if (member->kind == AST::Node::Kind_UiObjectDefinition) {
            auto* definition = static_cast<AST::UiObjectDefinition*>(member);
            if (Detail::isChildDefinition(definition) && (topLevel || definition->form != 2))
                result.push_back(makeObject(document, tree, member, definition));
        }
    }
    return result;
}

} // namespace

std::vector<Object> Object::children() const
{
    if (isNull() || d->pending)
        return {};
    return childrenOf(d->document, d->tree, d->definition, false);
}

Object Object::firstChild() const
{
    std::vector<Object> all = children();
    return all.empty() ? Object() : all.front();
}

namespace {

// Finds the object in its parent's child list, or among the top-level objects if it has no parent,
// and steps from there. An object not in that list, such as a pending group, has no siblings.
Object sibling(const Object& object, int step)
{
    if (object.isNull())
        return Object();
    const Object parent = object.parent();
    const std::vector<Object> list =
        parent.isNull() ? childrenOf(object.document(), object.tree(), object.tree()->root(), true) : parent.children();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].node() != object.node())
            continue;
        // Signed arithmetic on purpose of the range test: stepping back from index 0 gives -1,
        // which an unsigned index would turn into a huge value.
        const long at = long(i) + step;
        if (at < 0 || size_t(at) >= list.size())
            return Object();
        return list[size_t(at)];
    }
    return Object();
}

} // namespace

Object Object::previousSibling() const
{
    return sibling(*this, -1);
}

Object Object::nextSibling() const
{
    return sibling(*this, 1);
}

// The argument is the possible descendant. An object counts as its own descendant unless
// properOnly is set, and a null or pending handle on either side gives false.
bool Object::isDescendentOfMe(const Object& other, bool properOnly) const
{
    AST::UiObjectDefinition* mine = node();
    AST::UiObjectDefinition* theirs = other.node();
    if (!mine || !theirs)
        return false;
    if (mine == theirs)
        return !properOnly;
    return Dom::contains(mine, theirs);
}

// --- Groups, handlers, configuration, constraints, text ------------------------

std::vector<KString> Object::groupNames() const
{
    std::vector<KString> names;
    if (isNull() || d->pending)
        return names;
    for (AST::UiObjectMemberList* cell = Detail::membersOf(d->definition); cell; cell = cell->next) {
        if (cell->member && cell->member->kind == AST::Node::Kind_UiObjectDefinition) {
            auto* definition = static_cast<AST::UiObjectDefinition*>(cell->member);
            if (Detail::isGroupDefinition(definition))
                names.push_back(definition->typeNameText().toString());
        }
    }
    return names;
}

// Returns the group from the source if there is one, else a pending handle. Asking changes no
// source text; the group is written only by Detail::materialize(). Called on a pending group, it
// yields a nested pending one.
Object Object::group(const KString& name) const
{
    if (isNull())
        return Object();
    if (!d->pending) {
        for (AST::UiObjectMemberList* cell = Detail::membersOf(d->definition); cell; cell = cell->next) {
            if (cell->member && cell->member->kind == AST::Node::Kind_UiObjectDefinition) {
                auto* definition = static_cast<AST::UiObjectDefinition*>(cell->member);
                if (Detail::isGroupDefinition(definition) && Detail::qualifiedText(definition->typeName) == name)
                    return makeObject(d->document, d->tree, definition, definition);
            }
        }
    }
    auto p = std::make_shared<Private>();
    p->document = d->document;
    p->pending = std::make_unique<Private::Pending>();
    p->pending->name = name;
    // The handle to the parent keeps its record alive for as long as the group is pending, and
    // update() and materialize() climb through it.
    p->pending->parent = *this;
    return Object(std::move(p));
}

// Walks the live member list, so the callback must not add or remove members. A name bound twice
// is reported twice.
void Object::forEachPropertyName(const std::function<void(const KString&)>& callback) const
{
    if (isNull() || d->pending)
        return;
    for (AST::UiObjectMemberList* cell = Detail::membersOf(d->definition); cell; cell = cell->next) {
        AST::UiMemberBinding* binding = cell->member ? cell->member->asUiMemberBinding() : nullptr;
        if (binding)
            callback(Detail::qualifiedText(binding->qualifiedId));
    }
}

// Makes no lookup, so a handle is returned for names that have no binding and for pending groups
// too.
Property Object::property(const KString& name) const
{
    if (!d)
        return Property();
    auto p = std::make_shared<PropertyPrivate>();
    p->object = *this;
    p->name = name;
    return Property(std::move(p));
}

// Returns the first handler in source order whose full dotted target equals the name; handlers in
// the at form are passed over.
AST::UiEventHandler* Object::eventHandler(const KString& name) const
{
    if (isNull() || d->pending)
        return nullptr;
    for (AST::UiObjectMemberList* cell = Detail::membersOf(d->definition); cell; cell = cell->next) {
        if (cell->member && cell->member->kind == AST::Node::Kind_UiEventHandler) {
            auto* handler = static_cast<AST::UiEventHandler*>(cell->member);
            if (!handler->isAtForm && Dom::qualifiedIdEquals(handler->target, name))
                return handler;
        }
    }
    return nullptr;
}

// A missing key and a key with empty text both give an empty string.
KString Object::configuration(const KString& key) const
{
    if (isNull() || d->pending)
        return KString();
    AST::UiStaticConfigDeclaration* config = Dom::findStaticConfig(d->definition, key);
    return config ? config->text.toString() : KString();
}

JsonValue Object::configurationJson(const KString& key) const
{
    const KString text = configuration(key);
    return text.isEmpty() ? JsonValue() : JsonValue::parse(text);
}

void Object::setConfiguration(const KString& key, const KString& value, int32_t form)
{
    if (isNull() || d->pending)
        return;
    if (d->document && !d->document->prepareWrite(d->tree))
        return;
    // Only the lowest bit of form is passed on, so 3 acts like 1 and 2 like 0.
    Dom::Result result = d->tree->setStaticConfig(d->definition, key, value, form & 1);
    if (!result)
        Detail::logRefused("writing a configuration", result);
}

void Object::setConfigurationJson(const KString& key, const JsonValue& value, int32_t form)
{
    setConfiguration(key, value.isUndefined() ? KString() : value.toJson(JsonValue::BareKeys), form);
}

std::vector<Dom::Anchor> Object::constraints() const
{
    if (isNull() || d->pending)
        return {};
    return d->tree->readAnchors(d->definition);
}

void Object::setConstraints(const std::vector<Dom::Anchor>& anchors)
{
    if (isNull() || d->pending)
        return;
    if (d->document && !d->document->prepareWrite(d->tree))
        return;
    Document::ChangeBatch batch(d->document);
    Dom::Result result = d->tree->setAnchors(d->definition, anchors);
    if (!result) {
        Detail::logRefused("writing constraints", result);
        return;
    }
    // Reached only after the anchors were written; a refused change returns above and sends
    // nothing.
    if (d->document)
        d->document->sendObjectChanged(*this);
}

void Object::clearConstraints()
{
    if (isNull() || d->pending)
        return;
    if (d->document && !d->document->prepareWrite(d->tree))
        return;
    Dom::Result result = d->tree->setAnchors(d->definition, {});
    if (!result)
        Detail::logRefused("clearing constraints", result);
}

// Returns the object's text moved to the left margin. The text starts at the object's first token,
// so the first line has no indentation to lose, while later lines still carry that of the
// surrounding code.
KString Object::source() const
{
    AST::UiObjectDefinition* definition = node();
    if (!definition)
        return KString();
    const Range range = sourceRange();
    const KString& text = d->tree->source();
    KString out = text.mid(range.offset, range.length);
    const int32_t indent = d->tree->lineIndent(range.offset);
    if (indent <= 0)
        return out;
    KString result;
    int at = 0;
    bool first = true;
    // The comparison includes the length so that text ending in a line break keeps its empty last
    // line. It still ends, because the final step sets the position to length + 1.
    while (at <= out.length()) {
        int end = out.indexOf(KChar(u'\n'), at);
        if (end < 0)
            end = out.length();
        KString line = out.mid(at, end - at);
        if (!first) {
            int spaces = 0;
            // Removes at most the object's own indentation: at an indent of 4, a line with 8
            // spaces keeps 4 and a line with 2 loses just those. Counting stops at the first
            // character that is not a space, a tab included.
            while (spaces < indent && spaces < line.length() && line.at(spaces) == KChar(u' '))
                ++spaces;
            line = line.mid(spaces);
            result += KString("\n");
        }
        result += line;
        first = false;
        at = end + 1;
    }
    return result;
}

} // namespace KivoDom
