/*
 * Typesets short strings in DejaVu faces and checks the resulting lines against advances read
 * directly from the font file through FreeType. A typesetter is built from a string and a font,
 * and it hands out lines by start and length. Its truncated and justified calls take such a line
 * and return another, and each line exposes glyph runs with positions, advances and string
 * indices. Expected widths come from the font data rather than from fixed numbers. The faces come
 * from a shared cache, so a test that alters one has to restore it.
 */
#include "core/text/platform/text_line.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <string>

namespace {

TextFont dejaVu(float size = 12, float tracking = 0)
{
    TextFont font = TextFont::lookup(KString("DejaVu Sans"), size);
    font.tracking = tracking;
    return font;
}

// The advance of a character straight from the font file, in pixels at the
// face's nominal size (108).
double fontAdvance(TextGlyphCache::Face* face, char16_t c)
{
    // FT_LOAD_NO_SCALE leaves horiAdvance in font units, which is why the result is multiplied by
    // the pixel size and divided by units_per_EM. The glyph slot holds one glyph at a time, so it
    // is read right after the load.
    FT_Face ft = face->ftFace();
    FT_Load_Glyph(ft, FT_Get_Char_Index(ft, c), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    return double(ft->glyph->metrics.horiAdvance) * face->size / ft->units_per_EM;
}

// Adds one advance per UTF-16 unit with no kerning, so the text must not hold surrogate pairs.
double fontWidth(TextGlyphCache::Face* face, const std::u16string& text)
{
    double w = 0;
    for (char16_t c : text)
        w += fontAdvance(face, c);
    return w;
}

KString utf16(const std::u16string& text)
{
    return KString::fromUtf16(text.data(), int(text.size()));
}

} // namespace

TEST(TextLineTest, LineWidthIsTheSumOfTheFontsAdvances)
{
    TextFont font = dejaVu();
    TextTypesetter typesetter(KString("ll oo"), font);
    TextLine line = typesetter.createLine(0, 5);
    ASSERT_TRUE(line.isValid());
    EXPECT_EQ(line.font(), font.face());
    EXPECT_NEAR(line.width(), fontWidth(font.face(), u"ll oo"), 1e-3);
    ASSERT_EQ(line.runCount(), 1);
    const TextGlyphRun& run = line.runAt(0);
    EXPECT_EQ(run.glyphCount(), 5);
    EXPECT_EQ(run.stringRange().location, 0);
    EXPECT_EQ(run.stringRange().length, 5);
    EXPECT_EQ(run.glyphs()[0], font.face()->glyphForCharacter('l'));
    // Glyph 2 is the blank, so its x is the sum of the two l advances before it.
    EXPECT_NEAR(run.glyphPosition(2).x, 2 * fontAdvance(font.face(), 'l'), 1e-3);
    EXPECT_EQ(run.stringIndices()[4], 4);
    EXPECT_EQ(typesetter.runFont(run), font.face());

    EXPECT_EQ(typesetter.createLine(0, 0).width(), 0);
    // The range 3 to 12 runs past the five characters and gives an invalid line, while the empty
    // range above is simply 0 wide.
    EXPECT_FALSE(typesetter.createLine(3, 9).isValid());
}

TEST(TextLineTest, LetterSpacingBecomesKerningInFaceUnits)
{
    TextFont plain = dejaVu();
    TextFont spaced = dejaVu(12, 150);
    TextTypesetter a(KString("oooo"), plain);
    TextTypesetter b(KString("oooo"), spaced);
    EXPECT_EQ(a.kerning(), 0);
    // 150 thousandths, scaled by 4/3, of the face's 108 pixels.
    EXPECT_FLOAT_EQ(b.kerning(), 150.f * (108 * 4) / 3000);
    // Kerning is added after every glyph, the last one included: four letters gain 4 * 21.6 = 86.4
    // pixels, not three gaps' worth.
    EXPECT_NEAR(b.createLine(0, 4).width() - a.createLine(0, 4).width(), 4 * b.kerning(), 1e-3);
}

TEST(TextLineTest, SuggestedBreaksFollowWordsThenClusters)
{
    TextFont font = dejaVu();
    TextGlyphCache::Face* face = font.face();
    KString text("hello world foo\nbar");
    TextTypesetter typesetter(text, font);
    const double helloWorld = fontWidth(face, u"hello world");
    // The blank after "world" hangs: it counts in the break, not the width.
    EXPECT_EQ(typesetter.suggestLineBreak(0, helloWorld + 1), 12);
    // One pixel short of "world", the break falls back to the end of "hello ", which is 6
    // characters with its blank.
    EXPECT_EQ(typesetter.suggestLineBreak(0, helloWorld - 1), 6);
    // A hard break ends the suggestion after the terminator.
    EXPECT_EQ(typesetter.suggestLineBreak(0, 1e6), 16);
    // The result is a length counted from the start index, not an end index: "bar" starts at 16
    // and gives 3.
    EXPECT_EQ(typesetter.suggestLineBreak(16, 1e6), 3);

    // Too narrow for any word: whole characters, and at least one.
    const double l = fontAdvance(face, 'l');
    TextTypesetter word(KString("llllllllll"), font);
    EXPECT_EQ(word.suggestLineBreak(0, 3.5 * l), 3);
    EXPECT_EQ(word.suggestLineBreak(0, 0.1), 1);
    EXPECT_EQ(word.suggestLineBreak(8, 1e6), 2);

    // A combining mark stays with its letter.
    TextTypesetter marks(utf16(u"e\u0301e\u0301e\u0301"), font);
    // Lengths count UTF-16 units, so the letter and its mark make 2 even when neither fits.
    EXPECT_EQ(marks.suggestLineBreak(0, 0.1), 2);
}

TEST(TextLineTest, TruncationEndsInTheFacesEllipsis)
{
    TextFont font = dejaVu();
    TextGlyphCache::Face* face = font.face();
    TextTypesetter typesetter(KString("hello wonderful world"), font);
    TextLine line = typesetter.createLine(0, 21);
    // The spare pixel absorbs rounding yet leaves no room for a further letter, so the cut has to
    // come after "hello wo".
    const double limit = fontWidth(face, u"hello wo\u2026") + 1;
    TextLine cut = typesetter.truncated(line, limit);
    ASSERT_TRUE(cut.isValid());
    EXPECT_LE(cut.width(), limit);
    const TextGlyphRun& last = cut.runAt(cut.runCount() - 1);
    EXPECT_EQ(last.glyphs()[last.glyphCount() - 1], face->glyphForCharacter(0x2026));
    EXPECT_NEAR(cut.width(), fontWidth(face, u"hello wo\u2026"), 1e-3);
    // Blanks before the ellipsis are dropped.
    TextLine shorter = typesetter.truncated(line, fontWidth(face, u"hello \u2026") + 1);
    // The limit has room for "hello " and the ellipsis, but the cut line is narrower than that by
    // one blank.
    EXPECT_NEAR(shorter.width(), fontWidth(face, u"hello\u2026"), 1e-3);

    const TextLine& token = face->truncationToken();
    // Equal addresses show that the face keeps one token line and returns a reference to it,
    // rather than building one per call.
    EXPECT_EQ(&token, &face->truncationToken());
    EXPECT_NEAR(token.width(), fontAdvance(face, 0x2026), 1e-3);

    EXPECT_EQ(typesetter.truncated(line, 1e6).width(), line.width());
    // A width that cannot hold even the ellipsis gives an invalid line, so callers must check
    // isValid before using the result.
    EXPECT_FALSE(typesetter.truncated(line, token.width() / 2).isValid());
}

TEST(TextLineTest, JustificationStretchesInnerBlanks)
{
    TextFont font = dejaVu();
    TextTypesetter typesetter(KString("aa bb cc "), font);
    TextLine line = typesetter.createLine(0, 9);
    TextLine wide = typesetter.justified(line, line.width() + 20);
    EXPECT_NEAR(wide.width(), line.width() + 20, 1e-3);
    const TextGlyphRun& run = wide.runAt(0);
    // Two inner blanks take 10 each; the trailing blank takes nothing.
    EXPECT_NEAR(run.glyphPosition(6).x - line.runAt(0).glyphPosition(6).x, 20, 1e-3);
    EXPECT_NEAR(run.glyphAdvance(8).width, line.runAt(0).glyphAdvance(8).width, 1e-6);
    // Justifying never shrinks: a target below the natural width leaves the width as it was.
    EXPECT_EQ(typesetter.justified(line, line.width() - 5).width(), line.width());
    TextTypesetter solid(KString("abc"), font);
    TextLine noBlank = solid.createLine(0, 3);
    // With no blank to stretch, the line keeps its width however large the target.
    EXPECT_EQ(solid.justified(noBlank, 500).width(), noBlank.width());
}

TEST(TextLineTest, RightToLeftRunsComeInVisualOrder)
{
    TextFont font = dejaVu();
    // "ab " Hebrew alef bet gimel " cd"
    std::u16string text = u"ab \u05D0\u05D1\u05D2 cd";
    TextTypesetter typesetter(utf16(text), font);
    TextLine line = typesetter.createLine(0, int(text.size()));
    ASSERT_EQ(line.runCount(), 3);
    EXPECT_FALSE(line.runAt(0).rightToLeft);
    const TextGlyphRun& hebrew = line.runAt(1);
    EXPECT_TRUE(hebrew.rightToLeft);
    ASSERT_EQ(hebrew.glyphCount(), 3);
    // Gimel is drawn first (leftmost), alef last.
    EXPECT_EQ(hebrew.stringIndices()[0], 5);
    EXPECT_EQ(hebrew.stringIndices()[2], 3);
    EXPECT_LT(hebrew.glyphPosition(0).x, hebrew.glyphPosition(2).x);
    EXPECT_NEAR(line.width(), fontWidth(font.face(), text), 1e-3);
}

TEST(TextLineTest, MissingCharactersComeFromAFallbackFace)
{
    TextFont serif = TextFont::lookup(KString("DejaVu Serif"), 12);
    TextGlyphCache::Face* face = serif.face();
    ASSERT_NE(face, nullptr);
    TextGlyphCache::Face* symbols = TextGlyphCache::global().lookup(KString("DejaVu Sans"), 12).face;
    // Private-use characters of plane 15 go to the face's fallback face.
    face->fallbackFace = symbols;
    std::u16string text = u"a\U000F0041b";
    TextTypesetter typesetter(utf16(text), serif);
    // The private-use character is a surrogate pair, so the text is 4 units long and the middle
    // run covers units 1 and 2.
    TextLine line = typesetter.createLine(0, 4);
    // The face outlives this test, so the fallback is cleared before the first ASSERT that could
    // return early. The finished line already holds its face pointers.
    face->fallbackFace = nullptr;
    ASSERT_EQ(line.runCount(), 3);
    EXPECT_EQ(line.runAt(0).face, face);
    EXPECT_EQ(line.runAt(1).face, symbols);
    EXPECT_EQ(line.runAt(1).stringRange().location, 1);
    EXPECT_EQ(line.runAt(1).stringRange().length, 2);
    EXPECT_EQ(line.runAt(2).face, face);
}
