#include "core/eventloop/event_loop.h"

#include "core/eventloop/platform/runloop.h"
#include "core/eventloop/platform/thread_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <unordered_map>

namespace {

thread_local EventLoop* tCurrentLoop = nullptr;
std::atomic<EventLoop*> sMainLoop{nullptr};
std::atomic<std::thread::id> sFrameThread{std::thread::id()};
std::atomic<EventLoop*> sBackgroundLoop{nullptr};

constexpr int64_t kNsPerMs = 1000000;

} // namespace

delegate<void()> EventLoop::aboutToQuit;

class EventLoop::Private {
public:
    enum Flag : unsigned {
        QuitRequested = 1,
        Finished = 2,
    };

    struct Hold {
        bool held = false;
        uint64_t counter = 1;
        uint64_t requested = 0;
        uint64_t acknowledged = 0;
    };

    struct TimerRecord {
        int64_t id = -1;
        std::shared_ptr<Platform::RunLoopTimer> timer;
    };

    explicit Private(EventLoop* owner) : owner(owner) { }

    // Mutex held.
    void attach(Kind boundKind)
    {
        thread.store(std::this_thread::get_id());
        kind.store(boundKind);
        if (boundKind == Blocking)
            return;
        if (boundKind == RunLoop)
            tCurrentLoop = owner;
        runLoop = Platform::RunLoop::current();
        source = std::make_shared<Platform::RunLoopSource>([this] { runQueued(); });
        runLoop->addSource(source);
    }

    // Mutex held.
    void wake()
    {
        switch (kind.load()) {
        case Unbound:
            break;
        case Blocking:
            condition.notify_all();
            break;
        default:
            source->signal();
            runLoop->wakeUp();
            break;
        }
    }

    // One pass over the queue: closures run one at a time, outside the
    // mutex, until the queue is empty or held.
    void runQueued()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (hold && hold->held) {
                if (hold->requested != hold->acknowledged) {
                    hold->acknowledged = hold->requested;
                    condition.notify_all();
                }
                settleLocked();
                return;
            }
            if (queue.empty()) {
                settleLocked();
                return;
            }
            Closure closure = std::move(queue.front());
            queue.pop_front();
            bool remained = !queue.empty();
            // Keeps the source signalled while closures wait, so that a
            // nested run of the run loop inside this closure goes on with
            // the queue.
            if (remained && source)
                source->signal();
            lock.unlock();
            closure();
            closure = nullptr;
            if (!remained)
                return;
            lock.lock();
        }
    }

    // Mutex held, queue empty or held: nothing is left for the source to do
    // until the next post from empty (or resume) signals it again.
    void settleLocked()
    {
        if (source && source->isSignalled())
            source->clearSignal();
    }

    bool hasWaitingPause() const { return hold && hold->held && hold->requested != hold->acknowledged; }

    bool startThread(Kind threadKind, Closure start, Closure finish);

    bool onBoundThread() const { return thread.load() == std::this_thread::get_id(); }

    EventLoop* owner;
    std::atomic<std::thread::id> thread{std::thread::id()};
    std::atomic<bool> running{false};
    std::atomic<int32_t> kind{Unbound};
    uint64_t nextTimerId = 1;
    std::shared_ptr<Platform::RunLoop> runLoop;
    std::shared_ptr<Platform::RunLoopSource> source;
    std::unordered_map<uint64_t, TimerRecord> timers;
    unsigned flags = 0;
    bool threadStarted = false; // a thread of its own was started for the loop
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_ptr<Hold> hold;
    std::deque<Closure> queue;
};

EventLoop::EventLoop(Kind kind) : d(new Private(this))
{
    if (kind != Unbound) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->attach(kind);
    }
}

EventLoop::~EventLoop()
{
    if (d->running.load())
        quit(true);

    std::unordered_map<uint64_t, Private::TimerRecord> timers;
    std::deque<Closure> queue;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        timers.swap(d->timers);
        queue.swap(d->queue);
    }
    for (auto& entry : timers)
        d->runLoop->removeTimer(entry.second.timer);
    if (d->source)
        d->runLoop->removeSource(d->source);
    if (tCurrentLoop == this)
        tCurrentLoop = nullptr;
    // Queued closures are destroyed without being run, outside the mutex
    // (their captures may post elsewhere as they go).
    queue.clear();
    delete d;
}

