/*
 * Appends page events to one process-wide queue and drains it from the front while no Batch is
 * open. An open Batch postpones the drain, and a drain already running takes up whatever its
 * handlers add.
 */
#include "runtime/views/view_events.h"

#include "runtime/items/item.h"
#include "runtime/views/view.h"
#include "vm/object/gc.h"

#include <deque>
#include <utility>

namespace ViewEvents {

namespace {

struct Pending {
    // Rooted, so the collector keeps the item while its event waits.
    GC::Root<Item> item;
    Kind kind;
};

struct Queue {
    std::deque<Pending> events;
    int depth = 0;
    bool delivering = false;
};

Queue& theQueue()
{
    // Never deleted, so no destructor runs at exit.
    static Queue* queue = new Queue;
    return *queue;
}

void deliver()
{
    Queue& q = theQueue();
    if (q.delivering)
        return;
    q.delivering = true;
    while (!q.events.empty() && q.depth == 0) {
        // Taken out before its handler runs, so pending() no longer counts it.
        Pending next = std::move(q.events.front());
        q.events.pop_front();
        View::Attached* a = View::attached(next.item.get());
        if (!a)
            continue;
        switch (next.kind) {
        case Dismissing:
            a->emitDismissing();
            break;
        case Dismissed:
            a->emitDismissed();
            break;
        case Activated:
            a->emitActivated();
            break;
        case Deactivated:
            a->emitDeactivated();
            break;
        }
    }
    q.delivering = false;
}

} // namespace

void queue(Item* item, Kind kind)
{
    if (!item)
        return;
    Queue& q = theQueue();
    q.events.push_back({GC::Root<Item>(item), kind});
    if (q.depth == 0)
        deliver();
}

int pending()
{
    return int(theQueue().events.size());
}

Batch::Batch()
{
    ++theQueue().depth;
}

Batch::~Batch()
{
    Queue& q = theQueue();
    // With two nested batches, depth goes 2, 1, 0 and only the last step delivers.
    if (--q.depth == 0)
        deliver();
}

} // namespace ViewEvents
