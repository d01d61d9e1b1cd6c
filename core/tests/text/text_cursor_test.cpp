/*
 * Moves and edits through text cursors on small documents and compares the resulting position,
 * anchor and preferred x with values worked out by hand. Positions count UTF-16 code units, so one
 * emoji can span several of them. A test binds a cursor to a document, runs moves or edits and
 * reads the cursor back, while walk() repeats a single step and returns the stops it made.
 * Vertical moves and wrapping depend on glyph widths, so those tests ask for a named font and the
 * others take a default one.
 */
#include "core/text/text_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The size is passed in 16-bit units, not characters, so the positions expected in the tests can
// be counted from the literal.
KString utf16(const std::u16string& text)
{
    return KString::fromUtf16(text.data(), int(text.size()));
}

TextFont dejaVu()
{
    return TextFont::lookup(KString("DejaVu Sans"), 12);
}

// Positions visited by repeated single steps from the start (forward) or end (back).
std::vector<int> walk(TextDocument& doc, TextCursor::MoveOperation op, int from)
{
    std::vector<int> seen;
    TextCursor c(&doc, from);
    // The walk ends at the first step that leaves the position unchanged; the guard only keeps a
    // step that never settles from looping forever. The starting position is not recorded, so
    // "a\r\nb" walked from 0 gives 1, 3, 4.
    for (int guard = 0; guard < 100; ++guard) {
        int before = c.position();
        c.movePosition(op);
        if (c.position() == before)
            break;
        seen.push_back(c.position());
    }
    return seen;
}

} // namespace

TEST(TextCursorTest, ZeroCountLeavesTheCursorAloneExceptSetPosition)
{
    TextDocument doc(KString("hello"), TextFont());
    TextCursor c(&doc, 2);
    // The arguments are position, anchor and preferred x, in that order.
    c.setValues(4, 1, 33);
    // Zero repetitions must change nothing, not even the preferred x, which a real horizontal move
    // would reset to -1.
    c.movePosition(TextCursor::NextCharacter, TextCursor::MoveAnchor, 0);
    EXPECT_EQ(c.position(), 4);
    EXPECT_EQ(c.anchor(), 1);
    EXPECT_EQ(c.preferredX(), 33);
    // For SetPosition the last argument is the target rather than a repeat count, so 0 moves to
    // the start and drops the preferred x.
    c.movePosition(TextCursor::SetPosition, TextCursor::MoveAnchor, 0);
    EXPECT_EQ(c.position(), 0);
    EXPECT_EQ(c.anchor(), 0);
    EXPECT_EQ(c.preferredX(), -1);
    // The target 99 is cut to the length, 5, and KeepAnchor leaves the anchor at 0.
    c.movePosition(TextCursor::SetPosition, TextCursor::KeepAnchor, 99);
    EXPECT_EQ(c.position(), 5);
    EXPECT_EQ(c.anchor(), 0);
}

TEST(TextCursorTest, CharacterStepsPassWholeClusters)
{
    TextDocument crlf(KString("a\r\nb"), TextFont());
    EXPECT_EQ(walk(crlf, TextCursor::NextCharacter, 0), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(walk(crlf, TextCursor::PreviousCharacter, 4), (std::vector<int>{3, 1, 0}));
    // Steps by code unit do stop between CR and LF, at 2, where steps by character go from 1 to 3.
    EXPECT_EQ(walk(crlf, TextCursor::NextCodeUnit, 0), (std::vector<int>{1, 2, 3, 4}));

    struct Case {
        const char16_t* text;
        std::vector<int> forward;
        std::vector<int> back;
    };
    // Forward walks start at 0 and back walks at the text's length. The family is three surrogate
    // pairs and two joiners, 3 * 2 + 2 = 8 units, so its first forward stop is 8 and the "!" ends
    // at 9.
    const Case cases[] = {
        // A surrogate pair, a letter with U+FE0F, a skin tone.
        {u"\U0001F600x", {2, 3}, {2, 0}},
        {u"a\uFE0Fb", {2, 3}, {2, 0}},
        {u"\U0001F44D\U0001F3FDz", {4, 5}, {4, 0}},
        // Family and rainbow flag: zero-width-joiner sequences in one step.
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {8, 9}, {8, 0}},
        {u"\U0001F3F3\uFE0F\u200D\U0001F308.", {6, 7}, {6, 0}},
        {u"x\r\ny", {1, 3, 4}, {3, 1, 0}},
    };
    for (const Case& c : cases) {
        std::u16string text(c.text);
        TextDocument doc(utf16(text), TextFont());
        EXPECT_EQ(walk(doc, TextCursor::NextCharacter, 0), c.forward) << doc.text().toStdString();
        EXPECT_EQ(walk(doc, TextCursor::PreviousCharacter, int(text.size())), c.back) << doc.text().toStdString();
    }
    // Positions inside a cluster report how far its start is.
    KString family = utf16(u"\U0001F468\u200D\U0001F469");
    // The text is pair, joiner, pair: 5 units. Position 3 lies just after the joiner, 3 units from
    // the start of the cluster and 2 from its end.
    EXPECT_EQ(TextCursor::clusterStartAdjustment(family, 3), 3);
    EXPECT_EQ(TextCursor::clusterEndAdjustment(family, 3), 2);
    EXPECT_EQ(TextCursor::clusterStartAdjustment(KString("a\r\n"), 2), 1);
    EXPECT_EQ(TextCursor::clusterStartAdjustment(KString("abc"), 1), 0);
}

