#include "core/eventloop/child_process.h"

#include "core/eventloop/socket_notifier.h"
#include "core/fs/platform/fd_io.h"
#include "core/string/platform/foundation_bridge.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Process descriptors through the system calls themselves: the C library's
// header for them has no C++ linkage.
int openProcessDescriptor(pid_t pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

int signalProcessDescriptor(int descriptor, int signal)
{
    return int(syscall(SYS_pidfd_send_signal, descriptor, signal, nullptr, 0));
}

std::atomic<bool> g_useProcessDescriptors{true};

// Where the system gives no process descriptor, a thread of its own waits for
// the child and writes its status to a pipe that the starting loop watches.
struct ExitWaiter {
    pid_t pid;
    int writeEnd;
};

void reportExit(pid_t pid, int writeEnd)
{
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) { }
    if (reaped < 0)
        status = 0; // reaped elsewhere: taken as a normal end
    Platform::writeAll(writeEnd, &status, sizeof status);
    ::close(writeEnd);
}

void* waitForExit(void* data)
{
    const ExitWaiter waiter = *static_cast<ExitWaiter*>(data);
    delete static_cast<ExitWaiter*>(data);
    reportExit(waiter.pid, waiter.writeEnd);
    return nullptr;
}

bool startExitWaiter(pid_t pid, int writeEnd)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* waiter = new ExitWaiter{pid, writeEnd};
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, waitForExit, waiter) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        delete waiter;
    return started;
}

} // namespace

// Lives until its child has been reaped and its owner has let go.
class KUnixFork::Private : public DelegateReceiver {
public:
    KUnixFork* owner = nullptr;
    int pid = 0;
    // The process descriptor, or the read end of the exit pipe: watched
    // until the child has ended.
    int processDescriptor = -1;
    bool exitPipe = false;
    SocketNotifier* notifier = nullptr;

    void check(int, unsigned)
    {
        int status = 0;
        if (exitPipe) {
            const ssize_t got = Platform::readSome(processDescriptor, &status, sizeof status);
            if (got < 0 && errno == EAGAIN)
                return;
            if (got != ssize_t(sizeof status))
                status = 0; // the waiter went without a status
        } else {
            const pid_t reaped = waitpid(pid, &status, WNOHANG);
            if (reaped <= 0)
                return;
        }
        delete notifier;
        notifier = nullptr;
        if (owner)
            owner->exited.emit((status & 0x7F) != 0 ? KUnixFork::Crashed : KUnixFork::Exited);
        ::close(processDescriptor);
        processDescriptor = -1;
        if (!owner)
            delete this;
    }
};

KUnixFork::KUnixFork() = default;

KUnixFork::~KUnixFork()
{
    detach();
    exited.clear();
}

void KUnixFork::detach()
{
    if (!d)
        return;
    Private* p = d;
    d = nullptr;
    p->owner = nullptr;
    if (p->processDescriptor < 0)
        delete p;
}

int KUnixFork::pid() const
{
    return d ? d->pid : 0;
}

