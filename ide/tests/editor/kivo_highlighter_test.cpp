// The highlighter's colours as runs of a document: component-language lines
// by token kind, strings files, the whole-document colourer, and the lines
// that a multi-line comment's opening or closing colours again.
#include "core/text/text_cursor.h"
#include "core/text/text_document.h"
#include "core/text/text_format.h"
#include "ide/editor/kivo_highlighter.h"
#include "ide/editor/text_line_lexer.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using IdeTest::k;

namespace {

// The coloured runs (touching runs of one colour are one), each
// "text=colour" with the colour as its name.
std::string runs(const TextDocument& document)
{
    // A colour outside the known set becomes "?", so an unexpected colour shows up in the compared
    // string instead of dropping out of it.
    auto name = [](uint32_t rgb) -> std::string {
        switch (rgb) {
        case KivoHighlighter::Keyword:
            return "keyword";
        case KivoHighlighter::Type:
            return "type";
        case KivoHighlighter::Literal:
            return "literal";
        case KivoHighlighter::Placeholder:
            return "placeholder";
        case KivoHighlighter::DocComment:
            return "doc";
        case KivoHighlighter::Comment:
            return "comment";
        case KivoHighlighter::DeclaredName:
            return "name";
        case KivoHighlighter::ObjectiveCKeyword:
            return "objc";
        case KivoHighlighter::ObjectiveCInclude:
            return "include";
        case KivoHighlighter::ObjectiveCIncludePath:
            return "path";
        case KivoHighlighter::ObjectiveCFrameworkType:
            return "framework";
        default:
            return "?";
        }
    };
    std::string out;
    // The format list can be null. The loop then does not run and the result is an empty string,
    // the same as for a document with no coloured text.
    const TextFormatList* formats = document.formats();
    for (const TextFormatRange* range = formats ? formats->first() : nullptr; range; range = range->next) {
        // Ranges that set no colour are skipped, so text missing from the result is text left
        // uncoloured.
        if (!(range->format.flags & TextFormat::ColorSet))
            continue;
        // The end of a range is its last character, not one past it, hence the + 1: "Rectangle" at
        // the start of a text spans 0 to 8 and needs a length of 9.
        const KString text = document.text().mid(range->start(), range->end() - range->start() + 1);
        if (!out.empty())
            out += ' ';
        // The mask keeps the low 24 bits, so the alpha byte cannot stop a colour from matching the
        // case labels above.
        out += text.toUtf8().toStdString() + "=" + name(range->format.color.toArgb() & 0xFFFFFF);
    }
    return out;
}

struct Case {
    const char* text;
    const char* runs;
};

} // namespace

TEST(KivoHighlighter, ColoursComponentCodeByTokenKind)
{
    // Tokens missing from an expected string must stay uncoloured: "box" is a name after the type
    // Rectangle, but "bar" after the lower-case "foo" is not. The placeholder literals are split
    // around "body" because a hex escape takes in every hex digit that follows, and the "b" would
    // become part of \xAB.
    const Case cases[] = {
        {"Rectangle as box { }", "Rectangle=type as=keyword box=name"},
        {"Item.Child as x", "Item.Child=type as=keyword x=name"},
        {"foo as bar", "as=keyword"},
        {"property Int n: 12", "property=keyword Int=type 12=literal"},
        {"text: \"hi\" + true", "\"hi\"=literal true=literal"},
        {"color: #Red.Light", "#Red.Light=literal"},
        {"// plain\n/// doc", "// plain=comment /// doc=doc"},
        {"/* block */ if", "/* block */=comment if=keyword"},
        {"\xC2\xAB"
         "body"
         "\xC2\xBB",
            "\xC2\xAB"
            "body"
            "\xC2\xBB=placeholder"},
        {"@Name, Other(More) Type", "Type=type"},
        {"typeof parent", ""},
    };
    for (const Case& c : cases) {
        TextDocument document;
        document.setText(KString::fromUtf8(std::string(c.text)));
        KivoTextLineLexer lexer(&document);
        KivoHighlighter highlighter(&lexer);
        // Attaching the document is the only trigger here; the colours are read straight
        // afterwards, so they must be in place when this call returns.
        highlighter.setDocument(&document);
        EXPECT_EQ(runs(document), c.runs) << c.text;
    }
}

