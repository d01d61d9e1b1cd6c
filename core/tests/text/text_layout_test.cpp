/*
 * Checks how a TextDocument is broken into visual lines and how positions, points and rectangles
 * map onto them. Layout is lazy: setters and edits leave it pending, and a query such as
 * visualLineCount, baseline or layoutRect runs it, so the tests make a query before they read
 * doc.layout(). Expected widths come straight from the font file, and layouts updated after edits
 * are compared with those of a fresh document holding the same text, with keptLines and the
 * addresses of shaped runs showing what was reused. Records and glyph runs hold widths in the
 * face's units; layout()->scale() turns them into pixels. The DejaVu fonts must be installed.
 */
#include "core/text/platform/text_line.h"
#include "core/text/text_document.h"
#include "core/text/text_layout.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TextFont dejaVu(float size = 12)
{
    return TextFont::lookup(KString("DejaVu Sans"), size);
}

// Advances straight from the font file, in pixels at the given size.
double advance(char16_t c, float size = 12)
{
    TextFont font = dejaVu(size);
    FT_Face ft = font.face()->ftFace();
    // Without scaling the advance comes in font units, which is why it is multiplied by size /
    // units_per_EM: 1024 units of 2048 per em at size 12 are 6 pixels. The load overwrites the
    // glyph slot of the face, so the metrics are read at once.
    FT_Load_Glyph(ft, FT_Get_Char_Index(ft, c), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    return double(ft->glyph->metrics.horiAdvance) * size / ft->units_per_EM;
}

// A plain sum of advances, one per UTF-16 unit. It knows no kerning, joining, combining marks or
// surrogate pairs, so it serves as an expected value only for strings that need none of these.
double width(const std::u16string& text, float size = 12)
{
    double w = 0;
    for (char16_t c : text)
        w += advance(c, size);
    return w;
}

KString utf16(const std::u16string& text)
{
    return KString::fromUtf16(text.data(), int(text.size()));
}

struct Piece {
    int start, length;
};

// Asking for the line count first runs any pending layout, so the pieces reflect the latest text
// and settings.
std::vector<Piece> pieces(TextDocument& doc)
{
    std::vector<Piece> out;
    for (int i = 0; i < doc.visualLineCount(); ++i)
        out.push_back({doc.visualLineStart(i), doc.visualLineLength(i)});
    return out;
}

// Lets the tests compare whole vectors of pieces; the stream operator below makes gtest print them
// readably when they differ.
bool operator==(const Piece& a, const Piece& b)
{
    return a.start == b.start && a.length == b.length;
}
std::ostream& operator<<(std::ostream& s, const Piece& p)
{
    return s << "(" << p.start << "," << p.length << ")";
}

} // namespace

TEST(TextLayoutTest, LineMetricsRoundUpAndInterpolate)
{
    TextDocument doc(KString("Hg\nHg"), dejaVu(12));
    // A new document has not been laid out; the baseline query that follows does it, which is why
    // the flag is clear two checks later.
    EXPECT_TRUE(doc.needsLayout());
    EXPECT_EQ(doc.baseline(), 12);
    EXPECT_EQ(doc.lineHeight(), 14);
    EXPECT_FALSE(doc.needsLayout());
    EXPECT_EQ(doc.visualLineCount(), 2);
    KRect bounds = doc.layoutRect();
    EXPECT_EQ(bounds.y0, 0);
    EXPECT_EQ(bounds.y1, 28);
    EXPECT_NEAR(bounds.x1, width(u"Hg"), 1e-3);
    TextDocument::LastBaseline last = doc.lastBaseline();
    EXPECT_EQ(last.lineCount, 2);
    // The second line's top at 14 plus the baseline 12 within the line, so 26 from the top of the
    // layout.
    EXPECT_EQ(last.y, 14 + 12);

    // 12.5 lies halfway between 12 (14) and 13 (16).
    TextFont between = dejaVu(12);
    between.size = 12.5f;
    doc.setFont(between);
    EXPECT_FLOAT_EQ(doc.lineHeight(), 15);

    doc.setLineSpacing(1.5f);
    doc.setFont(dejaVu(12));
    // The spacing factor stretches one of the two lines: 14 + 1.5 * 14 = 35, not 42. With the
    // fixed line height below it is 20 + 1.5 * 20 = 50.
    EXPECT_FLOAT_EQ(doc.layoutRect().y1, 14 + 1.5f * 14);
    doc.setLineHeight(20);
    EXPECT_FLOAT_EQ(doc.layoutRect().y1, 20 + 1.5f * 20);
}

