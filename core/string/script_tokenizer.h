#pragma once

#include "core/string/kstring.h"

#include <memory>

// Splits short texts in the component language's notation into the tokens
// their core readers tell apart: ".strings" files, JSON paths and colour
// literals of other languages, texture load hints. The component language's lexer, which does the
// real work, lives in the compiler; the compiler registers it at start.
// Without a registration no such text can be read.
class ScriptTokenizer {
public:
    enum Token {
        End = 0, // the end of the text (or a character that ends it)
        StringLiteral, // a string literal; literalText() holds its decoded text
        Equals, // "="
        Semicolon, // ";"
        Other, // any other token, malformed ones included
        Name, // an identifier that is no keyword; tokenText() holds it
        Keyword, // a keyword; tokenText() holds it
        Integer, // an integer literal up to 2147483647; numberValue() holds it
        Number, // any other number literal; numberValue() holds it
        Dot, // "."
        Comma, // ","
        Colon, // ":"
        LeftBracket, // "["
        RightBracket, // "]"
        LeftParen, // "("
        RightParen, // ")"
        Minus, // "-"
        Plus, // "+"
        Percent, // "%"
    };

    virtual ~ScriptTokenizer() = default;

    virtual void setText(const KString& text) = 0;
    virtual Token next() = 0;
    // The decoded text of the string literal that next() answered last.
    virtual KString literalText() const = 0;
    // The spelling of the token that next() answered last.
    virtual KString tokenText() const = 0;
    // The value of the number literal that next() answered last.
    virtual double numberValue() const = 0;
    // Whether a line end comes between the token that next() answered last
    // and the one before it.
    virtual bool lineBreakBefore() const = 0;

    using Factory = std::unique_ptr<ScriptTokenizer> (*)();
    using NameTest = bool (*)(const KString& text);
    // Any thread; the last registration wins, null removes it. The name test
    // tells a property name of the language: a lower-case ASCII letter, then
    // ASCII letters, digits or underscores, and no keyword.
    static void setFactory(Factory factory, NameTest isPropertyName = nullptr);
    // A new tokenizer from the registered factory, or null when there is none.
    static std::unique_ptr<ScriptTokenizer> create();
    // False for every text while nothing is registered.
    static bool isPropertyName(const KString& text);
};
