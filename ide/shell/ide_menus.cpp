/*
 * Builds the menu bar of the development environment and connects its entries to the main window,
 * the overlays, the stored settings and the debug flags. build() makes the menus and keeps the
 * actions that change later; state then reaches them through handlers that run as a menu opens or
 * an action is validated, and through projectChanged and the setters. The stored debug switches
 * are loaded with the Internal menu, and applyDebugFlags spreads them over windows, cursors,
 * clock, log and timer. walk() replays the opening of the menus and returns them as text.
 */
#include "ide/shell/ide_menus.h"

#include "core/clipboard/platform/clipboard.h"
#include "core/device/device_info.h"
#include "core/eventloop/event_loop.h"
#include "core/localisation/locale_table.h"
#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"
#include "core/text/platform/font_catalog.h"
#include "core/time/kdatetime.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/kivo_find_panel.h"
#include "ide/editor/kivo_quick_switch.h"
#include "ide/shell/ide_links.h"
#include "ide/shell/ide_overlays.h"
#include "ide/shell/kivo_ide.h"
#include "ide/shell/kivo_project_list.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_edit_interface.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_shortcut.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/canvas/canvas.h"
#include "runtime/input/input.h"
#include "runtime/items/text_edit.h"
#include "vm/debug/script_log_host.h"
#include "vm/object/gc.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr unsigned Shift = VazShortcut::Shift;
constexpr unsigned Cmd = VazShortcut::Command;
constexpr unsigned Opt = VazShortcut::Option;
constexpr unsigned Ctrl = VazShortcut::Control;

// The build number of this environment.
constexpr int buildNumber = 10839;

KString text(const char* literal)
{
    return KString::fromCString(literal);
}

std::string utf8(const KString& value)
{
    return value.toUtf8().toStdString();
}

// The debug switches in menu order: bit, title, preference name, and for a
// switch that nothing in this build reads, why (its entry is disabled and the
// reason logged once when the stored switch is on).
struct DebugSwitch {
    int bit;
    const char* title;
    const char* key;
    const char* unread = nullptr;
};
// A bit is the position of the flag in the flag word, not the position in this table: 19 is
// missing, so bit 20 stands at index 19. Keep a bit and its key together, because the flags are
// loaded at start from the stored keys. Bit 30 is the same bit as enableSketchEditorFlag, which
// decides about the sketch editor.
constexpr DebugSwitch kSwitches[] = {
    {0, "Show Project IR", "showProjectIR"},
    {1, "Show Darove focus", "showFocus"},
    {2, "Show Visual Puppet", "showVisualPuppet", "it is read by the designer, which is not in this build"},
    {3, "Show Folded Data", "showFoldedData"},
    {4, "Enable Dollar Identifiers", "dollarIdentifiers"},
    {5, "Enable Native Export", "nativeExport", "it is read by the share editor, which is not in this build"},
    {6, "Use local server", "localServer"},
    {7, "Hide inline errors", "hideInlineErrors"},
    {8, "Hide code editor handles", "hideEditorHandles"},
    {9, "Hide brace highlights", "hideBraceHighlights"},
    {10, "Hide object highlight", "hideObjectHighlight", "it is read by the deploy panel, which is not in this build"},
    {11, "Disable right click on sim", "noSimulatorRightClick",
        "it is read by the simulator window, which is not in this build"},
    {12, "Disable sim dim", "noSimulatorDim", "it is read by the simulator window, which is not in this build"},
    {13, "Force demo time", "demoTime"},
    {14, "Show Darove draw stats", "drawStats"},
    {15, "Show Darove draw flasher", "drawFlasher"},
    {16, "Show Darove draw data", "drawData"},
    {17, "Continuous refresh", "continuousRefresh"},
    {18, "Disable sub-pixel font hinting", "noSubpixelHinting",
        "text is always drawn in greyscale from unhinted outlines here, with no sub-pixel hinting to turn off"},
    {20, "No preview close on errors", "keepPreviewOnErrors",
        "it is read by the link manager, which is not in this build"},
    {21, "Hide designer anchor lines", "hideAnchorLines", "it is read by the designer, which is not in this build"},
    {22, "Disable HiDPI cursors", "noHiDPICursors"},
    {23, "Disable code suggestions", "noCodeSuggestions"},
    {24, "Disable text cursor", "noTextCursor"},
    {25, "No minimum window size", "noMinimumSize"},
    {26, "Show memory footprint data", "memoryFootprint"},
    {27, "Always show devsub notes", "devsubNotes", "it is read by the help pages, which are not in this build"},
    {28, "Show desktop platform in simulator", "desktopInSimulator",
        "it is read by the simulator window, which is not in this build"},
    {29, "Disable autoscroll in designer", "noDesignerAutoscroll",
        "it is read by the designer, which is not in this build"},
    {30, "Enable sketch editor", "sketchEditor"},
    {31, "Show secret reference docs", "secretDocs", "it is read by the help window, which is not in this build"},
    {32, "Log output to file", "logToFile"},
    {33, "Disable debugger (Requires reconnect)", "noDebugger",
        "it is read by the deploy panel, which is not in this build"},
};

// The Internal menu is hidden unless this is stored as true; its Hide Menu entry removes the key
// again.
const char* const kInternalMenuKey = "internal/showMenu";
const char* const kTouchHighlightKey = "internal/highlightTouches";

// The preview settings byte the deploy panel sends to devices.
uint8_t g_previewSettings = 0;

// The controller's device link is not in this build, so no device is ever
// connected: the entries that talk to one say so in the log.
void noDevice(const char* what)
{
    KDebug() << "KivoIDE: " << what << ": no device is connected\n";
}

// Writes a line for the test report and does nothing outside it. The flush pushes the line out at
// once, so it is not lost in the buffer if the process crashes later.
void report(const std::string& line)
{
    if (!KivoIDE::testReport())
        return;
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// The string is the one editorChoiceName gives for EditorChoice::Code, so the zoom entries that
// ask here stay off for the draw, model and other editors.
bool shownIsCodeEditor(KivoIDE* ide)
{
    return ide->shownEditor() == KString::fromLiteral("codeEditor");
}

// False too while there is no project browser, so callers need no null check of their own for it.
bool projectCurrent(KivoIDE* ide)
{
    return ide->browser() && ide->browser()->currentProject();
}

} // namespace

KivoIdeMenus::KivoIdeMenus(KivoIDE* ide) : m_ide(ide)
{
}

// The timer runs on the main event loop and would otherwise go on after this object is gone; an id
// of zero means that none is running.
KivoIdeMenus::~KivoIdeMenus()
{
    if (m_memoryTimer)
        EventLoop::mainLoop()->stopTimer(m_memoryTimer);
}

