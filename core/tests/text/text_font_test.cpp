#include "core/text/platform/text_font.h"

#include <gtest/gtest.h>

#include <cmath>

// DejaVu Sans (fonts-dejavu-core): 2048 units per em, hhea ascender 1901,
// descender -483, line gap 0, OS/2 capital height 1493.
namespace {
constexpr float kEm = 2048, kAscender = 1901, kDescender = 483, kCapHeight = 1493;
}

TEST(TextFontTest, InstalledFontsResolveByEachOfTheirNames)
{
    TextGlyphCache& cache = TextGlyphCache::global();
    TextGlyphCache::LookupResult byFamily = cache.lookup(KString("DejaVu Sans"), 14);
    ASSERT_TRUE(byFamily.found);
    ASSERT_NE(byFamily.face, nullptr);
    EXPECT_EQ(byFamily.face->name, KString("DejaVuSans"));
    EXPECT_EQ(byFamily.size, 14);
    EXPECT_EQ(byFamily.face->vector, 1);
    EXPECT_EQ(byFamily.face->size, 108);
    EXPECT_EQ(byFamily.face->outlineSize, 864);

    // One vector face per font, whatever the size or the name used.
    EXPECT_EQ(cache.lookup(KString("DejaVuSans"), 30).face, byFamily.face);
    EXPECT_EQ(cache.faceByPostScriptName(KString("DejaVuSans"), 0, 9), byFamily.face);
    EXPECT_EQ(cache.faceForSize(byFamily.face, 0, 40), byFamily.face);

    TextGlyphCache::Face* bold = cache.faceByPostScriptName(KString("DejaVuSans-Bold"), 0, 12);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(bold, byFamily.face);
    EXPECT_EQ(cache.lookup(KString("DejaVu Sans Bold"), 12).face, bold);

    EXPECT_EQ(cache.faceByPostScriptName(KString("NoSuchFont-Regular"), 0, 12), nullptr);
    TextGlyphCache::LookupResult unknown = cache.lookup(KString("No Such Font"), 0);
    EXPECT_FALSE(unknown.found);
    EXPECT_EQ(unknown.size, 12);
    EXPECT_EQ(unknown.face, cache.defaultFace(12));
    EXPECT_TRUE(cache.lookup(KString(), 12).found);
}

TEST(TextFontTest, FaceMetricsComeFromTheFont)
{
    TextGlyphCache::Face* face = TextGlyphCache::global().lookup(KString("DejaVu Sans"), 12).face;
    ASSERT_NE(face, nullptr);
    // The ascent pad: the grid-fitted line height at 864 (1006 pixels) less
    // the exact one (1005.75), scaled to the face's 108.
    EXPECT_FLOAT_EQ(face->ascentPad, (1006 - (kAscender + kDescender) * 864 / kEm) * 108 / 864);
    EXPECT_FLOAT_EQ(face->ascent(), kAscender * 108 / kEm + face->ascentPad);
    EXPECT_FLOAT_EQ(face->descent(), kDescender * 108 / kEm);
    EXPECT_FLOAT_EQ(face->leading(), 0);
    EXPECT_FLOAT_EQ(face->capHeight(), kCapHeight * 108 / kEm);
    EXPECT_NE(face->glyphForCharacter('A'), 0);
    EXPECT_NE(face->glyphForCharacter(0x2026), 0);
    EXPECT_EQ(face->glyphForCharacter(0x10FFFD), 0);
    EXPECT_GT(face->glyphCount, 1000u);
}

