#include "core/text/text_document.h"
#include "ide/editor/code_editor_folds.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/kivo_code_editor.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

KString text(const std::string& utf8)
{
    return KString::fromUtf8(utf8);
}

std::string displayText(const KivoCodeEditor& editor)
{
    return editor.displayDocument()->text().toStdString();
}

// The end of the main-loop turn.
void endTurn()
{
    Object::flushPolish();
}

void typeAt(KivoCodeEditor& editor, int displayPosition, const char* typed)
{
    TextDocument* display = editor.displayDocument();
    display->setCursor(display->cursorForPosition(displayPosition));
    TextCursor cursor = display->cursor();
    cursor.insertText(KString::fromUtf8(std::string(typed)));
    display->setCursor(cursor);
}

const std::string Data = "\xC2\xAB\"0a1b2c\"\xC2\xBB"; // «"0a1b2c"»
const std::string SplitData = "\xC2\xAB\"ab\ncd\"\xC2\xBB";
const std::string Ellipsis = "\xE2\x80\xA6";

TEST(CodeEditorFolds, OneLineDataLiteralsFoldAtTheTurnsEnd)
{
    KivoCodeEditor editor;
    const std::string source = "Image {\n    data: " + Data + "\n    more: " + SplitData + "\n}\n";
    editor.openText(text(source));
    EXPECT_EQ(displayText(editor), source);
    endTurn();
    EXPECT_EQ(displayText(editor), "Image {\n    data: " + Ellipsis + "\n    more: " + SplitData + "\n}\n");
    ASSERT_EQ(editor.autoFold()->folds().size(), 1u);
    EXPECT_EQ(editor.autoFold()->folds()[0]->length(), int(text(Data).length()));

    // Typing on its line refolds once per turn, however many keys.
    const int flushes = editor.autoFold()->flushCount();
    typeAt(editor, 18, "x");
    typeAt(editor, 19, "y");
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(),
        "Image {\n    data: xy" + Data + "\n    more: " + SplitData + "\n}\n");
    endTurn();
    EXPECT_EQ(editor.autoFold()->flushCount(), flushes + 1);
    EXPECT_EQ(displayText(editor), "Image {\n    data: xy" + Ellipsis + "\n    more: " + SplitData + "\n}\n");

    // "Show Folded Data" shows them in full, and off again folds them.
    editor.setShowFoldedData(true);
    EXPECT_EQ(displayText(editor), editor.sourceDocument()->text().toStdString());
    editor.setShowFoldedData(false);
    endTurn();
    EXPECT_EQ(displayText(editor), "Image {\n    data: xy" + Ellipsis + "\n    more: " + SplitData + "\n}\n");
}

TEST(CodeEditorFolds, APasteOfSeveralLiteralsFoldsEach)
{
    KivoCodeEditor editor;
    editor.openText(text("Item {\n}\n"));
    endTurn();
    typeAt(editor, 7, ("a: " + Data + "\nb: " + Data + " c: " + Data + "\n").c_str());
    endTurn();
    EXPECT_EQ(editor.autoFold()->folds().size(), 3u);
    EXPECT_EQ(displayText(editor), "Item {\na: " + Ellipsis + "\nb: " + Ellipsis + " c: " + Ellipsis + "\n}\n");
}

TEST(CodeEditorFolds, ArrowsForBlocksThatEndTheirLine)
{
    KivoCodeEditor editor;
    editor.openText(text("Item {\n    Rect { x: 1 }\n    Column {\n        a: 1\n    }\n}\n"));
    // Lines 0 and 2 end with "{"; line 1's "{" has code after it.
    std::vector<int> lines;
    for (const auto& entry : editor.foldArrows())
        lines.push_back(entry.first);
    EXPECT_EQ(lines, (std::vector<int>{0, 2}));

    // Clicking twice folds and unfolds; an arrow of an earlier rebuild does nothing.
    const uint64_t old = editor.foldArrows().at(2).serial;
    ASSERT_TRUE(editor.activateFoldArrow(2, old));
    EXPECT_EQ(displayText(editor), "Item {\n    Rect { x: 1 }\n    Column {" + Ellipsis + "}\n}\n");
    EXPECT_EQ(editor.undoStack()->foldBlocks().size(), 1u);
    EXPECT_FALSE(editor.activateFoldArrow(2, old));
    EXPECT_EQ(displayText(editor), "Item {\n    Rect { x: 1 }\n    Column {" + Ellipsis + "}\n}\n");
    ASSERT_TRUE(editor.activateFoldArrow(2, editor.foldArrows().at(2).serial));
    EXPECT_EQ(displayText(editor), editor.sourceDocument()->text().toStdString());
    EXPECT_TRUE(editor.undoStack()->foldBlocks().empty());

    // The outer block folded: the inner arrow's line is gone with it.
    ASSERT_TRUE(editor.activateFoldArrow(0, editor.foldArrows().at(0).serial));
    EXPECT_EQ(displayText(editor), "Item {" + Ellipsis + "}\n");
    EXPECT_EQ(editor.foldArrows().size(), 1u);
}