// Looks the bit up by value, since bits and table positions differ: bit 6 gives
// "internal/localServer", while bit 19, which has no entry, gives an empty string.
std::string KivoIdeMenus::debugSwitchKey(int bit)
{
    for (const DebugSwitch& entry : kSwitches)
        if (entry.bit == bit)
            return std::string("internal/") + entry.key;
    return {};
}

KString KivoIdeMenus::cheatsTestText()
{
    // U+00AB, the quoted words, U+00BB.
    return KString::fromUtf8(std::string("\xC2\xAB\"test string\"\xC2\xBB"));
}

std::vector<std::string> KivoIdeMenus::fontNames()
{
    return Platform::listFixedPitchFontNames();
}

// The handlers connected here and in the build methods mostly capture this object by pointer, so
// it has to live as long as the actions can fire. The last two calls need everything above them:
// projectChanged sets the enabled state of actions that the build methods stored, and
// applyDebugFlags acts on the flags that buildInternal loaded from the settings.
void KivoIdeMenus::build()
{
    m_ide->setShowsMainMenu(true);
    // The application menu's own entries go before Hide and Quit.
    VazMenu* application = VazMenu::applicationMenu();
    application->addAction(text("About Kivo Darove"))->triggered.connect([this](VazAction*) {
        m_ide->showMemberWindow(KString::fromLiteral("aboutDialog"));
    });
    application->addAction(text("Check for Updates..."))->triggered.connect([this](VazAction*) {
        m_ide->showErrorMessage(KString::fromLiteral("Software updates are not part of this build of Kivo."));
    });
    application->addSeparator();
    buildFile();
    buildEdit();
    buildView();
    buildInternal();
    buildPreview();
    buildWindow();
    buildHelp();

    // Shortcut actions in no menu.
    VazAction* newElement = m_ide->newAction(text("New Element"), VazShortcut(Cmd, KChar('N')));
    newElement->setEnabled(false); // needs the project browser's tree
    // Keeps the font name and takes the size from a default-constructed EditorFont, which resets
    // the zoom and leaves the typeface alone. The handler tests the key window and the shown
    // editor itself, because no validation is connected to this action here.
    VazAction* zoomActual = m_ide->newAction(text("Zoom Actual Size"), VazShortcut(Cmd, KChar('0')));
    VazWindow::addGlobalAction(zoomActual);
    zoomActual->triggered.connect([this](VazAction*) {
        if (VazWindow::keyWindow() == m_ide && shownIsCodeEditor(m_ide))
            m_ide->setEditorFont(EditorFont{m_ide->editorFont().name, EditorFont().size});
    });
    projectChanged();
    applyDebugFlags();
}

void KivoIdeMenus::buildFile()
{
    VazMenu* file = VazMenu::addMainMenu(text("File"));
    VazAction* newProject = file->addAction(text("New Project..."));
    newProject->triggered.connect([this](VazAction*) { m_ide->newProject(); });
    file->addSeparator();
    VazAction* openProject = file->addAction(text("Open Project..."));
    openProject->triggered.connect([this](VazAction*) { m_ide->openProject(); });
    file->addAction(text("Open Share..."))->triggered.connect([this](VazAction*) {
        m_ide->showMemberWindow(KString::fromLiteral("openShareWindow"));
    });
    VazMenu* recent = file->addMenu(text("Open Recent"));
    m_recent = recent;
    // The list is made anew at each opening, so projects opened since then show up. Each handler
    // holds its own copy of the root path; a reference could be left dangling once the list
    // changes.
    recent->aboutToShow.connect([this](VazMenu* menu) {
        menu->clear();
        if (!m_ide->browser())
            return;
        for (const KString& root : m_ide->browser()->recentProjects())
            menu->addAction(root)->triggered.connect([this, root](VazAction*) { m_ide->openProjectAt(root); });
    });
    m_closeProject = file->addAction(text("Close Project"), VazShortcut(Opt | Cmd, KChar('W')));
    // The browser is asked at the moment of the click, since the current project can change after
    // the entry was last enabled.
    m_closeProject->triggered.connect([this](VazAction*) {
        KivoProjectList* browser = m_ide->browser();
        if (browser && browser->currentProject())
            browser->closeProject(browser->currentProjectPath());
    });
    file->addSeparator();
    // The main window's quick open (the help window's is not in this build).
    VazAction* quickOpen = file->addAction(text("Open Quickly..."), VazShortcut(Cmd, KChar('O')));
    // The overlays are looked up at each validation; while there are none the entry is disabled.
    quickOpen->aboutToValidate.connect([this](VazAction* action) {
        KivoIdeOverlays* overlays = m_ide->overlays();
        action->setEnabled(overlays && overlays->quickOpenEnabled());
    });
    quickOpen->triggered.connect([this](VazAction*) {
        if (KivoIdeOverlays* overlays = m_ide->overlays())
            overlays->showQuickOpen();
    });
    VazWindow::addGlobalAction(quickOpen);
    file->addSeparator();
    m_closeWindow = file->addAction(text("Close Window"), VazShortcut(Cmd, KChar('W')));
    // The key window must be closable and must be neither a popover nor a frameless child. The
    // flags are read at validation, so the entry follows whichever window has become key.
    m_closeWindow->aboutToValidate.connect([](VazAction* action) {
        VazWindow* key = VazWindow::keyWindow();
        action->setEnabled(key && (key->windowFlags() & VazWindow::Closable) &&
            !(key->styleFlags() & (VazWindow::Popover | VazWindow::FramelessChild)));
    });
    m_closeWindow->triggered.connect([](VazAction*) {
        if (VazWindow* key = VazWindow::keyWindow())
            key->close();
    });
}

