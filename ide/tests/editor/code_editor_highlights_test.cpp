// Bracket marks, the Option-hover link and the find highlight of the code
// editor, headless: marks and the link as the panel publishes them.
#include "core/text/text_document.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_highlights.h"
#include "ide/editor/kivo_code_editor.h"
#include "runtime/input/input.h"
#include "support/ide_test_support.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <string>

using IdeTest::k;
using Highlights = KivoCodeEditorHighlights;

namespace {

int positionOf(KivoCodeEditor& editor, const std::string& text, int nth = 0)
{
    const KString& source = editor.sourceDocument()->text();
    int at = source.indexOf(k(text));
    while (nth-- > 0)
        at = source.indexOf(k(text), at + 1);
    return at;
}

void cursorTo(KivoCodeEditor& editor, int position, int anchor = -1)
{
    TextDocument* source = editor.sourceDocument();
    TextCursor cursor = source->cursorForPosition(anchor < 0 ? position : anchor);
    cursor.movePosition(TextCursor::SetPosition, TextCursor::KeepAnchor, position);
    source->setCursor(cursor);
}

std::string display(KivoCodeEditor& editor)
{
    return editor.displayDocument()->text().toStdString();
}

// Thirty lines between a block's braces.
std::string longBlock()
{
    std::string text = "Item {\n";
    for (int i = 0; i < 29; ++i)
        text += "    width: " + std::to_string(i) + "\n";
    return text + "}\n";
}

TEST(CodeEditorHighlights, BracketMarksAtTheCursor)
{
    KivoCodeEditor editor;
    editor.openText(k("Item {\n    x: [1, (2)]\n}\n"));
    Highlights* marks = editor.highlights();
    struct Case {
        const char* at;
        int offset; // from the match
        int line0, column0, line1, column1;
    } cases[] = {
        {"{", 0, 0, 5, 2, 0}, // starting at the cursor
        {"{", 1, 0, 5, 2, 0}, // ending at it
        {"[", 0, 1, 7, 1, 14},
        {"]", 1, 1, 14, 1, 7},
        {"(", 0, 1, 11, 1, 13},
        {")", 0, 1, 13, 1, 11}, // ")]": the one starting here wins
        {"x", 0, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + "+" + std::to_string(c.offset));
        cursorTo(editor, positionOf(editor, c.at) + c.offset);
        marks->syncBracketMarks();
        EXPECT_EQ(marks->mark(0).line, c.line0);
        EXPECT_EQ(marks->mark(0).column, c.column0);
        EXPECT_EQ(marks->mark(1).line, c.line1);
        EXPECT_EQ(marks->mark(1).column, c.column1);
    }
    // A selection, no focus or the switch shows none.
    cursorTo(editor, positionOf(editor, "{"), positionOf(editor, "{") + 3);
    marks->syncBracketMarks();
    EXPECT_EQ(marks->mark(0).line, -1);
    cursorTo(editor, positionOf(editor, "{"));
    marks->setFocused(false);
    marks->syncBracketMarks();
    EXPECT_EQ(marks->mark(0).line, -1);
}

TEST(CodeEditorHighlights, AMarkInsideAFoldIsNotShownAndTheFindHighlightOpensTheFold)
{
    KivoCodeEditor editor;
    editor.openText(k("Item {\n    Rect {\n        a: [1]\n    }\n}\n"));
    ASSERT_TRUE(editor.foldArrows().count(1));
    ASSERT_TRUE(editor.activateFoldArrow(1, editor.foldArrows().at(1).serial));
    const std::string folded = display(editor);
    ASSERT_EQ(folded.find("a: [1]"), std::string::npos);

    Highlights* marks = editor.highlights();
    marks->setMark(0, positionOf(editor, "["), 1);
    EXPECT_EQ(marks->mark(0).line, -1);
    marks->setMark(0, positionOf(editor, "Rect"), 4);
    EXPECT_EQ(marks->mark(0).line, 1);
    EXPECT_EQ(marks->mark(0).text.toStdString(), "Rect");

    editor.setMode(KivoCodeEditor::VisualMode);
    editor.setHighlight(positionOf(editor, "a: [1]"), 100, 2);
    EXPECT_NE(display(editor).find("a: [1]"), std::string::npos);
    EXPECT_EQ(editor.mode(), KivoCodeEditor::CodeMode);
    EXPECT_EQ(editor.sourceDocument()->cursor().position(), positionOf(editor, "a: [1]"));
    // Cut at the first line break.
    EXPECT_EQ(marks->findHighlight().text.toStdString(), "a: [1]");
    EXPECT_EQ(marks->findHighlight().line, 2);
    EXPECT_EQ(marks->findHighlight().column, 8);
    EXPECT_EQ(marks->findHighlight().mode, 2);
    editor.setHighlight(-1, -1, 0);
    EXPECT_EQ(display(editor), folded);
    EXPECT_EQ(marks->findHighlight().line, -1);
}

TEST(CodeEditorHighlights, OptionHoverLinksSymbolsAndBrackets)
{
    KivoCodeEditor editor;
    editor.openText(k(longBlock() + "Text { text: label }\n"));
    Highlights* links = editor.highlights();
    std::function<void(const Highlights::SymbolInfo&)> answer;
    links->setSymbolLookup([&](int, int, std::function<void(const Highlights::SymbolInfo&)> reply) {
        answer = std::move(reply);
        return std::shared_ptr<void>();
    });
    const int label = positionOf(editor, "label");

    // Option with Command is no link.
    Input::setCurrentModifiers(Input::Option | Input::Command);
    links->syncSymbolHighlight(label + 1);
    EXPECT_FALSE(links->hasSymbolHighlight());
    EXPECT_EQ(links->requestCount(), 0);

    Input::setCurrentModifiers(Input::Option);
    links->syncSymbolHighlight(label + 1);
    ASSERT_TRUE(links->hasSymbolHighlight());
    EXPECT_EQ(links->symbolRange(), std::make_pair(label, label + 5));
    EXPECT_EQ(links->requestCount(), 1);
    EXPECT_EQ(links->textObjectLink(), Highlights::NoLink);
    // Moving within the name asks nothing new.
    links->syncSymbolHighlight(label + 4);
    EXPECT_EQ(links->requestCount(), 1);
    // The answer: a definition in this file.
    links->setFilePath(k("/p/App.kivo"));
    answer({false, 0, k("label"), k("/p/App.kivo"), positionOf(editor, "width: 3"), 8});
    EXPECT_EQ(links->textObjectLink(), Highlights::SourceLink);
    EXPECT_EQ(links->mark(2).line, 4);

    // A "{" whose partner is 30 lines below: the link follows to it.
    links->syncSymbolHighlight(positionOf(editor, "{"));
    EXPECT_EQ(links->mark(2).line, 0);
    EXPECT_EQ(links->mark(3).line, 30);
    links->followSymbolHighlight();
    EXPECT_EQ(editor.sourceDocument()->cursor().position(), positionOf(editor, "}"));
    EXPECT_EQ(links->findHighlight().line, 30);

    // Releasing Option drops the link; a late answer for it changes nothing.
    links->syncSymbolHighlight(label + 1);
    Input::setCurrentModifiers(0);
    links->syncSymbolHighlight(label + 1);
    EXPECT_FALSE(links->hasSymbolHighlight());
    answer({true, 0, k("label"), KString(), 0, 0});
    EXPECT_EQ(links->textObjectLink(), Highlights::NoLink);
}

// Over a type name the link is the project types' answer (no symbol
// request): a type of this file marks its definition and the click goes
// there; a built-in type is a help link; on the definition itself the
// symbol request takes over.
TEST(CodeEditorHighlights, OptionHoverOverATypeNameLinksTheType)
{
    KivoCodeEditor editor;
    editor.openText(k("Item {\n    Card { }\n    Text { }\n}\n"));
    Highlights* links = editor.highlights();
    links->setSymbolLookup([](int, int, std::function<void(const Highlights::SymbolInfo&)>) { return nullptr; });
    KivoCodeEditorContextMenu* menu = editor.contextMenu();
    menu->setFilePath(k("/p/App.kivo"));
    menu->setTypeLookup([](const KString& name, int, KivoCodeEditorContextMenu::TypeInfo& info) {
        info.name = name;
        info.builtIn = true;
        return name == k("Text");
    });
    std::vector<std::pair<std::string, int>> followed;
    menu->setTypeOpener([&](const KivoCodeEditorContextMenu::TypeInfo& info, int position) {
        followed.emplace_back(info.name.toStdString(), position);
    });
    Input::setCurrentModifiers(Input::Option);
    const int text = positionOf(editor, "Text");
    links->syncSymbolHighlight(text + 2);
    EXPECT_EQ(links->symbolRange(), std::make_pair(text, text + 4));
    EXPECT_EQ(links->textObjectLink(), Highlights::HelpLink);
    EXPECT_EQ(links->requestCount(), 0);

    // Card's definition stands elsewhere in this file: the link marks it and
    // the click follows it.
    menu->setTypeLookup([&](const KString& name, int, KivoCodeEditorContextMenu::TypeInfo& info) {
        info.name = name;
        info.kind = 3;
        info.file = k("/p/App.kivo");
        info.start = positionOf(editor, "Text");
        info.length = 8;
        return name == k("Card");
    });
    const int card = positionOf(editor, "Card");
    links->syncSymbolHighlight(card + 1);
    EXPECT_EQ(links->symbolRange(), std::make_pair(card, card + 4));
    EXPECT_EQ(links->textObjectLink(), Highlights::SourceLink);
    EXPECT_EQ(links->mark(2).line, 2);
    links->followSymbolHighlight();
    EXPECT_EQ(followed, (std::vector<std::pair<std::string, int>>{{"Card", card}}));

    // On its own definition: the symbol request instead.
    menu->setTypeLookup([&](const KString& name, int, KivoCodeEditorContextMenu::TypeInfo& info) {
        info.name = name;
        info.file = k("/p/App.kivo");
        info.start = 0;
        info.length = 40;
        return true;
    });
    links->syncSymbolHighlight(1);
    EXPECT_EQ(links->requestCount(), 1);
    Input::setCurrentModifiers(0);
    links->syncSymbolHighlight(1);
}

} // namespace
