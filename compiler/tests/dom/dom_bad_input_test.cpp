// Input the document must refuse or survive: no tree, fragments that do not
// parse, numbers without a literal form, foreign pools, odd positions, CRLF,
// tabs and unusual string values.

#include "compiler/ast/visitor.h"
#include "support/dom_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Silver;
using namespace Silver::AST;

namespace {

KString u(const char* utf8)
{
    return KString::fromUtf8(std::string(utf8));
}

UiObjectDefinition* top(Dom& dom)
{
    UiObjectMember* first = dom.firstMember();
    return first && first->kind == Node::Kind_UiObjectDefinition ? static_cast<UiObjectDefinition*>(first) : nullptr;
}

CallExpression* callOf(UiObjectDefinition* object, const char* name)
{
    auto* binding = static_cast<UiScriptBinding*>(Dom::findBinding(object, KString(name), KString(), false));
    Node* expression = static_cast<ExpressionStatement*>(binding->statement)->expression;
    return expression->kind == Node::Kind_CallExpression ? static_cast<CallExpression*>(expression) : nullptr;
}

} // namespace

TEST(DomBadInput, StrictDocumentWithASyntaxErrorRefusesEveryOperation)
{
    const KString text = u("Item {\n    x: 1 +\n");
    RecordingDom dom(text, Dom::Strict);
    EXPECT_EQ(dom.root(), nullptr);
    EXPECT_EQ(dom.program(), nullptr);
    EXPECT_EQ(dom.source(), text);
    UiObjectDefinition* none = nullptr;
    const std::vector<Dom::Result> results = {
        dom.setInt(none, u("x"), KString(), 1),
        dom.setBool(none, u("x"), KString(), true),
        dom.setBindingText(none, u("x"), KString(), u("2")),
        dom.setObjectId(none, u("a")),
        dom.setAnchors(none, {}),
        dom.insertTopLevel(dom.parseStaticConfig(u("configuration \"a\"")), true),
        dom.removeStatement(nullptr),
    };
    for (const Dom::Result& result : results) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code(), KErrorCode::InvalidArgument);
    }
    EXPECT_FALSE(dom.cutObject(none).node);
    EXPECT_EQ(dom.source(), text);
    EXPECT_TRUE(dom.hooks.empty());
}

TEST(DomBadInput, FragmentsThatDoNotParseAreRefused)
{
    const KString text = u("Item {\n    x: f(1)\n    on clicked { }\n}");
    RecordingDom dom(text);
    UiObjectDefinition* object = top(dom);
    ASSERT_TRUE(object);
    UiObjectMember* binding = object->initializer->members->member;
    EXPECT_FALSE(dom.setMemberName(binding, KString()).ok());
    EXPECT_FALSE(dom.setMemberName(object->initializer->members->next->member, u("1")).ok());
    EXPECT_FALSE(dom.setTypeName(object, u("1x")).ok());
    EXPECT_FALSE(dom.setBindingText(object, u("x"), KString(), u(")")).ok());
    EXPECT_FALSE(dom.setArgument(callOf(object, "x"), 0, u(")")).ok());
    EXPECT_FALSE(dom.setArgument(callOf(object, "x"), 3, u(")")).ok());
    EXPECT_FALSE(dom.setObjectId(object, u("1 2")).ok());
    EXPECT_FALSE(dom.setDouble(object, u("x"), KString(), std::nan("")).ok());
    EXPECT_EQ(dom.source(), text);
    EXPECT_NE(static_cast<UiScriptBinding*>(binding)->qualifiedId, nullptr);
    EXPECT_NE(callOf(object, "x")->arguments->expression, nullptr);
    EXPECT_EQ(checkEdit(dom, text), "");
}

