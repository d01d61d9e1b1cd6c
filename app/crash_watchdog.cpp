/*
 * Leaves a small marker on disk when the process dies from a fatal signal or its main loop hangs,
 * and turns it into a crash state at the next start. The signal handler and the watch thread share
 * one path buffer, so the path has to be stored before either can write. Beats from a main-loop
 * timer and from frames go into an atomic heartbeat, which the thread compares with the clock
 * about once a second. A stall writes the marker and the next beat takes it away again, so it
 * outlives only a process that ended while stalled.
 */
#include "app/crash_watchdog.h"

#include "core/eventloop/event_loop.h"
#include "core/file/platform/standard_paths.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace Kivo {

namespace {

// The marker's path as bytes, fixed before any handler can run: the handler
// may only use what is already in memory.
char g_markerPath[4096];
int g_crashState = 0;
std::atomic<bool> g_watchdogEnabled{true};

// Writes the marker's text: open, write and close only (async-signal-safe).
void writeMarker(const char* text, size_t length)
{
    if (!g_markerPath[0])
        return;
    // O_TRUNC lets a crash during a stall replace the "stalled" text, and O_NOFOLLOW refuses a
    // symbolic link in the marker's place.
    const int fd = ::open(g_markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0) {
            text += n;
            length -= size_t(n);
        }
    }
    ::close(fd);
}

void onFatalSignal(int signal)
{
    // The two zeros at indexes 15 and 16 are overwritten in place, without formatting calls:
    // signal 11 gives "crashed signal 11".
    char text[] = "crashed signal 00\n";
    text[15] = char('0' + signal / 10 % 10);
    text[16] = char('0' + signal % 10);
    writeMarker(text, sizeof text - 1);
    // The handler was reset on entry: the signal now ends the process as it would have.
    ::raise(signal);
}

} // namespace

namespace CrashReporting {

KString markerPath()
{
    return StandardPaths::applicationSupportPathFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) +
        KString::fromLiteral("/crash-marker");
}

void rememberMarkerPath()
{
    const std::string path = markerPath().toUtf8().toStdString();
    // The strict comparison leaves room for the terminating zero. A longer path is not stored, and
    // while the buffer is empty writeMarker does nothing.
    if (path.size() < sizeof g_markerPath)
        std::memcpy(g_markerPath, path.c_str(), path.size() + 1);
}

void installSignalHandler()
{
    rememberMarkerPath();
    // The handler runs on a stack of its own: a stack overflow leaves none.
    static char* alternate = static_cast<char*>(std::malloc(size_t(SIGSTKSZ) * 4));
    if (alternate) {
        stack_t stack{};
        stack.ss_sp = alternate;
        stack.ss_size = size_t(SIGSTKSZ) * 4;
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action { };
    action.sa_handler = onFatalSignal;
    // SA_RESETHAND restores the default action on entry. The signal is blocked while its handler
    // runs, so the raised one takes effect when the handler returns.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::sigaction(signal, &action, nullptr);
}

int start()
{
    const std::string path = markerPath().toUtf8().toStdString();
    // The folder exists from then on, so that a crash can write its marker.
    const std::string folder = path.substr(0, path.rfind('/'));
    // Creates each parent in turn, as mkdir makes one level only; failures for folders that
    // already exist are ignored.
    for (size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1))
        ::mkdir(folder.substr(0, at).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        char text[32] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        // Any marker not beginning with "stalled" counts as a crash, even an empty one.
        g_crashState = n >= 7 && std::strncmp(text, "stalled", 7) == 0 ? Stalled : Crashed;
        ::unlink(path.c_str());
    } else {
        g_crashState = NoCrash;
    }
    // Comes after the old marker is read and removed, so that a crash from here on leaves its
    // marker for the next start.
    installSignalHandler();
    return g_crashState;
}

int state()
{
    return g_crashState;
}

void clear()
{
    g_crashState = NoCrash;
}

} // namespace CrashReporting

namespace {

uint64_t monotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

void sleepOneSecond()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::atomic<KivoWatchdog*> g_watchdog{nullptr};

} // namespace

KivoWatchdog::Clock KivoWatchdog::systemClock()
{
    return {monotonicNow, sleepOneSecond};
}

KivoWatchdog::KivoWatchdog(Clock clock) : m_clock(clock)
{
}

KivoWatchdog* KivoWatchdog::start()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Never deleted, because the timer and the detached thread keep using it.
        auto* watchdog = new KivoWatchdog(systemClock());
        g_watchdog.store(watchdog);
        if (EventLoop* loop = EventLoop::mainLoop())
            loop->startTimer(1000, [watchdog] { watchdog->beat(); });
        CrashReporting::rememberMarkerPath();
        std::thread([watchdog] { watchdog->run(); }).detach();
    });
    return g_watchdog.load();
}

KivoWatchdog* KivoWatchdog::instance()
{
    return g_watchdog.load();
}

void KivoWatchdog::frame()
{
    if (KivoWatchdog* watchdog = g_watchdog.load(std::memory_order_relaxed))
        watchdog->beat();
}

void KivoWatchdog::setEnabled(bool on)
{
    g_watchdogEnabled.store(on);
}

void KivoWatchdog::beat()
{
    beatAt(m_clock.now());
}

void KivoWatchdog::beatAt(uint64_t nanoseconds)
{
    m_heartbeat.exchange(nanoseconds);
}

bool KivoWatchdog::isStall(uint64_t heartbeat, uint64_t roundStart)
{
    // A heartbeat of 0 means no beat yet, or a stall already declared. A beat can be newer than
    // the round's start, and the unsigned subtraction would then wrap. The division drops
    // fractions: 5000.9 ms is no stall, 5001 ms is.
    return heartbeat != 0 && roundStart > heartbeat && (roundStart - heartbeat) / 1000000u > 5000;
}

bool KivoWatchdog::isTraced()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

void KivoWatchdog::round()
{
    const uint64_t roundStart = m_clock.now();
    const uint64_t heartbeat = m_heartbeat.load();
    if (m_stalled && heartbeat != 0) {
        // The main loop ticked again: the stall is over.
        m_stalled = false;
        if (g_markerPath[0])
            ::unlink(g_markerPath);
    }
    // The status file is read only once the time limit has passed.
    if (g_watchdogEnabled.load() && isStall(heartbeat, roundStart) && !isTraced()) {
        // Zero keeps later rounds from declaring the same stall again and lets the next beat show
        // that the loop is back.
        m_heartbeat.exchange(0);
        m_stalled = true;
        static const char text[] = "stalled\n";
        writeMarker(text, sizeof text - 1);
    }
}

void KivoWatchdog::run()
{
    ::pthread_setname_np(::pthread_self(), "Watchdog");
    for (;;) {
        round();
        m_clock.sleep();
    }
}

} // namespace Kivo
