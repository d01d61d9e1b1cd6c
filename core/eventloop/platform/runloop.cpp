#include "core/eventloop/platform/runloop.h"

#include "core/eventloop/platform/monotonic_clock.h"
#include "core/fs/platform/fd_io.h"
#include "core/log/kdebug.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Platform {

int64_t runLoopNow()
{
    return int64_t(monotonicTicks());
}

RunLoopSource::RunLoopSource(std::function<void()> perform) : m_perform(std::move(perform))
{
}

RunLoopTimer::RunLoopTimer(int64_t fireTime, int64_t interval, std::function<void()> handler)
    : m_handler(std::move(handler)), m_fireTime(fireTime), m_interval(interval)
{
}

RunLoopObserver::RunLoopObserver(unsigned activities, bool repeats, std::function<void(Activity)> callback)
    : m_callback(std::move(callback)), m_activities(activities), m_repeats(repeats)
{
}

RunLoopFdWatch::RunLoopFdWatch(int fd, unsigned events, std::function<void(int, unsigned)> callback)
    : m_callback(std::move(callback)), m_fd(fd), m_events(events)
{
}

namespace {

template <class T>
using List = std::vector<std::shared_ptr<T>>;
template <class T>
using Snapshot = std::shared_ptr<const List<T>>;

// Lists that the loop's thread walks without the lock are replaced, never
// changed in place: a walker keeps the snapshot it took.
template <class T>
void addTo(Snapshot<T>& snapshot, const std::shared_ptr<T>& item)
{
    auto list = std::make_shared<List<T>>(snapshot ? *snapshot : List<T>());
    if (std::find(list->begin(), list->end(), item) == list->end())
        list->push_back(item);
    snapshot = std::move(list);
}

template <class T>
void removeFrom(Snapshot<T>& snapshot, const std::shared_ptr<T>& item)
{
    if (!snapshot || std::find(snapshot->begin(), snapshot->end(), item) == snapshot->end())
        return;
    auto list = std::make_shared<List<T>>(*snapshot);
    list->erase(std::remove(list->begin(), list->end(), item), list->end());
    snapshot = std::move(list);
}

[[noreturn]] void fatal(const char* what)
{
    KDebug::errorFormat("RunLoop: %s failed (errno %d)", what, errno);
    std::abort();
}

} // namespace

