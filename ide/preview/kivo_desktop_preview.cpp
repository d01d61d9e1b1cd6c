#include "ide/preview/kivo_desktop_preview.h"
#include "ide/preview/pack_root.h"

#include "compiler/cache/binary_cache.h"
#include "compiler/components/compiler.h"
#include "core/eventloop/event_loop.h"
#include "core/file/kfile.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/text/platform/text_glyph_cache.h"
#include "ide/inspection/kivo_about_dialog.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/main_bundle.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_menu_bar.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/gestures/touch_area.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/items/item.h"
#include "runtime/registry/builtin_component_types.h"
#include "runtime/web/web_dialog.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/vm_log.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

namespace {

// The name key of the compiled program in the compile cache.
const char* const cacheName = "appkfs";

void writeLine(std::FILE* to, const KString& text)
{
    std::fprintf(to, "%s\n", text.toUtf8().toStdString().c_str());
    std::fflush(to);
}

} // namespace

std::unique_ptr<KivoDesktopPreview> KivoDesktopPreview::create(
    const KString& source, Mode mode, std::FILE* out, std::FILE* err)
{
    Program program;
    if (!load(source, mode, program, out, err)) {
        if (program.module)
            program.module->release();
        return nullptr;
    }
    return std::unique_ptr<KivoDesktopPreview>(new KivoDesktopPreview(std::move(program), err));
}

KivoDesktopPreview::KivoDesktopPreview(Program program, std::FILE* err)
    : VazWindow(PresentationContainer), m_appName(program.appName), m_appVersion(program.appVersion),
      m_namedByBundle(program.namedByBundle), m_module(program.module), m_err(err)
{
    TextGlyphCache::global().addFontPath(program.fontsFolder);
    m_longRun = Ruda::VM::Runtime::instance()->longRunListeners.connect(
        [this](Context* running, unsigned long long ms) { halt(running, ms); });
    m_status = start(err) ? 0 : 1;
}

KivoDesktopPreview::~KivoDesktopPreview()
{
    m_longRun.disconnect();
    // The box goes while its owner's window still exists.
    delete m_aboutDialog;
    m_aboutDialog = nullptr;
    // The program goes before the window's root does.
    unload();
    if (m_module)
        m_module->release();
}

void KivoDesktopPreview::unload()
{
    root()->setItem(nullptr);
    root()->setContext(nullptr);
    if (m_context)
        Context::destroyExplicitly(m_context);
    m_context = nullptr;
}

void KivoDesktopPreview::halt(Context* running, unsigned long long ms)
{
    if (ms < haltAfterMs || m_halted)
        return;
    m_halted = true;
    if (Ruda::VM::ActivationRecord* activation = Ruda::VM::VME::currentActivation()) {
        std::ostringstream text;
        Ruda::VM::VME::writeBacktrace(activation, text, 30, Ruda::VM::VME::ScriptFrames);
        text << '\n';
        std::fputs(text.str().c_str(), m_err);
    }
    writeLine(m_err,
        KString::fromLiteral("The preview was halted as it had not responded for ") +
            KString::number(int(haltAfterMs)) + KString::fromLiteral("ms"));
    // The interpreter leaves a dying context's code at its next check; the
    // program is unloaded from the main loop, once nothing of it runs.
    if (running)
        running->flags |= Context::Dying;
    if (m_context)
        m_context->flags |= Context::Dying;
    EventLoop::mainLoop()->post([this] { unload(); });
}

