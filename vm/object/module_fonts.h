#pragma once

#include "core/text/platform/text_glyph_cache.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What the contexts of one module bring to font lookups: the text styles of
// the module's font table (the project style's fonts), the font folders its
// host hands it (searched before the glyph cache's own) and the lookup flags
// (TextGlyphCache::LookupContext: 2 Avenir names on San Francisco faces, 4
// names that begin with '$', 8 bitmap glyphs). Every context of a module
// shares them. Set up by the host before contexts are made; read on the
// main thread.
class ModuleFonts {
public:
    // The text styles of the font table of a checked module image.
    ModuleFonts(const char* image, size_t size);
    ModuleFonts(const ModuleFonts&) = delete;
    ModuleFonts& operator=(const ModuleFonts&) = delete;

    void addFolder(std::shared_ptr<TextGlyphCache::FontPath> folder);
    void setFlags(int32_t flags) { m_lookup.flags = flags; }
    int32_t flags() const { return m_lookup.flags; }
    const std::vector<TextGlyphCache::TextStyle>& textStyles() const { return m_styles; }
    const std::vector<std::shared_ptr<TextGlyphCache::FontPath>>& folders() const { return m_folders; }
    // The style of that name, or null.
    const TextGlyphCache::TextStyle* style(const KString& name) const;

    // The lookup context, or null when the module brings nothing.
    const TextGlyphCache::LookupContext* lookup() const;

private:
    std::vector<TextGlyphCache::TextStyle> m_styles;
    std::vector<std::shared_ptr<TextGlyphCache::FontPath>> m_folders;
    TextGlyphCache::LookupContext m_lookup;
};
