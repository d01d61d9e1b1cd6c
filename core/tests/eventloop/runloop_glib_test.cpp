// GLib's default main context run by our run loop: its timeouts and
// descriptor sources fire on our turns, a source that is always ready leaves
// our timers and sources their turns, and a loop with GLib attached sleeps
// when nothing is due.
#include "core/eventloop/platform/runloop.h"
#include "core/eventloop/platform/runloop_glib.h"

#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using namespace Platform;

namespace {

constexpr int64_t Ms = 1000000;

// Runs the loop until done says so or 10 s passed.
template <class Done>
bool runUntil(const std::shared_ptr<RunLoop>& loop, Done done)
{
    const int64_t until = runLoopNow() + 10000 * Ms;
    while (!done() && runLoopNow() < until)
        loop->runFor(20 * Ms);
    return done();
}

double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One test: the default context, once ours, stays with this thread.
TEST(RunLoopGLib, GLibSourcesRunOnOurLoop)
{
    std::shared_ptr<RunLoop> loop = RunLoop::current();
    ASSERT_TRUE(driveGLibMainContext(loop));
    EXPECT_TRUE(drivesGLibMainContext());
    EXPECT_TRUE(driveGLibMainContext(loop));

    // A GLib timeout bounds our wait: it fires without anything else due.
    bool timedOut = false;
    g_timeout_add(
        30,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    EXPECT_TRUE(runUntil(loop, [&] { return timedOut; }));

    // A descriptor source: its descriptor becomes one of our watches.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int reads = 0;
    const guint watch = g_unix_fd_add(
        fds[0], G_IO_IN,
        [](int fd, GIOCondition, gpointer count) -> gboolean {
            char byte;
            if (read(fd, &byte, 1) == 1)
                ++*static_cast<int*>(count);
            return G_SOURCE_CONTINUE;
        },
        &reads);
    loop->runFor(0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(runUntil(loop, [&] { return reads == 1; }));
    g_source_remove(watch);
    close(fds[0]);
    close(fds[1]);

    // A source that is always ready: our timer and our posted source still
    // get their turns, and so does it.
    int idles = 0;
    const guint idle = g_idle_add(
        [](gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return G_SOURCE_CONTINUE;
        },
        &idles);
    bool fired = false, performed = false;
    auto timer = std::make_shared<RunLoopTimer>(runLoopNow() + 16 * Ms, 0, [&] { fired = true; });
    auto source = std::make_shared<RunLoopSource>([&] { performed = true; });
    loop->addTimer(timer);
    loop->addSource(source);
    source->signal();
    loop->wakeUp();
    EXPECT_TRUE(runUntil(loop, [&] { return fired && performed; }));
    EXPECT_GT(idles, 0);
    g_source_remove(idle);
    loop->removeSource(source);

    // At rest with a GLib timeout far away: the loop sleeps (a busy poll
    // would use the whole second).
    const guint far = g_timeout_add_seconds(
        60, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    const double before = threadCpuSeconds();
    loop->runFor(1000 * Ms);
    EXPECT_LT(threadCpuSeconds() - before, 0.1);
    g_source_remove(far);
}

} // namespace
