/*
 * Moves, inserts and removes objects in the document's trees and makes new objects that stand in a
 * tree of their own. Every insertion ends in moveObject(), which checks both sides, cuts the
 * member out as a piece, inserts it and points the handle at the new tree. New objects are parsed
 * from a short text with the main tree's memory pool, since a move between different pools is
 * refused. After a successful change the type scopes are dropped first and the structure change is
 * sent then.
 */
#include "core/log/klog.h"
#include "ide/source/kivo_dom.h"
#include "ide/source/kivo_dom_private.h"

#include <memory>

namespace KivoDom {

using namespace Silver;

namespace {

std::shared_ptr<MemoryPool> poolFor(Document& document)
{
    return document.mainDom() ? document.mainDom()->pool() : std::shared_ptr<MemoryPool>();
}

// Where an object stands in its tree: the holder of its member (an object
// or the program).
AST::Node* holderOf(const Object& object)
{
    // Needs an object whose tree exists; moveObject() checks this at its start.
    const std::shared_ptr<Dom> tree = object.tree();
    AST::UiObjectDefinition* outer = Dom::findOuterObject(tree->root(), object.memberNode());
    return outer ? static_cast<AST::Node*>(outer) : tree->root();
}

// The two top-level places ignore the receiver, and only After and TopLevelAfter look at the given
// sibling.
enum class Place {
    Canonical, // the receiver's canonical place for the member's kind
    After, // right after a given member; null: before the first child
    TopLevelEnd,
    TopLevelAfter, // after a given top-level member; null: first
};

// Moves the object's member (with its text) into the receiver. One batch on
// the receiving document, nested in one on the object's own when it has a
// parent; one structureChanged per document.
bool moveObject(Document* document, const Object& receiver, const Object& object, Place place,
    AST::UiObjectMember* after, const char* what)
{
    if (object.isNull() || !object.node() || !object.tree() || !object.tree()->root()) {
        KLog() << "Source model: " << what << ": no object to move";
        return false;
    }
    const bool topLevel = place == Place::TopLevelEnd || place == Place::TopLevelAfter;
    if (!topLevel && (receiver.isNull() || !receiver.data()))
        return false;
    Document* own = object.document();
    // Taken before the cut, when the handle still describes the old place. It decides at the end
    // whether the old document is told.
    const Object oldParent = object.parent();
    // For a group not yet written this is the tree of its nearest existing ancestor, so it can be
    // prepared before the group exists.
    const std::shared_ptr<Dom> target =
        topLevel ? (document ? document->mainDom() : nullptr) : Detail::writeTree(receiver);
    if (document && !document->prepareWrite(target))
        return false;
    if (own && !own->prepareWrite(object.tree()))
        return false;
    // The refresh hook may have installed new trees.
    const std::shared_ptr<Dom> into =
        topLevel ? (document ? document->mainDom() : nullptr) : Detail::writeTree(receiver);
    // When preparing has replaced the receiving tree, the nodes at hand may belong to the old one,
    // so the move is given up.
    if (!into || !into->root() || into != target) {
        KLog() << "Source model: " << what << ": the receiving document has no syntax tree";
        return false;
    }
    AST::UiObjectMember* member = object.memberNode();
    const std::shared_ptr<Dom> from = object.tree();
    // The node is moved and not copied, so both trees must keep their nodes in the same pool.
    if (from->pool() != into->pool()) {
        KLog() << "Source model: " << what << ": the object belongs to another document";
        return false;
    }
    if (topLevel && !Dom::isTopLevelMember(member)) {
        KLog() << "Source model: " << what << ": the file level does not take this object";
        return false;
    }
    // A handle can outlive its place in the tree; cutting such a member would work on a list it is
    // no longer in.
    if (!from->holds(member)) {
        KLog() << "Source model: " << what << ": the object is no longer in its document";
        return false;
    }
    // The receiver (or, for a group still to be written, the object that
    // will hold it) must not lie inside the moved object.
    Object existing = receiver;
    // A pending group can have a pending parent, so this climbs until it reaches an object that is
    // written.
    while (!topLevel && existing.data() && existing.data()->pending)
        existing = existing.data()->pending->parent;
    if (!topLevel && from == into && Dom::contains(member, existing.node())) {
        KLog() << "Source model: " << what << ": the receiver lies inside the moved object";
        return false;
    }
    Document::ChangeBatch batch(document);
    // A second batch is needed only for another document that loses a child. In the other cases it
    // gets null, and the condition is the same as for the second message at the end.
    Document::ChangeBatch inner(!oldParent.isNull() && own != document ? own : nullptr);
    // The group is written only after the checks on the moved object have passed, so an object
    // refused there leaves no empty group behind.
    if (!topLevel && !Detail::materialize(receiver))
        return false;
    AST::UiObjectDefinition* receiverNode = topLevel ? nullptr : receiver.node();
    if (receiverNode && !into->holds(receiverNode)) {
        KLog() << "Source model: " << what << ": the receiver is no longer in its document";
        return false;
    }
    const std::shared_ptr<Dom>& target2 = into;
    // Nothing has been taken from the source up to here, so each refusal above leaves the object
    // in its old place.
    Dom::Piece piece = from->cutListMember(holderOf(object), member);
    if (!piece.node) {
        KLog() << "Source model: " << what << ": the object could not be cut out";
        return false;
    }
    Dom::Result result;
    switch (place) {
    case Place::Canonical:
        result = target2->insertPiece(receiverNode, std::move(piece), true);
        break;
    case Place::After:
        if (after) {
            result = target2->insertPieceAfter(receiverNode, std::move(piece), after);
        } else {
            // Before the first child object, or at the canonical place when
            // there is none.
            AST::UiObjectMember* previous = nullptr;
            bool found = false;
            // Looks for the first child object and remembers the member before it. With the
            // members width, height and a child, previous ends at height and the piece goes
            // between height and the child.
            for (AST::UiObjectMemberList* cell = Detail::membersOf(receiverNode); cell; cell = cell->next) {
                AST::UiObjectDefinition* definition = Detail::definitionOfMember(cell->member);
                // A behaviour also has an object definition but is no child, so it is passed over
                // like a binding.
                if (definition && cell->member->kind != AST::Node::Kind_UiBehaviorDefinition &&
                    Detail::isChildDefinition(definition)) {
                    found = true;
                    break;
                }
                previous = cell->member;
            }
            if (!found)
                result = target2->insertPiece(receiverNode, std::move(piece), true);
            else if (previous)
                result = target2->insertPieceAfter(receiverNode, std::move(piece), previous);
            else {
                // The first child is the very first member, so there is nothing to insert after
                // and the piece goes directly behind the opening brace. A brace at offset 20 with
                // length 1 gives position 21.
                const SourceLocation brace = receiverNode->initializer->lbraceLocation;
                std::vector<Dom::Piece> pieces;
                pieces.push_back(std::move(piece));
                result = target2->insertIntoMemberList(receiverNode, int32_t(brace.offset + brace.length),
                    &receiverNode->initializer->members, std::move(pieces), nullptr);
            }
        }
        break;
    case Place::TopLevelEnd:
        result = target2->insertTopLevel(std::move(piece), true);
        break;
    case Place::TopLevelAfter:
        if (!after) {
            result = target2->insertTopLevel(std::move(piece), false);
        } else {
            std::vector<Dom::Piece> pieces;
            pieces.push_back(std::move(piece));
            result = target2->insertIntoMemberList(nullptr, 0, &target2->program()->members, std::move(pieces), after);
        }
        break;
    }
    if (!result) {
        Detail::logRefused(what, result);
        return false;
    }
    // The handle is const but its private data is not. Member and definition stay as they are,
    // because the same nodes now stand in the new tree.
    Object::Private* d = object.data().get();
    d->tree = target2;
    d->document = document;
    if (document) {
        // Dropped before the message, so that a receiver of the message does not meet scopes of
        // the old structure.
        document->dropTypeScopes();
        document->sendStructureChanged();
    }
    // An object without a parent, such as one just made by newObject(), was no child of anything,
    // so no second document is told.
    if (own && own != document && !oldParent.isNull()) {
        own->dropTypeScopes();
        own->sendStructureChanged();
    }
    return true;
}

} // namespace

bool Object::appendChild(const Object& object)
{
    if (isNull())
        return false;
    return moveObject(d->document, *this, object, Place::Canonical, nullptr, "appending a child");
}

bool Object::insertChildAfter(const Object& object, const Object& after)
{
    if (isNull())
        return false;
    // Without this check the piece would be placed after a member of some other object's list.
    if (!after.isNull() && after.parent() != *this) {
        KLog() << "Source model: inserting a child: the sibling is not a child of the receiver";
        return false;
    }
    return moveObject(
        d->document, *this, object, Place::After, after.isNull() ? nullptr : after.memberNode(), "inserting a child");
}

// With a null sibling the object is appended. When the sibling is the first child it has no
// previous one, and the null handle passed on makes insertChildAfter() place the object before the
// first child.
bool Object::insertChild(const Object& object, const Object& before)
{
    if (before.isNull())
        return appendChild(object);
    const Object previous = before.previousSibling();
    return insertChildAfter(object, previous);
}

bool Object::removeChild(const Object& child)
{
    if (isNull() || child.isNull() || !child.node())
        return false;
    // A child of another object is refused: removing it from this one's
    // member list would unlink nothing or the wrong member.
    if (child.tree() != d->tree || child.parent() != *this) {
        KLog() << "Source model: removing a child: the object is not a child of the receiver";
        return false;
    }
    if (d->document && !d->document->prepareWrite(d->tree))
        return false;
    Document::ChangeBatch batch(d->document);
    Dom::Result result = d->tree->removeMember(d->definition, child.memberNode());
    if (!result) {
        Detail::logRefused("removing a child", result);
        return false;
    }
    if (d->document) {
        // Follows only a successful removal, in the same order as in moveObject() and still inside
        // the batch.
        d->document->dropTypeScopes();
        d->document->sendStructureChanged();
    }
    return true;
}

// Parses the type name with an empty body, so "Item" becomes an object of that type with no
// members. The result belongs to no parent until it is inserted.
Object Document::newObject(const KString& typeName)
{
    auto tree = std::make_shared<Dom>(typeName + KString(" {\n}"), poolFor(*this), 0);
    AST::UiObjectMemberList* members = Detail::membersOf(tree->root());
    AST::UiObjectDefinition* definition =
        members && !members->next && members->member && members->member->kind == AST::Node::Kind_UiObjectDefinition
        ? static_cast<AST::UiObjectDefinition*>(members->member)
        : nullptr;
    if (definition && definition->form != 0)
        definition = nullptr;
    return Detail::makeObject(this, tree, definition, definition);
}

Object Document::newBehavior()
{
    // The star fills the place of the property name, so that the text is a whole behaviour.
    auto tree = std::make_shared<Dom>(KString("behavior on * {\n}"), poolFor(*this), 0);
    AST::UiObjectMemberList* members = Detail::membersOf(tree->root());
    AST::UiObjectMember* member = members ? members->member : nullptr;
    if (!member || member->kind != AST::Node::Kind_UiBehaviorDefinition)
        return Detail::makeObject(this, tree, nullptr, nullptr);
    // Here member and definition differ: the behaviour is what gets moved, its object is what gets
    // edited.
    return Detail::makeObject(this, tree, member, Detail::definitionOfMember(member));
}

bool Document::appendObject(const Object& object)
{
    return moveObject(this, Object(), object, Place::TopLevelEnd, nullptr, "appending an object");
}

bool Document::insertObjectAfter(const Object& object, const Object& after)
{
    // The sibling must be in the main tree and have no parent. A null sibling is allowed and puts
    // the object first.
    if (!after.isNull() && (after.tree() != mainDom() || !after.parent().isNull())) {
        KLog() << "Source model: inserting an object: the given object is not a top-level object of the document";
        return false;
    }
    return moveObject(this, Object(), object, Place::TopLevelAfter, after.isNull() ? nullptr : after.memberNode(),
        "inserting an object");
}

bool Document::removeObject(const Object& object)
{
    if (object.isNull() || !object.node())
        return false;
    Object parent = object.parent();
    // A nested object is left to its parent, which does its own checks, batch and messages.
    if (!parent.isNull())
        return parent.removeChild(object);
    // A new object that was never inserted has no parent either; its tree tells it apart from a
    // top-level object.
    if (object.tree() != mainDom()) {
        KLog() << "Source model: removing an object: the object is not in the document";
        return false;
    }
    if (!prepareWrite(object.tree()))
        return false;
    ChangeBatch batch(this);
    // The main tree is asked for again here, as preparing may have installed a new one.
    Dom::Result result = mainDom()->removeListMember(mainDom()->root(), object.memberNode());
    if (!result) {
        Detail::logRefused("removing an object", result);
        return false;
    }
    dropTypeScopes();
    sendStructureChanged();
    return true;
}

} // namespace KivoDom
