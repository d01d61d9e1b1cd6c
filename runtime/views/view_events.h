#pragma once

// The navigation events of pages ("dismissing", "dismissed", "activated",
// "deactivated") wait in one queue while a stack or tab view changes its
// pages, and are delivered, in order, once the outermost change is done: a
// handler that pushes, dismisses, resets or destroys a view never meets a
// view half way through a change. Events a handler causes join the queue.

class Item;

namespace ViewEvents {

enum Kind {
    Dismissing = 0,
    Dismissed = 1,
    Activated = 2,
    Deactivated = 3
};

// Queues the event for the item's View attached object (looked up when the
// event is delivered; an item without one hears nothing). A null item
// queues nothing. Outside any Batch the queue is delivered at once.
void queue(Item* item, Kind kind);
// How many events wait.
int pending();

// A change of pages: the queue is delivered when the outermost batch ends.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

} // namespace ViewEvents
