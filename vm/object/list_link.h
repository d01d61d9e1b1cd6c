#pragma once

#include <cstddef>

// An intrusive doubly linked list link: next points at the next entry's link,
// prev at the word that points at this link (the previous link's next, or the
// list head), so an entry unlinks itself in constant time. Insertion pushes
// at the head.
struct ListLink {
    ListLink* next = nullptr;
    ListLink** prev = nullptr;

    bool isLinked() const { return prev != nullptr; }

    void pushFront(ListLink** head)
    {
        next = *head;
        if (next)
            next->prev = &next;
        prev = head;
        *head = this;
    }

    void unlink()
    {
        if (!prev)
            return;
        *prev = next;
        if (next)
            next->prev = prev;
        next = nullptr;
        prev = nullptr;
    }

    // Clears the link without touching its neighbours (the list is being emptied).
    void forget()
    {
        next = nullptr;
        prev = nullptr;
    }
};
static_assert(sizeof(ListLink) == 16);

// The entry that holds a link at byte offset Offset.
template <class T, size_t Offset>
T* listEntry(ListLink* link)
{
    return link ? reinterpret_cast<T*>(reinterpret_cast<char*>(link) - Offset) : nullptr;
}
