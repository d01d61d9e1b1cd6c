#include "ide/toolkit/vaz_application.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/file/kdir.h"
#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"
#include "core/settings/platform/preferences_store.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

delegate<void()> VazApplication::spaceKeyChanged;

namespace {

VazApplication* g_application = nullptr;
bool g_active = false;
bool g_activeCheckPosted = false;
bool g_spaceKeyDown = false;
bool g_quitEmitted = false;

} // namespace

struct VazApplicationPrivate {
    int signalFd = -1;
    std::shared_ptr<Platform::RunLoopFdWatch> signalWatch;
};

VazApplication::VazApplication() : d(std::make_unique<VazApplicationPrivate>())
{
    g_application = this;
    EventLoop::initMainLoop();
    VazWindowCoordinator::instance();
    const KString data = dataDirectory();
    if (!KDir::makePath(data))
        KDebug() << "VazApplication: cannot make the data folder " << data << "\n";
    // SIGTERM and SIGINT end the run the orderly way: aboutToQuit, windows
    // hidden (their geometry written), exec returns.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0)
        d->signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (d->signalFd >= 0) {
        d->signalWatch = std::make_shared<Platform::RunLoopFdWatch>(
            d->signalFd, Platform::RunLoopFdWatch::Readable, [](int fd, unsigned) {
                signalfd_siginfo info;
                while (read(fd, &info, sizeof info) == ssize_t(sizeof info)) { }
                EventLoop::mainLoop()->post([] { quit(); });
            });
        EventLoop::nativeRunLoop()->addFdWatch(d->signalWatch);
    } else {
        KDebug() << "VazApplication: termination signals are not watched\n";
    }
}

VazApplication::~VazApplication()
{
    if (!g_quitEmitted) {
        g_quitEmitted = true;
        EventLoop::terminateApplication();
    }
    if (d->signalWatch)
        EventLoop::nativeRunLoop()->removeFdWatch(d->signalWatch);
    if (d->signalFd >= 0)
        close(d->signalFd);
    g_application = nullptr;
    openFile.clear();
    openUrl.clear();
    activeChanged.clear();
    reopen.clear();
}

VazApplication* VazApplication::instance()
{
    return g_application;
}

int VazApplication::exec()
{
    if (!g_quitEmitted)
        EventLoop::nativeRunLoop()->run();
    // What quitting wrote (the windows' geometry) reaches the disk now,
    // whatever way the process ends.
    if (!Platform::PreferencesStore::flush())
        KDebug() << "VazApplication: the preferences could not be written\n";
    VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
    return coordinator ? coordinator->exitStatus() : 0;
}

void VazApplication::quit()
{
    if (g_quitEmitted) {
        EventLoop::nativeRunLoop()->stop();
        return;
    }
    g_quitEmitted = true;
    EventLoop::terminateApplication();
    EventLoop::nativeRunLoop()->stop();
}

bool VazApplication::isActive()
{
    return g_active;
}

void VazApplication::scheduleActiveCheck()
{
    if (g_activeCheckPosted)
        return;
    g_activeCheckPosted = true;
    EventLoop::mainLoop()->post([] {
        g_activeCheckPosted = false;
        bool active = false;
        if (VazWindowCoordinator* coordinator = VazWindowCoordinator::existing()) {
            for (VazWindow* window : coordinator->windows())
                active = active || window->isKey();
        }
        if (active == g_active)
            return;
        g_active = active;
        if (g_application)
            g_application->activeChanged.emit(active);
    });
}

bool VazApplication::isSpaceKeyDown()
{
    return g_spaceKeyDown;
}

void VazApplication::setSpaceKeyDown(bool down)
{
    if (down == g_spaceKeyDown)
        return;
    g_spaceKeyDown = down;
    spaceKeyChanged.emit();
}

KString VazApplication::applicationId()
{
    const KString custom = KSettings::customApplicationId();
    return custom.isEmpty() ? KString("kivo") : custom;
}

KString VazApplication::dataDirectory()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    KString base;
    if (dataHome && *dataHome == '/') {
        base = KString::fromCString(dataHome);
    } else {
        const char* home = std::getenv("HOME");
        base = KString::fromCString(home && *home ? home : "/tmp") + "/.local/share";
    }
    return base + "/" + applicationId();
}
