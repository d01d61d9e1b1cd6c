// The canvas's frame loop: the clock, the per-frame callbacks, the frame task
// and the timed events of a tick.

#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input_state.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/host_clock.h"
#include "core/log/kdebug.h"
#include "runtime/animation/tween_slots.h"
#include "runtime/items/item.h"
#include "runtime/textures/texture_frame_work.h"

#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace {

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

// The texture loader's work of a tick: the last-use stamps of the textures
// the roots' last frames used, then the loader's tick.
void runTextureWork(const TextureFrameWork& work, const std::vector<Canvas::Root*>& roots)
{
    const int64_t textureTime = Canvas::hostNowNs();
    if (work.stamp) {
        for (Canvas::Root* root : roots) {
            for (const void* texture : root->usedTextures())
                work.stamp(texture, textureTime);
        }
    }
    if (work.tick)
        work.tick(textureTime);
}

// Collection and the release of textures no frame uses; answers when it
// started.
int64_t collect(const TextureFrameWork& work)
{
    const int64_t tail = Canvas::hostNowNs();
    GC::collect();
    if (work.purge)
        work.purge(0);
    return tail;
}

void holdCompleted(Ruda::TaskVoid::Private*& held)
{
    Ruda::TaskVoid done = Ruda::TaskVoid::completed();
    held = done.privatePart();
    held->retain();
}

} // namespace

CanvasFrameLoop::CanvasFrameLoop(Canvas& canvas) : m_canvas(canvas)
{
    holdCompleted(m_frameTask);
}

CanvasFrameLoop::~CanvasFrameLoop()
{
    if (m_frameTask)
        m_frameTask->release();
}

// --- host clock and hooks ---

void Canvas::setHostClock(HostClock clock)
{
    ::HostClock::set(clock);
}

