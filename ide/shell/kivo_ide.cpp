/*
 * Builds and runs the environment's main window. The constructor loads the root item, fills its
 * stacks with the members of kMembers, makes the managers, overlays and menus, restores the
 * settings and only then connects the handlers that save them. Data and control go through
 * Private: writeRoot sets properties of the root item, and the item's signals come back through
 * the connection list. A change of current file in the project list runs openFile, which picks an
 * editor and shows it. Dialogs are sheets drawn by the root item, whose answers are posted to the
 * main loop and dropped once the controller is gone.
 */
#include "ide/shell/kivo_ide.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/file/kfile.h"
#include "core/file/platform/standard_paths.h"
#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"
#include "core/settings/platform/preferences_store.h"
#include "core/share/share_downloader.h"
#include "core/share/share_id.h"
#include "ide/editor/code_editor_back_list.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_highlights.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/items/kivo_ide_stack.h"
#include "ide/project/editing/build_manager.h"
#include "ide/project/editing/editor_file.h"
#include "ide/project/editing/type_manager.h"
#include "ide/shell/editor_for_path.h"
#include "ide/shell/ide_links.h"
#include "ide/shell/ide_menus.h"
#include "ide/shell/ide_overlays.h"
#include "ide/shell/kivo_activity.h"
#include "ide/shell/kivo_download_panel.h"
#include "ide/shell/kivo_project_list.h"
#include "ide/shell/project_list_source.h"
#include "ide/shell/resources.h"
#include "ide/shell/ui_modules.h"
#include "ide/toolkit/kivo_style_info.h"
#include "ide/toolkit/kivo_theme.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_shortcut.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#ifndef KIVO_SUPPORT_ADDRESS
#define KIVO_SUPPORT_ADDRESS "mailto:support@kivo.io"
#endif

using Kivo::I::CallSiteCache;

std::atomic<uint64_t> KivoIDE::debugFlags{0};
delegate<void()> KivoIDE::debugFlagsChanged;

void KivoIDE::setDebugFlag(DebugFlag flag, bool on)
{
    // The cast comes before the complement so that the mask is 64 bits wide and clears the given
    // flag alone. Relaxed order is enough for a word of independent flags that guards no other
    // data. Listeners are told even when the flag already had the value.
    if (on)
        debugFlags.fetch_or(flag, std::memory_order_relaxed);
    else
        debugFlags.fetch_and(~uint64_t(flag), std::memory_order_relaxed);
    debugFlagsChanged.emit();
}

namespace {

using Kind = KivoIDE::MemberKind;

// The controller's members in construction order. Rows marked built are
// made by the controller itself; the others are placeholders.
const std::vector<KivoIDE::MemberRow> kMembers = {
    {"crashEditor", Kind::Editor, "Crash Report", true},
    {"noEditor", Kind::Editor, "No Editor", true},
    {"noProjectEditor", Kind::Editor, "No Project", true},
    {"codeEditor", Kind::Editor, "Code Editor", true},
    {"drawEditor", Kind::Editor, "Drawing Editor", false},
    {"imageEditor", Kind::Editor, "Image Editor", false},
    {"sketchEditor", Kind::Editor, "Sketch Viewer", false},
    {"stringsEditor", Kind::Editor, "Strings Editor", false},
    {"dirEditor", Kind::Editor, "Folder", true},
    {"microscope", Kind::Manager, "Live Inspector", false},
    {"projectEditor", Kind::Editor, "Project Settings", false},
    {"shareEditor", Kind::Editor, "Share and Export", false},
    {"styleEditor", Kind::Editor, "Colour Palette", false},
    {"jsonEditor", Kind::Editor, "JSON Editor", false},
    {"jsonModelEditor", Kind::Editor, "JSON Model Editor", false},
    {"userModelEditor", Kind::Editor, "User Data Model Editor", false},
    {"quickOpen", Kind::Overlay, "Open Quickly", true},
    {"quickSwitch", Kind::Overlay, "Quick Switch", true},
    {"findPanel", Kind::Overlay, "Find and Replace", true},
    {"colorPicker", Kind::Window, "Colors", false},
    {"symbolPicker", Kind::Window, "Symbols", false},
    {"stringPicker", Kind::Window, "Strings", false},
    {"easingPicker", Kind::Window, "Easing", false},
    {"transparencyPicker", Kind::Window, "Transparency", false},
    {"codeEditorCustomPanel", Kind::CustomPanel, "Inspector Panel", false},
    {"imageEditorCustomPanel", Kind::CustomPanel, "Image Panel", false},
    {"drawEditorCustomPanel", Kind::CustomPanel, "Drawing Panel", false},
    {"codeEditorToolbox", Kind::Toolbox, "Toolbox", false},
    {"browser", Kind::SideBarPage, "Project Browser", true},
    {"sharesPanel", Kind::SideBarPage, "Shares", false},
    {"errorsPanel", Kind::ErrorsPanel, "Errors", false},
    {"helpEngine", Kind::Manager, "Help Engine", false},
    {"buildManager", Kind::Manager, "Build Manager", true},
    {"typeManager", Kind::Manager, "Type Manager", true},
    {"safeFactory", Kind::Manager, "Designer Compiler", false},
    {"deployPanel", Kind::Manager, "Preview Connection", false},
    {"linkManager", Kind::Manager, "Link Manager", false},
    {"helpWindow", Kind::Window, "Documentation", false},
    {"inspectWindow", Kind::Window, "Inspector", false},
    {"simulator", Kind::Window, "Simulator", false},
    {"symbolBrowserWindow", Kind::Window, "Symbol Browser", false},
    {"aboutDialog", Kind::Window, "About Kivo", false},
    {"debugWindow", Kind::Window, "Debug", false},
    {"openShareWindow", Kind::Window, "Open Share", false},
    {"jsonWindow", Kind::Window, "JSON", false},
};

// The process-wide state beside the controller: the instance pointer under
// its mutex and what arrived before the controller existed.
std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}
// Set at the start of the constructor and cleared in the destructor, both under instanceMutex. A
// null here is what makes posted answers and refreshes do nothing.
KivoIDE* g_instance = nullptr;
// Paths that openFileRequest received while there was no controller; shown opens them in order of
// arrival.
std::vector<KString>& pendingFiles()
{
    static std::vector<KString> files;
    return files;
}
// Links that openUrl and handleKivoUrl held back because the window had not been shown yet; shown
// sends them through openUrl again.
std::vector<KString>& pendingLinks()
{
    static std::vector<KString> links;
    return links;
}
// Turns true at the window's first show. Links are acted on directly from then on, since a sheet
// or help window needs the main window on screen.
bool g_shown = false;
bool g_showDebugFeatures = false;
bool g_visualTestMode = false;
bool g_lastRunCrashed = false;
bool g_lastRunStalled = false;
bool g_timing = false;
bool (*g_systemDarkHook)() = nullptr;
std::chrono::steady_clock::time_point g_start;
// Time spent per share, summed over all calls of addStartupShare; the first paint prints it.
std::chrono::steady_clock::duration g_startupShares[int(KivoIDE::StartupShare::Count)] = {};
std::chrono::steady_clock::time_point g_paintingFrom;
// The start of the construction step being timed (see startupStep).
std::chrono::steady_clock::time_point g_stepFrom;

KivoIDEStack* asStack(Item* item)
{
    return static_cast<KivoIDEStack*>(Object::castTo(item, KivoIDEStack::staticMetaObject()));
}

