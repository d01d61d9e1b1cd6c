#pragma once

#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"

// A canvas root showing one content item for item tests: a root without
// container, so that the item is the content item itself, which leaves the
// item's size alone. It starts clean and counts its paint requests (dirty
// bit 1 going from clear to set) in dirtyMarks.
class TestCanvasRoot final : public RootChangeNotifier {
public:
    explicit TestCanvasRoot(Item* content)
    {
        m_root.setSizeMode(Canvas::Root::SizeIndependent);
        m_root.setItem(content);
        m_root.clearDirty(~0u);
        m_root.addNotifier(this);
    }
    ~TestCanvasRoot() override
    {
        m_root.removeNotifier(this);
        m_root.setItem(nullptr);
    }
    TestCanvasRoot(const TestCanvasRoot&) = delete;
    TestCanvasRoot& operator=(const TestCanvasRoot&) = delete;

    Canvas::Root& root() { return m_root; }

    int contentChanged(Canvas::Root*) override { return 0; }
    void contentSizeChanged(Canvas::Root*) override { }
    void sizeChanged(Canvas::Root*, _Vector2<float>) override { }
    void focusChanged(Canvas::Root*, int) override { }
    void paintRequested(Canvas::Root*) override { ++dirtyMarks; }

    int dirtyMarks = 0;

private:
    Canvas::Root m_root{true}; // the item is the content item itself
};