void KivoIdeMenus::buildEdit()
{
    VazMenu* edit = VazMenu::addMainMenu(text("Edit"));
    // The titled entries must stay in the order of EditEntry, since both edit handlers turn the
    // position of an action in m_editActions into an entry. The row without a title adds a
    // separator and pushes nothing, so Cut is index 2 and not 3.
    const std::pair<const char*, VazShortcut> entries[] = {
        {"Undo", VazShortcut(Cmd, KChar('Z'))},
        {"Redo", VazShortcut(Shift | Cmd, KChar('Z'))},
        {nullptr, VazShortcut()},
        {"Cut", VazShortcut(Cmd, KChar('X'))},
        {"Copy", VazShortcut(Cmd, KChar('C'))},
        {"Paste", VazShortcut(Cmd, KChar('V'))},
        {"Duplicate", VazShortcut(Cmd, KChar('D'))},
        {"Delete", VazShortcut()},
        {"Select All", VazShortcut(Cmd, KChar('A'))},
    };
    for (const auto& [title, shortcut] : entries) {
        if (!title) {
            edit->addSeparator();
            continue;
        }
        VazAction* action = edit->addAction(text(title), shortcut);
        action->triggered.connect([this](VazAction* which) { editTriggered(which); });
        action->aboutToValidate.connect([this](VazAction* which) { editValidate(which); });
        m_editActions.push_back(action);
    }
    edit->addSeparator();
    // The find bar of the main window: each entry calls its operation of the
    // find panel and is enabled by its test.
    VazMenu* find = edit->addMenu(text("Find"));
    // Pairs a title with two member functions of the find panel, so that one loop can connect all
    // the find entries.
    struct FindEntry {
        const char* title;
        VazShortcut shortcut;
        void (KivoFindPanel::*run)();
        bool (KivoFindPanel::*enabled)();
    };
    const FindEntry finds[] = {
        {"Find...", VazShortcut(Cmd, KChar('F')), &KivoFindPanel::menuFind, &KivoFindPanel::menuFindEnabled},
        {"Find and Replace...", VazShortcut(Opt | Cmd, KChar('F')), &KivoFindPanel::menuFindAndReplace,
            &KivoFindPanel::menuFindAndReplaceEnabled},
        {"Find Next", VazShortcut(Cmd, KChar('G')), &KivoFindPanel::menuFindNext, &KivoFindPanel::menuFindNextEnabled},
        {"Find Previous", VazShortcut(Shift | Cmd, KChar('G')), &KivoFindPanel::menuFindPrevious,
            &KivoFindPanel::menuFindPreviousEnabled},
    };
    for (const FindEntry& entry : finds) {
        VazAction* action = find->addAction(text(entry.title), entry.shortcut);
        // The member pointers are copied into the handlers because finds is a local array that is
        // gone when they run. The panel is looked up at each call and may be null, which disables
        // the entry.
        action->aboutToValidate.connect([this, enabled = entry.enabled](VazAction* which) {
            KivoFindPanel* panel = m_ide->overlays() ? m_ide->overlays()->findPanel() : nullptr;
            which->setEnabled(panel && (panel->*enabled)());
        });
        // The test is made again before the call, so a shortcut that arrives after the panel's
        // state has changed does nothing.
        action->triggered.connect([this, run = entry.run, enabled = entry.enabled](VazAction*) {
            KivoFindPanel* panel = m_ide->overlays() ? m_ide->overlays()->findPanel() : nullptr;
            if (panel && (panel->*enabled)())
                (panel->*run)();
        });
        m_ide->addAction(action);
    }
}

// The edit entries by their index in m_editActions.
enum EditEntry {
    // These values index both m_editActions and the commands table of editTriggered. That table
    // stops at EditDelete, so EditSelectAll, which is 7, has to stay last.
    EditUndo,
    EditRedo,
    EditCut,
    EditCopy,
    EditPaste,
    EditDuplicate,
    EditDelete,
    EditSelectAll
};

// Offers the command first to the focused item, then to the window, and falls back to sending the
// window a key press when neither takes it. Undo, Redo and Duplicate have no such key, so for them
// an unanswered command ends here without effect.
void KivoIdeMenus::editTriggered(VazAction* action)
{
    const auto found = std::find(m_editActions.begin(), m_editActions.end(), action);
    if (found == m_editActions.end())
        return;
    const int entry = int(found - m_editActions.begin());
    VazWindow* window = VazWindow::keyWindow();
    if (!window)
        return;
    Item* focus = window->root() ? window->root()->focusItem() : nullptr;
    static const VazEditInterface::Command commands[] = {VazEditInterface::Undo, VazEditInterface::Redo,
        VazEditInterface::Cut, VazEditInterface::Copy, VazEditInterface::Paste, VazEditInterface::Duplicate,
        VazEditInterface::Delete};
    // Select All has no command in the table; the test also keeps index 7 out of an array of seven
    // elements.
    if (entry != EditSelectAll) {
        const VazEditInterface::Command command = commands[entry];
        // The short circuit keeps the window from performing a command that the focused item has
        // already performed.
        if ((focus && VazEditInterface::performAt(focus, command)) || VazEditInterface::performIn(window, command))
            return;
    }
    // Otherwise the keys the text field takes.
    auto press = [window](char key, unsigned modifiers) {
        // A character without a key code is dropped and no key is sent.
        const uint32_t code = VazShortcut::keyCodeForCharacter(KChar(key));
        if (code != VazShortcut::NoKeyCode)
            window->sendKey(int(code), int(modifiers), KString());
    };
    switch (entry) {
    case EditCut:
        press('x', Cmd);
        break;
    case EditCopy:
        press('c', Cmd);
        break;
    case EditPaste:
        press('v', Cmd);
        break;
    case EditSelectAll:
        press('a', Cmd);
        break;
    case EditDelete:
        // The Delete (backspace) key.
        window->sendKey(51, 0, KString());
        break;
    default:
        break;
    }
}

// Looks for a target in the same order as editTriggered, focused item first and then window, but
// asks whether the command can be performed. The key presses that editTriggered falls back to are
// not considered, so a command entry is enabled only when one of the two accepts it. Select All
// has no command and is judged by the focused text field instead.
void KivoIdeMenus::editValidate(VazAction* action)
{
    const auto found = std::find(m_editActions.begin(), m_editActions.end(), action);
    if (found == m_editActions.end())
        return;
    const int entry = int(found - m_editActions.begin());
    VazWindow* window = VazWindow::keyWindow();
    if (!window) {
        action->setEnabled(false);
        return;
    }
    Item* focus = window->root() ? window->root()->focusItem() : nullptr;
    // Null when nothing has the focus or the focused item is no TextEdit; Select All is then
    // disabled, as it is for an empty field.
    TextEdit* field = focus ? static_cast<TextEdit*>(Object::castTo(focus, TextEdit::staticMetaObject())) : nullptr;
    auto can = [&](VazEditInterface::Command command) {
        return (focus && VazEditInterface::canPerformAt(focus, command)) ||
            VazEditInterface::canPerformIn(window, command);
    };
    switch (entry) {
    case EditUndo:
        action->setEnabled(can(VazEditInterface::Undo));
        break;
    case EditRedo:
        action->setEnabled(can(VazEditInterface::Redo));
        break;
    case EditCut:
        action->setEnabled(can(VazEditInterface::Cut));
        break;
    case EditCopy:
        action->setEnabled(can(VazEditInterface::Copy));
        break;
    case EditPaste:
        action->setEnabled(can(VazEditInterface::Paste));
        break;
    case EditDuplicate:
        action->setEnabled(can(VazEditInterface::Duplicate));
        break;
    case EditDelete:
        action->setEnabled(can(VazEditInterface::Delete));
        break;
    case EditSelectAll:
        action->setEnabled(field && !field->text().isEmpty());
        break;
    default:
        break;
    }
}