TEST(KivoHighlighter, AStringsFileColoursCommentsAndStringsOnly)
{
    TextDocument document;
    document.setText(k("// note\n\"key\" = \"value\"; Item"));
    KivoTextLineLexer lexer(&document);
    // With this style "Item" stays uncoloured and a plain // comment gets the documentation
    // colour, unlike in component code.
    KivoHighlighter highlighter(KivoHighlighter::StringsStyle, &lexer);
    highlighter.setDocument(&document);
    EXPECT_EQ(runs(document), "// note=doc \"key\"=literal \"value\"=literal");
}

TEST(KivoHighlighter, TheWholeDocumentColourerCanMakeEveryCommentDocumentation)
{
    TextDocument document;
    document.setText(k("// a\nItem"));
    KivoTextLineLexer lexer(&document);
    KivoHighlighter::highlightDocument(&document, &lexer, false);
    EXPECT_EQ(runs(document), "// a=comment Item=type");
    // The second pass runs over a document that is already coloured, so it must replace the
    // comment colour of the first pass, not only fill in uncoloured text.
    KivoHighlighter::highlightDocument(&document, &lexer, true);
    EXPECT_EQ(runs(document), "// a=doc Item=type");
}

// Opening a block comment colours the lines after it as comment; closing it
// gives them their code colours back.
TEST(KivoHighlighter, AMultiLineCommentRecoloursTheLinesAfterIt)
{
    TextDocument document;
    document.setText(k("x\nItem\nif"));
    KivoTextLineLexer lexer(&document);
    KivoHighlighter highlighter(&lexer);
    highlighter.setDocument(&document);
    EXPECT_EQ(runs(document), "Item=type if=keyword");
    // From here on the test only edits the text. The attached highlighter has to recolour by
    // itself, including lines that the edit did not touch.
    TextCursor cursor(&document, 0);
    cursor.insertText(k("/*"));
    EXPECT_EQ(runs(document), "/*x=comment Item=comment if=comment");
    // The length is read after the first insertion, so it counts the two added characters and the
    // closing lands behind "if".
    TextCursor end(&document, document.length());
    end.insertText(k("*/"));
    EXPECT_EQ(runs(document), "/*x=comment Item=comment if*/=comment");
    TextCursor start(&document, 0);
    start.setValues(2, 0, -1);
    start.removeSelectedText();
    EXPECT_EQ(runs(document), "Item=type if=keyword");
}

// The help pages' colourers of other languages, each from the same tokens.
TEST(KivoHighlighter, ObjectiveCJavaAndShellBlocks)
{
    using Colourer = void (*)(TextDocument*, KivoTextLineLexer*);
    // The double space before <UIKit/UIKit.h> is intended: one separates the runs, the other
    // belongs to the path's run, which starts right after #include.
    const struct {
        Colourer colourer;
        const char* text;
        const char* runs;
    } cases[] = {
        {&KivoHighlighter::highlightObjectiveC, "@property (nonatomic, strong) NSString* name;",
            "@property=objc nonatomic=objc strong=objc NSString=framework"},
        {&KivoHighlighter::highlightObjectiveC, "#include <UIKit/UIKit.h>\nvoid f(int id)",
            "#include=include  <UIKit/UIKit.h>=path void=objc int=objc id=objc"},
        {&KivoHighlighter::highlightObjectiveC, "CGFloat x = \"s\"; // c", "CGFloat=framework"},
        {&KivoHighlighter::highlightJava, "public static void main(String[] args) { int n; }",
            "public=keyword static=keyword void=keyword int=keyword"},
        {&KivoHighlighter::highlightJava, "abstract class A extends B implements C { boolean b; }",
            "abstract=keyword class=keyword extends=keyword boolean=keyword"},
        {&KivoHighlighter::highlightShell, "for f in \"$A\"; do echo Hello; done\nwhile x",
            "for=keyword in=keyword \"$A\"=literal do=keyword Hello=type done=keyword while=keyword"},
        {&KivoHighlighter::highlightShell, "Done if // note", "Done=type"},
    };
    for (const auto& c : cases) {
        TextDocument document;
        document.setText(KString::fromUtf8(std::string(c.text)));
        KivoTextLineLexer lexer(&document);
        // Colours of an earlier colourer go first.
        KivoHighlighter::highlightDocument(&document, &lexer, true);
        // The pass before has coloured strings and comments too. In the CGFloat case only the type
        // may remain, so the colourer must also clear what it does not colour itself.
        c.colourer(&document, &lexer);
        EXPECT_EQ(runs(document), c.runs) << c.text;
    }
}
