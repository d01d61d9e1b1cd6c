#pragma once

// GLib's default main context run by our run loop, so that a toolkit built
// on GLib (GTK, WebKit) lives on the thread's loop beside our own sources
// and timers, without a GLib loop of its own and without a busy poll.

#include <memory>

namespace Platform {

class RunLoop;

// From now on each turn of loop (the calling thread's) also runs one
// iteration of GLib's default context: before the loop waits, the context
// is prepared and queried, its descriptors become the loop's watches and its
// timeout a timer that bounds the wait; after the wait it is checked and its
// ready sources are dispatched. Our timers and sources run on every turn,
// so a GLib source that is always ready cannot starve them. Loads GLib on the
// first call; later calls do nothing. False when the context belongs to
// another thread.
bool driveGLibMainContext(const std::shared_ptr<RunLoop>& loop);

// Whether this thread's loop drives GLib's context.
bool drivesGLibMainContext();

} // namespace Platform
