/*
 * Keeps the open projects as a list with one current project and one current file, and makes,
 * copies, opens and closes project folders on disk. Creating, copying, restoring and showing
 * visual tests each end in openProject, which checks the folder and hands over to makeCurrent.
 * That sets the state, stores it through remember and then emits the signals, so restoreCurrent
 * can read it back in a later run. Saving over an existing path takes two calls: copyToSibling
 * builds a complete copy beside it, then replaceWithCopy puts that copy in place. Failures on the
 * disk come back as KError values with a message.
 */
#include "ide/shell/kivo_project_list.h"

#include "core/file/kfile.h"
#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

// remember() cuts the stored list to this length, so an eleventh project pushes out the one used
// longest ago.
constexpr size_t maxRecentProjects = 10;

std::string local(const KString& path)
{
    return path.toUtf8().toStdString();
}

KString fromLocal(const std::string& path)
{
    return KString::fromUtf8(path);
}

// Absolute and cleaned, without a final "/" (except for "/" itself).
std::string absolutePath(const std::string& path)
{
    // The overload with an error code does not throw for a failed lookup; the path is then cleaned
    // as it was given.
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(path, failure);
    if (failure)
        absolute = path;
    // This works on the text alone, so the path need not exist and symbolic links stay unresolved.
    // "/a/b/../c/" becomes "/a/c/" here and "/a/c" after the loop. openProject compares roots as
    // strings and relies on one spelling per folder.
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

KError cannotOpen(const std::string& path, int error)
{
    return KError(KError::codeOfErrno(error), fromLocal("Cannot open " + path + ": " + std::strerror(error)));
}

const char* appTemplate = "Item {\n    width: 375\n    height: 667\n}\n";
const char* statesTemplate = "System.Vador.Machine {\n    elementName: \"App\"\n    State {\n        id: 1\n    }\n}\n";

} // namespace

KString KivoProjectList::mainFileOf(const KString& root)
{
    return root + KString::fromLiteral("/App.kivo");
}

// Returns a name only, without the folder. For "Note" and "kivo" it tries "Note.kivo", then "Note
// 2.kivo", "Note 3.kivo" and so on. lstat does not follow links, so a dangling link counts as
// taken too. Nothing is created, so the name is not reserved.
KString KivoProjectList::uniqueFileName(const KString& folder, const KString& name, const KString& extension)
{
    const std::string base = local(folder) + "/";
    const std::string suffix = extension.isEmpty() ? std::string() : "." + local(extension);
    const std::string stem = local(name);
    std::string candidate = stem + suffix;
    struct stat info;
    // A bound keeps a folder full of numbered names from looping for long.
    for (int number = 2; ::lstat((base + candidate).c_str(), &info) == 0 && number < 100000; ++number)
        candidate = stem + " " + std::to_string(number) + suffix;
    return fromLocal(candidate);
}

namespace {

// Copies the folder at source into the new folder to (made here), its
// subfolders first made, every file's bytes read through the drive.
KResult<void> copyDriveFolder(const FS::Path& source, const std::string& to, bool top, int flags)
{
    // mkdir fails on an existing path, so a copy is never merged into a folder that is already
    // there. Parents are not made either, which is why each folder comes before its contents.
    if (::mkdir(to.c_str(), 0755) != 0)
        return KError(KError::codeOfErrno(errno), fromLocal("Cannot make " + to + ": " + std::strerror(errno)));
    const unsigned hidden = FS::Drive::Hidden;
    // Only the project's own top level is filtered: the recursive call passes top as false, so an
    // entry with this prefix deeper down is copied.
    auto skipped = [&](const KString& name) {
        return top && (flags & KivoProjectList::SkipKivoEntries) && name.startsWith(KString::fromLiteral("__kivo_"));
    };
    for (const FS::Path& folder : source.entries(FS::Drive::Dirs | hidden)) {
        if (skipped(folder.fileName()))
            continue;
        KResult<void> copied = copyDriveFolder(folder, to + "/" + local(folder.fileName()), false, flags);
        if (!copied)
            return copied;
    }
    for (const FS::Path& file : source.entries(FS::Drive::Files | hidden)) {
        if (skipped(file.fileName()))
            continue;
        const KString bytes = file.rawFile();
        const std::string target = to + "/" + local(file.fileName());
        // A UTF-16 string would not hold the file's bytes one for one, so the copy stops instead
        // of writing altered content.
        if (bytes.isUtf16())
            return KError(KErrorCode::Io, fromLocal("Cannot copy " + target + ": its bytes did not come as bytes"));
        std::ofstream out(target, std::ios::binary);
        out.write(bytes.constData(), std::streamsize(bytes.length()));
        // Buffered bytes may reach the disk only at close, so the stream is tested afterwards. The
        // one test then covers a failed open, write or flush.
        out.close();
        if (!out)
            return KError(KErrorCode::Io, fromLocal("Cannot write " + target));
    }
    return {};
}

} // namespace