void KivoIdeMenus::buildView()
{
    VazMenu* view = VazMenu::addMainMenu(text("View"));
    m_view = view;
    m_fontMenu = view->addMenu(text("Font"));
    // The entries are made at the first opening and kept. The current font is saved on each
    // opening, since it is what the highlighted and aboutToHide handlers go back to.
    m_fontMenu->aboutToShow.connect([this](VazMenu* menu) {
        if (!m_fontMenuBuilt)
            buildFontMenu(menu);
        m_savedFont = m_ide->editorFont();
    });
    // Highlighting a font entry previews it at the current size. A null action or a row that is no
    // font brings the saved font back, so moving off the list does not leave a preview standing.
    m_fontMenu->highlighted.connect([this](VazAction* action) {
        if (action && std::find(m_fontActions.begin(), m_fontActions.end(), action) != m_fontActions.end())
            preview(EditorFont{action->title(), m_ide->editorFont().size});
        else
            preview(m_savedFont);
    });
    m_fontMenu->aboutToHide.connect([this](VazMenu*) {
        // An unchosen preview is undone; the stored font is the saved one.
        preview(m_savedFont);
    });
    // The code editor's zoom is its font size.
    m_zoomIn = view->addAction(text("Zoom In"), VazShortcut(Cmd, KChar('+')));
    m_zoomOut = view->addAction(text("Zoom Out"), VazShortcut(Cmd, KChar('-')));
    m_zoomIn->setEnabled(false);
    m_zoomOut->setEnabled(false);
    // Both entries need the main window to be key and to show the code editor. The triggered
    // handlers below repeat the test, so a change after the last validation cannot zoom an editor
    // that is not in front.
    for (VazAction* zoom : {m_zoomIn, m_zoomOut})
        zoom->aboutToValidate.connect([this](VazAction* action) {
            action->setEnabled(VazWindow::keyWindow() == m_ide && shownIsCodeEditor(m_ide));
        });
    m_zoomIn->triggered.connect([this](VazAction*) {
        if (VazWindow::keyWindow() == m_ide && shownIsCodeEditor(m_ide))
            m_ide->increaseFontSize();
    });
    m_zoomOut->triggered.connect([this](VazAction*) {
        if (VazWindow::keyWindow() == m_ide && shownIsCodeEditor(m_ide))
            m_ide->decreaseFontSize();
    });
    view->addSeparator();
    // The quick switcher: Option+Tab through the current project's recent
    // files, Option+grave through the recent projects; releasing Option
    // opens the selection (KivoIdeOverlays::filter).
    struct SwitchEntry {
        const char* title;
        VazShortcut shortcut;
        void (KivoQuickSwitch::*run)();
        bool files;
    };
    const SwitchEntry switches[] = {
        {"Previous file", VazShortcut(Opt, KChar('\t')), &KivoQuickSwitch::previousFile, true},
        {"Next file", VazShortcut(Shift | Opt, KChar('\t')), &KivoQuickSwitch::nextFile, true},
        {"Previous project", VazShortcut(Opt, KChar('`')), &KivoQuickSwitch::previousProject, false},
        {"Next project", VazShortcut(Shift | Opt, KChar('`')), &KivoQuickSwitch::nextProject, false},
    };
    for (const SwitchEntry& entry : switches) {
        VazAction* action = view->addAction(text(entry.title), entry.shortcut);
        // The files value selects the condition: file steps ask for a local project, project steps
        // for the presence of projects. The triggered handler uses the same test, which also keeps
        // it from calling quickSwitch() on null overlays.
        action->aboutToValidate.connect([this, files = entry.files](VazAction* which) {
            KivoIdeOverlays* overlays = m_ide->overlays();
            which->setEnabled(overlays && (files ? overlays->hasLocalProject() : overlays->hasProjects()));
        });
        action->triggered.connect([this, run = entry.run, files = entry.files](VazAction*) {
            KivoIdeOverlays* overlays = m_ide->overlays();
            if (overlays && (files ? overlays->hasLocalProject() : overlays->hasProjects()))
                (overlays->quickSwitch()->*run)();
        });
        m_ide->addAction(action);
        // The conditional expression names a member, not a value, so the assignment stores the
        // action in m_previousProject or in m_nextProject. projectChanged later enables and
        // disables these two; the file steps are not kept.
        if (!entry.files)
            (entry.run == &KivoQuickSwitch::previousProject ? m_previousProject : m_nextProject) = action;
    }
    view->addSeparator();
    // The code editor's states split and the deploy panel's console are
    // not reachable from this build's controller.
    view->addAction(text("Show states"), VazShortcut(Shift | Cmd, KChar('S')))->setEnabled(false);
    view->addAction(text("Show log"), VazShortcut(Shift | Cmd, KChar('L')))->setEnabled(false);
    if (KivoIDE::visualTestMode()) {
        // Shift+Control and an arrow key (its character as the key
        // dispatch gives it).
        view->addSeparator();
        const struct {
            const char* title;
            uint16_t arrow;
            void (KivoProjectList::*step)();
        } steps[] = {
            {"Next VTest", 0xF703, &KivoProjectList::nextVisualTest},
            {"Prev VTest", 0xF702, &KivoProjectList::previousVisualTest},
        };
        for (const auto& step : steps) {
            const VazShortcut shortcut(Shift | Ctrl, KChar(step.arrow));
            VazAction* action = view->addAction(text(step.title), shortcut);
            // The member pointer is copied out of the local steps array, which does not outlive
            // this method.
            action->triggered.connect([this, run = step.step](VazAction*) {
                if (KivoProjectList* browser = m_ide->browser())
                    (browser->*run)();
            });
            m_ide->addAction(action);
        }
    }
    view->addSeparator();
    m_darkTheme = view->addAction(text("Dark Theme"), VazShortcut(Cmd, KChar('T')));
    VazWindow::addGlobalAction(m_darkTheme);
    // The handler asks the window for the opposite theme and does not touch its own tick, which is
    // left to setDarkChecked. Collapse Side Panels works the same way with setCollapseChecked.
    m_darkTheme->triggered.connect([this](VazAction* action) { m_ide->setDarkTheme(!action->isChecked()); });
    m_collapseSides = view->addAction(text("Collapse Side Panels"));
    m_collapseSides->triggered.connect([this](VazAction* action) { m_ide->setCollapsibleSides(!action->isChecked()); });
    view->addSeparator();
    m_fullScreen = view->addAction(text("Enter Full Screen"), VazShortcut(Ctrl | Cmd, KChar('F')));
    m_fullScreen->aboutToValidate.connect([](VazAction* action) {
        VazWindow* key = VazWindow::keyWindow();
        action->setEnabled(key && (key->windowFlags() & VazWindow::FullScreenAllowed));
    });
    m_fullScreen->triggered.connect([](VazAction*) {
        if (VazWindow* key = VazWindow::keyWindow())
            key->toggleFullScreen();
    });
    // The title is chosen as the menu opens, since the full-screen state belongs to whichever
    // window is key and can change without this entry.
    view->aboutToShow.connect([this](VazMenu*) {
        VazWindow* key = VazWindow::keyWindow();
        m_fullScreen->setTitle(key && key->isFullScreen() ? text("Exit Full Screen") : text("Enter Full Screen"));
    });
}

