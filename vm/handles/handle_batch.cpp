/*
 * Links cells written without notification into a list and later notifies their dependents as one
 * group. Queuing sets a cell's Batched bit and prepends a record; sending detaches the list and
 * walks it from the head. Each step reaches the next through the Queued callback, or directly when
 * the cell has no dependents word.
 */
#include "vm/handles/handle_batch.h"

#include "vm/object/object.h"

namespace {
HandleBatch::Notify* g_freeRecords = nullptr;
}

HandleBatch::Notify* HandleBatch::newRecord()
{
    if (Notify* record = g_freeRecords) {
        g_freeRecords = record->next;
        *record = Notify();
        return record;
    }
    return new Notify;
}

void HandleBatch::queue(HandleBatch* batch, Object* object, CellView cell)
{
    if (!batch || !cell.state || (*cell.state & HandleState::Batched))
        return;
    *cell.state |= HandleState::Batched;
    Notify* record = newRecord();
    record->object = object;
    record->cell = cell;
    record->send = &HandleBatch::sendNotify;
    record->next = batch->head;
    batch->head = record;
}

void HandleBatch::send()
{
    Notify* record = head;
    // Detached first, so cells queued by running handlers start a new list.
    head = nullptr;
    if (record)
        record->send(record);
}

void HandleBatch::sendNotify(Notify* record)
{
    Notify* next = record->next;
    ChangeFrame frame;
    ChangeFrame* framePointer = nullptr;
    if (next) {
        frame.flags = 1;
        // Queue A, then B: B's dependents are collected, then A's, before either's run.
        frame.callback = [next](ProgramCallback::Event event) {
            if (event == ProgramCallback::Queued)
                next->send(next);
        };
        framePointer = &frame;
    }
    CellView cell = record->cell;
    Object* object = record->object;
    *cell.state &= ~HandleState::Batched;
    if (*cell.state & HandleState::Monitored)
        HandleNotification::debugNotify(cell.slot ? cell.slot : cell.state);
    // Recycled before notifying, as handlers may queue again and reuse it.
    record->next = g_freeRecords;
    g_freeRecords = record;
    if (cell.dependents)
        HandleState::notify(
            *cell.dependents, object ? object->context() : nullptr, object, nullptr, framePointer, false);
    else if (next)
        next->send(next);
}