TEST(TextLayoutTest, WordWrapBreaksAtBlanksThatHang)
{
    TextDocument doc(KString("aaa bbb ccc\ndd"), dejaVu());
    doc.setWrapMode(TextDocument::WordWrap);
    // The half pixel of slack keeps a rounding difference from pushing the last fitting word to
    // the next line.
    doc.setWrapWidth(float(width(u"aaa bbb")) + 0.5f);
    // Pieces cover the text without gaps: "aaa bbb" with its blank is 8 units, "ccc" with its line
    // feed 4, and "dd" 2.
    EXPECT_EQ(pieces(doc), (std::vector<Piece>{{0, 8}, {8, 4}, {12, 2}}));
    const TextLayoutLine& first = doc.layout()->lines()[0];
    // The blank at the wrap point counts in the record, not in the line.
    EXPECT_EQ(first.line.stringRange().length, 7);
    // Only a piece that reaches a line break or the end of the text ends its paragraph; one made
    // by wrapping does not.
    EXPECT_FALSE(first.endsParagraph);
    EXPECT_TRUE(doc.layout()->lines()[1].endsParagraph);
    EXPECT_NEAR(first.width * doc.layout()->scale(), width(u"aaa bbb"), 1e-3);

    // Wrap width 0: every document line is one piece.
    doc.setWrapWidth(0);
    EXPECT_EQ(pieces(doc), (std::vector<Piece>{{0, 12}, {12, 2}}));

    // A word wider than the line breaks between characters.
    TextDocument narrow(KString("abcdef"), dejaVu());
    narrow.setWrapMode(TextDocument::WordWrap);
    narrow.setWrapWidth(float(width(u"abc")) + 0.5f);
    EXPECT_EQ(pieces(narrow), (std::vector<Piece>{{0, 3}, {3, 3}}));
}

TEST(TextLayoutTest, LimitsAndTruncation)
{
    const KString text("one two three four five six seven eight");
    const float wrap = float(width(u"one two")) + 0.5f;
    TextDocument doc(text, dejaVu());
    doc.setWrapMode(TextDocument::WordWrap);
    doc.setWrapWidth(wrap);
    // The untruncated count has to exceed 3, or the limits below would have nothing to cut off.
    const int all = doc.visualLineCount();
    EXPECT_GT(all, 3);

    // Truncation without any limit keeps one line, ended with the ellipsis.
    doc.setTruncateMode(TextDocument::ElideEnd);
    ASSERT_EQ(doc.visualLineCount(), 1);
    EXPECT_TRUE(doc.layout()->isTruncated());
    const TextLayoutLine& only = doc.layout()->lines()[0];
    // The cut record still covers the whole text, so positions in the hidden part belong to a
    // line; only the glyphs stop early.
    EXPECT_EQ(only.length, text.length());
    EXPECT_LE(only.width * doc.layout()->scale(), wrap + 1e-3);
    const TextGlyphRun& run = only.line.runAt(only.line.runCount() - 1);
    EXPECT_EQ(run.glyphs()[run.glyphCount() - 1], dejaVu().face()->glyphForCharacter(0x2026));

    // A line count limit: three records, the third cut.
    doc.setMaximumLineCount(3);
    EXPECT_EQ(doc.visualLineCount(), 3);
    // With an ellipsis the last permitted record runs on to the end of the text. Without
    // truncation, below, it ends at its wrap point and the rest belongs to no line.
    EXPECT_EQ(doc.visualLineStart(2) + doc.visualLineLength(2), text.length());
    doc.setTruncateMode(TextDocument::NoTruncation);
    EXPECT_EQ(doc.visualLineCount(), 3);
    EXPECT_LT(doc.visualLineStart(2) + doc.visualLineLength(2), text.length());
    EXPECT_FALSE(doc.layout()->isTruncated());

    // A height limit of two lines.
    doc.setMaximumLineCount(TextDocument::NoLineLimit);
    doc.setMaximumHeight(30);
    doc.setTruncateMode(TextDocument::ElideEnd);
    // Two lines of 14 pixels take 28 of the 30; a third would need 42.
    EXPECT_EQ(doc.visualLineCount(), 2);

    // Without wrapping the first line wider than the wrap width is cut and ends the layout.
    TextDocument lines(KString("short\na much longer line\nlast"), dejaVu());
    lines.setWrapWidth(float(width(u"a much")));
    lines.setTruncateMode(TextDocument::ElideEnd);
    // "short" fits and stays whole, the second line is cut, and "last" gets no record.
    EXPECT_EQ(lines.visualLineCount(), 2);
    EXPECT_TRUE(lines.layout()->isTruncated());
}

