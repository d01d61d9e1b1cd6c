/*
 * Tests the syntax tree and its walks: short texts are parsed, or nodes built by hand, and their
 * source spans, the exact order of visitor callbacks and the dump text are compared with literal
 * expectations. Parsed ties a pool, lexer and parser together through one context, so its nodes
 * may be used only while it is alive. Recorder turns a walk into a list of strings and can refuse
 * a node, which shows what a false return cuts off. Many expected logs spell node kinds as plain
 * numbers, so renumbering the kinds means editing these logs too.
 */
#include "compiler/ast/ast.h"
#include "compiler/ast/ast_dump.h"
#include "compiler/ast/visitor.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Silver;
using namespace Silver::AST;

namespace {

// Parses text from a start symbol into its own pool.
struct Parsed {
    // The order of these members matters: the context takes the pool's address, and lexer and
    // parser take the context's. Members are destroyed in reverse, so the pool goes last.
    MemoryPool pool;
    ParseContext context{&pool};
    Lexer lexer{&context};
    Parser parser{&context};
    // Tests assert this before they cast the tree, since after a failed parse the root need not be
    // what the cast expects.
    bool accepted = false;

    // The start symbol decides the type of the root, so a caller's static_cast of ast() has to
    // match it: StartExpression gives the bare expression, StartStatementList a Program.
    Parsed(const char* text, int start = Parser::StartProgram)
    {
        // The code must be set before parse runs; lexer and parser know of each other only through
        // the shared context.
        lexer.setCode(KString::fromUtf8(std::string(text)), 1);
        accepted = parser.parse(start);
    }
    Node* ast() const { return parser.ast(); }
};

// Records the walk: "enter/visit/end/leave <kind>".
class Recorder : public Visitor {
public:
    std::vector<std::string> log;
    // Refuses by kind, so it hits all nodes of that kind. The default -2 matches none of the nodes
    // walked here.
    int refuseEnterKind = -2;
    int refuseVisitKind = -2;
    // Refuses one node by address, for trees where the node to refuse shares its kind with others,
    // such as a sum inside a sum.
    Node* refuseEnterNode = nullptr;
    Node* refuseVisitNode = nullptr;

    bool enterNode(Node* node) override
    {
        // The entry is logged before the answer is given, so a refused node still shows its
        // "enter" line.
        log.push_back("enter " + std::to_string(node->kind));
        return node->kind != refuseEnterKind && node != refuseEnterNode;
    }
    void leaveNode(Node* node) override { log.push_back("leave " + std::to_string(node->kind)); }

    // Logs first, then answers whether the walk may go below the node. The endVisit overrides
    // share it for the logging and drop the answer.
    bool record(const char* what, Node* node)
    {
        log.push_back(std::string(what) + " " + std::to_string(node->kind));
        return node->kind != refuseVisitKind && node != refuseVisitNode;
    }
    // Only the overrides below add lines between "enter" and "leave". IdentifierExpression has no
    // endVisit here, for example, so a name logs "enter 39", "visit 39", "leave 39" and no "end
    // 39".
    bool visit(UiImportList* n) override { return record("visit", n); }
    void endVisit(UiImportList* n) override { record("end", n); }
    bool visit(UiImport* n) override { return record("visit", n); }
    bool visit(StatementList* n) override { return record("visit", n); }
    void endVisit(StatementList* n) override { record("end", n); }
    bool visit(ExpressionStatement* n) override { return record("visit", n); }
    // The two literals log their own words instead of "visit", so a call that went to the wrong
    // overload would show in the log.
    bool visit(TrueLiteral* n) override { return record("true", n); }
    bool visit(FalseLiteral* n) override { return record("false", n); }
    bool visit(UiEnumDeclaration* n) override { return record("visit", n); }
    bool visit(UiEnumClauseList* n) override { return record("visit", n); }
    bool visit(BinaryExpression* n) override { return record("visit", n); }
    void endVisit(BinaryExpression* n) override { record("end", n); }
    bool visit(IdentifierExpression* n) override { return record("visit", n); }
    bool visit(UserExpression* n) override { return record("visit", n); }
    void endVisit(UserExpression* n) override { record("end", n); }
    bool visit(DeleteExpression* n) override { return record("visit", n); }
    bool visit(TypeOfExpression* n) override { return record("visit", n); }
    bool visit(LabelledStatement* n) override { return record("visit", n); }
    bool visit(ThrowStatement* n) override { return record("visit", n); }
    bool visit(TryStatement* n) override { return record("visit", n); }
    bool visit(Catch* n) override { return record("visit", n); }
    bool visit(Finally* n) override { return record("visit", n); }
    bool visit(Block* n) override { return record("visit", n); }
    bool visit(IfStatement* n) override { return record("visit", n); }
    void endVisit(IfStatement* n) override { record("end", n); }