// Leaves the destination itself untouched and returns the path of the finished copy. The caller
// then owns that folder and must hand it to replaceWithCopy or removeCopy, or it stays on disk.
KResult<KString> KivoProjectList::copyToSibling(const FS::Path& source, const KString& destination, int flags)
{
    if (source.isNull() || !source.isDir())
        return KError(KErrorCode::NotFound, KString::fromLiteral("The project to copy is not a folder"));
    const std::string target = absolutePath(local(destination));
    const std::filesystem::path where(target);
    // A hidden name of the same folder, so that the rename stays on one
    // file system; a number makes it unique.
    static std::atomic<int> serial{0};
    std::string copy;
    struct stat info;
    do {
        // For "/home/x/Foo", process 41 and serial 0 this gives "/home/x/.Foo.copy-41-0". The
        // process id keeps running programs apart, the serial keeps calls within one apart, and
        // the loop steps over a folder left behind by an earlier process with the same id.
        copy = where.parent_path().string() + "/." + where.filename().string() + ".copy-" + std::to_string(::getpid()) +
            "-" + std::to_string(serial.fetch_add(1));
    } while (::lstat(copy.c_str(), &info) == 0);
    if (flags & CleanExample)
        KDebug() << "KivoProjectList: the examples' clean-up is the help engine's, which this build does not hold; "
                    "the example's sources are copied as they are\n";
    KResult<void> copied = copyDriveFolder(source, copy, true, flags);
    if (copied && (flags & MarkCopy)) {
        // Append mode keeps the lines of a record that came with the source, and makes the file
        // when there was none.
        std::ofstream record(copy + "/project.kivometa", std::ios::binary | std::ios::app);
        record << "copied: true\n";
        record.close();
        if (!record)
            copied = KError(KErrorCode::Io, fromLocal("Cannot write " + copy + "/project.kivometa"));
    }
    // A half-made copy is removed here, so the caller has something to clean up only after a
    // success.
    if (!copied) {
        removeCopy(fromLocal(copy));
        return copied.error();
    }
    return fromLocal(copy);
}

// Takes over the copy: it has become the destination on success and is removed on each failure
// path, so the caller must not use its old path afterwards.
KResult<void> KivoProjectList::replaceWithCopy(const KString& copy, const KString& destination)
{
    const std::string target = absolutePath(local(destination));
    struct stat info;
    // The old entry has to go first, because rename cannot replace a folder that still has
    // contents. When lstat finds nothing, the Trash step is skipped.
    if (::lstat(target.c_str(), &info) == 0 && !KFile::moveToTrash(fromLocal(target))) {
        removeCopy(copy);
        return KError(KErrorCode::Io, fromLocal("Cannot move " + target + " to the Trash"));
    }
    if (::rename(local(copy).c_str(), target.c_str()) != 0) {
        // Saved at once, since the file calls inside removeCopy can overwrite errno before the
        // message is built.
        const int error = errno;
        removeCopy(copy);
        return KError(KError::codeOfErrno(error), fromLocal("Cannot save to " + target + ": " + std::strerror(error)));
    }
    return {};
}

void KivoProjectList::removeCopy(const KString& copy)
{
    // This also runs while another error is being returned, so its own failure is dropped and the
    // first one reaches the user.
    std::error_code ignored;
    std::filesystem::remove_all(local(copy), ignored);
}

