/*
 * Checks the tables that turn symbol names into code points, and that the faces can draw what the
 * tables promise. A name goes through find() to a row, the row's code point to a glyph in a face,
 * and for Apple symbols that face is the fallback behind the San Francisco text cut. The last
 * tests follow a symbol through typesetting and check the colours of symbol layers.
 */
#include "core/string/kstring_ref.h"
#include "core/text/platform/symbol_name_table.h"
#include "core/text/platform/text_line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The flag is needed for names that start with '$'; other names work with it as well. Size 12
// selects the text cut of San Francisco, whose direct fallback is the symbol face.
TextGlyphCache::Face* face(const char* name)
{
    TextGlyphCache::LookupContext internal;
    internal.flags = TextGlyphCache::LookupContext::InternalNames;
    return TextGlyphCache::global().lookup(KString(name), &internal, 12).face;
}

} // namespace

TEST(SymbolNameTableTest, TheThreeFindFormsAgree)
{
    const KString utf16 = KString::fromUtf16(u"3d_rotation");
    const KString text("zoom_out_map");
    const SymbolName* rotation = MaterialIconNames.find(utf16);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->codePoint, 0xE84D);
    EXPECT_EQ(rotation->layers, nullptr);
    EXPECT_EQ(MaterialIconNames.find(KStringRef(text))->codePoint, 0xE56B);
    // A length of -1 means up to the terminating zero. With an explicit length the rest is
    // ignored: the first 12 characters of "zoom_out_map_extra" are "zoom_out_map".
    EXPECT_EQ(MaterialIconNames.find("zoom_out_map", -1), MaterialIconNames.find(text));
    EXPECT_EQ(MaterialIconNames.find("zoom_out_map_extra", 12), MaterialIconNames.find(text));
    const KString longer("xx3d_rotationyy");
    // Offset 2 and length 11 cut "3d_rotation" out of the longer string, so find() must respect
    // the bounds of the reference.
    EXPECT_EQ(MaterialIconNames.find(KStringRef(&longer, 2, 11)), rotation);

    // Exact, case-sensitive, whole names.
    EXPECT_EQ(MaterialIconNames.find(KString("3D_rotation")), nullptr);
    // A shorter name has its own row and is not taken as the start of "zoom_out_map", which has
    // 0xE56B.
    EXPECT_EQ(MaterialIconNames.find("zoom_out", 8)->codePoint, 0xE900);
    EXPECT_EQ(MaterialIconNames.find("", -1), nullptr);
    EXPECT_EQ(MaterialIconNames.find(nullptr, -1), nullptr);
    EXPECT_EQ(AppleSymbolNames.find("Applelogo", -1), nullptr);

    // A name of one table only.
    EXPECT_NE(MaterialDesignIconNames.find("account", -1), nullptr);
    EXPECT_EQ(MaterialIconNames.find("account", -1), nullptr);
    EXPECT_NE(AppleSymbolNames.find("square.and.arrow.up", -1), nullptr);
    EXPECT_EQ(MaterialIconNames.find("square.and.arrow.up", -1), nullptr);
    EXPECT_EQ(AppleSymbolNames.rows[0].codePoint, 0x100000);
    // The expected value grows with the table: each added row moves applelogo's code point up by
    // one.
    EXPECT_EQ(AppleSymbolNames.find("applelogo", -1)->codePoint, 0x100000 + AppleSymbolNames.count - 1);
    EXPECT_EQ(MaterialDesignIconNames.rows[0].codePoint, 0xF002);
}