    // Compares whole entries, not prefixes: "visit 6" does not count "visit 63".
    int count(const std::string& entry) const
    {
        int n = 0;
        for (const std::string& e : log)
            n += e == entry;
        return n;
    }
};

} // namespace

// Table test of a location under an edit. A location that starts at or after the end of the
// removed text moves by inserted minus removed units: 15 + 3 = 18 for the insertion, 14 - 4 + 1 =
// 11 for the replacement. The rows sit on both sides of each boundary, where empty and non-empty
// locations differ.
TEST(SourceLocation, ShiftsPastAnEdit)
{
    struct Row {
        // In the order offset, length, line, column.
        SourceLocation before;
        // In the order position, units removed, units inserted.
        SourceEdit edit;
        uint32_t offset;
        uint32_t length;
    };
    const std::vector<Row> rows = {
        // Insertion of 3 units at 10.
        {{7, 3, 1, 8}, {10, 0, 3}, 7, 3}, // ends at the edit point: stays
        {{10, 2, 1, 11}, {10, 0, 3}, 13, 2}, // starts there: moves
        {{10, 0, 1, 11}, {10, 0, 3}, 10, 0}, // empty at the edit point: stays
        {{15, 1, 2, 1}, {10, 0, 3}, 18, 1},
        // Replacement of 4 units at 10 by 1.
        {{10, 2, 1, 11}, {10, 4, 1}, 0, 0}, // in the replaced text: cleared
        {{12, 1, 1, 13}, {10, 4, 1}, 0, 0},
        {{14, 2, 1, 15}, {10, 4, 1}, 11, 2}, // right after it: moves by n - r
        {{8, 4, 1, 9}, {10, 4, 1}, 8, 4}, // overlapping from before: kept
        {{10, 0, 1, 11}, {10, 4, 1}, 10, 0}, // empty at the edit point: stays
        {{14, 0, 1, 15}, {10, 4, 1}, 11, 0},
        {{3, 1, 1, 4}, {10, 4, 1}, 3, 1},
    };
    for (const Row& row : rows) {
        // shift changes the location in place, so it works on a copy and the row stays intact for
        // the failure message.
        SourceLocation location = row.before;
        location.shift(row.edit);
        EXPECT_EQ(location.offset, row.offset) << row.before.offset;
        EXPECT_EQ(location.length, row.length) << row.before.offset;
        // Line and column become 0 in all rows, even where the offset is kept, as for {3, 1, 1,
        // 4}. After a shift only offset and length can be relied on.
        EXPECT_EQ(location.startLine, 0u);
        EXPECT_EQ(location.startColumn, 0u);
    }
}

