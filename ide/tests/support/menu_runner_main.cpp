// A test-only program for the actions, shortcuts and menus under Xvfb.
//   kivo_menu_runner -layout
//     prints the key table's answers in the server's layout, then ends:
//     "code z N", "string 50 TEXT", "shortcut TEXT -> KEY MODS CODE", "f5 KEY MODS CODE".
//   kivo_menu_runner [-control-s] [-system] [-grab-system] [-destroy-owner] [-dark]
//     shows a 300 x 200 window at (100, 100) and prints "window ID", "became key",
//     "triggered TITLE" for every action fired. Its actions: a window action
//     Command+S "Save", with -control-s a global Control+S "Control Save";
//     -system adds the system shortcut Command+Option+R "System" (then
//     "registered N" and "flushes N" after three changes in one turn) and
//     Command+Option+U+00E9 "Untypable", which the US layout cannot type;
//     -grab-system only registers that combination for an action and prints
//     "register B" and "symbolic B", then waits.
//     The key "m" opens the context menu at (20, 20), printing "menu window
//     ID", "depth N" once it shows, "highlighted TITLE" (or "null") as its
//     rows light, "hides TITLE" (the context menu's is "context") as a
//     level closes, then "popup returned B depth N"; with
//     -destroy-owner the window is destroyed 500 ms after the menu opened.
//     With -menubar the window shows the main menu ("File", "Edit", and the
//     application menu with "About Kivo") and prints "root W H".
//     With -combo the root holds a combo box (Small, Medium, Large; Medium
//     chosen) 100 x 22 at (40, 40) with a 4-point left margin; "c" opens it
//     ("selection changed N", then "popup returned selected N value TEXT").
//     With -handlers "m" opens instead a menu whose receivers refill it as it
//     opens (One, Two, Three), destroy "Two" as it is highlighted and delete
//     the menu as it closes.
//     With -grow "m" opens instead a menu of one row "One" that, on the first
//     SIGUSR1 once open, gains 30 rows, has "One" retitled with a long title
//     and prints "grown", and on the second is cut back to the row "Only" and
//     prints "shrunk".
//     With -recorder the root holds two shortcut recorders 220 x 30 at (20, 20)
//     ("Record", Command+Shift+K at start) and (20, 70) ("Other", none), and
//     the window the action Command+W "Close". It prints "state R1 R2 caps
//     O0 O1 O2 O3 O4 label TEXT" (recording flags, cap opacities, "-" for
//     no label) whenever that changes, and "recorded TITLE ENABLED KEY MODS
//     CODE" for each report; the report is stored in the action.
//     SIGTERM ends it.
#include "core/eventloop/event_loop.h"
#include "core/log/klog.h"
#include "ide/shell/shortcut_item.h"
#include "ide/toolkit/kivo_combo_box.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/input/key_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/gc.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

void printLayout()
{
    line("code z %u", VazShortcut::keyCodeForCharacter(KChar('z')));
    line("string 50 %s", utf8(VazShortcut::keyCodeString(50)).c_str());
    for (const char* text :
        {"shortcut:Command,s", "shortcut:Shift|Command,S,1", "shortcut:Cmd,S", "shortcut:", "shortcut:Command,SS",
            "shortcut:Command,s,4294967296", "shortcut:Command,s,-1", "shortcut:Command,s,1,2", "shortcut:,a"}) {
        bool ok = false;
        const VazShortcut s = VazShortcut::fromString(KString::fromCString(text), &ok);
        line("shortcut %s -> %d %u %u %u %s", text, ok ? 1 : 0, unsigned(s.key().ucs), s.modifiers(), s.keyCode(),
            utf8(s.toString()).c_str());
    }
    const VazShortcut f5 = VazShortcut::fromEvent(2, 96);
    line("f5 %X %u %u", unsigned(f5.key().ucs), f5.modifiers(), f5.keyCode());
}

