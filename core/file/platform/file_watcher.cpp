#include "core/file/platform/file_watcher.h"

#include "core/eventloop/event_loop.h"
#include "core/log/kdebug.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace Platform {

namespace {

struct Registration {
    int wd = -1;
    std::string name; // the file's name within its folder
    EventLoop* loop = nullptr;
    std::shared_ptr<FileWatcher::Callback> callback;
    bool pending = false; // a delivery is posted and has not started
};

constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;

} // namespace

struct FileWatcher::State {
    mutable std::mutex mutex;
    int fd = -1;
    bool started = false;
    uint64_t nextId = 1;
    std::map<uint64_t, Registration> registrations;
    std::unordered_map<int, int> folderUsers; // watch descriptor -> registrations

    void run();
    void deliver(uint64_t id);
};

FileWatcher& FileWatcher::global()
{
    // Never destroyed: its thread reads events until the process ends.
    static FileWatcher* watcher = new FileWatcher();
    return *watcher;
}

FileWatcher::FileWatcher() : d(new State)
{
}

uint64_t FileWatcher::add(const std::string& path, EventLoop* loop, Callback callback)
{
    if (!loop || !callback || path.empty())
        return 0;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->fd < 0) {
        d->fd = inotify_init1(IN_CLOEXEC);
        if (d->fd < 0) {
            KDebug::errorFormat("FileWatcher: no inotify instance: %s", std::strerror(errno));
            return 0;
        }
    }
    const int wd = inotify_add_watch(d->fd, folder.c_str(), kEvents | IN_ONLYDIR);
    if (wd < 0) {
        KDebug::errorFormat("FileWatcher: cannot watch \"%s\": %s", folder.c_str(), std::strerror(errno));
        return 0;
    }
    if (!d->started) {
        d->started = true;
        std::thread([state = d] { state->run(); }).detach();
    }
    ++d->folderUsers[wd];
    const uint64_t id = d->nextId++;
    Registration& r = d->registrations[id];
    r.wd = wd;
    r.name = name;
    r.loop = loop;
    r.callback = std::make_shared<Callback>(std::move(callback));
    return id;
}

void FileWatcher::remove(uint64_t id)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->registrations.find(id);
    if (it == d->registrations.end())
        return;
    const int wd = it->second.wd;
    d->registrations.erase(it);
    auto users = d->folderUsers.find(wd);
    if (users != d->folderUsers.end() && --users->second <= 0) {
        d->folderUsers.erase(users);
        inotify_rm_watch(d->fd, wd);
    }
}

int FileWatcher::registrations() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->registrations.size());
}

void FileWatcher::State::deliver(uint64_t id)
{
    std::shared_ptr<Callback> callback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = registrations.find(id);
        if (it == registrations.end())
            return;
        it->second.pending = false;
        callback = it->second.callback;
    }
    (*callback)();
}

void FileWatcher::State::run()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            KDebug::errorFormat("FileWatcher: reading events failed: %s", std::strerror(errno));
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: every file may have changed.
                for (auto& [id, r] : registrations) {
                    if (!r.pending) {
                        r.pending = true;
                        r.loop->post([this, id = id] { deliver(id); });
                    }
                }
                continue;
            }
            if (!event->len)
                continue;
            const std::string name(event->name, strnlen(event->name, event->len));
            for (auto& [id, r] : registrations) {
                if (r.wd != event->wd || r.name != name || r.pending)
                    continue;
                r.pending = true;
                r.loop->post([this, id = id] { deliver(id); });
            }
        }
    }
}

} // namespace Platform
