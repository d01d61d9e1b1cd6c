#include "core/eventloop/platform/runloop_glib.h"

#include "core/eventloop/platform/runloop.h"
#include "core/loader/lazy_entries.h"
#include "core/log/kdebug.h"

#include <glib.h>
#include <poll.h>

#include <vector>

// The GLib functions of the loop's driver, bound on the first call: a
// program that never starts a GLib toolkit does not load GLib.
#define KIVO_LAZY_CURRENT kivoGLibLoop
#define KIVO_GLIB_LOOP_ENTRIES(X)                                                                                      \
    X(0, g_main_context_acquire)                                                                                       \
    X(0, g_main_context_check)                                                                                         \
    X(0, g_main_context_default)                                                                                       \
    X(0, g_main_context_dispatch)                                                                                      \
    X(0, g_main_context_prepare)                                                                                       \
    X(0, g_main_context_query)
KIVO_LAZY_TABLE(kivoGLibLoop, KIVO_GLIB_LOOP_ENTRIES, "libglib-2.0.so.0")

namespace Platform {

namespace {

// One thread's driver: the context it owns and what it asked the loop for.
class GLibDriver {
public:
    GLibDriver(std::shared_ptr<RunLoop> loop, GMainContext* context) : m_loop(std::move(loop)), m_context(context) { }

    void attach()
    {
        m_before = std::make_shared<RunLoopObserver>(
            RunLoopObserver::BeforeWaiting, true, [this](RunLoopObserver::Activity) { prepare(); });
        m_after = std::make_shared<RunLoopObserver>(
            RunLoopObserver::AfterWaiting, true, [this](RunLoopObserver::Activity) { dispatch(); });
        m_loop->addObserver(m_before);
        m_loop->addObserver(m_after);
    }

private:
    // Before the wait: the context's descriptors become watches of the loop
    // and its timeout a timer, so that the loop's wait is GLib's.
    void prepare()
    {
        if (m_prepared)
            return;
        const bool ready = g_main_context_prepare(m_context, &m_priority);
        int timeout = -1;
        int count = g_main_context_query(m_context, m_priority, &timeout, m_fds.data(), int(m_fds.size()));
        if (count > int(m_fds.size())) {
            m_fds.resize(size_t(count));
            count = g_main_context_query(m_context, m_priority, &timeout, m_fds.data(), int(m_fds.size()));
        }
        m_count = count;
        m_prepared = true;
        watch();
        if (m_timer) {
            m_loop->removeTimer(m_timer);
            m_timer.reset();
        }
        if (ready || timeout == 0) {
            m_loop->wakeUp();
        } else if (timeout > 0) {
            m_timer = std::make_shared<RunLoopTimer>(runLoopNow() + int64_t(timeout) * 1000000, 0, [] {});
            m_loop->addTimer(m_timer);
        }
    }

    // The watches follow the queried descriptors; unchanged ones stay. Their
    // callbacks do nothing: the poll's answer is read again after the wait.
    void watch()
    {
        std::vector<std::shared_ptr<RunLoopFdWatch>> kept;
        kept.reserve(size_t(m_count));
        for (int i = 0; i < m_count; ++i) {
            const GPollFD& fd = m_fds[size_t(i)];
            unsigned events = 0;
            if (fd.events & (G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR))
                events |= RunLoopFdWatch::Readable;
            if (fd.events & G_IO_OUT)
                events |= RunLoopFdWatch::Writable;
            std::shared_ptr<RunLoopFdWatch> found;
            for (auto& old : m_watches) {
                if (old && old->fd() == fd.fd && old->events() == events) {
                    found = std::move(old);
                    break;
                }
            }
            if (!found) {
                found = std::make_shared<RunLoopFdWatch>(fd.fd, events, [](int, unsigned) {});
                m_loop->addFdWatch(found);
            }
            kept.push_back(std::move(found));
        }
        for (const auto& old : m_watches) {
            if (old)
                m_loop->removeFdWatch(old);
        }
        m_watches = std::move(kept);
    }

    // After the wait: the descriptors' state now (the loop's poll has seen
    // them ready or timed out), then GLib's check and dispatch.
    void dispatch()
    {
        if (!m_prepared)
            return;
        m_prepared = false;
        // GPollFD is laid out as pollfd (GLib polls its array with poll).
        static_assert(sizeof(GPollFD) == sizeof(pollfd));
        auto* fds = reinterpret_cast<pollfd*>(m_fds.data());
        for (int i = 0; i < m_count; ++i)
            fds[i].revents = 0;
        if (m_count > 0 && poll(fds, nfds_t(m_count), 0) < 0) {
            for (int i = 0; i < m_count; ++i)
                fds[i].revents = 0;
        }
        if (g_main_context_check(m_context, m_priority, m_fds.data(), m_count))
            g_main_context_dispatch(m_context);
    }

    std::shared_ptr<RunLoop> m_loop;
    GMainContext* m_context;
    std::shared_ptr<RunLoopObserver> m_before;
    std::shared_ptr<RunLoopObserver> m_after;
    std::vector<GPollFD> m_fds = std::vector<GPollFD>(8);
    std::vector<std::shared_ptr<RunLoopFdWatch>> m_watches;
    std::shared_ptr<RunLoopTimer> m_timer;
    int m_count = 0;
    int m_priority = 0;
    bool m_prepared = false;
};

// Kept for the thread's life: GLib's context is never given back.
thread_local GLibDriver* t_driver = nullptr;

} // namespace

bool driveGLibMainContext(const std::shared_ptr<RunLoop>& loop)
{
    if (t_driver)
        return true;
    if (!loop || !loop->isCurrent())
        return false;
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        KDebug::error("RunLoop: GLib's main context belongs to another thread");
        return false;
    }
    t_driver = new GLibDriver(loop, context);
    t_driver->attach();
    return true;
}

bool drivesGLibMainContext()
{
    return t_driver != nullptr;
}

} // namespace Platform
