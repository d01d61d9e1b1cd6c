/*
 * Reads the load hints text, members of the form name = value separated by semicolons or line
 * ends, into a TextureLoadLimits. parse pulls tokens from the registered lexer and accepts a
 * member only once the token after its value proves that it ended. Malformed members are skipped
 * up to the next separator and unknown names are ignored, so one bad member does not cost the
 * others. If a name is repeated, the last well-formed member wins.
 */
#include "runtime/textures/texture_load_hints.h"

#include "core/log/kdebug.h"
#include "core/string/kstring.h"
#include "core/string/script_tokenizer.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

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
    // The component language's lexer reads the text; it is registered at
    // start by every program that loads textures.
    const std::unique_ptr<ScriptTokenizer> lexer = ScriptTokenizer::create();
    if (!lexer) {
        KDebug::error("Texture: no script tokenizer is registered to read load hints");
        return limits;
    }
    lexer->setText(hints);
    // Every token consumes text, so more tokens than units means the lexer
    // stalled: stop there.
    int budget = hints.length() + 2;
    // A spent budget reads as End, which finishes both loops below. For "a=1" the budget is 5,
    // enough for three tokens and the real End.
    auto next = [&]() { return --budget > 0 ? lexer->next() : ScriptTokenizer::End; };
    ScriptTokenizer::Token token = next();
    // A token begins a new member when it follows a line end.
    auto endsMember = [&](ScriptTokenizer::Token kind) {
        // lineBreakBefore describes the lexer's latest token, so kind must be that token.
        return kind == ScriptTokenizer::End || kind == ScriptTokenizer::Semicolon || lexer->lineBreakBefore();
    };
    // "true" and "false" are keywords of the language.
    auto isBoolean = [&](ScriptTokenizer::Token kind, const char* word) {
        return kind == ScriptTokenizer::Keyword && lexer->tokenText() == KString(word);
    };
    while (token != ScriptTokenizer::End) {
        if (token == ScriptTokenizer::Semicolon) {
            token = next();
            continue;
        }
        bool wellFormed = false;
        if (token == ScriptTokenizer::Name) {
            // The text is copied out before next() moves the lexer on; the number below is
            // likewise read before advancing.
            const KString name = lexer->tokenText();
            token = next();
            if (token == ScriptTokenizer::Equals && !lexer->lineBreakBefore()) {
                token = next();
                const bool isTrue = isBoolean(token, "true");
                const bool isFalse = isBoolean(token, "false");
                if (!lexer->lineBreakBefore() &&
                    (token == ScriptTokenizer::Number || token == ScriptTokenizer::Integer || isTrue || isFalse)) {
                    const double value = token == ScriptTokenizer::Number || token == ScriptTokenizer::Integer
                        ? lexer->numberValue()
                        : (isTrue ? 1.0 : 0.0);
                    token = next();
                    // For "maxTextureWidth = 512 px" the token after 512 is a name on the same
                    // line, so the member is dropped whole.
                    if (endsMember(token)) {
                        wellFormed = true;
                        if (name == KString("maxTextureWidth"))
                            limits.maxTextureWidth = truncatedInt32(value);
                        else if (name == KString("maxTextureHeight"))
                            limits.maxTextureHeight = truncatedInt32(value);
                        else if (name == KString("evictable")) {
                            // The flag is the inverse of the hint: evictable = false, or 0, sets
                            // NotEvictable.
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
        // Resumes at the next separator. A token that starts a new line is kept, as it may be the
        // name of the next member. Both branches above have already taken a token, so the outer
        // loop always advances.
        if (!wellFormed) {
            while (!endsMember(token))
                token = next();
        }
    }
    return limits;
}