TEST(SyntaxTree, ShiftingMovesTheWholeTreeButNotTheProgramEnd)
{
    Parsed parsed("import A as B\nItem { x: [1, 2, 3]; y: 2 }");
    ASSERT_TRUE(parsed.accepted);
    auto* program = static_cast<UiProgram*>(parsed.ast());
    // Both locations are copied by value before the shift; a reference would change along with the
    // tree.
    const SourceLocation end = program->endLocation;
    const SourceLocation lastBefore = program->lastLocation();
    // Inserts 5 units at the very start, so all non-empty tokens lie at or behind the edit and
    // move by 5.
    program->shiftLocations(SourceEdit{0, 0, 5});
    EXPECT_EQ(program->endLocation, end);
    const SourceLocation last = program->lastLocation();
    EXPECT_EQ(last.offset, lastBefore.offset + 5);
    EXPECT_EQ(last.startLine, 0u);
    // The A of "import A" starts at offset 7, and 7 + 5 = 12.
    EXPECT_EQ(program->imports->importItem->importUri->identifierLocation.offset, 12u);

    // The dump prints zero lines and columns after an edit; the end column is
    // then the token's length.
    std::ostringstream out;
    ASTDump dump(out);
    // The end is 0:0 and not 0:1, so the import's last location is an empty one behind the name B,
    // which itself is one unit long.
    program->imports->accept(&dump);
    EXPECT_EQ(out.str(), "UiImportList(0:0-0:0)\n     UiImport(0:0-0:0)\n");
}

// The call gets 200001 arguments, a length at which one stack frame per element could overflow the
// stack. Parsing, finding the last location and shifting all have to get through it.
TEST(SyntaxTree, ListsAreFinishedAndLongListsNeedNoRecursion)
{
    std::string text = "f(";
    for (int i = 0; i < 200000; ++i)
        text += "a, ";
    text += "a)";
    Parsed parsed(text.c_str(), Parser::StartExpression);
    ASSERT_TRUE(parsed.accepted);
    auto* call = static_cast<CallExpression*>(parsed.ast());
    // The text is 2 + 200000 * 3 + 2 = 600004 units long and the last a stands before the closing
    // bracket, at 600002.
    EXPECT_EQ(call->arguments->lastLocation().offset, uint32_t(text.size() - 2));
    call->shiftLocations(SourceEdit{0, 0, 1});
    EXPECT_EQ(call->arguments->lastLocation().offset, uint32_t(text.size() - 1));

    Parsed single("f(a)", Parser::StartExpression);
    auto* one = static_cast<CallExpression*>(single.ast())->arguments;
    // The next of the last element must be null in a finished list, also when that element is the
    // first one; loops over lists stop there.
    EXPECT_EQ(one->next, nullptr);
    EXPECT_EQ(one->firstLocation(), one->lastLocation());
}

// Fixes the contract that visitors build on, using three statements in one list. In the logs 58 is
// the program, 63 the statement list, 28 an expression statement, 5 a binary expression (the
// assignment) and 39 a name.
TEST(Visitor, Protocol)
{
    Parsed parsed("a = b\nc\nd", Parser::StartStatementList);
    ASSERT_TRUE(parsed.accepted);
    Node* root = parsed.ast();

    // enterNode false for the root: only its leaveNode.
    Recorder refused;
    refused.refuseEnterKind = Node::Kind_Program;
    root->accept(&refused);
    // Neither a visit nor an end line appears, so leaveNode has to cope with nodes that were never
    // visited.
    EXPECT_EQ(refused.log, (std::vector<std::string>{"enter 58", "leave 58"}));

    // Three statements: one visit of the list, the three statements.
    Recorder recorder;
    root->accept(&recorder);
    // The list has three links but is visited once, unlike import lists, which are visited once
    // per link.
    EXPECT_EQ(recorder.count("visit 63"), 1);
    EXPECT_EQ(recorder.count("end 63"), 1);
    EXPECT_EQ(recorder.count("visit 28"), 3);

    // visit false: endVisit runs, the children are skipped.
    Recorder pruned;
    pruned.refuseVisitKind = Node::Kind_BinaryExpression;
    root->accept(&pruned);
    // The assignment is the one node of kind 5, and its endVisit runs although visit returned
    // false. Code that pushes in visit and pops in endVisit must therefore push before it refuses.
    EXPECT_EQ(pruned.count("end 5"), 1);
    EXPECT_EQ(pruned.count("visit 39"), 2); // c and d, not a and b
}

