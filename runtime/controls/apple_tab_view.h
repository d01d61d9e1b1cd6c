#pragma once

#include "runtime/views/tab_view.h"
#include "vm/handles/khandle.h"

#include <cstdint>

// "$AppleTabView": a tab view whose tab bar ("$tabBar") holds the tab items
// of its first five pages, in page order, and is shown or hidden as the
// current page's "tabBarVisible" asks. What item belongs to a page comes
// from the module's method "$attached" (page → record with "tab" and
// "tabBarVisible").
class AppleTabView : public TabView {
public:
    struct Parts;
    static constexpr int32_t MaxTabs = 5;

    AppleTabView() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Object* tabBar() { return m_tabBar.read(this); }
    bool setTabBar(Object* bar) { return m_tabBar.write(this, bar); }

    void polishCallback() override;
    void destroyCallback() override;

private:
    friend struct AppleTabViewMembers;
    friend struct AppleTabViewWalk;
    Parts* parts();
    void barChanged(void*, uint32_t) { polish(); }
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty, &AppleTabView::barChanged>> m_tabBar;
    Parts* m_parts = nullptr; // owned, made by the first polish
};

// "$AppleSegmentedView": a tab view whose segmented control
// ("$segmentedControl") gets the segments of its first ten pages, from the
// module's method "$attachedSegment" (page → "Apple.Segmented.Segment").
class AppleSegmentedView : public TabView {
public:
    struct Parts;
    static constexpr int32_t MaxSegments = 10;

    AppleSegmentedView() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Object* segmentedControl() { return m_segmentedControl.read(this); }
    bool setSegmentedControl(Object* control) { return m_segmentedControl.write(this, control); }
    // How many times the control was handed a new list ("$handOverCount",
    // read only): a polish finding the same segments hands nothing over.
    int32_t handOverCount() { return m_handOverCount.read(this); }

    void polishCallback() override;
    void destroyCallback() override;

private:
    friend struct AppleTabViewMembers;
    Parts* parts();
    void controlChanged(void*, uint32_t) { polish(); }
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty, &AppleSegmentedView::controlChanged>> m_segmentedControl;
    KHandle<int32_t, HandleConfig<0>> m_handOverCount;
    Parts* m_parts = nullptr; // owned, made by the first polish
};