Item* asItem(Object* object)
{
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

// At most limit bytes of a file; empty when it cannot be read.
std::string readHead(const KString& path, long long limit)
{
    std::ifstream in(utf8(path), std::ios::binary);
    if (!in)
        return {};
    // The whole limit is allocated up front, so limit must be small and not negative. A file
    // shorter than the limit ends the read early; gcount then gives the true length. A 10-byte
    // file read with a limit of 4096 gives 10 bytes.
    std::string bytes(size_t(limit), '\0');
    in.read(bytes.data(), std::streamsize(limit));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// Prints one line for the test report and flushes it, so that a program reading the output through
// a pipe sees the line at once. Without the report switch it does nothing.
void report(const std::string& text)
{
    if (!KivoIDE::testReport())
        return;
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

// Where the running script code is: the innermost frame of its backtrace
// that has a location (a call being entered has none yet).
std::string runningLocation()
{
    // Takes up to four script frames as text and picks the first usable line. For "  3
    // DebuggerVariant(a.kivo:10:4) (assigning)" the frame number is skipped, the assigning mark is
    // cut off and the wrapper removed, which leaves "a.kivo:10:4". Lines that do not begin with a
    // digit and frames whose location is "unknown" are passed over.
    std::ostringstream trace;
    Ruda::VM::VME::writeBacktrace(Ruda::VM::VME::currentActivation(), trace, 4, Ruda::VM::VME::ScriptFrames);
    std::istringstream lines(trace.str());
    for (std::string line; std::getline(lines, line);) {
        const size_t number = line.find_first_not_of(' ');
        const size_t space = line.find(' ', number);
        if (number == std::string::npos || space == std::string::npos || !std::isdigit(int(line[number])))
            continue;
        std::string location = line.substr(space + 1);
        const size_t assigning = location.find(" (assigning)");
        if (assigning != std::string::npos)
            location.erase(assigning);
        // The frame's value prints in its debugger form.
        const std::string wrapper = "DebuggerVariant(";
        if (location.rfind(wrapper, 0) == 0 && !location.empty() && location.back() == ')')
            location = location.substr(wrapper.size(), location.size() - wrapper.size() - 1);
        if (location != "unknown")
            return location;
    }
    return "unknown:0:0";
}

// With the "Show Darove focus" switch on, a focus change in the main
// window or the help window prints the focus chain: "Focus for Darove
// window:" (or "for Help window"), then the items from the outermost
// container to the focused one, each indented one space more (the outermost
// by two), with where each is written; "  null" when nothing has focus.
std::string focusReport(const char* window, Item* focused)
{
    // window carries its own leading space: " for Darove window" gives "Focus for Darove window:".
    // The chain is gathered from the focused item outwards and printed in reverse, so the indent
    // grows inwards.
    std::string text = std::string("Focus") + window + ":\n";
    if (!focused)
        return text + "  null\n";
    std::vector<Item*> chain;
    for (Item* item = focused; item; item = item->container())
        chain.push_back(item);
    std::string indent = "  ";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it, indent += " ") {
        std::ostringstream line;
        line << static_cast<const Object*>(*it);
        text += indent + line.str() + "\n";
    }
    return text;
}

// Listens to a window's root and logs focus changes while the ShowFocus flag is on. The root holds
// a plain pointer to it, so the owner must remove the notifier before it is destroyed. The window
// text is not copied; the callers pass literals.
class FocusReporter : public RootChangeNotifier {
public:
    FocusReporter(const char* window) : m_window(window) { }
    int contentChanged(Canvas::Root*) override { return 0; }
    void contentSizeChanged(Canvas::Root*) override { }
    void sizeChanged(Canvas::Root*, _Vector2<float>) override { }
    void focusChanged(Canvas::Root* root, int) override
    {
        if (KivoIDE::hasDebugFlag(KivoIDE::ShowFocus))
            KDebug() << KString::fromUtf8(focusReport(m_window, root->focusItem()));
    }

private:
    const char* m_window;
};

// A window of a part this build does not hold: the interface module's
// unavailable panel with the part's name.
class UnavailableWindow : public VazWindow {
public:
    UnavailableWindow(KivoIDE* owner) : VazWindow(0, owner) { }
    ~UnavailableWindow() override
    {
        // The root belongs to the base class and outlives this class's members, so the notifier is
        // taken off it before focus is destroyed.
        if (focus)
            root()->removeNotifier(focus.get());
    }
    // A GC root: it keeps the script item alive for as long as the window shows it.
    GC::Root<Item> view;
    std::unique_ptr<FocusReporter> focus;
};

} // namespace

const std::vector<KivoIDE::MemberRow>& KivoIDE::memberTable()
{
    return kMembers;
}

// The controller's state, and at the same time the environment the code editor asks for the root
// object, debug flags and build manager. What the controller's destructor does not reset goes in
// reverse order of declaration, so the menus end before the project list and the project list
// before the root item. Keep that in mind when adding or moving a member.
struct KivoIDE::Private : public KivoCodeEditor::Environment {
    KivoIDE* q = nullptr;
    Context* context = nullptr;
    GC::Root<Item> root;
    KivoIDEStack* editorStack = nullptr;
    KivoIDEStack* browserStack = nullptr;
    KivoIDEStack* scopeInfoStack = nullptr;
    KivoIDEStack* toolboxStack = nullptr;
    KivoIDEStack* errorsStack = nullptr;
    std::unique_ptr<KivoCodeEditor> codeEditor;
    std::unique_ptr<KivoProjectList> browser;
    // The project list as the managers see it, and the managers over it.
    std::unique_ptr<KivoProjectListSource> projectSource;
    std::unique_ptr<KivoBuildManager> buildManager;
    std::unique_ptr<KivoTypeManager> typeManager;
    // The code editor's back trail: files open through the project list;
    // this environment has no live inspector, so every step keeps an empty
    // instance selection.
    struct BackTrail : KivoCodeEditorBackList::Environment {
        Private* d = nullptr;
        KivoCodeEditorBackList::Selection microscopeSelection() override { return {}; }
        void setMicroscopeSelection(const KivoCodeEditorBackList::Selection&) override { }
        bool openFile(const FS::Path& path) override
        {
            if (!d->browser)
                return false;
            // The list's currentFileChanged handler opens the file in the editor. The path is read
            // back because the list decides whether to take it: a different current path means
            // that the step failed.
            d->browser->setCurrentFile(path.path());
            return d->browser->currentFilePath() == path.path();
        }
        void focusEditorStack() override
        {
            static CallSiteCache focusSite;
            if (d->editorStack)
                Kivo::I::kivoCall(focusSite, d->editorStack, "takeFocus");
        }
    } backTrail;
    // The items of the members by name: the placeholder editors' views, the
    // code editor's panel and the unavailable panels.
    std::map<std::string, GC::Root<Item>> items;
    // Windows by member name, made by showMemberWindow on first use and kept until the controller
    // ends.
    std::map<std::string, std::unique_ptr<UnavailableWindow>> windows;
    std::unique_ptr<Kivo::I::ConnectionList> connections;
    // Name of the editor shown last, written by show and showCrashEditor.
    std::string shownEditor;
    // The alert's text. It also serves as the sign that an alert is open: closeAlert goes by
    // whether it is empty.
    KString message;
    FocusReporter focus{" for Darove window"};
    // Remembered here because the help window may be made later and must then start with the same
    // setting.
    bool focusDisplay = false;
    bool painted = false;
    EditorFont editorFont;
    std::unique_ptr<KivoIdeMenus> menus;
    std::unique_ptr<KivoIdeOverlays> overlays;
    // The guard over the interface module's handlers.
    DelegateReceiver::Handle longRun;
    DelegateReceiver::Handle deepCall;
    // Under the test report, SIGUSR1 prints the menu walk.
    int walkSignalFd = -1;
    std::shared_ptr<Platform::RunLoopFdWatch> walkWatch;

    void openLink(const KString& link) override { KivoIDE::openUrl(link); }
    void layoutChanged() { q->saveLayout(); }
    // Runs when the root's property changes, whoever wrote it, so the menu's tick and the stored
    // layout follow a change from the menu as well as one made in the interface.
    void collapsibleChanged()
    {
        static CallSiteCache site;
        if (menus)
            menus->setCollapseChecked(Kivo::I::kivoReadBool(site, root.get(), "collapsibleSides"));
        q->saveLayout();
    }

    void writeRoot(const char* name, float value)
    {
        // The property name differs from call to call, so the cache is local to the call, unlike
        // the static caches at places with a fixed name.
        CallSiteCache site;
        Kivo::I::kivoWrite(site, root.get(), name, value);
    }
    // Has its own name because an int given to writeRoot would be ambiguous between the float and
    // bool overloads.
    void writeRootInt(const char* name, int32_t value)
    {
        CallSiteCache site;
        Kivo::I::kivoWrite(site, root.get(), name, value);
    }
    float readRootFloat(const char* name)
    {
        CallSiteCache site;
        return Kivo::I::kivoReadFloat(site, root.get(), name);
    }
    bool readRootBool(const char* name)
    {
        CallSiteCache site;
        return Kivo::I::kivoReadBool(site, root.get(), name);
    }

    // The alert sheet's buttons: the sheet goes and the answer follows
    // through the main loop, so that it may show another sheet.
    std::function<void(int)> alertDone;
    void answer(int index)
    {
        // The callback is taken out and cleared before the sheet closes, so a second press finds
        // none and the answer is given once. A moved-from std::function has no defined content,
        // hence the assignment of null.
        std::function<void(int)> done = std::move(alertDone);
        alertDone = nullptr;
        closeAlert();
        if (done)
            postAnswer([done, index] { done(index); });
    }
    // The sheet's two signals are mapped to button indexes: the first button answers 0, the second
    // answers 1. Callers list their buttons in that order, as in {"Replace", "Cancel"}.
    void sheetDismissed() { answer(0); }
    void sheetCancelled() { answer(1); }
    void closeAlert()
    {
        // Only an open alert may clear dialogName. endSheets and showErrorMessage also come here
        // when no alert is up, and clearing it then would undo the name that another sheet has
        // set.
        const bool open = !message.isEmpty();
        message = KString();
        writeRoot("sheetMessage", KString());
        writeRoot("sheetInformative", KString());
        writeRoot("sheetCancel", KString());
        writeRoot("sheetButton", KString::fromLiteral("OK"));
        if (open) {
            writeRoot("dialogName", KString());
            report("sheet closed");
        }
    }
    // Runs on the main loop while the controller lives.
    static void postAnswer(std::function<void()> call)
    {
        // The check is made when the call runs, not when it is posted: the calls hold plain
        // pointers to the controller or its Private, which may have ended in between.
        EventLoop::mainLoop()->post([call = std::move(call)] {
            if (KivoIDE::instance())
                call();
        });
    }

    // The save and open sheet: its answer and kind.
    std::function<void(const KString&)> fileDone;
    // Tells the shared sheet handlers which of the two dialogs is up. It is read before
    // closeFileSheet so that the answer goes with the sheet that asked.
    bool fileIsSave = false;
    Item* field(const char* name)
    {
        CallSiteCache site;
        return Kivo::I::kivoRead<Item*>(site, root.get(), name);
    }
    KString fieldText(const char* name)
    {
        CallSiteCache site;
        return Kivo::I::kivoReadString(site, field(name), "text");
    }
    void setFieldText(const char* name, const KString& text)
    {
        CallSiteCache site;
        Kivo::I::kivoWrite(site, field(name), "text", text);
    }
    // True only once the sheet has been written to the root. Without a root the dialogs store
    // their callback and show nothing, so fileDone alone does not tell whether a sheet is up.
    bool fileSheetShown = false;
    void closeFileSheet()
    {
        // Drops the callback, so whoever still needs to answer must move it out before calling
        // this.
        fileDone = nullptr;
        writeRoot("fileSheetTitle", KString());
        if (fileSheetShown) {
            writeRoot("dialogName", KString());
            report("sheet closed");
        }
        fileSheetShown = false;
    }
    // Ends whatever sheet is over the window, without its answer.
    void endSheets()
    {
        // Cleared before the alert closes, so that a sheet which is being replaced gives no
        // answer. A new dialog calls this first, which keeps at most one of these sheets open.
        alertDone = nullptr;
        closeAlert();
        closeFileSheet();
    }
    void fileSheetConfirmed();
    void fileSheetCancelled()
    {
        std::function<void(const KString&)> done = std::move(fileDone);
        const bool save = fileIsSave;
        closeFileSheet();
        // A cancelled save answers an empty path; a cancelled open nothing.
        if (done && save)
            postAnswer([done] { done(KString()); });
    }

    std::unique_ptr<VazMenu> sideBarMenu;

    // The share download in progress: its sheet and its downloader, both
    // ended together (which stops the download).
    struct ShareDownload {
        std::unique_ptr<KivoDownloadPanel> panel;
        std::unique_ptr<KShareDownloader> downloader;
    };
    std::unique_ptr<ShareDownload> download;
    // Ends that download (any download for null); never from inside the
    // downloader's or the panel's own callbacks, which post it instead.
    void endDownload(ShareDownload* which = nullptr)
    {
        // which is compared and not dereferenced, so a caller may pass the address of a download
        // that has already ended.
        if (!download || (which && download.get() != which))
            return;
        // Moved out first, so that code which comes back here while the panel closes finds no
        // download. The callbacks are cleared before anything is destroyed because they hold plain
        // pointers to the panel and the entry.
        std::unique_ptr<ShareDownload> ending = std::move(download);
        if (ending->downloader)
            ending->downloader->clearCallbacks();
        ending->downloader.reset();
        if (ending->panel) {
            ending->panel->close();
            report("download closed");
        }
    }
    void sideBarClicked(float x, float y) { q->sideBarRightClicked(x, y); }

    // The crash view's buttons.
    void contactUs() { KivoLinks::openInBrowser(KString::fromLiteral(KIVO_SUPPORT_ADDRESS)); }
    void keepWorking()
    {
        report("keep working");
        // Cleared before the file opens, because the code editor can ask previousRunCrashed while
        // it loads.
        g_lastRunCrashed = false;
        // The project and file the last run had open, else the current file.
        if (!browser->restoreCurrent())
            q->openFile();
    }
    void resetKivo() { KivoIDE::resetEnvironment(true); }

    // The no-project view's buttons; each runs after the view's handler.
    void noProjectNew()
    {
        report("no project: new");
        postAnswer([this] { q->newProject(); });
    }
    void noProjectOpen()
    {
        report("no project: open");
        postAnswer([this] { q->openProject(); });
    }
    void noProjectShare()
    {
        report("no project: share");
        postAnswer([this] { q->showMemberWindow(KString::fromLiteral("openShareWindow")); });
    }
    void noProjectLearn()
    {
        report("no project: learn");
        postAnswer([this] { q->showMemberWindow(KString::fromLiteral("helpWindow")); });
    }
    void noProjectReference()
    {
        report("no project: reference");
        postAnswer([] { KivoIDE::openUrl(KString::fromLiteral("reference")); });
    }

    // Under the test report, a finished build's result: its component ("-"
    // when it has none), its error count and the first errors.
    void buildReport()
    {
        // buildChanged also arrives while a build runs; those calls are passed over and the
        // finished result alone is printed. With 12 errors the count says 12 and eight error lines
        // follow.
        if (!KivoIDE::testReport() || !buildManager || buildManager->isBuilding())
            return;
        const std::vector<Helium::Error>& errors = buildManager->errors();
        const std::string name = utf8(buildManager->mainComponentName());
        report("built " + (name.empty() ? std::string("-") : name) + " errors " + std::to_string(errors.size()));
        for (size_t i = 0; i < errors.size() && i < 8; ++i)
            report("build error " + utf8(errors[i].toString()));
    }

    // Opens a file of the current project in the code editor (the project
    // list makes it current) and highlights and selects the range there.
    void openFileAt(const KString& file, int32_t start, int32_t length)
    {
        if (!codeEditor || file.isEmpty())
            return;
        // Asks the editor itself which file it holds. The answer is needed twice: to avoid
        // reopening the current file, and to learn whether the switch worked.
        const auto shows = [this, &file] {
            const KivoEditorFile* shown = codeEditor->editorFile();
            return shown && shown->path().path() == file;
        };
        if (!shows() && browser)
            browser->setCurrentFile(file);
        // If the file did not open, the range is dropped: start and length belong to that file and
        // would mark unrelated text in another.
        if (shows())
            codeEditor->setHighlight(start, length, 0);
    }

    // These four overrides are the code editor's view of the controller. The root object is null
    // until the interface module's context has been set.
    Object* rootObject() override { return context ? context->rootObject() : nullptr; }
    uint64_t debugFlags() override { return KivoIDE::debugFlags.load(std::memory_order_relaxed); }
    bool previousRunCrashed() override { return g_lastRunCrashed; }
    KivoBuildManager* projectBuildManager() override { return buildManager.get(); }

    // Makes a placeholder panel with the row's title and stores it in items under the member's
    // name. That entry is a GC root, so it keeps the panel alive, and item() finds it there. Null
    // when the interface module gives no panel; add passes over a null.
    Item* makeUnavailable(const MemberRow& row, const KString& file)
    {
        static CallSiteCache makeSite, titleSite, fileSite;
        Item* panel = asItem(Kivo::I::kivoCallRVItem(makeSite, root.get(), "unavailablePanel"));
        if (!panel)
            return nullptr;
        Kivo::I::kivoWrite(titleSite, panel, "title", KString::fromCString(row.title));
        Kivo::I::kivoWrite(fileSite, panel, "file", file);
        items[row.name] = panel;
        return panel;
    }

    // The view of a placeholder editor, from the root's method of its name.
    Item* fetchView(const char* method)
    {
        // method is both the name called on the root and the key in items, so a row of the table
        // that is marked built needs a method of exactly its name in the interface module.
        CallSiteCache site;
        Item* view = asItem(Kivo::I::kivoCallRVItem(site, root.get(), method));
        if (view)
            items[method] = view;
        return view;
    }

    // Accepts null for either side, so a missing stack or view leaves a gap in the interface and
    // does not end the construction.
    void add(KivoIDEStack* stack, Item* item)
    {
        if (stack && item)
            stack->addItem(item);
    }

    Item* item(const char* name) const
    {
        const auto found = items.find(name);
        return found == items.end() ? nullptr : found->second.get();
    }

    // The value must be a KString already: a bare string literal would choose the bool overload,
    // because a pointer converts to bool before any conversion to a class type is considered.
    void writeRoot(const char* name, const KString& value)
    {
        CallSiteCache site;
        Kivo::I::kivoWrite(site, root.get(), name, value);
    }
    void writeRoot(const char* name, bool value)
    {
        CallSiteCache site;
        Kivo::I::kivoWrite(site, root.get(), name, value);
    }

    void show(EditorChoice choice, const KString& path, bool live, bool customPanel)
    {
        // The name is also the key of the editor's view in items. The code editor is the
        // exception: its view is asked from the editor object. If there is no view the stack keeps
        // its page, but the panels, shownEditor and the report still follow the choice.
        const char* name = editorChoiceName(choice);
        Item* shown = choice == EditorChoice::Code && codeEditor ? codeEditor->editorObject() : item(name);
        if (editorStack && shown)
            editorStack->setCurrentItem(shown);
        if (customPanel && scopeInfoStack) {
            // Whatever is neither Code nor Image gets the drawing panel. openFile passes
            // customPanel as true for Code, Draw and Image, so a further editor with a panel needs
            // its own case here.
            const char* panel = choice == EditorChoice::Code ? "codeEditorCustomPanel"
                : choice == EditorChoice::Image              ? "imageEditorCustomPanel"
                                                             : "drawEditorCustomPanel";
            if (Item* panelItem = item(panel))
                scopeInfoStack->setCurrentItem(panelItem);
        }
        writeRoot("showLivePanel", live);
        writeRoot("showCustomPanel", customPanel);
        shownEditor = name;
        report(std::string("editor ") + name + " " + utf8(path));
    }
};

// Must be called before the controller is made: the constructor copies the flag to the root once.
void KivoIDE::setShowDebugFeatures()
{
    g_showDebugFeatures = true;
}

bool KivoIDE::showDebugFeatures()
{
    return g_showDebugFeatures;
}

void KivoIDE::setVisualTestMode()
{
    g_visualTestMode = true;
}

bool KivoIDE::visualTestMode()
{
    return g_visualTestMode;
}

// Turns on the timing line of the first paint. start is the moment from which the startup time is
// counted.
void KivoIDE::setStartupTiming(std::chrono::steady_clock::time_point start)
{
    g_timing = true;
    g_start = start;
}

void KivoIDE::addStartupShare(StartupShare share, std::chrono::steady_clock::duration spent)
{
    g_startupShares[int(share)] += spent;
}

// Splits the startup time between the shares. Constructing starts the clock, and the constructor
// adds the time up to its own body to XAndEgl. With Constructing at 0 ms, the constructor's body
// at 40, Showing at 100 and Painting at 130, Root gets 60 and XAndEgl gets 40 + 30 = 70. The steps
// must come in that order, since each one measures from the step before.
void KivoIDE::startupStep(StartupStep step)
{
    const auto now = std::chrono::steady_clock::now();
    switch (step) {
    case StartupStep::Constructing:
        g_stepFrom = now;
        break;
    case StartupStep::Showing:
        addStartupShare(StartupShare::Root, now - g_stepFrom);
        g_stepFrom = now;
        break;
    case StartupStep::Painting:
        addStartupShare(StartupShare::XAndEgl, now - g_stepFrom);
        g_paintingFrom = now;
        break;
    }
}

// A stall counts only as a kind of crash: (false, true) stores false for both.
void KivoIDE::setLastRunCrashed(bool crashed, bool stalled)
{
    g_lastRunCrashed = crashed;
    g_lastRunStalled = crashed && stalled;
}

bool KivoIDE::lastRunCrashed()
{
    return g_lastRunCrashed;
}

bool KivoIDE::testReport()
{
    // Read from the environment once, at the first call; a later change of the variable has no
    // effect. Only the first character is looked at, so "10" also turns the report on.
    static const bool on = [] {
        const char* value = std::getenv("KIVO_TEST_REPORT");
        return value && value[0] == '1';
    }();
    return on;
}

void KivoIDE::openFileRequest(const KString& path)
{
    KivoIDE* ide = instance();
    // Without a controller the path waits for shown. With one it opens at once, even if the window
    // is not on screen yet.
    if (!ide) {
        pendingFiles().push_back(path);
        return;
    }
    ide->openProjectAt(path);
}

KivoIDE* KivoIDE::instance()
{
    // The lock covers the reading of the pointer. It does not keep the controller alive after the
    // return.
    std::lock_guard<std::mutex> lock(instanceMutex());
    return g_instance;
}

// Builds everything in one fixed order. The private state exists before the body runs; the
// instance pointer is published early, so code called from here can already reach a controller
// whose members are still null.
KivoIDE::KivoIDE() : VazWindow(ButtonsInTitleBar | 0x10000), d(std::make_unique<Private>())
{
    // The window's construction made its X window, surface and context.
    {
        const auto now = std::chrono::steady_clock::now();
        // An unset time means that startupStep was never called with Constructing; without a
        // starting point nothing is added.
        if (g_stepFrom != std::chrono::steady_clock::time_point()) {
            addStartupShare(StartupShare::XAndEgl, now - g_stepFrom);
            g_stepFrom = now;
        }
    }
    d->q = this;
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        g_instance = this;
    }
    // A handler of the interface module that runs 2,500 ms without
    // yielding, or calls 512 deep, is stopped alone: one line with where it
    // was, and the rest of the environment goes on.
    auto halt = [] {
        // Stopping a handler unwinds its calls, and either listener could fire again meanwhile.
        // The test keeps it to one line and one abandon for each halt.
        if (Ruda::VM::VME::isAbandoning())
            return;
        KDebug::error(runningLocation() + ": halted");
        Ruda::VM::VME::abandon(nullptr);
    };
    // The handle is kept in Private so that the destructor can disconnect it: the runtime's
    // listener list is not owned by the controller.
    d->longRun = Ruda::VM::Runtime::instance()->longRunListeners.connect([halt](Context*, unsigned long long ms) {
        if (ms >= haltAfterMs)
            halt();
    });
    d->deepCall = Ruda::VM::Runtime::instance()->deepCallListeners.connect([halt](Context*, int depth) {
        if (depth >= haltAtDepth)
            halt();
    });
    // The caller has loaded the interface module; its failure ends the
    // process before the controller is made.
    KResult<Context*> module = loadUIModule(0);
    // If the module cannot be had, context and root stay null and the constructor ends early
    // below.
    if (module) {
        d->context = module.value();
        static CallSiteCache ideSite;
        d->root = asItem(Kivo::I::kivoCallRVItem(ideSite, d->context->rootObject(), "ide"));
    }
    setName(KString::fromLiteral("KivoIDE"));
    setTitle(KString::fromLiteral("Kivo Darove"));
    setMinimumSize(1200, 650);
    setWindowFlag(FullScreenAllowed, true);
    resize(1200, 700);
    // Centred at the first start: the X11 screen has no place for a window
    // at the bottom-left origin that stays on screen at every screen size.
    setAutosaveName(KString::fromLiteral("editor/geometry"), 1200, 700, 1);
    // From here on everything needs the root item. When it is missing, the project list, editor,
    // menus and overlays stay null, which is why the public methods test them before use.
    if (!d->root) {
        KDebug::error("KivoIDE: the interface module has no \"ide\" root item");
        return;
    }
    // The context is set before the item that runs in it; the destructor takes them off the other
    // way round.
    root()->setContext(d->context);
    root()->setItem(d->root.get());
    root()->addNotifier(&d->focus);
    d->writeRoot("showDebugFeatures", g_showDebugFeatures);

    static CallSiteCache editorSite, browserSite, scopeSite, toolboxSite, errorsSite;
    // A property that is missing or not a stack gives null here. add and show then pass over that
    // stack.
    d->editorStack = asStack(Kivo::I::kivoRead<Item*>(editorSite, d->root, "editorStack"));
    d->browserStack = asStack(Kivo::I::kivoRead<Item*>(browserSite, d->root, "browserStack"));
    d->scopeInfoStack = asStack(Kivo::I::kivoRead<Item*>(scopeSite, d->root, "scopeInfoStack"));
    d->toolboxStack = asStack(Kivo::I::kivoRead<Item*>(toolboxSite, d->root, "toolboxStack"));
    d->errorsStack = asStack(Kivo::I::kivoRead<Item*>(errorsSite, d->root, "errorsStack"));

    // The project list comes first: the source reads it, and both managers read the source.
    d->browser = std::make_unique<KivoProjectList>();
    // The managers that work behind the panels, over the project list's
    // current project and file.
    d->projectSource = std::make_unique<KivoProjectListSource>(d->browser.get());
    d->buildManager = std::make_unique<KivoBuildManager>(nullptr, d->projectSource.get());
    d->typeManager = std::make_unique<KivoTypeManager>(nullptr, d->projectSource.get());
    d->buildManager->setRootPropertyHook([this](const KString& name, bool value) {
        // The converted name is held in a variable so that c_str stays valid through the write.
        const std::string property = utf8(name);
        d->writeRoot(property.c_str(), value);
        report("root " + property + (value ? " true" : " false"));
    });
    d->buildManager->buildChanged.connect([this] { d->buildReport(); });
    // The table's order is the order of the pages in each stack. "browser" is the first side bar
    // row, which makes it page 0, the page selected near the end of this constructor. Moving rows
    // can therefore change which page is shown.
    for (const MemberRow& row : kMembers) {
        const std::string name = row.name;
        switch (row.kind) {
        case MemberKind::Editor:
            if (name == "codeEditor") {
                // The editor gets the private state as its environment, so it must be gone before
                // that state is; the destructor sees to it.
                d->codeEditor = std::make_unique<KivoCodeEditor>(d.get());
                d->add(d->editorStack, d->codeEditor->editorObject());
            } else if (row.built) {
                d->add(d->editorStack, d->fetchView(row.name));
            } else {
                d->add(d->editorStack, d->makeUnavailable(row, KString()));
            }
            break;
        case MemberKind::SideBarPage:
            d->add(d->browserStack, d->makeUnavailable(row, KString()));
            break;
        case MemberKind::CustomPanel:
            d->add(d->scopeInfoStack, d->makeUnavailable(row, KString()));
            break;
        case MemberKind::Toolbox:
            d->add(d->toolboxStack, d->makeUnavailable(row, KString()));
            break;
        case MemberKind::ErrorsPanel:
            d->add(d->errorsStack, d->makeUnavailable(row, KString()));
            break;
        case MemberKind::Window:
        case MemberKind::Manager:
        case MemberKind::Overlay:
            // Windows are made on first use; managers and overlays have no item.
            break;
        }
    }
    if (d->codeEditor) {
        // The projects, back trail and menu openers are attached after setup. The lambdas below
        // hold the plain Private pointer, which is valid for as long as the editor, since Private
        // owns it.
        d->codeEditor->setup();
        // Each build's errors and debug data reach the panel, and the type
        // manager answers its code menu; "Go to element" opens files through
        // the project list.
        d->codeEditor->setProject(d->buildManager.get(), d->typeManager.get());
        d->backTrail.d = d.get();
        d->codeEditor->backList()->setEnvironment(&d->backTrail);
        // The code menu's and the Option-hover's destinations: help pages
        // for built-in names, else the defining file at the definition.
        Private* p = d.get();
        KivoCodeEditorContextMenu* menu = d->codeEditor->contextMenu();
        menu->setHelpOpener([](const KString& name) { KivoIDE::openUrl(name); });
        // Built-in types have no file to open, so their name goes to the help; others open at the
        // range of their definition.
        menu->setTypeOpener([p](const KivoCodeEditorContextMenu::TypeInfo& info, int) {
            if (info.builtIn)
                KivoIDE::openUrl(info.name);
            else
                p->openFileAt(info.file, info.start, info.length);
        });
        auto openSymbol = [p](const KivoCodeEditorHighlights::SymbolInfo& info) {
            if (info.builtIn)
                KivoIDE::openUrl(info.name);
            else
                p->openFileAt(info.file, info.start, info.length);
        };
        menu->setSymbolOpener(openSymbol);
        d->codeEditor->highlights()->setSymbolOpener(openSymbol);
        // A still caret under the test report: pictures do not depend on the blink.
        if (testReport() && d->codeEditor->textItem())
            d->codeEditor->textItem()->setCaretForcedVisible();
    }

    // Holds the connections from the root and its views to methods of Private. Resetting it ends
    // them all at once, which the destructor does before the objects behind them go.
    d->connections = std::make_unique<Kivo::I::ConnectionList>();
    static CallSiteCache dismissSite, cancelSite;
    d->connections->add(
        Kivo::I::kivoConnect(dismissSite, d->root.get(), "sheetDismissed", d.get(), &Private::sheetDismissed));
    d->connections->add(
        Kivo::I::kivoConnect(cancelSite, d->root.get(), "sheetCancelled", d.get(), &Private::sheetCancelled));
    // A still caret in the sheet's fields under the test report, as in the
    // code editor.
    if (testReport()) {
        for (const char* name : {"fileNameField", "fileFolderField"}) {
            // castTo gives null for a field that is absent or is not a text edit, and the caret
            // setting is skipped.
            if (auto* field = static_cast<TextEdit*>(Object::castTo(d->field(name), TextEdit::staticMetaObject())))
                field->setCaretForcedVisible();
        }
    }
    static CallSiteCache fileOkSite, fileCancelSite, sideBarSite;
    d->connections->add(
        Kivo::I::kivoConnect(fileOkSite, d->root.get(), "fileSheetConfirmed", d.get(), &Private::fileSheetConfirmed));
    d->connections->add(Kivo::I::kivoConnect(
        fileCancelSite, d->root.get(), "fileSheetCancelled", d.get(), &Private::fileSheetCancelled));
    d->connections->add(
        Kivo::I::kivoConnect(sideBarSite, d->root.get(), "sideBarRightClicked", d.get(), &Private::sideBarClicked));
    if (Item* none = d->item("noProjectEditor")) {
        static CallSiteCache newSite, openSite, shareSite, learnSite, referenceSite;
        d->connections->add(Kivo::I::kivoConnect(newSite, none, "newProject", d.get(), &Private::noProjectNew));
        d->connections->add(Kivo::I::kivoConnect(openSite, none, "openProject", d.get(), &Private::noProjectOpen));
        d->connections->add(Kivo::I::kivoConnect(shareSite, none, "openShare", d.get(), &Private::noProjectShare));
        d->connections->add(Kivo::I::kivoConnect(learnSite, none, "learnKivo", d.get(), &Private::noProjectLearn));
        d->connections->add(
            Kivo::I::kivoConnect(referenceSite, none, "learnKivoReference", d.get(), &Private::noProjectReference));
    }
    if (Item* crash = d->item("crashEditor")) {
        static CallSiteCache contactSite, keepSite, resetSite;
        d->connections->add(Kivo::I::kivoConnect(contactSite, crash, "contactUs", d.get(), &Private::contactUs));
        d->connections->add(Kivo::I::kivoConnect(keepSite, crash, "keepWorking", d.get(), &Private::keepWorking));
        d->connections->add(Kivo::I::kivoConnect(resetSite, crash, "resetKivo", d.get(), &Private::resetKivo));
    }
    // openFile goes first, so the editor already holds the new file when the build manager is told
    // about the change.
    d->browser->currentFileChanged.connect([this](const KString&) {
        openFile();
        d->buildManager->openFileChanged();
    });
    d->browser->projectsChanged.connect([this] { updateSideBar(); });

    // The poster is a plain function pointer, so the lambda captures nothing and looks the
    // controller up when the post runs. If it is gone by then, takeRefresh still clears the
    // pending flag; otherwise later requests would be held back for good.
    KivoActivity::setRefreshPoster([] {
        EventLoop::mainLoop()->post([] {
            if (KivoIDE* ide = KivoIDE::instance())
                ide->refreshBusyTask();
            else
                KivoActivity::takeRefresh();
        });
    });
    // Made before the menus, which reach the overlays through the controller.
    d->overlays = std::make_unique<KivoIdeOverlays>(this);
    d->menus = std::make_unique<KivoIdeMenus>(this);
    d->menus->build();
    if (testReport()) {
        // The environment mode holds SIGUSR1 in every thread.
        sigset_t walkSignal;
        sigemptyset(&walkSignal);
        sigaddset(&walkSignal, SIGUSR1);
        // A signal can be read from this descriptor only while it is blocked in the threads;
        // otherwise its default action would end the process. The descriptor does not block, so
        // the reading loop ends when nothing waits.
        d->walkSignalFd = signalfd(-1, &walkSignal, SFD_NONBLOCK | SFD_CLOEXEC);
        if (d->walkSignalFd >= 0) {
            d->walkWatch = std::make_shared<Platform::RunLoopFdWatch>(
                d->walkSignalFd, Platform::RunLoopFdWatch::Readable, [this](int fd, unsigned) {
                    signalfd_siginfo info;
                    // Drains the descriptor first, then prints one walk, however many signals had
                    // arrived. "menu end" tells the reader that the walk is complete.
                    while (read(fd, &info, sizeof info) == ssize_t(sizeof info)) { }
                    std::istringstream lines(menuWalk());
                    for (std::string line; std::getline(lines, line);)
                        report("menu " + line);
                    report("menu end");
                });
            EventLoop::nativeRunLoop()->addFdWatch(d->walkWatch);
        }
    }
    // Connected only now because these lambdas use d->menus without a test; earlier, a change in
    // the project list would have met a null.
    d->browser->currentProjectChanged.connect([this] { d->menus->projectChanged(); });
    d->browser->projectsChanged.connect([this] { d->menus->projectChanged(); });

    // The persisted font, theme and layout.
    const IdeSettings settings = IdeSettingsStore::read();
    d->editorFont = settings.font;
    const bool systemIsDark = systemDark();
    // Decides between the stored theme and the system's. When the system's appearance has changed
    // since the last run, the pair is stored again, so the next start compares with today's state.
    const IdeSettingsStore::DarkStart dark =
        IdeSettingsStore::darkAtStart(settings.dark, settings.systemDark, systemIsDark);
    if (dark.store)
        IdeSettingsStore::writeDark(dark.dark, systemIsDark);
    // Set before the controller connects to the theme's changed signal; the direct call of
    // applyTheme below carries the result to the interface.
    if (dark.dark)
        KivoTheme::instance()->setDark(true, false);
    const IdeLayout& layout = settings.layout;
    // The layout is written before the change handlers below are connected. With them in place,
    // writing collapsedToolbox would run saveLayout while the pinned flags still had the
    // interface's own values, and the stored ones would be lost.
    d->writeRoot("leftPanelWidth", layout.leftPanelWidth);
    d->writeRoot("rightPanelWidth", layout.rightPanelWidth);
    d->writeRoot("consoleHeight", layout.consoleHeight);
    d->writeRoot("customPanelHeight", layout.customPanelHeight);
    d->writeRoot("toolboxPanelHeight", layout.toolboxPanelHeight);
    d->writeRoot("collapsedToolbox", layout.toolboxCollapsed);
    d->writeRoot("collapsibleSides", layout.collapsibleSidePanels);
    d->writeRoot("leftPanelPinned", layout.leftPanelPinned);
    d->writeRoot("rightPanelPinned", layout.rightPanelPinned);
    d->menus->setCollapseChecked(layout.collapsibleSidePanels);
    d->menus->setSimulatorOnTop(settings.simulatorOnTop);
    static CallSiteCache saveSite, toolboxSite2, collapsibleSite, leftSite, rightSite;
    // From here on a change of these properties is saved. The sizes have no handlers of their own:
    // they are stored when the root raises saveLayout or one of the flags changes.
    d->connections->add(Kivo::I::kivoConnect(saveSite, d->root.get(), "saveLayout", d.get(), &Private::layoutChanged));
    d->connections->add(
        Kivo::I::kivoConnect(toolboxSite2, d->root.get(), "collapsedToolbox", d.get(), &Private::layoutChanged));
    d->connections->add(Kivo::I::kivoConnect(
        collapsibleSite, d->root.get(), "collapsibleSides", d.get(), &Private::collapsibleChanged));
    d->connections->add(
        Kivo::I::kivoConnect(leftSite, d->root.get(), "leftPanelPinned", d.get(), &Private::layoutChanged));
    d->connections->add(
        Kivo::I::kivoConnect(rightSite, d->root.get(), "rightPanelPinned", d.get(), &Private::layoutChanged));
    KivoTheme::instance()->changed.connect(this, &KivoIDE::applyTheme);
    // Preview and not setEditorFont: this shows the font without writing it back, so a default
    // used in place of a bad value does not replace the stored one.
    previewEditorFont(d->editorFont);
    {
        char line[512];
        // The output is cut at the buffer's size. The font name has at most 256 bytes after the
        // settings check, which leaves about half of the buffer for the numbers.
        std::snprintf(line, sizeof line, "settings %g %g %g %g %g %d %d %d %d %s \"%s\" %d%s",
            double(layout.leftPanelWidth), double(layout.rightPanelWidth), double(layout.consoleHeight),
            double(layout.customPanelHeight), double(layout.toolboxPanelHeight), layout.toolboxCollapsed ? 1 : 0,
            layout.collapsibleSidePanels ? 1 : 0, layout.leftPanelPinned ? 1 : 0, layout.rightPanelPinned ? 1 : 0,
            KivoTheme::instance()->isDark() ? "dark" : "light", utf8(d->editorFont.name).c_str(), d->editorFont.size,
            settings.simulatorOnTop ? " \"Simulator on Top\"" : "");
        report(line);
    }

    // The side bar shows the project browser's page.
    if (d->browserStack)
        d->browserStack->setIndex(0);
    // Called directly because the theme may have been set before the signal was connected, and a
    // light start may not raise it at all.
    applyTheme();
    d->menus->projectChanged();
    static CallSiteCache focusSite;
    if (d->editorStack)
        Kivo::I::kivoCall(focusSite, d->editorStack, "takeFocus");
}

