/*
 * Runs one random edit on a document per call and checks that the document stayed consistent. A
 * step collects handles from the current tree, lets the choices pick an operation, its handles and
 * its values, runs it, and hands the result to checkEdit. Handles serve a single step, because the
 * edit may change the tree they came from. The exception is m_removed, which gathers removed
 * objects over many steps so that a later step can try to edit through them. Two flags, mustRefuse
 * and composite, tell the final check which outcomes are acceptable.
 */
#include "support/dom_edits.h"

#include "compiler/ast/visitor.h"

using namespace Silver;
using namespace Silver::AST;

namespace {

// The handles an edit may take, collected from the tree before each step.
class Handles : public Visitor {
public:
    // Takes only objects that have an initializer. Like the other overloads it returns true, so
    // the walk goes on into nested objects.
    bool visit(UiObjectDefinition* node) override
    {
        if (node->initializer) {
            all.push_back(node);
            // Objects written with a keyword (elements, for-each bodies) take
            // other members than the designer's; member edits go to plain
            // objects.
            if (node->form == 0)
                plain.push_back(node);
        }
        return true;
    }
    bool visit(IdentifierExpression* node) override
    {
        identifiers.push_back(node);
        return true;
    }
    bool visit(ContextualIdentifierExpression* node) override
    {
        enums.push_back(node);
        return true;
    }
    bool visit(FieldMemberExpression* node) override
    {
        fields.push_back(node);
        return true;
    }
    bool visit(UiConditionalList* node) override
    {
        conditions.push_back(node);
        return true;
    }
    bool visit(CallExpression* node) override
    {
        calls.push_back(node);
        return true;
    }
    bool visit(Block* node) override
    {
        blocks.push_back(node);
        // Only statements standing directly in a block are collected here; those in nested blocks
        // are added when the walk reaches their own block. Cells without a statement are skipped,
        // so the list holds no null.
        for (StatementList* cell = node->statements; cell; cell = cell->next) {
            if (cell->statement)
                statements.push_back(cell->statement);
        }
        return true;
    }
    bool visit(UiBehaviorDefinition* node) override
    {
        // Keeps only behaviors that already have an on-list, as setBehaviorOnList replaces an
        // existing one.
        if (node->onList)
            behaviors.push_back(node);
        return true;
    }

