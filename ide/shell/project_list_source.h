#pragma once

// The project list as the build and type managers see it: the current
// project's folder on a project drive of its own (one per project folder,
// kept for the controller's life so the editor files of a project always
// share one drive), its component files, and the current file on that
// drive. The project's folders are watched; when the component files differ
// after a change, filesChanged is emitted. Main thread only.

#include "core/eventloop/delegate.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "ide/project/editing/project_source.h"

#include <map>
#include <string>
#include <vector>

class KivoProjectList;

class KivoProjectListSource : public KivoProjectSource, public DelegateReceiver {
public:
    // A project's component files are looked for this deep below its folder
    // and in at most this many folders; the rest of a larger tree is left
    // out (with one line).
    static constexpr int MaxDepth = 8;
    static constexpr size_t MaxFolders = 512;

    // Projects are read from disk, the environment's drive of the local
    // disk unless another is given (tests give their own).
    explicit KivoProjectListSource(KivoProjectList* list, FS::Drive* disk = nullptr);
    ~KivoProjectListSource() override;
    KivoProjectListSource(const KivoProjectListSource&) = delete;
    KivoProjectListSource& operator=(const KivoProjectListSource&) = delete;

    FS::Path currentProjectRoot() override { return m_root; }
    std::vector<FS::Path> componentFiles() override { return m_files; }
    FS::Path currentFile() override;

    // A path on the drive of the current project when it lies in its
    // folder, else on the environment's drive of the local disk.
    FS::Path pathFor(const KString& path) const;

    // The component files of a project folder, folders before files at each
    // level and each in name order: names ending ".kivo" that do not end
    // ".states.kivo" nor begin with "project.", hidden entries and those
    // whose names begin with "__kivo_" left out. The folders walked go to
    // folders when it is given.
    static std::vector<KString> listComponentFiles(const KString& root, std::vector<KString>* folders = nullptr);

private:
    void projectChanged();
    void rescan(bool announce);
    void unwatch();
    static void folderChanged(FS::Drive*, KString, void* self);

    KivoProjectList* m_list;
    FS::Drive* m_disk;
    std::map<std::string, FS::Path> m_drives;
    FS::Path m_root;
    std::vector<FS::Path> m_files;
    std::vector<FS::Path> m_watched;
};
