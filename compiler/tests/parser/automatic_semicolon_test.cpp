// Where a default reduction of the tables would hide the place of an automatic
// semicolon: the states that shift the marker but reduce something else by
// default, and the inputs that reach them.

#include "compiler/parser/kivo_productions.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_tables.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/token_kind.h"
#include "support/tree_printer.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Silver;

namespace {

// The default production of a state (the action on a start token, which never
// follows anything), or -1 when the default is no reduction.
int defaultProduction(const ParseTables& tables, int state)
{
    const int action = tables.terminalAction(state, T_START_PROGRAM);
    return action < 0 ? -action - 1 : -1;
}

struct Result {
    bool accepted = false;
    std::string diagnostics; // "line:column message" per diagnostic
    std::set<std::string> kinds; // the node classes of the tree
    bool tree = false;
};

Result parse(const std::string& text, int start)
{
    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setCode(KString::fromUtf8(text), 1);
    Parser parser(&context);
    Result result;
    result.accepted = parser.parse(start);
    for (const DiagnosticMessage& d : parser.diagnosticMessages()) {
        result.diagnostics += std::to_string(d.location.startLine) + ":" + std::to_string(d.location.startColumn) +
            " " + d.message.toUtf8().toStdString() + "\n";
    }
    result.tree = parser.ast() != nullptr;
    std::ostringstream sink;
    printTree(sink, parser.ast(), &result.kinds);
    return result;
}

} // namespace

// Every such state, named by its default reduction and by what the ';' it
// shifts completes. Each is settled the same way: the default reduction is
// taken only when the lookahead is shifted after it; otherwise the marker is
// inserted where the lexer allows one. A new state here needs a row in the
// table of inputs below.
TEST(AutomaticSemicolon, StatesThatShiftTheMarkerButReduceByDefault)
{
    const ParseTables& tables = ParseTables::instance();
    std::multiset<std::string> found;
    for (int state = 0; state < tables.stateCount(); ++state) {
        const int marker = tables.terminalAction(state, T_AUTOMATIC_SEMICOLON);
        const int reduction = defaultProduction(tables, state);
        if (marker <= 0 || reduction < 0)
            continue;
        const int semicolon = tables.terminalAction(state, T_SEMICOLON);
        ASSERT_GT(semicolon, 0) << "state " << state << " shifts the marker but not ';'";
        const int completed = defaultProduction(tables, semicolon);
        ASSERT_GE(completed, 0);
        found.insert(std::string(productionInfos[reduction].name) + " or " + productionInfos[completed].name);
    }
    EXPECT_EQ(found,
        (std::multiset<std::string>{"ReservedBreak or Break", "ReservedContinue or Continue",
            "ReservedDebugger or Debugger", "Empty or MemberForOnly"}));
}

TEST(AutomaticSemicolon, KeywordsThatMayBeKeysEndAStatementBeforeALineBreakOrABrace)
{
    struct Row {
        const char* text;
        int start;
        bool accepted;
        const char* diagnostics;
        std::vector<std::string> kinds; // classes the tree must hold
    };
    const int program = Parser::StartProgram;
    const int statements = Parser::StartStatementList;
    const std::vector<Row> rows = {
        // The first statement of a binding's block, with a line break or '}'.
        {"Item { onClicked: { debugger\n count = 0 } }", program, true, "",
            {"Block", "DebuggerStatement", "ExpressionStatement"}},
        {"Item { onClicked: { debugger } }", program, true, "", {"Block", "DebuggerStatement"}},
        {"Item { onClicked: { break } }", program, true, "", {"Block", "BreakStatement"}},
        {"Item { onClicked: { continue } }", program, true, "", {"Block", "ContinueStatement"}},
        {"Item { onClicked: { debugger; count = 0 } }", program, true, "", {"Block", "DebuggerStatement"}},
        // The same keywords followed by ':' stay object-literal keys.
        {"Item { value: { debugger: 1, break: 2, continue: 3 } }", program, true, "", {"ObjectLiteral"}},
        // A `for` header without parentheses, before its block.
        {"for i = 0; i < 3; { debugger\n x = 1 }", statements, true, "", {"ForStatement", "DebuggerStatement"}},
        {"for i = 0; i < 3; { break }", statements, true, "", {"ForStatement", "BreakStatement"}},
        // As in a function body.
        {"function f() { debugger\n x = 1 }", statements, true, "", {"DebuggerStatement"}},
        // A member that is only `for`, as one that is only `property`.
        {"Item {\n for\n}", program, false, "2:2 Syntax error\n", {"UiObjectMemberCompletion"}},
        {"Item {\n property\n}", program, false, "2:2 Syntax error\n", {"UiObjectMemberCompletion"}},
        {"Item { for }", program, false, "1:8 Syntax error\n", {"UiObjectMemberCompletion"}},
        // Without a line break or a brace no marker fits: an error as before.
        {"Item { onClicked: { debugger count = 0 } }", program, false, nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Result result = parse(row.text, row.start);
        EXPECT_EQ(result.accepted, row.accepted);
        if (row.diagnostics) {
            EXPECT_EQ(result.diagnostics, row.diagnostics);
        }
        if (!row.kinds.empty()) {
            EXPECT_TRUE(result.tree);
        }
        for (const std::string& kind : row.kinds)
            EXPECT_TRUE(result.kinds.count(kind)) << kind;
    }
}
