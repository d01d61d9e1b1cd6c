// A test-only program: compiles a project and shows its root item in a
// window of the window layer, printing what the window hears:
//   "shown", "frame N", "resized W H", "touch PHASE X Y", "mouse KIND X Y V",
//   "wheel KIND DX DY", "key TYPE CODE MODIFIERS REPEAT", "became key",
//   "resigned key", "active B", "space B", "modifiers M", "saved TEXT",
//   "pointer hidden B", "child N window ID", "child N geometry TEXT",
//   "child N key TYPE CODE", "child N closed" (SIGUSR1 makes a child window),
//   "sheet will begin", "sheet window ID", "sheet geometry TEXT", "sheet closed",
//   "sheet hidden", "sheet ended" (SIGUSR2 shows a sheet or closes it),
//   "popover window ID", "popover geometry TEXT", "popover closed",
//   "popover hidden", "popover mouse ...", "popover touch ...", "popover key ..."
//   (with -popover, SIGUSR1 shows a popover or closes it),
//   "rebuilt window ID" (SIGRTMIN sets window flag 0x200), "screen changed", "full screen B"
//   (SIGRTMIN+1 toggles it), "backing changed SCALE W H", "live resize B",
//   the program's log, then "closed" and "hidden" ("about to quit" first on
//   SIGTERM or a lost connection).
//   kivo_window_runner [-size <w>x<h>] [-at <x>,<y>] [-style <flags>]
//                      [-autosave <name>] [-autosave-delay <ms>] [-max <w>x<h>]
//                      [-restore <geometry text>] [-listen] [-hide-pointer-on-key] [-fixed]
//                      [-continuous] [-menu-control] [-popover <style> [-popover-file <main file>]]
//                      [-window-flags <flags>] [-drops <accepted drop types>]
//                      [-ide] [-theme-file <file>] [-dark] [-fade-dark]
//                      [-code-editor <file>] [-code-editor-watched <file>] [-code-editor-build]
//                      [-code-editor-trail <file>]
//                      <main file>
//   kivo_window_runner -forward <arguments...>
// -listen takes the arguments of later starts ("open url U", "open file F",
// "reopen"); -forward hands them over (status 0 when an instance took them).
// -code-editor makes the code editor panel over the program's root (whose
// functions make its items) and opens the file in it; every change of the
// text prints "editor text TEXT" and "editor gutter TEXT", and a change of
// the gutter (typing, folding) "editor shown gutter TEXT" (line breaks as
// "\n"); each delivered completion list "editor completion COUNT FIRST";
// a help link the panel opens "editor help LINK"; SIGRTMIN+2 undoes one
// step of its file.
// -code-editor-build compiles the opened file in process with debug data and
// hands the panel the build ("editor errors COUNT"), as the build manager does.
// -code-editor-trail opens the code editor's file on the project drive and
// then walks into this file as "Go to element" does, so that the back trail
// holds both; each file the trail opens prints "editor opened NAME".
// -code-editor-watched opens the file through the panel's editor file
// instead: it is saved, watched and reloaded, and each change of the bar's
// disk notice prints "editor notice TEXT [choice]".
// -continuous paints every frame.
// -menu-control makes the root item the window's menu control and prints its
// "active" at every key change ("menu control active B").
// -fixed gives the window its size as minimum and maximum.
// -hide-pointer-on-key hides the pointer at every key press, as typing does.
// -at places the content at X11 pixel coordinates (top left) before showing.
// It ends when the window is hidden (status 0), when the display cannot be
// opened or the X connection is lost (status 1).
#include "compiler/components/compiler.h"
#include "compiler/driver/native_compile_services.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/path.h"
#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "ide/editor/basic_code_editor.h"
#include "ide/editor/code_editor_back_list.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/code_suggestions.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/items/ide_item_module.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/editor_file.h"
#include "ide/shell/resources.h"
#include "ide/shell/shell_item_module.h"
#include "ide/toolkit/kivo_style_info.h"
#include "ide/toolkit/kivo_theme.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/input/key_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/vm_log.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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