void EventLoop::bindToCurrentThread(Kind kind)
{
    if (kind == Unbound)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->kind.load() != Unbound)
        return;
    d->attach(kind);
    // Closures posted while unbound, or a pause waiting for its
    // acknowledgement, need a pass as soon as the thread drives the loop.
    if (!d->queue.empty() || d->hasWaitingPause())
        d->wake();
}

EventLoop::Kind EventLoop::kind() const
{
    return Kind(d->kind.load());
}

bool EventLoop::isRunning() const
{
    return d->running.load();
}

void EventLoop::setRunning(bool running)
{
    d->running.store(running);
}

bool EventLoop::isCurrentThread() const
{
    return d->onBoundThread();
}

void EventLoop::post(Closure closure)
{
    if (!closure)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    bool wasEmpty = d->queue.empty();
    d->queue.push_back(std::move(closure));
    if (wasEmpty)
        d->wake();
}

void EventLoop::post(void (*function)(void*), void* data)
{
    if (!function)
        return;
    post([function, data] { function(data); });
}

void EventLoop::clear()
{
    std::deque<Closure> queue;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        queue.swap(d->queue);
    }
}

void EventLoop::postDelayed(unsigned ms, Closure closure)
{
    std::shared_ptr<Platform::RunLoop> runLoop;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        runLoop = d->runLoop;
    }
    if (!runLoop || !closure)
        return;
    runLoop->addTimer(std::make_shared<Platform::RunLoopTimer>(
        Platform::runLoopNow() + int64_t(ms) * kNsPerMs, 0, std::move(closure)));
}

uint64_t EventLoop::startTimer(unsigned ms, Closure closure)
{
    std::shared_ptr<Platform::RunLoop> runLoop;
    Private::TimerRecord record;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->runLoop || !closure)
            return 0;
        runLoop = d->runLoop;
        record.id = int64_t(d->nextTimerId++);
        int64_t interval = int64_t(ms) * kNsPerMs;
        record.timer =
            std::make_shared<Platform::RunLoopTimer>(Platform::runLoopNow() + interval, interval, std::move(closure));
        d->timers.emplace(uint64_t(record.id), record);
    }
    runLoop->addTimer(record.timer);
    return uint64_t(record.id);
}

void EventLoop::stopTimer(uint64_t id)
{
    std::shared_ptr<Platform::RunLoopTimer> timer;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto it = d->timers.find(id);
        if (it == d->timers.end())
            return;
        timer = std::move(it->second.timer);
        d->timers.erase(it);
    }
    d->runLoop->removeTimer(timer);
}

void EventLoop::exec()
{
    // Only the bound thread runs the loop.
    if (!d->onBoundThread())
        return;
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->flags & Private::QuitRequested) {
        d->flags |= Private::Finished;
        d->condition.notify_all();
        return;
    }
    switch (d->kind.load()) {
    case RunLoop: {
        // The mutex stays held from the quit test until the run loop is
        // entered: a racing quit is seen above or reaches a running loop.
        auto entered = std::make_shared<Platform::RunLoopObserver>(
            Platform::RunLoopObserver::Entry, false, [&lock](Platform::RunLoopObserver::Activity) { lock.unlock(); });
        std::shared_ptr<Platform::RunLoop> runLoop = d->runLoop;
        runLoop->addObserver(entered);
        runLoop->run();
        runLoop->removeObserver(entered);
        if (!lock.owns_lock())
            lock.lock();
        d->flags |= Private::Finished;
        d->condition.notify_all();
        return;
    }
    case Blocking:
        for (;;) {
            if (d->flags & Private::QuitRequested)
                break;
            if (d->hold && d->hold->held) {
                // Held: acknowledge a waiting pause, then sleep until resumed.
                if (d->hold->requested != d->hold->acknowledged) {
                    d->hold->acknowledged = d->hold->requested;
                    d->condition.notify_all();
                }
                d->condition.wait(lock);
                continue;
            }
            if (!d->queue.empty()) {
                lock.unlock();
                d->runQueued();
                lock.lock();
                continue;
            }
            d->condition.wait(lock);
        }
        d->flags |= Private::Finished;
        d->condition.notify_all();
        return;
    default:
        return;
    }
}

