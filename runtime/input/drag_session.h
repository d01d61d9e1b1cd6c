#pragma once

#include "core/image/kimage.h"
#include "core/string/kstring.h"

class Item;

// A drag that leaves its root: the window layer's platform drag (XDND with
// its drag image window, which come with the windows) or, in one process,
// the in-memory session. The canvas hands it the identifier of the pending
// drag and the captured picture of the dragged item; the session ends it
// with Canvas::nativeDragEnded.
class DragSession {
public:
    virtual ~DragSession() = default;
    // Starts carrying the drag of item, shown as image (never empty); false
    // when the session cannot.
    virtual bool begin(const KString& identifier, Item* item, const KImage& image) = 0;
    // The drop target under the drag in a root it entered asked to hide the
    // dragged picture (false), or no longer does (true): the session shows a
    // transparent picture of the same size, or the captured one again.
    virtual void setImageVisible(const KString& identifier, bool visible) = 0;
};

// Two roots of one process exchanging a drag by identifier: begin records
// the identifier, which a test or the simulator then offers to another root
// through Canvas::dragEnterNative.
class InMemoryDragSession final : public DragSession {
public:
    bool begin(const KString& identifier, Item*, const KImage& image) override
    {
        m_identifier = identifier;
        m_imageWidth = image.width();
        m_imageHeight = image.height();
        m_imageVisible = true;
        return true;
    }
    void setImageVisible(const KString& identifier, bool visible) override
    {
        if (identifier == m_identifier)
            m_imageVisible = visible;
    }
    bool imageVisible() const { return m_imageVisible; }
    const KString& identifier() const { return m_identifier; }
    int imageWidth() const { return m_imageWidth; }
    int imageHeight() const { return m_imageHeight; }

private:
    KString m_identifier;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    bool m_imageVisible = true;
};
