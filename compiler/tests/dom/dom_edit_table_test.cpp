// The edit table: each row is a start text, one operation, the new source and
// the exact hook calls. After every row, replaying the hooks on the old text
// gives the new source and the edited tree equals a fresh parse of it.

#include "compiler/codegen/script_globals.h"
#include "support/dom_check.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Silver;
using namespace Silver::AST;

namespace {

UiObjectDefinition* top(Dom& dom, int index = 0)
{
    for (UiObjectMemberList* cell = dom.program() ? dom.program()->members : nullptr; cell; cell = cell->next) {
        if (cell->member && cell->member->kind == Node::Kind_UiObjectDefinition && index-- == 0)
            return static_cast<UiObjectDefinition*>(cell->member);
    }
    return nullptr;
}

UiObjectDefinition* child(UiObjectDefinition* object, int index = 0)
{
    for (UiObjectMemberList* cell = object ? object->initializer->members : nullptr; cell; cell = cell->next) {
        if (cell->member && cell->member->kind == Node::Kind_UiObjectDefinition && index-- == 0)
            return static_cast<UiObjectDefinition*>(cell->member);
    }
    return nullptr;
}

UiObjectMember* member(UiObjectDefinition* object, int index)
{
    for (UiObjectMemberList* cell = object ? object->initializer->members : nullptr; cell; cell = cell->next) {
        if (index-- == 0)
            return cell->member;
    }
    return nullptr;
}

CallExpression* call(UiObjectDefinition* object, const char* name)
{
    Node* literal = nullptr;
    if (UiMemberBinding* binding = Dom::findBinding(object, KString(name), KString(), false)) {
        Node* statement = static_cast<UiScriptBinding*>(binding)->statement;
        literal = static_cast<ExpressionStatement*>(statement)->expression;
    }
    return literal && literal->kind == Node::Kind_CallExpression ? static_cast<CallExpression*>(literal) : nullptr;
}

KString u(const char* utf8)
{
    return KString::fromUtf8(std::string(utf8));
}

Dom::Anchor anchorOf(Dom& dom, const char* text)
{
    Dom::Anchor anchor;
    Dom::Piece piece = dom.parseConstraint(u(text));
    EXPECT_TRUE(piece.node) << text;
    if (piece.node) {
        // The piece's text is the source its locations address.
        Dom reader(u("Item {\n") + piece.text + u("\n}"));
        std::vector<Dom::Anchor> anchors = reader.readAnchors(top(reader));
        EXPECT_EQ(anchors.size(), 1u) << text;
        if (!anchors.empty())
            anchor = anchors[0];
    }
    return anchor;
}

struct Row {
    const char* name;
    const char* before;
    std::function<Dom::Result(RecordingDom&)> edit;
    const char* after;
    std::vector<std::string> hooks;
    bool looseNumbers = false;
};

} // namespace

