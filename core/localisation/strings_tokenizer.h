#pragma once

#include "core/string/kstring.h"

#include <memory>

// Splits the text of a ".strings" file into the few tokens its reader tells
// apart. The component language's lexer, which does the real work, lives in
// the compiler; the compiler registers a factory at start. Without one no
// ".strings" text can be read.
class StringsTokenizer {
public:
    enum Token {
        End = 0, // the end of the text (or a character that ends it)
        StringLiteral, // a string literal; literalText() holds its decoded text
        Equals, // "="
        Semicolon, // ";"
        Other, // any other token, malformed ones included
    };

    virtual ~StringsTokenizer() = default;

    virtual void setText(const KString& text) = 0;
    virtual Token next() = 0;
    // The decoded text of the string literal that next() answered last.
    virtual KString literalText() const = 0;

    using Factory = std::unique_ptr<StringsTokenizer> (*)();
    // Any thread; the last registration wins, null removes it.
    static void setFactory(Factory factory);
    // A new tokenizer from the registered factory, or null when there is none.
    static std::unique_ptr<StringsTokenizer> create();
};