void EventLoop::quit(bool wait)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->flags |= Private::QuitRequested;
    Kind kind = Kind(d->kind.load());
    if (kind == RunLoop)
        d->runLoop->stop();
    d->condition.notify_all();
    // Nobody runs exec for an attached loop, and waiting on the loop's own
    // thread would never end.
    if (!wait || kind == Attached || d->onBoundThread())
        return;
    d->condition.wait(lock, [this] { return (d->flags & Private::Finished) != 0; });
}

void EventLoop::pause(bool wait)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (!d->hold)
        d->hold = std::make_unique<Private::Hold>();
    Private::Hold& hold = *d->hold;
    hold.held = true;
    hold.requested = hold.counter;
    hold.counter += 1;
    if (!wait || d->onBoundThread())
        return;
    d->wake();
    d->condition.wait(lock, [&] { return !hold.held || hold.acknowledged >= hold.requested; });
}

void EventLoop::resume()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->hold)
        return;
    if (d->hold->held && !d->queue.empty())
        d->wake();
    d->hold->held = false;
}

bool EventLoop::Private::startThread(Kind threadKind, Closure start, Closure finish)
{
    {
        // One thread per loop, and only for a loop that is not bound yet.
        std::lock_guard<std::mutex> lock(mutex);
        if (threadStarted || kind.load() != Unbound)
            return false;
        threadStarted = true;
    }
    try {
        std::thread([loop = owner, threadKind, start = std::move(start), finish = std::move(finish)] {
            loop->bindToCurrentThread(threadKind);
            if (start)
                start();
            loop->exec();
            // The loop may be gone once exec has returned.
            tCurrentLoop = nullptr;
            if (finish)
                finish();
        }).detach();
        return true;
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        threadStarted = false;
        return false;
    }
}

bool EventLoop::startThread(Closure start, Closure finish)
{
    return d->startThread(Blocking, std::move(start), std::move(finish));
}

bool EventLoop::startRunLoopThread(Closure start, Closure finish)
{
    return d->startThread(RunLoop, std::move(start), std::move(finish));
}

void EventLoop::initMainLoop()
{
    if (sMainLoop.load())
        return;
    auto* loop = new EventLoop(Attached);
    sMainLoop.store(loop);
    tCurrentLoop = loop;
}

EventLoop* EventLoop::mainLoop()
{
    return sMainLoop.load(std::memory_order_acquire);
}

EventLoop* EventLoop::current()
{
    return isMainThread() ? mainLoop() : tCurrentLoop;
}

bool EventLoop::isMainThread()
{
    std::thread::id self = std::this_thread::get_id();
    if (sFrameThread.load(std::memory_order_relaxed) == self)
        return true;
    EventLoop* main = mainLoop();
    return main && main->d->thread.load() == self;
}

void EventLoop::registerFrameThread()
{
    sFrameThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

EventLoop* EventLoop::backgroundLoop()
{
    EventLoop* loop = sBackgroundLoop.load(std::memory_order_acquire);
    if (loop)
        return loop;
    std::lock_guard<std::mutex> lock(globalMutex());
    loop = sBackgroundLoop.load(std::memory_order_acquire);
    if (!loop) {
        loop = new EventLoop(Unbound);
        // Published once its thread has bound it, so that timers and delayed
        // posts work from the first call on.
        auto bound = std::make_shared<std::promise<void>>();
        std::future<void> ready = bound->get_future();
        if (loop->startRunLoopThread([bound] { bound->set_value(); }))
            ready.wait();
        sBackgroundLoop.exchange(loop);
    }
    return loop;
}

std::mutex& EventLoop::globalMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

void EventLoop::runAsync(Closure closure)
{
    if (closure)
        Platform::ThreadPool::global().dispatch(std::move(closure));
}

std::thread::id EventLoop::nativeThread()
{
    if (isMainThread()) {
        if (EventLoop* main = mainLoop())
            return main->d->thread.load();
    }
    return std::this_thread::get_id();
}

Platform::RunLoop* EventLoop::nativeRunLoop()
{
    if (isMainThread()) {
        if (EventLoop* main = mainLoop())
            return main->d->runLoop.get();
    }
    return Platform::RunLoop::current().get();
}

void EventLoop::terminateApplication()
{
    EventLoop* main = mainLoop();
    if (main && !isMainThread()) {
        main->post([] { terminateApplication(); });
        return;
    }
    static std::atomic<bool> emitted{false};
    if (!emitted.exchange(true))
        aboutToQuit.emit();
    if (main) {
        main->quit();
        main->d->runLoop->stop();
    }
}
