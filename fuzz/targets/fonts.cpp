// Font bytes and side files as a project font folder meets them: the first
// byte picks the input's form, the rest is the input.
//   0 a font file: scanned in a folder, its names looked up, faces made
//     (vector and bitmap), glyph records and glyph lookups touched
//   1 the text of a ".kivometa" side file (readNoAscentPad)
//   2 a side file and a font: a 16-bit side-file length, the side file, then
//     the font, scanned together

#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/text/platform/text_font.h"
#include "core/text/platform/text_font_path.h"
#include "support/fuzz_support.h"

#include <cstdio>
#include <memory>
#include <string>

using KivoFuzz::check;

namespace {

std::string g_emptyConfig;

// A folder of one file, "font.ttf", whose content is the input.
class OneFontDrive : public FS::Drive {
public:
    OneFontDrive(const KString& font, const KString& side) : FS::Drive(0), m_font(font), m_side(side) { }

    PackFile::Content file(const KString& path) override
    {
        PackFile::Content content;
        if (path != "font.ttf" || m_font.isEmpty())
            return content;
        content.appendSection(0, m_font);
        if (!m_side.isNull())
            content.appendSection(6, m_side);
        return content;
    }
    std::vector<KString> entryList(const KString&, unsigned) override { return {KString("font.ttf")}; }
    bool isDir(const KString& path) override { return path.isEmpty(); }

private:
    KString m_font;
    KString m_side;
};

void scan(const KString& font, const KString& side)
{
    // No installed fonts: the cache knows only the folder and the built-ins.
    TextGlyphCache cache(g_emptyConfig);
    auto* drive = new OneFontDrive(font, side);
    cache.addFontPath(FS::Path(drive, KString()));
    drive->release();
    const std::shared_ptr<TextGlyphCache::FontPath>& path = cache.fontPaths().front();
    for (const KString& name : path->fontNames()) {
        for (bool bitmap : {false, true}) {
            TextGlyphCache::LookupResult result = cache.findFace(name, bitmap, nullptr, bitmap ? 30 : 12);
            check(result.face != nullptr, "a lookup always gives a face");
            if (!result.found)
                continue;
            TextGlyphCache::Face* face = result.face;
            check(face->glyph(face->glyphCount) == nullptr, "no record past the glyph count");
            if (face->glyphCount)
                check(face->glyph(face->glyphCount - 1)->face == face, "records point at their face");
            for (uint32_t c : {0x30u, 0x41u, 0x2026u, 0x1F600u, 0x10FFFDu}) {
                const uint16_t glyph = face->glyphForCharacter(c);
                check(glyph == 0 || glyph < face->glyphCount, "a character's glyph is within the glyph count");
            }
            TextFont text(12, 0, face);
            (void)text.ascent();
            (void)text.lineHeight();
            (void)face->truncationToken();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    g_emptyConfig = "/tmp/kivo_fuzz_fonts.conf";
    if (FILE* file = std::fopen(g_emptyConfig.c_str(), "w")) {
        std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", file);
        std::fclose(file);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    switch (mode % 3) {
    case 0:
        scan(KivoFuzz::bytes(data, size), KString());
        break;
    case 1:
        (void)TextGlyphCache::readNoAscentPad(KivoFuzz::utf8(data, size));
        break;
    default: {
        if (size < 2)
            return 0;
        size_t sideLength = size_t(data[0] | (data[1] << 8));
        data += 2;
        size -= 2;
        if (sideLength > size)
            sideLength = size;
        scan(KivoFuzz::bytes(data + sideLength, size - sideLength), KivoFuzz::utf8(data, sideLength));
        break;
    }
    }
    return 0;
}