// SIGUSR1 asks for one more child window (style 0x308, 200 x 100) below the
// rectangle (10, 10, 110, 40) of the main window.
std::atomic<int> g_childRequests{0};

// -dark: the theme turns dark (without a fade) before the window shows.
bool startDark = false;
// -fade-dark: a fade to dark starts as the window shows.
bool fadeDark = false;

void requestChild(int)
{
    g_childRequests.fetch_add(1);
}

class ChildWindow : public VazWindow {
public:
    ChildWindow(int number, VazWindow* owner) : VazWindow(0x308, owner), number(number) { }
    int number;
    void shown() override
    {
        line("child %d window %u", number, nativeWindow());
        line("child %d geometry %s", number, geometryText().toUtf8().toStdString().c_str());
    }
    void closed() override
    {
        line("child %d closed", number);
        VazWindow::closed();
    }
    void keyEvent(const KeyEvent& event) override { line("child %d key %d %d", number, event.type, event.key); }
};

// SIGRTMIN sets window flag 0x200 (the window is made again, frameless);
// SIGRTMIN+1 toggles full screen.
std::atomic<int> g_framelessRequests{0};
std::atomic<int> g_fullScreenRequests{0};

void requestFrameless(int)
{
    g_framelessRequests.fetch_add(1);
}

void requestFullScreen(int)
{
    g_fullScreenRequests.fetch_add(1);
}

// SIGRTMIN+2 undoes one step of the code editor's file (the panel has no
// undo key of its own yet).
std::atomic<int> g_undoRequests{0};

void requestUndo(int)
{
    g_undoRequests.fetch_add(1);
}

// SIGUSR2 shows a sheet (300 x 200) on the main window, or closes it.
std::atomic<int> g_sheetRequests{0};

void requestSheet(int)
{
    g_sheetRequests.fetch_add(1);
}

class SheetWindow : public VazWindow {
public:
    SheetWindow() : VazWindow(0) { }
    void shown() override
    {
        line("sheet window %u", nativeWindow());
        line("sheet geometry %s", geometryText().toUtf8().toStdString().c_str());
    }
    void closed() override { line("sheet closed"); }
    void hidden() override { line("sheet hidden"); }
};

// With -popover <style>, SIGUSR1 shows a popover of that style (the
// -popover-file project's item) below the rectangle (200, 100, 260, 130) of
// the main window, or closes it when it shows.
class PopoverWindow : public VazWindow {
public:
    explicit PopoverWindow(int style) : VazWindow(style) { }
    void shown() override
    {
        line("popover window %u", nativeWindow());
        line("popover geometry %s", geometryText().toUtf8().toStdString().c_str());
    }
    void closed() override
    {
        line("popover closed");
        VazWindow::closed();
    }
    void hidden() override { line("popover hidden"); }
    void becameKey() override { line("popover became key"); }
    void keyEvent(const KeyEvent& event) override { line("popover key %d %d", event.type, event.key); }
    void mouseEvent(int kind, float x, float y, float) override
    {
        line("popover mouse %d %g %g", kind, double(x), double(y));
    }
    void touchEvent(int phase, const TouchPoint* points, int count) override
    {
        if (count > 0)
            line("popover touch %d %g %g", phase, double(points[0].x), double(points[0].y));
    }
};

class RunnerWindow : public VazWindow {
public:
    using VazWindow::VazWindow;
    int frames = 0;
    std::unique_ptr<PopoverWindow> popover;
    int popoverStyle = 0;
    int windowFlags = -1;
    int dropTypes = 0;
    std::vector<std::unique_ptr<ChildWindow>> children;
    bool continuous = false;

    bool needsContinuousPaint() override { return continuous; }

    std::unique_ptr<SheetWindow> sheet;
    void sheetWillBegin(const KString&) override { line("sheet will begin"); }
    void sheetEnded() override { line("sheet ended"); }