TEST(TextCursorTest, WordMovesFollowTheSpansOfEachLine)
{
    //                   0123456789012 3456789
    TextDocument doc(KString("foo bar  baz\nqux quux"), TextFont());
    struct Case {
        TextCursor::MoveOperation op;
        int from, to;
    };
    // The words lie at [0, 3), [4, 7), [9, 12), [13, 16) and [17, 21). StartOfWord between words
    // falls back to the word before (8 to 4), while EndOfWord there stays put. PreviousWord and
    // NextWord cross the line end (14 to 9, 10 to 13) but stay where they are when no further word
    // exists (1 and 18). EndOfBlock stops before the LF, and NextBlock on the last line goes to
    // the end of the text.
    const Case cases[] = {
        {TextCursor::StartOfWord, 0, 0},
        {TextCursor::StartOfWord, 5, 4},
        {TextCursor::StartOfWord, 8, 4},
        {TextCursor::StartOfWord, 13, 13},
        {TextCursor::EndOfWord, 1, 3},
        {TextCursor::EndOfWord, 7, 7},
        {TextCursor::EndOfWord, 3, 3},
        {TextCursor::EndOfWord, 12, 12},
        {TextCursor::PreviousWord, 5, 0},
        {TextCursor::PreviousWord, 14, 9},
        {TextCursor::PreviousWord, 1, 1},
        {TextCursor::NextWord, 1, 4},
        {TextCursor::NextWord, 10, 13},
        {TextCursor::NextWord, 18, 18},
        {TextCursor::StartOfBlock, 15, 13},
        {TextCursor::EndOfBlock, 2, 12},
        {TextCursor::EndOfBlock, 15, 21},
        {TextCursor::NextBlock, 2, 13},
        {TextCursor::NextBlock, 15, 21},
        {TextCursor::PreviousBlock, 15, 0},
        {TextCursor::End, 3, 21},
    };
    for (const Case& c : cases) {
        TextCursor cursor(&doc, c.from);
        cursor.movePosition(c.op);
        EXPECT_EQ(cursor.position(), c.to) << "op " << c.op << " from " << c.from;
    }
    // Selecting the word at a cursor.
    TextCursor word(&doc, 5);
    // The end comes first and takes the anchor along to 7; the second move keeps it there and goes
    // back to 4. The selection is therefore [4, 7) with the position at its front.
    word.movePosition(TextCursor::EndOfWord);
    word.movePosition(TextCursor::StartOfWord, TextCursor::KeepAnchor);
    EXPECT_EQ(word.anchor(), 7);
    EXPECT_EQ(word.position(), 4);
    // The range of 8 units from 13 is the second line, "qux quux".
    EXPECT_EQ(TextCursor::wordSpans(doc, 13, 8).size(), 2u);

    // Words of other scripts through the same pattern.
    TextDocument greek(utf16(u"\u03b1\u03b2\u03b3 \u00e9t\u00e9"), TextFont());
    TextCursor g(&greek, 1);
    g.movePosition(TextCursor::NextWord);
    EXPECT_EQ(g.position(), 4);
}

