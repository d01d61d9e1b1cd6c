/*
 * Checks which face, size, tracking and fallback a font name leads to, through both TextGlyphCache
 * and TextFont. Built-in names resolve to embedded faces by id, installed names to faces made from
 * the system's fonts, and a LookupContext can add text styles, folders and flags that alter the
 * result. Most checks compare Face pointers, because a cache must return the same face for equal
 * requests. The tests share the global cache; those that add a folder or set the GPU quirk build a
 * cache of their own, so that no state leaks into the others.
 */
#include "core/text/platform/embedded_fonts.h"
#include "core/text/platform/text_font.h"
#include "core/text/platform/text_font_path.h"

#include "support/font_files.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <limits>

namespace {

using Context = TextGlyphCache::LookupContext;

// Faces made by one test stay in this cache for the next, so a test may compare pointers but must
// not assume that a face is new.
TextGlyphCache& cache()
{
    return TextGlyphCache::global();
}

const char* const kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

} // namespace

TEST(FontLookupTest, BuiltinNamesChooseTheirIdsAndSanFranciscoTracking)
{
    // The plain San Francisco name changes from id 15 to id 9 exactly at size 20: 19.9 still takes
    // the text cut. Its tracking depends on the size as well, from 41 at 7 down to -25 at 19.9,
    // then 19 at 20 and 0 at 80. The Roboto names have one id each and no tracking.
    const struct {
        const char* name;
        float size;
        int id;
        float tracking;
    } cases[] = {
        {"San Francisco", 19.9f, 15, -25},
        {"San Francisco", 20, 9, 19},
        {"San Francisco", 13, 15, -6},
        {"San Francisco", 7, 15, 41},
        {"San Francisco", 80, 9, 0},
        {"San Francisco Light", 12, 13, 0},
        {"San Francisco Light", 24, 8, 16},
        {"San Francisco Semibold", 30, 11, 13},
        {"San Francisco Bold Italic", 40, 22, 11},
        {"Roboto", 12, 2, 0},
        {"Roboto Light Italic", 30, 1, 0},
        {"Roboto Bold", 12, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.size));
        TextGlyphCache::LookupResult result = cache().lookup(KString(c.name), c.size);
        EXPECT_TRUE(result.found);
        ASSERT_NE(result.face, nullptr);
        EXPECT_EQ(result.face, cache().embeddedFace(c.id));
        EXPECT_EQ(result.tracking, c.tracking);
        // The result keeps the requested size, while the shared face stays at its own size of 108
        // with outlines at 864, eight times that. Text is scaled from there, so one face serves
        // all sizes.
        EXPECT_EQ(result.size, c.size);
        EXPECT_EQ(result.face->vector, 1);
        EXPECT_EQ(result.face->size, 108);
        EXPECT_EQ(result.face->outlineSize, 864);
    }
    // The built-in files are the Debian stand-ins.
    EXPECT_EQ(cache().embeddedFace(15)->ftFace()->family_name, std::string("Inter"));
    EXPECT_EQ(cache().embeddedFace(9)->ftFace()->family_name, std::string("Inter Display"));
    EXPECT_EQ(cache().embeddedFace(2)->ftFace()->family_name, std::string("Roboto"));
    for (int id = 0; id < EmbeddedFonts::count; ++id)
        EXPECT_NE(cache().embeddedFace(id), nullptr) << id;
    // An id outside the table gives null on either side, so callers may pass one without checking
    // it first.
    EXPECT_EQ(cache().embeddedFace(25), nullptr);
    EXPECT_EQ(cache().embeddedFace(-1), nullptr);
}