// Takes the parts down against their dependencies: first what can call in from outside, then the
// managers, then windows, connections and overlays, and the code editor after everything that uses
// it.
KivoIDE::~KivoIDE()
{
    KivoActivity::setRefreshPoster(nullptr);
    // The managers go before the editors whose files they follow and
    // before the source they read; the code editor lets go of them first.
    if (d->codeEditor)
        d->codeEditor->setProject(nullptr, nullptr);
    d->typeManager.reset();
    d->buildManager.reset();
    d->projectSource.reset();
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        // From now on posted answers and refreshes find no controller and do nothing, although the
        // rest of the teardown is still to come.
        g_instance = nullptr;
    }
    d->longRun.disconnect();
    d->deepCall.disconnect();
    // The watch is removed before the descriptor is closed; otherwise the loop would watch a
    // closed number, or one that a new file has taken over.
    if (d->walkWatch)
        EventLoop::nativeRunLoop()->removeFdWatch(d->walkWatch);
    if (d->walkSignalFd >= 0)
        ::close(d->walkSignalFd);
    d->endDownload();
    d->windows.clear();
    d->connections.reset();
    d->overlays.reset();
    d->codeEditor.reset();
    // The notifier lives in Private, which is destroyed before the base window and its root, so
    // the root must forget it here.
    root()->removeNotifier(&d->focus);
    root()->setItem(nullptr);
    root()->setContext(nullptr);
}

