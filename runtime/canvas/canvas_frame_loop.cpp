// The canvas's frame loop: the clock, the per-frame callbacks, the frame task
// and the timed events of a tick.

#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"

#include "core/eventloop/event_loop.h"
#include "core/log/kdebug.h"
#include "runtime/items/item.h"

#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <utility>

namespace {

int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::atomic<Canvas::HostClock> g_hostClock{nullptr};
Canvas::TextureWork g_textureWork;
std::atomic<bool> g_frameTiming{false};
Canvas::PacketSink g_packetSink = nullptr;

// The clock in whole milliseconds, truncated toward zero and held inside
// int32 (NaN gives 0). A millionth of a millisecond is added first so that a
// clock made of 16 ms steps, whose binary sum may fall a hair short, lands on
// its whole millisecond.
int32_t toMilliseconds(double seconds)
{
    const double ms = seconds * 1000 + (seconds >= 0 ? 1e-6 : -1e-6);
    if (!(ms == ms))
        return 0;
    if (ms >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (ms <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(ms);
}

void holdCompleted(Ruda::TaskVoid::Private*& held)
{
    Ruda::TaskVoid done = Ruda::TaskVoid::completed();
    held = done.privatePart();
    held->retain();
}

} // namespace

CanvasFrameLoop::CanvasFrameLoop()
{
    holdCompleted(frameTask);
}

CanvasFrameLoop::~CanvasFrameLoop()
{
    if (frameTask)
        frameTask->release();
}

CanvasFrameLoop& Canvas::frameLoop() const
{
    if (!m_loop)
        m_loop = {new CanvasFrameLoop, [](CanvasFrameLoop* loop) { delete loop; }};
    return *m_loop;
}

// --- host clock and hooks ---

void Canvas::setHostClock(HostClock clock)
{
    g_hostClock.store(clock);
}

int64_t Canvas::hostNowNs()
{
    HostClock clock = g_hostClock.load(std::memory_order_relaxed);
    return clock ? clock() : monotonicNs();
}

void Canvas::setTextureWork(const TextureWork& work)
{
    g_textureWork = work;
}

void Canvas::setFrameTimingEnabled(bool on)
{
    g_frameTiming.store(on);
}

bool Canvas::frameTimingEnabled()
{
    return g_frameTiming.load();
}

void Canvas::setPreviewPacketSink(PacketSink sink)
{
    g_packetSink = sink;
}

void Canvas::sendPreviewPacket(int32_t type, const uint8_t* bytes, size_t size)
{
    if (g_packetSink) {
        g_packetSink(type, bytes, size);
        return;
    }
    static bool logged = false;
    if (!std::exchange(logged, true))
        KDebug() << "Canvas: no preview link in this build; packet " << type << " and those after it are dropped\n";
}

// --- the clock ---

void Canvas::setTimeScale(double scale)
{
    CanvasFrameLoop& loop = frameLoop();
    if (!std::isfinite(scale) || scale <= 0) {
        KDebug() << "Canvas: time scale " << scale << " refused (it must be a positive number)\n";
        return;
    }
    if (loop.clockOffset != -1.0)
        loop.clockOffset = loop.clock / loop.timeScale + loop.clockOffset - loop.clock / scale;
    loop.timeScale = scale;
}

double Canvas::timeScale() const
{
    return frameLoop().timeScale;
}

int Canvas::pauseMode() const
{
    return frameLoop().pauseMode;
}

double Canvas::clock() const
{
    return frameLoop().clock;
}

int64_t Canvas::frameTimeNs() const
{
    return int64_t(frameLoop().msClock) * 1000000;
}

const Canvas::FrameStatistics& Canvas::frameStatistics() const
{
    return frameLoop().statistics;
}

void Canvas::resetFrameStatistics()
{
    CanvasFrameLoop& loop = frameLoop();
    const int64_t stamp = loop.statistics.tickStamp;
    loop.statistics = FrameStatistics();
    loop.statistics.tickStamp = stamp;
}

// --- one tick ---

void Canvas::advance(bool stepping, double seconds)
{
    CanvasFrameLoop& loop = frameLoop();
    if (loop.advancing) {
        KDebug() << "Canvas: advance called from inside a tick; ignored\n";
        return;
    }
    loop.advancing = true;
    if (!std::isfinite(seconds)) {
        KDebug() << "Canvas: host time " << seconds << " is not a number; the clock stands this tick\n";
        seconds = loop.clockOffset == -1.0 ? 0 : loop.clock / loop.timeScale + loop.clockOffset;
    }
    m_lastScriptTime = std::exchange(m_scriptTime, 0);

    // 1-2. The clock and its statistics.
    const double before = loop.clock;
    // Paused, the clock stands also when stepping.
    if (loop.clockOffset == -1.0) {
        loop.clockOffset = seconds;
        loop.clock = 0;
    } else if (loop.pauseMode == 1) {
        loop.clockOffset = seconds - before / loop.timeScale;
    } else if (stepping) {
        loop.clock = before + 0.016;
        loop.clockOffset = seconds - loop.clock / loop.timeScale;
    } else {
        loop.clock = (seconds - loop.clockOffset) * loop.timeScale;
    }
    const int64_t tickStart = hostNowNs();
    if (loop.statistics.tickStamp)
        loop.statistics.intervalNs = tickStart - loop.statistics.tickStamp;
    loop.statistics.tickStamp = tickStart;
    loop.statistics.clockStep = loop.clock - before;

    // 4. Polish, after the safe areas reach the items.
    m_dirty &= ~unsigned(Root::DirtySafeAreas);
    for (size_t i = 0; i < m_roots.size(); ++i) {
        if (m_roots[i]->dirtyFlags() & Root::DirtySafeAreas)
            m_roots[i]->updateSafeAreas();
    }
    Object::flushPolish();

    // The pointer's hover follows what moved under it, and a running drag
    // its targets, front to back; a handler may close roots on the way.
    {
        std::vector<std::pair<Root*, std::weak_ptr<int>>> roots;
        forEachRoot([&](Root* root) { roots.emplace_back(root, root->m_alive); });
        for (const auto& [root, alive] : roots) {
            if (!alive.expired() && root->mouseInside() && (root->dirtyFlags() & Root::DirtyRepaint))
                updateHover(root);
            if (!alive.expired() && dragRunning(root))
                dragMove(root, root->input().dragPosition);
        }
    }

    // 5-6. Texture work (the loader installs it): the last-use stamps of the
    // textures the roots' last frames used, then the loader's tick.
    const TextureWork work = g_textureWork;
    const int64_t textureTime = hostNowNs();
    if (work.stamp) {
        for (size_t i = 0; i < m_roots.size(); ++i) {
            for (const void* texture : m_roots[i]->usedTextures())
                work.stamp(texture, textureTime);
        }
    }
    if (work.tick)
        work.tick(textureTime);

    // 7. The per-frame callbacks.
    if (loop.pauseMode == 0)
        runAnimations();

    // 8-9. The frame task, then polish again.
    loop.frameTaskStampMs = hostNowNs() / 1000000;
    loop.frameTaskStamped = true;
    completeFrameTask();
    Object::flushPolish();

    // 10-11. Collection and the release of textures no frame uses.
    const int64_t tail = hostNowNs();
    GC::collect();
    if (work.purge)
        work.purge(0);

    // 12-13. The tick's timed event and the tail statistic.
    Root::TimedEvent event;
    event.kind = 1;
    event.start = tickStart;
    event.duration = hostNowNs() - tickStart;
    Root::recordTimedEvent(0, event);
    loop.statistics.tailNs = hostNowNs() - tail;
    loop.advancing = false;
}

void Canvas::runAnimations()
{
    CanvasFrameLoop& loop = frameLoop();
    if (loop.walking)
        return; // a callback asked for another walk: this one goes on
    loop.walking = true;
    const int64_t walkStart = hostNowNs();
    int64_t windowStart = walkStart;
    loop.msClock = toMilliseconds(loop.clock);
    const int32_t now = loop.msClock;

    std::vector<CanvasFrameLoop::Entry>& list = loop.entries;
    // Entries started during this walk are called by it too, up to a bound:
    // a callback that starts another every time would keep the walk going.
    ++loop.walkSerial;
    int startedCalls = 0;
    static bool capLogged = false;
    // Entries that leave lose their callback and stay in place until the
    // walk ends, so the list keeps its order by id while callbacks stop
    // others; callbacks may start entries (appended behind the walk), and
    // the list may move meanwhile: each entry is read again by index.
    bool removed = false;
    for (size_t i = 0; i < list.size(); ++i) {
        CanvasFrameLoop::Entry& entry = list[i];
        if (!entry.callback) {
            removed = true;
            continue; // stopped: already out of `live`
        }
        if (entry.startedInWalk == loop.walkSerial) {
            if (startedCalls >= Canvas::MaxStartedPerRun) {
                if (!capLogged) {
                    capLogged = true;
                    KDebug() << "Canvas: more than " << Canvas::MaxStartedPerRun
                             << " callbacks started during one tick; the rest run next tick\n";
                }
                break;
            }
            ++startedCalls;
        }
        if (entry.startMs == -1)
            entry.startMs = now;
        const int32_t start = entry.startMs;
        const double elapsed = double(int64_t(now) - int64_t(start));
        const Canvas::FrameCallback callback = entry.callback;
        void* const data = entry.data;
        bool done = entry.finished;
        loop.callingId = entry.id;
        loop.callingDone = &done;
        const FrameResult result = callback(FramePhase::Tick, elapsed, double(start), &done, data);
        loop.callingId = 0;
        loop.callingDone = nullptr;
        CanvasFrameLoop::Entry& after = list[i];
        after.finished = after.finished || done;
        if (result != FrameResult::KeepRunning) {
            // Finished: the entry leaves the list, and is told so unless it
            // was stopped or finished meanwhile.
            removed = true;
            if (after.callback) {
                loop.forget(after);
                after.callback = nullptr;
                after.data = nullptr;
                if (!after.finished) {
                    after.finished = true;
                    bool removedDone = false;
                    callback(FramePhase::Removed, 0, 0, &removedDone, data);
                }
            }
        }
        // The clock is read every 64 entries: reading it for each one cost
        // as much as a simple callback.
        if ((i & 63) != 63)
            continue;
        const int64_t t = hostNowNs();
        if (t - windowStart >= 100000000) {
            // A long walk stays observable: the running total of its
            // 100 ms windows.
            loop.statistics.reportedMs += (t - windowStart) / 1000000;
            windowStart = t;
        }
    }
    // Entries not reached (the cap above) keep their order; the stopped ones
    // go, wherever they are.
    if (removed)
        std::erase_if(list, [](const CanvasFrameLoop::Entry& entry) { return !entry.callback; });
    const int64_t walkEnd = hostNowNs();
    if (walkEnd - windowStart >= 100000000)
        loop.statistics.reportedMs += (walkEnd - windowStart) / 1000000;
    loop.statistics.animationNs += walkEnd - walkStart;
    loop.walking = false;
}

void Canvas::completeFrameTask()
{
    CanvasFrameLoop& loop = frameLoop();
    Ruda::TaskVoid::Private* old = std::exchange(loop.frameTask, nullptr);
    holdCompleted(loop.frameTask);
    if (old) {
        if (!old->done)
            old->complete();
        old->release();
    }
}

Ruda::TaskVoid Canvas::frameTask()
{
    CanvasFrameLoop& loop = frameLoop();
    if (loop.frameTask->done) {
        const int64_t nowMs = hostNowNs() / 1000000;
        if (!loop.frameTaskStamped || nowMs - loop.frameTaskStampMs > 12) {
            Ruda::TaskVoid pending;
            loop.frameTask->release();
            loop.frameTask = pending.privatePart();
            loop.frameTask->retain();
        }
    }
    return Ruda::TaskVoid::fromPrivate(loop.frameTask);
}

bool Canvas::idleRequested() const
{
    const CanvasFrameLoop& loop = frameLoop();
    return loop.frameTask && !loop.frameTask->done;
}

// --- callbacks ---

void Canvas::startAnimation(FrameCallback callback, void* data)
{
    CanvasFrameLoop& loop = frameLoop();
    CanvasFrameLoop::Entry entry;
    entry.callback = callback;
    entry.data = data;
    entry.startMs = loop.msClock;
    entry.id = loop.nextId++;
    if (loop.walking)
        entry.startedInWalk = loop.walkSerial;
    if (callback)
        loop.live[{callback, data}].push_back(entry.id);
    loop.entries.push_back(entry);
}

void Canvas::startAnimationAtNextRun(FrameCallback callback, void* data)
{
    startAnimation(callback, data);
    frameLoop().entries.back().startMs = -1;
}

void CanvasFrameLoop::forget(const Entry& entry)
{
    auto it = live.find({entry.callback, entry.data});
    if (it == live.end())
        return;
    std::vector<uint64_t>& same = it->second;
    for (size_t k = 0; k < same.size(); ++k) {
        if (same[k] == entry.id) {
            same.erase(same.begin() + std::ptrdiff_t(k));
            break;
        }
    }
    if (same.empty())
        live.erase(it);
}

CanvasFrameLoop::Entry* CanvasFrameLoop::find(uint64_t id)
{
    auto it = std::lower_bound(
        entries.begin(), entries.end(), id, [](const Entry& entry, uint64_t key) { return entry.id < key; });
    return it != entries.end() && it->id == id ? &*it : nullptr;
}

void Canvas::stopAnimation(FrameCallback callback, void* data)
{
    // The first live entry of this callback and data, in registration order.
    CanvasFrameLoop& loop = frameLoop();
    auto it = loop.live.find({callback, data});
    if (it == loop.live.end())
        return;
    CanvasFrameLoop::Entry* entry = loop.find(it->second.front());
    if (!entry) {
        KDebug() << "Canvas: a live frame callback is missing from the frame loop\n";
        it->second.erase(it->second.begin());
        if (it->second.empty())
            loop.live.erase(it);
        return;
    }
    loop.forget(*entry);
    if (entry->id == loop.callingId && loop.callingDone)
        *loop.callingDone = true; // the running callback sees it through its flag
    entry->callback = nullptr;
    entry->data = nullptr;
    entry->finished = true;
}

size_t Canvas::frameCallbackCount() const
{
    size_t live = 0;
    for (const CanvasFrameLoop::Entry& entry : frameLoop().entries)
        live += entry.callback ? 1 : 0;
    return live;
}

// --- timed events ---

Canvas::Root::TimedEvent::Scope::Scope(Root* root, int32_t kind, int32_t frameId)
    : m_rootId(root ? root->id() : 0), m_kind(kind), m_start(Canvas::hostNowNs()), m_frameId(frameId)
{
}

Canvas::Root::TimedEvent::Scope::~Scope()
{
    TimedEvent event;
    event.kind = m_kind;
    event.start = m_start;
    event.duration = Canvas::hostNowNs() - m_start;
    event.frameId = int64_t(uint32_t(m_frameId));
    const int32_t rootId = m_rootId;
    EventLoop* main = EventLoop::mainLoop();
    if (EventLoop::isMainThread() || !main) {
        recordTimedEvent(rootId, event);
        return;
    }
    main->post([rootId, event] { recordTimedEvent(rootId, event); });
}

void Canvas::Root::recordTimedEvent(int32_t rootId, const TimedEvent& event)
{
    if (!frameTimingEnabled())
        return;
    uint8_t bytes[36];
    static_assert(sizeof(bytes) == 4 + 4 + 8 + 4 + 8 + 8, "packet 69: id, count, frame, kind, start, duration");
    const int32_t one = 1;
    size_t at = 0;
    auto put = [&](const void* value, size_t n) {
        std::memcpy(bytes + at, value, n);
        at += n;
    };
    put(&rootId, 4);
    put(&one, 4);
    put(&event.frameId, 8);
    put(&event.kind, 4);
    put(&event.start, 8);
    put(&event.duration, 8);
    Canvas::sendPreviewPacket(69, bytes, sizeof(bytes));
}

// --- helpers of per-frame callbacks ---

void repaintItem(Item* item)
{
    if (item)
        item->update(1);
}

float cubicBezierEase(float t, float from, float to, float x1, float y1, float x2, float y2)
{
    // Progress outside [0, 1] is held at the ends; NaN counts as the start.
    if (!(t > 0))
        t = 0;
    else if (t > 1)
        t = 1;
    auto bezier = [](float s, float p1, float p2) {
        const float u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    float low = 0, high = 1, s = 0.5f;
    // Bisection halves the interval every step: 32 steps are far below float
    // precision, and bound the search for curves whose x is not monotonic.
    for (int step = 0; step < 32; ++step) {
        const float x = bezier(s, x1, x2);
        if (std::fabs(x - t) < 0.0001f)
            break;
        if (t > x)
            low = s;
        else
            high = s;
        s = (low + high) / 2;
    }
    return from + (to - from) * bezier(s, y1, y2);
}

float approachExponentially(int elapsedMs, int* status, float from, float to)
{
    const double rate = -1000.0 * std::log(0.99);
    const double e = elapsedMs > 0 ? double(elapsedMs) : 0;
    float value = float(double(to) + double(from - to) * std::exp(-rate * e / 1000));
    int result = -1;
    if (!(std::fabs(to - value) >= 0.5f)) {
        value = to;
        result = 0;
    }
    if (status)
        *status = result;
    return value;
}