TEST(CodeEditorFolds, TwoFoldsOnOneDisplayLineKeepOneArrow)
{
    KivoCodeEditor editor;
    std::string stored;
    {
        KivoCodeEditor first;
        first.openText(text("a {\n    b\n} c {\n    d\n}\n"));
        first.undoStack()->setFoldBlocks({{3, 7}, {15, 7}});
        stored = first.undoStack()->serialize().toStdString();
    }
    editor.openText(text("a {\n    b\n} c {\n    d\n}\n"), KString::fromLatin1(stored));
    // The second fold starts on the display line of the first: it is dropped.
    EXPECT_EQ(displayText(editor), "a {" + Ellipsis + "} c {\n    d\n}\n");
    EXPECT_EQ(editor.undoStack()->foldBlocks(), (std::vector<std::pair<int32_t, int32_t>>{{3, 7}}));
}

TEST(CodeEditorFolds, StoredFoldBlocksComeBackAndBadOnesAreDropped)
{
    const KString source = text("A {\n    x: 1\n}\nB {\n    y: 2\n}\n");
    std::string stored;
    {
        KivoCodeEditor first;
        first.openText(source);
        ASSERT_TRUE(first.activateFoldArrow(3, first.foldArrows().at(3).serial));
        first.undoStack()->setScrollOffset(0, 120);
        stored = first.undoStack()->serialize().toStdString();
    }
    KivoCodeEditor reopened;
    reopened.openText(source, KString::fromLatin1(stored));
    EXPECT_EQ(displayText(reopened), "A {\n    x: 1\n}\nB {" + Ellipsis + "}\n");
    EXPECT_EQ(reopened.undoStack()->scrollOffset().second, 120);

    // Negative, past the text, crossing: dropped.
    KivoCodeEditor bad;
    bad.openText(source);
    bad.undoStack()->setFoldBlocks({{-1, 3}, {20, 400}, {2, 10}, {5, 10}});
    const KString record = bad.undoStack()->serialize();
    KivoCodeEditor again;
    again.openText(source, record);
    EXPECT_EQ(again.undoStack()->foldBlocks(), (std::vector<std::pair<int32_t, int32_t>>{{2, 10}}));
}

TEST(CodeEditorFolds, GutterNumbersTheVisibleLines)
{
    KivoCodeEditor empty;
    EXPECT_EQ(empty.gutterText().toStdString(), "1\n");
    EXPECT_EQ(empty.gutterCharacterWidth(), 1);

    KivoCodeEditor editor;
    editor.openText(text("1\n2 {\n3\n4\n}\n6\n7\n8\n9\n10"));
    // A fold hiding the line feeds at the ends of lines 2, 3 and 4.
    ASSERT_TRUE(editor.activateFoldArrow(1, editor.foldArrows().at(1).serial));
    EXPECT_EQ(editor.undoStack()->foldBlocks(), (std::vector<std::pair<int32_t, int32_t>>{{5, 5}}));
    EXPECT_EQ(editor.gutterText().toStdString(), " 1\n 2\n 6\n 7\n 8\n 9\n10\n");
    EXPECT_EQ(editor.gutterCharacterWidth(), 2);
}

TEST(CodeEditorFolds, BackspaceOverOnlyFoldedTextDoesNothing)
{
    KivoCodeEditor editor;
    editor.openText(text("a {\n    b\n}\n"));
    ASSERT_TRUE(editor.activateFoldArrow(0, editor.foldArrows().at(0).serial));
    EXPECT_EQ(displayText(editor), "a {" + Ellipsis + "}\n");
    // Deleting the ellipsis removes the folded text with it.
    TextDocument* display = editor.displayDocument();
    display->setCursor(display->cursorForPosition(4));
    editor.backspace();
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), "a {}\n");
    editor.undoStack()->undo();
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), "a {\n    b\n}\n");
}

