#pragma once

// Token kinds of the component language, expanded from the rows of
// compiler/parser/tokens.def (which also give the grammar its %token lines).

#include "compiler/parser/tokens.def"

namespace Silver {

#define KIVO_TOKEN_ENUM(number, name, text) name = number,
enum TokenKind : int {
    KIVO_TOKENS(KIVO_TOKEN_ENUM)
};
#undef KIVO_TOKEN_ENUM

#define KIVO_TOKEN_COUNT(number, name, text) +1
constexpr int TokenKindCount = 0 KIVO_TOKENS(KIVO_TOKEN_COUNT);
#undef KIVO_TOKEN_COUNT

// The text that diagnostics quote for a token kind, or null where there is
// none (the semicolon marker, the error token, the start tokens).
const char* tokenDisplayText(int kind);

} // namespace Silver
