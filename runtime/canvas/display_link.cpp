/*
 * Drives a frame function from a monotonic timerfd watched by a run loop. start makes the timer
 * and registers the watch on the calling thread's loop; each readable event drains the timer and
 * passes on the current host time. stop undoes both, and start and the destructor go through it,
 * so one link has at most one timer.
 */
#include "runtime/canvas/display_link.h"

#include "core/eventloop/platform/runloop.h"
#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct DisplayLinkPrivate {
    DisplayLink::Frame frame;
    int fd = -1;
    std::shared_ptr<Platform::RunLoop> loop;
    std::shared_ptr<Platform::RunLoopFdWatch> watch;
};

DisplayLink::DisplayLink(Frame frame) : d(std::make_unique<DisplayLinkPrivate>())
{
    d->frame = std::move(frame);
}

DisplayLink::~DisplayLink()
{
    stop();
}

bool DisplayLink::start(int64_t intervalNs)
{
    stop();
    if (intervalNs <= 0) {
        KDebug() << "DisplayLink: interval " << intervalNs << " ns refused\n";
        return false;
    }
    d->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->fd < 0) {
        KDebug() << "DisplayLink: timerfd_create failed: " << std::strerror(errno) << "\n";
        return false;
    }
    itimerspec spec{};
    spec.it_interval.tv_sec = time_t(intervalNs / 1000000000);
    spec.it_interval.tv_nsec = long(intervalNs % 1000000000);
    // The first tick comes one interval after the start. A zero it_value would leave the timer
    // disarmed.
    spec.it_value = spec.it_interval;
    if (timerfd_settime(d->fd, 0, &spec, nullptr) != 0) {
        KDebug() << "DisplayLink: timerfd_settime failed: " << std::strerror(errno) << "\n";
        close(d->fd);
        d->fd = -1;
        return false;
    }
    DisplayLinkPrivate* state = d.get();
    d->loop = Platform::RunLoop::current();
    d->watch = std::make_shared<Platform::RunLoopFdWatch>(
        d->fd, Platform::RunLoopFdWatch::Readable, [state](int fd, unsigned) {
            uint64_t expirations = 0;
            // Reading resets the expiration count, so three missed ticks arrive as one read of 3
            // and cause one frame call.
            if (read(fd, &expirations, sizeof expirations) != ssize_t(sizeof expirations) || !expirations)
                return; // a spurious wake-up
            if (state->frame)
                state->frame(double(Canvas::hostNowNs()) / 1e9);
        });
    d->loop->addFdWatch(d->watch);
    return true;
}

void DisplayLink::stop()
{
    // The watch goes before the descriptor is closed, so the loop does not watch a closed number.
    // It is removed from the loop stored by start, not from the caller's current one.
    if (d->watch) {
        d->loop->removeFdWatch(d->watch);
        d->watch.reset();
        d->loop.reset();
    }
    if (d->fd >= 0) {
        close(d->fd);
        d->fd = -1;
    }
}

bool DisplayLink::isRunning() const
{
    return d->fd >= 0;
}
