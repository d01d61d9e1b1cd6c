/*
 * Runs the life of the process: it sets up the main loop, turns termination signals into a quit
 * and lets later starts hand their arguments to the first one over a local socket. A later start
 * sends its arguments with forwardToRunningInstance and waits for a one-byte answer. The instance
 * that succeeded in listenForOtherInstances accepts the connection on its run loop, and receive
 * turns the bytes into openUrl, openFile or reopen. The static functions share plain file-level
 * flags without a lock, so they count on being called from one thread.
 */
#include "ide/toolkit/vaz_application.h"

#include "ide/toolkit/vaz_menu.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/file/kdir.h"
#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"
#include "core/settings/platform/preferences_store.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "ide/toolkit/vaz_window_private.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <chrono>
#include <csignal>
#include <cstdlib>

delegate<void()> VazApplication::spaceKeyChanged;
delegate<void()> VazApplication::systemCursorHiddenChanged;

namespace {

VazApplication* g_application = nullptr;
// The state activeChanged last reported; scheduleActiveCheck compares with it so that an unchanged
// result emits nothing.
bool g_active = false;
// True while a check waits in the main loop, which folds a burst of focus changes into one check.
bool g_activeCheckPosted = false;
bool g_spaceKeyDown = false;
bool g_systemCursorHidden = false;
// Never goes back to false: quit and the destructor between them announce the termination once,
// and an exec called after quit returns without running the loop.
bool g_quitEmitted = false;

} // namespace

// Descriptors start at -1 for "not open", and the destructor closes only those that were opened.
// The watches are kept because removing one from the run loop takes the same object that was
// added.
struct VazApplicationPrivate {
    int signalFd = -1;
    std::shared_ptr<Platform::RunLoopFdWatch> signalWatch;
    int instanceFd = -1;
    std::string instancePath;
    // The lock beside the socket, held while this instance listens.
    int instanceLock = -1;
    std::shared_ptr<Platform::RunLoopFdWatch> instanceWatch;
    void receive(int client);
};

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(const std::string& text)
{
    // Each lead byte gives the number of continuation bytes and the first bits of the value. For
    // C3 A9, extra is 1 and value starts as 3; the next byte adds 0x29, giving (3 << 6) | 0x29 =
    // 0xE9.
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = (unsigned char)text[i];
        int extra = 0;
        uint32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte must lie inside the text: a lone C3 at the end gives 0 + 1 >=
        // 1 and is refused before anything past the end is read.
        if (i + size_t(extra) >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = (unsigned char)text[i + size_t(k)];
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by extra: the smallest value that needs that many continuation bytes. C0 80
        // decodes to 0, below 0x80, and so is refused as overlong.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (value < minimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += size_t(extra) + 1;
    }
    return true;
}

std::string instanceSocketPath()
{
    const KString folder = VazApplication::runtimeDirectory();
    // An empty path stands for a refused runtime folder; fillAddress rejects it, so both
    // forwarding and listening fail without touching a socket.
    return folder.isEmpty() ? std::string() : folder.toUtf8().toStdString() + "/instance";
}

bool fillAddress(sockaddr_un& address, const std::string& path)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the terminating NUL copied below needs a
    // byte of its own.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

KString VazApplication::runtimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string id = applicationId().toUtf8().toStdString();
    // A relative XDG_RUNTIME_DIR is ignored, as it would depend on the working directory. The
    // fallback name carries the uid because /tmp is shared: id "kivo" and uid 1000 give
    // /tmp/kivo-1000.
    std::string folder =
        runtime && *runtime == '/' ? std::string(runtime) + "/" + id : "/tmp/" + id + "-" + std::to_string(getuid());
    static bool reported = false;
    auto refuse = [&](const char* why) {
        if (!reported) {
            reported = true;
            KDebug() << "VazApplication: the runtime folder " << folder.c_str() << " " << why << "\n";
        }
        return KString();
    };
    // An existing folder is fine at this point; the checks below decide whether it may be used,
    // and they run on a newly made one as well.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse("cannot be made");
    // lstat describes the entry itself, where stat would follow a symbolic link and report on its
    // target.
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0)
        return refuse("cannot be read");
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        return refuse("is no folder (a symbolic link is refused)");
    if (info.st_uid != getuid())
        return refuse("belongs to another user");
    // Any permission bit for group or others refuses the folder: 0700 & 077 is 0, while 0750 & 077
    // leaves 050.
    if (info.st_mode & 077)
        return refuse("is open to other users");
    return KString::fromCString(folder.c_str());
}

