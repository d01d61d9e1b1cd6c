#include "runtime/textures/texture_load_hints.h"

#include "compiler/parser/lexer.h"
#include "core/string/kstring.h"

#include <cmath>
#include <limits>

namespace {

bool isIdentifierToken(int kind)
{
    return kind >= Silver::T_IDENTIFIER && kind <= Silver::T_UPPER_IDENTIFIER_NL;
}

int32_t truncatedInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double t = std::trunc(value);
    if (t >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (t <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(t);
}

} // namespace

TextureLoadLimits TextureLoadLimits::parse(const KString& hints)
{
    TextureLoadLimits limits;
    if (hints.isEmpty())
        return limits;
    Silver::Lexer lexer(nullptr);
    lexer.setCode(hints, 1);
    // Every token consumes text, so more tokens than units means the lexer
    // stalled: stop there.
    int budget = hints.length() + 2;
    auto next = [&]() { return --budget > 0 ? lexer.lex() : int(Silver::T_EOF); };
    int token = next();
    // A token begins a new member when it follows a line end.
    auto endsMember = [&](int kind) {
        return kind == Silver::T_EOF || kind == Silver::T_SEMICOLON || lexer.lineBreakBefore();
    };
    while (token != Silver::T_EOF) {
        if (token == Silver::T_SEMICOLON || token == Silver::T_AUTOMATIC_SEMICOLON) {
            token = next();
            continue;
        }
        bool wellFormed = false;
        if (isIdentifierToken(token)) {
            const KString name = lexer.tokenText();
            token = next();
            if (token == Silver::T_EQ && !lexer.lineBreakBefore()) {
                token = next();
                if (!lexer.lineBreakBefore() &&
                    (token == Silver::T_NUMBER || token == Silver::T_INTEGER || token == Silver::T_TRUE ||
                        token == Silver::T_FALSE)) {
                    const double value = token == Silver::T_NUMBER || token == Silver::T_INTEGER
                        ? lexer.tokenValue()
                        : (token == Silver::T_TRUE ? 1.0 : 0.0);
                    token = next();
                    if (endsMember(token)) {
                        wellFormed = true;
                        if (name == KString("maxTextureWidth"))
                            limits.maxTextureWidth = truncatedInt32(value);
                        else if (name == KString("maxTextureHeight"))
                            limits.maxTextureHeight = truncatedInt32(value);
                        else if (name == KString("evictable")) {
                            if (value != 0)
                                limits.flags &= ~NotEvictable;
                            else
                                limits.flags |= NotEvictable;
                        }
                    }
                }
            }
        } else {
            token = next();
        }
        if (!wellFormed) {
            while (!endsMember(token))
                token = next();
        }
    }
    return limits;
}