TEST(DomBadInput, AnchorWithNaNMultiplierIsWrittenAsTextThatParses)
{
    const KString text = u("Item {\n}");
    RecordingDom dom(text);
    Dom::Anchor anchor;
    anchor.axis = 1;
    anchor.edge = 8;
    anchor.multiplier = std::numeric_limits<double>::quiet_NaN();
    anchor.target = u("parent");
    anchor.targetEdge = 8;
    anchor.offset = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(dom.setAnchors(top(dom), {anchor}).ok());
    EXPECT_EQ(dom.source(), u("Item {\n    anchor width\n}"));
    EXPECT_EQ(checkEdit(dom, text), "");
}

TEST(DomBadInput, MovesBetweenDocumentsWithoutASharedPoolAreRefused)
{
    RecordingDom a(u("Item {\n}"));
    RecordingDom b(u("Rect {\n}"));
    EXPECT_FALSE(a.moveObject(top(b), b, top(a)).ok());
    EXPECT_FALSE(a.moveMember(top(b), top(b), b, top(a)).ok());
    EXPECT_TRUE(a.hooks.empty());
    EXPECT_TRUE(b.hooks.empty());

    // A document over the same pool may give its object away.
    RecordingDom c(u("Rect {\n    x: 1\n}"), a.pool());
    const KString before = a.source();
    ASSERT_TRUE(a.moveObject(top(c), c, top(a)).ok());
    EXPECT_EQ(a.source(), u("Item {\n    Rect {\n        x: 1\n    }\n}"));
    EXPECT_EQ(c.source(), KString());
    EXPECT_EQ(checkEdit(a, before), "");
}

TEST(DomBadInput, PositionsAtAndAfterTheEnd)
{
    Dom dom(u("Item {\n    x: 1\n    "));
    const int32_t end = dom.source().length();
    EXPECT_EQ(dom.lineIndent(end), 4);
    EXPECT_EQ(dom.lineIndent(end + 10), 4);
    EXPECT_EQ(dom.lineIndent(-3), 0);
    EXPECT_TRUE(dom.restOfLineBlank(end));
    EXPECT_TRUE(dom.restOfLineBlank(end + 10));
    EXPECT_FALSE(dom.restOfLineBlank(0));

    Dom lines(u("\n    a"));
    EXPECT_EQ(lines.lineIndent(5), 4);
    Dom blank(u("x  \t\n  }"));
    EXPECT_TRUE(blank.restOfLineBlank(1));
    EXPECT_FALSE(blank.restOfLineBlank(5));
}