bool VazApplication::forwardToRunningInstance(const std::vector<KString>& arguments)
{
    std::string message;
    // Each argument ends with a NUL, so an empty argument still counts as one, and an empty
    // message means there were no arguments at all.
    for (const KString& argument : arguments) {
        message += argument.toUtf8().toStdString();
        message.push_back('\0');
    }
    if (message.size() > maxForwardedBytes) {
        KDebug() << "VazApplication: the arguments are too long to hand to the running instance\n";
        return false;
    }
    sockaddr_un address;
    if (!fillAddress(address, instanceSocketPath()))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool taken = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // send may take only part of the bytes, so the loop goes on from where the last call
        // stopped.
        size_t sent = 0;
        while (sent < message.size()) {
            const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        // Shutting down the write side ended the message for the receiver, which otherwise reads
        // on until its own time limit. The wait of 5 s here is longer than the 2 s receive spends
        // on reading.
        char answer = 0;
        pollfd p = {fd, POLLIN, 0};
        taken = sent == message.size() && ::poll(&p, 1, 5000) == 1 && ::read(fd, &answer, 1) == 1 && answer == 1;
    }
    ::close(fd);
    return taken;
}

bool VazApplication::listenForOtherInstances()
{
    // A repeated call keeps the socket already in use; taking the lock again through a new
    // descriptor would conflict with our own.
    if (d->instanceFd >= 0)
        return true;
    const std::string path = instanceSocketPath();
    sockaddr_un address;
    if (!fillAddress(address, path)) {
        if (!path.empty())
            KDebug() << "VazApplication: cannot listen on " << path.c_str() << ": the path is too long for a socket\n";
        return false;
    }
    // The instance that holds the lock beside the socket owns it (the lock
    // goes with its process, however it ends); a socket without a holder is
    // stale. Two starts at once cannot both find it stale: the one that
    // misses the lock waits (at most 5 s) for the holder's socket to answer
    // and then hands over to it.
    const std::string lockPath = path + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        KDebug() << "VazApplication: cannot open " << lockPath.c_str() << ": " << std::strerror(errno) << "\n";
        return false;
    }
    // LOCK_NB makes a held lock fail at once instead of blocking the start for as long as the
    // other instance runs.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        // The holder may have the lock but not yet its socket, so connecting is retried about
        // every 10 ms. The result is false either way; the wait only gives a following
        // forwardToRunningInstance a socket to reach.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool live =
                probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (probe >= 0)
                ::close(probe);
            if (live)
                break;
            ::poll(nullptr, 0, 10);
        }
        return false;
    }
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // bind fails on a path that exists, which is why the old socket file is removed first. Only
    // the holder of the lock gets this far, so a listening instance doesn't lose its socket to a
    // second start.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        KDebug() << "VazApplication: cannot listen on " << path.c_str() << ": " << std::strerror(errno) << "\n";
        ::close(fd);
        ::close(lock);
        return false;
    }
    // The descriptor has to stay open: closing it releases the lock and lets another start replace
    // the socket.
    d->instanceLock = lock;
    ::chmod(path.c_str(), 0600);
    d->instanceFd = fd;
    d->instancePath = path;
    // The callback holds a plain pointer to the private state, which stays valid because the
    // destructor removes the watch before that state is freed.
    VazApplicationPrivate* state = d.get();
    d->instanceWatch = std::make_shared<Platform::RunLoopFdWatch>(
        fd, Platform::RunLoopFdWatch::Readable, [state](int server, unsigned) {
            const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                state->receive(client);
        });
    EventLoop::nativeRunLoop()->addFdWatch(d->instanceWatch);
    return true;
}

void VazApplicationPrivate::receive(int client)
{
    // Only our own user is heard.
    ucred peer{};
    // The kernel supplies these credentials for the connected peer, so they don't depend on
    // anything the peer sends.
    socklen_t length = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
        KDebug() << "VazApplication: a start of another user was refused\n";
        ::close(client);
        return;
    }
    std::string message;
    bool tooLong = false;
    // One deadline covers the whole message, so a peer sending a byte at a time cannot hold up the
    // run loop for longer. Each poll gets only the time that is left.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p = {client, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) != 1)
            break;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            break;
        message.append(buffer, size_t(n));
        if (message.size() > VazApplication::maxForwardedBytes) {
            tooLong = true;
            break;
        }
    }
    // A message that breaks off inside an argument lacks its final NUL and is refused whole. The
    // final NUL also guarantees that each find in the splitting loop below succeeds.
    if (tooLong || !isUtf8(message) || (!message.empty() && message.back() != '\0')) {
        KDebug() << "VazApplication: a start's arguments were refused (too long, not UTF-8 or cut short)\n";
        ::close(client);
        return;
    }
    // A start waits for the answer; a peer that has gone (a socket probe) is
    // no start to obey, and answering it must not raise SIGPIPE.
    const char yes = 1;
    const bool answered = ::send(client, &yes, 1, MSG_NOSIGNAL) == 1;
    ::close(client);
    if (!answered)
        return;
    std::vector<KString> arguments;
    // For "ab", NUL, "c", NUL the first argument spans 0 to 2, the second 3 to 4, and start = 5
    // ends the loop.
    for (size_t start = 0; start < message.size();) {
        const size_t end = message.find('\0', start);
        arguments.push_back(KString::fromCString(message.c_str() + start, int(end - start)));
        start = end + 1;
    }
    VazApplication* application = VazApplication::instance();
    if (!application)
        return;
    if (arguments.empty()) {
        application->reopen.emit();
        return;
    }
    for (const KString& argument : arguments) {
        if (argument.toUtf8().toStdString().find("://") != std::string::npos)
            application->openUrl.emit(argument);
        else
            application->openFile.emit(argument);
    }
}

