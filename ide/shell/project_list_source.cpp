/*
 * Follows the project list's current project and keeps a sorted list of its component files up to
 * date. A project change picks or makes the project's drive, scans its folders and then emits
 * currentProjectChanged; a watched folder's change runs the same scan and emits filesChanged only
 * if the list differs. The scan also decides which folders are watched, so the watch set and the
 * file list come from one walk. Watchers hold a bare pointer to the object, so they are taken off
 * before it goes away.
 */
#include "ide/shell/project_list_source.h"

#include "core/eventloop/event_loop.h"
#include "core/log/kdebug.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/kivo_project_list.h"

#include <algorithm>
#include <filesystem>

namespace {

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

KivoProjectListSource::KivoProjectListSource(KivoProjectList* list, FS::Drive* disk)
    : m_list(list), m_disk(disk ? disk : KivoIDEDrive::shared())
{
    // Keeps the disk drive alive for this object; the destructor gives the reference back.
    m_disk->retain();
    m_list->currentProjectChanged.connect(this, &KivoProjectListSource::projectChanged);
    // The connection reports later changes only, so a project that is already current is taken in
    // here.
    projectChanged();
}

KivoProjectListSource::~KivoProjectListSource()
{
    // Comes first: a watcher left behind would call folderChanged with a dangling pointer.
    unwatch();
    m_drives.clear();
    m_root = FS::Path();
    m_disk->release();
}

FS::Path KivoProjectListSource::currentFile()
{
    const KString path = m_list->currentFilePath();
    return path.isEmpty() ? FS::Path() : pathFor(path);
}

FS::Path KivoProjectListSource::pathFor(const KString& path) const
{
    if (!m_root.isNull()) {
        const KString root = m_root.path();
        // The added "/" keeps a sibling out: with root "/w/App", "/w/App/a.kivo" matches but
        // "/w/App2/a.kivo" does not.
        if (path == root || path.startsWith(root + KString::fromLiteral("/")))
            return FS::Path(m_root.drive(), path);
    }
    return FS::Path(m_disk, path);
}

std::vector<KString> KivoProjectListSource::listComponentFiles(const KString& root, std::vector<KString>* folders)
{
    namespace fs = std::filesystem;
    std::vector<KString> files;
    size_t walked = 0;
    bool truncated = false;
    // Depth first: a folder's sub-folders (in name order) before its files.
    auto walk = [&](auto& self, const std::string& folder, int depth) -> void {
        // The count runs over the whole walk, not per branch, so an early large sub-folder can use
        // up the budget of later ones.
        if (walked >= MaxFolders) {
            truncated = true;
            return;
        }
        ++walked;
        if (folders)
            folders->push_back(KString::fromUtf8(folder));
        std::vector<std::string> subFolders, names;
        std::error_code failure;
        // The error code form does not throw: an unreadable folder gives no entries, and an error
        // midway ends the loop with the names found so far.
        for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name[0] == '.' || name.rfind("__kivo_", 0) == 0)
                continue;
            std::error_code kind;
            // Links are not followed: a link to a folder above would loop.
            if (it->is_symlink(kind))
                continue;
            if (it->is_directory(kind)) {
                subFolders.push_back(name);
            } else if (it->is_regular_file(kind) && endsWith(name, ".kivo") && !endsWith(name, ".states.kivo") &&
                name.rfind("project.", 0) != 0) {
                names.push_back(name);
            }
        }
        // Directory order is unspecified; sorting makes two scans of an unchanged tree equal,
        // which the comparison in rescan() relies on.
        std::sort(subFolders.begin(), subFolders.end());
        std::sort(names.begin(), names.end());
        // The project folder is depth 0, so files in a folder at depth 8 are still listed but its
        // sub-folders are not entered.
        if (depth < MaxDepth) {
            for (const std::string& name : subFolders)
                self(self, folder + "/" + name, depth + 1);
        } else if (!subFolders.empty()) {
            truncated = true;
        }
        for (const std::string& name : names)
            files.push_back(KString::fromUtf8(folder + "/" + name));
    };
    std::string start = utf8(root);
    // Folders are joined with "/" below, so "/w/App/" must become "/w/App" to avoid a double
    // slash. An empty root is not walked and gives an empty list.
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    if (!start.empty())
        walk(walk, start, 0);
    if (truncated)
        KDebug() << "KivoProjectListSource: " << root << " holds more folders than are looked through; "
                 << "component files below the first " << KString::number(int(MaxFolders)) << " folders or deeper than "
                 << KString::number(MaxDepth) << " levels are left out\n";
    return files;
}

