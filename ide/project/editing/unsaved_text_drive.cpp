/*
 * Puts a fixed set of UTF-8 texts in front of another drive. Questions about one file's size,
 * hash, existence or raw bytes look in the map first and go to the inner drive only when the path
 * has no entry; listings, watchers and pack contents go straight through. The constructor fills
 * the map and nothing changes it afterwards, so lookups take no lock. Where there is no inner
 * drive, the forwarding methods answer with an empty, zero, false or null value.
 */
#include "ide/project/editing/unsaved_text_drive.h"

namespace {

std::string key(const KString& path)
{
    return path.toUtf8().toStdString();
}

} // namespace

KivoUnsavedTextDrive::KivoUnsavedTextDrive(FS::Drive* inner, const std::vector<std::pair<FS::Path, KString>>& texts)
    : FS::Drive(inner ? inner->flags() : 0), m_inner(inner)
{
    // This reference keeps the inner drive alive until the destructor gives it back.
    if (m_inner)
        m_inner->retain();
    for (const auto& [path, text] : texts) {
        KString bytes = text.toUtf8();
        bytes.ensureOwned();
        // Only the path is the key, not the drive it came with; a path given twice keeps the later
        // text.
        m_texts[key(path.path())] = bytes;
    }
}

KivoUnsavedTextDrive::~KivoUnsavedTextDrive()
{
    if (m_inner)
        m_inner->release();
}

// The pointer leads into the map and stays good as long as this drive does. An emptied editor
// still has an entry, so it yields a pointer to an empty text, not null, and the file on disk
// stays hidden.
const KString* KivoUnsavedTextDrive::unsaved(const KString& path) const
{
    if (m_texts.empty())
        return nullptr;
    const auto found = m_texts.find(key(path));
    return found == m_texts.end() ? nullptr : &found->second;
}

KString KivoUnsavedTextDrive::root()
{
    return m_inner ? m_inner->root() : KString();
}

KString KivoUnsavedTextDrive::md5(const KString& path)
{
    if (const KString* text = unsaved(path))
        return text->md5();
    return m_inner ? m_inner->md5(path) : KString();
}

uint32_t KivoUnsavedTextDrive::fileSize(const KString& path)
{
    // Counts UTF-8 bytes, not characters: a text of one "é" has size 2.
    if (const KString* text = unsaved(path))
        return uint32_t(text->length());
    return m_inner ? m_inner->fileSize(path) : 0;
}

bool KivoUnsavedTextDrive::rawFileExists(const KString& path)
{
    // True even when the inner drive has no such file, for instance one deleted while its editor
    // was open.
    if (unsaved(path))
        return true;
    return m_inner && m_inner->rawFileExists(path);
}

KString KivoUnsavedTextDrive::rawFile(const KString& path)
{
    if (const KString* text = unsaved(path))
        return *text;
    return m_inner ? m_inner->rawFile(path) : KString();
}

std::optional<FS::FileStamp> KivoUnsavedTextDrive::stamp(const KString& path)
{
    if (unsaved(path) || !m_inner)
        return std::nullopt;
    return m_inner->stamp(path);
}

KResult<void> KivoUnsavedTextDrive::tryWriteRawFile(const KString& path, const KString& data)
{
    // Builds only read; a write would bypass the editor that holds the file.
    return FS::Drive::tryWriteRawFile(path, data);
}

KString KivoUnsavedTextDrive::contentMd5(const KString& path)
{
    return m_inner ? m_inner->contentMd5(path) : KString();
}

PackFile::Content KivoUnsavedTextDrive::file(const KString& path)
{
    return m_inner ? m_inner->file(path) : PackFile::Content();
}

void KivoUnsavedTextDrive::remoteFile(const KString& path, EventLoop* loop,
    std::function<void(const PackFile::Content&)> onContent, std::function<void(float)> onProgress)
{
    // Without an inner drive the content callback runs before this call returns, and progress is
    // not told.
    if (m_inner)
        m_inner->remoteFile(path, loop, std::move(onContent), std::move(onProgress));
    else if (onContent)
        onContent(PackFile::Content());
}

std::vector<KString> KivoUnsavedTextDrive::entryList(const KString& path, unsigned flags)
{
    return m_inner ? m_inner->entryList(path, flags) : std::vector<KString>();
}

std::vector<FS::Drive::Entry> KivoUnsavedTextDrive::entryListWithKinds(const KString& path, unsigned flags)
{
    return m_inner ? m_inner->entryListWithKinds(path, flags) : std::vector<Entry>();
}

bool KivoUnsavedTextDrive::isDir(const KString& path)
{
    return !unsaved(path) && m_inner && m_inner->isDir(path);
}

std::vector<KString> KivoUnsavedTextDrive::sourceFiles(const KString& path)
{
    return m_inner ? m_inner->sourceFiles(path) : std::vector<KString>();
}

std::vector<KString> KivoUnsavedTextDrive::pathFiles(const KString& path)
{
    return m_inner ? m_inner->pathFiles(path) : std::vector<KString>();
}

void KivoUnsavedTextDrive::addWatcher(const KString& path, const FS::Watcher& watcher)
{
    if (m_inner)
        m_inner->addWatcher(path, watcher);
}

void KivoUnsavedTextDrive::removeWatcher(const KString& path, const FS::Watcher& watcher)
{
    if (m_inner)
        m_inner->removeWatcher(path, watcher);
}

std::unique_ptr<FS::ChangeNotices> KivoUnsavedTextDrive::followChanges(const std::vector<KString>& paths)
{
    return m_inner ? m_inner->followChanges(paths) : nullptr;
}

bool KivoUnsavedTextDrive::changesSince(FS::ChangeNotices& notices, std::vector<KString>& paths)
{
    if (!m_inner || !m_inner->changesSince(notices, paths))
        return false;
    // Added on each successful call, whether or not the inner drive saw a change, so a path may be
    // listed twice.
    for (const auto& [path, text] : m_texts)
        paths.push_back(KString::fromUtf8(path.data(), int(path.size())));
    return true;
}