TEST(TextLayoutTest, AlignmentAndJustification)
{
    const float wrap = 200;
    TextDocument doc(KString("aa bb cc dd ee ff gg"), dejaVu());
    doc.setWrapMode(TextDocument::WordWrap);
    doc.setWrapWidth(float(width(u"aa bb cc")) + 0.5f);
    doc.setAlignment(TextDocument::AlignJustify);
    (void)doc.visualLineCount();
    const auto& lines = doc.layout()->lines();
    // Justification leaves the last piece alone, so at least two are needed to see a stretched
    // one.
    ASSERT_GE(lines.size(), 2u);
    const float scale = doc.layout()->scale();
    EXPECT_NEAR(lines[0].width * scale, doc.wrapWidth(), 1e-3);
    EXPECT_LT(lines.back().width * scale, doc.wrapWidth()); // the last piece is not stretched

    TextDocument centred(KString("ab"), dejaVu());
    centred.setWrapWidth(wrap);
    centred.setAlignment(TextDocument::AlignCenter);
    const float w = float(width(u"ab"));
    KRect bounds = centred.layoutRect();
    // The free space, 200 less the text width, is split evenly between the two sides.
    EXPECT_NEAR(bounds.x0, (wrap - w) / 2, 1e-3);
    EXPECT_NEAR(bounds.x1, (wrap + w) / 2, 1e-3);
    // Carets are rounded to whole pixels while layoutRect keeps fractions, so the expected value
    // is rounded here and not above.
    EXPECT_NEAR(centred.caretRect(centred.cursorForPosition(0)).x0, std::round((wrap - w) / 2), 1e-3);
    centred.setAlignment(TextDocument::AlignRight);
    EXPECT_NEAR(centred.layoutRect().x0, wrap - w, 1e-3);
    EXPECT_NEAR(centred.caretRect(centred.cursorAtEnd()).x0, std::round(wrap), 1e-3);
}

TEST(TextLayoutTest, SingleLineModeSetsDocumentLinesSideBySide)
{
    TextDocument doc(KString("ab\ncd"), dejaVu());
    doc.setWrapMode(TextDocument::SingleLine);
    EXPECT_EQ(doc.visualLineCount(), 1);
    EXPECT_EQ(doc.visualLineStart(0), 0);
    // One visual line covers all 5 units, "ab", the line feed and "cd", although the layout holds
    // a record for each document line.
    EXPECT_EQ(doc.visualLineLength(0), 5);
    const auto& lines = doc.layout()->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].line.stringRange().length, 3); // the terminator is kept
    EXPECT_EQ(lines[1].top, 0);
    // The second record starts where the first one ends; the line feed between them adds no width.
    EXPECT_FLOAT_EQ(lines[1].x, lines[0].x + lines[0].width);
    EXPECT_EQ(doc.layoutRect().y1, 14);
    // The caret after the terminator lies in the second record.
    EXPECT_NEAR(doc.caretRect(doc.cursorAtEnd()).x0, std::round(width(u"abcd")), 1e-3);
}

TEST(TextLayoutTest, CaretAndSelectionRectangles)
{
    TextDocument doc(KString("ll oo\nxyz"), dejaVu());
    // Position 5 is the line feed itself, whose caret stands at the end of the visible text.
    for (int p = 0; p <= 5; ++p) {
        KRect caret = doc.caretRect(doc.cursorForPosition(p), 2);
        std::u16string prefix = std::u16string(u"ll oo").substr(0, size_t(p));
        EXPECT_EQ(caret.x0, std::round(width(prefix))) << p;
        EXPECT_EQ(caret.x1, caret.x0 + 2);
        EXPECT_EQ(caret.y0, 0);
        EXPECT_EQ(caret.y1, 14);
    }
    // The second line starts at position 6, so 7 lies just after the x.
    KRect second = doc.caretRect(doc.cursorForPosition(7));
    EXPECT_EQ(second.y0, 14);
    EXPECT_EQ(second.x0, std::round(advance('x')));

    TextCursor same(&doc, 1);
    same.setValues(4, 1, -1);
    KRect one = doc.selectionRect(same);
    EXPECT_EQ(one.x0, std::round(width(u"l")));
    // Within one line the rectangle runs from the caret at one end of the selection to 1 pixel
    // past the caret at the other.
    EXPECT_EQ(one.x1, std::round(width(u"ll o")) + 1);
    EXPECT_EQ(one.y1, 14);
    TextCursor across(&doc, 2);
    across.setValues(2, 8, -1);
    KRect two = doc.selectionRect(across);
    // A selection across lines gives the bounds of the whole layout width, not the exact outline
    // of the selected text.
    EXPECT_EQ(two.x0, doc.layoutRect().x0);
    EXPECT_EQ(two.x1, doc.layoutRect().x1);
    EXPECT_EQ(two.y0, 0);
    EXPECT_EQ(two.y1, 28);
}

