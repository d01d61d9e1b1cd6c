#include "compiler/parser/token_kind.h"

namespace Silver {

namespace {

// Rows are in number order from 0: row n is token kind n, so the tables below
// are indexed by kind.
#define KIVO_TOKEN_NUMBER(number, name, text) number,
constexpr int rowNumbers[TokenKindCount] = {KIVO_TOKENS(KIVO_TOKEN_NUMBER)};
#undef KIVO_TOKEN_NUMBER
constexpr bool rowsInNumberOrder()
{
    for (int n = 0; n < TokenKindCount; ++n) {
        if (rowNumbers[n] != n)
            return false;
    }
    return true;
}
static_assert(rowsInNumberOrder());

#define KIVO_TOKEN_TEXT(number, name, text) text,
const char* const displayTexts[TokenKindCount] = {KIVO_TOKENS(KIVO_TOKEN_TEXT)};
#undef KIVO_TOKEN_TEXT

} // namespace

const char* tokenDisplayText(int kind)
{
    if (kind < 0 || kind >= TokenKindCount)
        return nullptr;
    return displayTexts[kind];
}

} // namespace Silver