bool KivoIDE::hasRoot() const
{
    return bool(d->root);
}

Item* KivoIDE::rootItem() const
{
    return d->root.get();
}

KivoProjectList* KivoIDE::browser() const
{
    return d->browser.get();
}

KivoCodeEditor* KivoIDE::codeEditor() const
{
    return d->codeEditor.get();
}

KivoBuildManager* KivoIDE::buildManager() const
{
    return d->buildManager.get();
}

KivoTypeManager* KivoIDE::typeManager() const
{
    return d->typeManager.get();
}

KivoIdeOverlays* KivoIDE::overlays() const
{
    return d->overlays.get();
}

KString KivoIDE::shownEditor() const
{
    return KString::fromUtf8(d->shownEditor);
}

KString KivoIDE::shownMessage() const
{
    return d->message;
}

void KivoIDE::openProjectAt(const KString& location)
{
    // The project list is null when the constructor ended without a root item. A project that
    // cannot be opened is reported in an alert with the error's own text.
    if (!d->browser)
        return;
    KResult<void> opened = d->browser->openProject(location);
    if (!opened)
        showErrorMessage(opened.error().message());
}

void KivoIDE::showErrorMessage(const KString& message)
{
    // An empty message closes the open alert, and its callback is dropped without an answer.
    if (message.isEmpty()) {
        d->alertDone = nullptr;
        d->closeAlert();
        return;
    }
    showErrorDialog(CreateFailed, message, KString(), {}, nullptr);
}