KResult<void> KivoProjectList::openProject(const KString& location)
{
    std::string path = absolutePath(local(location));
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return cannotOpen(path, errno);
    std::string file;
    if (!S_ISDIR(info.st_mode)) {
        // A file opens the project that holds it, with the file current.
        file = path;
        path = std::filesystem::path(path).parent_path().string();
    }
    // Read permission allows listing the folder, execute permission allows reaching the files in
    // it; a project needs both.
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        return cannotOpen(path, errno);
    const std::string main = path + "/App.kivo";
    const bool hasRecord = ::access((path + "/project.kivometa").c_str(), F_OK) == 0;
    const bool hasMain = ::access(main.c_str(), F_OK) == 0;
    // Either file is enough to count as a project, so a folder with a record but no App.kivo still
    // opens.
    if (!hasRecord && !hasMain)
        return KError(KErrorCode::NotFound, KString::fromLiteral("That doesn't look like a Kivo project"));
    // The main file must be readable only when it is the one to be shown; when a file was asked
    // for, that file is checked instead.
    if (hasMain && file.empty() && ::access(main.c_str(), R_OK) != 0)
        return cannotOpen(main, errno);
    if (!file.empty() && ::access(file.c_str(), R_OK) != 0)
        return cannotOpen(file, errno);
    const KString root = fromLocal(path);
    // The cleaned root path identifies a project, so opening one that is already in the list makes
    // it current and adds no second entry.
    auto found = std::find_if(m_projects.begin(), m_projects.end(), [&](const Project& p) { return p.root == root; });
    if (found == m_projects.end()) {
        m_projects.push_back({root, fromLocal(std::filesystem::path(path).filename().string())});
        found = m_projects.end() - 1;
        // found is used again after this signal, so a listener must not open or close projects
        // from here.
        projectsChanged.emit();
    }
    // A project without App.kivo gets its root folder as the current file. That is not empty, so
    // makeCurrent does not put the main file's path in its place, and displayName shows the
    // project's name for it.
    makeCurrent(
        size_t(found - m_projects.begin()), file.empty() ? (hasMain ? fromLocal(main) : root) : fromLocal(file));
    return {};
}

KResult<void> KivoProjectList::createProject(const KString& location)
{
    const std::string path = absolutePath(local(location));
    std::error_code failure;
    // An existing path is refused, even an empty folder. create_directory makes the last folder
    // only, so the parent must exist.
    if (std::filesystem::exists(path, failure) || !std::filesystem::create_directory(path, failure))
        return KError(KErrorCode::Io, KString::fromLiteral("Could not create project"));
    std::ofstream app(path + "/App.kivo", std::ios::binary);
    app << appTemplate;
    std::ofstream states(path + "/App.states.kivo", std::ios::binary);
    states << statesTemplate;
    // Both files are closed before the test so that a failed flush is noticed, and before
    // openProject looks for App.kivo on disk.
    app.close();
    states.close();
    if (!app || !states)
        return KError(KErrorCode::Io, KString::fromLiteral("Could not create project"));
    return openProject(fromLocal(path));
}

// Unlike copyToSibling, this writes straight into the destination, which must not exist yet, and
// opens the result.
KResult<void> KivoProjectList::copyProject(const KString& source, const KString& destination, int flags)
{
    namespace fs = std::filesystem;
    const std::string from = absolutePath(local(source));
    const std::string to = absolutePath(local(destination));
    std::error_code failure;
    if (fs::exists(to, failure))
        return KError(KErrorCode::InvalidArgument, fromLocal("Cannot copy to " + to + ": File exists"));
    if (!fs::create_directory(to, failure))
        return KError(KErrorCode::Io, fromLocal("Cannot copy to " + to + ": " + failure.message()));
    for (const fs::directory_entry& entry : fs::directory_iterator(from, failure)) {
        const std::string name = entry.path().filename().string();
        if ((flags & SkipKivoEntries) && name.rfind("__kivo_", 0) == 0)
            continue;
        fs::copy(entry.path(), to + "/" + name, fs::copy_options::recursive, failure);
        if (failure)
            return KError(KErrorCode::Io, fromLocal("Cannot copy " + name + ": " + failure.message()));
    }
    // A source that cannot be read gives an empty range, so the loop does not run and its error is
    // reported here.
    if (failure)
        return cannotOpen(from, failure.value());
    if (flags & MarkCopy) {
        // The record says the project is a copy; an existing record keeps
        // its other lines.
        std::ofstream record(to + "/project.kivometa", std::ios::binary | std::ios::app);
        record << "copied: true\n";
    }
    return openProject(fromLocal(to));
}

