#include "app/tests/support/project_runner.h"

#include "compiler/components/compiler.h"
#include "compiler/driver/native_compile_services.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/file/kfile.h"
#include "core/fs/path.h"
#include "core/gl/platform/gl_context.h"
#include "core/http/http_drive.h"
#include "core/http/platform/http_client.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "core/text/platform/text_glyph_cache.h"
#include "ide/preview/pack_root.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/items/item.h"
#include "runtime/maps/location.h"
#include "runtime/maps/map_view.h"
#include "runtime/media/camera_private.h"
#include "runtime/media/platform/media_player.h"
#include "runtime/paint/gl_api.h"
#include "runtime/registry/builtin_component_types.h"
#include "runtime/tests/support/media_test_clock.h"
#include "runtime/textures/texture_loader.h"
#include "runtime/views/desktop_scroll_bars.h"
#include "runtime/views/scroll_bar_library.h"
#include "runtime/web/platform/webkit_web_dialog.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/module_fonts.h"
#include "vm/object/object.h"
#include "vm/object/vm_log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

namespace KivoTest {
namespace {

// Pictures load through the texture loader, which uploads on a GL context
// of its own: one sharing with a context made here when the first picture is
// queued, unless the program that runs the project gave the loader one
// already. A program that loads no picture never starts GL (making a context
// loads the GL driver, which costs far more than the rest of a short run).
// Without GL they wait.
const GLContext* runnerShareContext()
{
    static GLContext context;
    static const bool made = GLContext::create(context, false, 0) && GLApi::load();
    return made ? &context : nullptr;
}

void startTextureLoader()
{
    TextureLoader& loader = TextureLoader::global();
    if (!loader.hasGL())
        loader.setShareContextProvider(&runnerShareContext);
}

// Texture loads still out count as work while the loader can finish them;
// finished ones are installed (their images notified) here. An install is
// work too: the changed handlers it queued run at the next tick, and may
// start loads of their own.
bool texturesPending()
{
    TextureLoader& loader = TextureLoader::global();
    if (!loader.hasGL())
        return false;
    const int installed = loader.installFinished();
    return installed > 0 || loader.pendingJobs() > 0;
}

// The frames of a VM error's backtrace that are printed.
constexpr unsigned BacktraceFrames = 30;

KString absolutePath(const KString& file)
{
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(file.toStdString(), failure);
    return failure ? file : KString::fromUtf8(absolute.lexically_normal().string());
}

void prepareProcess()
{
    static const bool prepared = [] {
        Silver::registerScriptTokenizer();
        Helium::installNativeCompileServices();
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        EventLoop::initMainLoop();
        // Web URLs of programs (a model's source, a picture) go over HTTP,
        // as in the application.
        HttpDrive::install();
        // Media plays on the stepped clock of the runs.
        installMediaTestClock();
        // Web dialogs open WebKit windows unless a test backend is in place.
        Platform::installWebKitDialogBackend();
        return true;
    }();
    (void)prepared;
}

bool readFile(const KString& path, KString* bytes)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string data = text.str();
    *bytes = KString(data.data(), static_cast<int>(data.size()));
    return true;
}

bool writeFile(const KString& path, const KString& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    return static_cast<bool>(out.flush());
}

} // namespace

void prepareRunTime()
{
    prepareProcess();
}