    void frameTick(double) override
    {
        while (g_framelessRequests.load() > 0) {
            g_framelessRequests.fetch_sub(1);
            setWindowFlag(Frameless, true);
            line("rebuilt window %u", nativeWindow());
        }
        while (g_fullScreenRequests.load() > 0) {
            g_fullScreenRequests.fetch_sub(1);
            toggleFullScreen();
        }
        while (g_undoRequests.load() > 0) {
            g_undoRequests.fetch_sub(1);
            if (codeEditor)
                codeEditor->undo();
        }
        while (g_sheetRequests.load() > 0) {
            g_sheetRequests.fetch_sub(1);
            if (sheet && sheet->isVisible()) {
                sheet->close();
            } else {
                if (!sheet)
                    sheet = std::make_unique<SheetWindow>();
                sheet->resize(300, 200);
                sheet->showAsSheet(this);
            }
        }
        while (popoverStyle && g_childRequests.load() > 0) {
            g_childRequests.fetch_sub(1);
            if (popover && popover->isVisible()) {
                popover->close();
                continue;
            }
            popover->showAsPopover(this, KRect{200, 100, 260, 130}, 1);
        }
        while (g_childRequests.load() > 0) {
            g_childRequests.fetch_sub(1);
            children.push_back(std::make_unique<ChildWindow>(int(children.size()) + 1, this));
            children.back()->resize(200, 100);
            children.back()->showBelowRect(KRect{10, 10, 110, 40});
        }
    }
    bool hidePointerOnKey = false;
    KivoCodeEditor* codeEditor = nullptr;

    void paint() override
    {
        VazWindow::paint();
        line("frame %d", ++frames);
    }
    void shown() override
    {
        line("window %u", nativeWindow());
        line("geometry %s", geometryText().toUtf8().toStdString().c_str());
        line("shown");
    }
    void hidden() override
    {
        line("hidden");
        VazApplication::quit();
    }
    void closed() override
    {
        line("closed");
        VazWindow::closed();
    }
    void resized() override
    {
        const _Vector2<float> size = root()->size();
        line("resized %g %g", double(size.x), double(size.y));
    }
    Object* menuControl = nullptr;
    Kivo::I::CallSiteCache activeCache;
    void printMenuControl()
    {
        if (menuControl)
            line("menu control active %d", Kivo::I::kivoReadBool(activeCache, menuControl, "active") ? 1 : 0);
    }
    void becameKey() override
    {
        line("became key");
        printMenuControl();
    }
    void resignedKey() override
    {
        line("resigned key");
        printMenuControl();
    }
    void backingChanged() override
    {
        const _Vector2<float> size = root()->size();
        line("backing changed %g %g %g", double(backingScale()), double(size.x), double(size.y));
    }
    void fullScreenChanged() override { line("full screen %d", isFullScreen() ? 1 : 0); }
    void liveResize(bool on) override { line("live resize %d", on ? 1 : 0); }
    void screenChanged() override { line("screen changed"); }
    void geometrySaved(const KString& text) override { line("saved %s", text.toUtf8().toStdString().c_str()); }
    void keyEvent(const KeyEvent& event) override
    {
        line("key %d %d %u %d", event.type, event.key, event.modifiers, event.isAutoRepeat ? 1 : 0);
        if (hidePointerOnKey && event.type == KeyEvent::Press)
            VazApplication::hideSystemCursorUntilMouseMoves();
    }
    void wheelEvent(const WheelEvent& event, float, float) override
    {
        line("wheel %d %g %g", event.phase, double(event.delta.x), double(event.delta.y));
    }
    void mouseEvent(int kind, float x, float y, float value) override
    {
        line("mouse %d %g %g %g", kind, double(x), double(y), double(value));
    }
    void touchEvent(int phase, const TouchPoint* points, int count) override
    {
        if (count > 0)
            line("touch %d %g %g", phase, double(points[0].x), double(points[0].y));
    }
};

// Compiles the project of a main file and makes its root item; null (with
// the reason on standard error) when it cannot.
struct Program {
    KivoModule* module = nullptr;
    Context* context = nullptr;
    Item* item = nullptr;
};

