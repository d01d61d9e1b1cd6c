// Document construction, fragment parsers, text queries and tree searches.

#include "compiler/ast/ast.h"
#include "compiler/dom/dom_scan.h"
#include "compiler/parser/parser.h"
#include "support/dom_check.h"

#include <gtest/gtest.h>

using namespace Silver;
using namespace Silver::AST;

namespace {

// Test sources are written as UTF-8 literals. Expected strings go through the same conversion, so
// both sides compare as KString.
KString u(const char* utf8)
{
    return KString::fromUtf8(std::string(utf8));
}

// Index counts only object definitions, not all members: the && chain decrements it only after the
// kind matches. With "x: 1" before "Rect {}", index 0 gives the Rect. Too few objects, or a null
// list, gives null.
UiObjectDefinition* objectAt(UiObjectMemberList* list, int index)
{
    for (; list; list = list->next) {
        if (list->member && list->member->kind == Node::Kind_UiObjectDefinition && index-- == 0)
            return static_cast<UiObjectDefinition*>(list->member);
    }
    return nullptr;
}

// Records, for each identifier use in scan order, the kind of the declaration it resolves to, or
// -1 when no environment knows the name.
class IdentifierScan : public DomPrivate::ScanFunctions {
public:
    using ScanFunctions::ScanFunctions;
    void identifierFound(Environment* environment, IdentifierExpression* node) override
    {
        // Innermost environment first, stopping at the first hit, so an inner declaration hides an
        // outer one of the same name.
        for (Environment* e = environment; e; e = e->parent) {
            if (Node* found = Environment::lookup(e, node->name)) {
                resolved.push_back({node->name.toString(), found->kind});
                return;
            }
        }
        resolved.push_back({node->name.toString(), -1});
    }
    std::vector<std::pair<KString, int32_t>> resolved;
};

class UpperCaseCode : public DomPrivate::StateMachineCodeVisitor {
public:
    void code(int32_t kind, KString& text) override
    {
        // The kind is logged before the text changes; text is a reference, so the assignment is
        // what hands the rewritten code back to the visitor's caller.
        calls.push_back(kind);
        text = text.toUpper();
    }
    std::vector<int32_t> calls;
};

} // namespace

TEST(DomQueries, ConstructionAndFragments)
{
    Dom expression(u("a + b"), Parser::StartExpression, 0);
    ASSERT_TRUE(expression.root());
    EXPECT_TRUE(expression.root()->asExpression());
    EXPECT_EQ(expression.program(), nullptr);

    Dom dom(u("Item {}"));
    UiQualifiedId* id = dom.parseQualifiedId(u("a.b"), 10);
    ASSERT_TRUE(id && id->next);
    // The second argument is a base added to positions within the parsed text: "b" is at 2 in
    // "a.b", hence 12 below.
    EXPECT_EQ(id->identifierLocation.offset, 10u);
    EXPECT_EQ(id->next->identifierLocation.offset, 12u);
    EXPECT_EQ(dom.parseQualifiedId(u("1 +"), 10), nullptr);

    UiQualifiedId* one = dom.parseQualifiedId(u("abc"), 0);
    EXPECT_EQ(dom.qualifiedIdString(one).string(), one->name.string());
    UiQualifiedId* three = dom.parseQualifiedId(u("a.b.c"), 0);
    EXPECT_EQ(dom.qualifiedIdString(three).toString(), u("a.b.c"));

    Dom::ObjectDocument made = Dom::createObjectDocument(dom, u("Rect"));
    ASSERT_TRUE(made.object);
    // The new document shares dom's pool rather than owning a separate one.
    EXPECT_EQ(made.document->pool(), dom.pool());
    EXPECT_EQ(Dom::createObjectDocument(dom, u("1")).object, nullptr);
}

TEST(DomQueries, DiscardedPieceHasEmptyLocations)
{
    Dom dom(u("Item {\n    x: 1\n}"));
    UiObjectDefinition* object = objectAt(dom.program()->members, 0);
    // Fetched before the cut, because afterwards the member list no longer leads to this node.
    Node* member = object->initializer->members->member;
    Dom::Piece piece = dom.cutMember(object, object->initializer->members->member);
    ASSERT_EQ(piece.node, member);
    // The piece carries its line's leading spaces but neither neighbouring newline.
    EXPECT_EQ(piece.text, u("    x: 1"));
    EXPECT_EQ(piece.indent, 4);
    dom.discardPiece(piece);
    EXPECT_EQ(member->firstLocation().length, 0u);
    EXPECT_EQ(member->lastLocation().length, 0u);
    EXPECT_EQ(treeText(member).find("+1"), std::string::npos);
}