// Skips a font that is already shown, so hiding the menu after a choice, or without any highlight,
// changes nothing and adds no line to the test report.
void KivoIdeMenus::preview(const EditorFont& font)
{
    if (m_ide->editorFont() == font)
        return;
    m_ide->previewEditorFont(font);
    report("font preview \"" + utf8(font.name) + "\" " + std::to_string(font.size));
}

// Adds one entry per font name. m_fontMenuBuilt keeps the opening handler from calling this again,
// which would list the names twice.
void KivoIdeMenus::buildFontMenu(VazMenu* menu)
{
    m_fontMenuBuilt = true;
    const KString current = m_ide->editorFont().name;
    const std::vector<std::string> names = fontNames();
    // The names go to the test report as one line, joined by bars: "fonts A|B".
    std::string listed;
    for (const std::string& name : names)
        listed += (listed.empty() ? "" : "|") + name;
    report("fonts " + listed);
    for (const std::string& name : names) {
        VazAction* action = menu->addAction(KString::fromUtf8(name));
        action->setChecked(action->title() == current);
        // The tick is set by comparing each action with the chosen one, so exactly one entry ends
        // up checked. The choice is also written to m_savedFont, because aboutToHide would
        // otherwise put back the font from before the menu opened.
        action->triggered.connect([this](VazAction* chosen) {
            for (VazAction* other : m_fontActions)
                other->setChecked(other == chosen);
            m_savedFont = EditorFont{chosen->title(), m_ide->editorFont().size};
            m_ide->setEditorFont(m_savedFont);
        });
        m_fontActions.push_back(action);
    }
}

void KivoIdeMenus::buildInternal()
{
    m_internal = VazMenu::addMainMenu(text("Internal"));
    m_internal->setHidden(!KSettings().boolValue(text(kInternalMenuKey), false));
    VazMenu* menu = m_internal;
    // The collection comes first, so that the memory it frees is already in the heap when
    // malloc_trim hands unused pages back to the system.
    menu->addAction(text("Free Memory"))->triggered.connect([](VazAction*) {
        GC::collect();
        malloc_trim(0);
    });
    menu->addAction(text("Free Memory device"))->triggered.connect([](VazAction*) { noDevice("Free Memory device"); });
    menu->addAction(text("Crash"))->triggered.connect([](VazAction*) {
        // A memory-access fault that crash reporting records.
        std::raise(SIGSEGV);
    });
    menu->addAction(text("Crash Device"))->triggered.connect([](VazAction*) { noDevice("Crash Device"); });
    menu->addAction(text("Freeze"))->triggered.connect([](VazAction*) { __builtin_trap(); });
    // Holds the thread that runs the handler, so nothing else on that thread is served for ten
    // seconds.
    menu->addAction(text("Freeze 10s"))->triggered.connect([](VazAction*) {
        std::this_thread::sleep_for(std::chrono::seconds(10));
    });
    menu->addAction(text("Graph Frame"))->triggered.connect([](VazAction*) { noDevice("Graph Frame"); });
    menu->addAction(text("Graph Frame (Opt)"))->triggered.connect([](VazAction*) { noDevice("Graph Frame (Opt)"); });
    menu->addAction(text("Fetch App Bundle"))->triggered.connect([](VazAction*) { noDevice("Fetch App Bundle"); });
    menu->addAction(text("Report VMMap"))->triggered.connect([](VazAction*) {
        KDebug() << "KivoIDE: the memory-map report is not kept on this system\n";
    });
    menu->addSeparator();
    KSettings settings;
    // Loads each stored switch into its tick and the shared flag word, then connects the entries
    // that can be toggled. The flags are or-ed in directly and are applied when build() calls
    // applyDebugFlags at its end. A switch with an unread reason keeps its stored state but gets
    // no handler, so this menu cannot turn it off.
    for (const DebugSwitch& entry : kSwitches) {
        VazAction* action = menu->addAction(text(entry.title));
        const KString key = KString::fromUtf8(debugSwitchKey(entry.bit));
        // The shift is done in 64 bits because the table goes up to bit 33; bit 32 gives
        // 4294967296, which a 32-bit integer cannot hold.
        const auto flag = static_cast<KivoIDE::DebugFlag>(uint64_t(1) << entry.bit);
        if (settings.boolValue(key, false)) {
            action->setChecked(true);
            KivoIDE::debugFlags.fetch_or(flag, std::memory_order_relaxed);
            if (entry.unread)
                KDebug() << "KivoIDE: the switch \"" << entry.title << "\" changes nothing: " << entry.unread << "\n";
        }
        if (entry.unread) {
            action->setEnabled(false);
            continue;
        }
        // The tick is flipped first, since the stored setting and the flag are both taken from it;
        // applyDebugFlags comes last because it reads the new flag. key and flag are captured by
        // copy, as both end with this pass of the loop.
        action->triggered.connect([this, key, flag](VazAction* which) {
            which->setChecked(!which->isChecked());
            KSettings().setBool(key, which->isChecked());
            KivoIDE::setDebugFlag(flag, which->isChecked());
            applyDebugFlags();
        });
    }
    VazAction* touches = menu->addAction(text("Visually highlight touch gestures"));
    touches->setChecked(settings.boolValue(text(kTouchHighlightKey), false));
    // The value 2 lies in the low four bits that applyDebugFlags carries over, so it survives when
    // the drawing bits are rebuilt.
    if (touches->isChecked())
        g_previewSettings |= 2;
    touches->triggered.connect([](VazAction* which) {
        which->setChecked(!which->isChecked());
        // The arithmetic is done as int, hence the cast back to a byte. The other bits stay as
        // they are: 18 becomes 16 when the tick goes off.
        g_previewSettings = uint8_t(which->isChecked() ? g_previewSettings | 2 : g_previewSettings & ~2);
        KSettings().setBool(text(kTouchHighlightKey), which->isChecked());
    });
    menu->addSeparator();
    // The stored key is removed as well, so the menu is also hidden the next time it is built,
    // where a missing key counts as false.
    menu->addAction(text("Hide Menu"))->triggered.connect([this](VazAction*) {
        KSettings().remove(text(kInternalMenuKey));
        m_internal->setHidden(true);
    });
}