int64_t Canvas::hostNowNs()
{
    return ::HostClock::nowNs();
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

void CanvasFrameLoop::setTimeScale(double scale)
{
    if (!std::isfinite(scale) || scale <= 0) {
        KDebug() << "Canvas: time scale " << scale << " refused (it must be a positive number)\n";
        return;
    }
    if (m_clockOffset != -1.0)
        m_clockOffset = m_clock / m_timeScale + m_clockOffset - m_clock / scale;
    m_timeScale = scale;
}

void CanvasFrameLoop::resetFrameStatistics()
{
    const int64_t stamp = m_statistics.tickStamp;
    m_statistics = FrameStatistics();
    m_statistics.tickStamp = stamp;
}

// --- one tick ---

void CanvasFrameLoop::advance(bool stepping, double seconds)
{
    if (m_advancing) {
        KDebug() << "Canvas: advance called from inside a tick; ignored\n";
        return;
    }
    m_advancing = true;
    m_lastScriptTime = std::exchange(m_scriptTime, 0);
    const int64_t tickStart = moveClock(stepping, seconds);
    polishAfterSafeAreas();
    followPointer();
    // The work is read once a tick: a callback that installs another does
    // not change this tick's purge.
    const TextureFrameWork work = TextureFrameWork::installed();
    runTextureWork(work, m_canvas.m_roots);
    if (m_pauseMode == 0)
        runAnimations();
    m_frameTaskStampMs = Canvas::hostNowNs() / 1000000;
    m_frameTaskStamped = true;
    completeFrameTask();
    // What the callbacks and the frame task's waiters changed is laid out
    // before the roots paint.
    polish();
    const int64_t tailStart = collect(work);
    recordTick(tickStart, tailStart);
    m_advancing = false;
}

int64_t CanvasFrameLoop::moveClock(bool stepping, double seconds)
{
    if (!std::isfinite(seconds)) {
        KDebug() << "Canvas: host time " << seconds << " is not a number; the clock stands this tick\n";
        seconds = m_clockOffset == -1.0 ? 0 : m_clock / m_timeScale + m_clockOffset;
    }
    const double before = m_clock;
    // Paused, the clock stands also when stepping.
    if (m_clockOffset == -1.0) {
        m_clockOffset = seconds;
        m_clock = 0;
    } else if (m_pauseMode == 1) {
        m_clockOffset = seconds - before / m_timeScale;
    } else if (stepping) {
        m_clock = before + 0.016;
        m_clockOffset = seconds - m_clock / m_timeScale;
    } else {
        m_clock = (seconds - m_clockOffset) * m_timeScale;
    }
    const int64_t tickStart = Canvas::hostNowNs();
    if (m_statistics.tickStamp)
        m_statistics.intervalNs = tickStart - m_statistics.tickStamp;
    m_statistics.tickStamp = tickStart;
    m_statistics.clockStep = m_clock - before;
    return tickStart;
}

void CanvasFrameLoop::polishAfterSafeAreas()
{
    m_canvas.m_dirty &= ~unsigned(Canvas::Root::DirtySafeAreas);
    const std::vector<Canvas::Root*>& roots = m_canvas.m_roots;
    for (size_t i = 0; i < roots.size(); ++i) {
        if (roots[i]->dirtyFlags() & Canvas::Root::DirtySafeAreas)
            roots[i]->updateSafeAreas();
    }
    polish();
}

bool CanvasFrameLoop::polish()
{
    if (!Object::polishPending())
        return false;
    ++m_polishPasses;
    Object::flushPolish();
    return true;
}

void CanvasFrameLoop::followPointer()
{
    // Front to back; a handler may close roots on the way.
    using Root = Canvas::Root;
    std::vector<std::pair<Root*, std::weak_ptr<int>>> roots;
    Canvas::forEachRoot([&](Root* root) { roots.emplace_back(root, root->m_alive); });
    for (const auto& [root, alive] : roots) {
        if (!alive.expired() && root->mouseInside() && (root->dirtyFlags() & Root::DirtyRepaint))
            m_canvas.input().updateHover(root);
        if (!alive.expired() && m_canvas.input().dragRunning(root))
            m_canvas.input().dragMove(root, root->input().dragPosition);
    }
}

void CanvasFrameLoop::recordTick(int64_t tickStart, int64_t tailStart)
{
    Canvas::Root::TimedEvent event;
    event.kind = 1;
    event.start = tickStart;
    event.duration = Canvas::hostNowNs() - tickStart;
    Canvas::Root::recordTimedEvent(0, event);
    m_statistics.tailNs = Canvas::hostNowNs() - tailStart;
}

void CanvasFrameLoop::runAnimations()
{
    if (m_walking)
        return; // a callback asked for another walk: this one goes on
    m_walking = true;
    const int64_t walkStart = Canvas::hostNowNs();
    int64_t windowStart = walkStart;
    m_msClock = toMilliseconds(m_clock);
    const int32_t now = m_msClock;

    std::vector<CanvasFrameLoop::Entry>& list = m_entries;
    // Entries started during this walk are called by it too, up to a bound:
    // a callback that starts another every time would keep the walk going.
    ++m_walkSerial;
    int startedCalls = 0;
    static bool capLogged = false;
    // Entries that leave lose their callback and stay in place until the
    // walk ends, so the list keeps its order by id while callbacks stop
    // others; callbacks may start entries (appended behind the walk), and
    // the list may move meanwhile: each entry is read again by index.
    bool removed = false;
    // Running tweens' entries: runs of them are answered by their plain
    // tick in one loop (TweenSlots::plainFrame).
    const FrameCallback plainCallback = &TweenSlots::frame;
    const uint64_t serial = m_walkSerial;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].callback == plainCallback && list[i].startMs != -1 && !list[i].finished &&
            list[i].startedInWalk != serial) {
            // A run of plain ticks: each entry's tick answered in place until
            // one needs its callback (it then takes the ordinary path below).
            // One done flag serves the run: a stop during a tick sets it.
            bool done = false;
            bool handed = false;
            m_callingDone = &done;
            for (; i < list.size(); ++i) {
                const CanvasFrameLoop::Entry& plain = list[i];
                if (plain.callback != plainCallback || plain.startMs == -1 || plain.finished ||
                    plain.startedInWalk == serial)
                    break;
                const int64_t since = int64_t(now) - int64_t(plain.startMs);
                m_callingId = plain.id;
                if (!TweenSlots::plainFrame(plain.data,
                        since > INT32_MAX       ? INT32_MAX
                            : since < INT32_MIN ? INT32_MIN
                                                : int32_t(since))) {
                    handed = true;
                    break;
                }
                if (done) {
                    // Stopped meanwhile: the stop took it out of `live`.
                    list[i].finished = true;
                    removed = true;
                    done = false;
                }
                if ((i & 63) == 63) {
                    const int64_t t = Canvas::hostNowNs();
                    if (t - windowStart >= 100000000) {
                        m_statistics.reportedMs += (t - windowStart) / 1000000;
                        windowStart = t;
                    }
                }
            }
            m_callingId = 0;
            m_callingDone = nullptr;
            if (!handed) {
                --i; // the loop's step moves on to the entry that ended the run
                continue;
            }
        }
        CanvasFrameLoop::Entry& entry = list[i];
        if (!entry.callback) {
            removed = true;
            continue; // stopped: already out of `live`
        }
        if (entry.startedInWalk == m_walkSerial) {
            if (startedCalls >= MaxStartedPerRun) {
                if (!capLogged) {
                    capLogged = true;
                    KDebug() << "Canvas: more than " << MaxStartedPerRun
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
        const FrameCallback callback = entry.callback;
        void* const data = entry.data;
        bool done = entry.finished;
        m_callingId = entry.id;
        m_callingDone = &done;
        const FrameResult result = callback(FramePhase::Tick, elapsed, double(start), &done, data);
        m_callingId = 0;
        m_callingDone = nullptr;
        CanvasFrameLoop::Entry& after = list[i];
        after.finished = after.finished || done;
        if (result != FrameResult::KeepRunning) {
            // Finished: the entry leaves the list, and is told so unless it
            // was stopped or finished meanwhile.
            removed = true;
            if (after.callback) {
                forget(after);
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
        const int64_t t = Canvas::hostNowNs();
        if (t - windowStart >= 100000000) {
            // A long walk stays observable: the running total of its
            // 100 ms windows.
            m_statistics.reportedMs += (t - windowStart) / 1000000;
            windowStart = t;
        }
    }
    // Entries not reached (the cap above) keep their order; the stopped ones
    // go, wherever they are.
    if (removed)
        std::erase_if(list, [](const CanvasFrameLoop::Entry& entry) { return !entry.callback; });
    const int64_t walkEnd = Canvas::hostNowNs();
    if (walkEnd - windowStart >= 100000000)
        m_statistics.reportedMs += (walkEnd - windowStart) / 1000000;
    m_statistics.animationNs += walkEnd - walkStart;
    m_walking = false;
}

void CanvasFrameLoop::completeFrameTask()
{
    Ruda::TaskVoid::Private* old = std::exchange(m_frameTask, nullptr);
    holdCompleted(m_frameTask);
    if (old) {
        if (!old->done)
            old->complete();
        old->release();
    }
}

Ruda::TaskVoid CanvasFrameLoop::frameTask()
{
    if (m_frameTask->done) {
        const int64_t nowMs = Canvas::hostNowNs() / 1000000;
        if (!m_frameTaskStamped || nowMs - m_frameTaskStampMs > 12) {
            Ruda::TaskVoid pending;
            m_frameTask->release();
            m_frameTask = pending.privatePart();
            m_frameTask->retain();
        }
    }
    return Ruda::TaskVoid::fromPrivate(m_frameTask);
}

bool CanvasFrameLoop::idleRequested() const
{
    return m_frameTask && !m_frameTask->done;
}

// --- callbacks ---

void CanvasFrameLoop::startAnimation(FrameCallback callback, void* data)
{
    CanvasFrameLoop::Entry entry;
    entry.callback = callback;
    entry.data = data;
    entry.startMs = m_msClock;
    entry.id = m_nextId++;
    if (m_walking)
        entry.startedInWalk = m_walkSerial;
    if (callback)
        m_live[{callback, data}].push_back(entry.id);
    m_entries.push_back(entry);
}

void CanvasFrameLoop::startAnimationAtNextRun(FrameCallback callback, void* data)
{
    startAnimation(callback, data);
    m_entries.back().startMs = -1;
}

void CanvasFrameLoop::forget(const Entry& entry)
{
    auto it = m_live.find({entry.callback, entry.data});
    if (it == m_live.end())
        return;
    std::vector<uint64_t>& same = it->second;
    for (size_t k = 0; k < same.size(); ++k) {
        if (same[k] == entry.id) {
            same.erase(same.begin() + std::ptrdiff_t(k));
            break;
        }
    }
    if (same.empty())
        m_live.erase(it);
}

CanvasFrameLoop::Entry* CanvasFrameLoop::find(uint64_t id)
{
    auto it = std::lower_bound(
        m_entries.begin(), m_entries.end(), id, [](const Entry& entry, uint64_t key) { return entry.id < key; });
    return it != m_entries.end() && it->id == id ? &*it : nullptr;
}

void CanvasFrameLoop::stopAnimation(FrameCallback callback, void* data)
{
    // The first live entry of this callback and data, in registration order.
    auto it = m_live.find({callback, data});
    if (it == m_live.end())
        return;
    CanvasFrameLoop::Entry* entry = find(it->second.front());
    if (!entry) {
        KDebug() << "Canvas: a live frame callback is missing from the frame loop\n";
        it->second.erase(it->second.begin());
        if (it->second.empty())
            m_live.erase(it);
        return;
    }
    forget(*entry);
    if (entry->id == m_callingId && m_callingDone)
        *m_callingDone = true; // the running callback sees it through its flag
    entry->callback = nullptr;
    entry->data = nullptr;
    entry->finished = true;
}

size_t CanvasFrameLoop::frameCallbackCount() const
{
    size_t live = 0;
    for (const CanvasFrameLoop::Entry& entry : m_entries)
        live += entry.callback ? 1 : 0;
    return live;
}

// --- timed events ---

Canvas::Root::TimedEvent::Scope::Scope(CanvasRoot* root, int32_t kind, int32_t frameId)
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
    if (!Canvas::frameTimingEnabled())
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
