// The environment mode of the executable: the application object, the
// display check, crash reporting and the watchdog, then the controller's
// construction posted to the main loop, which then runs until the main
// window closes or the process is told to quit.
#include "app/command_line.h"
#include "app/crash_watchdog.h"
#include "core/eventloop/event_loop.h"
#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"
#include "core/settings/platform/preferences_store.h"
#include "core/share/share_downloader.h"
#include "core/share/share_id.h"
#include "ide/shell/kivo_ide.h"
#include "ide/shell/kivo_project_list.h"
#include "ide/shell/main_bundle.h"
#include "ide/shell/resources.h"
#include "ide/shell/ui_modules.h"
#include "ide/toolkit/kivo_theme.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <pthread.h>
#include <sys/stat.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Kivo {

namespace {

// Profiles are preference domains of their own below the environment's.
constexpr const char* profileDomainPrefix = "io.kivo.";

// The deferred construction: the controller, then the new project and the
// open target of the command line, else the last project.
void constructEnvironment(StartupState& state, std::unique_ptr<KivoIDE>& ide, std::FILE* out)
{
    KivoIDE::startupStep(KivoIDE::StartupStep::Constructing);
    ide = std::make_unique<KivoIDE>();
    KivoProjectList* browser = ide->browser();
    if (!state.newProjectPath.isEmpty()) {
        std::error_code failure;
        const std::string path =
            std::filesystem::absolute(state.newProjectPath.toUtf8().toStdString(), failure).lexically_normal().string();
        struct stat info;
        if (::stat(path.c_str(), &info) == 0) {
            std::fprintf(out, "Error: Path %s already exists\n", path.c_str());
            std::fflush(out);
        } else if (KResult<void> made = browser->createProject(KString::fromUtf8(path)); !made) {
            ide->showErrorMessage(made.error().message());
        }
    }
    // A share reference opens its share over the window, with the download
    // flag of -openshare; the last project comes back meanwhile.
    const KString shareId = shareIdFromUrl(state.openTarget, false);
    // A link opens as the running environment's would, once the window is
    // shown; the last project comes back meanwhile.
    const bool openLink =
        !shareId.isEmpty() || state.openTarget.toUtf8().toStdString().find("://") != std::string::npos;
    if (openLink && shareId.isEmpty())
        KivoIDE::openUrl(state.openTarget);
    if (!state.openTarget.isEmpty() && !openLink)
        ide->openProjectAt(state.openTarget);
    else if (KivoIDE::lastRunCrashed() && state.newProjectPath.isEmpty()) {
        // After a crash the crash view comes first; it reopens the last
        // project when asked.
        ide->showCrashEditor();
        ide->show();
        return;
    } else if (state.newProjectPath.isEmpty() && KivoIDE::visualTestMode()) {
        // The visual tests are the folders of the source tree's "tests/";
        // the last project is not restored.
        browser->startVisualTests(KivoProjectList::listVisualTests(resourcePath(0) + KString::fromLiteral("tests/")));
    } else if (state.newProjectPath.isEmpty())
        browser->restoreCurrent();
    // Without a project the editor area shows the no-project view.
    if (!browser->currentProject())
        ide->openFile();
    KivoIDE::startupStep(KivoIDE::StartupStep::Showing);
    ide->show();
    KivoIDE::startupStep(KivoIDE::StartupStep::Painting);
    if (!shareId.isEmpty())
        ide->addShareProject(shareId, state.openAsDownload);
}

// The share service of the preferences ("share/baseUrl", "share/host"),
// else the build's, and the most a download may take ("share/maxBytes").
void applyShareSettings()
{
    KSettings settings;
    const KString base = settings.stringValue(KString::fromLiteral("share/baseUrl"), ShareService::baseUrl());
    const KString host = settings.stringValue(KString::fromLiteral("share/host"), ShareService::host());
    if (!ShareService::set(base, host))
        KDebug::error("The share service " + base.toUtf8().toStdString() + " is refused: it must be https");
    const double maxBytes =
        settings.doubleValue(KString::fromLiteral("share/maxBytes"), double(KShareDownloader::DefaultMaxBytes));
    if (maxBytes > 0 && maxBytes <= double(KShareDownloader::DefaultMaxBytes) * 16)
        KShareDownloader::setMaxBytes(int64_t(maxBytes));
    else
        KDebug::error("The share download limit " + std::to_string(maxBytes) + " is refused; the default stays");
}

// What a second start hands to the running instance: its open target (a
// link as it is, a path made absolute against this process's folder), or
// nothing, which asks the running one to come forward.
std::vector<KString> forwardedArguments(const StartupState& state)
{
    if (state.openTarget.isEmpty())
        return {};
    const std::string target = state.openTarget.toUtf8().toStdString();
    if (target.find("://") != std::string::npos)
        return {state.openTarget};
    std::error_code failure;
    const std::string path = std::filesystem::absolute(target, failure).lexically_normal().string();
    return {KString::fromUtf8(failure ? target : path)};
}

} // namespace