TEST(TextCursorTest, TaggedUnitsArePassedInOneStep)
{
    TextDocument doc(KString("ab<place>cd"), TextFont());
    // The tag covers 7 units from 2, which is "<place>", so steps jump between 2 and 9.
    doc.setFormatTag(2, 7, TextFormat::newTag());
    EXPECT_EQ(walk(doc, TextCursor::NextCharacter, 0), (std::vector<int>{1, 2, 9, 10, 11}));
    EXPECT_EQ(walk(doc, TextCursor::PreviousCharacter, 11), (std::vector<int>{10, 9, 2, 1, 0}));
    // A unit is one word.
    TextCursor c(&doc, 0);
    // The unit starts a new word although no space separates it from "ab", and "cd" behind it
    // starts another.
    c.movePosition(TextCursor::NextWord);
    EXPECT_EQ(c.position(), 2);
    c.movePosition(TextCursor::NextWord);
    EXPECT_EQ(c.position(), 9);
    TextCursor selected(&doc, 2);
    // One step with the anchor kept selects exactly [2, 9), the extent of the unit.
    selected.movePosition(TextCursor::NextCharacter, TextCursor::KeepAnchor);
    EXPECT_TRUE(selected.isUnitSelected());
}

TEST(TextCursorTest, UpAndDownKeepThePreferredX)
{
    TextDocument doc(KString("a long first line\nab\nanother long line"), dejaVu());
    TextCursor c(&doc, 12);
    // The second line starts at 18 and holds two characters, so column 12 has no counterpart there
    // and the cursor lands at 18 + 2 = 20.
    c.movePosition(TextCursor::Down);
    EXPECT_EQ(c.line(), 1);
    EXPECT_EQ(c.position(), 20); // the end of the short line, before its LF
    // The x remembered by the first vertical move must survive the short line; otherwise the next
    // Down would aim below the end of "ab".
    const float x = c.preferredX();
    EXPECT_GT(x, 0);
    c.movePosition(TextCursor::Down);
    EXPECT_EQ(c.line(), 2);
    EXPECT_EQ(c.preferredX(), x);
    // The caret can only stand between characters, so it comes near the remembered x without
    // having to equal it.
    EXPECT_NEAR(doc.caretRect(c).x0, x, 8);
    c.movePosition(TextCursor::Up, TextCursor::MoveAnchor, 2);
    EXPECT_EQ(c.position(), 12);
    c.movePosition(TextCursor::Up);
    EXPECT_EQ(c.position(), 12); // the first line: unchanged
    c.movePosition(TextCursor::NextCharacter);
    EXPECT_EQ(c.preferredX(), -1);

    // Up and Down never rest inside a tagged unit.
    TextDocument tagged(KString("abcdefgh\nabcdefgh"), dejaVu());
    tagged.setFormatTag(11, 4, TextFormat::newTag()); // [11, 15) on the second line
    // Column 3 of the second line is position 12, inside the unit and closer to its start, so the
    // cursor goes to 11. From column 5 it would be 14, closer to the end, and it goes to 15.
    TextCursor t(&tagged, 3);
    t.movePosition(TextCursor::Down);
    EXPECT_EQ(t.position(), 11);
    TextCursor u(&tagged, 5);
    u.movePosition(TextCursor::Down);
    EXPECT_EQ(u.position(), 15);
}

TEST(TextCursorTest, VisualLinesOfAWrappedDocument)
{
    TextDocument doc(KString("aaa bbb ccc"), dejaVu());
    doc.setWrapMode(TextDocument::WordWrap);
    doc.setWrapWidth(30);
    // Where the lines break depends on the font, so the test asks for at least two lines and reads
    // the break position from the document.
    ASSERT_GE(doc.visualLineCount(), 2);
    const int second = doc.visualLineStart(1);
    TextCursor c(&doc, second);
    EXPECT_EQ(c.visualLine(), 1); // a wrap point belongs to the line that starts there
    EXPECT_EQ(c.visualColumn(), 0);
    // line() counts terminators and ignores wrapping.
    EXPECT_EQ(c.line(), 0);
    // Stepping off the wrap point first gives StartOfLine some way to go back.
    c.movePosition(TextCursor::NextCharacter);
    c.movePosition(TextCursor::StartOfLine);
    EXPECT_EQ(c.position(), second);
    c.movePosition(TextCursor::EndOfLine);
    EXPECT_EQ(c.position(), second + doc.visualLineLength(1));
    doc.setWrapMode(TextDocument::SingleLine);
    EXPECT_EQ(c.visualLine(), 0);
    EXPECT_EQ(c.visualColumn(), c.position());
}

