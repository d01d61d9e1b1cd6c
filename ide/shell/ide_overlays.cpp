/*
 * Connects quick open, the quick switcher and the find panel to the main window. Each overlay
 * reaches the environment through its own adapter in Environments, which asks the project list,
 * the editor and the window for their present state on each call and hands requests to open a file
 * or project back to the class. In the other direction, signals of the project list, text changes
 * of the editor and the window's key events are passed on to the overlays. Packets cross here both
 * ways: the find panel's leave through sendToDevice, the device's enter through packetFromDevice.
 * The adapters must exist before the overlays and outlive them, because the overlays receive bare
 * pointers to them.
 */
#include "ide/shell/ide_overlays.h"

#include "core/fs/path.h"
#include "core/log/kdebug.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/kivo_find_panel.h"
#include "ide/editor/kivo_quick_open.h"
#include "ide/editor/kivo_quick_switch.h"
#include "ide/editor/picked_object_lookup.h"
#include "ide/project/editing/editor_file.h"
#include "ide/shell/kivo_ide.h"
#include "ide/shell/kivo_project_list.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

using Kivo::I::CallSiteCache;

namespace {

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

Item* asItem(Object* object)
{
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

// Prints one line of the test report, and nothing in a normal run. The flush after each line lets
// a program reading stdout through a pipe see it at once instead of when the buffer fills.
void report(const std::string& text)
{
    if (!KivoIDE::testReport())
        return;
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

// A project's id is its root folder.
const KivoProjectList::Project* findProject(KivoProjectList* browser, const KString& id)
{
    // Null stands for both "no project list" and "unknown id", so callers need a single check.
    // They read the result at once and do not keep it.
    if (!browser)
        return nullptr;
    for (const KivoProjectList::Project& project : browser->projects()) {
        if (project.root == id)
            return &project;
    }
    return nullptr;
}

// What the project tree shows for a path of a project: its path below the
// root, and its kind ("folder", "component", "image", "file"); an empty kind
// for a path that is gone, outside the project or hidden (a name starting
// with ".").
std::pair<KString, KString> entryInfoOf(KivoProjectList* browser, const KString& id, const KString& path)
{
    const KivoProjectList::Project* project = findProject(browser, id);
    const std::string root = project ? utf8(project->root) : std::string();
    const std::string full = utf8(path);
    // The character after the root must be a slash, or a sibling with the same prefix would pass:
    // for root "/p/app", "/p/app/ui/Main.kivo" is accepted, while "/p/apple/x" fails because its
    // character at index 6 is "l". The root itself and the root with only a trailing slash are
    // rejected by the length test, which also keeps below from being empty.
    if (root.empty() || full.size() <= root.size() + 1 || full.compare(0, root.size(), root) != 0 ||
        full[root.size()] != '/')
        return {};
    const std::string below = full.substr(root.size() + 1);
    // The second test catches hidden folders at any depth, so "ui/.cache/a.png" is refused
    // although the file's own name has no leading dot.
    if (below[0] == '.' || below.find("/.") != std::string::npos)
        return {};
    struct stat info;
    // stat follows symbolic links, so a link takes the kind of its target and a dangling link
    // counts as gone.
    if (::stat(full.c_str(), &info) != 0)
        return {};
    const KString text = KString::fromUtf8(below);
    // Tested before the suffixes, so a folder named "icons.png" is still a folder.
    if (S_ISDIR(info.st_mode))
        return {text, KString::fromLiteral("folder")};
    // The comparison is case-sensitive: "logo.PNG" matches no image suffix and ends up as "file".
    auto endsWith = [&](const char* suffix) {
        const std::string s = suffix;
        return below.size() > s.size() && below.compare(below.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".kivo"))
        return {text, KString::fromLiteral("component")};
    for (const char* image : {".png", ".jpg", ".jpeg", ".gif", ".svg", ".webp"}) {
        if (endsWith(image))
            return {text, KString::fromLiteral("image")};
    }
    return {text, KString::fromLiteral("file")};
}

} // namespace

// The three overlays' views of the environment. Ids are project roots;
// paths are native paths of the local disk. No project is a share project:
// the project list opens folders only.
struct KivoIdeOverlays::Environments {
    // The find panel's adapter. It holds only the back pointer; the deploy flags it serves are
    // stored in KivoIdeOverlays.
    struct Find : KivoFindEnvironment {
        KivoIdeOverlays* q;
        explicit Find(KivoIdeOverlays* q) : q(q) { }
        Object* rootObject() override { return q->m_ide->rootItem(); }
        KivoCodeEditor* codeEditor() override { return q->m_ide->codeEditor(); }
        KString editorFilePath() override
        {
            // A file counts only while the code editor is the editor on show; with another one in
            // front the path is empty even if the code editor still holds a file.
            KivoCodeEditor* editor = q->m_ide->codeEditor();
            if (!editor || !editor->editorFile() || q->m_ide->shownEditor() != KString::fromLiteral("codeEditor"))
                return KString();
            return editor->editorFile()->path().path();
        }
        KString currentProjectId() override
        {
            KivoProjectList* browser = q->m_ide->browser();
            return browser ? browser->currentProjectPath() : KString();
        }
        KString currentProjectPath() override { return currentProjectId(); }
        bool currentProjectIsShare() override { return false; }
        KString currentFilePath() override
        {
            KivoProjectList* browser = q->m_ide->browser();
            return browser ? browser->currentFilePath() : KString();
        }
        bool openFile(const KString& projectId, const KString& path) override { return q->openFile(projectId, path); }
        void flushEditorFiles() override { KivoEditorFile::flushAll(); }
        bool mainWindowIsKey() override { return q->m_ide->isKey(); }
        // The simulator window is not in this build.
        bool simulatorWindowIsKey() override { return false; }
        void makeMainWindowKey() override { q->m_ide->makeKey(); }
        int32_t deploySettingsFlags() override { return q->m_deployFlags; }
        void setDeploySettingsFlags(int32_t flags) override { q->setDeploySettingsFlags(flags); }
        // Picks name objects of the build manager's last build.
        bool isLastBuild(const KString& buildId) override
        {
            return LivePick::isLastBuild(q->m_ide->buildManager(), buildId);
        }
        bool describePickedObject(const LiveObjectKey& key, PickedObject& object) override
        {
            return LivePick::describeObject(q->m_ide->buildManager(), key, object);
        }
        void setMicroscopeObject(const LiveObjectKey&) override
        {
            KDebug::error("Find: the live inspector is not in this build");
        }
    };

    // Quick open's adapter. Project checks and entry kinds go through the same helpers as the
    // switcher's, so both overlays agree on which paths exist and what they are.
    struct QuickOpen : KivoQuickOpenEnvironment {
        KivoIdeOverlays* q;
        explicit QuickOpen(KivoIdeOverlays* q) : q(q) { }
        KString currentProjectId() override
        {
            KivoProjectList* browser = q->m_ide->browser();
            return browser ? browser->currentProjectPath() : KString();
        }
        KString currentProjectPath() override { return currentProjectId(); }
        bool currentProjectIsShare() override { return false; }
        bool hasProject(const KString& id) override { return findProject(q->m_ide->browser(), id) != nullptr; }
        std::pair<KString, KString> entryInfo(const KString& id, const KString& path) override
        {
            return entryInfoOf(q->m_ide->browser(), id, path);
        }
        // The result is dropped. When the project is not in the list or the path is gone, openFile
        // returns before changing anything, so the current file stays.
        void openFile(const KString& id, const KString& path) override { q->openFile(id, path); }
        // The main window's quick open lists project files only (mode 0).
        std::vector<HelpResult> searchHelp(const KString&) override { return {}; }
        void openLink(const KString& link) override { KivoIDE::openUrl(link); }
    };

    // The quick switcher's adapter. Unlike the other two it can open a whole project without
    // naming a file, which goes through KivoIdeOverlays::openProject.
    struct Switch : KivoQuickSwitchEnvironment {
        KivoIdeOverlays* q;
        explicit Switch(KivoIdeOverlays* q) : q(q) { }
        KString currentProjectId() override
        {
            KivoProjectList* browser = q->m_ide->browser();
            return browser ? browser->currentProjectPath() : KString();
        }
        bool hasProject(const KString& id) override { return findProject(q->m_ide->browser(), id) != nullptr; }
        bool projectIsShare(const KString&) override { return false; }
        KString projectDisplayName(const KString& id) override
        {
            // An id that has left the project list gives an empty name.
            const KivoProjectList::Project* project = findProject(q->m_ide->browser(), id);
            return project ? project->name : KString();
        }
        std::vector<KString> projectIds() override
        {
            std::vector<KString> ids;
            if (KivoProjectList* browser = q->m_ide->browser()) {
                for (const KivoProjectList::Project& project : browser->projects())
                    ids.push_back(project.root);
            }
            return ids;
        }
        std::pair<KString, KString> entryInfo(const KString& id, const KString& path) override
        {
            return entryInfoOf(q->m_ide->browser(), id, path);
        }
        void openFile(const KString& id, const KString& path) override { q->openFile(id, path); }
        void openProject(const KString& id) override { q->openProject(id); }
        // Projects have no icons of their own here: the entry's icon item
        // shows the switcher's folder mark.
        void setupProjectIcon(const KString&, Item*) override { }
        bool mainWindowIsKey() override { return q->m_ide->isKey(); }
        bool optionKeyDown() override { return Input::isOptionDown(); }
        bool crashedLastSession() override { return KivoIDE::lastRunCrashed(); }
    };

    // The adapters just store the pointer here. This runs from the initializer list of
    // KivoIdeOverlays, before its overlays are created, so nothing may be called through q yet.
    explicit Environments(KivoIdeOverlays* q) : find(q), quickOpen(q), quickSwitch(q) { }
    Find find;
    QuickOpen quickOpen;
    Switch quickSwitch;
    // Holds the property connections made in the constructor, so that the destructor can drop them
    // together before the overlays go.
    std::unique_ptr<Kivo::I::ConnectionList> connections = std::make_unique<Kivo::I::ConnectionList>();
    GC::Root<Item> findField;
    GC::Root<Object> findBar;
    // True while one of the two find texts is being written from the other. The change raised by
    // that write then returns early instead of bouncing back.
    bool syncing = false;
    // True while openProject opens a project that has a remembered file, which keeps fileChanged
    // from recording the main file as opened.
    bool switching = false;
};

// Creates the overlays over items read from the window's root item, then connects them. The
// connections come after all three overlays exist because the handlers use them without a null
// check.
KivoIdeOverlays::KivoIdeOverlays(KivoIDE* ide) : m_ide(ide), m_environments(std::make_unique<Environments>(this))
{
    Item* root = ide->rootItem();
    static CallSiteCache openSite, switchSite;
    Item* openPanel = asItem(Kivo::I::kivoRead<Item*>(openSite, root, "quickOpenOverlay"));
    Item* switchOverlay = asItem(Kivo::I::kivoRead<Item*>(switchSite, root, "quickSwitchOverlay"));
    // In the member table's order: quick open, quick switch, find panel.
    m_quickOpen = std::make_unique<KivoQuickOpen>(KivoQuickOpen::ProjectFiles, openPanel, &m_environments->quickOpen);
    m_quickSwitch = std::make_unique<KivoQuickSwitch>(switchOverlay, &m_environments->quickSwitch);
    m_findPanel = std::make_unique<KivoFindPanel>(&m_environments->find);

    Environments& e = *m_environments;
    KivoProjectList* browser = ide->browser();
    if (browser) {
        browser->currentFileChanged.connect(this, &KivoIdeOverlays::fileChanged);
        browser->projectsChanged.connect(this, &KivoIdeOverlays::projectsChanged);
    }
    // The handler captures this, so the destructor has to take it out of the editor again.
    if (KivoCodeEditor* editor = ide->codeEditor())
        editor->setTextChangedHandler([this] { m_findPanel->onEditorTextChanged(); });
    m_findPanel->sendPacket.connect(this, &KivoIdeOverlays::findPanelSends);
    m_quickOpen->resultsShown.connect(this, &KivoIdeOverlays::quickOpenResults);
    // Runs when find mode is entered and when it is left; the keys return to the editor only on
    // leaving.
    m_findPanel->findModeChanged.connect([this] {
        report(std::string("find ") + (m_findPanel->isFindMode() ? "open" : "closed"));
        if (!m_findPanel->isFindMode())
            focusEditor();
    });

    // The find field and the bar's "findText" follow each other: the panel
    // writes the text (a selection taken into the field), the user types it.
    static CallSiteCache barSite, fieldSite;
    e.findBar = Kivo::I::kivoRead<Item*>(barSite, root, "findPanel");
    e.findField = asItem(Kivo::I::kivoRead<Item*>(fieldSite, e.findBar.get(), "textEdit"));
    // The two texts are tied together only if both items were found, so the two handlers can use
    // them unchecked.
    if (e.findBar.get() && e.findField.get()) {
        static CallSiteCache typedSite, writtenSite;
        e.connections->add(
            Kivo::I::kivoConnect(typedSite, e.findField.get(), "text", this, &KivoIdeOverlays::findFieldChanged));
        e.connections->add(
            Kivo::I::kivoConnect(writtenSite, e.findBar.get(), "findText", this, &KivoIdeOverlays::findTextWritten));
    }
    // A quick open that hides (an entry opened, Return, Escape) gives the
    // keys back to the editor.
    if (openPanel) {
        static CallSiteCache visibleSite;
        e.connections->add(
            Kivo::I::kivoConnect(visibleSite, openPanel, "visible", this, &KivoIdeOverlays::panelHidden));
    }
    // Still carets under the test report: pictures do not depend on the blink.
    if (KivoIDE::testReport()) {
        static CallSiteCache replaceSite, openFieldSite;
        Object* fields[] = {e.findField.get(), Kivo::I::kivoRead<Item*>(replaceSite, e.findBar.get(), "replaceEdit"),
            openPanel ? Kivo::I::kivoRead<Item*>(openFieldSite, openPanel, "textEdit") : nullptr};
        // The cast filters the list: an entry that is null or not a TextEdit is skipped.
        for (Object* field : fields) {
            if (auto* text = static_cast<TextEdit*>(Object::castTo(field, TextEdit::staticMetaObject())))
                text->setCaretForcedVisible();
        }
    }
    // The registration is made on the window class, not on one window, so filter has to sort out
    // events of other windows itself.
    VazWindow::addKeyEventFilter(this);
    // The signal connected above reports later changes only, so the switcher is told once by hand
    // about the projects already in the list.
    m_quickSwitch->projectsChanged();
}

// The order matters. Key events, property connections and the editor's handler are cut first,
// since each leads to code that uses the overlays. The overlays are then destroyed explicitly
// while m_environments, whose adapters they point to, still exists.
KivoIdeOverlays::~KivoIdeOverlays()
{
    VazWindow::removeKeyEventFilter(this);
    m_environments->connections->clear();
    if (KivoCodeEditor* editor = m_ide->codeEditor())
        editor->setTextChangedHandler(nullptr);
    m_findPanel.reset();
    m_quickSwitch.reset();
    m_quickOpen.reset();
}

KivoQuickOpen* KivoIdeOverlays::quickOpen() const
{
    return m_quickOpen.get();
}

KivoQuickSwitch* KivoIdeOverlays::quickSwitch() const
{
    return m_quickSwitch.get();
}

KivoFindPanel* KivoIdeOverlays::findPanel() const
{
    return m_findPanel.get();
}

bool KivoIdeOverlays::hasLocalProject() const
{
    KivoProjectList* browser = m_ide->browser();
    return browser && browser->currentProject();
}

bool KivoIdeOverlays::hasProjects() const
{
    KivoProjectList* browser = m_ide->browser();
    return browser && !browser->projects().empty();
}

// Quick open needs the main window to be the key window and a current project to list files from.
bool KivoIdeOverlays::quickOpenEnabled() const
{
    return m_ide->isKey() && hasLocalProject();
}

void KivoIdeOverlays::showQuickOpen()
{
    // Checked here too, so a call made while the entry should be disabled does nothing.
    if (!quickOpenEnabled())
        return;
    m_quickOpen->show();
    // The text of the last use stands selected: typing replaces it.
    static CallSiteCache fieldSite;
    Object* field = Kivo::I::kivoRead<Item*>(fieldSite, m_quickOpen->panel(), "textEdit");
    if (auto* text = static_cast<TextEdit*>(Object::castTo(field, TextEdit::staticMetaObject())))
        text->selectAll();
    report("quick open shown");
}

// Stores the flags and sends them to the device only on a real change: setting 4 while 4 is stored
// emits nothing. The value is stored before the signal, so a receiver that asks for the flags gets
// the new ones.
void KivoIdeOverlays::setDeploySettingsFlags(int32_t flags)
{
    if (flags == m_deployFlags)
        return;
    m_deployFlags = flags;
    report("deploy flags " + std::to_string(flags));
    sendToDevice.emit(LivePick::settingsFlags(flags));
}

void KivoIdeOverlays::quickOpenResults()
{
    report("quick open entries " + std::to_string(m_quickOpen->entries().size()));
}

void KivoIdeOverlays::findPanelSends(const KCPacket& packet)
{
    sendToDevice.emit(packet);
}

void KivoIdeOverlays::packetFromDevice(const KCPacket& packet)
{
    m_findPanel->onPacket(packet);
}

// Opens a file of a listed project, switching projects first if needed. True means that the
// project is listed and the path existed when checked; it does not confirm that the editor shows
// the file.
bool KivoIdeOverlays::openFile(const KString& projectId, const KString& path)
{
    KivoProjectList* browser = m_ide->browser();
    struct stat info;
    if (!browser || !findProject(browser, projectId) || ::stat(utf8(path).c_str(), &info) != 0)
        return false;
    // The project has to change before the file is set, because opening a project brings up its
    // main file, which would replace the requested one.
    if (browser->currentProjectPath() != projectId)
        m_ide->openProjectAt(projectId);
    browser->setCurrentFile(path);
    return true;
}

void KivoIdeOverlays::openProject(const KString& id)
{
    KivoProjectList* browser = m_ide->browser();
    if (!browser || !findProject(browser, id))
        return;
    // Read before the project opens, so nothing recorded during the opening can change the answer.
    const KString last = m_quickSwitch->lastFile(id);
    // The project's main file opens first; only its last file counts as
    // opened.
    m_environments->switching = !last.isEmpty();
    // With a remembered "ui/List.kivo", the main file's change arrives while switching is true and
    // is not recorded; the setCurrentFile below then records "ui/List.kivo". With nothing
    // remembered, switching stays false and the main file itself is recorded. This covers only
    // changes signalled during the call.
    m_ide->openProjectAt(id);
    m_environments->switching = false;
    if (!last.isEmpty())
        browser->setCurrentFile(last);
}

void KivoIdeOverlays::fileChanged(const KString& path)
{
    KivoProjectList* browser = m_ide->browser();
    // The project is taken from the list at the time of the signal. An empty path, meaning no
    // current file, is not recorded.
    if (!m_environments->switching && browser && !path.isEmpty())
        m_quickSwitch->fileOpened(browser->currentProjectPath(), path);
    // Outside the condition on purpose: the find panel must follow every change, including the
    // main file shown in passing and an empty path.
    m_findPanel->onCurrentFileChanged();
}

// Carries typed text from the field to the bar. Typing "ab" writes "ab" to findText; that write
// calls findTextWritten, which sees syncing and returns, so the round ends there.
void KivoIdeOverlays::findFieldChanged()
{
    Environments& e = *m_environments;
    if (e.syncing)
        return;
    static CallSiteCache readSite, writeSite;
    const KString text = Kivo::I::kivoRead<KString>(readSite, e.findField.get(), "text");
    e.syncing = true;
    Kivo::I::kivoWrite(writeSite, e.findBar.get(), "findText", text);
    e.syncing = false;
}

void KivoIdeOverlays::findTextWritten()
{
    Environments& e = *m_environments;
    if (e.syncing)
        return;
    static CallSiteCache readSite, fieldReadSite, writeSite;
    const KString text = Kivo::I::kivoRead<KString>(readSite, e.findBar.get(), "findText");
    // Equal texts need no write, which leaves the field untouched when the panel sets the text it
    // already shows.
    if (Kivo::I::kivoRead<KString>(fieldReadSite, e.findField.get(), "text") == text)
        return;
    e.syncing = true;
    Kivo::I::kivoWrite(writeSite, e.findField.get(), "text", text);
    e.syncing = false;
}

void KivoIdeOverlays::projectsChanged()
{
    m_quickSwitch->projectsChanged();
}

void KivoIdeOverlays::panelHidden()
{
    // The connection fires for showing as well as hiding, so the present state is tested;
    // otherwise opening the panel would take the keys away from its own field.
    if (m_quickOpen->panel() && !m_quickOpen->panel()->visible())
        focusEditor();
}

void KivoIdeOverlays::focusEditor()
{
    KivoCodeEditor* editor = m_ide->codeEditor();
    // Focus moves only if the code editor is the one on show, so closing an overlay over another
    // editor does not send keys to a hidden text.
    if (editor && editor->textItem() && m_ide->shownEditor() == KString::fromLiteral("codeEditor"))
        editor->textItem()->takeFocus();
}

// Sees key events ahead of their normal handling and returns true for those it has dealt with.
// Only the release of Alt and the Escape key matter here.
bool KivoIdeOverlays::filter(VazWindow* window, const KeyEvent& event)
{
    if (window != m_ide)
        return false;
    // Letting go of Alt ends a quick switch. The commit is made on each release, whether or not
    // the switcher is visible, and the event passes on so that others also learn that Alt is up.
    if (event.key == KeyEvent::Key_Alt && event.type == KeyEvent::Release) {
        m_quickSwitch->commit();
        return false;
    }
    if (event.key != KeyEvent::Key_Escape)
        return false;
    // The switcher comes before quick open, so with both visible Escape goes to the switcher
    // alone. It takes a non-const event, hence the copy.
    if (m_quickSwitch->isVisible()) {
        KeyEvent copy = event;
        return m_quickSwitch->filterKeyEvent(m_quickSwitch->overlay(), &copy);
    }
    Item* panel = m_quickOpen->panel();
    if (panel && panel->visible()) {
        // Hiding the panel triggers panelHidden, which returns the focus to the editor. While the
        // panel is visible, other Escape events are also held back from the editor but change
        // nothing.
        if (event.type == KeyEvent::Press)
            panel->setVisible(false);
        return true;
    }
    return false;
}