void KivoProjectListSource::projectChanged()
{
    const KString root = m_list->currentProjectPath();
    FS::Path next;
    if (!root.isEmpty()) {
        // A root seen for the first time gets a null path inserted here, and that null is what
        // asks for a new drive; a return to an earlier project finds its old drive.
        FS::Path& drivePath = m_drives[utf8(root)];
        if (drivePath.isNull()) {
            auto* drive = new KivoProjectDrive(m_list->currentProjectName(), FS::Path(m_disk, root),
                KivoProjectDrive::CoreModule | KivoProjectDrive::AppleModule | KivoProjectDrive::MaterialModule);
            drivePath = FS::Path(drive, root);
            // The path stored above keeps the drive, so the reference from its creation is given
            // up only after that.
            drive->release();
        }
        next = drivePath;
    }
    // An announcement that leaves the project the same keeps the files and watchers and emits
    // nothing.
    if (next == m_root)
        return;
    // Empties m_watched as well, so the scan below adds a watcher to every folder of the new
    // project.
    unwatch();
    m_root = next;
    m_files.clear();
    // Runs before the signal, so receivers that ask for componentFiles() get the new project's
    // list.
    rescan(false);
    currentProjectChanged.emit();
}

void KivoProjectListSource::rescan(bool announce)
{
    std::vector<FS::Path> files;
    std::vector<KString> folders;
    if (!m_root.isNull()) {
        for (const KString& file : listComponentFiles(m_root.path(), &folders))
            files.push_back(FS::Path(m_root.drive(), file));
    }
    // The folders now walked are the ones watched.
    std::vector<FS::Path> watched;
    for (const KString& folder : folders)
        watched.push_back(FS::Path(m_root.drive(), folder));
    const FS::Watcher watcher{EventLoop::mainLoop(), &KivoProjectListSource::folderChanged, this};
    // Only the difference is touched: going from folders A, B to A, C adds a watcher to C, removes
    // B's and leaves A's in place.
    for (const FS::Path& folder : watched) {
        if (std::find(m_watched.begin(), m_watched.end(), folder) == m_watched.end())
            folder.addWatcher(watcher);
    }
    for (const FS::Path& folder : m_watched) {
        if (std::find(watched.begin(), watched.end(), folder) == watched.end())
            folder.removeWatcher(watcher);
    }
    // Stored before the early return, because a new empty folder changes the watched set without
    // changing the files.
    m_watched = std::move(watched);
    // Compares paths only, so an edit inside a component file is not announced.
    if (files == m_files)
        return;
    m_files = std::move(files);
    // A new project's list comes with the project's own announcement.
    if (announce)
        filesChanged.emit();
}

void KivoProjectListSource::unwatch()
{
    // Built from the same three values as in rescan(), so the removal names the watcher that was
    // added there.
    const FS::Watcher watcher{EventLoop::mainLoop(), &KivoProjectListSource::folderChanged, this};
    for (const FS::Path& folder : m_watched)
        folder.removeWatcher(watcher);
    m_watched.clear();
}

void KivoProjectListSource::folderChanged(FS::Drive*, KString, void* self)
{
    static_cast<KivoProjectListSource*>(self)->rescan(true);
}