// -ide: the program is one of the environment's own and sees its item types.
bool g_ideItems = false;

bool compileProgram(const std::string& mainFile, Program& program)
{
    std::error_code failure;
    const std::string absolute = std::filesystem::absolute(mainFile, failure).lexically_normal().string();
    // The environment's own drive of the local disk, as the other runners read.
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    auto debugData = std::make_shared<Helium::Debug::Data>();
    KString image;
    {
        Helium::Compiler compiler;
        // -ide: the environment's own item types, as its UI modules compile:
        // the IDE namespace, then the shell's.
        if (g_ideItems) {
            compiler.addNativeLibrary(registerIdeItemTypes());
            compiler.addNativeLibrary(shellItemModule());
        }
        image = compiler.compile(FS::Path(drive, KString::fromCString(absolute.c_str())), debugData.get());
        if (image.isEmpty() || !compiler.errors().empty()) {
            std::fprintf(stderr, "Compile FAIL\n");
            for (const Helium::Error& error : compiler.errors())
                std::fprintf(stderr, "    %s\n", error.toString().toUtf8().toStdString().c_str());
            drive->release();
            return false;
        }
    }
    program.module = KivoModule::create(image, drive, {}, debugData);
    drive->release();
    if (!program.module) {
        std::fprintf(stderr, "the compiled module was refused\n");
        return false;
    }
    const CompiledContextRecord record = program.module->rootRecord();
    KResult<Context*> context = Context::tryCreate(program.module, &record);
    if (!context.ok()) {
        Ruda::VM::logRefusal(context.error());
        std::fprintf(stderr, "the root context could not be created\n");
        return false;
    }
    program.context = context.value();
    program.item = static_cast<Item*>(Object::castTo(program.context->rootObject(), Item::staticMetaObject()));
    if (!program.item) {
        std::fprintf(stderr, "the program's root object is not an item\n");
        return false;
    }
    return true;
}

// -code-editor: the environment of the panel is the program's root.
class RunnerEditorEnvironment : public KivoCodeEditor::Environment {
public:
    explicit RunnerEditorEnvironment(Object* root) : m_root(root) { }
    Object* rootObject() override { return m_root; }
    uint64_t debugFlags() override { return 0; }
    bool previousRunCrashed() override { return false; }
    // The window tests read the opened help links.
    void openLink(const KString& link) override { line("editor help %s", link.toUtf8().toStdString().c_str()); }

private:
    Object* m_root;
};

// -code-editor-trail: the back trail opens its files in the panel.
class RunnerBackTrail : public KivoCodeEditorBackList::Environment {
public:
    explicit RunnerBackTrail(KivoCodeEditor* editor) : m_editor(editor) { }
    KivoCodeEditorBackList::Selection microscopeSelection() override { return {}; }
    void setMicroscopeSelection(const KivoCodeEditorBackList::Selection&) override { }
    bool openFile(const FS::Path& path) override
    {
        m_editor->openFile(path);
        line("editor opened %s", path.fileName().toUtf8().toStdString().c_str());
        return true;
    }
    void focusEditorStack() override { }

private:
    KivoCodeEditor* m_editor;
};