// The arrows follow edits by reading again only the lines the lexer split
// again: after every random edit (braces, line breaks, comment and string
// openers among them), and with one block folded, they are those of the same
// text opened afresh with the same fold.
TEST(CodeEditorFolds, ArrowsAfterEditsEqualThoseOfTheTextOpenedAfresh)
{
    const char* pieces[] = {"{", "}", "\n", " x", "/*", "*/", "//", "\"", "{\n", "\n}", "a: 1 {"};
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        KivoCodeEditor editor;
        editor.openText(text("Item {\n    A {\n        x: 1\n    }\n    B { y: 2 }\n    C {\n    }\n}\n"));
        uint32_t state = seed;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (int step = 0; step < 300; ++step) {
            TextDocument* source = editor.sourceDocument();
            const int length = source->length();
            const int at = int(next() % uint32_t(length + 1));
            if (next() % 3 == 0 && length > 0) {
                const int count = std::min(length - at, int(next() % 4) + 1);
                source->replace(at, at + count, KString());
            } else {
                source->replace(at, at, text(pieces[next() % (sizeof pieces / sizeof pieces[0])]));
            }
            // Now and then a block is folded, so that lines hide.
            if (step % 50 == 25 && !editor.foldArrows().empty()) {
                const auto& first = *editor.foldArrows().begin();
                editor.activateFoldArrow(first.first, first.second.serial);
            }
            KivoCodeEditor fresh;
            fresh.openText(source->text(), editor.undoStack()->serialize());
            std::vector<std::tuple<int, int, int, bool>> ours, theirs;
            for (const auto& [line, arrow] : editor.foldArrows())
                ours.emplace_back(line, arrow.start, arrow.length, arrow.fold != nullptr);
            for (const auto& [line, arrow] : fresh.foldArrows())
                theirs.emplace_back(line, arrow.start, arrow.length, arrow.fold != nullptr);
            ASSERT_EQ(ours, theirs) << "after step " << step << " in\n" << source->text().toUtf8().toStdString();
            ASSERT_EQ(editor.gutterText().toStdString(), fresh.gutterText().toStdString());
        }
    }
}

// Keys that keep the braces as they are move the arrows by pending steps,
// read only when the arrows are: after runs of a hundred such edits all over
// the file (typing and deleting within lines, one block folded), the arrows
// are still those of the same text opened afresh.
TEST(CodeEditorFolds, ArrowsFollowManyEditsBetweenReads)
{
    std::string file = "Item {\n";
    for (int b = 0; b < 40; ++b)
        file += "    B" + std::to_string(b) + " {\n        x: 1 // note\n        C { y: 2 }\n    }\n";
    file += "}\n";
    for (uint32_t seed : {4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        KivoCodeEditor editor;
        editor.openText(text(file));
        ASSERT_TRUE(editor.activateFoldArrow(5, editor.foldArrows().at(5).serial));
        uint32_t state = seed;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        TextDocument* source = editor.sourceDocument();
        for (int round = 0; round < 8; ++round) {
            for (int step = 0; step < 100; ++step) {
                const KString now = source->text();
                const int at = int(next() % uint32_t(now.length()));
                const char16_t unit = now.at(at).unicode();
                if (next() % 3 == 0 && unit != u'{' && unit != u'}' && unit != u'\n')
                    source->replace(at, at + 1, KString());
                else
                    source->replace(at, at, text(next() % 2 ? "q" : "  "));
            }
            KivoCodeEditor fresh;
            fresh.openText(source->text(), editor.undoStack()->serialize());
            std::vector<std::tuple<int, int, int, bool>> ours, theirs;
            for (const auto& [line, arrow] : editor.foldArrows())
                ours.emplace_back(line, arrow.start, arrow.length, arrow.fold != nullptr);
            for (const auto& [line, arrow] : fresh.foldArrows())
                theirs.emplace_back(line, arrow.start, arrow.length, arrow.fold != nullptr);
            ASSERT_EQ(ours, theirs) << "after round " << round;
            // Undoing a few steps moves them back as well.
            for (int i = 0; i < 5; ++i)
                editor.undoStack()->undo();
            KivoCodeEditor undone;
            undone.openText(source->text(), editor.undoStack()->serialize());
            ours.clear();
            theirs.clear();
            for (const auto& [line, arrow] : editor.foldArrows())
                ours.emplace_back(line, arrow.start, arrow.length, arrow.fold != nullptr);
            for (const auto& [line, arrow] : undone.foldArrows())
                theirs.emplace_back(line, arrow.start, arrow.length, arrow.fold != nullptr);
            ASSERT_EQ(ours, theirs) << "after undoing in round " << round;
            // The arrow of a block still folds it.
            // A copy: activating an arrow may rebuild the map.
            const auto last = *editor.foldArrows().rbegin();
            if (!last.second.fold) {
                ASSERT_TRUE(editor.activateFoldArrow(last.first, last.second.serial));
                EXPECT_NE(displayText(editor), source->text().toStdString());
                const auto& again = editor.foldArrows().at(last.first);
                ASSERT_TRUE(editor.activateFoldArrow(last.first, again.serial));
            }
        }
    }
}

} // namespace