TEST(Visitor, LeftChainsKeepTheProtocolOfARecursiveWalk)
{
    // a + b + c is ((a + b) + c): the inner sum is entered, visited and ended
    // inside the outer one, its operands before the outer right operand.
    Parsed parsed("a + b + c", Parser::StartExpression);
    ASSERT_TRUE(parsed.accepted);
    Recorder recorder;
    parsed.ast()->accept(&recorder);
    // The first 5 is the outer sum and the second the inner one. The names follow as a, b, then
    // "end 5" and "leave 5" of the inner sum, then c, and last the end of the outer sum.
    EXPECT_EQ(recorder.log,
        (std::vector<std::string>{"enter 5", "visit 5", "enter 5", "visit 5", "enter 39", "visit 39", "leave 39",
            "enter 39", "visit 39", "leave 39", "end 5", "leave 5", "enter 39", "visit 39", "leave 39", "end 5",
            "leave 5"}));

    // visit false on an inner link: its endVisit and leaveNode, none of its
    // operands, then the outer right operand; enterNode false: only leaveNode.
    Parsed longer("a + b + c + d", Parser::StartExpression);
    // The left operand of the outermost sum is (a + b) + c. All three sums have kind 5, so it is
    // refused by address.
    Node* inner = static_cast<BinaryExpression*>(longer.ast())->left;
    Recorder pruned;
    pruned.refuseVisitNode = inner;
    longer.ast()->accept(&pruned);
    // The single 39 is d: a, b, c and the innermost sum are cut off, while the outer sum carries
    // on to its right operand.
    EXPECT_EQ(pruned.log,
        (std::vector<std::string>{"enter 5", "visit 5", "enter 5", "visit 5", "end 5", "leave 5", "enter 39",
            "visit 39", "leave 39", "end 5", "leave 5"}));
    Recorder refused;
    refused.refuseEnterNode = inner;
    longer.ast()->accept(&refused);
    // Differs from the log above in that the refused link has neither "visit 5" nor "end 5".
    EXPECT_EQ(refused.log,
        (std::vector<std::string>{
            "enter 5", "visit 5", "enter 5", "leave 5", "enter 39", "visit 39", "leave 39", "end 5", "leave 5"}));

    // Mixed links (calls, fields, indexes) share one chain.
    Parsed mixed("f(x).g[i](y)", Parser::StartExpression);
    ASSERT_TRUE(mixed.accepted);
    Recorder all;
    mixed.ast()->accept(&all);
    // The g is the name of a field access and not an identifier expression, so it is not among the
    // four.
    EXPECT_EQ(all.count("visit 39"), 4); // f, x, i, y
    EXPECT_EQ(all.count("enter 39"), all.count("leave 39"));
    // The first location is found by going down the whole chain to f.
    EXPECT_EQ(mixed.ast()->firstLocation().offset, 0u);
}