std::string escapedLines(const KString& text)
{
    std::string out;
    for (char c : text.toUtf8().toStdString()) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string menuRows(VazMenu* menu)
{
    std::string out;
    for (const VazMenu::Row& row : menu->rows()) {
        if (row.separator) {
            out += "|";
            continue;
        }
        const std::string gap = out.empty() || out.back() == '|' ? "" : ",";
        if (row.submenu)
            out += gap + row.submenu->title().toStdString() + "[" + menuRows(row.submenu) + "]";
        else if (row.action && !row.action->isHidden())
            out += gap + row.action->title().toStdString();
    }
    return out;
}

int usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s [-size <w>x<h>] [-at <x>,<y>] [-style <flags>] [-autosave <name>] [-autosave-delay <ms>] "
        "<main file>\n",
        program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // -forward <arguments...>: hands them to the running instance; status 0
    // when one took them.
    if (argc >= 2 && !std::strcmp(argv[1], "-forward")) {
        std::vector<KString> arguments;
        for (int i = 2; i < argc; ++i)
            arguments.push_back(KString::fromCString(argv[i]));
        return VazApplication::forwardToRunningInstance(arguments) ? 0 : 1;
    }
    int width = 640, height = 480, atX = -1, atY = -1, style = 0;
    bool listen = false;
    bool hidePointerOnKey = false;
    bool fixed = false;
    bool continuous = false;
    bool menuControl = false;
    bool placed = false;
    std::string maxText;
    std::string mainFile, autosave, restore, popoverFile, editorFile;
    bool editorWatched = false;
    bool editorBuild = false;
    std::string trailFile;
    int popoverStyle = 0;
    int windowFlags = -1;
    int dropTypes = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-size") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
                return usage(argv[0]);
        } else if (!std::strcmp(argv[i], "-at") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d,%d", &atX, &atY) != 2)
                return usage(argv[0]);
            placed = true;
        } else if (!std::strcmp(argv[i], "-style") && i + 1 < argc) {
            style = int(std::strtol(argv[++i], nullptr, 0));
        } else if (!std::strcmp(argv[i], "-autosave") && i + 1 < argc) {
            autosave = argv[++i];
        } else if (!std::strcmp(argv[i], "-popover") && i + 1 < argc) {
            popoverStyle = int(std::strtol(argv[++i], nullptr, 0));
        } else if (!std::strcmp(argv[i], "-popover-file") && i + 1 < argc) {
            popoverFile = argv[++i];
        } else if (!std::strcmp(argv[i], "-drops") && i + 1 < argc) {
            dropTypes = int(std::strtol(argv[++i], nullptr, 0));
        } else if (!std::strcmp(argv[i], "-window-flags") && i + 1 < argc) {
            windowFlags = int(std::strtol(argv[++i], nullptr, 0));
        } else if (!std::strcmp(argv[i], "-menu-control")) {
            menuControl = true;
        } else if (!std::strcmp(argv[i], "-continuous")) {
            continuous = true;
        } else if (!std::strcmp(argv[i], "-fixed")) {
            fixed = true;
        } else if (!std::strcmp(argv[i], "-theme-file") && i + 1 < argc) {
            KivoTheme::setCustomThemePath(KString::fromCString(argv[++i]));
        } else if (!std::strcmp(argv[i], "-dark")) {
            startDark = true;
        } else if (!std::strcmp(argv[i], "-fade-dark")) {
            fadeDark = true;
        } else if (!std::strcmp(argv[i], "-hide-pointer-on-key")) {
            hidePointerOnKey = true;
        } else if (!std::strcmp(argv[i], "-ide")) {
            g_ideItems = true;
            installShellResourceHooks();
        } else if (!std::strcmp(argv[i], "-code-editor") && i + 1 < argc) {
            editorFile = argv[++i];
        } else if (!std::strcmp(argv[i], "-code-editor-trail") && i + 1 < argc) {
            trailFile = argv[++i];
        } else if (!std::strcmp(argv[i], "-code-editor-build")) {
            editorBuild = true;
        } else if (!std::strcmp(argv[i], "-code-editor-watched") && i + 1 < argc) {
            editorFile = argv[++i];
            editorWatched = true;
        } else if (!std::strcmp(argv[i], "-listen")) {
            listen = true;
        } else if (!std::strcmp(argv[i], "-restore") && i + 1 < argc) {
            restore = argv[++i];
        } else if (!std::strcmp(argv[i], "-max") && i + 1 < argc) {
            maxText = argv[++i];
        } else if (!std::strcmp(argv[i], "-autosave-delay") && i + 1 < argc) {
            VazWindow::setAutosaveDelayMs(unsigned(std::strtoul(argv[++i], nullptr, 10)));
        } else if (argv[i][0] != '-' && mainFile.empty()) {
            mainFile = argv[i];
        } else {
            return usage(argv[0]);
        }
    }
    if (mainFile.empty())
        return usage(argv[0]);

    std::signal(SIGUSR1, requestChild);
    std::signal(SIGUSR2, requestSheet);
    std::signal(SIGRTMIN, requestFrameless);
    std::signal(SIGRTMIN + 1, requestFullScreen);
    std::signal(SIGRTMIN + 2, requestUndo);
    Silver::registerScriptTokenizer();
    Helium::installNativeCompileServices();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    VazApplication application;
    application.activeChanged.connect([](bool active) { line("active %d", active ? 1 : 0); });
    EventLoop::aboutToQuit.connect([] { line("about to quit"); });
    VazApplication::spaceKeyChanged.connect([] { line("space %d", VazApplication::isSpaceKeyDown() ? 1 : 0); });
    VazApplication::systemCursorHiddenChanged.connect(
        [] { line("pointer hidden %d", VazApplication::isSystemCursorHidden() ? 1 : 0); });
    VazWindowCoordinator::modifiersChanged.connect(
        [] { line("modifiers %u", VazWindowCoordinator::instance()->modifiers()); });
    KLog::setConsoleOutput(true);
    if (listen) {
        application.openUrl.connect(
            [](const KString& url) { line("open url %s", url.toUtf8().toStdString().c_str()); });
        application.openFile.connect(
            [](const KString& file) { line("open file %s", file.toUtf8().toStdString().c_str()); });
        application.reopen.connect([] { line("reopen"); });
        line(application.listenForOtherInstances() ? "listening" : "not listening");
    }

    // The compile, with the whole pipeline, over the project's folder.
    Program program;
    if (!compileProgram(mainFile, program))
        return 1;
    Item* item = program.item;
    Program popoverProgram;
    if (popoverStyle && !compileProgram(popoverFile.empty() ? mainFile : popoverFile, popoverProgram))
        return 1;

    if (startDark)
        KivoTheme::instance()->setDark(true, false);
    // As the shell does: the style information follows every change.
    KivoTheme::instance()->changed.connect([] {
        KivoStyleInfo::updateAll();
        line("theme changed %.4f", double(KivoTheme::darkModeMix()));
    });

    int status = 0;
    {
        RunnerWindow window(style);
        window.hidePointerOnKey = hidePointerOnKey;
        window.continuous = continuous;
        VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
        if (!coordinator->displayError().isEmpty()) {
            std::fprintf(stderr, "%s\n", coordinator->displayError().toUtf8().toStdString().c_str());
            status = coordinator->exitStatus();
        } else {
            window.popoverStyle = popoverStyle;
            if (popoverStyle) {
                // Made at once: its root keeps the program's context alive.
                window.popover = std::make_unique<PopoverWindow>(popoverStyle);
                window.popover->root()->setContext(popoverProgram.context);
                window.popover->root()->setItem(popoverProgram.item);
            }
            window.root()->setContext(program.context);
            window.root()->setItem(item);
            std::unique_ptr<RunnerEditorEnvironment> editorEnvironment;
            std::unique_ptr<KivoCodeEditor> editor;
            std::unique_ptr<RunnerBackTrail> editorTrail;
            if (!editorFile.empty()) {
                editorEnvironment = std::make_unique<RunnerEditorEnvironment>(program.context->rootObject());
                editor = std::make_unique<KivoCodeEditor>(editorEnvironment.get());
                editor->setup();
                KivoCodeEditor* shown = editor.get();
                window.codeEditor = shown;
                editor->setTextChangedHandler([shown] {
                    line("editor text %s", escapedLines(shown->sourceDocument()->text()).c_str());
                    line("editor gutter %s", escapedLines(shown->gutterText()).c_str());
                });
                editor->setGutterChangedHandler(
                    [shown] { line("editor shown gutter %s", escapedLines(shown->gutterText()).c_str()); });
                // The code menu is printed instead of popped up: its rows, "|"
                // for separators, a submenu's rows in brackets.
                shown->contextMenu()->setPopup(
                    [](VazMenu* menu, float, float) { line("editor menu %s", menuRows(menu).c_str()); });
                shown->basicEditor()->suggestions()->suggestionsChanged.connect([shown] {
                    KivoCodeSuggestions* s = shown->basicEditor()->suggestions();
                    line("editor completion %d %s", s->suggestionCount(),
                        s->suggestionCount() ? s->suggestionAt(0).text.toUtf8().toStdString().c_str() : "");
                });
                if (!trailFile.empty()) {
                    editorTrail = std::make_unique<RunnerBackTrail>(shown);
                    editor->backList()->setEnvironment(editorTrail.get());
                    editor->openFile(FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(editorFile)));
                    editor->backList()->goToElement(FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(trailFile)), {});
                } else if (editorWatched) {
                    editor->openFile(FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(editorFile)));
                    editor->editorFile()->diskStateChanged.connect([shown] {
                        line("editor notice %s%s", shown->notice().toUtf8().toStdString().c_str(),
                            shown->editorFile()->hasConflict() ? " [choice]" : "");
                    });
                } else {
                    std::ifstream in(editorFile, std::ios::binary);
                    std::stringstream bytes;
                    bytes << in.rdbuf();
                    editor->openFileText(KString::fromUtf8(bytes.str()));
                }
                if (editorBuild) {
                    const std::string name = std::filesystem::path(editorFile).filename().string();
                    const FS::Path path = KivoProjectDrive::forLocalPath(
                        KString::fromUtf8(std::filesystem::path(editorFile).parent_path().string()))
                                              .child(KString::fromUtf8(name));
                    auto data = std::make_shared<Helium::Debug::Data>(KString("build:runner"));
                    Helium::Compiler compiler;
                    compiler.compile(path, data.get());
                    editor->buildChanged(data, compiler.errors(), path.path());
                    line("editor errors %d", int(editor->errors()->fileErrors().size()));
                }
                // A still caret: the pictures do not depend on the blink.
                if (editor->textItem())
                    editor->textItem()->setCaretForcedVisible();
            }
            window.setTitle(KString::fromCString("Kivo window runner"));
            if (placed) {
                Platform::X11Display* display = coordinator->display();
                const double scale = window.backingScale();
                const int screenHeight = int(display->screenHeight() / scale);
                window.setGeometry(KRecti{atX, screenHeight - atY - height, atX + width, screenHeight - atY});
            } else {
                window.resize(width, height);
            }
            window.setAcceptedDropTypes(dropTypes);
            if (windowFlags >= 0)
                window.setWindowFlags(windowFlags);
            int maxW = 0, maxH = 0;
            if (fixed)
                window.setFixedSize(width, height);
            if (menuControl) {
                window.menuControl = item;
                window.setMenuControl(item);
                line("menu control visible %d", item->visible() ? 1 : 0);
            }
            if (!maxText.empty() && std::sscanf(maxText.c_str(), "%dx%d", &maxW, &maxH) == 2)
                window.setMaximumSize(maxW, maxH);
            if (!restore.empty())
                window.restoreGeometry(KString::fromCString(restore.c_str()));
            if (!autosave.empty())
                window.setAutosaveName(KString::fromCString(autosave.c_str()), width, height, 0);
            window.show();
            // -fade-dark: the theme fades to dark once the window shows.
            if (fadeDark)
                KivoTheme::instance()->setDark(true, true);
            status = application.exec();
            window.popover.reset();
            window.codeEditor = nullptr;
            editor.reset();
            window.root()->setItem(nullptr);
            window.root()->setContext(nullptr);
        }
    }
    for (Program* made : {&popoverProgram, &program}) {
        if (made->context)
            Context::destroyExplicitly(made->context);
        if (made->module)
            made->module->release();
    }
    std::fflush(nullptr);
    // Mesa's threads and the X connection end with the process.
    std::_Exit(status);
}