TEST(TextLayoutTest, CaretInsideAClusterInterpolates)
{
    // e + combining acute shapes as one glyph for two code units.
    TextDocument doc(utf16(u"e\u0301x"), dejaVu());
    doc.baseline(); // lays out
    const float scale = doc.layout()->scale();
    const TextGlyphRun& run = doc.layout()->lines()[0].line.runAt(0);
    // Three code units give two glyphs, and the second glyph starts at unit 2. Position 1
    // therefore has no glyph of its own, and its caret has to be computed from the cluster's
    // advance.
    ASSERT_EQ(run.glyphCount(), 2);
    EXPECT_EQ(run.stringIndices()[1], 2);
    const double composed = run.glyphAdvance(0).width;
    EXPECT_EQ(doc.caretRect(doc.cursorForPosition(1)).x0, std::round(composed / 2 * scale));
    EXPECT_EQ(doc.caretRect(doc.cursorForPosition(2)).x0, std::round(composed * scale));
    // A hit inside the cluster lands on its start.
    EXPECT_EQ(doc.cursorAt(float(composed * scale * 0.45), 5).position(), 0);
}

TEST(TextLayoutTest, PointsMapToPositions)
{
    // Positions 0 to 2 are abc, 3 and 4 the CR and LF, 5 to 7 def, and 8 is the end of the text.
    TextDocument doc(KString("abc\r\ndef"), dejaVu());
    const double a = advance('a'), b = advance('b');
    // The default mode goes to the nearer edge of a character: 0.4 of its width stays before it,
    // 0.6 goes after it.
    EXPECT_EQ(doc.cursorAt(float(a * 0.4), 5).position(), 0);
    EXPECT_EQ(doc.cursorAt(float(a * 0.6), 5).position(), 1);
    EXPECT_EQ(doc.cursorAt(float(a + b * 0.7), 5, 1).position(), 1); // the character under x
    EXPECT_EQ(doc.cursorAt(500, 5, 1).position(), 3); // past the end: the line end, before CR LF
    EXPECT_EQ(doc.cursorAt(float(a), 5, 2).position(), 3); // the line end, before CR LF
    EXPECT_EQ(doc.cursorAt(500, 5).position(), 3);
    EXPECT_EQ(doc.cursorAt(float(advance('d') * 0.7), 20).position(), 6);

    // Above and below the text.
    EXPECT_EQ(doc.cursorAt(float(a * 1.2), -10).position(), 0);
    // By default a point below the text goes to the end of the document, whatever its x. With the
    // last argument 1, below, the nearest line is searched at that x instead.
    EXPECT_EQ(doc.cursorAt(float(a * 1.2), 100).position(), 8);
    EXPECT_EQ(doc.cursorAt(float(a * 1.2), -10, 0, 1).position(), 1);
    EXPECT_EQ(doc.cursorAt(float(advance('d') * 1.2), 100, 0, 1).position(), 6);
    EXPECT_EQ(doc.cursorAt(_Vector2<float>(float(a * 0.6), 5)).position(), 1);
    TextCursor hit = doc.cursorAt(float(a * 0.6), 5);
    // A hit gives a plain caret: anchor and position agree, so nothing is selected.
    EXPECT_EQ(hit.anchor(), hit.position());
}

TEST(TextLayoutTest, RightToLeftRunsPlaceCaretsFromTheRight)
{
    std::u16string text = u"ab \u05D0\u05D1\u05D2";
    TextDocument doc(utf16(text), dejaVu());
    // Starts beyond any real x so that the first comparison passes.
    float previous = 1e9f;
    // Within the Hebrew word the caret moves left as the position grows.
    for (int p = 3; p <= 5; ++p) {
        float x = doc.caretRect(doc.cursorForPosition(p)).x0;
        EXPECT_LT(x, previous) << p;
        previous = x;
    }
    // The word reads from the right, so the caret before its first letter stands at the right end
    // of the line, while position 2 still follows "ab" on the left.
    EXPECT_EQ(doc.caretRect(doc.cursorForPosition(3)).x0, std::round(width(text)));
    EXPECT_EQ(doc.caretRect(doc.cursorForPosition(2)).x0, std::round(width(u"ab")));
}