// An else-if ladder is walked in a loop, in the order of a recursive walk:
// each next arm entered, visited and ended inside the one before it, after
// the condition and block of that one; the final else block in the last arm.
TEST(Visitor, IfLaddersKeepTheProtocolOfARecursiveWalk)
{
    Parsed parsed("if a { } else if b { } else { }", Parser::StartStatement);
    ASSERT_TRUE(parsed.accepted);
    auto* first = static_cast<IfStatement*>(parsed.ast());
    ASSERT_EQ(first->kind, Node::Kind_IfStatement);
    // The ko branch holds the next arm directly, with no block around it; this is what makes the
    // ladder a chain.
    ASSERT_EQ(first->ko->kind, Node::Kind_IfStatement);
    EXPECT_EQ(static_cast<IfStatement*>(first->ko)->ko->kind, Node::Kind_Block);
    // The kind of a block is taken from the enum, while 42 (if) and 39 (name) are written out.
    const std::string block = std::to_string(Node::Kind_Block);
    Recorder recorder;
    first->accept(&recorder);
    // Both arms end together at the close, inner before outer. The final else block comes before
    // the first "end 42" because it belongs to the second arm.
    EXPECT_EQ(recorder.log,
        (std::vector<std::string>{"enter 42", "visit 42", "enter 39", "visit 39", "leave 39", "enter " + block,
            "visit " + block, "leave " + block, "enter 42", "visit 42", "enter 39", "visit 39", "leave 39",
            "enter " + block, "visit " + block, "leave " + block, "enter " + block, "visit " + block, "leave " + block,
            "end 42", "leave 42", "end 42", "leave 42"}));

    // visit false on the second arm: its endVisit and leaveNode, nothing below.
    Recorder pruned;
    // Both arms have kind 42, so refusing by kind would already stop at the first one.
    pruned.refuseVisitNode = first->ko;
    // The first arm's condition and block still appear, since they are walked before the second
    // arm is reached.
    first->accept(&pruned);
    EXPECT_EQ(pruned.log,
        (std::vector<std::string>{"enter 42", "visit 42", "enter 39", "visit 39", "leave 39", "enter " + block,
            "visit " + block, "leave " + block, "enter 42", "visit 42", "end 42", "leave 42", "end 42", "leave 42"}));
}

TEST(Visitor, ImportListsNestAndLiteralsReachTheirPairs)
{
    Parsed parsed("import A as B\nimport C as D\nimport E as F\nItem { enum K { case X } a: true; b: false }");
    ASSERT_TRUE(parsed.accepted);
    Recorder recorder;
    parsed.ast()->accept(&recorder);
    std::vector<std::string> imports;
    for (const std::string& e : recorder.log) {
        // Leaves out the enter and leave lines, so what remains is the nesting of lists (106) and
        // imports (105).
        if (e == "visit 106" || e == "visit 105" || e == "end 106")
            imports.push_back(e);
    }
    // Each further list link is visited inside the one before it, after that link's import, so the
    // three ends pile up at the close. A visitor that counts lists by their visits gets 3 here,
    // not 1.
    EXPECT_EQ(imports,
        (std::vector<std::string>{"visit 106", "visit 105", "visit 106", "visit 105", "visit 106", "visit 105",
            "end 106", "end 106", "end 106"}));
    EXPECT_EQ(recorder.count("true 72"), 1);
    EXPECT_EQ(recorder.count("false 30"), 1);
    EXPECT_EQ(recorder.count("visit 97"), 1);
    EXPECT_EQ(recorder.count("visit 98"), 0); // the enum's cases are not visited
}