bool g_destroyOwner = false;
bool g_menuBar = false;
bool g_combo = false;
bool g_recorder = false;
bool g_handlers = false;
bool g_grow = false;
// With -handlers: the menu that its own handlers refill, cut down and delete.
VazMenu* g_handlerMenu = nullptr;
KivoComboBox* g_box = nullptr;
VazShortcutItem* g_recorders[2] = {};
std::string g_recorderState;

void reportRecorders()
{
    char text[256];
    std::string caps;
    for (int i = 0; i < 5; ++i) {
        const VazShortcutItem::CapState cap = g_recorders[0]->cap(i);
        std::snprintf(text, sizeof text, " %g", cap.visible ? double(cap.opacity) : 0.0);
        caps += text;
    }
    const std::string label = g_recorders[0]->labelVisible() ? utf8(g_recorders[0]->labelText()) : "-";
    const std::string state = std::string("state ") + (g_recorders[0]->isRecording() ? "1" : "0") + " " +
        (g_recorders[1]->isRecording() ? "1" : "0") + " caps" + caps + " label " + label;
    if (state != g_recorderState) {
        g_recorderState = state;
        line("%s", state.c_str());
    }
    EventLoop::mainLoop()->postDelayed(30, [] { reportRecorders(); });
}

// SIGUSR1s received: the test says when the growing menu changes, so a slow
// machine never changes it before the test has looked.
volatile std::sig_atomic_t g_growSignals = 0;

void countGrowSignal(int)
{
    g_growSignals = g_growSignals + 1;
}

// Applies the growing menu's steps the signals asked for, then looks again.
void stepGrowingMenu(VazMenu* menu, VazAction* one, int done)
{
    if (done == 0 && g_growSignals >= 1) {
        for (int i = 0; i < 30; ++i)
            menu->addAction(KString(("Row " + std::to_string(i)).c_str()));
        one->setTitle(KString("A row whose title is a good deal longer than the others"));
        line("grown");
        done = 1;
    }
    if (done == 1 && g_growSignals >= 2) {
        menu->clear();
        menu->addAction(KString("Only"));
        line("shrunk");
        return;
    }
    EventLoop::mainLoop()->postDelayed(20, [menu, one, done] { stepGrowingMenu(menu, one, done); });
}

// One row; once open it gains 30 rows, then is cut back to one.
std::unique_ptr<VazMenu> makeGrowingMenu()
{
    auto menu = std::make_unique<VazMenu>();
    VazAction* one = menu->addAction(KString("One"));
    stepGrowingMenu(menu.get(), one, 0);
    return menu;
}

class RunnerWindow;
RunnerWindow* g_window = nullptr;

class RunnerWindow : public VazWindow {
public:
    RunnerWindow() : VazWindow(0) { }
    std::unique_ptr<VazMenu> menu;
    std::unique_ptr<VazMenu> growMenu;
    void becameKey() override { line("became key"); }
    void hidden() override
    {
        if (g_window == this)
            VazApplication::quit();
    }
    void keyEvent(const KeyEvent& event) override
    {
        if (g_box && event.isPress() && event.key == KeyEvent::Key_A + ('c' - 'a') && !event.modifiers) {
            EventLoop::mainLoop()->postDelayed(400, [] {
                for (uint32_t id : VazMenu::openWindows())
                    line("menu window %u", id);
            });
            g_box->popup();
            line("popup returned selected %d value %s", g_box->selectedProperty(), utf8(g_box->value()).c_str());
            return;
        }
        if (!event.isPress() || event.key != KeyEvent::Key_A + ('m' - 'a') || event.modifiers)
            return;
        EventLoop::mainLoop()->postDelayed(400, [] {
            const std::vector<uint32_t> windows = VazMenu::openWindows();
            for (size_t i = 0; i < windows.size(); ++i)
                line("menu window %u", windows[i]);
            line("depth %d", VazWindowCoordinator::instance()->menuTrackingDepth);
        });
        if (g_destroyOwner) {
            EventLoop::mainLoop()->postDelayed(900, [] {
                RunnerWindow* window = g_window;
                g_window = nullptr;
                delete window;
                line("window destroyed");
            });
        }
        if (g_grow && !growMenu)
            growMenu = makeGrowingMenu();
        VazMenu* shown = g_handlers ? g_handlerMenu : g_grow ? growMenu.get() : menu.get();
        if (!shown)
            return;
        const bool chosen = shown->popup(this, 20, 20);
        line("popup returned %d depth %d", chosen ? 1 : 0, VazWindowCoordinator::instance()->menuTrackingDepth);
        if (!g_window)
            VazApplication::quit();
    }
};