void runPostedWork()
{
    // What a window's loop does in one 16 ms frame: the work that is there,
    // and the work that arrives meanwhile while more is outstanding (HTTP
    // answers, pictures being decoded, rows built off the main thread).
    std::shared_ptr<Platform::RunLoop> loop = Platform::RunLoop::current();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
    for (;;) {
        if (loop->hasPendingWork())
            loop->runFor(0);
        const bool outstanding =
            texturesPending() || Platform::HttpClient::runningTransfers() > 0 || loop->hasPendingWork();
        if (!outstanding || std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace {

// Ends the process when a run outlives its time limit by more than the
// grace the loop's own check needs, the limit's line written first. One
// thread for the whole run: restart gives the time from now on again.
class Watchdog {
public:
    Watchdog(unsigned limitMs, std::FILE* err) : m_err(err), m_limitMs(limitMs), m_deadline(deadlineFromNow())
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                const auto deadline = m_deadline;
                if (m_done.wait_until(lock, deadline, [&] { return m_finished || m_deadline != deadline; })) {
                    if (m_finished)
                        return;
                    continue;
                }
                std::fflush(stdout);
                std::fprintf(m_err, "the run did not end within %u ms\n", m_limitMs);
                std::fflush(m_err);
                std::_Exit(1);
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void restart()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deadline = deadlineFromNow();
        }
        m_done.notify_all();
    }

private:
    static constexpr unsigned GraceMs = 250;
    std::chrono::steady_clock::time_point deadlineFromNow() const
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limitMs + GraceMs);
    }

    std::FILE* m_err;
    unsigned m_limitMs;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace

KString compileProject(const KString& mainFile, std::FILE* err, std::shared_ptr<Helium::Debug::Data>* debugData,
    const std::vector<const ComponentTypeNameTable*>& nativeLibraries)
{
    prepareProcess();
    // The environment's own drive of the local disk, as the environment compiles.
    return compileProject(FS::Path(KivoIDEDrive::shared(), absolutePath(mainFile)), err, debugData, nativeLibraries);
}

KString compileProject(const FS::Path& mainFile, std::FILE* err, std::shared_ptr<Helium::Debug::Data>* debugData,
    const std::vector<const ComponentTypeNameTable*>& nativeLibraries)
{
    prepareProcess();
    FS::Drive* drive = mainFile.drive();
    drive->retain();
    KString image;
    Helium::ErrorList errors;
    auto data = debugData ? std::make_shared<Helium::Debug::Data>() : nullptr;
    {
        Helium::Compiler compiler;
        for (const ComponentTypeNameTable* names : nativeLibraries)
            compiler.addNativeLibrary(names);
        image = compiler.compile(mainFile, data.get());
        errors = compiler.errors();
    }
    drive->release();
    if (!image.isEmpty() && errors.empty()) {
        if (debugData)
            *debugData = std::move(data);
        return image;
    }
    std::fprintf(err, "Compile FAIL\n");
    for (const Helium::Error& error : errors) {
        if (error.severity() != 3)
            std::fprintf(err, "    %s\n", error.toString().toUtf8().toStdString().c_str());
    }
    if (errors.empty())
        std::fprintf(err, "    the compiler returned no module\n");
    std::fflush(err);
    return KString();
}

namespace {

// The main file's "fonts" folder, absolute; empty when there is none.
KString projectFontsFolder(const KString& mainFile)
{
    std::error_code failure;
    const std::filesystem::path folder =
        std::filesystem::absolute(mainFile.toStdString(), failure).parent_path() / "fonts";
    if (failure || !std::filesystem::is_directory(folder, failure))
        return KString();
    return KString::fromUtf8(folder.lexically_normal().string());
}

} // namespace

int runProject(const RunOptions& options, std::FILE* err)
{
    std::shared_ptr<Helium::Debug::Data> debugData;
    KString image;
    // The project's fonts reach its program through its contexts, as the
    // preview hands them to the module it plays.
    RunOptions run = options;
    if (!options.moduleIn.isEmpty()) {
        // A module compiled by another process: only the run time is set up.
        prepareProcess();
        if (!readFile(options.moduleIn, &image) || image.isEmpty()) {
            std::fprintf(err, "cannot read the module from %s\n", options.moduleIn.toStdString().c_str());
            return 1;
        }
    } else if (options.mainFile.endsWith(KString::fromLiteral(".kfs"))) {
        // A pack: its project compiled from the pack (a file that cannot be
        // read is an empty pack), its program reading the pack's files.
        prepareProcess();
        run.files = PackRoot::open(KFile::readFile(options.mainFile));
        const FS::Path mainFile = PackRoot::mainFile(run.files);
        if (mainFile.isNull()) {
            std::fprintf(err, "Couldn't resolve main file\n");
            return 1;
        }
        image = compileProject(mainFile, err, &debugData, options.nativeLibraries);
        const FS::Path fonts = run.files.child(KString::fromLiteral("fonts"));
        if (run.fontsFolder.isEmpty() && fonts.isDir())
            run.fontsFolder = fonts.path();
    } else {
        image = compileProject(options.mainFile, err, &debugData, options.nativeLibraries);
        if (run.fontsFolder.isEmpty())
            run.fontsFolder = projectFontsFolder(options.mainFile);
    }
    if (image.isEmpty())
        return 1;
    if (!options.moduleOut.isEmpty() && !writeFile(options.moduleOut, image)) {
        std::fprintf(err, "cannot write the module to %s\n", options.moduleOut.toStdString().c_str());
        return 1;
    }
    return runModule(image, debugData, run, err);
}

int runModule(
    const KString& image, std::shared_ptr<Helium::Debug::Data> debugData, const RunOptions& options, std::FILE* err)
{
    prepareProcess();
    std::unique_ptr<Watchdog> watchdog =
        options.watchdog ? std::make_unique<Watchdog>(options.timeLimitMs, err) : nullptr;

    const bool consoleWas = KLog::consoleOutput();
    KLog::setConsoleOutput(true);
    int status = 0;
    bool timedOut = false;
    bool vmError = false;
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    // A script that runs past the limit is stopped through its context's
    // dying flag at the interpreter's next long-run check.
    auto longRun = runtime->longRunListeners.connect([&](Context* context, unsigned long long ms) {
        if (ms >= options.timeLimitMs && context) {
            timedOut = true;
            context->flags |= Context::Dying;
        }
    });
    // A VM error: the backtrace goes where the runner's errors go, while the
    // chain is still there. Deep recursion makes thousands of frames: the
    // innermost and outermost 15 tell where it happened.
    auto abandoned = runtime->abandonListeners.connect([&](Context*) {
        vmError = true;
        if (Ruda::VM::ActivationRecord* activation = Ruda::VM::VME::currentActivation()) {
            std::ostringstream text;
            Ruda::VM::VME::writeBacktrace(activation, text, BacktraceFrames, Ruda::VM::VME::ScriptFrames);
            text << '\n';
            std::fputs(text.str().c_str(), err);
        }
    });

    // The canvas the frame loop belongs to, with its main root showing the
    // program's context. Like the environment's canvas it lives as long as
    // the process: one for every run.
    static Canvas* const shared = new Canvas;
    Canvas& canvas = *shared;
    Canvas::Root* screen = canvas.mainRoot();
    const unsigned long long errorsBefore = KDebug::errorCount();

    // Programs read project files through the module's drive.
    FS::Drive* files = options.files.isNull() ? KivoIDEDrive::shared() : options.files.drive();
    files->retain();
    KivoModule* module = KivoModule::create(image, files, {}, debugData);
    files->release();
    if (module) {
        if (!options.fontsFolder.isEmpty())
            module->fonts()->addFolder(TextGlyphCache::global().makeFontPath(FS::Path(files, options.fontsFolder)));
        module->fonts()->setFlags(options.fontLookupFlags);
    }
    if (!module) {
        std::fprintf(err, "the compiled module was refused\n");
        status = 1;
    } else {
        const CompiledContextRecord root = module->rootRecord();
        startTextureLoader();
        // The host's scroller style and look for the desktop scroll bars.
        DesktopScrollBars::setPrefersLegacyScrollers(options.legacyScrollers);
        DesktopScrollBars::setWindowsLook(options.windowsLook);
        // The context flags are there before the first object is
        // initialised (scroll views build their bars then).
        const uint32_t contextFlags = options.contextFlags;
        KResult<Context*> context =
            Context::tryCreate(module, &root, nullptr, [contextFlags](Context* made) { made->flags |= contextFlags; });
        if (!context.ok()) {
            Ruda::VM::logRefusal(context.error());
            std::fprintf(err, "the root context could not be created\n");
            status = 1;
        } else {
            // Turns as the canvas's frame loop makes them: ticks of a stepped
            // clock (16 ms each, whatever time has passed, so that delays and
            // transitions come out the same on every machine), each with its
            // polish flushes, per-frame callbacks, frame task and collection,
            // then a paint when the root asks for one and a turn of the main
            // loop, until nothing is due or the limit passes.
            // The frames collect; the root keeps the context it shows alive.
            // A program that is its own scroll-bar library: its root object
            // makes the bars of this run.
            static Object* programLibrary = nullptr;
            programLibrary = options.programIsBarLibrary ? context.value()->rootObject() : nullptr;
            if (programLibrary)
                DesktopScrollBars::setComponentLibrary(+[]() { return programLibrary; });
            if (options.screenShape >= 0)
                screen->setCornerKind(options.screenShape);
            if (options.hasSafeArea)
                screen->setSafeAreaInsets(
                    options.safeArea[0], options.safeArea[1], options.safeArea[2], options.safeArea[3]);
            screen->setContext(context.value());
            // Insets reach the items of the root's content: with insets the
            // program's root item is shown there.
            Item* shown = options.hasSafeArea
                ? static_cast<Item*>(Object::castTo(context.value()->rootObject(), Item::staticMetaObject()))
                : nullptr;
            if (shown)
                screen->setItem(shown);
            std::shared_ptr<Platform::RunLoop> loop = Platform::RunLoop::current();
            const auto started = std::chrono::steady_clock::now();
            auto elapsedMs = [&] {
                return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            };
            // HTTP exchanges still running are work to come: the loop waits
            // for their answers (a tick at most) instead of stopping.
            // So are media loads and seeks, whose answers come from GStreamer's threads,
            // and camera states coming back from the map thread, and a
            // Location's first position (or its failure) after it starts.
            auto exchanges = [] {
                return Platform::HttpClient::runningTransfers() > 0 || Media::MediaPlayer::busyCount() > 0 ||
                    MapView::answersPending() > 0 || Location::answersPending() > 0;
            };
            auto idle = std::make_shared<Platform::RunLoopObserver>(
                Platform::RunLoopObserver::BeforeWaiting, true, [&](Platform::RunLoopObserver::Activity) {
                    if (!loop->hasPendingWork() && !exchanges())
                        loop->stop();
                });
            loop->addObserver(idle);
            // Collections that mark and sweep (not the tick's pass that finds
            // none asked for).
            unsigned collections = 0;
            auto counting = GC::collectionStarting().connect([&] {
                if (GC::collectionRequested())
                    ++collections;
            });
            for (;;) {
                if (options.collectEveryTurn)
                    GC::requestCollection();
                canvas.frameLoop().advance(true, elapsedMs() / 1000);
                if (screen->needsPaint())
                    canvas.paint(screen);
                if (timedOut || vmError || context.value()->isDying())
                    break;
                const bool framesDue = canvas.frameLoop().frameCallbackCount() > 0 ||
                    canvas.frameLoop().idleRequested() || Object::polishQueueSize() > 0 || screen->needsPaint() ||
                    texturesPending();
                if (!framesDue && !loop->hasPendingWork() && !exchanges())
                    break;
                const double left = double(options.timeLimitMs) - elapsedMs();
                if (left <= 0) {
                    timedOut = true;
                    break;
                }
                // One tick's worth of the main loop when it has work (it
                // stops early when it would wait with nothing pending), else
                // one turn without waiting.
                constexpr double TickMs = 16;
                loop->runFor(loop->hasPendingWork() || exchanges() ? int64_t(std::min(left, TickMs) * 1000000) : 0);
            }
            loop->removeObserver(idle);
            counting.disconnect();
            if (options.collectEveryTurn && !collections) {
                std::fprintf(err, "-collect: no collection ran\n");
                status = 1;
            }
            // What the run does once settled (input scripts, file swaps) has
            // a time limit of its own.
            if (watchdog)
                watchdog->restart();
            if (options.whenSettled && !timedOut && !vmError && !context.value()->isDying()) {
                if (int answer = options.whenSettled(context.value()))
                    status = answer;
            }
            if (shown)
                screen->setItem(nullptr);
            screen->setContext(nullptr);
            if (programLibrary) {
                DesktopScrollBars::setComponentLibrary(&ScrollBarLibrary::object);
                programLibrary = nullptr;
            }
            // The context goes the way a closed window's does: destroyed, then
            // freed by the collections that follow.
            Context::destroyExplicitly(context.value());
            for (int i = 0; i < 2; ++i) {
                GC::requestCollection();
                GC::collect();
            }
            // Cameras go by their destroy steps on the camera queue: the
            // run waits for them, then every media item's pipeline has gone
            // with its program.
            if (CameraPrivate::liveCount() > 0) {
                auto drained = std::make_shared<std::atomic<bool>>(false);
                CameraPrivate::afterQueuedSteps([drained] { drained->store(true); });
                for (int turn = 0; turn < 1000 && !drained->load(); ++turn)
                    loop->runFor(5000000);
            }
            if (const int left = CameraPrivate::liveCount()) {
                std::fprintf(err, "media: %d camera%s outlived the program\n", left, left == 1 ? "" : "s");
                status = 1;
            }
            if (const int left = Media::MediaPlayer::liveCount()) {
                std::fprintf(err, "media: %d player%s outlived the program\n", left, left == 1 ? "" : "s");
                status = 1;
            }
        }
        module->release();
    }
    longRun.disconnect();
    abandoned.disconnect();
    KLog::setConsoleOutput(consoleWas);
    if (timedOut) {
        std::fprintf(err, "the run did not end within %u ms\n", options.timeLimitMs);
        status = 1;
    }
    if (vmError)
        status = 1;
    // Anything reported on the error channel fails the run.
    if (KDebug::errorCount() != errorsBefore)
        status = 1;
    std::fflush(stdout);
    std::fflush(err);
    return status;
}

} // namespace KivoTest
