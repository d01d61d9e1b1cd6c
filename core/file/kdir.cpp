/*
 * Holds a folder as path text and turns it into system bytes for each call; nothing is cached, so
 * answers follow the disk. Moving with cd or cdUp edits only the text, and the creating methods
 * that take a name do so on a copy, leaving this object where it was. Listing reads the folder
 * once and asks for an entry's kind only when the filter depends on it.
 */
#include "core/file/kdir.h"

#include "core/file/kfile.h"
#include "core/file/platform/file_manager.h"
#include "core/fs/kurl.h"
#include "core/fs/path.h"
#include "core/fs/platform/user_folders.h"

#include <dirent.h>
#include <string>

bool KDir::exists() const
{
    return KFile::isDir(m_path);
}

bool KDir::isReadable() const
{
    // Opening the folder is the test itself, so a plain file or a folder without read permission
    // answers false.
    std::string bytes;
    if (!KFile::systemPath(KUrl::absoluteUncleaned(m_path), bytes))
        return false;
    DIR* dir = opendir(bytes.c_str());
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

void KDir::cd(const KString& name)
{
    // The name is joined even when it starts with a slash, so it cannot replace the path: "/a" and
    // "/b" are joined as "/a//b" before cleaning. Whether the result exists is not checked.
    m_path = FS::cleanPath(KUrl::absoluteUncleaned(m_path) + KString::fromLiteral("/") + name, 0);
}

void KDir::cdUp()
{
    m_path = FS::cleanPath(KUrl::absoluteUncleaned(m_path) + KString::fromLiteral("/.."), 0);
}

KString KDir::absolutePath() const
{
    return KUrl::absolute(m_path);
}

bool KDir::mkpath() const
{
    return makePath(m_path);
}

bool KDir::mkpath(const KString& name) const
{
    KDir copy = *this;
    copy.cd(name);
    return copy.mkpath();
}

bool KDir::mkdir(const KString& name) const
{
    KDir copy = *this;
    copy.cd(name);
    std::string bytes;
    return KFile::systemPath(copy.m_path, bytes) && Platform::FileManager::createDirectory(bytes, false);
}

std::vector<KString> KDir::entryList(unsigned filter) const
{
    bool noLinks = true;
    return entryList(filter, noLinks);
}

// noLinks is only ever cleared, so the caller sets it to true first. A folder that cannot be
// opened gives an empty list, just like one without matches, and names come in readdir's order,
// unsorted.
std::vector<KString> KDir::entryList(unsigned filter, bool& noLinks) const
{
    std::vector<KString> names;
    const KString folder = KUrl::absoluteUncleaned(m_path);
    std::string bytes;
    if (!KFile::systemPath(folder, bytes))
        return names;
    DIR* dir = opendir(bytes.c_str());
    if (!dir)
        return names;
    const bool dots = (filter & Dirs) && !(filter & NoDotAndDotDot);
    // When both kinds are wanted the kind decides nothing, so no entry is statted.
    const bool both = (filter & Dirs) && (filter & Files);
    while (dirent* entry = readdir(dir)) {
        // The kind the folder records for the entry, where it records one
        // (a link's is that of what it names, so it is asked): an entry of a
        // kind the filter leaves out costs no stat and no name.
        int kind = -1; // unknown
#if defined(_DIRENT_HAVE_D_TYPE)
        if (!both && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) {
            // Whatever is not a folder counts as a file, sockets and devices included. With Dirs
            // alone a regular file gets kind 0, fails the Files test and is skipped here.
            kind = entry->d_type == DT_DIR ? 1 : 0;
            if (!(filter & (kind ? Dirs : Files)))
                continue;
        }
#endif
        const KString name = KUrl::fromFileSystemRepresentation(KString(entry->d_name));
        // Handled ahead of the hidden test, since both names start with a dot but do not need
        // Hidden.
        if (name == "." || name == "..") {
            if (dots)
                names.push_back(name);
            continue;
        }
        if (name.startsWith(KChar('.')) && !(filter & Hidden))
            continue;
#if defined(_DIRENT_HAVE_D_TYPE)
        // Stands after the hidden test, so a link that was skipped as hidden leaves noLinks alone.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            noLinks = false;
#else
        noLinks = false;
#endif
        if (both) {
            names.push_back(name);
            continue;
        }
        // The stat follows links: a link to a folder is listed under Dirs, a broken one under
        // Files.
        const bool isDir = kind >= 0 ? kind == 1 : KFile::isDir(folder + KString::fromLiteral("/") + name);
        if (isDir ? (filter & Dirs) : (filter & Files))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::vector<KString> KDir::entryPaths(unsigned filter) const
{
    std::vector<KString> paths;
    KString prefix = KUrl::absolute(m_path);
    // The root already ends in a slash; a second one would give "//etc".
    if (!prefix.endsWith(KChar('/')))
        prefix.append('/');
    for (const KString& name : entryList(filter | NoDotAndDotDot))
        paths.push_back(prefix + name);
    return paths;
}

bool KDir::makePath(const KString& path)
{
    std::string bytes;
    return KFile::systemPath(path, bytes) && Platform::FileManager::createDirectory(bytes, true);
}

KString KDir::filePath(const KString& dir, const KString& name)
{
    return KUrl::absolute(dir + KString::fromLiteral("/") + name);
}

bool KDir::isAbsolutePath(const KString& path)
{
    return !path.isEmpty() && path.startsWith(KChar('/'));
}

KString KDir::rootPath()
{
    return KString::fromLiteral("/");
}

KString KDir::tempPath()
{
    return KString::fromLiteral("/tmp");
}

KString KDir::homePath()
{
    const std::string bytes = Platform::UserFolders::home();
    return KUrl::fromFileSystemRepresentation(KString(bytes.data(), int(bytes.size())));
}

KString KDir::desktopPath()
{
    const std::string bytes = Platform::UserFolders::desktop();
    return KUrl::fromFileSystemRepresentation(KString(bytes.data(), int(bytes.size())));
}

KString KDir::documentsPath()
{
    const std::string bytes = Platform::UserFolders::documents();
    return KUrl::fromFileSystemRepresentation(KString(bytes.data(), int(bytes.size())));
}
