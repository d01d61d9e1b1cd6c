/*
 * Turns readiness reports from the creating thread's run loop into activated signals that carry
 * the descriptor and one event. The callback reaches the notifier only through a weakly held cell,
 * which the destructor clears before it frees the state, so a handler may delete the notifier in
 * the middle of a callback.
 */
#include "core/eventloop/socket_notifier.h"

#include "core/eventloop/platform/runloop.h"

#include <memory>

namespace {

// Points back at the notifier's private part while it lives; a call-back
// that finds it cleared does nothing.
struct Cell {
    SocketNotifier::Private* target = nullptr;
};

} // namespace

class SocketNotifier::Private {
public:
    SocketNotifier* owner = nullptr;
    int descriptor = -1;
    unsigned events = 0;
    bool connectPending = false;
    std::shared_ptr<Cell> cell;
    std::shared_ptr<Platform::RunLoop> runLoop;
    std::shared_ptr<Platform::RunLoopFdWatch> watch;

    // A pending connect is watched as writability: events 5 (Readable | Connected) asks for both
    // flags until the connect is reported, then for Readable alone.
    unsigned watchedEvents() const
    {
        unsigned watched = 0;
        if (events & Readable)
            watched |= Platform::RunLoopFdWatch::Readable;
        if ((events & Writable) || connectPending)
            watched |= Platform::RunLoopFdWatch::Writable;
        return watched;
    }
};

SocketNotifier::SocketNotifier(int descriptor, unsigned events, EventLoop*) : d(new Private)
{
    d->owner = this;
    d->descriptor = descriptor;
    d->events = events;
    d->connectPending = (events & Connected) != 0;
    d->cell = std::make_shared<Cell>();
    d->cell->target = d;
    d->runLoop = Platform::RunLoop::current();

    std::weak_ptr<Cell> weakCell = d->cell;
    d->watch =
        std::make_shared<Platform::RunLoopFdWatch>(descriptor, d->watchedEvents(), [weakCell](int fd, unsigned ready) {
            auto cell = weakCell.lock();
            if (!cell || !cell->target)
                return;
            Private* p = cell->target;
            // Each emission may destroy the notifier: look it up again.
            if ((ready & Platform::RunLoopFdWatch::Writable) && p->connectPending) {
                // Cleared before the mask is recomputed, so writability is dropped unless Writable
                // was asked for too; a connected socket is writable most of the time and would
                // keep waking the loop.
                p->connectPending = false;
                p->watch->setEvents(p->watchedEvents());
                p->owner->activated.emit(fd, Connected);
                // The local shared pointer keeps the cell alive, so this read is valid even when
                // the handler has deleted p.
                if (!(p = cell->target))
                    return;
            }
            if ((ready & Platform::RunLoopFdWatch::Readable) && (p->events & Readable)) {
                p->owner->activated.emit(fd, Readable);
                if (!(p = cell->target))
                    return;
            }
            if ((ready & Platform::RunLoopFdWatch::Writable) && (p->events & Writable))
                p->owner->activated.emit(fd, Writable);
        });
    if (d->watchedEvents())
        d->runLoop->addFdWatch(d->watch);
}

SocketNotifier::~SocketNotifier()
{
    // Must come before the delete: a running callback tests this pointer after each emit.
    d->cell->target = nullptr;
    d->runLoop->removeFdWatch(d->watch);
    delete d;
    activated.clear();
}

int SocketNotifier::descriptor() const
{
    return d->descriptor;
}

unsigned SocketNotifier::events() const
{
    return d->events;
}