TEST(FontLookupTest, ItalicsAndTheDisplayCutBorrowSymbolsFromTheUprightTextCut)
{
    TextGlyphCache::Face* upright = cache().lookup(KString("San Francisco"), 12).face;
    // Both sizes give id 16: the regular italic has no separate display cut, and its symbols come
    // from the upright text cut even at 40.
    for (float size : {12.f, 40.f}) {
        TextGlyphCache::LookupResult italic = cache().lookup(KString("San Francisco Italic"), size);
        EXPECT_EQ(italic.face, cache().embeddedFace(16));
        EXPECT_EQ(italic.face->fallbackFace, upright);
    }
    EXPECT_EQ(cache().embeddedFace(10)->fallbackFace, cache().lookup(KString("San Francisco Medium"), 12).face);
    // The Light display cut falls back to the Light text cut, so the weight is kept. The text cut
    // in turn falls back to the symbol face, which makes a chain of two steps.
    EXPECT_EQ(cache().embeddedFace(8)->fallbackFace, cache().embeddedFace(13));
    // The upright text cuts reach the symbol face; Roboto has no fallback.
    ASSERT_NE(upright->fallbackFace, nullptr);
    EXPECT_EQ(upright->fallbackFace, cache().embeddedFace(21)->fallbackFace);
    // 0x100000 is the code point of the first Apple symbol. Glyph 0 means that a face lacks the
    // character, so the text cut must report 0 for the search to move on to its fallback.
    EXPECT_NE(upright->fallbackFace->glyphForCharacter(0x100000), 0);
    EXPECT_EQ(upright->glyphForCharacter(0x100000), 0);
    EXPECT_EQ(cache().embeddedFace(2)->fallbackFace, nullptr);
}