TEST(DomEditTable, EveryRowGivesItsTextHooksAndAFreshParseTree)
{
    const std::vector<Row> rows = {
        {"add an id", "Rectangle { }", [](RecordingDom& d) { return d.setObjectId(top(d), u("newId")); },
            "Rectangle as newId { }", {"begin", "replace 9 0 \" as newId\"", "end"}},
        {"remove the id", "Rectangle as newId { }", [](RecordingDom& d) { return d.setObjectId(top(d), KString()); },
            "Rectangle { }", {"begin", "replace 10 9 \"\"", "end"}},
        {"replace the id", "Item as a { x: 1 }", [](RecordingDom& d) { return d.setObjectId(top(d), u("bb")); },
            "Item as bb { x: 1 }", {"begin", "replace 8 1 \"bb\"", "end"}},
        {"same id opens no scope", "Item as a { }", [](RecordingDom& d) { return d.setObjectId(top(d), u("a")); },
            "Item as a { }", {}},
        {"setBool rewrites only the literal", "Item {\n    visible: true\n}",
            [](RecordingDom& d) { return d.setBool(top(d), u("visible"), KString(), false); },
            "Item {\n    visible: false\n}", {"begin", "replace 20 4 \"false\"", "end"}},
        {"setBool with the value in place", "Item {\n    visible: true\n}",
            [](RecordingDom& d) { return d.setBool(top(d), u("visible"), KString(), true); },
            "Item {\n    visible: true\n}", {}},
        {"setInt 3 on 3.0", "Item {\n    x: 3.0\n}",
            [](RecordingDom& d) { return d.setInt(top(d), u("x"), KString(), 3); }, "Item {\n    x: 3\n}",
            {"begin", "replace 14 3 \"3\"", "end"}},
        {"setDouble 3 on 3 keeps the text", "Item {\n    x: 3\n}",
            [](RecordingDom& d) { return d.setDouble(top(d), u("x"), KString(), 3); }, "Item {\n    x: 3\n}",
            {"begin", "end"}, true},
        {"setDouble writes six digits", "Item {\n    x: 3\n}",
            [](RecordingDom& d) { return d.setDouble(top(d), u("x"), KString(), 2.0 / 3.0); },
            "Item {\n    x: 0.666667\n}", {"begin", "replace 14 1 \"0.666667\"", "end"}, true},
        {"setInt on a negative literal", "Item {\n    x: -2\n}",
            [](RecordingDom& d) { return d.setInt(top(d), u("x"), KString(), -7); }, "Item {\n    x: -7\n}",
            {"begin", "replace 14 2 \"-7\"", "end"}},
        {"setString escaped", "Item {\n    text: \"a\"\n}",
            [](RecordingDom& d) { return d.setString(top(d), u("text"), KString(), u("q\"\nz"), false); },
            "Item {\n    text: \"q\\\"\\nz\"\n}", {"begin", "replace 17 3 \"\"q\\\"\\nz\"\"", "end"}},
        {"setString raw ending in a grave accent uses tag 0", "Item {\n    text: \"a\"\n}",
            [](RecordingDom& d) { return d.setString(top(d), u("text"), KString(), u("x`"), true); },
            "Item {\n    text: `0`x``0`\n}", {"begin", "replace 17 3 \"`0`x``0`\"", "end"}},
        {"color is not color@pressed", "Item {\n    color: #ff0000\n    color@pressed: #0000ff\n}",
            [](RecordingDom& d) { return d.setColor(top(d), u("color"), KString(), u("#00ff00")); },
            "Item {\n    color: #00ff00\n    color@pressed: #0000ff\n}", {"begin", "replace 18 7 \"#00ff00\"", "end"}},
        {"color@pressed is not color", "Item {\n    color: #ff0000\n    color@pressed: #0000ff\n}",
            [](RecordingDom& d) { return d.setColor(top(d), u("color"), u("pressed"), u("#00ff00")); },
            "Item {\n    color: #ff0000\n    color@pressed: #00ff00\n}", {"begin", "replace 45 7 \"#00ff00\"", "end"}},
        {"a property present twice ends as one binding", "Item {\n    color: 1\n    color: 2\n}",
            [](RecordingDom& d) { return d.setBool(top(d), u("color"), KString(), true); },
            "Item {\n    color: true\n}",
            {"begin", "replace 7 13 \"\"", "replace 7 13 \"\"", "replace 7 0 \"    color: true\n\"", "end"}},
        {"an expression value is replaced as a whole", "Item {\n    x: a + b\n}",
            [](RecordingDom& d) { return d.setInt(top(d), u("x"), KString(), 4); }, "Item {\n    x: 4\n}",
            {"begin", "replace 7 13 \"\"", "replace 7 0 \"    x: 4\n\"", "end"}},
        {"a binding into an empty object", "Rectangle {}",
            [](RecordingDom& d) { return d.setInt(top(d), u("x"), KString(), 1); }, "Rectangle {\n    x: 1\n}",
            {"begin", "replace 11 0 \"\n    x: 1\n\"", "end"}},
        {"a binding into an object at indentation 4", "Item {\n    Rect {\n    }\n}",
            [](RecordingDom& d) { return d.setInt(child(top(d)), u("y"), KString(), 2); },
            "Item {\n    Rect {\n        y: 2\n    }\n}", {"begin", "replace 18 0 \"        y: 2\n\"", "end"}},
        {"width goes after x and before color", "Item {\n    x: 1\n    color: 2\n}",
            [](RecordingDom& d) { return d.setInt(top(d), u("width"), KString(), 5); },
            "Item {\n    x: 1\n    width: 5\n    color: 2\n}", {"begin", "replace 15 0 \"\n    width: 5\"", "end"}},
        {"a.b goes after a", "Item {\n    a: 1\n    c: 2\n}",
            [](RecordingDom& d) { return d.setInt(top(d), u("a.b"), KString(), 5); },
            "Item {\n    a: 1\n    a.b: 5\n    c: 2\n}", {"begin", "replace 15 0 \"\n    a.b: 5\"", "end"}},
        {"a binding goes after declarations and before children", "Item {\n    property int p: 1\n    Rect {}\n}",
            [](RecordingDom& d) { return d.setInt(top(d), u("x"), KString(), 0); },
            "Item {\n    property int p: 1\n    x: 0\n    Rect {}\n}", {"begin", "replace 28 0 \"\n    x: 0\"", "end"}},
        {"a new configuration goes before the existing ones", "Item {\n    configuration a \"1\"\n}",
            [](RecordingDom& d) { return d.setStaticConfig(top(d), u("b"), u("2"), true); },
            "Item {\n    configuration b \"2\"\n    configuration a \"1\"\n}",
            {"begin", "replace 6 0 \"\n    configuration b \"2\"\"", "end"}},
        {"a configuration with an empty value is removed", "Item {\n    configuration a \"1\"\n    x: 1\n}",
            [](RecordingDom& d) { return d.setStaticConfig(top(d), u("a"), KString(), true); }, "Item {\n    x: 1\n}",
            {"begin", "replace 7 24 \"\"", "end"}},
        {"anchor width = 2 * parent.width + 8 round-trips", "Item {\n    anchor width = 2 * parent.width + 8\n}",
            [](RecordingDom& d) { return d.setAnchors(top(d), d.readAnchors(top(d))); },
            "Item {\n    anchor width = 2 * parent.width + 8\n}",
            {"begin", "replace 46 0 \"\n    anchor width = 2 * parent.width + 8\"", "replace 7 40 \"\"", "end"}},
        {"left = parent.left - 10", "Item {\n}",
            [](RecordingDom& d) {
                Dom::Anchor a;
                a.axis = 1;
                a.edge = 1;
                a.target = u("parent");
                a.targetEdge = 1;
                a.offset = -10;
                return d.setAnchors(top(d), {a});
            },
            "Item {\n    anchor left = parent.left - 10\n}",
            {"begin", "replace 6 0 \"\n    anchor left = parent.left - 10\"", "end"}},
        {"anchors are written in edge order", "Item {\n    anchor top\n    anchor left\n}",
            [](RecordingDom& d) {
                std::vector<Dom::Anchor> anchors = d.readAnchors(top(d));
                std::swap(anchors[0], anchors[1]);
                return d.setAnchors(top(d), anchors);
            },
            "Item {\n    anchor left\n    anchor top\n}",
            {"begin", "replace 6 0 \"\n    anchor left\"", "replace 53 0 \"\n    anchor top\"", "replace 23 15 \"\"",
                "replace 23 16 \"\"", "end"}},
        {"re-indenting a piece from 8 to 4",
            "Item {\n    Item {\n        Rect {\n            x: 1\n        }\n    }\n}\nOther {\n}",
            [](RecordingDom& d) { return d.moveObject(child(child(top(d))), d, top(d, 1)); },
            "Item {\n    Item {\n    }\n}\nOther {\n    Rect {\n        x: 1\n    }\n}",
            {"begin", "replace 18 42 \"\"", "replace 33 0 \"\n    Rect {\n        x: 1\n    }\"", "end"}},
        {"cut the middle of three array elements", "Item {\n    list: [A {}, B {}, C {}]\n}",
            [](RecordingDom& d) {
                auto* array = static_cast<UiArrayBinding*>(member(top(d), 0));
                Dom::Piece piece = d.cutArrayMember(top(d), array, array->members->next->member);
                return piece.node ? Dom::Result() : Dom::Result(KError(KErrorCode::NotFound, KString("no piece")));
            },
            "Item {\n    list: [A {}, C {}]\n}", {"begin", "replace 22 6 \"\"", "end"}},
        {"cut the only element removes the binding", "Item {\n    list: [A {}]\n    x: 1\n}",
            [](RecordingDom& d) {
                auto* array = static_cast<UiArrayBinding*>(member(top(d), 0));
                Dom::Piece piece = d.cutArrayMember(top(d), array, array->members->member);
                return piece.node ? Dom::Result() : Dom::Result(KError(KErrorCode::NotFound, KString("no piece")));
            },
            "Item {\n    x: 1\n}", {"begin", "replace 18 4 \"\"", "replace 7 13 \"\"", "end"}},
        {"ensure an array binding and append to it", "Item {\n}",
            [](RecordingDom& d) {
                Dom::EditScope scope(&d);
                UiArrayBinding* array = d.ensureArrayBinding(top(d), u("children"), KString(), true);
                Dom::ObjectDocument made = Dom::createObjectDocument(d, u("Rect"));
                Dom::Piece piece = made.document->cutObject(made.object);
                return d.appendArrayMember(top(d), array, piece);
            },
            "Item {\n    children: [\n        Rect {}\n        ]\n}",
            {"begin", "replace 6 0 \"\n    children: []\"", "replace 22 0 \"\n        Rect {}\n        \"", "end"}},
        {"append after an element", "Item {\n    children: [A {}]\n}",
            [](RecordingDom& d) {
                auto* array = static_cast<UiArrayBinding*>(member(top(d), 0));
                Dom::ObjectDocument made = Dom::createObjectDocument(d, u("B"));
                Dom::Piece piece = made.document->cutObject(made.object);
                return d.appendArrayMember(top(d), array, piece);
            },
            "Item {\n    children: [A {},\n        B {}\n        ]\n}",
            {"begin", "replace 26 0 \",\"", "replace 27 0 \"\n        B {}\n        \"", "end"}},
        {"removing the only member of an object over three lines", "Rectangle {\n    x: 1\n}",
            [](RecordingDom& d) { return d.removeMember(top(d), member(top(d), 0)); }, "Rectangle {\n}",
            {"begin", "replace 12 9 \"\"", "end"}},
        {"removing a member that shares its line", "Item {\n    x: 1; y: 2\n}",
            [](RecordingDom& d) { return d.removeMember(top(d), member(top(d), 1)); }, "Item {\n    x: 1;\n}",
            {"begin", "replace 16 5 \"\"", "end"}},
        {"setArgument with placeholder arguments", "Item {\n    x: f()\n}",
            [](RecordingDom& d) { return d.setArgument(call(top(d), "x"), 2, u("7")); },
            "Item {\n    x: f(\xC2\xAB"
            "arg\xC2\xBB, \xC2\xAB"
            "arg\xC2\xBB, 7)\n}",
            {"begin",
                "replace 16 0 \"\xC2\xAB"
                "arg\xC2\xBB, \xC2\xAB"
                "arg\xC2\xBB, 7\"",
                "end"}},
        {"setArgument at the front of a named argument", "Item {\n    x: f(a: 1)\n}",
            [](RecordingDom& d) { return d.setArgument(call(top(d), "x"), 0, u("7")); }, "Item {\n    x: f(7, a: 1)\n}",
            {"begin", "replace 16 0 \"7, \"", "end"}},
        {"setNamedArgument appends", "Item {\n    x: f(1)\n}",
            [](RecordingDom& d) { return d.setNamedArgument(call(top(d), "x"), u("b"), u("2")); },
            "Item {\n    x: f(1, b: 2)\n}", {"begin", "replace 17 0 \", b: 2\"", "end"}},
        {"setArgumentEnum renames a contextual identifier", "Item {\n    x: f(.fade)\n}",
            [](RecordingDom& d) { return d.setArgumentEnum(call(top(d), "x"), 0, u("push")); },
            "Item {\n    x: f(.push)\n}", {"begin", "replace 17 4 \"push\"", "end"}},
        {"setArgumentEnum replaces a number", "Item {\n    x: f(12)\n}",
            [](RecordingDom& d) { return d.setArgumentEnum(call(top(d), "x"), 0, u("push")); },
            "Item {\n    x: f(.push)\n}", {"begin", "replace 16 2 \".push\"", "end"}},
        {"setTypeName", "Item { }", [](RecordingDom& d) { return d.setTypeName(top(d), u("A.B")); }, "A.B { }",
            {"begin", "replace 0 4 \"A.B\"", "end"}},
        {"setMemberName", "Item {\n    x: 1\n}",
            [](RecordingDom& d) { return d.setMemberName(member(top(d), 0), u("a.y")); }, "Item {\n    a.y: 1\n}",
            {"begin", "replace 11 1 \"a.y\"", "end"}},
        {"setObjectBinding replaces the bound object", "Item {\n    obj: A { }\n}",
            [](RecordingDom& d) {
                Dom::ObjectDocument made = Dom::createObjectDocument(d, u("Rect"));
                return d.setObjectBinding(top(d), u("obj"), KString(), made.object, *made.document);
            },
            "Item {\n    obj: Rect {} \n}", {"begin", "replace 16 5 \"\"", "replace 15 0 \" Rect {}\"", "end"}},
        {"setObjectBinding writes a new binding", "Item {\n    x: 1\n}",
            [](RecordingDom& d) {
                Dom::ObjectDocument made = Dom::createObjectDocument(d, u("Rect"));
                return d.setObjectBinding(top(d), u("obj"), KString(), made.object, *made.document);
            },
            "Item {\n    x: 1\n    obj: Rect {}\n}",
            {"begin", "replace 15 0 \"\n    obj:\"", "replace 24 0 \" Rect {}\"", "end"}},
        {"two edits in one caller scope", "Item {\n    x: 1\n    y: 2\n}",
            [](RecordingDom& d) {
                Dom::EditScope scope(&d);
                Dom::Result first = d.setInt(top(d), u("x"), KString(), 10);
                if (!first)
                    return first;
                return d.setInt(top(d), u("y"), KString(), 20);
            },
            "Item {\n    x: 10\n    y: 20\n}", {"begin", "replace 14 1 \"10\"", "replace 24 1 \"20\"", "end"}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KString before = u(row.before);
        RecordingDom dom(before);
        ASSERT_TRUE(dom.program()) << "the start text does not parse";
        Dom::Result result = row.edit(dom);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message().toUtf8().toStdString());
        EXPECT_EQ(dom.source().toUtf8().toStdString(), std::string(row.after));
        EXPECT_EQ(dom.hooks, row.hooks);
        EXPECT_EQ(checkEdit(dom, before, row.looseNumbers), "");
    }
}

