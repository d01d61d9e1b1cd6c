#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "vm/models/system_model.h"

#include <cstdint>

class EnumType;
class Scrollable;

namespace Ruda::VM {
struct JSContext;
}

// "PagedView": a row (or column) of pages, each as large as the view, that
// the user swipes through one page at a time. Its pages are the rows of a
// model of items (its default property: the items written inside it) and the
// pages scripts add. Only the pages that intersect the viewport are attached;
// the others are released and made again through the model when they come
// back. Over the pages it paints the scroll indicators and, when asked, a
// line of dots with the current page's dot opaque.
class PagedView : public Item {
public:
    // The offset of the word that holds the private part's address: zero in
    // a default instance and in a compiled image (checked when one loads).
    static size_t runTimeWord();
    struct Private;

    enum PageIndicatorStyle : int32_t {
        NoIndicator = 0,
        White = 1,
        Black = 2
    };
    enum Orientation : int32_t {
        Horizontal = 1,
        Vertical = 2
    };

    PagedView();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* pageIndicatorStyleEnum();
    static EnumType* orientationEnum();

    int32_t page() { return m_page.read(this); }
    int32_t pageCount() { return m_pageCount.read(this); }
    float offset() { return m_offset.read(this); }
    int32_t orientation() { return m_orientation.read(this); }
    bool setOrientation(int32_t o) { return m_orientation.write(this, o); }
    bool setPageIndicatorStyle(int32_t s) { return m_pageIndicatorStyle.write(this, s); }
    bool setModel(Object* model) { return m_model.write(this, model); }
    SystemModel* model();

    void jumpToPage(int32_t index);
    void scrollToPage(int32_t index);
    void addPage(Ruda::VM::JSContext* call, Item* page);
    void removePage(Ruda::VM::JSContext* call, Item* page);
    // Applies model changes and requests, then attaches the pages in view.
    void updatePages();

    // What tests and the benchmark look at: the scroll engine (made on first
    // use), how many pages are attached and the page of an index (null when
    // not attached).
    Scrollable* scrollable();
    int32_t attachedCount();
    Item* attachedPage(int32_t index);

    // The page indicator's dots for the current state: the first and last
    // drawn, the origin of dot 0 and whether they are clipped. False when no
    // indicator is drawn.
    struct Dots {
        int32_t first = 0;
        int32_t last = -1;
        float x0 = 0;
        float y0 = 0;
        bool clipped = false;
        bool horizontal = true;
        int32_t current = 0;
        Color color;
    };
    bool dots(Dots& out);

    // The designer's placeholder: "PagedView", always filled.
    struct Placeholder {
        bool shown = false;
        const char* label = "PagedView";
        bool filled = true;
    };
    Placeholder placeholder() const { return {isDesignPlaceholder(), "PagedView", true}; }

    void initialize() override;
    void polishCallback() override;
    void sizeChanged(int axis) override;
    _Vector2<float> childContentOffset() override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    std::vector<GestureRecognizerRef> wheelGestures() override;
    void paintEnd(CanvasPaintController& controller) override;
    void destroyCallback() override;

private:
    friend struct PagedViewMembers;
    Private* d();
    float axisExtent();
    void updateStep(Private* p);
    void repaintChanged(void*, uint32_t) { update(UpdateRepaint); }
    void modelChanged(void*, uint32_t);

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_scrollable;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_orientation;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_page;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_pageCount;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_offset;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue, &PagedView::modelChanged>>
        m_model;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &PagedView::repaintChanged>>
        m_pageIndicatorInset;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &PagedView::repaintChanged>>
        m_pageIndicatorStyle;
    Private* m_d = nullptr; // owned, made on first use
};