class RunLoopPrivate {
public:
    RunLoopPrivate()
    {
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0)
            fatal("eventfd");
        timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (timerFd < 0)
            fatal("timerfd_create");
    }

    ~RunLoopPrivate()
    {
        close(wakeFd);
        close(timerFd);
    }

    // Sets the timer descriptor to the earliest fire time (mutex held).
    void armLocked()
    {
        int64_t next = timers.empty() ? -1 : timers.begin()->first;
        if (next == armedFor)
            return;
        armedFor = next;
        itimerspec spec{};
        if (next >= 0) {
            // A time of zero would disarm; anything due fires at once.
            int64_t at = std::max<int64_t>(next, 1);
            spec.it_value.tv_sec = at / 1000000000;
            spec.it_value.tv_nsec = at % 1000000000;
        }
        timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void scheduleLocked(const std::shared_ptr<RunLoopTimer>& timer)
    {
        timers.emplace(timer->m_fireTime, timer);
        timer->m_scheduled = true;
        timerCount.store(timers.size(), std::memory_order_release);
        armLocked();
    }

    void unscheduleLocked(const std::shared_ptr<RunLoopTimer>& timer)
    {
        if (!timer->m_scheduled)
            return;
        auto range = timers.equal_range(timer->m_fireTime);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == timer) {
                timers.erase(it);
                timerCount.store(timers.size(), std::memory_order_release);
                // No turn looks at the timers when none is left: disarm now.
                if (timers.empty())
                    armLocked();
                break;
            }
        }
        timer->m_scheduled = false;
    }

    // Fires the timers that are due now, the earliest first. A firing timer
    // is out of the list while its handler runs, so a nested run does not
    // fire it again; a repeating one goes back with its next fire time.
    bool fireTimers()
    {
        if (timerCount.load(std::memory_order_acquire) == 0)
            return false;
        const int64_t now = runLoopNow();
        bool fired = false;
        std::unique_lock<std::mutex> lock(mutex);
        while (!timers.empty() && timers.begin()->first <= now) {
            std::shared_ptr<RunLoopTimer> timer = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            timer->m_scheduled = false;
            if (!timer->m_valid.load())
                continue;
            if (timer->m_interval > 0) {
                // Missed intervals are skipped, not fired in a burst.
                int64_t next = timer->m_fireTime + timer->m_interval;
                if (next <= now)
                    next += ((now - next) / timer->m_interval + 1) * timer->m_interval;
                timer->m_fireTime = next;
            } else {
                timer->m_valid.store(false);
            }
            lock.unlock();
            timer->m_handler();
            fired = true;
            lock.lock();
            if (timer->m_interval > 0 && timer->m_valid.load() && !timer->m_scheduled)
                timers.emplace(timer->m_fireTime, timer), timer->m_scheduled = true;
        }
        timerCount.store(timers.size(), std::memory_order_release);
        armLocked();
        return fired;
    }

    void notify(RunLoopObserver::Activity activity)
    {
        refresh();
        if (!cache.observers || cache.observers->empty())
            return;
        // Held here: a nested run inside a callback may refresh the cache.
        Snapshot<RunLoopObserver> list = cache.observers;
        for (const auto& observer : *list) {
            if (!(observer->m_activities & activity) || observer->m_firing || !observer->m_valid.load())
                continue;
            if (!observer->m_repeats) {
                observer->m_valid.store(false);
                std::lock_guard<std::mutex> lock(mutex);
                removeFrom(observers, observer);
                bumpLocked();
            }
            observer->m_firing = true;
            observer->m_callback(activity);
            observer->m_firing = false;
        }
    }

    // Performs every signalled source once; answers whether any source is
    // signalled again afterwards.
    bool performSources()
    {
        refresh();
        if (!cache.sources || cache.sources->empty())
            return false;
        Snapshot<RunLoopSource> list = cache.sources;
        for (const auto& source : *list) {
            if (!source->m_signalled.load(std::memory_order_relaxed))
                continue;
            if (!source->m_signalled.exchange(false) || !source->m_valid.load())
                continue;
            source->m_perform();
        }
        for (const auto& source : *list) {
            if (source->m_signalled.load() && source->m_valid.load())
                return true;
        }
        return false;
    }

    void dispatch(std::vector<pollfd>& fds, std::vector<std::shared_ptr<RunLoopFdWatch>>& polled)
    {
        if (fds[0].revents)
            drain(wakeFd);
        if (fds[1].revents)
            drain(timerFd);
        for (size_t i = 2; i < fds.size(); ++i) {
            short revents = fds[i].revents;
            if (!revents)
                continue;
            const auto& watch = polled[i - 2];
            if (revents & POLLNVAL) {
                // Closed behind the watch's back: polling it again would spin.
                watch->m_valid.store(false);
                std::lock_guard<std::mutex> lock(mutex);
                removeFrom(watches, watch);
                bumpLocked();
                continue;
            }
            unsigned watched = watch->m_events.load();
            unsigned events = 0;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) && (watched & RunLoopFdWatch::Readable))
                events |= RunLoopFdWatch::Readable;
            if ((revents & (POLLOUT | POLLHUP | POLLERR)) && (watched & RunLoopFdWatch::Writable))
                events |= RunLoopFdWatch::Writable;
            if (!events || watch->m_firing || !watch->m_valid.load())
                continue;
            watch->m_firing = true;
            watch->m_callback(watch->m_fd, events);
            watch->m_firing = false;
        }
    }

    // One read empties an eventfd or a timerfd: both hold a count.
    void drain(int fd)
    {
        uint64_t value;
        while (read(fd, &value, sizeof value) < 0 && errno == EINTR) { }
    }

    std::mutex mutex;
    int wakeFd = -1;
    int timerFd = -1;
    int64_t armedFor = -1;
    std::multimap<int64_t, std::shared_ptr<RunLoopTimer>> timers;
    Snapshot<RunLoopSource> sources;
    Snapshot<RunLoopObserver> observers;
    Snapshot<RunLoopFdWatch> watches;
    // Bumped (mutex held) whenever a list of sources, observers or watches
    // is replaced, so that the loop's thread takes new snapshots only then
    // rather than locking on every turn.
    void bumpLocked() { listsVersion.fetch_add(1, std::memory_order_release); }
    void refresh()
    {
        if (listsVersion.load(std::memory_order_acquire) == cache.version)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        cache.version = listsVersion.load(std::memory_order_relaxed);
        cache.sources = sources;
        cache.observers = observers;
        cache.watches = watches;
    }
    std::atomic<uint64_t> listsVersion{0};
    // The loop's thread only: the snapshots as of cache.version.
    struct {
        uint64_t version = ~uint64_t(0);
        Snapshot<RunLoopSource> sources;
        Snapshot<RunLoopObserver> observers;
        Snapshot<RunLoopFdWatch> watches;
    } cache;
    // Timers in the list, readable without the mutex: a turn with none
    // skips the clock and the lock.
    std::atomic<size_t> timerCount{0};
    std::atomic<bool> stopped{false};
    // A wake-up is written and not yet taken in by a turn: further wake-ups
    // need not write again.
    std::atomic<bool> wakePending{false};
    int depth = 0;
};

std::shared_ptr<RunLoop> RunLoop::current()
{
    thread_local std::shared_ptr<RunLoop> loop(new RunLoop());
    return loop;
}

RunLoop::RunLoop() : m_thread(std::this_thread::get_id()), d(new RunLoopPrivate)
{
}

RunLoop::~RunLoop() = default;

int RunLoop::depth() const
{
    return d->depth;
}