// Brings the environment in line with the current debug flags. Both the on and the off state are
// set, so it can be called after any change without knowing which switch moved. The drawing
// options reach the windows that the coordinator lists at the moment of the call.
void KivoIdeMenus::applyDebugFlags()
{
    // The drawing switches: canvas-root options of every window (frame
    // times, frame numbers, buffer sizes, continuous painting) and the
    // preview settings' bits 4 to 7.
    const struct {
        KivoIDE::DebugFlag flag;
        int rootOption;
        uint8_t previewBit;
    } drawing[] = {
        {KivoIDE::ShowDrawStats, Canvas::Root::FrameTimes, 16},
        {KivoIDE::ShowDrawFlasher, Canvas::Root::FrameNumber, 32},
        {KivoIDE::ShowDrawData, Canvas::Root::BufferSizes, 128},
        {KivoIDE::ContinuousRefresh, Canvas::Root::Continuous, 64},
    };
    // The low four bits are kept and the upper four built afresh, so a switch turned off loses its
    // bit. With touch highlighting (2), draw stats (16) and continuous refresh (64) on, the byte
    // becomes 82.
    uint8_t preview = uint8_t(g_previewSettings & 0x0F);
    for (const auto& entry : drawing) {
        const bool on = KivoIDE::hasDebugFlag(entry.flag);
        for (VazWindow* window : VazWindowCoordinator::instance()->windows())
            window->root()->setFlag(entry.rootOption, on);
        if (on)
            preview = uint8_t(preview | entry.previewBit);
    }
    g_previewSettings = preview;
    VazWindow::setHighResolutionCursors(!KivoIDE::hasDebugFlag(KivoIDE::DisableHiDPICursors));
    // The floor is 1200 by 650 unless the switch lifts it; the smallest size offered by the Cheats
    // menu, 1200x672, still lies above it.
    if (KivoIDE::hasDebugFlag(KivoIDE::NoMinimumWindowSize))
        m_ide->setMinimumSize(0, 0);
    else
        m_ide->setMinimumSize(1200, 650);
    m_ide->setFocusDisplay(KivoIDE::hasDebugFlag(KivoIDE::ShowFocus));
    // The timer id doubles as the running state. Testing it keeps a repeated call from starting a
    // second timer, and zeroing it after the stop lets the switch start one again.
    if (KivoIDE::hasDebugFlag(KivoIDE::ShowMemoryFootprint) && !m_memoryTimer) {
        m_memoryTimer = EventLoop::mainLoop()->startTimer(
            1000, [] { KDebug() << "Memory: " << KString::fromUtf8(std::to_string(physicalFootprint())) << "\n"; });
    } else if (!KivoIDE::hasDebugFlag(KivoIDE::ShowMemoryFootprint) && m_memoryTimer) {
        EventLoop::mainLoop()->stopTimer(m_memoryTimer);
        m_memoryTimer = 0;
    }
    m_ide->setRootBool("hideTitleBarWarnings", KivoIDE::hasDebugFlag(KivoIDE::HideInlineErrors));
    // "Force demo time": the clock stands at the demo date.
    KDateTime::setNowOverride(KivoIDE::hasDebugFlag(KivoIDE::ForceDemoTime) ? KDateTime::demoDateTime() : KDateTime());
    // Either can be null; the caret setting is then passed over until a later call finds both.
    if (m_ide->codeEditor() && m_ide->codeEditor()->textItem())
        m_ide->codeEditor()->textItem()->setCaretHidden(KivoIDE::hasDebugFlag(KivoIDE::DisableTextCursor));
    Ruda::VM::ScriptLogHost::setLogsToFile(KivoIDE::hasDebugFlag(KivoIDE::LogOutputToFile));
    m_ide->update();
}

void KivoIdeMenus::buildPreview()
{
    VazMenu* preview = VazMenu::addMainMenu(text("Preview"));
    // The deploy panel (devices and the simulator target) is not in this
    // build: its entries stay disabled.
    preview->addAction(text("Use Simulator"))->setEnabled(false);
    VazMenu* simulator = preview->addMenu(text("Simulator"));
    simulator->addSeparator();
    preview->addSeparator();
    preview->addAction(text("Next Preview Device"), VazShortcut(Shift | Cmd, KChar('D')))->setEnabled(false);
    preview->addSeparator();
    preview->addAction(text("Enable Microscope"), VazShortcut(Shift | Cmd, KChar('M')))->setEnabled(false);
    preview->addSeparator();
    VazAction* darkMode = preview->addAction(text("Dark mode"), VazShortcut(Shift | Cmd, KChar('T')));
    darkMode->triggered.connect([](VazAction* action) {
        action->setChecked(!action->isChecked());
        noDevice("Dark mode");
    });
    m_language = preview->addMenu(text("Language"));
    m_language->aboutToShow.connect([this](VazMenu* menu) { fillLanguageMenu(menu); });
    preview->addAction(text("Clear Settings"))->setEnabled(false);
    preview->addSeparator();
    preview->addAction(text("Save Screen Shot"))->setEnabled(false);
    preview->addAction(text("Restart Prototype"), VazShortcut(Cmd, KChar('R')))->setEnabled(false);
    preview->addSeparator();
    m_allowIncompatible = preview->addAction(text("Allow incompatible connections"));
    // What is stored is the link version for which incompatible connections were allowed, not a
    // plain yes. With version "A" stored and "B" as the present link version the entry comes up
    // unchecked and hidden, so the permission does not carry over to another version.
    const KString stored = KSettings().stringValue(text("preview/allowIncompatible"));
    const KString linkVersion = KivoIDE::linkVersion();
    m_allowIncompatible->setChecked(!stored.isEmpty() && stored == linkVersion);
    m_allowIncompatible->setHidden(!m_allowIncompatible->isChecked());
    // The handler leaves the visibility alone: unticking the entry removes the setting, but the
    // entry stays in view so that it can be ticked again. linkVersion is captured by copy because
    // it is a local.
    m_allowIncompatible->triggered.connect([linkVersion](VazAction* action) {
        action->setChecked(!action->isChecked());
        if (action->isChecked())
            KSettings().setString(text("preview/allowIncompatible"), linkVersion);
        else
            KSettings().remove(text("preview/allowIncompatible"));
    });
}