void connectLog(VazAction* action)
{
    action->triggered.connect([](VazAction* a) { line("triggered %s", utf8(a->title()).c_str()); });
}

// Refilled as it opens; the highlighted "Two" is destroyed by the
// highlight's receiver; the menu is deleted as it closes.
VazMenu* makeHandlerMenu()
{
    auto* menu = new VazMenu();
    menu->aboutToShow.connect([](VazMenu* m) {
        m->clear();
        for (const char* title : {"One", "Two", "Three"})
            connectLog(m->addAction(KString(title)));
    });
    menu->highlighted.connect([](VazAction* a) {
        line("highlighted %s", a ? utf8(a->title()).c_str() : "null");
        if (a && a->title() == KString("Two"))
            delete a;
    });
    menu->aboutToHide.connect([](VazMenu* m) {
        line("hides");
        g_handlerMenu = nullptr;
        delete m;
    });
    return menu;
}

std::unique_ptr<VazMenu> makeContextMenu()
{
    auto menu = std::make_unique<VazMenu>();
    connectLog(menu->addAction(KString("Cut"), VazShortcut(VazShortcut::Command, KChar('x'))));
    connectLog(menu->addAction(KString("Copy"), VazShortcut(VazShortcut::Command, KChar('c'))));
    menu->addSeparator();
    VazMenu* more = menu->addMenu(KString("More"));
    connectLog(more->addAction(KString("Alpha")));
    connectLog(more->addAction(KString("Beta")));
    VazAction* disabled = menu->addAction(KString("Disabled"));
    disabled->setEnabled(false);
    VazAction* checked = menu->addAction(KString("Checked"));
    checked->setChecked(true);
    connectLog(checked);
    connectLog(menu->addAction(KString("Save As"), VazShortcut(VazShortcut::Command | VazShortcut::Shift, KChar('s'))));
    // Disabled until validation enables it.
    VazAction* validated = menu->addAction(KString("Validated"));
    validated->setEnabled(false);
    validated->aboutToValidate.connect([](VazAction* a) { a->setEnabled(true); });
    connectLog(validated);
    for (VazMenu* reported : {menu.get(), more}) {
        reported->highlighted.connect(
            [](VazAction* a) { line("highlighted %s", a ? utf8(a->title()).c_str() : "null"); });
        reported->aboutToHide.connect(
            [](VazMenu* m) { line("hides %s", m->title().isEmpty() ? "context" : utf8(m->title()).c_str()); });
    }
    return menu;
}

} // namespace

