#pragma once

#include "vm/handles/khandle.h"

// Writes whose notifications are sent together: every dependent of every
// cell is prepared before any runs, newest cell first.
class HandleBatch {
public:
    struct Notify {
        Object* object = nullptr;
        CellView cell;
        void (*send)(Notify* record) = nullptr;
        Notify* next = nullptr;
    };

    HandleBatch() = default;
    HandleBatch(const HandleBatch&) = delete;
    HandleBatch& operator=(const HandleBatch&) = delete;
    // Sends what is left when the holder leaves early.
    ~HandleBatch() { send(); }

    void send();
    bool isEmpty() const { return !head; }

    // Writes without notifying and queues the cell once.
    template <class T>
    static void setAndNotify(HandleBatch* batch, Object* object, CellView cell, const T& value, uint32_t flags);
    static void sendNotify(Notify* record);
    // Queues the notification of a cell that was written without one (once
    // per cell, until the batch is delivered).
    static void queue(HandleBatch* batch, Object* object, CellView cell);

    Notify* head = nullptr;

private:
    static Notify* newRecord();
};

template <class T>
void HandleBatch::setAndNotify(HandleBatch* batch, Object* object, CellView cell, const T& value, uint32_t flags)
{
    if (!KHandle<T>::write(cell, value, object, flags | HandleState::NoNotify, nullptr, nullptr, 0))
        return;
    queue(batch, object, cell);
}
