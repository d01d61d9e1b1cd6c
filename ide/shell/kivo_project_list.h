#pragma once

// The project list of the environment: the projects opened from folders,
// the current project and its current file, kept under "browser/" in the
// preferences. It opens, creates, copies and closes projects and announces
// the current file; the side bar's tree view over it belongs to the project
// browser, which this build does not hold, so its page is the interface
// module's unavailable panel naming the current project.

#include "core/eventloop/delegate.h"
#include "core/fs/path.h"
#include "core/result/kresult.h"
#include "core/string/kstring.h"

#include <vector>

class KivoProjectList {
public:
    struct Project {
        KString root; // absolute folder path, no final "/"
        KString name; // the folder's name
    };

    // Copy flags: leave out top-level entries whose names begin with
    // "__kivo_", and mark the copy in its project record.
    static constexpr int SkipKivoEntries = 2;
    static constexpr int MarkCopy = 4;

    // Emitted with the new current file (empty: none).
    delegate<void(const KString&)> currentFileChanged;
    delegate<void()> currentProjectChanged;
    delegate<void()> projectsChanged;

    // Opens the project in a folder (absolute or relative to the working
    // folder) or the project that holds a file, and makes it current. A
    // missing or unreadable path is "Cannot open <path>: <reason>"; a folder
    // with neither a project record nor "App.kivo" is "That doesn't look
    // like a Kivo project".
    KResult<void> openProject(const KString& location);
    // Writes "App.kivo" and "App.states.kivo" into a new folder at path and
    // opens it; "Could not create project" when the folder cannot be made.
    KResult<void> createProject(const KString& path);
    // Copy flag: pass ".kivo" sources through the documentation's example
    // clean-up (the help engine's; see copyToSibling).
    static constexpr int CleanExample = 1;

    // The first step of saving a project to a chosen place: the project at
    // source (on any drive) is copied, with the flags, into a new hidden
    // folder beside destination, whose path is the answer. A failed copy
    // removes its folder and leaves destination as it was.
    static KResult<KString> copyToSibling(const FS::Path& source, const KString& destination, int flags);
    // The second: whatever is at destination goes to the Trash, then the
    // copy takes its name. When either fails the copy is removed, and a
    // destination that could not be trashed stays where it was.
    static KResult<void> replaceWithCopy(const KString& copy, const KString& destination);
    // Removes a folder made by copyToSibling.
    static void removeCopy(const KString& copy);

    // Copies a project folder to destination (which must not exist) and
    // opens the copy.
    KResult<void> copyProject(const KString& source, const KString& destination, int flags);
    // Closes the project with that root; the next one becomes current.
    void closeProject(const KString& root);
    void closeProjects();

    const std::vector<Project>& projects() const { return m_projects; }
    const Project* currentProject() const;
    KString currentProjectPath() const;
    KString currentProjectName() const;
    KString currentFilePath() const { return m_currentFile; }
    // Makes a file of the current project current and announces it.
    void setCurrentFile(const KString& path);
    // Announces the current file again.
    void announceCurrentFile();
    // The display name of a path of the current project: its path below the
    // project folder.
    KString displayName(const KString& path) const;

    // Makes the project offset places after the current one current (the
    // order wraps); nothing without projects.
    void stepProject(int offset);

    // The current project's preview language ("" for the default), kept in
    // the preferences under "browser/language/<project folder>".
    KString projectLanguage() const;
    void setProjectLanguage(const KString& code);

    // The most recent projects' folders, newest first (at most ten).
    std::vector<KString> recentProjects() const;
    // Reopens the project and file the preferences name; false when there
    // is none or it cannot be opened.
    bool restoreCurrent();

    // Visual-test mode: the test projects are stepped through one at a
    // time, each opened alone. The tests of a folder are its sub-folders in
    // name order, as absolute paths.
    static std::vector<KString> listVisualTests(const KString& folder);
    // Takes the list and opens its first test.
    void startVisualTests(std::vector<KString> paths);
    // Closes every project and opens the next (previous) test; nothing at
    // the last (first) one or without tests.
    void nextVisualTest();
    void previousVisualTest();
    const std::vector<KString>& visualTests() const { return m_visualTests; }
    // The index of the test shown, -1 before the first.
    int visualTestIndex() const { return m_visualTestIndex; }

    // The main file of a project folder: "App.kivo".
    static KString mainFileOf(const KString& root);
    // The first free name in a folder: the name itself (with "." and the
    // extension when there is one) when nothing has it, else the name, a
    // space and 2, 3 and so on, with the extension appended the same way.
    static KString uniqueFileName(const KString& folder, const KString& name, const KString& extension);

private:
    void makeCurrent(size_t index, const KString& file);
    void remember() const;
    void showVisualTest(int index);

    std::vector<Project> m_projects;
    size_t m_current = 0;
    bool m_haveCurrent = false;
    KString m_currentFile;
    std::vector<KString> m_visualTests;
    int m_visualTestIndex = -1;
};
