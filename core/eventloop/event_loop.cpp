#include "core/eventloop/event_loop.h"

#include "core/eventloop/platform/runloop.h"
#include "core/eventloop/platform/thread_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <unordered_map>

namespace {

thread_local EventLoop* tCurrentLoop = nullptr;
std::atomic<EventLoop*> sMainLoop{nullptr};
std::atomic<std::thread::id> sFrameThread{std::thread::id()};
std::atomic<EventLoop*> sBackgroundLoop{nullptr};

constexpr int64_t kNsPerMs = 1000000;

// Takes a mutex that is held only for a few instructions at a time (posting
// and taking the queue): a short spin first, so that a poster and the loop's
// thread meeting there do not put each other to sleep in the kernel and pay
// a system call to wake again.
void lockSoon(std::mutex& mutex)
{
    for (int i = 0; i < 100; ++i) {
        if (mutex.try_lock())
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    mutex.lock();
}

// A posted closure on its way to a loop's thread. The closure lives in raw
// storage: cached nodes hold none, and a post move-constructs it in place.
struct PostNode {
    alignas(EventLoop::Closure) unsigned char storage[sizeof(EventLoop::Closure)];
    PostNode* next;

    EventLoop::Closure& closure() { return *std::launder(reinterpret_cast<EventLoop::Closure*>(storage)); }
};

// Nodes are recycled rather than freed: a node is allocated by the posting
// thread and finished with by the loop's thread, and handing memory across
// threads through malloc costs more than the rest of a post. Each thread
// gathers the nodes it finished with and hands every few dozen on to a
// shared spare list; a posting thread with none left takes that list whole.
// The list is only pushed onto and exchanged whole, never popped, so no
// node is taken twice.
struct NodeCache {
    PostNode* free; // taken from the spare list, for posting
    PostNode* gathered; // finished with here, to hand on
    PostNode* gatheredTail;
    size_t gatheredCount;
    bool gone; // the thread is ending: nodes are freed, not cached
};
// Plain data, so that reaching it costs no initialisation check; the reaper
// frees the cache when the thread ends and is touched only on rare paths.
thread_local NodeCache tNodes;
struct NodeReaper {
    bool armed = false;
    ~NodeReaper();
};
thread_local NodeReaper tReaper;
std::atomic<PostNode*> sSpareNodes{nullptr};
constexpr size_t kHandOnNodes = 64;

void deleteNodes(PostNode* node)
{
    while (node) {
        PostNode* next = node->next;
        delete node;
        node = next;
    }
}

NodeReaper::~NodeReaper()
{
    tNodes.gone = true;
    deleteNodes(tNodes.free);
    deleteNodes(tNodes.gathered);
    tNodes.free = tNodes.gathered = tNodes.gatheredTail = nullptr;
}

PostNode* newNode(EventLoop::Closure&& closure)
{
    PostNode* node = nullptr;
    NodeCache& c = tNodes;
    if (!c.gone) {
        if (c.gathered) {
            node = c.gathered;
            c.gathered = node->next;
            if (!c.gathered)
                c.gatheredTail = nullptr;
            --c.gatheredCount;
        } else {
            if (!c.free) {
                c.free = sSpareNodes.exchange(nullptr, std::memory_order_acquire);
                if (c.free)
                    tReaper.armed = true;
            }
            node = c.free;
            if (node)
                c.free = node->next;
        }
    }
    if (!node)
        node = new PostNode;
    new (node->storage) EventLoop::Closure(std::move(closure));
    node->next = nullptr;
    return node;
}

// The closure must be gone already.
void recycleNode(PostNode* node)
{
    NodeCache& c = tNodes;
    if (c.gone) {
        delete node;
        return;
    }
    if (!c.gatheredCount)
        tReaper.armed = true;
    node->next = c.gathered;
    c.gathered = node;
    if (!c.gatheredTail)
        c.gatheredTail = node;
    if (++c.gatheredCount < kHandOnNodes)
        return;
    PostNode* top = sSpareNodes.load(std::memory_order_relaxed);
    do {
        c.gatheredTail->next = top;
    } while (!sSpareNodes.compare_exchange_weak(top, c.gathered, std::memory_order_release, std::memory_order_relaxed));
    c.gathered = nullptr;
    c.gatheredTail = nullptr;
    c.gatheredCount = 0;
}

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

    // The head of `incoming` when it is empty and no pass is due; posting
    // onto it wakes the loop.
    static PostNode* idle() { return reinterpret_cast<PostNode*>(uintptr_t(1)); }

    // Mutex held: makes a pass run soon.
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

    // Any thread: pushes onto `incoming` without a lock; answers whether
    // the queue was empty with no pass due, so that the caller wakes it.
    bool push(Closure&& closure)
    {
        PostNode* node = newNode(std::move(closure));
        PostNode* head = incoming.load(std::memory_order_relaxed);
        do {
            node->next = head == idle() ? nullptr : head;
        } while (!incoming.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
        return head == idle();
    }

    // Destroys the closures of a list and recycles its nodes.
    static void destroyNodes(PostNode* node)
    {
        while (node && node != idle()) {
            PostNode* next = node->next;
            node->closure().~Closure();
            recycleNode(node);
            node = next;
        }
    }

    bool hasIncoming() const
    {
        PostNode* head = incoming.load(std::memory_order_acquire);
        return head && head != idle();
    }

    // The loop's thread: closures are waiting, taken or not.
    bool hasQueued() const { return batch || hasIncoming(); }

    // Loop's thread: runs closures one at a time, outside the mutex, until
    // the queue is empty or held. Posts go onto a lock-free list that this
    // thread takes whole (under the mutex, where pause and clear meet it);
    // the taken batch is still queue: a pause or a clear from anywhere is
    // seen before the next closure, a nested run of the run loop goes on
    // with it, and it is destroyed with the loop.
    void runQueued()
    {
        for (;;) {
            if (!batch || interruptions.load(std::memory_order_acquire) != seenInterruptions) {
                PostNode* dropped = nullptr;
                PostNode* taken = nullptr;
                bool done = false;
                lockSoon(mutex);
                {
                    std::unique_lock<std::mutex> lock(mutex, std::adopt_lock);
                    seenInterruptions = interruptions.load(std::memory_order_relaxed);
                    if (clears != batchClears) {
                        batchClears = clears;
                        dropped = batch;
                        batch = nullptr;
                    }
                    if (hold && hold->held) {
                        if (hold->requested != hold->acknowledged) {
                            hold->acknowledged = hold->requested;
                            condition.notify_all();
                        }
                        if (source)
                            source->clearSignal();
                        // Resume wakes the loop when anything is left.
                        heldPass = batch || !retire();
                        done = true;
                    } else if (!batch) {
                        taken = takeLocked();
                        done = !taken;
                    }
                }
                // Closures cleared away are destroyed outside the mutex.
                destroyNodes(dropped);
                // Newest first on the list, and the batch is empty: reversed,
                // it stands in posting order.
                while (taken) {
                    PostNode* next = taken->next;
                    taken->next = batch;
                    batch = taken;
                    taken = next;
                }
                if (done)
                    return;
                continue;
            }
            PostNode* node = batch;
            batch = node->next;
            // The last closure taken: with nothing posted since, the queue
            // is empty while it runs, so that a post from it wakes the loop.
            if (!batch)
                retire();
            // Keeps the source signalled while closures wait, so that a
            // nested run of the run loop inside this closure goes on with
            // the queue.
            if (source && !source->isSignalled() && hasQueued())
                source->signal();
            // Run in place: the node is off the batch already.
            node->closure()();
            node->closure().~Closure();
            recycleNode(node);
        }
    }

    // Mutex held, batch empty: takes what was posted, or, with nothing
    // posted, marks the queue idle (the next post wakes the loop) and
    // answers null.
    PostNode* takeLocked()
    {
        PostNode* head = incoming.load(std::memory_order_acquire);
        for (;;) {
            if (head == idle()) {
                // Retired already; a post after this signals again.
                if (source && source->isSignalled())
                    source->clearSignal();
                return nullptr;
            }
            if (head) {
                if (incoming.compare_exchange_weak(head, nullptr, std::memory_order_acquire))
                    return head;
                continue;
            }
            if (retire())
                return nullptr;
            head = incoming.load(std::memory_order_acquire);
        }
    }

    // Marks an empty queue idle; false when something was posted. Called
    // on the loop's thread only; the mutex need not be held.
    bool retire()
    {
        // The signal goes first: a post that finds the queue idle signals
        // again.
        if (source && source->isSignalled())
            source->clearSignal();
        PostNode* head = incoming.load(std::memory_order_acquire);
        if (head == idle())
            return true;
        if (head)
            return false;
        return incoming.compare_exchange_strong(head, idle(), std::memory_order_acq_rel);
    }

    // Mutex held: the loop's thread looks at the mutex before its next
    // closure (a pause or a clear).
    void interruptLocked() { interruptions.fetch_add(1, std::memory_order_release); }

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
    // Posted closures, newest first; idle() when empty with no pass due,
    // null when empty while a pass is due or under way.
    std::atomic<PostNode*> incoming{idle()};
    // A pass stopped by a hold left closures behind (mutex).
    bool heldPass = false;
    // Bumped by pause and clear (mutex held); clear also bumps clears.
    std::atomic<uint64_t> interruptions{0};
    uint64_t clears = 0;
    // The loop's thread only: closures taken and not run yet, and the
    // counts seen when they were taken.
    PostNode* batch = nullptr;
    uint64_t seenInterruptions = 0;
    uint64_t batchClears = 0;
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
    PostNode* incoming = nullptr;
    PostNode* batch = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        timers.swap(d->timers);
        incoming = d->incoming.exchange(Private::idle());
        std::swap(batch, d->batch);
    }
    for (auto& entry : timers)
        d->runLoop->removeTimer(entry.second.timer);
    if (d->source)
        d->runLoop->removeSource(d->source);
    if (tCurrentLoop == this)
        tCurrentLoop = nullptr;
    // Queued closures are destroyed without being run, outside the mutex
    // (their captures may post elsewhere as they go).
    Private::destroyNodes(batch);
    Private::destroyNodes(incoming);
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
    if (d->hasQueued() || d->hasWaitingPause())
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
    if (d->push(std::move(closure))) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->wake();
    }
}

void EventLoop::post(void (*function)(void*), void* data)
{
    if (!function)
        return;
    post([function, data] { function(data); });
}

void EventLoop::clear()
{
    PostNode* incoming = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Idle, so that the next post wakes the loop whatever pass was due.
        incoming = d->incoming.exchange(Private::idle(), std::memory_order_acq_rel);
        // The batch the loop's thread holds goes too, before its next closure.
        d->clears += 1;
        d->interruptLocked();
    }
    Private::destroyNodes(incoming);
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
            if (d->hasQueued()) {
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
    d->interruptLocked();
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
    if (d->hold->held && (d->heldPass || d->hasIncoming()))
        d->wake();
    d->heldPass = false;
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