void childSignalAttributes(posix_spawnattr_t& attributes)
{
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void resetChildSignals()
{
    // SIGPIPE keeps its disposition: a forked child that runs our own code
    // relies on write failing rather than ending it.
    for (int signal : {SIGTERM, SIGINT})
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

void KUnixFork::setUseProcessDescriptors(bool use)
{
    g_useProcessDescriptors.store(use);
}

int KUnixFork::start(std::function<void()> child)
{
    detach();
    const pid_t pid = fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        resetChildSignals();
        if (child)
            child();
        _exit(255);
    }
    // The process descriptor is close-on-exec and stays readable once the child has ended.
    const int processDescriptor = g_useProcessDescriptors.load() ? openProcessDescriptor(pid) : -1;
    auto* p = new Private;
    p->owner = this;
    p->pid = pid;
    d = p;
    if (processDescriptor < 0) {
        // Without a process descriptor a waiting thread reports the end
        // through a pipe; should no thread start, the end is waited for here
        // and still reported on the loop.
        int exitPipe[2];
        if (pipe2(exitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
            return pid;
        }
        // Only the read end is non-blocking: the status is written in one go.
        fcntl(exitPipe[1], F_SETFL, fcntl(exitPipe[1], F_GETFL) & ~O_NONBLOCK);
        if (!startExitWaiter(pid, exitPipe[1]))
            reportExit(pid, exitPipe[1]);
        p->exitPipe = true;
        p->processDescriptor = exitPipe[0];
    } else {
        p->processDescriptor = processDescriptor;
    }
    p->notifier = new SocketNotifier(p->processDescriptor, SocketNotifier::Readable);
    p->notifier->activated.connect(p, &Private::check);
    return pid;
}

namespace {

std::mutex g_taskMutex;

bool setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

int runProcess(const KString& program, const std::vector<KString>& arguments, const KString& input, KString* output,
    ProcessTask* task)
{
    const std::string path = Platform::toPlatformString(program);
    if (path.empty() || path.find('\0') != std::string::npos)
        return -1;
    std::vector<std::string> strings{path};
    for (const KString& argument : arguments)
        strings.push_back(Platform::toPlatformString(argument));
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // Our ends are close-on-exec; the child's ends become its 0 and 1.
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    const bool hasInput = !input.isEmpty();
    auto closeAll = [&] {
        for (int fd : {out[0], out[1], in[0], in[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    };
    if (output && pipe2(out, O_CLOEXEC) != 0)
        return -1;
    // A socket for the input: a reader that quits early makes send fail
    // instead of raising SIGPIPE in this process.
    if (hasInput && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        closeAll();
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (hasInput) {
        shutdown(in[1], SHUT_WR);
        posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    }
    posix_spawnattr_t attributes;
    childSignalAttributes(attributes);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        closeAll();
        return -1;
    }
    if (out[1] >= 0) {
        ::close(out[1]);
        out[1] = -1;
    }
    if (in[1] >= 0) {
        ::close(in[1]);
        in[1] = -1;
    }
    const int processDescriptor = openProcessDescriptor(pid);
    if (task) {
        std::lock_guard<std::mutex> lock(g_taskMutex);
        task->processDescriptor = processDescriptor;
    }

    // Input is written while output is read, so that a program that answers
    // as it reads never blocks on a full pipe.
    const char* bytes = hasInput ? (input.isUtf16() ? nullptr : input.constData()) : nullptr;
    std::string converted;
    if (hasInput && input.isUtf16()) {
        converted = input.toUtf8().toStdString();
        bytes = converted.data();
    }
    size_t toWrite = hasInput ? (input.isUtf16() ? converted.size() : size_t(input.length())) : 0;
    std::string received;
    if (in[0] >= 0)
        setNonBlocking(in[0]);
    if (out[0] >= 0)
        setNonBlocking(out[0]);
    if (in[0] >= 0 && toWrite == 0) {
        ::close(in[0]);
        in[0] = -1;
    }
    while (in[0] >= 0 || out[0] >= 0) {
        pollfd fds[2];
        int n = 0;
        if (in[0] >= 0)
            fds[n++] = {in[0], POLLOUT, 0};
        if (out[0] >= 0)
            fds[n++] = {out[0], POLLIN, 0};
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < n; ++k) {
            if (fds[k].fd == in[0] && fds[k].revents) {
                const ssize_t w = send(in[0], bytes, toWrite, MSG_NOSIGNAL);
                if (w > 0) {
                    bytes += w;
                    toWrite -= size_t(w);
                }
                if (toWrite == 0 || (w < 0 && errno != EAGAIN && errno != EINTR)) {
                    ::close(in[0]);
                    in[0] = -1;
                }
            } else if (fds[k].fd == out[0] && fds[k].revents) {
                char block[65536];
                const ssize_t r = ::read(out[0], block, sizeof block);
                if (r > 0) {
                    received.append(block, size_t(r));
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::close(out[0]);
                    out[0] = -1;
                }
            }
        }
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (task) {
        std::lock_guard<std::mutex> lock(g_taskMutex);
        task->processDescriptor = -1;
    }
    if (processDescriptor >= 0)
        ::close(processDescriptor);
    if (output)
        *output = KString(received.data(), int(received.size()));
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return WEXITSTATUS(status);
}

int runProcess(const KString& program, const std::vector<KString>& arguments, KString* output, ProcessTask* task)
{
    return runProcess(program, arguments, KString(), output, task);
}

void interruptProcess(ProcessTask* task)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> lock(g_taskMutex);
    // The process descriptor names this program even after it has ended, so
    // the signal can never reach a process that reused its id.
    if (task->processDescriptor >= 0)
        signalProcessDescriptor(task->processDescriptor, SIGINT);
}