bool RunLoop::hasPendingWork() const
{
    if (d->timerCount.load(std::memory_order_acquire) > 0)
        return true;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->sources)
        return false;
    for (const auto& source : *d->sources) {
        if (source->isSignalled() && source->isValid())
            return true;
    }
    return false;
}

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        addTo(d->sources, source);
        d->bumpLocked();
    }
    if (source->isSignalled())
        wakeUp();
}

void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source)
{
    source->invalidate();
    std::lock_guard<std::mutex> lock(d->mutex);
    removeFrom(d->sources, source);
    d->bumpLocked();
}

void RunLoop::addTimer(const std::shared_ptr<RunLoopTimer>& timer)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!timer->m_valid.load() || timer->m_scheduled)
        return;
    d->scheduleLocked(timer);
}

void RunLoop::removeTimer(const std::shared_ptr<RunLoopTimer>& timer)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    timer->m_valid.store(false);
    d->unscheduleLocked(timer);
}

void RunLoop::addObserver(const std::shared_ptr<RunLoopObserver>& observer)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    addTo(d->observers, observer);
    d->bumpLocked();
}

void RunLoop::removeObserver(const std::shared_ptr<RunLoopObserver>& observer)
{
    observer->invalidate();
    std::lock_guard<std::mutex> lock(d->mutex);
    removeFrom(d->observers, observer);
    d->bumpLocked();
}

void RunLoop::addFdWatch(const std::shared_ptr<RunLoopFdWatch>& watch)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        addTo(d->watches, watch);
        d->bumpLocked();
    }
    if (!isCurrent())
        wakeUp();
}

void RunLoop::removeFdWatch(const std::shared_ptr<RunLoopFdWatch>& watch)
{
    watch->invalidate();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        removeFrom(d->watches, watch);
        d->bumpLocked();
    }
    if (!isCurrent())
        wakeUp();
}

void RunLoop::run()
{
    runUntil(-1);
}

RunLoop::RunResult RunLoop::runFor(int64_t timeout)
{
    return runUntil(runLoopNow() + std::max<int64_t>(timeout, 0));
}

void RunLoop::stop()
{
    d->stopped.store(true);
    wakeUp();
}

void RunLoop::wakeUp()
{
    m_wakeUps.fetch_add(1, std::memory_order_relaxed);
    // The loop clears the flag before it looks at its sources, so a signal
    // made before this is seen by that turn or by the one the write wakes.
    if (d->wakePending.exchange(true, std::memory_order_acq_rel))
        return;
    const uint64_t one = 1;
    writeAll(d->wakeFd, &one, sizeof one);
}

RunLoop::RunResult RunLoop::runUntil(int64_t deadline)
{
    // A loop runs only on its own thread.
    if (!isCurrent())
        return RunResult::Stopped;
    RunLoopPrivate& p = *d;
    ++p.depth;
    p.notify(RunLoopObserver::Entry);

    RunResult result = RunResult::Stopped;
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<RunLoopFdWatch>> polled;
    for (;;) {
        p.wakePending.exchange(false, std::memory_order_seq_cst);
        p.fireTimers();
        bool more = p.performSources();
        if (p.stopped.exchange(false)) {
            result = RunResult::Stopped;
            break;
        }

        int timeout = -1;
        if (more) {
            timeout = 0;
        } else if (deadline >= 0) {
            // Rounded up, so that the deadline has passed when poll returns.
            int64_t left = std::max<int64_t>(deadline - runLoopNow(), 0);
            timeout = int(std::min<int64_t>((left + 999999) / 1000000, 1 << 30));
        }
        // Before the descriptors are gathered: an observer may add watches
        // and timers for this wait (a foreign loop's descriptors and timeout).
        if (timeout != 0)
            p.notify(RunLoopObserver::BeforeWaiting);

        p.refresh();
        Snapshot<RunLoopFdWatch> watches = p.cache.watches;
        fds.clear();
        polled.clear();
        fds.push_back({p.wakeFd, POLLIN, 0});
        fds.push_back({p.timerFd, POLLIN, 0});
        if (watches) {
            for (const auto& watch : *watches) {
                unsigned events = watch->m_events.load();
                if (watch->m_firing || !watch->m_valid.load() || !events)
                    continue;
                short mask = 0;
                if (events & RunLoopFdWatch::Readable)
                    mask |= POLLIN;
                if (events & RunLoopFdWatch::Writable)
                    mask |= POLLOUT;
                fds.push_back({watch->m_fd, mask, 0});
                polled.push_back(watch);
            }
        }

        int ready = poll(fds.data(), fds.size(), timeout);
        if (timeout != 0)
            p.notify(RunLoopObserver::AfterWaiting);
        if (ready > 0)
            p.dispatch(fds, polled);

        if (deadline >= 0 && runLoopNow() >= deadline) {
            result = p.stopped.exchange(false) ? RunResult::Stopped : RunResult::TimedOut;
            break;
        }
    }

    p.notify(RunLoopObserver::Exit);
    --p.depth;
    return result;
}

} // namespace Platform
