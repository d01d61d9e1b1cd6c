#pragma once

#include "core/string/kstring.h"

class Item;

// A drag that leaves its root: the window layer's platform drag (XDND with
// its drag image window, which come with the windows) or, in one process,
// the in-memory session. The canvas hands it the identifier of the pending
// drag; the session ends it with Canvas::nativeDragEnded.
class DragSession {
public:
    virtual ~DragSession() = default;
    // Starts carrying the drag of item; false when the session cannot.
    virtual bool begin(const KString& identifier, Item* item) = 0;
};

// Two roots of one process exchanging a drag by identifier: begin records
// the identifier, which a test or the simulator then offers to another root
// through Canvas::dragEnterNative.
class InMemoryDragSession final : public DragSession {
public:
    bool begin(const KString& identifier, Item*) override
    {
        m_identifier = identifier;
        return true;
    }
    const KString& identifier() const { return m_identifier; }

private:
    KString m_identifier;
};