// Builds nodes by hand, since no text yields them, and checks their spans, their visits and one
// shift. No parser fills in the locations, so all those that a check reads are set here.
TEST(Visitor, KindsTheParserNeverCreates)
{
    MemoryPool pool;
    // Three spans with different offsets and lengths, so a result shows which token it came from.
    const SourceLocation a(1, 2, 1, 2), b(5, 1, 1, 6), c(9, 3, 1, 10);
    auto* expression = pool.make<IdentifierExpression>(KStringRef());
    expression->identifierLocation = b;

    auto* user = pool.make<UserExpression>();
    user->userLocation = a;
    auto* del = pool.make<DeleteExpression>(expression);
    del->operatorLocation = a;
    auto* type = pool.make<TypeOfExpression>(expression);
    type->operatorLocation = a;
    // One block serves the label, catch, finally and try nodes, which is why their spans all end
    // at c, its closing brace.
    auto* block = pool.make<Block>();
    block->lbraceLocation = b;
    block->rbraceLocation = c;
    auto* labelled = pool.make<LabelledStatement>(KStringRef(), block);
    labelled->identifierLocation = a;
    auto* thrown = pool.make<ThrowStatement>(expression);
    thrown->throwLocation = a;
    thrown->semicolonLocation = c;
    auto* handler = pool.make<Catch>(KStringRef(), block);
    handler->catchLocation = a;
    auto* finally = pool.make<Finally>(block);
    finally->finallyLocation = a;
    // Without a finally clause the try statement ends where its catch ends.
    auto* attempt = pool.make<TryStatement>(block, handler, nullptr);
    attempt->tryLocation = a;

    // Each row is a node with its expected first and last location. The delete and typeof nodes
    // end at b because their operand is the last thing in them.
    const std::vector<std::pair<Node*, std::pair<SourceLocation, SourceLocation>>> rows = {
        {user, {a, a}},
        {del, {a, b}},
        {type, {a, b}},
        {labelled, {a, c}},
        {thrown, {a, c}},
        {handler, {a, c}},
        {finally, {a, c}},
        {attempt, {a, c}},
    };
    for (const auto& [node, span] : rows) {
        EXPECT_EQ(node->firstLocation(), span.first) << node->kind;
        EXPECT_EQ(node->lastLocation(), span.second) << node->kind;
        Recorder recorder;
        node->accept(&recorder);
        EXPECT_EQ(recorder.count("visit " + std::to_string(node->kind)), 1) << node->kind;
    }
    // Without the semicolon at c, the throw statement ends with its expression at b.
    EXPECT_EQ(thrown->lastLocationWithoutSemicolon(), b);
    // A try statement has no semicolon to leave out, so its end stays at the closing brace.
    EXPECT_EQ(attempt->lastLocationWithoutSemicolon(), c);
    // UserExpression is visited without children and ends its visit.
    Recorder recorder;
    user->accept(&recorder);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"enter 12", "visit 12", "end 12", "leave 12"}));
    // Catch and Finally have no kind of the parser's; the eight share none.
    EXPECT_NE(handler->kind, finally->kind);
    attempt->shiftLocations(SourceEdit{0, 0, 1});
    // The shift of the try statement reaches the catch below it: 1 + 1 = 2.
    EXPECT_EQ(handler->catchLocation.offset, 2u);
}

TEST(ASTDump, Format)
{
    Parsed parsed("import A as B\nItem {\n}");
    ASSERT_TRUE(parsed.accepted);
    std::ostringstream out;
    ASTDump dump(out);
    parsed.ast()->accept(&dump);
    EXPECT_EQ(out.str(),
        "UiProgram(1:1-3:2)\n"
        "     UiImportList(1:1-1:14)\n"
        "          UiImport(1:1-1:14)\n"
        "     UiObjectMemberList(2:1-3:2)\n"
        "          UiObjectDefinition(2:1-3:2)\n"
        "               UiQualifiedId(2:1-2:5): Item \n"
        "               UiObjectInitializer(2:6-3:2)\n");
    // Back at 0, so the level rises and falls in step over the walk, and the same dump could print
    // another tree from the margin.
    EXPECT_EQ(dump.depth, 0);

    // Empty spans and names beyond the first 256 code points.
    Parsed empty("");
    std::ostringstream emptyOut;
    ASTDump emptyDump(emptyOut);
    empty.ast()->accept(&emptyDump);
    EXPECT_EQ(emptyOut.str(), "UiProgram(0:0-0:0)\n");

    MemoryPool pool;
    // Six bytes that make three code points: a, U+00E9 and U+20AC. The dump writes the second as
    // the single byte E9 and the third, which is above 255, as a question mark.
    const KString name = KString::fromUtf8(std::string("a\xC3\xA9\xE2\x82\xAC"));
    // The reference is made from the address of name, so name has to outlive the node and its
    // dump.
    auto* id = pool.make<UiQualifiedId>(KStringRef(&name, 0, name.length()));
    // A node built by hand is a list still under construction; it is finished before anything
    // walks it.
    id->finish();
    std::ostringstream nameOut;
    ASTDump nameDump(nameOut);
    id->accept(&nameDump);
    EXPECT_EQ(nameOut.str(), "UiQualifiedId(0:0-0:0): a\xE9? \n");
}