void KivoIDE::showErrorDialog(ErrorDialogType, const KString& message, const KString& informative,
    const std::vector<KString>& buttons, std::function<void(int)> done)
{
    // Whatever sheet is up ends first, and its callback is not called. This also empties message,
    // so the new text must be stored afterwards.
    d->endSheets();
    if (buttons.size() > 2)
        KDebug::error(
            "KivoIDE: an alert holds at most two buttons; \"" + utf8(buttons[2]) + "\" and after are left out");
    d->message = message;
    d->alertDone = std::move(done);
    if (d->root) {
        // No buttons means a single OK. An empty sheetCancel stands for having no second button,
        // which is what closeAlert restores.
        d->writeRoot("sheetButton", buttons.empty() ? KString::fromLiteral("OK") : buttons[0]);
        d->writeRoot("sheetCancel", buttons.size() > 1 ? buttons[1] : KString());
        d->writeRoot("sheetInformative", informative);
        d->writeRoot("sheetMessage", message);
        // An alert has no title.
        d->writeRoot("dialogName", KString::fromLiteral(" "));
    }
    report("message " + utf8(message));
    if (!informative.isEmpty())
        report("informative " + utf8(informative));
}

void KivoIDE::setFocusDisplay(bool on)
{
    // The report of the current focus is made only when the display goes from off to on, not when
    // it is turned on again.
    const bool turnedOn = on && !d->focusDisplay;
    d->focusDisplay = on;
    root()->setFlag(Canvas::Root::FocusRectangle, on);
    // Looked up with find, since operator[] would add an empty entry for a help window that nobody
    // has opened.
    const auto help = d->windows.find("helpWindow");
    UnavailableWindow* helpWindow = help == d->windows.end() ? nullptr : help->second.get();
    if (helpWindow)
        helpWindow->root()->setFlag(Canvas::Root::FocusRectangle, on);
    if (!turnedOn || !hasDebugFlag(ShowFocus))
        return;
    KDebug() << KString::fromUtf8(focusReport(" for Darove window", root()->focusItem()));
    if (helpWindow)
        KDebug() << KString::fromUtf8(focusReport(" for Help window", helpWindow->root()->focusItem()));
}

void KivoIDE::refreshBusyTask()
{
    // Clears the pending flag before the write, so an activity that starts or ends from here on
    // posts its own refresh and no name is missed.
    const KString name = KivoActivity::takeRefresh();
    if (d->root)
        d->writeRoot("busyTask", name);
    report("busy " + utf8(name));
}

void KivoIDE::showCrashEditor()
{
    // Shows the crash page without going through show, because no file belongs to it. watchdog
    // tells the page whether the last run ended in a stall.
    Item* crash = d->item("crashEditor");
    if (!crash || !d->editorStack)
        return;
    static CallSiteCache watchdogSite;
    Kivo::I::kivoWrite(watchdogSite, crash, "watchdog", g_lastRunStalled);
    d->editorStack->setCurrentItem(crash);
    d->writeRoot("showLivePanel", false);
    d->writeRoot("showCustomPanel", false);
    d->shownEditor = "crashEditor";
    report(std::string("editor crashEditor watchdog ") + (g_lastRunStalled ? "true" : "false"));
}

// Moves the cache folders to the Trash, clears the settings and leaves the process; it does not
// return. With relaunch, a child process first arranges the new start.
void KivoIDE::resetEnvironment(bool relaunch)
{
    // The caches: the environment's own and the simulator agent's.
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CACHE_HOME counts as unset. With HOME as /home/u the folders are
    // /home/u/.cache/<id> and the same path with ".simulator" added.
    const std::string caches = cacheHome && *cacheHome ? cacheHome : std::string(home ? home : "") + "/.cache";
    const std::string cache = caches + "/" + utf8(KSettings::applicationId());
    for (const std::string& folder : {cache, cache + ".simulator"}) {
        struct stat info;
        // lstat looks at the entry itself, so a folder that does not exist is passed over quietly
        // and a symbolic link counts as an entry to move.
        if (::lstat(folder.c_str(), &info) == 0 && !KFile::moveToTrash(KString::fromUtf8(folder)))
            KDebug() << "KivoIDE: cannot move " << KString::fromUtf8(folder) << " to the Trash\n";
    }
    {
        KSettings settings;
        const KString uuidKey = KString::fromLiteral("uuid");
        // The uuid survives the reset. Its presence is asked separately so that an absent key is
        // not written back as an empty one.
        const bool hadUuid = settings.contains(uuidKey);
        const KString uuid = settings.stringValue(uuidKey);
        settings.clear();
        if (hadUuid)
            settings.setString(uuidKey, uuid);
    }
    // The process ends below without running destructors, so the cleared settings must reach the
    // disk here.
    Platform::PreferencesStore::flush();
    report("reset");
    if (relaunch) {
        // The same executable a second later, without a shell: the path is
        // never parsed as a command.
        char exe[4096];
        // readlink does not end its result with a zero, so one byte is kept free for it.
        const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (length > 0) {
            exe[length] = '\0';
            const pid_t child = ::fork();
            if (child == 0) {
                ::setsid();
                // The signal mask is kept through exec. Without clearing it, signals held in this
                // process, such as SIGUSR1, would stay blocked in the new one.
                sigset_t none;
                sigemptyset(&none);
                pthread_sigmask(SIG_SETMASK, &none, nullptr);
                struct timespec second = {1, 0};
                ::nanosleep(&second, nullptr);
                // The new process gets its path as the only argument; the options of this run are
                // not passed on.
                char* const argv[] = {exe, nullptr};
                ::execv(exe, argv);
                ::_exit(127);
            }
            if (child < 0)
                KDebug::error("KivoIDE: cannot start the environment again");
        }
    }
    // _Exit flushes no streams and runs no destructors or exit handlers, so the buffered output is
    // written first.
    std::fflush(nullptr);
    std::_Exit(0);
}

