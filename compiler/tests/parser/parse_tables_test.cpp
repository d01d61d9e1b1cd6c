#include "compiler/parser/parse_tables.h"
#include "compiler/parser/token_kind.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Silver;

namespace {

struct Recognised {
    std::vector<int> reductions; // productions reduced before the last action
    int last = 0; // the action that ended the run
};

// Runs the tables over a token sequence the way the driver does (without
// semicolon insertion or recovery) and reports what happened to the last token.
Recognised recognise(const std::vector<int>& tokens)
{
    const ParseTables& t = ParseTables::instance();
    std::vector<int> states{0};
    Recognised run;
    for (size_t k = 0; k < tokens.size(); ++k) {
        run.reductions.clear();
        for (;;) {
            int action = t.terminalAction(states.back(), tokens[k]);
            run.last = action;
            if (action > 0) {
                states.push_back(action);
                break;
            }
            if (action == 0)
                return run;
            const int p = -action - 1;
            run.reductions.push_back(p);
            states.resize(states.size() - t.rhsLength(p));
            const int next = t.gotoState(states.back(), t.lhs(p));
            if (next == 0) {
                run.last = 0;
                return run;
            }
            states.push_back(next);
        }
    }
    return run;
}

bool contains(const std::vector<int>& v, int x)
{
    for (int e : v) {
        if (e == x)
            return true;
    }
    return false;
}

} // namespace

TEST(ParseTables, ShapeOfTheAutomaton)
{
    const ParseTables& t = ParseTables::instance();
    EXPECT_EQ(t.terminalCount(), 158);
    EXPECT_EQ(t.terminalCount(), TokenKindCount);
    EXPECT_EQ(t.nonterminalCount(), 161);
    EXPECT_EQ(t.productionCount(), 591);
    EXPECT_EQ(t.stateCount(), 1062);

    int defaultOnly = 0;
    for (int s = 0; s < t.stateCount(); ++s)
        defaultOnly += t.readsLookahead(s) ? 0 : 1;
    EXPECT_EQ(defaultOnly, 506);

    int longest = 0;
    for (int p = 0; p < t.productionCount(); ++p) {
        longest = std::max(longest, t.rhsLength(p));
        ASSERT_GE(t.lhs(p), 0);
        ASSERT_LT(t.lhs(p), t.nonterminalCount());
    }
    EXPECT_EQ(longest, 12);
    // The augmented start is the last production; the start productions share
    // one left-hand side.
    EXPECT_EQ(t.rhsLength(590), 2);
    EXPECT_EQ(t.lhs(590), 0);
    for (int p = 1; p <= 16; ++p)
        EXPECT_EQ(t.lhs(p), t.lhs(0));
    EXPECT_EQ(t.rhsLength(6), 5); // [148] prefix '[' ']' marker
    EXPECT_EQ(t.rhsLength(81), 12);
    EXPECT_EQ(t.rhsLength(222), 0); // Empty
}

TEST(ParseTables, AcceptsAfterACompleteStart)
{
    const ParseTables& t = ParseTables::instance();
    // An empty statement list, then the end of the text.
    Recognised run = recognise({T_START_STATEMENT_LIST, T_EOF});
    EXPECT_EQ(run.last, t.acceptState());
    run = recognise({T_START_EXPRESSION, T_IDENTIFIER, T_PLUS, T_INTEGER, T_EOF});
    EXPECT_EQ(run.last, t.acceptState());
    // 'a = b' with the marker where the semicolon may be inserted.
    run = recognise({T_START_STATEMENT_LIST, T_IDENTIFIER, T_EQ, T_IDENTIFIER, T_AUTOMATIC_SEMICOLON});
    EXPECT_GT(run.last, 0);
    // A '(' after a line break never continues an expression.
    run = recognise({T_START_EXPRESSION, T_IDENTIFIER, T_LPAREN_NL});
    EXPECT_EQ(run.last, 0);
    run = recognise({T_START_EXPRESSION, T_IDENTIFIER, T_LPAREN, T_RPAREN, T_EOF});
    EXPECT_EQ(run.last, t.acceptState());
}

TEST(ParseTables, ConflictResolutions)
{
    // '{' where a block and an object literal may start, on '}': the empty
    // statement list (464), not the empty property list (581).
    Recognised run = recognise({T_START_STATEMENT_LIST, T_LBRACE, T_RBRACE});
    ASSERT_FALSE(run.reductions.empty());
    EXPECT_EQ(run.reductions.front(), 464);
    EXPECT_FALSE(contains(run.reductions, 581));
    EXPECT_GT(run.last, 0);

    // After a state-argument name, either '(' opens a nested list instead of
    // ending the argument (121).
    for (int paren : {T_LPAREN, T_LPAREN_NL}) {
        run = recognise({T_START_EXPRESSION, T_AT, T_IDENTIFIER, paren});
        EXPECT_FALSE(contains(run.reductions, 121)) << paren;
        EXPECT_GT(run.last, 0) << paren;
    }

    // After 'new' and a qualified name, 'as' and '{' continue an object
    // definition instead of ending a state-member expression (350).
    for (int token : {T_AS, T_LBRACE}) {
        run = recognise({T_START_EXPRESSION, T_NEW, T_UPPER_IDENTIFIER, token});
        EXPECT_FALSE(contains(run.reductions, 350)) << token;
        EXPECT_GT(run.last, 0) << token;
    }
}

TEST(ParseTables, RegularExpressionStatesNeedNoLookahead)
{
    // After '/' or '/=' where an expression may start the driver reduces at
    // once, so the lexer still stands right after the slash.
    const ParseTables& t = ParseTables::instance();
    for (int slash : {T_DIVIDE, T_DIVIDE_EQ}) {
        const int after = t.terminalAction(t.terminalAction(0, T_START_EXPRESSION), slash);
        ASSERT_GT(after, 0);
        EXPECT_FALSE(t.readsLookahead(after));
    }
}
