/*
 * Counts the open batches of each thread and keeps the calls to make when the outermost one
 * closes. Constructors and destructors move the count, defer() adds entries while it is above
 * zero, and the destructor that reaches zero runs them in the order they were asked for.
 */
#include "vm/object/child_change_batch.h"

#include "core/memory/never_destroyed.h"
#include "vm/object/context.h"
#include "vm/object/object.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Deferred {
    Object* object;
    void (*done)(Object*);
};

struct BatchState {
    int depth = 0;
    std::vector<Deferred> deferred;
};

BatchState& state()
{
    thread_local KNeverDestroyed<BatchState> s;
    return *s;
}

} // namespace

ChildChangeBatch::ChildChangeBatch()
{
    ++state().depth;
}

ChildChangeBatch::~ChildChangeBatch()
{
    BatchState& s = state();
    if (--s.depth > 0)
        return;
    // Outside every batch again: what the calls change is handled at once.
    const std::vector<Deferred> deferred = std::exchange(s.deferred, {});
    // The list was moved out before this loop, so a batch opened inside a call collects into a new
    // list.
    for (const Deferred& entry : deferred) {
        const Context* context = entry.object->context();
        if (context && !context->isDying())
            entry.done(entry.object);
    }
}

bool ChildChangeBatch::isOpen()
{
    return state().depth > 0;
}

bool ChildChangeBatch::defer(Object* object, void (*done)(Object*))
{
    BatchState& s = state();
    if (s.depth == 0 || !object || !done)
        return false;
    s.deferred.push_back({object, done});
    return true;
}

void ChildChangeBatch::forget(const Context* context)
{
    // Matching reads each entry's object, so this must run before the context's memory is freed.
    auto& deferred = state().deferred;
    deferred.erase(std::remove_if(deferred.begin(), deferred.end(),
                       [context](const Deferred& entry) { return entry.object->context() == context; }),
        deferred.end());
}