bool KivoDesktopPreview::load(const KString& source, Mode mode, Program& program, std::FILE* out, std::FILE* err)
{
    // A path becomes absolute and clean.
    KString path;
    if (mode == FromPath) {
        std::error_code failure;
        const std::filesystem::path absolute = std::filesystem::absolute(source.toStdString(), failure);
        path = FS::cleanPath(failure ? source : KString::fromUtf8(absolute.string()));
    }

    // The native types of the built-in modules, once per process.
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    TouchArea::registerType();
    DragAndDrop::registerTypes();

    FS::Path rootFolder;
    FS::Path mainFile;
    // The module data: a pack's compiled program, or the compile's result.
    KString image;
    if (mode == FromPath && !path.endsWith(KString::fromLiteral(".kfs"))) {
        // The project: the main file's folder on a project drive over the
        // local disk, with the built-in modules mounted.
        const int slash = path.lastIndexOf(KChar('/'));
        rootFolder = KivoProjectDrive::forLocalPath(slash > 0 ? path.left(slash) : KString::fromLiteral("/"));
        mainFile = rootFolder.child(path.mid(slash + 1));
    } else {
        // A pack: its files on a memory drive (a file that cannot be read is
        // an empty pack), the built-in modules of this installation mounted
        // under "__kivo_builtin__/"; the program is its "app.obj", else the
        // main file of its project record.
        rootFolder = PackRoot::open(mode == FromPackData ? source : KFile::readFile(path));
        // A compiled program: the first section of "app.obj".
        const PackFile::Content compiled = rootFolder.child(KString::fromLiteral("app.obj")).file();
        if (const std::vector<uint32_t> types = compiled.types(); !types.empty())
            image = compiled.entry(int(types.front() & 0xFFFF)).toString();
        program.appName = MainBundle::value(KString::fromLiteral("CFBundleName"));
        program.appVersion = MainBundle::value(KString::fromLiteral("CFBundleShortVersionString"));
        program.namedByBundle = true;
        if (image.isEmpty()) {
            mainFile = PackRoot::mainFile(rootFolder);
            if (mainFile.isNull()) {
                writeLine(err, KString::fromLiteral("Couldn't resolve main file"));
                return false;
            }
        }
    }
    program.fontsFolder = rootFolder.child(KString::fromLiteral("fonts"));

    // Without a compiled program, the compile goes through the compile cache
    // under the export's key: a project folder holds none, so it always
    // compiles.
    if (image.isEmpty()) {
        const KString exportHash = rootFolder.child(KString::fromLiteral("__kivo_exportHash")).rawFile();
        image = Helium::loadBinaryCache(KString::fromCString(cacheName), exportHash, [&]() -> KString {
            Helium::Compiler compiler;
            KString data = compiler.compile(mainFile);
            if (data.isEmpty() || !compiler.errors().empty()) {
                std::fprintf(out, "Compile FAIL\n");
                for (const Helium::Error& error : compiler.errors()) {
                    if (error.severity() != 3)
                        std::fprintf(out, "    %s\n", error.toString().toUtf8().toStdString().c_str());
                }
                std::fflush(out);
                return KString();
            }
            return data;
        });
    }
    if (image.isEmpty())
        return false;

    KResult<KivoModule*> module = KivoModule::tryCreate(image, rootFolder.drive());
    if (!module.ok()) {
        // The module's header and every function it lists were checked (the
        // module verifier): a damaged program is refused before it runs.
        writeLine(err, KString::fromLiteral("kivo: the compiled program does not load: ") + module.error().message());
        return false;
    }
    program.module = module.value();
    return true;
}

bool KivoDesktopPreview::start(std::FILE* err)
{
    // No display: the window layer has logged why.
    if (!VazWindowCoordinator::instance()->displayError().isEmpty())
        return false;

    // X11 has no global menu bar: the window shows the menu strip, and is
    // taller by it, so the program's content keeps its sizes.
    setShowsMainMenu(true);
    const int strip = showsMainMenu() ? int(VazMenuBar::height) : 0;
    setMinimumSize(minimumWidth, minimumHeight + strip);
    setAutosaveName(KString::fromCString(geometryKey), defaultWidth, defaultHeight + strip, 1);
    // An exported application's menu carries its own name ("Hide Sample
    // App"); a program run by the environment's executable keeps "Kivo".
    if (m_namedByBundle)
        VazMenu::setApplicationName(m_appName);
    // The application menu's About entry, before the menu's own rows (they
    // start with a separator).
    VazAction* about = VazMenu::applicationMenu()->addAction(KString::fromLiteral("About ") + m_appName);
    about->triggered.connect([this](VazAction*) { showAbout(); });
    setTitle(m_appName);
    // Web pages the program opens show the same name.
    WebDialog::setDialogTitle(m_appName);

    const CompiledContextRecord record = m_module->rootRecord();
    KResult<Context*> context = Context::tryCreate(m_module, &record);
    if (!context.ok()) {
        Ruda::VM::logRefusal(context.error());
        writeLine(err, KString::fromLiteral("kivo: the program's context could not be created"));
        return false;
    }
    m_context = context.value();
    root()->setContext(m_context);
    // The program's top item fills the window, without device chrome.
    if (Item* item = static_cast<Item*>(Object::castTo(m_context->rootObject(), Item::staticMetaObject()))) {
        root()->setItem(item);
        root()->setOverlayItem(nullptr);
    }
    applyAppearance();
    show();
    return true;
}

void KivoDesktopPreview::applyAppearance()
{
    // The window layer has no dark appearance on X11: the light background.
    setBackgroundColor(Color::fromArgb(0xFFFFFFFFu));
}

void KivoDesktopPreview::showAbout()
{
    if (!m_aboutDialog)
        m_aboutDialog = new KivoAboutDialog(this);
    m_aboutDialog->setInfo(m_appName, m_appVersion);
    m_aboutDialog->showCentredOver(this);
}

void KivoDesktopPreview::closed()
{
    VazWindow::closed();
    VazApplication::quit();
}