namespace {

// An edit lays out again from the text line that holds it: the lines
// before stay, and the result is what a fresh layout of the new text gives.
TEST(TextLayoutTest, EditsLayOutFromTheirLine)
{
    // Three paragraphs of 15 units and a last one of 5, 50 in all. At the width used below each
    // long one wraps into two lines, which makes 3 * 2 + 1 = 7.
    const KString text("aa bb cc dd ee\naa bb cc dd ee\naa bb cc dd ee\naa bb");
    struct Case {
        const char* what;
        int from, to;
        const char* insert;
        size_t kept; // lines kept: two per wrapped paragraph before the edit
    } cases[] = {
        {"typing at the end", 50, 50, "x", 6},
        {"typing in the second paragraph", 17, 17, "yy ", 2},
        {"a line break in the first", 3, 3, "\n", 0},
        {"removing the break before the last", 44, 45, "", 4},
        {"removing the break after the first", 14, 15, "", 0},
        {"a CR before the LF that ends the second", 29, 29, "\r", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextDocument doc(text, dejaVu());
        doc.setWrapMode(TextDocument::WordWrap);
        doc.setWrapWidth(float(width(u"aa bb cc")) + 0.5f);
        // Runs the first pass as well as checking it: without an existing layout the edit would
        // have no lines to keep.
        ASSERT_EQ(doc.visualLineCount(), 7);
        doc.replace(c.from, c.to, KString(c.insert));
        const int count = doc.visualLineCount();
        // Counts the lines before the edited paragraph. Removing the unit at 44 changes the third
        // paragraph, so the 2 * 2 = 4 lines of the first two stay.
        EXPECT_EQ(doc.layout()->keptLines(), c.kept);
        TextDocument fresh(doc.text(), dejaVu());
        fresh.setWrapMode(TextDocument::WordWrap);
        fresh.setWrapWidth(doc.wrapWidth());
        ASSERT_EQ(count, fresh.visualLineCount());
        for (int i = 0; i < count; ++i) {
            const TextLayoutLine& a = doc.layout()->lines()[size_t(i)];
            const TextLayoutLine& b = fresh.layout()->lines()[size_t(i)];
            EXPECT_EQ(a.start, b.start) << i;
            EXPECT_EQ(a.length, b.length) << i;
            EXPECT_EQ(a.endsParagraph, b.endsParagraph) << i;
            EXPECT_EQ(a.top, b.top) << i;
            EXPECT_EQ(a.width, b.width) << i;
        }
        EXPECT_EQ(doc.layoutRect(), fresh.layoutRect());
    }
    // A change of the wrap width lays everything out again.
    TextDocument doc(text, dejaVu());
    doc.setWrapMode(TextDocument::WordWrap);
    doc.setWrapWidth(float(width(u"aa bb cc")) + 0.5f);
    // Lays out once so that the edit and the new width are both pending against an existing
    // layout; the width must win over the reuse.
    doc.visualLineCount();
    doc.replace(50, 50, KString("x"));
    doc.setWrapWidth(0);
    // Unwrapped, the four paragraphs are four lines.
    EXPECT_EQ(doc.visualLineCount(), 4);
    EXPECT_EQ(doc.layout()->keptLines(), 0u);
}

} // namespace

TEST(TextLayoutTest, LineQueriesFollowGlyphStartsAndLineEnds)
{
    // At the face's own size the layout's scale is 1: x values are glyph
    // starts as the runs hold them, and ties are exact.
    TextDocument probe(KString("ab"), dejaVu());
    probe.baseline();
    // The scale is the font size over the face size, so dividing 12 by it gives back the face
    // size: 12 / (12 / 108) = 108 for a face of size 108.
    const float faceSize = 12 / probe.layout()->scale();
    TextDocument doc(KString("ab"), dejaVu(faceSize));
    doc.baseline();
    ASSERT_EQ(doc.layout()->scale(), 1);
    const TextLayoutLine& line = doc.layout()->lines()[0];
    const TextGlyphRun& run = line.line.runAt(0);
    ASSERT_EQ(run.glyphCount(), 2);
    // g1 is where the second glyph starts and end is where the line stops; the cases below place x
    // relative to these two.
    const float g1 = line.x + run.glyphPosition(1).x, end = line.x + line.width;
    struct Case {
        int mode;
        float x;
        int expected;
    };
    // Mode 0 takes the nearest glyph start or the line end. Mode 1 takes the last glyph that
    // starts strictly before x, so x at g1 still gives 0 and g1 + 0.5 gives 1.
    const Case cases[] = {
        {0, g1 * 0.4f, 0}, {0, g1 * 0.6f, 1}, {0, g1 / 2, 0}, // a tie keeps the earlier glyph
        {0, end - (end - g1) * 0.4f, 2}, // nearer the line end than the last glyph
        {0, g1 + (end - g1) / 2, 1}, // a tie with the line end keeps the last glyph
        {1, g1 * 0.4f, 0}, {1, g1, 0}, {1, g1 + 0.5f, 1}, {1, end * 20, 1}, // past the end: the last glyph
        {2, g1 * 0.4f, 2}, {7, g1 * 0.4f, 2}, // other modes: the line end
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc.positionInVisualLine(0, c.x, c.mode), c.expected) << "mode " << c.mode << " at " << c.x;

    // The line end of a line that ends its paragraph steps back over its
    // break: CR LF, a lone LF, and a first line that is only a break.
    const struct {
        const char* text;
        int expected;
    } ends[] = {{"ab\r\ncd", 2}, {"ab\ncd", 2}, {"ab\rcd", 2}, {"\ncd", 0}};
    // A CR LF pair is stepped over as one break, from 4 back to 2, and a line that holds nothing
    // but its break gives its own start.
    for (const auto& e : ends) {
        TextDocument broken(KString(e.text), dejaVu());
        EXPECT_EQ(broken.positionInVisualLine(0, 0, 2), e.expected) << e.text;
    }
    // A line index outside the layout reads the nearest line.
    EXPECT_EQ(doc.positionInVisualLine(5, 0, 2), 2);
    EXPECT_EQ(doc.positionInVisualLine(-3, 0, 2), 2);

    // Carets: a glyph's start, half a two-unit cluster's advance, the end of
    // a line that ends its paragraph (on its break), and an empty line.
    TextDocument cluster(utf16(u"e\u0301x\n\nz"), dejaVu(faceSize));
    cluster.baseline();
    const TextLayoutLine& first = cluster.layout()->lines()[0];
    const TextGlyphRun& composed = first.line.runAt(0);
    // The advance of the accented letter, which covers two units; half of it is the caret between
    // the letter and its mark.
    const double a = composed.glyphAdvance(0).width;
    const struct {
        int position;
        double x;
    } carets[] = {{0, first.x}, {1, first.x + a / 2}, {2, first.x + a}, {3, first.x + first.width}, // on the LF
        {4, cluster.layout()->lines()[1].x + cluster.layout()->lines()[1].width}}; // the empty line
    for (const auto& c : carets)
        EXPECT_EQ(cluster.caretRect(cluster.cursorForPosition(c.position)).x0, std::round(c.x)) << c.position;
}

namespace {

TextFont mono()
{
    return TextFont::lookup(KString("DejaVu Sans Mono"), 16);
}

// A long code line with a combining mark, an emoji and tabs among words.
std::u16string longLine(int units)
{
    const std::u16string words[] = {u"value ", u"+ ", u"caf\u00e9 ", u"e\u0301t\u00e9 ", u"\U0001F600 ", u"\tx, ",
        u"identifier_without_blanks_for_a_while"};
    std::u16string line;
    // 7 * i drops out of the remainder, so the index is (i / 3) % 7: each word comes three times
    // before the next one. The text is the same on every run.
    for (size_t i = 0; int(line.size()) < units; ++i)
        line += words[(i * 7 + i / 3) % 7];
    line.resize(size_t(units));
    // The cut at the requested length can fall inside the emoji's surrogate pair. A high surrogate
    // left alone at the end is replaced, so the text stays valid UTF-16 and keeps its length.
    if ((line.back() & 0xFC00) == 0xD800)
        line.back() = u'x';
    return line;
}

// Glyph starts of the whole line typeset at once: position → x.
std::vector<std::pair<int, double>> wholeLineStarts(const KString& text, TextFont font)
{
    // Goes past the document's layout, which splits long lines into segments, and so gives a
    // reference that has no seams. Positions are in the face's units and still need the layout's
    // scale.
    TextTypesetter typesetter(text, font);
    TextLine line = typesetter.createLine(0, text.length());
    std::vector<std::pair<int, double>> starts;
    for (const TextGlyphRun& run : line.glyphRuns())
        for (int g = 0; g < run.glyphCount(); ++g)
            starts.push_back({run.indices[size_t(g)], run.glyphPositions[size_t(g)].x});
    return starts;
}

void expectSameLayout(TextDocument& doc, TextDocument& fresh)
{
    // Brings both layouts up to date before the records are read. A failed assertion leaves only
    // this helper, and the calling test goes on.
    ASSERT_EQ(doc.visualLineCount(), fresh.visualLineCount());
    EXPECT_EQ(doc.layoutRect(), fresh.layoutRect());
    for (int i = 0; i < doc.visualLineCount(); ++i) {
        const TextLayoutLine& a = doc.layout()->lines()[size_t(i)];
        const TextLayoutLine& b = fresh.layout()->lines()[size_t(i)];
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.length, b.length);
        EXPECT_FLOAT_EQ(a.width, b.width);
    }
    // Every 37th position is sampled, as checking each one in a line of 20000 units would take
    // long.
    for (int p = 0; p <= doc.length(); p += 37)
        EXPECT_EQ(doc.caretRect(doc.cursorForPosition(p)), fresh.caretRect(fresh.cursorForPosition(p))) << p;
    const float height = doc.layout()->lines()[0].height;
    // Half the height of the first line keeps the hits in that line, and the 50 extra pixels also
    // try points past its end.
    for (float x = 0; x < doc.layoutRect().x1 + 50; x += 211.3f)
        EXPECT_EQ(doc.cursorAt(x, height / 2).position(), fresh.cursorAt(x, height / 2).position()) << x;
}

} // namespace

