#pragma once

// The environment's controller and its main window "Kivo Darove": the IDE
// interface module's root item in the window, the members of the member
// table (the code editor panel, the placeholder editors, the project list,
// the build and type managers)
// and, for each member this build does not hold, the interface module's
// unavailable panel in its stack, a small window saying so, or an inert
// stand-in. Also the process-wide debug switches (the Internal menu's bits)
// and their change notification, which the build compiler and other panels
// read.

#include "core/eventloop/delegate.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "ide/shell/ide_settings.h"
#include "ide/toolkit/vaz_window.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Item;
class KivoBuildManager;
class KivoCodeEditor;
class KivoIdeOverlays;
class KivoProjectList;
class KivoTypeManager;

class KivoIDE : public VazWindow {
public:
    // The Internal menu's switches by bit.
    enum DebugFlag : uint64_t {
        ShowProjectIR = 1ull << 0,
        ShowFocus = 1ull << 1,
        ShowVisualPuppet = 1ull << 2,
        ShowFoldedData = 1ull << 3,
        EnableDollarIdentifiers = 1ull << 4,
        EnableNativeExport = 1ull << 5,
        UseLocalServer = 1ull << 6,
        HideInlineErrors = 1ull << 7,
        ForceDemoTime = 1ull << 13,
        ShowDrawStats = 1ull << 14,
        ShowDrawFlasher = 1ull << 15,
        ShowDrawData = 1ull << 16,
        ContinuousRefresh = 1ull << 17,
        DisableHiDPICursors = 1ull << 22,
        DisableTextCursor = 1ull << 24,
        NoMinimumWindowSize = 1ull << 25,
        ShowMemoryFootprint = 1ull << 26,
        EnableSketchEditor = 1ull << 30,
        LogOutputToFile = 1ull << 32,
    };

    // Written on the main thread; the build compiler's worker reads it.
    static std::atomic<uint64_t> debugFlags;
    static bool hasDebugFlag(DebugFlag flag) { return (debugFlags.load(std::memory_order_relaxed) & flag) != 0; }
    // Sets or clears one switch and tells the listeners.
    static void setDebugFlag(DebugFlag flag, bool on);
    // Emitted on the main thread whenever the switches changed.
    static delegate<void()> debugFlagsChanged;

    // Where a member's item goes, or what it is without its item.
    enum class MemberKind {
        Editor, // a page of the editor area
        SideBarPage, // a page of the side bar
        CustomPanel, // a page of the custom panel area
        Toolbox, // a page of the toolbox below the custom panel
        ErrorsPanel, // the errors area
        Window, // a window of its own, made on first use
        Manager, // works behind the panels; no item
        Overlay, // quick open, switch and find: their menu entries
    };
    // One member of the controller. A member without a factory is not in
    // this build: its item is the interface module's "unavailablePanel"
    // titled by the row, its window a small one saying so, a manager or an
    // overlay an inert stand-in whose menu entries stay disabled.
    struct MemberRow {
        const char* name;
        MemberKind kind;
        const char* title;
        bool built;
    };
    static const std::vector<MemberRow>& memberTable();

    // Before the controller exists (set from the command line).
    static void setShowDebugFeatures();
    static bool showDebugFeatures();
    static void setVisualTestMode();
    static bool visualTestMode();
    // The first frame prints "Startup time: <N>ms", counted from start.
    static void setStartupTiming(std::chrono::steady_clock::time_point start);
    // Where the start-up's time went, for the start-up benchmark: with
    // KIVO_STARTUP_SHARES set in the environment, the "Startup time" line is
    // followed by "Startup shares: X and EGL <ms>, module <ms>, root <ms>,
    // first paint <ms>". X and EGL counts the application object's start of
    // the window layer (display, EGL, shared context, menu bar); the
    // deferred construction marks its steps: the
    // window's own X window, surface and context (made as the controller's
    // window is constructed) and its showing count as X and EGL, the rest of
    // the construction as root, and first paint runs from Painting to the
    // end of the first frame.
    enum class StartupShare : int {
        XAndEgl,
        Module,
        Root,
        Count
    };
    static void addStartupShare(StartupShare share, std::chrono::steady_clock::duration spent);
    enum class StartupStep : int {
        Constructing,
        Showing,
        Painting
    };
    static void startupStep(StartupStep step);
    // Whether the previous run ended in a crash (set from crash reporting);
    // stalled: the watchdog found it not responding.
    static void setLastRunCrashed(bool crashed, bool stalled = false);
    static bool lastRunCrashed();
    // KIVO_TEST_REPORT=1: one line on standard output per shown editor
    // ("editor <name> <path>") and per opened placeholder window.
    static bool testReport();

