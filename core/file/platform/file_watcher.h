#pragma once

#include <cstdint>
#include <functional>
#include <string>

class EventLoop;

namespace Platform {

// Change notifications for files on disk, over inotify on one thread of the
// process. It watches the folder of each registered file, so a file written
// in place, replaced by a rename, created or deleted is reported alike. Each
// change is delivered on the registration's loop; changes that arrive while
// one is still waiting for its loop are folded into it.
class FileWatcher {
public:
    using Callback = std::function<void()>;

    static FileWatcher& global();

    // A registration for the file at path (bytes); 0, with one log line, when
    // its folder cannot be watched. The callback runs on loop until remove.
    uint64_t add(const std::string& path, EventLoop* loop, Callback callback);
    // After remove returns, the registration's callback is not called again
    // (a delivery already running on another thread finishes).
    void remove(uint64_t id);
    int registrations() const;

private:
    FileWatcher();
    ~FileWatcher() = delete;
    struct State;
    State* d;
};

} // namespace Platform