void KivoProjectList::closeProject(const KString& root)
{
    const auto found =
        std::find_if(m_projects.begin(), m_projects.end(), [&](const Project& p) { return p.root == root; });
    if (found == m_projects.end())
        return;
    const size_t index = size_t(found - m_projects.begin());
    const bool wasCurrent = index == m_current;
    // root may refer to the very element erased here, as it does when closeProjects calls, so it
    // must not be read after this line.
    m_projects.erase(found);
    projectsChanged.emit();
    if (m_projects.empty()) {
        m_current = 0;
        m_haveCurrent = false;
        m_currentFile = KString();
        // With no project left this stores an empty current project and file, and restoreCurrent
        // then returns false. The recent list stays as it was.
        remember();
        currentProjectChanged.emit();
        currentFileChanged.emit(m_currentFile);
    } else if (wasCurrent) {
        // The following project has moved into the freed place and is taken. After closing the
        // last of three, min(2, 1) picks index 1, the one before it.
        makeCurrent(std::min(index, m_projects.size() - 1), KString());
    } else if (index < m_current) {
        // The current project is the same but has moved down one place: closing index 1 while 3 is
        // current leaves it at 2.
        --m_current;
    }
}

void KivoProjectList::closeProjects()
{
    // The others first, then the current one.
    while (m_projects.size() > 1) {
        // Picking a project that is not current keeps closeProject from making a neighbour
        // current, storing it and announcing it at each step. With index 2 current out of three,
        // index 0 is closed twice.
        const size_t other = m_current == 0 ? 1 : 0;
        closeProject(m_projects[other].root);
    }
    if (!m_projects.empty())
        closeProject(m_projects.front().root);
}

// Null for an empty list, and also while closeProject announces the removal of a current project
// that stood last, when m_current is one past the end. The pointer goes into m_projects and holds
// only until that list changes.
const KivoProjectList::Project* KivoProjectList::currentProject() const
{
    return m_current < m_projects.size() ? &m_projects[m_current] : nullptr;
}

KString KivoProjectList::currentProjectPath() const
{
    const Project* project = currentProject();
    return project ? project->root : KString();
}

KString KivoProjectList::currentProjectName() const
{
    const Project* project = currentProject();
    return project ? project->name : KString();
}

void KivoProjectList::setCurrentFile(const KString& path)
{
    m_currentFile = path;
    remember();
    currentFileChanged.emit(m_currentFile);
}

void KivoProjectList::announceCurrentFile()
{
    currentFileChanged.emit(m_currentFile);
}

KString KivoProjectList::displayName(const KString& path) const
{
    const KString root = currentProjectPath();
    if (root.isEmpty() || path.isEmpty())
        return KString();
    if (path == root)
        return currentProjectName();
    // The slash keeps a sibling from matching: with root "/p/Foo", "/p/Foo/sub/A.kivo" gives
    // "sub/A.kivo", while "/p/Foobar/A.kivo" comes back whole.
    const KString prefix = root + KString::fromLiteral("/");
    return path.startsWith(prefix) ? path.mid(prefix.length()) : path;
}

std::vector<KString> KivoProjectList::recentProjects() const
{
    KSettings settings;
    return settings.stringListValue(KString::fromLiteral("browser/recentProjects"));
}

bool KivoProjectList::restoreCurrent()
{
    KString project, file;
    {
        // Both values are read before openProject runs, because its way through remember() writes
        // these same keys.
        KSettings settings;
        project = settings.stringValue(KString::fromLiteral("browser/currentProject"));
        file = settings.stringValue(KString::fromLiteral("browser/currentFile"));
    }
    if (project.isEmpty())
        return false;
    // The stored file counts only inside the stored project.
    const bool inside =
        file.startsWith(project + KString::fromLiteral("/")) && ::access(local(file).c_str(), R_OK) == 0;
    return openProject(inside ? file : project).ok();
}