// Runs at each opening and refills the menu from nothing, so the ticks follow the project's
// present language. An empty language stands for Default. Without a current project the list ends
// after that entry.
void KivoIdeMenus::fillLanguageMenu(VazMenu* menu)
{
    menu->clear();
    KivoProjectList* browser = m_ide->browser();
    const KString current = browser ? browser->projectLanguage() : KString();
    VazAction* fallback = menu->addAction(text("Default"));
    fallback->setChecked(current.isEmpty());
    fallback->triggered.connect([this](VazAction*) { m_ide->setProjectLanguage(KString()); });
    if (!projectCurrent(m_ide))
        return;
    // The project's own languages come from its build, which this build's
    // controller does not run: the list holds none.
    menu->addSeparator();
    menu->addSeparator();
    VazMenu* other = menu->addMenu(text("Other"));
    // The locale rows are added when this submenu opens, not when its parent does. current is
    // captured by value because it is a local of the call that filled the parent; the next opening
    // of the parent makes a new submenu with a new value.
    other->aboutToShow.connect([this, current](VazMenu* list) {
        list->clear();
        const LocaleTable::Row* rows = LocaleTable::rows();
        for (int i = 0; i < LocaleTable::RowCount; ++i) {
            const KString code = KString::fromCString(rows[i].code);
            VazAction* entry = list->addAction(KString::fromCString(rows[i].name));
            entry->setChecked(code == current);
            entry->triggered.connect([this, code](VazAction*) { m_ide->setProjectLanguage(code); });
        }
    });
}

void KivoIdeMenus::buildWindow()
{
    VazMenu* window = VazMenu::addMainMenu(text("Window"));
    VazAction* minimize = window->addAction(text("Minimize"), VazShortcut(Cmd, KChar('M')));
    minimize->aboutToValidate.connect([](VazAction* action) {
        VazWindow* key = VazWindow::keyWindow();
        action->setEnabled(key && (key->windowFlags() & VazWindow::Miniaturizable));
    });
    minimize->triggered.connect([](VazAction*) {
        if (VazWindow* key = VazWindow::keyWindow())
            key->minimize();
    });
    VazAction* zoom = window->addAction(text("Zoom"));
    zoom->aboutToValidate.connect([](VazAction* action) {
        VazWindow* key = VazWindow::keyWindow();
        action->setEnabled(key && (key->windowFlags() & VazWindow::Resizable));
    });
    zoom->triggered.connect([](VazAction*) {
        if (VazWindow* key = VazWindow::keyWindow())
            key->zoom();
    });
    window->addSeparator();
    // Registers the action as global and hands it back, so its handler can be connected in the
    // same expression.
    auto global = [](VazAction* action) {
        VazWindow::addGlobalAction(action);
        return action;
    };
    global(window->addAction(text("Darove"), VazShortcut(Cmd, KChar('1'))))->triggered.connect([this](VazAction*) {
        m_ide->show();
        m_ide->raise();
        m_ide->makeKey();
    });
    global(window->addAction(text("Documentation"), VazShortcut(Cmd, KChar('2'))))
        ->triggered.connect([this](VazAction*) { m_ide->showMemberWindow(KString::fromLiteral("helpWindow")); });
    m_simulator = global(window->addAction(text("Simulator"), VazShortcut(Cmd, KChar('3'))));
    // The project is checked again here, so without one the window is not shown even if the action
    // fires before projectChanged has updated it.
    m_simulator->triggered.connect([this](VazAction*) {
        if (projectCurrent(m_ide))
            m_ide->showMemberWindow(KString::fromLiteral("simulator"));
    });
    VazMenu* tools = window->addMenu(text("Tools"));
    global(tools->addAction(text("Inspector"), VazShortcut(Cmd, KChar('4'))))->triggered.connect([this](VazAction*) {
        m_ide->showMemberWindow(KString::fromLiteral("inspectWindow"));
    });
    global(tools->addAction(text("Symbol Browser"), VazShortcut(Cmd, KChar('5'))))
        ->triggered.connect(
            [this](VazAction*) { m_ide->showMemberWindow(KString::fromLiteral("symbolBrowserWindow")); });
    // Without the debug features the entry is not created at all, so its shortcut is not
    // registered here either.
    if (KivoIDE::showDebugFeatures())
        global(tools->addAction(text("Debug"), VazShortcut(Cmd, KChar('6'))))->triggered.connect([this](VazAction*) {
            m_ide->showMemberWindow(KString::fromLiteral("debugWindow"));
        });
    window->addSeparator();
    m_simulatorOnTop = window->addAction(text("Simulator on Top"));
    // Unlike the theme entry, this one flips its own tick and stores it; setSimulatorOnTop changes
    // the tick alone and does not write the setting.
    m_simulatorOnTop->triggered.connect([](VazAction* action) {
        action->setChecked(!action->isChecked());
        KSettings().setBool(text("simulation/ontop"), action->isChecked());
    });
}

void KivoIdeMenus::buildHelp()
{
    VazMenu* help = VazMenu::addMainMenu(text("Help"));
    m_help = help;
    help->addAction(text("Documentation"))->triggered.connect([this](VazAction*) {
        m_ide->showMemberWindow(KString::fromLiteral("helpWindow"));
    });
    help->addAction(text("Examples"))->triggered.connect([](VazAction*) {
        KivoLinks::openInBrowser(KivoLinks::webServiceUrl() + KString::fromLiteral("/examples.html"));
    });
    help->addSeparator();
    help->addAction(text("Release Notes"))->triggered.connect([](VazAction*) {
        // The query carries the build number, and the test below adds the stream for some
        // versions. A version text ending in "-next" gives
        // "/release-notes.html?version=10839&stream=next" after the base address.
        KString address = KivoLinks::webServiceUrl() + KString::fromLiteral("/release-notes.html?version=") +
            KString::number(buildNumber);
        if (KivoLinks::versionText() == KString::fromLiteral("internal") ||
            KivoLinks::versionText().endsWith(KString::fromLiteral("-next")))
            address += KString::fromLiteral("&stream=next");
        KivoLinks::openInBrowser(address);
    });
    help->addAction(text("View Shared Projects"))->triggered.connect([](VazAction*) {
        KivoLinks::openInBrowser(
            KivoLinks::webServiceUrl() + KString::fromLiteral("/account.html?page=shared_projects"));
    });
    help->addSeparator();
    help->addAction(text("Report Bug..."))->triggered.connect([](VazAction*) {
        KivoLinks::openInBrowser(KivoLinks::webServiceUrl() + KString::fromLiteral("/reportbug.html"));
    });
    m_cheats = help->addMenu(text("Cheats"));
    m_cheats->setHidden(true);
    // The Option key is looked for in three places, and any one of them is enough. The submenu is
    // filled at its first use and after that merely shown or hidden, so opening Help without
    // Option hides it again.
    help->aboutToShow.connect([this](VazMenu*) {
        const bool option =
            m_optionHeld || Input::isOptionDown() || (VazWindowCoordinator::instance()->modifiers() & Opt);
        report(std::string("help menu") + (option ? " with cheats" : ""));
        if (option && !m_cheatsBuilt)
            setupCheatsMenu(m_cheats);
        m_cheats->setHidden(!option);
    });
}