TEST(TextFontTest, ScaledMetricsRoundUpAndInterpolateFractionalSizes)
{
    bool found = false;
    TextFont font = TextFont::lookup(KString("DejaVu Sans"), 12, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(font.ascent(), 12); // 11.14 up
    EXPECT_EQ(font.lineHeight(), 14); // 13.97 up
    EXPECT_EQ(font.capHeight(), 9); // 8.75 up
    TextFont thirteen(13, 0, font.face());
    EXPECT_EQ(thirteen.lineHeight(), 16); // 15.13 up
    TextFont between(12.5f, 0, font.face());
    EXPECT_FLOAT_EQ(between.lineHeight(), 15);
    EXPECT_FLOAT_EQ(between.ascent(), 12.5f); // 12 and 13 (12.07 up)

    // Fonts compare by face and size only.
    TextFont spaced(12, 150, font.face());
    EXPECT_EQ(spaced, font);
    EXPECT_NE(thirteen, font);

    TextFont unresolved(11);
    EXPECT_EQ(unresolved.face(), TextGlyphCache::global().defaultFace(11));
    EXPECT_EQ(unresolved.fontFace, unresolved.face());
}

TEST(TextFontTest, ColourStrikeSizes)
{
    EXPECT_EQ(TextGlyphCache::emojiStrikeSize(20, KString("AppleColorEmoji")), 26);
    EXPECT_EQ(TextGlyphCache::emojiStrikeSize(16, KString("AppleColorEmoji")), 16);
    EXPECT_EQ(TextGlyphCache::emojiStrikeSize(400, KString("AppleColorEmoji")), 160);
    EXPECT_EQ(TextGlyphCache::emojiStrikeSize(12, KString("NotoColorEmoji")), 160);
}

// The record's rounding with a face of base size 100, ascent 77, descent
// 23, leading 2 and cap height 53.
TEST(TextFontTest, TheRecordsMetricsRoundAtWholeSizesAndInterpolateBetween)
{
    struct Case {
        float size;
        float baseline, capHeight, lineHeight;
    };
    const Case cases[] = {
        {12, 10, 7, 13},
        {13, 11, 7, 14},
        {12.5f, 10.5f, 7, 13.5f},
        {12.25f, 10.25f, 7, 13.25f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextFont::scaledMetric(77, c.size, 100), c.baseline) << c.size;
        EXPECT_EQ(TextFont::scaledMetric(53, c.size, 100), c.capHeight) << c.size;
        EXPECT_EQ(TextFont::scaledLineHeight(77, 23, 2, c.size, 100), c.lineHeight) << c.size;
    }
    // A negative leading counts as 0; sizes that are not usable give 0.
    EXPECT_EQ(TextFont::scaledLineHeight(77, 23, -5, 12, 100), 12);
    EXPECT_EQ(TextFont::scaledMetric(77, NAN, 100), 0);
    EXPECT_EQ(TextFont::scaledLineHeight(77, 23, 2, INFINITY, 100), 0);
    EXPECT_EQ(TextFont::scaledMetric(77, 12, 0), 0);
}

TEST(TextFontTest, TheRecordOfAFaceAndItsComparison)
{
    TextGlyphCache::Face* face = TextGlyphCache::global().defaultFace(12);
    ASSERT_NE(face, nullptr);
    const TextFont own = TextFont::fromFace(face);
    EXPECT_EQ(own.size, face->size);
    EXPECT_EQ(own.tracking, 0);
    EXPECT_EQ(own.colour.value(), 0u);
    EXPECT_EQ(own.fontFace, face);

    // A null face resolves to the default face at the size and keeps it.
    TextFont unresolved(12);
    EXPECT_NE(unresolved, TextFont(12, 0, face)); // compared as stored
    EXPECT_EQ(unresolved.fontName(), face->name);
    EXPECT_EQ(unresolved.fontFace, face);
    // Tracking and colour do not count.
    TextFont tracked(12, 50, face);
    tracked.colour = Color::fromArgb(0xFF112233);
    EXPECT_EQ(tracked, TextFont(12, 0, face));
    EXPECT_NE(TextFont(NAN, 0, face), TextFont(NAN, 0, face));
    EXPECT_EQ(TextFont(NAN, 0, face).lineHeight(), 0);
}