TEST(SymbolNameTableTest, EveryRowHasAGlyphAndNamesAndCodePointsAreUnique)
{
    const struct {
        const SymbolNameTable* table;
        const char* faceName;
        // A lower bound, so that a table that lost most of its rows fails although the remaining
        // ones are valid.
        int64_t minimumRows;
    } tables[] = {
        {&MaterialIconNames, "$MaterialDesignSymbols", 2000},
        {&MaterialDesignIconNames, "$MaterialDesignIcons", 1600},
        {&AppleSymbolNames, "San Francisco", 200},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.faceName);
        TextGlyphCache::Face* f = face(t.faceName);
        ASSERT_NE(f, nullptr);
        // Apple symbols are served by the symbol face behind the text cut.
        if (t.table == &AppleSymbolNames)
            f = f->fallbackFace;
        ASSERT_NE(f, nullptr);
        EXPECT_GE(t.table->count, t.minimumRows);
        std::set<std::string> names;
        std::set<int64_t> codePoints;
        for (int64_t i = 0; i < t.table->count; ++i) {
            const SymbolName& row = t.table->rows[i];
            // Built with the row's own length, so a wrong length shows up as a wrong or repeated
            // name.
            const std::string name(row.name, size_t(row.length));
            // insert() reports false in second when the value is already there, which makes each
            // duplicate fail with its name.
            EXPECT_TRUE(names.insert(name).second) << name;
            EXPECT_TRUE(codePoints.insert(row.codePoint).second) << name;
            EXPECT_LT(row.codePoint, 0x110000);
            EXPECT_NE(f->glyphForCharacter(uint32_t(row.codePoint)), 0) << name;
        }
    }
    // The Apple map points at the glyph of the Material icon it names.
    const int64_t share = AppleSymbolNames.find("square.and.arrow.up", -1)->codePoint;
    EXPECT_EQ(
        appleSymbolMaterialCodePoint(uint32_t(share)), uint32_t(MaterialIconNames.find("ios_share", -1)->codePoint));
    // The symbol face and the Material face give the same glyph index for this symbol, each
    // through its own code point.
    EXPECT_EQ(face("San Francisco")->fallbackFace->glyphForCharacter(uint32_t(share)),
        face("$MaterialDesignSymbols")->glyphForCharacter(0xE6B8));
    // One past the last symbol, and a code point that is not an Apple one, both give 0 for no
    // match.
    EXPECT_EQ(appleSymbolMaterialCodePoint(uint32_t(0x100000 + AppleSymbolNames.count)), 0u);
    EXPECT_EQ(appleSymbolMaterialCodePoint(0xE84D), 0u);
}

TEST(SymbolNameTableTest, SymbolsInTextTakeTheSymbolFaceThroughTheFallbacks)
{
    const uint32_t pencil = uint32_t(AppleSymbolNames.find("pencil", -1)->codePoint);
    // Writes the code point as a surrogate pair. 0xD7C0 is 0xD800 less 0x40, which takes off the
    // 0x10000 that UTF-16 subtracts: 0x100000 gives 0xDBC0 and 0xDC00.
    const char16_t units[] = {u'a', char16_t(0xD7C0 + (pencil >> 10)), char16_t(0xDC00 | (pencil & 0x3FF)), 0};
    for (const char* name : {"San Francisco", "San Francisco Italic", "San Francisco Bold"}) {
        SCOPED_TRACE(name);
        TextFont font = TextFont::lookup(KString(name), 30);
        TextTypesetter typesetter(KString::fromUtf16(units), font);
        // Three units are two characters. The letter stays in the text face and the pair goes to
        // the symbol face, hence two runs, the second with a single glyph.
        TextLine line = typesetter.createLine(0, 3);
        ASSERT_EQ(line.runCount(), 2);
        TextGlyphCache::Face* symbols = line.runAt(1).face;
        ASSERT_NE(symbols, nullptr);
        EXPECT_EQ(symbols, face("San Francisco")->fallbackFace);
        ASSERT_EQ(line.runAt(1).glyphCount(), 1);
        EXPECT_NE(line.runAt(1).glyphIds[0], 0);
    }
}

TEST(SymbolNameTableTest, LayerColours)
{
    EXPECT_EQ(symbolLayerColor(0), Color(0xff000000u));
    EXPECT_EQ(symbolLayerColor(2), Color::parse("Apple.Label"));
    EXPECT_TRUE(symbolLayerColor(1).isPaletteColor());
    // Layers 3 to 10 are checked at both ends and share one colour. Indices outside 0 to 11 give
    // the zero colour.
    EXPECT_EQ(symbolLayerColor(3), symbolLayerColor(10));
    EXPECT_EQ(symbolLayerColor(11), Color::parse("white"));
    EXPECT_EQ(symbolLayerColor(12), Color(0));
    EXPECT_EQ(symbolLayerColor(-1), Color(0));
}