// The flag set on entry is what the opening handler of Help tests; without it the entries would be
// added again at each opening with Option held.
void KivoIdeMenus::setupCheatsMenu(VazMenu* menu)
{
    m_cheatsBuilt = true;
    const std::pair<const char*, std::pair<int, int>> sizes[] = {
        {"Resize: 1200x672", {1200, 672}},
        {"Resize: 1200x700 (default)", {1200, 700}},
        {"Resize: 1280x800", {1280, 800}},
        {"Resize: 1315x777", {1315, 777}},
        {"Resize: 1366x768", {1366, 768}},
        {"Resize: 1440x900", {1440, 900}},
    };
    for (const auto& [title, size] : sizes) {
        // The pair is copied to a named variable because a lambda cannot capture a structured
        // binding before C++20. The lambda then holds it by value, since sizes ends with this
        // method.
        const std::pair<int, int> wanted = size;
        menu->addAction(text(title))->triggered.connect([this, wanted](VazAction*) {
            m_ide->resize(wanted.first, wanted.second);
        });
    }
    menu->addSeparator();
    menu->addAction(text("Font: Source Code Pro Medium, 14 (code screenshots)"))->triggered.connect([this](VazAction*) {
        m_ide->setEditorFont(EditorFont{KString::fromLiteral("Source Code Pro Medium"), 14});
    });
    menu->addAction(text("Font: Source Code Pro Medium, 16 (default)"))->triggered.connect([this](VazAction*) {
        m_ide->setEditorFont(EditorFont{KString::fromLiteral("Source Code Pro Medium"), 16});
    });
    menu->addSeparator();
    // The same function supplies the title and the clipboard text, so the entry shows exactly what
    // it copies.
    menu->addAction(KString::fromLiteral("String: ") + cheatsTestText())->triggered.connect([](VazAction*) {
        Clipboard::setText(cheatsTestText());
    });
}

// Refreshes the entries that depend on the project browser. Closing, the simulator and the
// language need a current project, while stepping between projects needs just a non-empty list.
// The null checks allow a call before build() has made the actions.
void KivoIdeMenus::projectChanged()
{
    const bool project = projectCurrent(m_ide);
    if (m_closeProject)
        m_closeProject->setEnabled(project);
    if (m_simulator)
        m_simulator->setEnabled(project);
    if (m_language)
        m_language->setEnabled(project);
    const bool any = m_ide->browser() && !m_ide->browser()->projects().empty();
    if (m_previousProject)
        m_previousProject->setEnabled(any);
    if (m_nextProject)
        m_nextProject->setEnabled(any);
}

// Puts the tick where the theme now is. The menu handler derives the next theme from this tick, so
// a stale one would ask for the theme already shown.
void KivoIdeMenus::setDarkChecked(bool dark)
{
    if (m_darkTheme)
        m_darkTheme->setChecked(dark);
}

void KivoIdeMenus::setCollapseChecked(bool collapse)
{
    if (m_collapseSides)
        m_collapseSides->setChecked(collapse);
}

void KivoIdeMenus::setSimulatorOnTop(bool onTop)
{
    if (m_simulatorOnTop)
        m_simulatorOnTop->setChecked(onTop);
}

// Writes one menu as indented text, two spaces a level, and descends into its submenus. The
// about-to-show handlers really run: they fill lists, retitle entries and show or hide the cheats,
// so these effects come before the rows are read. The aboutToHide at the end lets the font menu
// put its saved font back.
void KivoIdeMenus::walkMenu(VazMenu* menu, int depth, std::string& out)
{
    // As the menu opens: its about-to-show, then each row's validation.
    menu->aboutToShow.emit(menu);
    // The size is read anew on each pass and rows are reached by index, so a handler that adds or
    // removes rows cannot leave an iterator dangling.
    for (size_t i = 0; i < menu->rows().size(); ++i)
        if (VazAction* action = menu->rows()[i].action)
            action->aboutToValidate.emit(action);
    // Fonts, languages and recent projects are opened like the rest, but their rows are not
    // listed; their titles still appear in the text of the parent menu.
    const bool listed = menu != m_fontMenu && menu != m_language && menu != m_recent;
    // The conditional mixes the menu's rows with a temporary vector, so the loop walks a copy.
    // Handlers run by the recursion below may change the menu without disturbing it.
    for (const VazMenu::Row& row : listed ? menu->rows() : std::vector<VazMenu::Row>()) {
        out.append(size_t(depth) * 2, ' ');
        if (row.separator) {
            out += "-\n";
            continue;
        }
        KString title;
        VazShortcut shortcut;
        bool enabled = true, checked = false, hidden = false;
        // A row is read as an action or else as a submenu; a submenu adds no shortcut and no tick
        // to the line.
        if (row.action) {
            title = row.action->title();
            shortcut = row.action->shortcut();
            enabled = row.action->isEnabled();
            checked = row.action->isChecked();
            hidden = row.action->isHidden();
        } else if (row.submenu) {
            title = row.submenu->title();
            enabled = row.submenu->isEnabled();
            hidden = row.submenu->isHidden();
        }
        out += utf8(title);
        if (!shortcut.isEmpty())
            out += " [" + utf8(VazMenu::shortcutText(shortcut)) + "]";
        if (!enabled)
            out += " disabled";
        if (checked)
            out += " checked";
        if (hidden)
            out += " hidden";
        out += "\n";
        if (row.submenu)
            walkMenu(row.submenu, depth + 1, out);
    }
    menu->aboutToHide.emit(menu);
}

// The application menu is printed as one block under its own title. Of the main menu the rows
// themselves serve as headings, and rows without a submenu are skipped. A hidden menu such as
// Internal is still walked, with "hidden" after its title.
std::string KivoIdeMenus::walk()
{
    std::string out;
    for (VazMenu* menu : {VazMenu::applicationMenu(), VazMenu::mainMenu()}) {
        if (menu == VazMenu::applicationMenu()) {
            out += utf8(menu->title()) + "\n";
            walkMenu(menu, 1, out);
            continue;
        }
        for (const VazMenu::Row& row : menu->rows()) {
            if (!row.submenu)
                continue;
            out += utf8(row.submenu->title()) + (row.submenu->isHidden() ? " hidden" : "") + "\n";
            walkMenu(row.submenu, 1, out);
        }
    }
    return out;
}