VazApplication::VazApplication() : d(std::make_unique<VazApplicationPrivate>())
{
    g_application = this;
    EventLoop::initMainLoop();
    VazWindowCoordinator::instance();
    VazMenu::buildApplicationMenu();
    const KString data = dataDirectory();
    if (!KDir::makePath(data))
        KDebug() << "VazApplication: cannot make the data folder " << data << "\n";
    // SIGTERM and SIGINT end the run the orderly way: aboutToQuit, windows
    // hidden (their geometry written), exec returns.
    sigset_t signals;
    // The signals must be blocked, or their default action would end the process before signalfd
    // could deliver them. Threads started later inherit the mask, so this belongs before any are
    // created.
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0)
        d->signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (d->signalFd >= 0) {
        d->signalWatch = std::make_shared<Platform::RunLoopFdWatch>(
            d->signalFd, Platform::RunLoopFdWatch::Readable, [](int fd, unsigned) {
                signalfd_siginfo info;
                // Reads until the non-blocking descriptor is empty, since the watch would
                // otherwise stay readable. The quit is posted, so it runs from the main loop and
                // not inside this callback.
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
    // Covers an application destroyed without quit, so that the termination is still announced.
    if (!g_quitEmitted) {
        g_quitEmitted = true;
        EventLoop::terminateApplication();
    }
    if (d->signalWatch)
        EventLoop::nativeRunLoop()->removeFdWatch(d->signalWatch);
    if (d->signalFd >= 0)
        close(d->signalFd);
    if (d->instanceWatch)
        EventLoop::nativeRunLoop()->removeFdWatch(d->instanceWatch);
    // The socket file goes while the lock is still held. Released earlier, the lock could let a
    // new instance bind the same path and have its socket deleted here. The lock file itself stays
    // in place.
    if (d->instanceFd >= 0) {
        close(d->instanceFd);
        ::unlink(d->instancePath.c_str());
    }
    if (d->instanceLock >= 0)
        close(d->instanceLock);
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
    // A further quit only stops the loop again; the flag is set before the announcement, so a
    // receiver that calls quit itself lands here and does not recurse.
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
        // Cleared first, so that a focus change caused by the work below can post a new check.
        g_activeCheckPosted = false;
        bool active = false;
        if (VazWindowCoordinator* coordinator = VazWindowCoordinator::existing()) {
            for (VazWindow* window : coordinator->windows())
                active = active || window->isKey();
        }
        VazWindowPrivate::restackFloatingWindows();
        if (active == g_active)
            return;
        g_active = active;
        if (g_application)
            g_application->activeChanged.emit(active);
    });
}

bool VazApplication::isSystemCursorHidden()
{
    return g_systemCursorHidden;
}

void VazApplication::hideSystemCursorUntilMouseMoves()
{
    VazWindowCoordinator* canvas = VazWindowCoordinator::existing();
    if (!canvas || g_systemCursorHidden)
        return;
    // Not while a mouse button is held: the pointer is in use.
    if (Platform::X11Display* display = canvas->display()) {
        // This asks the X server and waits for the reply. A missing reply counts as no button
        // held, and the reply is ours to free.
        xcb_connection_t* c = display->connection();
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(c, xcb_query_pointer(c, display->rootWindow()), nullptr);
        const bool held = pointer &&
            (pointer->mask &
                (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5));
        std::free(pointer);
        if (held)
            return;
    }
    // The flag changes before the refresh and the signal, so that receivers asking
    // isSystemCursorHidden get the new state.
    g_systemCursorHidden = true;
    VazWindowPrivate::refreshCursors();
    systemCursorHiddenChanged.emit();
}

void VazApplication::showSystemCursor()
{
    if (!VazWindowCoordinator::existing() || !g_systemCursorHidden)
        return;
    g_systemCursorHidden = false;
    VazWindowPrivate::refreshCursors();
    systemCursorHiddenChanged.emit();
}

bool VazApplication::isSpaceKeyDown()
{
    return g_spaceKeyDown;
}

void VazApplication::setSpaceKeyDown(bool down)
{
    // Reporting the same state again, as a repeating key would, emits nothing.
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
    // Only an absolute XDG_DATA_HOME counts. With HOME=/home/u and the default id the result is
    // /home/u/.local/share/kivo; without a HOME, /tmp takes its place.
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