TEST(TextLayoutTest, LongUnwrappedLinesAreShapedInSegmentsCutAfterBlanks)
{
    const KString text = utf16(longLine(20000));
    TextDocument doc(text, mono());
    doc.setWrapMode(TextDocument::NoWrap);
    ASSERT_EQ(doc.visualLineCount(), 1);
    const TextLayoutLine& record = doc.layout()->lines()[0];
    ASSERT_GT(record.segments.size(), 5u);
    // A segmented record has no shaped line of its own; code that reads its glyphs has to go
    // through the segments.
    EXPECT_FALSE(record.line.isValid());
    // Segments have to join up: each starts where the lengths before it add up to, and the total
    // is the text's length.
    int expected = 0;
    for (const TextLayoutSegment& s : record.segments) {
        EXPECT_EQ(s.start, expected);
        EXPECT_LE(s.length, 2 * TextLayout::SegmentLength);
        expected += s.length;
    }
    EXPECT_EQ(expected, text.length());
    // Carets and hits where the whole line typeset at once has its glyphs.
    const float scale = doc.layout()->scale();
    const auto starts = wholeLineStarts(text, mono());
    for (size_t i = 0; i < starts.size(); i += 13) {
        const auto [position, x] = starts[i];
        // One pixel of tolerance allows for the sum of segment widths rounding differently from
        // the line typeset at once.
        EXPECT_NEAR(doc.caretRect(doc.cursorForPosition(position)).x0, std::round(x * scale), 1) << position;
        // One pixel right of the glyph's start is still nearer to that start than to the next one,
        // so the hit returns the same position.
        EXPECT_EQ(doc.cursorAt(float(x * scale) + 1, 5, 0).position(), position) << position;
    }
    TextFont font = mono();
    EXPECT_NEAR(doc.layoutRect().x1, TextTypesetter(text, font).createLine(0, text.length()).width() * scale, 0.5);
}

