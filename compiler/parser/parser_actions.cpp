// The reduction actions of the grammar in kivo.y are split by family, one
// switch each: parser_actions_ui.cpp (declarations), _expressions.cpp,
// _statements.cpp and _functions.cpp. The driver (parser.cpp) dispatches on
// the family of the production; productions without an action pass on the
// value, location and text of their first symbol, and the twins ending in
// T_AUTOMATIC_SEMICOLON are never reduced. This file holds what several
// families share.

#include "compiler/parser/parser_actions.h"

namespace Silver {

using namespace AST;

bool Parser::foldSign(int signSymbol, NumericLiteral* literal, bool unary)
{
    const SourceLocation sign = m_locations[signSymbol];
    if (!literal || (unary && literal->hasSign) || sign.offset + sign.length != literal->literalLocation.offset)
        return false;
    literal->literalLocation.offset = sign.offset;
    literal->literalLocation.length += sign.length;
    literal->literalLocation.startLine = sign.startLine;
    literal->literalLocation.startColumn = sign.startColumn;
    if (unary)
        literal->hasSign = true;
    return true;
}

} // namespace Silver
