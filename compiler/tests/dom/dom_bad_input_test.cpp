// Input the document must refuse or survive: no tree, fragments that do not
// parse, numbers without a literal form, foreign pools, odd positions, CRLF,
// tabs and unusual string values.

#include "dom_check.h"

#include <gtest/gtest.h>

#include <cmath>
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
