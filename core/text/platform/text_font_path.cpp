/*
 * Publishes the fonts of a folder by mapping their names to content keys. The constructor
 * registers the folder with the cache, starts a watcher where the drive supports it and scans; the
 * destructor removes both registrations. Each later scan rebuilds the maps from nothing and sends
 * signals only if the result differs.
 */
#include "core/text/platform/text_font_path.h"

#include "core/eventloop/event_loop.h"
#include "core/string/kstring_ref.h"

namespace {

void rescanWatched(FS::Drive*, KString, void* fontPath)
{
    static_cast<TextGlyphCache::FontPath*>(fontPath)->rescan();
}

} // namespace

TextGlyphCache::FontPath::FontPath(TextGlyphCache* cache, const FS::Path& folder) : m_cache(cache), m_folder(folder)
{
    if (m_cache)
        m_cache->rememberFontPath(this);
    if (m_folder.drive() && (m_folder.drive()->flags() & FS::Drive::CanWatch)) {
        // The watcher holds a raw pointer to this object, so the destructor has to remove it with
        // the same loop, function and pointer.
        m_folder.addWatcher(FS::Watcher{EventLoop::mainLoop(), rescanWatched, this});
        m_watching = true;
    }
    rescan();
}

TextGlyphCache::FontPath::~FontPath()
{
    if (m_watching)
        m_folder.removeWatcher(FS::Watcher{EventLoop::mainLoop(), rescanWatched, this});
    if (m_cache)
        m_cache->forgetFontPath(this);
    changed.clear();
}

std::vector<KString> TextGlyphCache::FontPath::fontNames() const
{
    return std::vector<KString>(m_primaryNames.begin(), m_primaryNames.end());
}

KString TextGlyphCache::FontPath::fileKey(const KString& fontName) const
{
    auto it = m_names.find(fontName);
    return it == m_names.end() ? KString() : it->second;
}

void TextGlyphCache::FontPath::rescan()
{
    TextGlyphCache::NameMap old = std::move(m_names);
    // A moved-from map has no guaranteed content, so it is cleared before it is filled again.
    m_names.clear();
    m_primaryNames.clear();
    FS::Drive* drive = m_folder.drive();
    if (drive && m_cache) {
        for (const FS::Path& path : m_folder.entries(FS::Drive::Files)) {
            const KString fileName = path.fileName();
            const int dot = fileName.lastIndexOf(KChar('.'));
            if (dot < 0)
                continue;
            const KString extension = fileName.mid(dot + 1);
            if (extension != "ttf" && extension != "otf")
                continue;
            const KString key = drive->contentMd5(path.path());
            if (key.isEmpty())
                continue;
            const TextGlyphCache::FontFile* file = m_cache->loadFontFile(key, path);
            if (file->names.empty())
                continue;
            const PackFile::Content content = path.file();
            const KStringRef side = content.entry(6);
            if (!side.isEmpty() && TextGlyphCache::readNoAscentPad(side.toString()))
                m_cache->setNoAscentPad(key);
            m_primaryNames.insert(file->names.front());
            // emplace keeps an existing entry, so when two files publish one name, the first file
            // listed wins.
            for (const KString& name : file->names)
                m_names.emplace(name, key);
        }
    }
    // Equal sizes plus every new pair found in the old map mean equal maps. Changed font data
    // under the same names counts as a difference, because its MD5 key changes.
    bool differs = old.size() != m_names.size();
    for (auto it = m_names.begin(); !differs && it != m_names.end(); ++it) {
        auto before = old.find(it->first);
        differs = before == old.end() || before->second != it->second;
    }
    if (differs) {
        // A handler may drop the last reference to this folder.
        const std::shared_ptr<FontPath> keep = weak_from_this().lock();
        TextGlyphCache::fontsChanged().emit();
        if (keep)
            changed.emit();
    }
}