TEST(DomBadInput, CrlfTabsSurrogatesAndNul)
{
    struct Case {
        const char* name;
        const char* text;
        std::function<Dom::Result(RecordingDom&)> edit;
    };
    const std::vector<Case> cases = {
        {"crlf literal", "Item {\r\n    x: 1\r\n}\r\n",
            [](RecordingDom& d) { return d.setInt(top(d), u("x"), KString(), 25); }},
        {"crlf remove", "Item {\r\n    x: 1\r\n    y: 2\r\n}\r\n",
            [](RecordingDom& d) { return d.removeBinding(top(d), u("x"), KString()); }},
        {"crlf insert", "Item {\r\n    x: 1\r\n}\r\n",
            [](RecordingDom& d) { return d.setInt(top(d), u("z"), KString(), 3); }},
        {"crlf first insert", "Item {\r\n}\r\n",
            [](RecordingDom& d) { return d.setInt(top(d), u("z"), KString(), 3); }},
        {"tab indentation", "Item {\n\tRect {\n\t\tx: 1\n\t}\n}",
            [](RecordingDom& d) {
                auto* rect = static_cast<UiObjectDefinition*>(top(d)->initializer->members->member);
                return d.setInt(rect, u("y"), KString(), 3);
            }},
        {"lone surrogate", "Item {\n    text: \"a\"\n}",
            [](RecordingDom& d) {
                return d.setString(top(d), u("text"), KString(), KString::fromUtf16(u"a\xD800z"), false);
            }},
        {"surrogate pair", "Item {\n    text: \"a\"\n}",
            [](RecordingDom& d) {
                return d.setString(top(d), u("text"), KString(), KString::fromUtf16(u"\U0001F600"), false);
            }},
        {"nul", "Item {\n    text: \"a\"\n}",
            [](RecordingDom& d) {
                return d.setString(top(d), u("text"), KString(), KString::fromUtf16(u"a\0b", 3), false);
            }},
        {"raw with tags", "Item {\n    text: \"a\"\n}",
            [](RecordingDom& d) { return d.setString(top(d), u("text"), KString(), u("``0` x"), true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KString before = u(c.text);
        RecordingDom dom(before);
        ASSERT_TRUE(top(dom));
        Dom::Result result = c.edit(dom);
        ASSERT_TRUE(result.ok()) << result.error().message().toUtf8().toStdString();
        EXPECT_EQ(checkEdit(dom, before), "");
    }
}

namespace {

UiObjectDefinition* childObject(UiObjectDefinition* object)
{
    for (UiObjectMemberList* cell = object ? object->initializer->members : nullptr; cell; cell = cell->next) {
        if (cell->member && cell->member->kind == Node::Kind_UiObjectDefinition)
            return static_cast<UiObjectDefinition*>(cell->member);
    }
    return nullptr;
}

class NamedObject : public Visitor {
public:
    explicit NamedObject(const char* name) : name(name) { }
    bool visit(UiObjectDefinition* node) override
    {
        if (node->typeNameText() == KStringRef(KString(name)))
            found = node;
        return true;
    }
    const char* name;
    UiObjectDefinition* found = nullptr;
};

UiObjectDefinition* objectNamed(Dom& dom, const char* name)
{
    NamedObject finder(name);
    dom.root()->accept(&finder);
    return finder.found;
}

// The first object member written with "with" (or, with form 1, the first
// element) of an object.
UiObjectDefinition* objectWritten(UiObjectDefinition* object, bool withWith)
{
    for (UiObjectMemberList* cell = object ? object->initializer->members : nullptr; cell; cell = cell->next) {
        if (!cell->member || cell->member->kind != Node::Kind_UiObjectDefinition)
            continue;
        auto* found = static_cast<UiObjectDefinition*>(cell->member);
        if (withWith ? found->withLocation().length != 0 : found->form == 1)
            return found;
    }
    return nullptr;
}

// A piece cut from a second document over the same pool, so that the
// document edited is unchanged until the insert.
Dom::Piece foreignWithObject(RecordingDom& d)
{
    RecordingDom other(u("Item {\n    with Extra { }\n}"), d.pool());
    return other.cutObject(objectWritten(top(other), true));
}

} // namespace

// Each row is an edit that would leave text that does not parse, or a tree
// that does not match the text: it is refused and nothing changes.
TEST(DomBadInput, EditsThatWouldBreakTextOrTreeAreRefused)
{
    const char* const nested = "Item {\n    Rect {\n        x: 1\n        Inner { }\n    }\n    y: f(1)\n"
                               "    list: [A { }]\n    with Extra { }\n    element Row(var r) { }\n}";
    struct Case {
        const char* name;
        std::function<Dom::Result(RecordingDom&)> edit;
    };
    const std::vector<Case> cases = {
        {"move into its own child",
            [](RecordingDom& d) {
                UiObjectDefinition* rect = childObject(top(d));
                return d.moveObject(rect, d, childObject(rect));
            }},
        {"move into itself",
            [](RecordingDom& d) {
                UiObjectDefinition* rect = childObject(top(d));
                return d.moveObject(rect, d, rect);
            }},
        {"move a member holding the target",
            [](RecordingDom& d) {
                UiObjectDefinition* rect = childObject(top(d));
                return d.moveMember(top(d), rect, d, childObject(rect));
            }},
        {"bind an object into itself",
            [](RecordingDom& d) {
                UiObjectDefinition* rect = childObject(top(d));
                return d.setObjectBinding(rect, u("obj"), KString(), rect, d);
            }},
        {"bind an object into its child",
            [](RecordingDom& d) {
                UiObjectDefinition* rect = childObject(top(d));
                return d.setObjectBinding(childObject(rect), u("obj"), KString(), rect, d);
            }},
        {"bind an element",
            [](RecordingDom& d) {
                return d.setObjectBinding(top(d), u("obj"), KString(), objectWritten(top(d), false), d);
            }},
        {"bind an object written with with",
            [](RecordingDom& d) {
                return d.setObjectBinding(top(d), u("obj"), KString(), objectWritten(top(d), true), d);
            }},
        {"append an object written with with to an array",
            [](RecordingDom& d) {
                UiArrayBinding* list = d.ensureArrayBinding(top(d), u("list"), KString(), false);
                return d.appendArrayMember(top(d), list, foreignWithObject(d));
            }},
        {"object written with with at the file level",
            [](RecordingDom& d) { return d.insertTopLevel(foreignWithObject(d), true); }},
        {"configuration at the file level",
            [](RecordingDom& d) { return d.insertTopLevel(d.parseStaticConfig(u("configuration \"a\"")), false); }},
        {"argument ending in a line comment",
            [](RecordingDom& d) { return d.setArgument(callOf(top(d), "y"), 0, u("1 // c")); }},
        {"new argument ending in a line comment",
            [](RecordingDom& d) { return d.setArgument(callOf(top(d), "y"), 2, u("1 //")); }},
        {"named argument ending in a line comment",
            [](RecordingDom& d) { return d.setNamedArgument(callOf(top(d), "y"), u("a"), u("2 // c")); }},
        {"type name ending in a line comment",
            [](RecordingDom& d) { return d.setTypeName(childObject(top(d)), u("Rect // c")); }},
        {"member name ending in a line comment",
            [](RecordingDom& d) {
                return d.setMemberName(childObject(top(d))->initializer->members->member, u("y // c"));
            }},
        {"binding value ending in a line comment",
            [](RecordingDom& d) { return d.setBindingText(top(d), u("z"), KString(), u("1 // c")); }},
        {"keyword id", [](RecordingDom& d) { return d.setObjectId(top(d), u("if")); }},
        {"reserved-word id", [](RecordingDom& d) { return d.setObjectId(top(d), u("class")); }},
        {"id the lexer reads as an error", [](RecordingDom& d) { return d.setObjectId(top(d), u("__x")); }},
        {"keyword identifier",
            [](RecordingDom& d) {
                auto* f = static_cast<IdentifierExpression*>(callOf(top(d), "y")->base);
                return d.renameIdentifier(f, u("function"));
            }},
        {"reserved-word identifier",
            [](RecordingDom& d) {
                auto* f = static_cast<IdentifierExpression*>(callOf(top(d), "y")->base);
                return d.renameIdentifier(f, u("let"));
            }},
        {"colour that is no colour literal",
            [](RecordingDom& d) { return d.setColor(top(d), u("color"), KString(), u("not a colour")); }},
        {"colour of a lone hash", [](RecordingDom& d) { return d.setColor(top(d), u("color"), KString(), u("#")); }},
        {"colour with a comment",
            [](RecordingDom& d) { return d.setColor(top(d), u("color"), KString(), u("#12 // c")); }},
        {"anchors with one record that does not parse",
            [](RecordingDom& d) {
                Dom::Anchor good;
                good.axis = 1;
                good.edge = Dom::Anchor::Start;
                good.target = u("parent");
                good.targetEdge = Dom::Anchor::Start;
                Dom::Anchor bad = good;
                bad.target = u("1x");
                bad.offset = 3;
                return d.setAnchors(childObject(top(d)), {good, bad});
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KString before = u(nested);
        RecordingDom dom(before, Dom::Strict);
        ASSERT_TRUE(top(dom));
        EXPECT_FALSE(c.edit(dom).ok());
        EXPECT_EQ(dom.source(), before);
        EXPECT_EQ(checkEdit(dom, before), "");
    }
}

TEST(DomBadInput, AColourLiteralIsRewrittenOnlyToAColourLiteral)
{
    const KString text = u("Item {\n    color: #red\n}");
    RecordingDom dom(text);
    auto* binding = static_cast<UiScriptBinding*>(Dom::findBinding(top(dom), u("color"), KString(), false));
    auto* literal = static_cast<ColorLiteral*>(static_cast<ExpressionStatement*>(binding->statement)->expression);
    EXPECT_FALSE(dom.setColorLiteral(literal, u("red")).ok());
    EXPECT_FALSE(dom.setColorLiteral(literal, u("#a-b")).ok());
    EXPECT_EQ(dom.source(), text);
    ASSERT_TRUE(dom.setColorLiteral(literal, u("#00ff00")).ok());
    EXPECT_EQ(dom.source(), u("Item {\n    color: #00ff00\n}"));
    EXPECT_EQ(checkEdit(dom, text), "");
}

TEST(DomBadInput, HandlesToRemovedNodesAreRefused)
{
    const KString text = u("Item {\n    x: 1\n    Rect {\n        x: 2\n        y: f(3)\n    }\n}");
    RecordingDom dom(text);
    UiObjectDefinition* item = top(dom);
    UiObjectDefinition* rect = childObject(item);
    CallExpression* call = callOf(rect, "y");
    UiObjectMember* rectX = rect->initializer->members->member;
    ASSERT_TRUE(dom.removeMember(item, rect).ok());
    const KString removed = dom.source();
    EXPECT_EQ(removed, u("Item {\n    x: 1\n}"));
    dom.clearRecord();
    const std::vector<Dom::Result> results = {
        dom.setInt(rect, u("x"), KString(), 77),
        dom.setObjectId(rect, u("gone")),
        dom.setTypeName(rect, u("Gone")),
        dom.setMemberName(rectX, u("z")),
        dom.removeMember(rect, rectX),
        dom.setAnchors(rect, {}),
        dom.setArgument(call, 0, u("4")),
        dom.insertPiece(rect, dom.parseStaticConfig(u("configuration \"a\"")), false),
        dom.moveObject(rect, dom, item),
        dom.setObjectBinding(item, u("obj"), KString(), rect, dom),
    };
    for (const Dom::Result& result : results)
        EXPECT_FALSE(result.ok());
    EXPECT_EQ(dom.source(), removed);
    EXPECT_TRUE(dom.replacements.empty());
    EXPECT_EQ(checkEdit(dom, removed), "");
}

TEST(DomBadInput, FragmentsWithClosedCommentsAreAccepted)
{
    const KString text = u("Item {\n    y: f(1)\n}");
    RecordingDom dom(text);
    ASSERT_TRUE(dom.setArgument(callOf(top(dom), "y"), 0, u("2 /* two */")).ok());
    EXPECT_EQ(dom.source(), u("Item {\n    y: f(2 /* two */)\n}"));
    EXPECT_EQ(checkEdit(dom, text), "");
}

TEST(DomBadInput, RenamingAnObjectInAStaticArrayShiftsItsScriptElement)
{
    for (const char* name : {"Bcd", "A.B", "C"}) {
        SCOPED_TRACE(name);
        const KString text = u("Item {\n    static property Array<int> list: [A {}, B {}]\n}");
        RecordingDom dom(text, Dom::Strict);
        ASSERT_TRUE(dom.root());
        UiObjectDefinition* b = objectNamed(dom, "B");
        ASSERT_TRUE(b);
        ASSERT_TRUE(dom.setTypeName(b, u(name)).ok());
        EXPECT_EQ(checkEdit(dom, text), "");
    }
}