// Only a generic type makes the record of its type arguments; the walk
// visits the arguments before the type's own name, and shifting moves their
// brackets and the types inside them.
TEST(SyntaxTree, TypeArgumentsAreARecordOfGenericTypesOnly)
{
    const char* text = "Item { property Int a; property Dictionary<string, Array<int> > d }";
    Parsed parsed(text);
    ASSERT_TRUE(parsed.accepted);
    auto* object = static_cast<UiObjectDefinition*>(static_cast<UiProgram*>(parsed.ast())->members->member);
    UiObjectMemberList* members = object->initializer->members;
    DeclarationKind* plain = static_cast<UiPropertyDeclaration*>(members->member)->memberType;
    DeclarationKind* pair = static_cast<UiPropertyDeclaration*>(members->next->member)->memberType;
    // Callers must expect null here: a plain type such as Int has no record at all, rather than an
    // empty one.
    EXPECT_EQ(plain->arguments(), nullptr);
    EXPECT_EQ(plain->firstArgument(), nullptr);
    ASSERT_NE(pair->arguments(), nullptr);
    ASSERT_NE(pair->secondArgument(), nullptr);
    DeclarationKind* inner = pair->secondArgument();
    ASSERT_NE(inner->arguments(), nullptr);
    // Array has one argument, so its record exists but the second argument is null.
    EXPECT_EQ(inner->secondArgument(), nullptr);
    EXPECT_EQ(pair->firstArgument()->arguments(), nullptr);
    const std::string source = text;
    const uint32_t open = uint32_t(source.find('<')), comma = uint32_t(source.find(','));
    // The first closing bracket in the text belongs to the inner type, because nested types close
    // from the inside out; the search for the outer one starts behind it.
    const uint32_t innerOpen = uint32_t(source.find('<', open + 1)), innerClose = uint32_t(source.find('>'));
    const uint32_t close = uint32_t(source.find('>', innerClose + 1));
    EXPECT_EQ(pair->arguments()->openLocation.offset, open);
    EXPECT_EQ(pair->arguments()->commaLocation.offset, comma);
    EXPECT_EQ(pair->arguments()->closeLocation.offset, close);
    // A generic type's span runs to its closing bracket, not just to the end of its name.
    EXPECT_EQ(pair->lastLocation().offset, close);
    EXPECT_EQ(inner->arguments()->openLocation.offset, innerOpen);
    EXPECT_EQ(inner->lastLocation().offset, innerClose);

    Recorder recorder;
    // The walk starts at the type itself, so the property's own nodes stay out of the log.
    pair->accept(&recorder);
    std::vector<std::string> visits;
    for (const std::string& line : recorder.log) {
        // Keeps the enter lines, which alone give the order in which the nodes are reached.
        if (line.starts_with("enter "))
            visits.push_back(line);
    }
    const std::string type = "enter " + std::to_string(Node::Kind_DeclarationKind);
    const std::string name = "enter " + std::to_string(Node::Kind_UiQualifiedId);
    // Dictionary, then string and its name, Array, int and its name, Array's
    // name, and Dictionary's name last.
    EXPECT_EQ(visits, (std::vector<std::string>{type, type, name, type, type, name, name, name}));

    // Shifts from the object down, so the move has to pass through the property and its type into
    // the record of arguments.
    object->shiftLocations(SourceEdit{0, 0, 5});
    EXPECT_EQ(pair->arguments()->openLocation.offset, open + 5);
    EXPECT_EQ(pair->arguments()->commaLocation.offset, comma + 5);
    EXPECT_EQ(pair->arguments()->closeLocation.offset, close + 5);
    EXPECT_EQ(inner->arguments()->openLocation.offset, innerOpen + 5);
    EXPECT_EQ(inner->lastLocation().offset, innerClose + 5);
    // The word string has 6 units and stands directly before the comma, so it starts at comma - 6,
    // and the edit adds 5.
    EXPECT_EQ(pair->firstArgument()->firstLocation().offset, comma - 6 + 5);
}