    std::vector<UiObjectDefinition*> all;
    std::vector<UiObjectDefinition*> plain;
    std::vector<IdentifierExpression*> identifiers;
    std::vector<ContextualIdentifierExpression*> enums;
    std::vector<FieldMemberExpression*> fields;
    std::vector<UiConditionalList*> conditions;
    std::vector<CallExpression*> calls;
    std::vector<Block*> blocks;
    std::vector<Node*> statements;
    std::vector<UiBehaviorDefinition*> behaviors;
};

// Collects the objects at and below a node. It has to run before a cut or removal, and its result
// goes to m_removed only once the objects are really gone. Unlike Handles it also takes objects
// without an initializer.
class ObjectsIn : public Visitor {
public:
    bool visit(UiObjectDefinition* node) override
    {
        found.push_back(node);
        return true;
    }
    std::vector<UiObjectDefinition*> found;
};

// Copies the members into a vector. A null object or one without an initializer gives an empty
// vector, so callers need not test first.
std::vector<UiObjectMember*> membersOf(UiObjectDefinition* object)
{
    std::vector<UiObjectMember*> members;
    for (UiObjectMemberList* cell = object && object->initializer ? object->initializer->members : nullptr; cell;
         cell = cell->next) {
        if (cell->member)
            members.push_back(cell->member);
    }
    return members;
}

KString u(const char* utf8)
{
    return KString::fromUtf8(std::string(utf8));
}

// The error that stands for an operation that did not run or whose cut gave no node. It makes the
// step count as not applied, without being a failure by itself.
Dom::Result notCut()
{
    return KError(KErrorCode::InvalidArgument, KString("nothing was cut"));
}

// Value tables: plain values first, hostile ones after them.
const char* const numberNames[] = {"x", "y", "width", "height", "opacity", "a.b"};
const char* const boolNames[] = {"visible", "clip", "enabled"};
const char* const strings[] = {"", "plain", "quote\" and \\", "line\nbreak", "`tick`", "``", "// not a comment"};
const char* const conditions[] = {"", "", "pressed"};
const char* const ids[] = {
    "", "first", "second", "box", "Upper", "if", "function", "let", "__x", "entered", "a b", "x // c", "class"};
// Several entries would change the meaning of what follows if pasted as they stand: "Rect //"
// turns the rest of the line into a comment, and "Foo\n" adds a line break. The document may
// refuse them or take them, as long as the tree still equals a fresh parse.
const char* const typeNames[] = {
    "Rect", "Item", "A.B", "Rect // c", "if", "lower", "Rect /* c */", "1x", "Foo\n", "Rect //", "Text"};
const char* const memberNames[] = {"x", "width", "a.b", "y // c", "if", "on", "z\n", "y /* c */", "q //"};
const char* const names[] = {"a", "b2", "Upper", "function", "if", "class", "x // c", "__q", "true", "var"};
const char* const colors[] = {"", "#102030", "#red", "not a colour", "#", "#12 // c", "red", "#a-b", "#a b"};
// Here ")" would close the call early and "x, y" would read as two arguments in place of one.
const char* const arguments[] = {
    "1", "a + b", ".left", "f(1)", "\"s\"", "1 /* c */", "1 // c", ")", "x, y", "1 //", "a: 2"};
const char* const argumentNames[] = {"a", "b", "transition"};
const char* const values[] = {"a + 1", "f(g)", "[1, 2]", "1 // c", ")", "{ x: 1 }", "Rect {}", "1 /* c */"};
const char* const onLists[] = {"x", "x, y", "width", "x // c", "if"};
const char* const anchorTargets[] = {"parent", "other", "1x", "a b", "if"};
const char* const constraints[] = {"anchor left", "anchor width = parent.width - 2", "anchor if"};

// N comes from the array's type, so an entry added to a table is in reach of pick with no count to
// update.
template <size_t N>
KString pickText(DomChoices& c, const char* const (&table)[N])
{
    return u(table[c.pick(uint32_t(N))]);
}

template <class T>
T* pickFrom(DomChoices& c, const std::vector<T*>& list)
{
    // An empty list takes no choice and gives null, which the callers treat as nothing to edit.
    // The node pointer is copied out, so passing a temporary vector is fine.
    return list.empty() ? nullptr : list[c.pick(uint32_t(list.size()))];
}

} // namespace