TEST(FontLookupTest, UnknownAndInternalNamesGiveTheDefaultFace)
{
    TextGlyphCache::Face* standard = cache().defaultFace(12);
    ASSERT_EQ(standard, cache().embeddedFace(15));
    // The default face follows the San Francisco rule, with the display cut from size 20.
    EXPECT_EQ(cache().defaultFace(20), cache().embeddedFace(9));

    bool found = false;
    TextFont empty = TextFont::lookup(KString(), 12, &found);
    // An empty name counts as found and gets San Francisco with its tracking, 0 at 12 and 6 at 11.
    // An unknown name gets the same face but reports false, so the caller has something to draw
    // with either way.
    EXPECT_TRUE(found);
    EXPECT_EQ(empty.face(), standard);
    EXPECT_EQ(empty.tracking, 0);
    EXPECT_EQ(TextFont::lookup(KString(), 11).tracking, 6);
    TextFont unknown = TextFont::lookup(KString("No Such Font"), 12, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(unknown.face(), standard);

    // Names with '$' only where the context allows them.
    EXPECT_EQ(TextFont::lookup(KString("$MaterialDesignIcons"), 12, &found).face(), standard);
    EXPECT_FALSE(found);
    // Having a context is not enough: without the InternalNames flag the name stays unknown.
    Context plain;
    plain.flags = Context::AvenirSubstitution;
    EXPECT_EQ(TextFont::lookup(KString("$MaterialDesignIcons"), &plain, 12, &found).face(), standard);
    EXPECT_FALSE(found);
    Context internal;
    internal.flags = Context::InternalNames;
    EXPECT_EQ(
        TextFont::lookup(KString("$MaterialDesignIcons"), &internal, 12, &found).face(), cache().embeddedFace(23));
    EXPECT_TRUE(found);
    EXPECT_EQ(
        TextFont::lookup(KString("$MaterialDesignSymbols"), &internal, 12, &found).face(), cache().embeddedFace(24));
    // Names are exact.
    EXPECT_FALSE(cache().lookup(KString("san francisco"), 12).found);
}

TEST(FontLookupTest, TextStylesGiveFontSizeAndColour)
{
    const Color colour = Color::fromArgb(0xFF336699);
    // The fields are style name, font name, colour and size. Title appears twice on purpose: the
    // first match wins, so the results below are Roboto Bold at 28, not Roboto at 50.
    std::vector<TextGlyphCache::TextStyle> styles = {
        {KString("Caption"), KString(), Color(), 9},
        {KString("Title"), KString("Roboto Bold"), colour, 28},
        {KString("Title"), KString("Roboto"), Color(), 50},
    };
    Context context;
    context.textStyles = &styles;
    // A size of 0 or less asks for the style's own size, here 28 and for Caption 9. A positive
    // size such as 14 replaces it but leaves the style's font as it is.
    TextFont title = TextFont::lookup(KString("Title"), &context, 0);
    EXPECT_EQ(title.face(), cache().embeddedFace(6));
    EXPECT_EQ(title.size, 28);
    EXPECT_EQ(title.colour, colour);
    TextFont sized = TextFont::lookup(KString("Title"), &context, 14);
    EXPECT_EQ(sized.size, 14);
    EXPECT_EQ(sized.face(), cache().embeddedFace(6));
    // A style without font name is the default face at its size.
    TextFont caption = TextFont::lookup(KString("Caption"), &context, -1);
    EXPECT_EQ(caption.size, 9);
    EXPECT_EQ(caption.face(), cache().embeddedFace(15));
    // Without the context Title is an unknown font name, no style supplies a size, and 0 becomes
    // 12.
    EXPECT_EQ(TextFont::lookup(KString("Title"), 0).size, 12);
}

TEST(FontLookupTest, InstalledFontsShareOneVectorFaceOrGetBitmapFacesPerSize)
{
    TextGlyphCache::Face* at12 = cache().lookup(KString("DejaVu Sans"), 12).face;
    ASSERT_NE(at12, nullptr);
    EXPECT_EQ(at12->vector, 1);
    EXPECT_EQ(cache().lookup(KString("DejaVu Sans"), 40).face, at12);
    // The PostScript name reaches the same face as the display name.
    EXPECT_EQ(cache().lookup(KString("DejaVuSans"), 40).face, at12);

    // Passing true asks for a bitmap face. Its glyphs fit one size, so 12 and 40 need two faces,
    // and neither has an outline size.
    TextGlyphCache::Face* bitmap12 = cache().findFace(KString("DejaVu Sans"), true, nullptr, 12).face;
    TextGlyphCache::Face* bitmap40 = cache().findFace(KString("DejaVu Sans"), true, nullptr, 40).face;
    ASSERT_NE(bitmap12, nullptr);
    ASSERT_NE(bitmap40, nullptr);
    EXPECT_NE(bitmap12, bitmap40);
    EXPECT_EQ(bitmap12->vector, 0);
    EXPECT_EQ(bitmap12->size, 12);
    EXPECT_EQ(bitmap40->size, 40);
    EXPECT_EQ(bitmap12->outlineSize, 0);
    EXPECT_EQ(cache().findFace(KString("DejaVu Sans"), true, nullptr, 40).face, bitmap40);
    // Moves from one bitmap face to its sibling at another size and finds the one made above
    // instead of making a second.
    EXPECT_EQ(cache().faceForSize(bitmap12, 0, 40), bitmap40);

    // Any size a program writes makes a face without overflow.
    for (float size : {1e30f, std::numeric_limits<float>::infinity(), 0.001f}) {
        TextGlyphCache::Face* odd = cache().findFace(KString("DejaVu Sans"), true, nullptr, size).face;
        ASSERT_NE(odd, nullptr);
        // The odd size is kept as it is, even infinity, but values calculated from it, such as the
        // pad, must stay finite.
        EXPECT_EQ(odd->size, size);
        EXPECT_TRUE(std::isfinite(odd->ascentPad));
    }
    // NaN never equals itself, so it could not be found again as a size. It is replaced by 12,
    // which leads to the face made above.
    EXPECT_EQ(cache().findFace(KString("DejaVu Sans"), true, nullptr, std::nanf("")).face, bitmap12);

    // The option follows the context's flag only on GPUs with the quirk.
    Context bitmapContext;
    bitmapContext.flags = Context::BitmapGlyphs;
    EXPECT_EQ(cache().lookup(KString("DejaVu Sans"), &bitmapContext, 12).face, at12);
    TextGlyphCache quirky;
    quirky.setGpuQuirk(true);
    TextGlyphCache::Face* quirk12 = quirky.lookup(KString("DejaVu Sans"), &bitmapContext, 12).face;
    ASSERT_NE(quirk12, nullptr);
    EXPECT_EQ(quirk12->vector, 0);
    EXPECT_EQ(quirk12->size, 12);
    // The quirk alone changes nothing: a bitmap face needs both the quirk on the cache and the
    // flag in the context.
    EXPECT_EQ(quirky.lookup(KString("DejaVu Sans"), 12).face->vector, 1);
    // Built-in faces stay vector faces.
    EXPECT_EQ(quirky.lookup(KString("Roboto"), &bitmapContext, 12).face->vector, 1);
}

TEST(FontLookupTest, ColourFontsAreBitmapFacesAtTheirStrikeSize)
{
    // Sizes below and above 160 all give the one face of size 160, and the drawing code has to
    // scale it. strikeSize() tells the size of the images in the file, while the metrics are
    // already converted to 160.
    for (float size : {30.f, 12.f, 200.f}) {
        TextGlyphCache::LookupResult emoji = cache().lookup(KString("Noto Color Emoji"), size);
        ASSERT_TRUE(emoji.found);
        ASSERT_NE(emoji.face, nullptr);
        EXPECT_EQ(emoji.face->vector, 0);
        EXPECT_EQ(emoji.face->colour, 1);
        EXPECT_EQ(emoji.face->size, 160);
        EXPECT_EQ(emoji.face->outlineSize, 0);
        EXPECT_GT(emoji.face->strikeSize(), 0);
        // Metrics are the strike's, scaled to 160.
        EXPECT_GT(emoji.face->ascent(), 100);
        EXPECT_LT(emoji.face->ascent(), 200);
        EXPECT_NE(emoji.face->glyphForCharacter(0x1F600), 0);
        EXPECT_EQ(cache().faceForSize(emoji.face, 0, size), emoji.face);
    }
}

TEST(FontLookupTest, TheAppleEmojiNameTakesTheNearestStrikeAbove)
{
    // A copy of Noto Color Emoji whose names say AppleColorEmoji.
    const std::string folder = KivoTest::scratchFolder("emoji");
    KivoTest::writeBytes(folder + "/emoji.ttf",
        KivoTest::renamedFont(KivoTest::readBytes("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"),
            "AppleColorEmoji", "Regular", "Apple Color Emoji", "AppleColorEmoji"));
    auto* drive = new KivoTest::FontFolderDrive(folder);
    TextGlyphCache own;
    own.addFontPath(FS::Path(drive, KString()));
    // The cache's folder path holds its own reference to the drive, so the lookups after this
    // release still work.
    drive->release();
    TextGlyphCache::Face* at30 = own.lookup(KString("AppleColorEmoji"), 30).face;
    ASSERT_NE(at30, nullptr);
    EXPECT_EQ(at30->name, KString("AppleColorEmoji"));
    EXPECT_EQ(at30->colour, 1);
    // Under this name a request takes the next size up: 27, 30 and 31 all give 32. Above the
    // largest there is nothing to round up to, so 170 gives 160.
    EXPECT_EQ(at30->size, 32);
    EXPECT_EQ(own.lookup(KString("AppleColorEmoji Regular"), 27).face, at30);
    TextGlyphCache::Face* at170 = own.lookup(KString("AppleColorEmoji"), 170).face;
    EXPECT_EQ(at170->size, 160);
    EXPECT_NE(at170, at30);
    EXPECT_EQ(own.faceForSize(at30, 0, 170), at170);
    EXPECT_EQ(own.faceForSize(at30, 0, 31), at30);
}

TEST(FontLookupTest, AvenirNamesOfAFolderGetTheSanFranciscoFallbackOnlyWithTheFlag)
{
    const std::string folder = KivoTest::scratchFolder("avenir");
    KivoTest::writeBytes(folder + "/avenir.ttf",
        KivoTest::renamedFont(
            KivoTest::readBytes(kRoboto), "Avenir Next", "Demi Bold", "Avenir Next Demi Bold", "AvenirNext-DemiBold"));
    auto* drive = new KivoTest::FontFolderDrive(folder);
    TextGlyphCache own;
    // makeFontPath() does not add the folder to the cache's own list. The font can be reached only
    // through contexts that name these paths, as the last check of this test confirms.
    std::vector<std::shared_ptr<TextGlyphCache::FontPath>> paths = {own.makeFontPath(FS::Path(drive, KString()))};
    drive->release();
    ASSERT_EQ(paths[0]->fontNames().size(), 1u);

    Context avenir;
    avenir.flags = Context::AvenirSubstitution;
    avenir.fontPaths = &paths;
    Context plain;
    plain.fontPaths = &paths;
    TextGlyphCache::LookupResult substituted = own.lookup(KString("Avenir Next Demi Bold"), &avenir, 12);
    TextGlyphCache::LookupResult direct = own.lookup(KString("Avenir Next Demi Bold"), &plain, 12);
    ASSERT_TRUE(substituted.found);
    ASSERT_TRUE(direct.found);
    ASSERT_NE(substituted.face, nullptr);
    ASSERT_NE(direct.face, nullptr);
    // The fallback is stored in the face, so one file needs two faces here, one with San Francisco
    // Medium behind it and one without. A single shared face would carry the substitution into
    // lookups that did not ask for it.
    EXPECT_NE(substituted.face, direct.face);
    EXPECT_EQ(substituted.face->fallbackFace, own.lookup(KString("San Francisco Medium"), 12).face);
    EXPECT_EQ(direct.face->fallbackFace, nullptr);
    EXPECT_EQ(substituted.face->name, KString("Avenir Next Demi Bold"));
    EXPECT_EQ(substituted.tracking, 0);
    // Both stay in the font's list.
    EXPECT_EQ(own.lookup(KString("Avenir Next Demi Bold"), &avenir, 30).face, substituted.face);
    EXPECT_EQ(own.lookup(KString("Avenir Next Demi Bold"), &plain, 30).face, direct.face);
    // Without the folder the name is unknown.
    EXPECT_FALSE(own.lookup(KString("Avenir Next Demi Bold"), 12).found);
}

TEST(FontLookupTest, FractionalSizesLieBetweenTheRoundedMetrics)
{
    TextGlyphCache::Face* face = cache().lookup(KString("San Francisco"), 12).face;
    const float at12 = TextFont(12, 0, face).ascent();
    const float at13 = TextFont(13, 0, face).ascent();
    // The metric is rounded up at the whole sizes on either side, and 12.5 gets their mean.
    // Rounding ascent * 12.5 / 108 itself would make it jump between sizes.
    EXPECT_FLOAT_EQ(TextFont(12.5f, 0, face).ascent(), (at12 + at13) / 2);
    EXPECT_EQ(at12, std::ceil(face->ascent() * 12 / 108));
}

TEST(FontLookupTest, GlyphRecordsEndAtTheGlyphCount)
{
    for (int id : {2, 15, 23, 24}) {
        TextGlyphCache::Face* face = cache().embeddedFace(id);
        ASSERT_NE(face, nullptr);
        // More than one glyph is needed so that the first and the last record are different ones.
        ASSERT_GT(face->glyphCount, 1u);
        EXPECT_EQ(face->glyph(0)->face, face);
        EXPECT_EQ(face->glyph(face->glyphCount - 1)->face, face);
        // Valid indices run from 0 to glyphCount - 1. The count itself and the largest 32-bit
        // value both give null, so an index from elsewhere cannot reach past the records. An
        // unknown glyph name gives 0, the missing glyph.
        EXPECT_EQ(face->glyph(face->glyphCount), nullptr);
        EXPECT_EQ(face->glyph(0xFFFFFFFFu), nullptr);
        EXPECT_EQ(face->glyphWithName(KString("no.such.glyph")), 0);
    }
}

TEST(FontLookupTest, DamagedEmbeddedRecordsAreNeverFonts)
{
    const EmbeddedFonts::Record& real = EmbeddedFonts::records[15];
    // The cases below cut and alter a compressed stream, so they need a record that is stored
    // smaller than its full size.
    ASSERT_LT(real.storedSize, real.fullSize); // stored compressed
    ASSERT_NE(EmbeddedFonts::decode(real), nullptr);
    EXPECT_EQ(EmbeddedFonts::decode(real)->size(), real.fullSize);

    // A writable copy, as the embedded data is const. The record built from it only points at
    // these bytes, so the string has to outlive the loop.
    std::string damaged(reinterpret_cast<const char*>(real.data), real.storedSize);
    // Exclusive or with a value other than zero always changes the byte, whatever it was.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5A);
    const auto* bytes = reinterpret_cast<const unsigned char*>(damaged.data());
    // The decoded length has to equal fullSize exactly, so one byte too few or too many is
    // refused. The case with fullSize + 7 claims more bytes than the array holds, so it has to be
    // refused from the sizes, before any reading.
    const struct {
        EmbeddedFonts::Record record;
        const char* what;
    } cases[] = {
        {{bytes, real.storedSize, real.fullSize}, "a flipped byte"},
        {{real.data, real.storedSize, real.fullSize - 1}, "a full size too small"},
        {{real.data, real.storedSize, real.fullSize + 1}, "a full size too large"},
        {{real.data, real.storedSize / 2, real.fullSize}, "a cut stream"},
        {{real.data, real.storedSize, 0}, "no full size"},
        {{real.data, real.fullSize + 7, real.fullSize}, "stored bytes longer than the file"},
        {{nullptr, 10, 20}, "no data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmbeddedFonts::decode(c.record), nullptr) << c.what;
    EXPECT_EQ(EmbeddedFonts::file(EmbeddedFonts::count), nullptr);
}