TEST(SyntaxTree, Operations)
{
    Parsed parsed("Item { static readonly property Dictionary<string, Array<int> > d; on a { } x: { f() } }");
    ASSERT_TRUE(parsed.accepted);
    auto* program = static_cast<UiProgram*>(parsed.ast());
    auto* object = static_cast<UiObjectDefinition*>(program->members->member);
    UiObjectMemberList* members = object->initializer->members;
    auto* property = static_cast<UiPropertyDeclaration*>(members->member);
    // The type text is rebuilt from the tree, so the spaces of the source, after the comma and
    // between the closing brackets, are gone.
    EXPECT_EQ(property->memberType->typeString(), KString("Dictionary<string,Array<int>>"));
    EXPECT_NE(property->findModifier(KString("static")), nullptr);
    EXPECT_NE(property->findModifier(KString("readonly")), nullptr);
    EXPECT_EQ(property->findModifier(KString("private")), nullptr);
    auto* handler = static_cast<UiEventHandler*>(members->next->member);
    EXPECT_TRUE(handler->hasEmptyBody());
    auto* binding = static_cast<UiScriptBinding*>(members->next->next->member);
    auto* block = static_cast<Block*>(binding->statement);
    EXPECT_FALSE(block->isEmpty());
    // Asks whether the given statement is the block's one statement, not just whether the block
    // holds one; a null statement gets false.
    EXPECT_TRUE(block->hasSingleStatement(block->statements->statement));
    EXPECT_FALSE(block->hasSingleStatement(nullptr));

    Parsed array("[a: 1]", Parser::StartExpression);
    EXPECT_EQ(array.ast()->kind, 2);

    Parsed dotted("a.b", Parser::StartQualifiedId);
    auto* id = static_cast<UiQualifiedId*>(dotted.ast());
    EXPECT_TRUE(UiQualifiedId::equals(id, KString("a.b")));
    // The near misses: a longer last part, a missing dot, and a text that ends after the first
    // part.
    EXPECT_FALSE(UiQualifiedId::equals(id, KString("a.bc")));
    EXPECT_FALSE(UiQualifiedId::equals(id, KString("ab")));
    EXPECT_FALSE(UiQualifiedId::equals(id, KString("a")));
    EXPECT_TRUE(UiQualifiedId::equals(nullptr, KString("")));
    EXPECT_FALSE(UiQualifiedId::equals(nullptr, KString("a")));
    EXPECT_EQ(id->toString(), KString("a.b"));
    // The node passed is where the text stops and is itself left out: stopping at b gives "a".
    EXPECT_EQ(id->toString(id->next), KString("a"));
    EXPECT_EQ(dotted.parser.qualifiedIdText(id).toString(), KString("a.b"));
    // Here the last node is included, unlike in toString: from a to a copies the one part a. The
    // copy's next is null although the original goes on to b, so it is a finished list of its own.
    UiQualifiedId* copy = dotted.parser.copyQualifiedId(id, id);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->toString(), KString("a"));

    Parsed member("a.b", Parser::StartExpression);
    EXPECT_FALSE(endsInCompletion(member.ast()));
    EXPECT_FALSE(endsInCompletion(nullptr));
    MemoryPool pool;
    auto* completion = pool.make<CompletionExpression>();
    completion->flags = 6;
    EXPECT_TRUE(endsInCompletion(completion));
    // A member access on top of a completion counts as well, while the plain a.b above does not.
    auto* field = pool.make<FieldMemberExpression>(completion, KStringRef());
    field->flags = 3;
    EXPECT_TRUE(endsInCompletion(field));

    // An expression statement made in code ends in an empty semicolon at the
    // end of its expression.
    Parsed expression("a + bc", Parser::StartExpression);
    ExpressionStatement* statement = expression.parser.makeExpressionStatement(expression.ast());
    EXPECT_EQ(statement->semicolonLocation, SourceLocation(6, 0, 1, 7));
    Program* made = expression.parser.makeExpressionProgram(expression.ast());
    // The program holds exactly one statement, the wrapped expression.
    EXPECT_EQ(made->statements->next, nullptr);
}