    // The system's dark appearance. The window layer reports none under X11,
    // so it is false unless a hook answers it (tests set one).
    static void setSystemDarkHook(bool (*hook)());
    static bool systemDark();

    // A project or file to open: queued until the controller exists.
    static void openFileRequest(const KString& path);
    // Opens a link: web and mail links in the system's browser, "kivo:"
    // links by handleKivoUrl, anything else as a documentation page in the
    // help window. Links that come before the controller wait for it.
    static void openUrl(const KString& link, const KString& anchor = KString());
    static void handleKivoUrl(const KString& link);

    // The guard over the interface module's handlers.
    static constexpr unsigned long long haltAfterMs = 2500;
    static constexpr int haltAtDepth = 512;

    KivoIDE();
    ~KivoIDE() override;
    KivoIDE(const KivoIDE&) = delete;
    KivoIDE& operator=(const KivoIDE&) = delete;

    // The controller, or null before construction and after destruction.
    static KivoIDE* instance();

    // Whether the interface module gave the window its root item.
    bool hasRoot() const;
    Item* rootItem() const;
    KivoProjectList* browser() const;
    KivoCodeEditor* codeEditor() const;
    // The continuous build of the current project and the types of its
    // files and modules, both following the project list's current project
    // and file.
    KivoBuildManager* buildManager() const;
    KivoTypeManager* typeManager() const;
    // The quick open, quick switch and find bar of the main window.
    KivoIdeOverlays* overlays() const;

    // Opens the project of a folder (or the one that holds a file); a
    // failure shows its message over the window.
    void openProjectAt(const KString& location);
    // Shows the editor for the browser's current file.
    void openFile();
    // Shows the window of a member by name; a member this build does not
    // hold shows a small window saying so. False for a name without a row.
    bool showMemberWindow(const KString& name);
    // The name of the editor now shown ("codeEditor", "noProjectEditor", ...).
    KString shownEditor() const;
    // The message shown over the window ("" when none).
    KString shownMessage() const;
    // Shows the crash view in the editor area (after a crashed run); its
    // "Keep Working" reopens the last project and file.
    void showCrashEditor();
    // Wipes the environment's stored data: its cache folder and the
    // simulator's go to the Trash, every preference but "uuid" is removed;
    // with relaunch a new environment starts a second later (the same
    // executable, no shell). Ends the process with status 0.
    [[noreturn]] static void resetEnvironment(bool relaunch);
    // The focus display ("Show Darove focus"): the focus rectangle on the
    // main and help windows' roots; turned on, it reports the focus of both
    // at once.
    void setFocusDisplay(bool on);
    // The busy indicator: the oldest running activity's name into the
    // root's "busyTask" (posted to the main loop by the activities).
    void refreshBusyTask();
    // Shows a documentation address in the help window.
    void showHelpPage(const KString& address);
    // Asks before an action: the sheet with the message, the action's
    // button and "Cancel"; the action runs when its button is pressed.
    void confirm(const KString& message, const KString& button, std::function<void()> action);
    // Shows a message over the window until dismissed.
    void showErrorMessage(const KString& message);