TEST(DomQueries, OuterObjectAndStatementList)
{
    Dom dom(u("Item {\n    x: 1\n    Rect {\n        y: 2\n        function f() { if (a) { g() } }\n    }\n}\n"));
    UiObjectDefinition* item = objectAt(dom.program()->members, 0);
    UiObjectDefinition* rect = objectAt(item->initializer->members, 0);
    EXPECT_EQ(Dom::findOuterObject(dom.root(), item), nullptr);
    EXPECT_EQ(Dom::findOuterObject(dom.root(), rect), item);
    EXPECT_EQ(Dom::findOuterObject(dom.root(), item->initializer->members->member), item);
    EXPECT_EQ(Dom::findOuterObject(dom.root(), rect->initializer->members->member), rect);

    // These casts are unchecked and rely on the source above: the function is Rect's second
    // member, and the if is its first statement.
    auto* function = static_cast<UiFunctionDeclaration*>(rect->initializer->members->next->member);
    auto* ifStatement = static_cast<IfStatement*>(function->functionDeclaration->body->statement);
    auto* block = static_cast<Block*>(ifStatement->ok);
    StatementList** slot = Dom::findOuterStatementList(dom.root(), block->statements->statement);
    // The result is the address of the field holding the list, so pointer identity is compared:
    // g() belongs to the inner block, the if itself to the function body.
    EXPECT_EQ(slot, &block->statements);
    EXPECT_EQ(Dom::findOuterStatementList(dom.root(), ifStatement), &function->functionDeclaration->body);
}

TEST(DomQueries, MemberLookups)
{
    Dom dom(u("Item {\n    configuration a \"1\"\n    on clicked.twice { }\n}"));
    UiObjectDefinition* item = objectAt(dom.program()->members, 0);
    EXPECT_TRUE(Dom::findEventHandler(item, u("clicked.twice")));
    // A handler matches on its whole dotted name, never on a leading part.
    EXPECT_FALSE(Dom::findEventHandler(item, u("clicked")));
    ASSERT_TRUE(Dom::findStaticConfig(item, u("a")));
    EXPECT_EQ(Dom::findStaticConfig(item, u("a"))->text.toString(), u("1"));
    EXPECT_TRUE(Dom::qualifiedIdEquals(nullptr, KString()));
}

TEST(DomQueries, ScopesHideOuterIds)
{
    // Three uses get resolved: box in the return, box in x, and hidden in y.
    Dom dom(u("Item {\n    Rect as box { }\n    function f() { var box = 1; return box }\n    x: box\n"
              "    element Inner { Rect as hidden { } }\n    y: hidden\n}"));
    IdentifierScan scan(dom.root());
    ASSERT_TRUE(scan.rootEnvironment());
    scan.scan();
    ASSERT_EQ(scan.resolved.size(), 3u);
    // The local variable wins inside f; for x, outside it, the same name reaches the Rect.
    EXPECT_EQ(scan.resolved[0], std::make_pair(u("box"), int32_t(Node::Kind_VariableDeclaration)));
    EXPECT_EQ(scan.resolved[1], std::make_pair(u("box"), int32_t(Node::Kind_UiObjectDefinition)));
    // An id declared within the nested element is not visible outside it.
    EXPECT_EQ(scan.resolved[2], std::make_pair(u("hidden"), int32_t(-1)));
}

TEST(DomQueries, TransitionCodeIsRewrittenRaw)
{
    const KString text =
        u("Item {\n    System.Vador.Transition {\n        trigger: \"go\"\n        condition: a > 1\n    }\n}");
    RecordingDom dom(text);
    UpperCaseCode visitor;
    visitor.accept(dom);
    // Only the trigger reaches the visitor; the condition's lowercase a survives below. The
    // rewritten string comes back in double backticks instead of quotes.
    EXPECT_EQ(visitor.calls, std::vector<int32_t>{0});
    EXPECT_EQ(dom.source(),
        u("Item {\n    System.Vador.Transition {\n        trigger: ``GO``\n        condition: a > 1\n    }\n}"));
    // Takes the text from before the edit; an empty result means no check failed.
    EXPECT_EQ(checkEdit(dom, text), "");
}
