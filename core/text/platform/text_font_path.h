#pragma once

#include "core/eventloop/delegate.h"
#include "core/fs/path.h"
#include "core/text/platform/text_glyph_cache.h"

#include <memory>
#include <vector>

// A watched project font folder. Its fonts are published under family + " "
// + style and family + "-" + style (and the family alone for "Regular"); a
// rescan that changes the name map emits TextGlyphCache::fontsChanged and
// then changed. Folders are shared: the cache's list, contexts and editors
// hold them; the watcher lives as long as the folder.
class TextGlyphCache::FontPath : public std::enable_shared_from_this<TextGlyphCache::FontPath> {
public:
    FontPath(TextGlyphCache* cache, const FS::Path& folder);
    ~FontPath();
    FontPath(const FontPath&) = delete;
    FontPath& operator=(const FontPath&) = delete;

    const FS::Path& folder() const { return m_folder; }
    // The primary names of the folder's fonts.
    std::vector<KString> fontNames() const;
    // The font file key of a published name; empty when unknown.
    KString fileKey(const KString& fontName) const;
    void rescan();

    delegate<void()> changed;

private:
    friend class TextGlyphCache;
    TextGlyphCache* m_cache;
    FS::Path m_folder;
    bool m_watching = false;
    NameSet m_primaryNames;
    NameMap m_names;
};