// Shows the project list's current file. It gathers facts about the path, lets editorForPath
// choose, loads the file where the editor needs it and then updates the names in the root. It runs
// on each change of the current file and can be called again for the same one; an empty path is
// passed on as it is.
void KivoIDE::openFile()
{
    if (!d->browser || !d->root)
        return;
    const KString path = d->browser->currentFilePath();
    EditorPathFacts facts;
    facts.path = path;
    facts.debugFlags = debugFlags.load(std::memory_order_relaxed);
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder. The project root is looked for
    // among folders only.
    if (!path.isEmpty() && ::stat(utf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        facts.isFolder = true;
        facts.isProjectRoot = path == d->browser->currentProjectPath();
    }
    // Only the head of a .kivo file is read, up to maxDirectiveBytes, so a large file costs no
    // more than a small one. For other files head stays empty.
    if (!facts.isFolder && path.endsWith(KString::fromLiteral(".kivo")))
        facts.head = KString::fromUtf8(readHead(path, maxDirectiveBytes));
    const EditorChoice choice = editorForPath(facts);
    switch (choice) {
    case EditorChoice::Code:
        if (d->codeEditor) {
            // Through the panel's editor file: its history, read-only reason,
            // saving and watching of the file on disk.
            // A project's file is on its project drive, which the build
            // manager builds from.
            d->codeEditor->openFile(d->projectSource->pathFor(path));
            if (testReport() && d->codeEditor->textItem())
                d->codeEditor->textItem()->setCaretForcedVisible();
        }
        // Code gets both the live and the custom panel, drawings and images the custom panel
        // alone, and the remaining editors neither.
        d->show(choice, path, true, true);
        break;
    case EditorChoice::Draw:
    case EditorChoice::Image:
        d->show(choice, path, false, true);
        break;
    case EditorChoice::Directory: {
        static CallSiteCache pathSite;
        // The folder view is given its path before it becomes the current page.
        Kivo::I::kivoWrite(pathSite, d->item("dirEditor"), "path", path);
        d->show(choice, path, false, false);
        break;
    }
    default:
        d->show(choice, path, false, false);
        break;
    }
    const KString projectName = d->browser->currentProjectName();
    d->writeRoot("openFile", d->browser->displayName(path));
    d->writeRoot("openProject", projectName);
    // The side bar's page names the open project.
    static CallSiteCache fileSite;
    if (Item* page = d->item("browser"))
        Kivo::I::kivoWrite(fileSite, page, "file", projectName);
    // The crash flag is cleared after the load above, so the code editor still sees
    // previousRunCrashed as true for the first file and false for the ones after it. An empty path
    // leaves it set.
    if (g_lastRunCrashed && !path.isEmpty())
        g_lastRunCrashed = false;
}

// Shows the window of a table row of kind Window and answers true. An unknown name, or a member of
// another kind such as "quickOpen", gives false and makes nothing.
bool KivoIDE::showMemberWindow(const KString& name)
{
    const std::string key = utf8(name);
    for (const MemberRow& row : kMembers) {
        if (key != row.name || row.kind != MemberKind::Window)
            continue;
        // A reference to the map's own slot: the window stored through it stays there and is found
        // by the next call.
        std::unique_ptr<UnavailableWindow>& window = d->windows[key];
        if (!window) {
            window = std::make_unique<UnavailableWindow>(this);
            window->setTitle(KString::fromCString(row.title));
            window->resize(420, 260);
            static CallSiteCache makeSite, titleSite;
            window->view = asItem(Kivo::I::kivoCallRVItem(makeSite, d->root.get(), "unavailablePanel"));
            Kivo::I::kivoWrite(titleSite, window->view, "title", KString::fromCString(row.title));
            window->root()->setContext(d->context);
            window->root()->setItem(window->view.get());
            // Only the help window reports its focus. Its rectangle flag is taken from the stored
            // setting, because setFocusDisplay could not reach the window before it existed.
            if (key == "helpWindow") {
                window->focus = std::make_unique<FocusReporter>(" for Help window");
                window->root()->addNotifier(window->focus.get());
                window->root()->setFlag(Canvas::Root::FocusRectangle, d->focusDisplay);
            }
        }
        // Done for a new window and an existing one alike, so a second request brings a hidden or
        // covered window back to the front.
        window->show();
        window->raise();
        window->makeKey();
        report(std::string("window ") + row.name);
        return true;
    }
    return false;
}

void KivoIDE::setSystemDarkHook(bool (*hook)())
{
    g_systemDarkHook = hook;
}

bool KivoIDE::systemDark()
{
    // Without a hook the system counts as light.
    return g_systemDarkHook ? g_systemDarkHook() : false;
}

// Reads the whole layout back from the root, so one changed flag also stores the panel sizes of
// the moment. Two root names differ from the struct's: collapsedToolbox is toolboxCollapsed, and
// collapsibleSides is collapsibleSidePanels.
void KivoIDE::saveLayout()
{
    if (!d->root)
        return;
    IdeLayout layout;
    layout.leftPanelWidth = d->readRootFloat("leftPanelWidth");
    layout.rightPanelWidth = d->readRootFloat("rightPanelWidth");
    layout.consoleHeight = d->readRootFloat("consoleHeight");
    layout.customPanelHeight = d->readRootFloat("customPanelHeight");
    layout.toolboxPanelHeight = d->readRootFloat("toolboxPanelHeight");
    layout.toolboxCollapsed = d->readRootBool("collapsedToolbox");
    layout.collapsibleSidePanels = d->readRootBool("collapsibleSides");
    layout.leftPanelPinned = d->readRootBool("leftPanelPinned");
    layout.rightPanelPinned = d->readRootBool("rightPanelPinned");
    IdeSettingsStore::writeLayout(layout);
    report("layout saved");
}

void KivoIDE::setDarkTheme(bool dark)
{
    if (d->menus)
        d->menus->setDarkChecked(dark);
    KivoTheme::instance()->setDark(dark, true);
    // The system's present state is stored along with the choice. Choosing dark on a light system
    // stores (true, false), and the next start keeps dark for as long as the system stays light.
    IdeSettingsStore::writeDark(dark, systemDark());
    report(dark ? "theme dark" : "theme light");
}

void KivoIDE::applyTheme()
{
    if (!d->root)
        return;
    // The theme object holds the truth; the root, the menu's tick, the menus' colours and the
    // style info are all brought in line with it here. Nothing is stored, so this can be called at
    // any time.
    const bool dark = KivoTheme::instance()->isDark();
    d->writeRoot("darkMode", dark);
    if (d->menus)
        d->menus->setDarkChecked(dark);
    VazMenu::setDark(dark);
    KivoStyleInfo::updateAll();
    updateSideBar();
}

void KivoIDE::setEditorFont(const EditorFont& font)
{
    // Stores the font and then shows it. previewEditorFont does the second part alone, for a font
    // that is not yet chosen for good.
    IdeSettingsStore::writeFont(font);
    previewEditorFont(font);
    report("font \"" + utf8(font.name) + "\" " + std::to_string(font.size));
}

void KivoIDE::previewEditorFont(const EditorFont& font)
{
    // Updated before the signal goes out, so a listener that asks editorFont() gets the new font.
    d->editorFont = font;
    if (d->root) {
        d->writeRoot("font", font.name);
        d->writeRootInt("fontSize", font.size);
    }
    fontChanged.emit(font);
}

EditorFont KivoIDE::largerFont(const EditorFont& font)
{
    // Stops at the settings' largest size: 16 gives 17 and 64 stays 64. A larger result would be
    // refused at the next start, so this limit must move together with maxFontSize.
    return EditorFont{font.name, std::min(64, font.size + 1)};
}

EditorFont KivoIDE::smallerFont(const EditorFont& font)
{
    // Stops at the settings' smallest size: 9 gives 8 and 8 stays 8. It must move together with
    // minFontSize.
    return EditorFont{font.name, std::max(8, font.size - 1)};
}

void KivoIDE::increaseFontSize()
{
    setEditorFont(largerFont(d->editorFont));
}

void KivoIDE::decreaseFontSize()
{
    setEditorFont(smallerFont(d->editorFont));
}

void KivoIDE::setCollapsibleSides(bool collapsible)
{
    // Writes the property only. The menu's tick and the stored layout follow through the
    // property's change handler, collapsibleChanged.
    if (d->root)
        d->writeRoot("collapsibleSides", collapsible);
}

void KivoIDE::setRootBool(const char* name, bool value)
{
    if (d->root)
        d->writeRoot(name, value);
}

void KivoIDE::setProjectLanguage(const KString& code)
{
    // Without a current project there is nothing to set the language of, and the call does
    // nothing.
    if (d->browser && d->browser->currentProject()) {
        d->browser->setProjectLanguage(code);
        report("language \"" + utf8(code) + "\"");
    }
}

namespace {

// The folder a dialog starts in: the stored one when it still is a folder,
// else the user's Documents folder.
KString dialogFolder(const char* key)
{
    // The stored folder may have been deleted or may lie on a drive that is gone, so it is checked
    // at each use.
    const KString stored = KSettings().stringValue(KString::fromCString(key));
    struct stat info;
    if (!stored.isEmpty() && ::stat(utf8(stored).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return stored;
    return StandardPaths::documentsPath();
}

// The folder that holds a path, without a final "/".
KString parentFolder(const KString& path)
{
    // Examples: "/home/u/App/" gives "/home/u", "/App" gives "/", "App" gives ".", and "/" stays
    // "/".
    std::string text = utf8(path);
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos)
        return KString::fromLiteral(".");
    return KString::fromUtf8(slash == 0 ? std::string("/") : text.substr(0, slash));
}

// The sheet's folder field shows a path below the home folder from "~".
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    std::string text = home ? home : "";
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // A home of "/" answers empty, which turns the "~" form off; cutting "/" from "/usr" would
    // otherwise leave "~usr". An unset HOME has the same result.
    return text == "/" ? std::string() : text;
}

KString abbreviateHome(const KString& path)
{
    const std::string home = homeFolder();
    const std::string text = utf8(path);
    // The character after the match must be "/" or the end. With the home /home/u, "/home/u/x"
    // becomes "~/x" and "/home/u" becomes "~", but "/home/user" stays as it is.
    if (home.empty() || text.compare(0, home.size(), home) != 0 ||
        (text.size() > home.size() && text[home.size()] != '/'))
        return path;
    return KString::fromUtf8("~" + text.substr(home.size()));
}

KString expandHome(const KString& path)
{
    const std::string text = utf8(path);
    const std::string home = homeFolder();
    // Only "~" and "~/..." are expanded. "~name" is returned unchanged, and so is everything when
    // there is no usable home folder.
    if (home.empty() || text.empty() || text[0] != '~' || (text.size() > 1 && text[1] != '/'))
        return path;
    return KString::fromUtf8(home + text.substr(1));
}

bool exists(const KString& path)
{
    struct stat info;
    // stat follows links, so a link whose target is gone counts as not existing.
    return ::stat(utf8(path).c_str(), &info) == 0;
}

} // namespace

// Puts up the save sheet. done gets the chosen path from the main loop, or an empty path when the
// sheet is cancelled, so callers must test for that. If another sheet takes this one's place, done
// is not called.
void KivoIDE::saveProjectDialog(std::function<void(const KString&)> done, const KString& name, const KString& extension)
{
    d->endSheets();
    const KString folder = dialogFolder("ide/savePath");
    // The proposed name is one that is free in the folder, so accepting it as it stands does not
    // replace anything there.
    const KString proposed = KivoProjectList::uniqueFileName(
        folder, name.isEmpty() ? KString::fromLiteral("Kivo Project") : name, extension);
    d->fileDone = std::move(done);
    d->fileIsSave = true;
    if (!d->root)
        return;
    d->setFieldText("fileNameField", proposed);
    d->setFieldText("fileFolderField", abbreviateHome(folder));
    d->writeRoot("fileSheetAsksName", true);
    d->writeRoot("fileSheetButton", KString::fromLiteral("Create"));
    d->writeRoot("fileSheetTitle", KString::fromLiteral("New Project..."));
    d->writeRoot("dialogName", KString::fromLiteral("New Project..."));
    d->fileSheetShown = true;
    // The proposal is selected, so typing replaces it.
    static CallSiteCache focusSite, selectSite;
    Kivo::I::kivoCall(focusSite, d->field("fileNameField"), "takeFocus");
    Kivo::I::kivoCall(selectSite, d->field("fileNameField"), "selectAll");
    report("save sheet " + utf8(folder) + " \"" + utf8(proposed) + "\"");
}

// Uses the same sheet without the name field; the path typed in the folder field is the answer.
// Cancelling gives no answer here, unlike the save sheet. The second parameter is ignored.
void KivoIDE::openProjectDialog(std::function<void(const KString&)> done, unsigned)
{
    d->endSheets();
    const KString folder = dialogFolder("ide/openPath");
    d->fileDone = std::move(done);
    d->fileIsSave = false;
    if (!d->root)
        return;
    const KString shown = abbreviateHome(folder);
    // The folder is shown with a final "/", so the name of a project can be typed straight after
    // it: "~/Documents" is shown as "~/Documents/".
    d->setFieldText(
        "fileFolderField", shown.endsWith(KString::fromLiteral("/")) ? shown : shown + KString::fromLiteral("/"));
    d->writeRoot("fileSheetAsksName", false);
    d->writeRoot("fileSheetButton", KString::fromLiteral("Open"));
    d->writeRoot("fileSheetTitle", KString::fromLiteral("Open..."));
    d->writeRoot("dialogName", KString::fromLiteral("Open..."));
    d->fileSheetShown = true;
    static CallSiteCache focusSite;
    Kivo::I::kivoCall(focusSite, d->field("fileFolderField"), "takeFocus");
    report("open sheet " + utf8(folder));
}

void KivoIDE::Private::fileSheetConfirmed()
{
    // A second confirmation that arrives after the sheet has closed finds no callback and is
    // ignored.
    if (!fileDone)
        return;
    KString chosen;
    KString folder = expandHome(fieldText("fileFolderField"));
    if (fileIsSave) {
        const KString name = fieldText("fileNameField");
        // A name is needed, and one that stays in the folder.
        if (name.isEmpty() || name.contains(KChar('/')) || name == KString::fromLiteral(".") ||
            name == KString::fromLiteral(".."))
            return;
        // Final slashes go before the name is joined: "/home/u/Work//" and "App" give
        // "/home/u/Work/App". A folder of "/" keeps its slash and gives "/App", not "//App".
        while (folder.length() > 1 && folder.endsWith(KString::fromLiteral("/")))
            folder = folder.left(folder.length() - 1);
        chosen = (folder == KString::fromLiteral("/") ? folder : folder + KString::fromLiteral("/")) + name;
    } else {
        chosen = folder;
        while (chosen.length() > 1 && chosen.endsWith(KString::fromLiteral("/")))
            chosen = chosen.left(chosen.length() - 1);
    }
    // Taken out before closeFileSheet, which drops the stored callback.
    std::function<void(const KString&)> done = std::move(fileDone);
    const bool save = fileIsSave;
    closeFileSheet();
    // The parent is remembered, not the choice itself: after "/home/u/Work/App" the next sheet
    // starts in "/home/u/Work". Saving and opening keep separate folders.
    if (!chosen.isEmpty())
        KSettings().setString(KString::fromLiteral(save ? "ide/savePath" : "ide/openPath"), parentFolder(chosen));
    report("chose " + utf8(chosen));
    postAnswer([done, chosen] { done(chosen); });
}

void KivoIDE::newProject()
{
    saveProjectDialog(
        [this](const KString& path) {
            // An empty path means that the sheet was cancelled.
            if (path.isEmpty() || !d->browser)
                return;
            if (!d->browser->createProject(path))
                showCreateProjectError();
        },
        KString());
}

void KivoIDE::openProject()
{
    openProjectDialog([this](const KString& path) {
        if (path.isEmpty())
            return;
        // Either sign is enough: the project's metadata file, or the main file that the project
        // list expects for this folder.
        if (exists(path + KString::fromLiteral("/project.kivometa")) || exists(KivoProjectList::mainFileOf(path))) {
            openProjectAt(path);
            return;
        }
        showErrorDialog(NotAProject, KString::fromLiteral("That doesn't look like a Kivo project"),
            KString::fromLiteral("The folder you chose doesn't appear to contain a Kivo project. Make sure you "
                                 "select the project folder that contains all the \"kivo\" files."),
            {KString::fromLiteral("Choose another folder..."), KString::fromLiteral("Cancel")}, [this](int index) {
                // Index 0 is "Choose another folder...", which starts the whole dialog again;
                // Cancel does nothing more.
                if (index == 0)
                    openProject();
            });
    });
}

// Copies a project from source to a place the user chooses and opens it. The order is: ask for a
// path, copy to a sibling folder, ask again if the path is taken, put the copy in place, open the
// project. The later steps run as callbacks, so what they need is captured by value.
void KivoIDE::saveToDisk(const FS::Path& source, const KString& name, unsigned flags)
{
    saveProjectDialog(
        [this, source, flags](const KString& path) {
            if (path.isEmpty() || !d->browser)
                return;
            // The copy is made whole beside the chosen path first: the user's
            // folder is only touched once there is something to put there.
            KResult<KString> copied = KivoProjectList::copyToSibling(source, path, int(flags));
            // The copying failed before the chosen path was touched, so there is nothing to undo
            // there.
            if (!copied) {
                KDebug() << "KivoIDE: " << copied.error().message() << "\n";
                showCreateProjectError();
                return;
            }
            const KString copy = copied.value();
            report("copied " + utf8(copy));
            // Shared by the direct way and the Replace button. It holds copies of both paths,
            // because the alert's answer comes after this function has returned.
            auto place = [this, copy, path] {
                KResult<void> placed = KivoProjectList::replaceWithCopy(copy, path);
                if (!placed) {
                    showErrorMessage(placed.error().message());
                    return;
                }
                openProjectAt(path);
            };
            if (!exists(path)) {
                place();
                return;
            }
            // The last part of the path, for the question: "/home/u/App" gives "App". For a path
            // directly below "/", the leading slash alone is cut.
            const std::string shown =
                utf8(parentFolder(path)) == "/" ? utf8(path).substr(1) : utf8(path).substr(utf8(path).rfind('/') + 1);
            showErrorDialog(Question,
                KString::fromUtf8("\u201c" + shown + "\u201d already exists. Do you want to replace it?"),
                KString::fromLiteral("What is there now is moved to the Trash."),
                {KString::fromLiteral("Replace"), KString::fromLiteral("Cancel")}, [place, copy](int index) {
                    // An answer other than Replace removes the copy, which would otherwise stay
                    // beside the user's folder.
                    if (index == 0)
                        place();
                    else
                        KivoProjectList::removeCopy(copy);
                });
        },
        name);
}

// Downloads a share behind a progress sheet and then saves it through saveToDisk. One download
// runs at a time, so an earlier one is ended first. The panel and the downloader call back into
// this object; what would destroy them is posted to the main loop, since neither may be destroyed
// inside its own callback.
void KivoIDE::addShareProject(const KString& id, bool download)
{
    d->endSheets();
    d->endDownload();
    // The window is brought forward only if it has been shown before; this call is not what first
    // puts it on screen.
    if (g_shown) {
        show();
        raise();
        makeKey();
    }
    // The project list holds folders only: a share is never already open,
    // so every share goes through its download.
    auto pair = std::make_unique<Private::ShareDownload>();
    // Plain pointers for the callbacks. Both objects belong to the pair, and endDownload clears
    // the downloader's callbacks before it destroys either of them.
    Private::ShareDownload* entry = pair.get();
    pair->panel = std::make_unique<KivoDownloadPanel>();
    pair->downloader = std::make_unique<KShareDownloader>(id, KShareDownloader::WholeBlob);
    KivoDownloadPanel* panel = pair->panel.get();
    pair->downloader->progressCallback = [panel](KShareDownloader* from) { panel->setProgress(from->progress()); };
    // Decides once the share's details are known: true lets the download go on, false stops it.
    // Examples go on, and so do shares for which the caller asked for a download.
    pair->downloader->infoCallback = [this, entry, panel, download](KShareDownloader* from) {
        if (from->isExample() || download) {
            panel->setProgress(0);
            panel->setText(KString::fromLiteral("Downloading ") + from->name() + KString::fromLiteral("..."));
            report("download " + utf8(panel->text()));
            return true;
        }
        // The project browser streams such a share; without it the user is
        // told, and the download stops. This callback runs on: only the
        // others are dropped here.
        from->progressCallback = nullptr;
        from->finishedCallback = nullptr;
        const KString name = from->name();
        report("download refused " + utf8(name));
        Private::postAnswer([this, entry, name] {
            d->endDownload(entry);
            showErrorDialog(CreateFailed, KString::fromLiteral("Cannot open ") + name,
                KString::fromLiteral("Shared projects that are not examples are streamed by the project browser, "
                                     "which is not in this build. Open the share with -openshare to download a "
                                     "copy."),
                {}, nullptr);
        });
        return false;
    };
    pair->downloader->finishedCallback = [this, entry](KShareDownloader* from) {
        // The name, project path and flags are copied out here, because endDownload destroys the
        // downloader before the posted call uses them.
        const KString name = from->name();
        // The path holds its own reference to the drive, which outlives the
        // downloader.
        const FS::Path project = from->drive() ? FS::Path(from->drive(), KString()) : FS::Path();
        // An example is marked as a copy on top of the entries that are skipped for both kinds.
        const unsigned flags = from->isExample() ? KivoProjectList::SkipKivoEntries | KivoProjectList::MarkCopy
                                                 : KivoProjectList::SkipKivoEntries;
        Private::postAnswer([this, entry, name, project, flags] {
            d->endDownload(entry);
            // A null path means that the downloader ended without a drive. The sheet has gone by
            // then, and nothing is saved.
            if (project.isNull()) {
                KDebug() << "KivoIDE: the share " << name << " could not be downloaded\n";
                report("download failed");
                return;
            }
            report("downloaded " + utf8(name));
            saveToDisk(project, name, flags);
        });
    };
    panel->cancelled.connect([this, entry] {
        report("download cancelled");
        Private::postAnswer([this, entry] { d->endDownload(entry); });
    });
    // Stored before the sheet is shown, so that a cancel finds the entry it has to end.
    d->download = std::move(pair);
    panel->showAsSheet(this);
}

KString KivoIDE::downloadText() const
{
    return d->download && d->download->panel ? d->download->panel->text() : KString();
}

void KivoIDE::sheetWillBegin(const KString& title)
{
    VazWindow::sheetWillBegin(title);
    // An empty dialogName stands for no dialog, so a sheet without a title is given a single
    // space.
    if (d->root)
        d->writeRoot("dialogName", title.isEmpty() ? KString::fromLiteral(" ") : title);
    update();
}

void KivoIDE::sheetEnded()
{
    VazWindow::sheetEnded();
    if (d->root)
        d->writeRoot("dialogName", KString());
}

void KivoIDE::saveExample(const KString& name)
{
    const FS::Path examples = docPath(1);
    // The name can come from a link. It must be one plain folder name, since "../x" or "a/b" would
    // lead out of the examples folder; such a name ends in the same alert as one that does not
    // exist.
    const bool plainName = !name.isEmpty() && !name.contains(KChar('/')) && name != KString::fromLiteral(".") &&
        name != KString::fromLiteral("..");
    const FS::Path example = examples.isNull() || !plainName ? FS::Path() : examples.child(name);
    if (example.isNull() || !example.isDir()) {
        KDebug() << "KivoIDE: no example folder " << (example.isNull() ? name : example.path()) << "\n";
        showErrorDialog(CreateFailed, KString::fromLiteral("Example not found"),
            KString::fromUtf8(std::string("The documentation has no example named \u201c")) + name +
                KString::fromUtf8(std::string("\u201d.")),
            {}, nullptr);
        return;
    }
    saveToDisk(example, name, KivoProjectList::CleanExample | KivoProjectList::MarkCopy);
}

void KivoIDE::showCreateProjectError()
{
    showErrorDialog(CreateFailed, KString::fromLiteral("Could not create project"),
        KString::fromLiteral("You do not have permission to create a project at that location. Please try saving to a "
                             "different folder."),
        {}, nullptr);
}

KString KivoIDE::closeAllQuestion(size_t count)
{
    // 1 gives "the 1 open project?" and 3 gives "the 3 open projects?".
    return KString::fromUtf8("Are you sure you want to close the " + std::to_string(count) + " open " +
        (count == 1 ? "project?" : "projects?"));
}

void KivoIDE::closeAllProjects()
{
    const size_t count = d->browser ? d->browser->projects().size() : 0;
    showErrorDialog(Question, KString::fromLiteral("Close All Projects"), closeAllQuestion(count),
        {KString::fromLiteral("Close Projects"), KString::fromLiteral("Cancel")}, [this](int index) {
            if (index == 0 && d->browser)
                d->browser->closeProjects();
        });
}

void KivoIDE::sideBarRightClicked(float x, float y)
{
    // Made at the first click and kept, so its actions are connected once and the menu still
    // exists while it is open.
    if (!d->sideBarMenu) {
        d->sideBarMenu = std::make_unique<VazMenu>();
        d->sideBarMenu->addAction(KString::fromLiteral("New Project..."))->triggered.connect([this](VazAction*) {
            newProject();
        });
        d->sideBarMenu->addAction(KString::fromLiteral("Close All Projects"))->triggered.connect([this](VazAction*) {
            closeAllProjects();
        });
    }
    report("side bar menu");
    // The menu runs its own turn of the main loop: after the script's
    // handler has returned, so the handlers' guard never counts it.
    Private::postAnswer([this, x, y] { d->sideBarMenu->popup(this, x, y); });
}

KString KivoIDE::linkVersion()
{
    static const KString version = [] {
        // Read once and kept for the life of the process. "42" with a line end gives "42"; a file
        // that is missing or blank gives "internal".
        const std::string bytes = readHead(resourcePath(0) + KString::fromLiteral("linkVersion"), 4096);
        std::string text = bytes;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        return text.empty() ? KString::fromLiteral("internal") : KString::fromUtf8(text);
    }();
    return version;
}

std::string KivoIDE::menuWalk()
{
    // Empty when the constructor ended before the menus were made.
    return d->menus ? d->menus->walk() : std::string();
}

EditorFont KivoIDE::editorFont() const
{
    return d->editorFont;
}

void KivoIDE::updateSideBar()
{
    if (!d->root || !d->browser)
        return;
    // Run again whenever the list of projects changes, so the section goes when the last project
    // closes. The share section stays off.
    const bool userProjects = !d->browser->projects().empty();
    d->writeRoot("showUserProjects", userProjects);
    d->writeRoot("showShareProjects", false);
}

void KivoIDE::paint()
{
    // The base class paints first, so the times below include the window's first frame. After that
    // frame this override adds nothing.
    VazWindow::paint();
    if (d->painted)
        return;
    d->painted = true;
    if (g_timing) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start);
        std::fprintf(stdout, "Startup time: %lldms\n", static_cast<long long>(elapsed.count()));
        if (std::getenv("KIVO_STARTUP_SHARES")) {
            auto ms = [](std::chrono::steady_clock::duration d) {
                return std::chrono::duration<double, std::milli>(d).count();
            };
            // Without a Painting step there is no starting point for the first paint, and 0.0 is
            // printed instead of a time counted from the clock's origin.
            const auto* shares = g_startupShares;
            std::fprintf(stdout, "Startup shares: X and EGL %.1fms, module %.1fms, root %.1fms, first paint %.1fms\n",
                ms(shares[int(StartupShare::XAndEgl)]), ms(shares[int(StartupShare::Module)]),
                ms(shares[int(StartupShare::Root)]),
                g_paintingFrom == std::chrono::steady_clock::time_point()
                    ? 0.0
                    : ms(std::chrono::steady_clock::now() - g_paintingFrom));
        }
        std::fflush(stdout);
    }
    report("painted");
}