TEST(TextLayoutTest, EditsInALongLineShapeOnlyTheSegmentsTheyTouch)
{
    // The first long line is 0 to 19999 with its line feed at 20000. The short line starts at
    // 20001 and the second long one at 20012, so an edit at 20020 is 8 units into it.
    const KString text = utf16(longLine(20000) + u"\nshort line\n" + longLine(5000));
    struct Case {
        const char* what;
        int from, to;
        const char* insert;
        bool farSegmentsKept;
    } cases[] = {
        {"typing in the middle", 10000, 10000, "x", true},
        {"a word typed over a blank", 8190, 8191, "word", true},
        {"removing across segments", 4000, 7000, "", true},
        {"typing at the line's start", 0, 0, "(", true},
        {"typing at the line's end", 20000, 20000, "))", true},
        {"a line break in the middle", 10000, 10000, "\n", false},
        {"joining the long line with the next", 20000, 20001, "", false},
        {"typing in the second long line", 20020, 20020, "y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextDocument doc(text, mono());
        doc.setWrapMode(TextDocument::NoWrap);
        doc.visualLineCount();
        // The first and last segments' shaped lines, by the address of their runs.
        const int line = doc.lineOf(c.from);
        const auto& before = doc.layout()->lines()[size_t(line)].segments;
        ASSERT_FALSE(before.empty());
        // The address of the runs identifies a shaped line: a segment carried over keeps it, even
        // if its start moves. Plain addresses are saved because the edit and the next pass can
        // change the segment list that they were read from.
        const void* first = &before.front().line.glyphRuns();
        const void* last = &before.back().line.glyphRuns();
        doc.replace(c.from, c.to, KString(c.insert));
        TextDocument fresh(doc.text(), mono());
        fresh.setWrapMode(TextDocument::NoWrap);
        expectSameLayout(doc, fresh);
        const auto& after = doc.layout()->lines()[size_t(line)].segments;
        if (c.farSegmentsKept) {
            ASSERT_FALSE(after.empty());
            // The first segment has to be the same object unless the edit begins within 3000 units
            // of the line's start, where it may be the one that was touched. The next check does
            // the same for the last segment and the line's end.
            EXPECT_TRUE(&after.front().line.glyphRuns() == first || c.from - doc.lineStart(line) < 3000);
            EXPECT_TRUE(
                &after.back().line.glyphRuns() == last || doc.lineStart(line) + doc.lineLength(line) - c.to < 3000);
        }
    }
    // Keys typed one by one and taken back, with a pass after each.
    TextDocument doc(text, mono());
    doc.setWrapMode(TextDocument::NoWrap);
    // Each key is followed by a layout pass, so every edit builds on segments that earlier edits
    // left behind. Every ninth key is a blank, which gives the segments places to be cut.
    for (int i = 0; i < 300; ++i) {
        doc.replace(9000 + i, 9000 + i, KString(i % 9 == 0 ? " " : "k"));
        doc.visualLineCount();
    }
    // Takes back 200 units from a fixed place, so the text ends up 100 units longer than at the
    // start.
    for (int i = 0; i < 200; ++i) {
        doc.remove(9100, 9101);
        doc.visualLineCount();
    }
    TextDocument fresh(doc.text(), mono());
    fresh.setWrapMode(TextDocument::NoWrap);
    expectSameLayout(doc, fresh);
    // Segments do not shrink edit by edit.
    for (const TextLayoutSegment& s : doc.layout()->lines()[0].segments)
        EXPECT_GE(s.length, TextLayout::SegmentLength / 2);
}

TEST(TextLayoutTest, UnwrappedEditsLayOutOnlyTheLinesTheyReach)
{
    // Seven lines, starting at 0, 11, 24, 30, 42, 43 and 49, with every kind of break: LF, CR LF,
    // a lone CR and an empty line.
    const KString text("first line\nsecond line\r\nthird\rfourth line\n\nsixth\nlast");
    // The offsets of an edit refer to the text as the edits before it in the same case left it.
    struct Edit {
        int from, to;
        const char* insert;
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits; // before one pass
        // Lines kept on both sides of the edit. Removing units 5 to 27 touches the first three
        // lines and leaves 4; edits in the first and fourth lines are treated as one stretch, so
        // only the last 3 stay.
        size_t kept;
    } cases[] = {
        {"typing in the second line", {{13, 13, "xy"}}, 6},
        {"typing at the end", {{53, 53, "!"}}, 6},
        {"typing at the start", {{0, 0, "("}}, 6},
        {"a line break in the third", {{27, 27, "\n"}}, 6},
        {"removing the break after the first", {{10, 11, ""}}, 5},
        {"an LF after the lone CR", {{30, 30, "\n"}}, 6},
        {"a CR before the LF that ends the first", {{10, 10, "\r"}}, 6},
        {"a removal across three lines", {{5, 28, "-"}}, 4},
        {"typing on the empty line", {{42, 42, "fifth"}}, 6},
        {"two edits in different lines", {{2, 2, "a"}, {40, 41, "B"}}, 3},
        {"a typed line then its removal", {{11, 11, "new\n"}, {11, 15, ""}}, 7},
        {"the whole text replaced", {{0, 53, "other"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextDocument doc(text, dejaVu());
        doc.setWrapMode(TextDocument::NoWrap);
        // The first pass has to be done before the edits, and no query may come between them, so
        // that a single pass takes in all the edits of a case.
        ASSERT_EQ(doc.visualLineCount(), 7);
        for (const Edit& e : c.edits)
            doc.replace(e.from, e.to, KString(e.insert));
        TextDocument fresh(doc.text(), dejaVu());
        fresh.setWrapMode(TextDocument::NoWrap);
        expectSameLayout(doc, fresh);
        // Read after the comparison, whose queries run the pass that sets this count.
        EXPECT_EQ(doc.layout()->keptLines(), c.kept);
        for (int i = 0; i < doc.visualLineCount(); ++i) {
            const TextLayoutLine& a = doc.layout()->lines()[size_t(i)];
            const TextLayoutLine& b = fresh.layout()->lines()[size_t(i)];
            EXPECT_EQ(a.endsParagraph, b.endsParagraph) << i;
            // Lines kept after the edit may have moved in the text and down the page, so their
            // tops and baselines have to match the fresh layout too.
            EXPECT_EQ(a.top, b.top) << i;
            EXPECT_EQ(a.baseline, b.baseline) << i;
        }
    }
}