    // Persisted layout and appearance: the root's nine layout properties
    // stored; the theme switched with a fade and stored with the system's
    // state; the theme's state written to the root and the menus; the font
    // stored, written to the root and announced.
    void saveLayout();
    void setDarkTheme(bool dark);
    void applyTheme();
    void updateSideBar();
    void setEditorFont(const EditorFont& font);
    EditorFont editorFont() const;
    // The editor shows the font without storing it (the Font menu's
    // preview); setEditorFont or another preview ends it.
    void previewEditorFont(const EditorFont& font);
    // The font steps: one point larger up to 64, one smaller down to 8.
    static EditorFont largerFont(const EditorFont& font);
    static EditorFont smallerFont(const EditorFont& font);
    void increaseFontSize();
    void decreaseFontSize();
    // Writes the root's "collapsibleSides" (which saves the layout).
    void setCollapsibleSides(bool collapsible);
    void setRootBool(const char* name, bool value);
    // The current project's preview language; nothing without a project.
    void setProjectLanguage(const KString& code);
    // The dialogs, as sheets over the window; a new sheet ends the one
    // before it without its answer. The save sheet proposes the name (or
    // "Kivo Project", with the extension when there is one) made unique in
    // the folder of "ide/savePath" (else Documents), and calls back with
    // the chosen path, or "" when cancelled. The open sheet starts at
    // "ide/openPath" and calls back with the chosen path, and not at all
    // when cancelled. Each stores the chosen path's folder under its key.
    void saveProjectDialog(
        std::function<void(const KString&)> done, const KString& name, const KString& extension = KString());
    void openProjectDialog(std::function<void(const KString&)> done, unsigned options = 0);
    // The kinds of alert; every kind looks the same here.
    enum ErrorDialogType {
        NotAProject = 1,
        CreateFailed = 2,
        Question = 3
    };
    // An alert with the message, the informative text below it and one
    // button per title (at most two; none gives "OK"). The callback gets
    // the pressed button's index through the main loop, once the sheet is
    // gone, so it may show another sheet.
    void showErrorDialog(ErrorDialogType type, const KString& message, const KString& informative,
        const std::vector<KString>& buttons, std::function<void(int)> done);
    // New Project: the save sheet, then a new project at the chosen path.
    void newProject();
    // Open Project: the open sheet, then the chosen folder when it holds a
    // project, else an alert that offers to choose again.
    void openProject();
    // Save to disk: the save sheet with the suggested name, then a copy of
    // the project at source with the flags (KivoProjectList's copy flags)
    // beside the chosen path; when the path is taken the user is asked,
    // and only then is it moved to the Trash and the copy put in its
    // place. The copy opens. A failed copy leaves the chosen path alone.
    void saveToDisk(const FS::Path& source, const KString& name, unsigned flags);
    // Opens a shared project by its id: the window comes forward and a
    // sheet shows the download of its description. An example share, or any
    // share with download set, is then downloaded whole and offered for
    // saving as a project (copy flags 6 for an example, else 2), which
    // opens; another share would be streamed by the project browser, which
    // this build does not hold, so it ends with an alert saying so. Cancel
    // on the sheet stops the download.
    void addShareProject(const KString& id, bool download);
    // The text of the download's sheet ("" when none is shown).
    KString downloadText() const;
    // Saves a documentation example as a new project (flags 5); "Example
    // not found" when the documentation has none of that name.
    void saveExample(const KString& name);
    // The alert of a project that could not be made or copied.
    void showCreateProjectError();
    // Close All Projects: asks, naming how many projects are open.
    void closeAllProjects();
    static KString closeAllQuestion(size_t count);
    // The side bar's context menu ("New Project...", "Close All Projects")
    // at a point of the window.
    void sideBarRightClicked(float x, float y);
    // The project browser's small-screen layout: for a screen whose visible
    // height is at most 900 points (no screen counts as 0).
    static bool isSmallScreen(int visibleHeight) { return visibleHeight <= 900; }
    // The text that names this build towards viewers and the simulator:
    // the source tree's "linkVersion" file, else "internal".
    static KString linkVersion();
    // The main menu as it would open now (see KivoIdeMenus::walk).
    std::string menuWalk();
    // Emitted whenever the editor font changes.
    delegate<void(const EditorFont&)> fontChanged;

protected:
    void paint() override;
    // Every frame while the "Continuous refresh" switch is on.
    bool needsContinuousPaint() override;
    void shown() override;
    void screenChanged() override;
    // Losing the keyboard to another window writes every open editor file.
    void resignedKey() override;
    // The root's "dialogName": the sheet's title (" " for an untitled one)
    // while a sheet is over the window, else empty.
    void sheetWillBegin(const KString& title) override;
    void sheetEnded() override;
    void hidden() override;

private:
    // Tells the project browser's page whether the screen is small.
    void updateSmallScreen();
    struct Private;
    std::unique_ptr<Private> d;
};