TEST(TextCursorTest, EditingThroughTheCursor)
{
    TextDocument doc(KString("hello world"), TextFont());
    TextCursor c(&doc, 0);
    // Selects "hello", which the insertion then replaces; afterwards position and anchor both
    // stand behind "bye".
    c.setValues(5, 0, -1);
    c.insertText(KString("bye"));
    EXPECT_EQ(doc.text(), KString("bye world"));
    EXPECT_EQ(c.position(), 3);
    EXPECT_EQ(c.anchor(), 3);
    c.insertNewline();
    c.insertText(KChar('!'));
    EXPECT_EQ(doc.text(), KString("bye\n! world"));
    EXPECT_EQ(c.position(), 5);
    EXPECT_EQ(c.line(), 1);
    EXPECT_EQ(c.column(), 1);
    EXPECT_EQ(c.lineText(), KString("! world"));
    // Deleting one character backwards.
    c.movePosition(TextCursor::PreviousCharacter, TextCursor::KeepAnchor);
    // The step back with the anchor kept has selected the "!", so removing the selection works as
    // a backspace.
    c.removeSelectedText();
    EXPECT_EQ(doc.text(), KString("bye\n world"));
    // Moving a cursor leaves the document's main cursor where it is.
    const int main = doc.cursor().position();
    c.movePosition(TextCursor::End);
    EXPECT_EQ(doc.cursor().position(), main);

    // Without a document, edits and moves do nothing and the position stays 0.
    TextCursor detached;
    detached.removeSelectedText();
    detached.movePosition(TextCursor::End);
    EXPECT_EQ(detached.position(), 0);
}

TEST(TextCursorTest, PositionsPastTheEndAreClampedWhereSetAndMoved)
{
    TextDocument doc(KString("ab\r\ncd ef"), TextFont());
    const int n = doc.length();
    // The constructor clamps too, for both position and anchor.
    EXPECT_EQ(TextCursor(&doc, 100).position(), n);
    EXPECT_EQ(TextCursor(&doc, -5).anchor(), 0);
    TextCursor set(&doc, 0);
    set.setValues(100, -3, -1);
    EXPECT_EQ(set.position(), n);
    EXPECT_EQ(set.anchor(), 0);
    TextCursor free(nullptr, 100);
    EXPECT_EQ(free.position(), 100); // no document to clamp to
    // The document clamps the unbound cursor's 100 when it takes it over.
    doc.setCursor(free);
    EXPECT_EQ(doc.cursor().position(), n);

    // Made past the end, a cursor moves from the end for every operation.
    struct Case {
        TextCursor::MoveOperation op;
        int expected;
    };
    // The length n is 9: the second line starts at 4 and its last word at 7. From the end of "ef",
    // PreviousWord goes to the start of that same word.
    const Case cases[] = {
        {TextCursor::PreviousCharacter, n - 1},
        {TextCursor::PreviousCodeUnit, n - 1},
        {TextCursor::PreviousWord, 7},
        {TextCursor::StartOfWord, 7},
        {TextCursor::StartOfBlock, 4},
        {TextCursor::PreviousBlock, 0},
        {TextCursor::NextCharacter, n},
        {TextCursor::NextCodeUnit, n},
        {TextCursor::NextWord, n},
        {TextCursor::NextBlock, n},
        {TextCursor::EndOfWord, n},
        {TextCursor::EndOfBlock, n},
        {TextCursor::Start, 0},
        {TextCursor::End, n},
    };
    for (const Case& c : cases) {
        // KeepAnchor shows where the move began: the anchor must be n, not n + 50.
        TextCursor made(&doc, n + 50);
        made.movePosition(c.op, TextCursor::KeepAnchor);
        EXPECT_EQ(made.position(), c.expected) << int(c.op);
        EXPECT_EQ(made.anchor(), n) << int(c.op);
        TextCursor moved(&doc, 0);
        // Both values are cut to n here, and the default mode then brings the anchor along with
        // the position.
        moved.setValues(n + 50, n + 60, -1);
        moved.movePosition(c.op);
        EXPECT_EQ(moved.position(), c.expected) << int(c.op);
        EXPECT_EQ(moved.anchor(), c.expected) << int(c.op);
    }
}
