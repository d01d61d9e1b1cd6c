#include "compiler/parser/parse_tables.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The generated tables (and bison's own parse function, which is never called).
#include "kivo_grammar.c"

namespace Silver {

namespace {

// Bison counts "error" and "$undefined" among its terminals; the lexer's kinds
// are the user tokens 0 .. YYNTOKENS - 3.
constexpr int userTokenCount = YYNTOKENS - 2;
constexpr int ruleCount = YYNRULES;

// The tables renumbered to the driver's terms, made once.
struct Renumbered {
    int16_t pact[YYNSTATES];
    int16_t defaultAction[YYNSTATES];
    int16_t table[YYLAST + 1];
    int16_t check[YYLAST + 1];
    int16_t pgoto[YYNNTS];
    int16_t defaultGoto[YYNNTS];
    int16_t translate[userTokenCount];
    int16_t lhs[ruleCount];
    int8_t rhsLength[ruleCount];

    Renumbered()
    {
        for (int s = 0; s < YYNSTATES; ++s) {
            pact[s] = yypact[s];
            // Bison's tables number the rules from 1, the augmented start
            // first: its rule r is the driver's production r - 2, written as
            // the default action p + 1 = r - 1 (0 stays the error).
            defaultAction[s] = yydefact[s] > 0 ? int16_t(yydefact[s] - 1) : 0;
        }
        for (int i = 0; i <= YYLAST; ++i) {
            // A reduction by rule r (-r) becomes -(p + 1) = -(r - 1); shifts
            // and goto targets stay; an explicit error entry (none in this
            // grammar) becomes 0.
            const int v = yytable[i];
            table[i] = yytable_value_is_error(v) ? 0 : int16_t(v < 0 ? v + 1 : v);
            check[i] = yycheck[i];
        }
        for (int n = 0; n < YYNNTS; ++n) {
            pgoto[n] = yypgoto[n];
            defaultGoto[n] = yydefgoto[n];
        }
        for (int t = 0; t < userTokenCount; ++t)
            translate[t] = YYTRANSLATE(t);
        for (int p = 0; p < ruleCount; ++p) {
            const int rule = p + 1 < ruleCount ? p + 2 : 1;
            lhs[p] = int16_t(yyr1[rule] - YYNTOKENS);
            rhsLength[p] = int8_t(yyr2[rule]);
        }
    }
};

} // namespace

const ParseTables& ParseTables::instance()
{
    static const ParseTables tables;
    return tables;
}

ParseTables::ParseTables()
{
    static const Renumbered renumbered;
    m_terminalCount = userTokenCount;
    m_nonterminalCount = YYNNTS;
    m_productionCount = ruleCount;
    m_stateCount = YYNSTATES;
    m_acceptState = YYFINAL;
    m_last = YYLAST;
    m_pactDefault = YYPACT_NINF;
    m_pact = renumbered.pact;
    m_defaultAction = renumbered.defaultAction;
    m_table = renumbered.table;
    m_check = renumbered.check;
    m_pgoto = renumbered.pgoto;
    m_defaultGoto = renumbered.defaultGoto;
    m_translate = renumbered.translate;
    m_lhs = renumbered.lhs;
    m_rhsLength = renumbered.rhsLength;
}

} // namespace Silver