TEST(DomEditTable, NameMakers)
{
    EXPECT_EQ(Dom::makeId(u("my button 2")), u("myButton2"));
    EXPECT_EQ(Dom::makeTypeName(u("my button 2")), u("Mybutton2"));
    EXPECT_EQ(Dom::makeTypeName(u("Project")), u("MyProject"));
    EXPECT_EQ(Dom::makeTypeName(u("Math")), u("MyMath"));
    EXPECT_EQ(Dom::makeStateName(u("State7")), u("MyState7"));
    EXPECT_EQ(Dom::makeStateName(u("System")), u("MySystem"));
    EXPECT_EQ(Dom::makeStateName(u("Open state")), u("Openstate"));
    EXPECT_EQ(Dom::makeId(u("already")), u("already"));
    EXPECT_EQ(Dom::makeId(u("9 for")), u("myFor"));
    EXPECT_EQ(Dom::makeId(KString()), KString());
    EXPECT_EQ(Dom::intListText({1, -2, 30}), u("[1,-2,30]"));
}

TEST(DomEditTable, AnchorRecordsReadAndWrite)
{
    Dom dom(u("Item {}"));
    const Dom::Anchor plain = anchorOf(dom, "anchor left");
    EXPECT_EQ(plain.target, u("parent"));
    EXPECT_EQ(plain.targetEdge, 1);
    EXPECT_EQ(Dom::anchorText(plain), u("anchor left"));

    const Dom::Anchor number = anchorOf(dom, "anchor left = 10");
    EXPECT_TRUE(number.target.isEmpty());
    EXPECT_EQ(number.offset, 10);
    EXPECT_EQ(Dom::anchorText(number), u("anchor left = 10"));
    Dom::Anchor toParent = number;
    toParent.target = u("parent");
    toParent.targetEdge = 1;
    EXPECT_EQ(Dom::anchorText(toParent), u("anchor left = 10"));

    const Dom::Anchor scaled = anchorOf(dom, "anchor width = 2 * parent.width + 8");
    EXPECT_EQ(scaled.multiplier, 2);
    EXPECT_EQ(scaled.targetEdge, 8);
    EXPECT_EQ(scaled.offset, 8);

    const Dom::Anchor state = anchorOf(dom, "anchor centerX@pressed = parent.centerX");
    EXPECT_EQ(state.condition, u("pressed"));
    EXPECT_EQ(Dom::anchorText(state), u("anchor centerX@pressed"));

    Dom::Anchor none;
    EXPECT_TRUE(Dom::anchorText(none).startsWith(u("anchor none")));
    Dom::Anchor other = scaled;
    other.target = u("other");
    EXPECT_TRUE(other == scaled);

    // Axes that differ and a position bound to a size do not read.
    Dom wrong(u("Item {\n    anchor left = other.top\n    anchor left = other.width\n}"));
    EXPECT_TRUE(wrong.readAnchors(top(wrong)).empty());
}

TEST(DomEditTable, ScriptGlobalsTable)
{
    ASSERT_EQ(Ruda::scriptGlobalCount(), 3);
    const Ruda::ScriptGlobal* rows = Ruda::scriptGlobals();
    for (int32_t i = 0; i < Ruda::scriptGlobalCount(); ++i)
        EXPECT_EQ(rows[i].index, i);
    EXPECT_STREQ(rows[2].qualifiedName, "System.Debug");
    EXPECT_EQ(rows[2].kind, 1);
    EXPECT_TRUE(Ruda::isGlobalNamespace(u("Math")));
    EXPECT_TRUE(Ruda::isGlobalNamespace(u("System")));
    EXPECT_FALSE(Ruda::isGlobalNamespace(u("Debug")));
    EXPECT_TRUE(Ruda::isGlobalNamespace(u("Color")));
    EXPECT_EQ(Dom::makeTypeName(u("color")), u("MyColor"));
    EXPECT_EQ(Dom::makeStateName(u("Int")), u("MyInt"));
}