bool KivoIDE::needsContinuousPaint()
{
    // The debug flag is read at each question, so switching it takes effect without a restart.
    return VazWindow::needsContinuousPaint() || hasDebugFlag(ContinuousRefresh);
}

void KivoIDE::shown()
{
    updateSmallScreen();
    VazWindow::shown();
    // Set before the links are opened below: openUrl would otherwise put them straight back on the
    // waiting list.
    g_shown = true;
    // Requests that came before the controller, in arrival order.
    std::vector<KString> pending;
    // Swapped into a local list, so a request that arrives while these open cannot disturb the
    // loop, and a later show does not open them again.
    pending.swap(pendingFiles());
    for (const KString& path : pending)
        openProjectAt(path);
    std::vector<KString> links;
    links.swap(pendingLinks());
    for (const KString& link : links)
        openUrl(link);
}

void KivoIDE::screenChanged()
{
    VazWindow::screenChanged();
    updateSmallScreen();
}

void KivoIDE::updateSmallScreen()
{
    // Goes by the available height of the screen the window is on, so it is worked out again when
    // the screen changes.
    const bool small = isSmallScreen(availableGeometry().height());
    static CallSiteCache site;
    if (Item* page = d->item("browser"))
        Kivo::I::kivoWrite(site, page, "smallScreen", small);
    report(small ? "small screen true" : "small screen false");
}

