/*
 * Reads the font table of a module image into text styles and offers them, with the folders added
 * later, as one lookup context. The constructor points that context at the two member vectors, so
 * a folder added afterwards shows up in it without further work.
 */
#include "vm/object/module_fonts.h"

#include "core/color/color.h"

#include <cstring>

namespace {

uint64_t wordAt(const char* image, uint64_t offset)
{
    uint64_t word;
    std::memcpy(&word, image + offset, 8);
    return word;
}

// A string the header check found in the image; empty for a null word.
KString textAt(const char* image, uint64_t word)
{
    // The low two bits of a word are not part of the offset, so a value below 4 names no string.
    if (word < 4)
        return KString();
    KString text = *reinterpret_cast<const KString*>(image + (word & ~uint64_t(3)));
    text.ensureOwned();
    return text;
}

} // namespace

ModuleFonts::ModuleFonts(const char* image, size_t size)
{
    m_lookup.textStyles = &m_styles;
    m_lookup.fontPaths = &m_folders;
    // The header check refused a table that leaves the image.
    if (!image || size < 56)
        return;
    // The count at 40 and the table word at 48 end at byte 56, hence the size test above.
    uint32_t count;
    std::memcpy(&count, image + 40, 4);
    const uint64_t table = wordAt(image, 48) & ~uint64_t(3);
    if (count == 0 || table < 4)
        return;
    m_styles.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // A row is 32 bytes: name at 0, font name at 8, colour at 16, size at 24. Row 2 starts at
        // table + 64.
        const uint64_t at = table + uint64_t(i) * 32;
        TextGlyphCache::TextStyle style;
        style.name = textAt(image, wordAt(image, at));
        style.fontName = textAt(image, wordAt(image, at + 8));
        style.colour = Color(wordAt(image, at + 16));
        std::memcpy(&style.size, image + at + 24, sizeof style.size);
        m_styles.push_back(std::move(style));
    }
}

void ModuleFonts::addFolder(std::shared_ptr<TextGlyphCache::FontPath> folder)
{
    if (folder)
        m_folders.push_back(std::move(folder));
}

const TextGlyphCache::TextStyle* ModuleFonts::style(const KString& name) const
{
    // The first of several equal names wins.
    for (const TextGlyphCache::TextStyle& entry : m_styles) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

const TextGlyphCache::LookupContext* ModuleFonts::lookup() const
{
    if (m_styles.empty() && m_folders.empty() && m_lookup.flags == 0)
        return nullptr;
    return &m_lookup;
}