DomEditor::Step DomEditor::step(DomChoices& c)
{
    Step step;
    RecordingDom& dom = *m_dom;
    if (!dom.root())
        return step;
    Handles h;
    dom.root()->accept(&h);
    // The old text and the empty record belong together: checkEdit replays the replacements made
    // from here on upon this very text.
    const KString before = dom.source();
    dom.clearRecord();

    // Object and condition are picked before the operation, whether or not it uses them.
    UiObjectDefinition* object = pickFrom(c, h.plain);
    const KString condition = pickText(c, conditions);
    // Starts as an error, so a case that finds no fitting handle can simply break.
    Dom::Result result = notCut();
    // Set for edits the document must refuse whatever it holds.
    bool mustRefuse = false;
    // Set for steps made of several operations, where a later one may fail
    // after an earlier one changed the text.
    bool composite = false;

    // The values 0 to 28 have their own case, which leaves 29 for the default one, the stale
    // handle.
    const uint32_t operation = c.pick(30);
    switch (operation) {
    case 0:
        step.operation = "setInt";
        if (object)
            result = dom.setInt(object, pickText(c, numberNames), condition, int32_t(c.pick(2000)) - 1000);
        break;
    case 1:
        step.operation = "setDouble";
        if (object)
            result = dom.setDouble(object, pickText(c, numberNames), condition, (int32_t(c.pick(20000)) - 10000) / 7.0);
        break;
    case 2:
        step.operation = "setBool";
        if (object)
            result = dom.setBool(object, pickText(c, boolNames), condition, c.pick(2));
        break;
    case 3:
        step.operation = "setString";
        if (object)
            result = dom.setString(object, u("text"), condition, pickText(c, strings), c.pick(2));
        break;
    case 4:
        step.operation = "setColor";
        if (object)
            result = dom.setColor(object, u("color"), condition, pickText(c, colors));
        break;
    case 5:
        step.operation = "setObjectId";
        if (object)
            result = dom.setObjectId(object, pickText(c, ids));
        break;
    case 6: {
        step.operation = "removeMember";
        UiObjectMember* member = pickFrom(c, membersOf(object));
        if (member) {
            // The objects are listed while the member is still in the tree, but count as removed
            // only if the removal worked; after a refusal they are live, and edits through them
            // are legal.
            ObjectsIn inside;
            member->accept(&inside);
            result = dom.removeMember(object, member);
            if (result)
                m_removed.insert(m_removed.end(), inside.found.begin(), inside.found.end());
        }
        break;
    }
    case 7: {
        step.operation = "moveObject";
        UiObjectDefinition* target = pickFrom(c, h.plain);
        UiObjectDefinition* outer = object ? Dom::findOuterObject(dom.root(), object) : nullptr;
        // Needs an enclosing object written in the plain form, so an object with no outer one is
        // left alone here.
        if (object && target && outer && outer->form == 0) {
            // Moving an object into its own subtree would cut the target loose along with it. The
            // question is asked before the move, while the tree still has its old shape.
            mustRefuse = Dom::contains(object, target);
            result = dom.moveObject(object, dom, target);
        }
        break;
    }
    case 8: {
        step.operation = "setAnchors";
        if (!object)
            break;
        std::vector<Dom::Anchor> anchors;
        // Makes zero to two anchors, so an empty list is tried as well.
        for (uint32_t i = c.pick(3); i > 0; --i) {
            Dom::Anchor anchor;
            anchor.axis = 1 + int32_t(c.pick(2));
            // Exactly one bit is set, giving 1, 2, 4, 8 or 16. The edge is picked independently of
            // the axis, so any pairing of the two can come up.
            anchor.edge = 1 << c.pick(5);
            anchor.target = c.pick(4) ? u("parent") : pickText(c, anchorTargets);
            anchor.targetEdge = anchor.edge;
            anchor.multiplier = c.pick(3) ? 1.0 : 2.5;
            anchor.offset = int32_t(c.pick(3)) - 1;
            anchors.push_back(anchor);
        }
        result = dom.setAnchors(object, anchors);
        break;
    }
    case 9:
        step.operation = "setStaticConfig";
        if (object)
            result = dom.setStaticConfig(object, c.pick(2) ? u("name") : KString(), pickText(c, strings), c.pick(2));
        break;
    case 10:
        step.operation = "setBindingText";
        if (object)
            result = dom.setBindingText(object, pickText(c, numberNames), condition, pickText(c, values));
        break;
    case 11: {
        step.operation = "moveMember";
        UiObjectDefinition* target = pickFrom(c, h.plain);
        UiObjectMember* member = pickFrom(c, membersOf(object));
        // Object definitions are left to moveObject above. Other members can still hold the target
        // somewhere inside, and then the move must be refused.
        if (member && target && member->kind != Node::Kind_UiObjectDefinition) {
            mustRefuse = Dom::contains(member, target);
            result = dom.moveMember(object, member, dom, target);
        }
        break;
    }
    case 12:
        step.operation = "setTypeName";
        // Picks from all objects, including those written with a keyword, while the member edits
        // keep to plain ones.
        if (UiObjectDefinition* any = pickFrom(c, h.all))
            result = dom.setTypeName(any, pickText(c, typeNames));
        break;
    case 13:
        step.operation = "setMemberName";
        if (UiObjectMember* member = pickFrom(c, membersOf(object)))
            result = dom.setMemberName(member, pickText(c, memberNames));
        break;
    case 14:
        step.operation = "renameIdentifier";
        if (IdentifierExpression* node = pickFrom(c, h.identifiers))
            result = dom.renameIdentifier(node, pickText(c, names));
        break;
    case 15:
        step.operation = "renameEnumValue";
        if (ContextualIdentifierExpression* node = pickFrom(c, h.enums))
            result = dom.renameEnumValue(node, pickText(c, names));
        break;
    case 16:
        step.operation = "renameMember";
        if (FieldMemberExpression* node = pickFrom(c, h.fields))
            result = dom.renameMember(node, pickText(c, names));
        break;
    case 17:
        step.operation = "renameCondition";
        if (UiConditionalList* node = pickFrom(c, h.conditions))
            result = dom.renameCondition(node, pickText(c, names));
        break;
    case 18:
        step.operation = "setArgument";
        // The index runs from 0 to 3 whatever the call holds, so it can lie past the last
        // argument.
        if (CallExpression* call = pickFrom(c, h.calls))
            result = dom.setArgument(call, int32_t(c.pick(4)), pickText(c, arguments));
        break;
    case 19:
        step.operation = "setNamedArgument";
        if (CallExpression* call = pickFrom(c, h.calls))
            result = dom.setNamedArgument(call, pickText(c, argumentNames), pickText(c, arguments));
        break;
    case 20: {
        step.operation = "setArgumentEnum/Name";
        CallExpression* call = pickFrom(c, h.calls);
        if (!call)
            break;
        const int32_t n = int32_t(c.pick(3));
        // Covers the four setters that write a name, by index or by argument name, and as an
        // enumeration value or a plain name.
        switch (c.pick(4)) {
        case 0:
            result = dom.setArgumentEnum(call, n, pickText(c, names));
            break;
        case 1:
            result = dom.setArgumentName(call, n, pickText(c, names));
            break;
        case 2:
            result = dom.setNamedArgumentEnum(call, pickText(c, argumentNames), pickText(c, names));
            break;
        default:
            result = dom.setNamedArgumentName(call, pickText(c, argumentNames), pickText(c, names));
            break;
        }
        break;
    }
    case 21:
        step.operation = "removeStatement";
        if (Node* statement = pickFrom(c, h.statements))
            result = dom.removeStatement(statement);
        break;
    case 22: {
        step.operation = "moveStatement";
        composite = true;
        Node* statement = pickFrom(c, h.statements);
        Block* block = pickFrom(c, h.blocks);
        // A cut statement no longer holds the blocks inside it, and there is
        // no move operation that could refuse such a target up front.
        if (statement && block && !Dom::contains(statement, block)) {
            // The scope spans the cut and the insert and ends with this block, so it is closed
            // before checkEdit looks at the document.
            Dom::EditScope scope(&dom);
            Dom::Piece piece = dom.cutStatement(statement);
            result = piece.node ? dom.insertStatement(block, piece, c.pick(2)) : notCut();
        }
        break;
    }
    case 23: {
        step.operation = "insertPiece";
        if (!object)
            break;
        Dom::Piece piece;
        // Each parser makes a piece that stands outside the tree until insertPiece takes it in.
        // The piece is passed on without a look at its node, so whatever the parse gave reaches
        // insertPiece.
        switch (c.pick(4)) {
        case 0:
            piece = dom.parseStaticConfig(u("configuration \"a\""));
            break;
        case 1:
            piece = dom.parseConstraint(pickText(c, constraints));
            break;
        case 2:
            piece = dom.parseObjectBinding(u("obj: Rect { x: 1 }"));
            break;
        default:
            piece = dom.parseArrayBinding(u("list: [Rect { }, Item { }]"));
            break;
        }
        result = dom.insertPiece(object, piece, c.pick(2));
        break;
    }
    case 24: {
        step.operation = "setObjectBinding";
        // Objects written with "with" or a keyword are members only, never a
        // value: the document must refuse them.
        UiObjectDefinition* value = pickFrom(c, h.all);
        UiObjectDefinition* outer = value ? Dom::findOuterObject(dom.root(), value) : nullptr;
        // A value without an outer object is allowed here, unlike in moveObject.
        if (object && value && (!outer || outer->form == 0)) {
            // A value that contains the receiving object would end up inside itself.
            mustRefuse = Dom::contains(value, object) || !Dom::isPlainObject(value);
            result = dom.setObjectBinding(object, u("obj"), condition, value, dom);
        }
        break;
    }
    case 25: {
        step.operation = "appendArrayMember";
        composite = true;
        UiObjectDefinition* moved = pickFrom(c, h.all);
        UiObjectDefinition* outer = moved ? Dom::findOuterObject(dom.root(), moved) : nullptr;
        // Here a target inside the moved object is skipped, not expected to be refused: the cut
        // comes first and would take the target out of the tree with it.
        if (!object || !moved || !outer || outer->form != 0 || Dom::contains(moved, object))
            break;
        // An object written with "with" or a keyword is a member only, never
        // an element: the append must refuse it.
        mustRefuse = !Dom::isPlainObject(moved);
        Dom::EditScope scope(&dom);
        // The empty array binding reads as a script binding until its first
        // element is in: it is made only once the element is cut.
        ObjectsIn inside;
        moved->accept(&inside);
        Dom::Piece piece = dom.cutObject(moved);
        // The call with false only looks the binding up, and the next one with true creates it if
        // needed. Asking in this order tells whether this step made the binding, so that the undo
        // below removes its own empty binding and never one that was there before.
        const bool made = piece.node && !dom.ensureArrayBinding(object, u("children"), KString(), false);
        UiArrayBinding* array = piece.node ? dom.ensureArrayBinding(object, u("children"), KString(), true) : nullptr;
        result = array ? dom.appendArrayMember(object, array, piece) : notCut();
        if (piece.node && !result) {
            // The caller undoes its half of the pair: the empty binding goes,
            // the cut object is dropped.
            if (made && array)
                (void)dom.removeMember(object, array);
            dom.discardPiece(piece);
            m_removed.insert(m_removed.end(), inside.found.begin(), inside.found.end());
        }
        break;
    }
    case 26: {
        step.operation = "moveToTopLevel";
        composite = true;
        UiObjectDefinition* moved = pickFrom(c, h.all);
        UiObjectDefinition* outer = moved ? Dom::findOuterObject(dom.root(), moved) : nullptr;
        // An object with no outer one is skipped, and so is one whose outer object is written with
        // a keyword.
        if (!outer || outer->form != 0)
            break;
        // An object written with "with" stands only inside an object.
        mustRefuse = !Dom::isTopLevelMember(moved);
        Dom::EditScope scope(&dom);
        ObjectsIn inside;
        moved->accept(&inside);
        Dom::Piece piece = dom.cutObject(moved);
        result = piece.node ? dom.insertTopLevel(piece, c.pick(2)) : notCut();
        // The cut worked but the insert was refused, so the object is in no tree any more. Its
        // piece is dropped and its objects become stale handles for later steps.
        if (piece.node && !result) {
            dom.discardPiece(piece);
            m_removed.insert(m_removed.end(), inside.found.begin(), inside.found.end());
        }
        break;
    }
    case 27:
        step.operation = "setBehaviorOnList";
        if (UiBehaviorDefinition* behavior = pickFrom(c, h.behaviors))
            result = dom.setBehaviorOnList(behavior, pickText(c, onLists));
        break;
    case 28: {
        step.operation = "cutArrayMember";
        UiArrayBinding* array = nullptr;
        for (UiObjectMember* member : membersOf(object)) {
            // Later matches overwrite earlier ones, so the last array binding with elements is
            // used. That also makes count at least 1, as pick needs.
            if (member->kind == Node::Kind_UiArrayBinding && static_cast<UiArrayBinding*>(member)->members)
                array = static_cast<UiArrayBinding*>(member);
        }
        if (!array)
            break;
        uint32_t count = 0;
        for (UiArrayMemberList* cell = array->members; cell; cell = cell->next)
            ++count;
        UiArrayMemberList* cell = array->members;
        // The choice is taken once, as the start value. With three elements and a pick of 2 the
        // loop takes two steps and stops at the third.
        for (uint32_t i = c.pick(count); i > 0; --i)
            cell = cell->next;
        if (!cell->member)
            break;
        ObjectsIn inside;
        cell->member->accept(&inside);
        Dom::Piece piece = dom.cutArrayMember(object, array, cell->member);
        // The cut returns a piece and no result, so a default Result stands for success.
        result = piece.node ? Dom::Result() : notCut();
        if (piece.node)
            m_removed.insert(m_removed.end(), inside.found.begin(), inside.found.end());
        dom.discardPiece(piece);
        break;
    }
    default: {
        // A handle to a removed object: every edit through it is refused.
        step.operation = "stale handle";
        UiObjectDefinition* gone = pickFrom(c, m_removed);
        UiObjectDefinition* target = pickFrom(c, h.plain);
        if (!gone || !target)
            break;
        mustRefuse = true;
        // Reads the removed object's own fields, so the document has to keep the memory of removed
        // nodes for as long as m_removed names them.
        std::vector<UiObjectMember*> members = membersOf(gone);
        // The removed object is tried in each role: as the object edited, as the one moved, as the
        // value of a binding and as the receiver of a piece.
        switch (c.pick(8)) {
        case 0:
            result = dom.setInt(gone, u("x"), KString(), 77);
            break;
        case 1:
            result = dom.setObjectId(gone, u("gone"));
            break;
        case 2:
            result = dom.setTypeName(gone, u("Gone"));
            break;
        case 3:
            result = dom.setAnchors(gone, {});
            break;
        case 4:
            result = members.empty() ? dom.setBool(gone, u("visible"), KString(), true)
                                     : dom.removeMember(gone, members.front());
            break;
        case 5:
            result = dom.moveObject(gone, dom, target);
            break;
        case 6:
            result = dom.setObjectBinding(target, u("obj"), KString(), gone, dom);
            break;
        default:
            result = dom.insertPiece(gone, dom.parseStaticConfig(u("configuration \"a\"")), false);
            break;
        }
        break;
    }
    }
    // An accepted edit that replaced no text does not count as applied.
    step.applied = result.ok() && !dom.replacements.empty();
    // The checks run from the most specific to the general, and the first that fails is reported.
    // Composite steps are excused only from the unchanged-text rule, since their cut may stand
    // although the insert was refused. checkEdit runs after refused edits too, which catches a
    // refusal that altered the tree but not the text. It compares numbers loosely, leaving out
    // their stored value and floating flag.
    if (mustRefuse && result.ok())
        step.failure = "the document accepted an edit it must refuse";
    else if (!result.ok() && !composite && !(dom.source() == before))
        step.failure = "a refused edit changed the text";
    else
        step.failure = checkEdit(dom, before, true);
    if (!step.failure.empty())
        step.failure = step.operation + ": " + step.failure + "\nsource before:\n" + before.toUtf8().toStdString() +
            "\nsource after:\n" + dom.source().toUtf8().toStdString();
    return step;
}
