#pragma once

class Context;
class Object;

// Many changes of generated children at once (a repeater applying its
// model's changes). While a batch is open, a container that would lay
// itself out after each change asks instead to be called once when the
// outermost batch closes, so that n rows cost one layout, not n. Batches
// nest; they belong to the thread that runs the objects.
class ChildChangeBatch {
public:
    ChildChangeBatch();
    ~ChildChangeBatch();
    ChildChangeBatch(const ChildChangeBatch&) = delete;
    ChildChangeBatch& operator=(const ChildChangeBatch&) = delete;

    static bool isOpen();
    // Calls done(object) when the outermost batch closes (the caller keeps
    // itself from asking twice); false, and nothing kept, when no batch is
    // open.
    static bool defer(Object* object, void (*done)(Object*));
    // Drops what the objects of a context asked for (the context goes).
    static void forget(const Context* context);
};