int main(int argc, char** argv)
{
    bool layout = false, controlS = false, system = false, grabSystem = false, dark = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-layout"))
            layout = true;
        else if (!std::strcmp(argv[i], "-control-s"))
            controlS = true;
        else if (!std::strcmp(argv[i], "-system"))
            system = true;
        else if (!std::strcmp(argv[i], "-grab-system"))
            grabSystem = true;
        else if (!std::strcmp(argv[i], "-destroy-owner"))
            g_destroyOwner = true;
        else if (!std::strcmp(argv[i], "-dark"))
            dark = true;
        else if (!std::strcmp(argv[i], "-menubar"))
            g_menuBar = true;
        else if (!std::strcmp(argv[i], "-combo"))
            g_combo = true;
        else if (!std::strcmp(argv[i], "-recorder"))
            g_recorder = true;
        else if (!std::strcmp(argv[i], "-handlers"))
            g_handlers = true;
        else if (!std::strcmp(argv[i], "-grow")) {
            g_grow = true;
            std::signal(SIGUSR1, countGrowSignal);
        } else {
            std::fprintf(stderr, "usage: %s [-layout] [-control-s] [-system] [-grab-system] [-destroy-owner] [-dark]\n",
                argv[0]);
            return 2;
        }
    }
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    VazApplication application;
    KLog::setConsoleOutput(true);
    VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
    if (!coordinator->ensureNative()) {
        std::fprintf(stderr, "%s\n", utf8(coordinator->displayError()).c_str());
        return 1;
    }
    if (layout) {
        printLayout();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    VazMenu::setDark(dark);
    const VazShortcut systemShortcut(VazShortcut::Command | VazShortcut::Option, KChar('r'));
    if (grabSystem) {
        VazAction holder(KString("Holder"));
        line("register %d",
            VazSystemShortcuts::registerSystemShortcut(&holder, systemShortcut.modifiers(), systemShortcut.keyCode())
                ? 1
                : 0);
        line("symbolic %d",
            VazSystemShortcuts::isSymbolicHotKey(systemShortcut.modifiers(), systemShortcut.keyCode()) ? 1 : 0);
        const int status = application.exec();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    int status = 0;
    {
        auto* window = new RunnerWindow;
        g_window = window;
        window->menu = makeContextMenu();
        if (g_handlers)
            g_handlerMenu = makeHandlerMenu();
        window->setTitle(KString("Kivo menu runner"));
        window->setBackgroundColor(Color(0xE0E0E0u));
        Platform::X11Display* display = coordinator->display();
        const int screenHeight = int(display->screenHeight() / window->backingScale());
        window->setGeometry(KRecti{100, screenHeight - 100 - 200, 400, screenHeight - 100});
        connectLog(window->newAction(KString("Save"), VazShortcut(VazShortcut::Command, KChar('s'))));
        std::unique_ptr<VazAction> controlSave;
        if (controlS) {
            controlSave =
                std::make_unique<VazAction>(KString("Control Save"), VazShortcut(VazShortcut::Control, KChar('s')));
            connectLog(controlSave.get());
            VazWindow::addGlobalAction(controlSave.get());
        }
        std::unique_ptr<VazAction> systemAction, untypable;
        if (system) {
            // A key no key of the layout types: never grabbed.
            untypable = std::make_unique<VazAction>(
                KString("Untypable"), VazShortcut(VazShortcut::Command | VazShortcut::Option, KChar(0xE9)));
            VazWindow::addSystemShortcut(untypable.get());
            systemAction = std::make_unique<VazAction>(KString("System"), systemShortcut);
            connectLog(systemAction.get());
            // Three changes in one turn: one re-registration.
            VazWindow::addSystemShortcut(systemAction.get());
            systemAction->setShortcut(systemShortcut);
            systemAction->setEnabled(false);
            systemAction->setEnabled(true);
            EventLoop::mainLoop()->post([coordinator] {
                line("registered %d", VazSystemShortcuts::registeredCount());
                line("flushes %llu", (unsigned long long)coordinator->systemShortcutFlushCount());
            });
        }
        if (g_menuBar) {
            VazMenu* file = VazMenu::addMainMenu(KString("File"));
            connectLog(file->addAction(KString("New"), VazShortcut(VazShortcut::Command, KChar('n'))));
            connectLog(file->addAction(KString("Open"), VazShortcut(VazShortcut::Command, KChar('o'))));
            VazMenu* edit = VazMenu::addMainMenu(KString("Edit"));
            connectLog(edit->addAction(KString("Undo"), VazShortcut(VazShortcut::Command, KChar('z'))));
            connectLog(
                edit->addAction(KString("Redo"), VazShortcut(VazShortcut::Command | VazShortcut::Shift, KChar('z'))));
            edit->addSeparator();
            connectLog(edit->addAction(KString("Cut"), VazShortcut(VazShortcut::Command, KChar('x'))));
            for (VazMenu* menu : {file, edit, VazMenu::applicationMenu()}) {
                menu->aboutToShow.connect([](VazMenu* shown) {
                    line("shows %s", utf8(shown->title()).c_str());
                    EventLoop::mainLoop()->postDelayed(400, [] {
                        for (uint32_t id : VazMenu::openWindows())
                            line("menu window %u", id);
                    });
                });
            }
            // An entry added to the application menu goes before its own rows.
            connectLog(VazMenu::applicationMenu()->addAction(KString("About Kivo")));
            window->setShowsMainMenu(true);
        }
        GC::Root<Object> comboItems[2];
        if (g_combo) {
            // A box 100 x 22 at (40, 40) with a 4-point left margin.
            Item* top = static_cast<Item*>(createComponentInstance<Item>(nullptr, 0, 0));
            g_box = static_cast<KivoComboBox*>(createComponentInstance<KivoComboBox>(nullptr, 0, 0));
            comboItems[0] = GC::Root<Object>(top);
            comboItems[1] = GC::Root<Object>(g_box);
            g_box->setContainer(top);
            g_box->setX(40);
            g_box->setY(40);
            g_box->setWidth(100);
            g_box->setHeight(22);
            g_box->setMargins(4, 0);
            g_box->setItems({KString("Small"), KString("Medium"), KString("Large")}, 1);
            g_box->setTitles({KString("Small size"), KString("Medium size"), KString("Large size")});
            g_box->selectionChanged().connect([] { line("selection changed %d", g_box->selectedIndex()); });
            window->root()->setItem(top);
        }
        GC::Root<Object> recorderItems[3];
        std::unique_ptr<VazAction> recorded[2];
        if (g_recorder) {
            Item* top = static_cast<Item*>(createComponentInstance<Item>(nullptr, 0, 0));
            recorderItems[0] = GC::Root<Object>(top);
            top->setWidth(300);
            top->setHeight(200);
            recorded[0] = std::make_unique<VazAction>(
                KString("Record"), VazShortcut(VazShortcut::Command | VazShortcut::Shift, KChar('k')));
            recorded[1] = std::make_unique<VazAction>(KString("Other"));
            for (int i = 0; i < 2; ++i) {
                auto* item = static_cast<VazShortcutItem*>(createComponentInstance<VazShortcutItem>(nullptr, 0, 0));
                recorderItems[i + 1] = GC::Root<Object>(item);
                g_recorders[i] = item;
                item->setContainer(top);
                item->setX(20);
                item->setY(20 + 50 * i);
                item->setWidth(220);
                item->setHeight(30);
                item->setAction(recorded[i].get());
                item->shortcutChange().connect([](VazAction* action, bool enabled, VazShortcut s) {
                    line("recorded %s %d %X %u %u", utf8(action->title()).c_str(), enabled ? 1 : 0,
                        unsigned(s.key().ucs), s.modifiers(), s.keyCode());
                    action->setShortcut(enabled ? s : VazShortcut());
                });
            }
            connectLog(window->newAction(KString("Close"), VazShortcut(VazShortcut::Command, KChar('w'))));
            window->root()->setItem(top);
        }
        window->show();
        line("window %u", window->nativeWindow());
        if (g_recorder)
            reportRecorders();
        if (g_menuBar) {
            const _Vector2<float> size = window->root()->size();
            line("root %g %g", double(size.x), double(size.y));
            EventLoop::mainLoop()->postDelayed(300, [] {
                if (VazWindowCoordinator::instance()->menuTrackingDepth)
                    line("depth %d", VazWindowCoordinator::instance()->menuTrackingDepth);
            });
        }
        status = application.exec();
        delete g_window;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}
