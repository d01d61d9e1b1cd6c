#pragma once

#include "runtime/items/item.h"

// A stand-in for a canvas root: it counts dirty marks and is found through
// its content item.
class TestCanvasRoot final : public ItemRoot {
public:
    explicit TestCanvasRoot(Item* content) : m_content(content)
    {
        current() = this;
        content->setContentItemOfRoot(true);
        Item::setRootLookup([](Item* item) -> ItemRoot* {
            TestCanvasRoot* root = current();
            return root && root->m_content == item ? root : nullptr;
        });
    }
    ~TestCanvasRoot()
    {
        m_content->setContentItemOfRoot(false);
        Item::setRootLookup(nullptr);
        current() = nullptr;
    }
    TestCanvasRoot(const TestCanvasRoot&) = delete;
    TestCanvasRoot& operator=(const TestCanvasRoot&) = delete;

    void markDirty(int flags) override
    {
        ++dirtyMarks;
        lastFlags = flags;
    }

    int dirtyMarks = 0;
    int lastFlags = 0;

private:
    static TestCanvasRoot*& current()
    {
        static TestCanvasRoot* root = nullptr;
        return root;
    }
    Item* m_content;
};