std::vector<KString> KivoProjectList::listVisualTests(const KString& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code failure;
    const std::string root = absolutePath(local(folder));
    // increment with an error code does not throw. An unreadable folder gives an empty list, and a
    // failure on the way ends the loop with the names found so far.
    for (fs::directory_iterator it(root, failure), end; !failure && it != end; it.increment(failure)) {
        std::error_code kind;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.' && it->is_directory(kind))
            names.push_back(name);
    }
    // The order is by bytes, not by number, so "test10" comes before "test2".
    std::sort(names.begin(), names.end());
    std::vector<KString> paths;
    for (const std::string& name : names)
        paths.push_back(fromLocal((fs::path(root) / name).lexically_normal().string()));
    return paths;
}

void KivoProjectList::startVisualTests(std::vector<KString> paths)
{
    m_visualTests = std::move(paths);
    // One before the first, so that nextVisualTest starts at index 0.
    m_visualTestIndex = -1;
    if (m_visualTests.empty())
        KDebug() << "KivoProjectList: there are no visual tests to show\n";
    nextVisualTest();
}

void KivoProjectList::nextVisualTest()
{
    // The size is cast before the subtraction, so an empty list gives -1 and returns here;
    // unsigned arithmetic would wrap to a huge number.
    if (m_visualTestIndex >= int(m_visualTests.size()) - 1)
        return;
    showVisualTest(m_visualTestIndex + 1);
}

void KivoProjectList::previousVisualTest()
{
    if (m_visualTestIndex <= 0)
        return;
    showVisualTest(m_visualTestIndex - 1);
}

void KivoProjectList::showVisualTest(int index)
{
    // Closes every open project, whether or not it is a visual test, so that the test is shown
    // alone.
    closeProjects();
    // Set before opening, so a test that fails to open is still counted and the next step goes
    // past it. The callers keep the index in range.
    m_visualTestIndex = index;
    const KString& path = m_visualTests[size_t(index)];
    KResult<void> opened = openProject(path);
    if (!opened)
        KDebug() << "KivoProjectList: visual test " << path << ": " << opened.error().message() << "\n";
}

void KivoProjectList::stepProject(int offset)
{
    if (m_projects.empty())
        return;
    const long long count = static_cast<long long>(m_projects.size());
    const long long from = m_haveCurrent ? static_cast<long long>(m_current) : 0;
    // The remainder of a negative number is negative, so count is added before the second one.
    // From index 0 of three with offset -1: -1, then 2, which wraps to the last project.
    const long long next = ((from + offset) % count + count) % count;
    makeCurrent(size_t(next), KString());
}

KString KivoProjectList::projectLanguage() const
{
    const KString root = currentProjectPath();
    if (root.isEmpty())
        return KString();
    // The key holds the root path, so the language stays stored after the project is closed and
    // does not follow a folder that is moved.
    return KSettings().stringValue(KString::fromLiteral("browser/language/") + root);
}

void KivoProjectList::setProjectLanguage(const KString& code)
{
    const KString root = currentProjectPath();
    if (root.isEmpty())
        return;
    KSettings settings;
    if (code.isEmpty())
        settings.remove(KString::fromLiteral("browser/language/") + root);
    else
        settings.setString(KString::fromLiteral("browser/language/") + root, code);
}

// index must be valid in m_projects; it is not checked. State is set and stored before the
// signals, so a listener that asks for the current project or file gets the new one.
void KivoProjectList::makeCurrent(size_t index, const KString& file)
{
    const bool changed = index != m_current || !m_haveCurrent;
    m_current = index;
    m_haveCurrent = true;
    m_currentFile = file.isEmpty() ? mainFileOf(m_projects[index].root) : file;
    remember();
    if (changed)
        currentProjectChanged.emit();
    currentFileChanged.emit(m_currentFile);
}

void KivoProjectList::remember() const
{
    KSettings settings;
    const KString root = currentProjectPath();
    settings.setString(KString::fromLiteral("browser/currentProject"), root);
    settings.setString(KString::fromLiteral("browser/currentFile"), m_currentFile);
    if (root.isEmpty())
        return;
    std::vector<KString> recent = recentProjects();
    // Taking the root out before putting it in front keeps entries unique and the newest first: A,
    // B, C becomes C, A, B when C is used.
    recent.erase(std::remove(recent.begin(), recent.end(), root), recent.end());
    recent.insert(recent.begin(), root);
    if (recent.size() > maxRecentProjects)
        recent.resize(maxRecentProjects);
    settings.setStringList(KString::fromLiteral("browser/recentProjects"), recent);
}