int runEnvironmentMode(StartupState& state, std::FILE* out, std::FILE* err)
{
    // SIGTERM and SIGINT are held for every thread made from now on (the
    // module's compile makes some), so that they reach the application
    // object's orderly quit rather than end the process.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    // SIGUSR1 asks a test-report run for its menu walk.
    sigaddset(&quitSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    // The theme's resources and the custom theme file come first: the
    // first window asks the theme for its colours.
    installShellResourceHooks();
    if (!state.themeFile.isEmpty())
        KivoTheme::setCustomThemePath(state.themeFile);
    if (state.desktopStyle)
        ::setDesktopStyle(state.desktopStyle);
    if (!state.documentationRoot.isEmpty())
        ::setDocumentationRoot(state.documentationRoot);
    // The environment's preferences are its bundle's domain; a profile's are
    // a domain of their own beside it.
    KSettings::setApplicationId(state.profileSuffix.isEmpty()
            ? KString::fromCString(MainBundle::environmentIdentifier)
            : KString::fromCString(profileDomainPrefix) + state.profileSuffix);
    MainBundle::setEnvironmentVersion(ideVersion());
    // One environment per profile: a second start hands its target to the
    // running one and ends.
    const std::vector<KString> forwarded = forwardedArguments(state);
    if (state.newProjectPath.isEmpty() && VazApplication::forwardToRunningInstance(forwarded))
        return 0;
    // The controller is made from the environment's interface module;
    // without it the environment cannot start.
    const auto loading = std::chrono::steady_clock::now();
    KResult<Context*> module = loadUIModule(0);
    KivoIDE::addStartupShare(KivoIDE::StartupShare::Module, std::chrono::steady_clock::now() - loading);
    if (!module) {
        std::fprintf(err, "%s\n", module.error().message().toUtf8().toStdString().c_str());
        std::fflush(err);
        return -1;
    }
    // The module's root object stays alive until the controller holds its
    // items (after a crash the controller comes 500 ms later, and a
    // collection may run before).
    GC::Root<Object> moduleRoot(module.value()->rootObject());
    // After the module: the module records the native tables it was
    // compiled against, and the application object adds to them. It opens
    // the display, EGL and the shared context, and makes the menu bar.
    const auto connecting = std::chrono::steady_clock::now();
    VazApplication application;
    // Without a display nothing more starts and nothing is stored: the
    // window layer has logged why.
    VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
    const bool native = coordinator->ensureNative();
    KivoIDE::addStartupShare(KivoIDE::StartupShare::XAndEgl, std::chrono::steady_clock::now() - connecting);
    if (!native) {
        std::fflush(nullptr);
        return coordinator->exitStatus() ? coordinator->exitStatus() : 1;
    }
    // Later starts reach this one; when another start won the socket a
    // moment ago, this one hands over to it instead.
    if (!application.listenForOtherInstances() && VazApplication::forwardToRunningInstance(forwarded)) {
        std::fflush(nullptr);
        return 0;
    }
    applyShareSettings();
    if (state.debugFeatures)
        KivoIDE::setShowDebugFeatures();
    if (state.visualTests)
        KivoIDE::setVisualTestMode();
    if (state.startupTiming)
        KivoIDE::setStartupTiming(state.started);
    const int crash = CrashReporting::start();
    KivoIDE::setLastRunCrashed(crash != CrashReporting::NoCrash, crash == CrashReporting::Stalled);
    if (state.watchdogEnabled)
        KivoWatchdog::start();
    // Forwarded and system requests: a file or folder opens its project, no
    // argument brings the main window forward, a link opens as links do.
    application.openFile.connect([](const KString& path) { KivoIDE::openFileRequest(path); });
    application.reopen.connect([] {
        if (KivoIDE* ide = KivoIDE::instance()) {
            ide->show();
            ide->raise();
            ide->makeKey();
        }
    });
    application.openUrl.connect([](const KString& link) { KivoIDE::openUrl(link); });
    // Programs that run from now on run inside the environment.
    KivoModule::setHostMode(KivoModule::HostMode::Environment);
    std::unique_ptr<KivoIDE> ide;
    auto construct = [&state, &ide, out] { constructEnvironment(state, ide, out); };
    if (crash != CrashReporting::NoCrash)
        EventLoop::mainLoop()->postDelayed(500, construct);
    else
        EventLoop::mainLoop()->post(construct);
    const int status = application.exec();
    // What the session changed reaches the preferences files before the
    // process ends (it ends without static destruction).
    Platform::PreferencesStore::flush();
    std::fflush(nullptr);
    return status;
}

} // namespace Kivo
