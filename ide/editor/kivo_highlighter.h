#pragma once

#include "core/color/color.h"
#include "core/eventloop/parent_child.h"
#include "core/text/text_highlighter.h"

#include <cstdint>

class KivoTextLineLexer;

// Colours source text line by line from the tokens of a line lexer over the
// same document: keywords, type names, literals, placeholders, comments and
// the names that "Type as name" declares (style 1, component-language code),
// or the comments and strings of a strings file (style 2). Any other style
// colours nothing. The line's state is the lexer's end state, so opening or
// closing a multi-line comment or string colours the following lines again.
class KivoHighlighter : public ParentChild, public TextHighlighter {
public:
    static constexpr int32_t ComponentStyle = 1;
    static constexpr int32_t StringsStyle = 2;

    static constexpr uint32_t Keyword = 0xEF8C25;
    static constexpr uint32_t Type = 0x63AC30;
    static constexpr uint32_t Literal = 0xD47FD1;
    static constexpr uint32_t Placeholder = 0x997FFF;
    static constexpr uint32_t DocComment = 0x3999D8;
    static constexpr uint32_t Comment = 0xB3B3B3;
    static constexpr uint32_t DeclaredName = 0xE34131;
    static constexpr uint32_t ObjectiveCKeyword = 0xAD3DA4;
    static constexpr uint32_t ObjectiveCInclude = 0x95582E;
    static constexpr uint32_t ObjectiveCIncludePath = 0xC13E2A;
    static constexpr uint32_t ObjectiveCFrameworkType = 0x923BF4;

    explicit KivoHighlighter(KivoTextLineLexer* lexer, ParentChild* owner = nullptr);
    KivoHighlighter(int32_t style, KivoTextLineLexer* lexer, ParentChild* owner = nullptr);
    ~KivoHighlighter() override;

    int32_t style() const { return m_style; }

    // Removes every colour of the document and colours each line as
    // component-language code; with allDocComments every line comment gets
    // the documentation colour. The lexer reads document.
    static void highlightDocument(TextDocument* document, KivoTextLineLexer* lexer, bool allDocComments);
    // The code blocks of the help pages in other languages, coloured from
    // the same tokens: each removes every colour of the document first.
    static void highlightObjectiveC(TextDocument* document, KivoTextLineLexer* lexer);
    static void highlightJava(TextDocument* document, KivoTextLineLexer* lexer);
    static void highlightShell(TextDocument* document, KivoTextLineLexer* lexer);

protected:
    void highlightLine(int line) override;

private:
    int32_t m_style;
    KivoTextLineLexer* m_lexer;
};