void KivoIDE::resignedKey()
{
    VazWindow::resignedKey();
    // What was typed reaches the disk before another program may read it.
    KivoEditorFile::flushAll();
    report("flushed");
}

// Sends a link where it belongs. Web and mail addresses go to the browser, "kivo:" links to
// handleKivoUrl, and the rest is taken as a help page. The scheme is compared in lower case, but
// the link is passed on as it was written.
void KivoIDE::openUrl(const KString& link, const KString& anchor)
{
    const KString lower = link.toLower();
    if (lower.startsWith(KString::fromLiteral("mailto:")) || lower.startsWith(KString::fromLiteral("http:")) ||
        lower.startsWith(KString::fromLiteral("https:"))) {
        KivoLinks::openInBrowser(link);
        return;
    }
    if (lower.startsWith(KString::fromLiteral("kivo:"))) {
        handleKivoUrl(link);
        return;
    }
    KivoIDE* ide = instance();
    if (!ide || !g_shown) {
        pendingLinks().push_back(link);
        return;
    }
    // The anchor is joined to the page with "#": "Text" and "size" give "Text#size".
    ide->showHelpPage(anchor.isEmpty() ? link : link + KString::fromLiteral("#") + anchor);
}

void KivoIDE::handleKivoUrl(const KString& link)
{
    // Classified before the test for a window, so a link that would be ignored anyway does not
    // wait in the list.
    const KivoLinks::KivoLinkAction action = KivoLinks::classifyKivoLink(link);
    if (action.kind == KivoLinks::KivoLinkAction::Ignored)
        return;
    KivoIDE* ide = instance();
    if (!ide || !g_shown) {
        pendingLinks().push_back(link);
        return;
    }
    switch (action.kind) {
    case KivoLinks::KivoLinkAction::Reset:
        // A page may carry the link: the user is asked first.
        ide->confirm(KString::fromLiteral("Reset Kivo? Its settings and caches are removed and Kivo quits."),
            KString::fromLiteral("Reset"), [] { resetEnvironment(false); });
        break;
    case KivoLinks::KivoLinkAction::SymbolBrowser:
        ide->showMemberWindow(KString::fromLiteral("symbolBrowserWindow"));
        break;
    case KivoLinks::KivoLinkAction::Document:
        // Goes through openUrl again, so the value may be a web address as well as the name of a
        // help page.
        openUrl(action.value);
        break;
    case KivoLinks::KivoLinkAction::SaveExample:
        ide->saveExample(action.value);
        break;
    case KivoLinks::KivoLinkAction::Share:
        ide->addShareProject(action.value, false);
        break;
    case KivoLinks::KivoLinkAction::Ignored:
        break;
    }
}

void KivoIDE::showHelpPage(const KString& address)
{
    // Makes the window if needed, so its view can be found just below. The view is still tested,
    // because the interface module may not have given one.
    showMemberWindow(KString::fromLiteral("helpWindow"));
    const auto found = d->windows.find("helpWindow");
    if (found != d->windows.end() && found->second && found->second->view) {
        static CallSiteCache fileSite;
        Kivo::I::kivoWrite(fileSite, found->second->view.get(), "file", address);
    }
    report("help " + utf8(address));
}

void KivoIDE::confirm(const KString& message, const KString& button, std::function<void()> action)
{
    // A question with two buttons whose second is Cancel. action runs from the main loop after the
    // sheet has closed, and only for the first button.
    showErrorDialog(Question, message, KString(), {button, KString::fromLiteral("Cancel")},
        [action = std::move(action)](int index) {
            if (index == 0 && action)
                action();
        });
}

void KivoIDE::hidden()
{
    // Hiding the main window ends the application's run, whatever other windows are still open.
    VazWindow::hidden();
    VazApplication::quit();
}
