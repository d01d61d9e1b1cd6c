#pragma once

#include "runtime/items/item.h"
#include "runtime/views/desktop_scroll_bars.h"
#include "runtime/views/scrollable.h"

#include <cstdint>

class EnumType;
class ScrollView;
class ScrollViewScrollable;

// "ScrollView": translates its children by a scroll offset that a drag,
// fling or wheel moves (through its scroll engine) and that scripts read and
// set through its methods.
class ScrollView : public DesktopScrollBars {
public:
    enum Orientation : int32_t {
        Horizontal = 1,
        Vertical = 2,
        HorizontalAndVertical = 3
    };
    enum ContentInsetAdjustmentStyle : int32_t {
        Never = 0,
        Always = 1,
        OrientationAxes = 2
    };
    enum SnapbackStyle : int32_t {
        DefaultSnapback = 0,
        AnimatedSnapback = 1,
        InstantSnapback = 2
    };
    enum ScrollingStyleChoice : int32_t {
        DefaultScrolling = 0,
        AppleScrolling = 1,
        MaterialScrolling = 2
    };
    enum EnsureVisibleStyle : int32_t {
        Edge = 0,
        Center = 1
    };
    enum JumpToMode : int32_t {
        Start = 0,
        CenterPosition = 1,
        End = 2
    };
    using ScrollToEvent = Ruda::VM::ScrollToEvent;

    // A native owner's hooks (not owned; cleared by its owner).
    class Controller {
    public:
        virtual bool alwaysBounceX(ScrollView*) { return false; }
        virtual bool alwaysBounceY(ScrollView*) { return false; }
        virtual bool isAtTop(ScrollView*, bool answer) { return answer; }
        virtual KRect contentRect(ScrollView*, const KRect& rect) { return rect; }
        virtual void willScrollBy(ScrollView* view, _Vector2<float> delta) = 0;
        virtual _Vector2<float> adjustTarget(ScrollView* view, const Scrollable::ScrollTarget& request) = 0;

    protected:
        ~Controller() = default;
    };

    ScrollView();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // --- Item ---
    void destroyCallback() override;
    void polishCallback() override;
    _Vector2<float> childContentOffset() override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    std::vector<GestureRecognizerRef> wheelGestures() override;
    void paintEnd(CanvasPaintController& controller) override;
    // The indicators of a scrolling view of type T over its children: placed
    // in its safe area and indicator insets and, on a display with rounded
    // corners, where the corners and the sensor housing leave room; drawn by
    // the engine, at once or through the controller's graph.
    template <class T>
    static void paintEnd(T* view, Scrollable* scrollable, CanvasPaintController& controller);
    void sizeChanged(int axis) override;
    void childChanged(int kind, Item* child, int reason, float value) override;
    void safeAreaInsetsChanged() override;
    int safeAreaAxesForChildren() override;

    // --- native operations ---
    ScrollViewScrollable* scrollableObject();
    ScrollViewScrollable* existingScrollable() const { return m_scrollable; }
    void jumpToOffset(bool clamp, _Vector2<float> offset);
    void scrollToOffset(_Vector2<float> offset);
    void setController(Controller* controller);
    Controller* controller() const;
    // Whether the insets changed (equal ones are left as they are).
    bool setAdditionalInsets(float left, float right, float top, float bottom);
    void setWheelStepsEnabled(bool on);
    bool wheelStepsEnabled() const;
    Scrollable::Bounds bounds();
    // --- DesktopScrollBars ---
    // The content rectangle of a viewport (view coordinates; the viewport
    // is visibleRect(), inside the insets and the bar margins).
    using Item::contentRect;
    KRect contentRect(const KRect& viewport) override;
    // Content insets: left, right, top, bottom.
    void barInsets(float out[4]) override;
    void setContentOffset(bool clamp, _Vector2<float> offset) override { jumpToOffset(clamp, offset); }
    _Vector2<float> contentOffset() override;
    _Vector2<float> childTranslation() override;
    uint8_t scrollFlags() override;
    // 0 when indicators are off or the view does not scroll, 2 for the thin
    // desktop style, else 1.
    int32_t barKind() override;
    void scrollToTop();
    void jumpToTop();
    void scrollToBottom(bool animated);
    void scrollToItem(Item* item, int32_t position, const OpaqueId* id, bool animated);
    void ensureVisibleItem(Item* item, int32_t style);
    void ensureVisibleRect(float x, float y, float width, float height, int32_t style);
    void up(bool pageStep);
    void down(bool pageStep);
    void stopScrolling();
    // The target that brings item to position; false when it is not a
    // descendant.
    bool itemTargetOffset(Item* item, int32_t position, _Vector2<float>& target);
    // Publishes the engine's offset: offsetX, offsetY, $childOffsetY.
    void offsetChanged(HandleBatch* batch);
    void writeStateFlags(HandleBatch* batch, uint8_t flags);
    void insetsChanged();
    void contentBoundsChanged();
    bool isOffsetOutOfBounds();
    void applyScrollingStyle();

    bool scrollable() { return m_scrollable_.read(this); }
    bool bouncesProperty() { return m_bounces.read(this); }
    bool alwaysBounceX() { return m_alwaysBounceX.read(this); }
    bool alwaysBounceY() { return m_alwaysBounceY.read(this); }
    bool fastDeceleration() { return m_fastDeceleration.read(this); }
    int32_t orientation() { return m_orientation.read(this); }
    bool directionalLock() { return m_directionalLock.read(this); }
    bool paged() { return m_paged.read(this); }
    bool scrollsToTop() { return m_scrollsToTop.read(this); }
    int32_t indicatorStyle() { return m_indicatorStyle.read(this); }
    int32_t snapbackStyle() { return m_snapbackStyle.read(this); }
    Color overScrollTint() { return m_androidOverScrollTint.read(this); }
    float offsetX() { return m_offsetX.read(this); }
    float offsetY() { return m_offsetY.read(this); }
    // 0 left, 1 right, 2 top, 3 bottom; an inset that is not set reads 0.
    float indicatorInset(int i);
    // Whether the inset was assigned or bound.
    bool indicatorInsetIsSet(int i);
    int32_t contentInsetAdjustmentStyle() { return m_contentInsetAdjustmentStyle.read(this); }
    bool setOrientation(int32_t v) { return m_orientation.write(this, v); }
    bool setContentInsetAdjustmentStyle(int32_t v) { return m_contentInsetAdjustmentStyle.write(this, v); }
    // 0 left, 1 right, 2 top, 3 bottom.
    bool setContentInset(int i, float v) { return m_contentInsets[i].write(this, v); }
    bool setScrollsToTop(bool on) { return m_scrollsToTop.write(this, on); }
    bool setIndicatorStyle(int32_t v) { return m_indicatorStyle.write(this, v); }
    uint64_t scrollEventWord() const { return m_scrollEvent; }
    uint64_t scrollToDelegateWord() const { return m_scrollToDelegate; }

    static EnumType* indicatorStyleEnum();
    static EnumType* snapbackStyleEnum();
    static EnumType* scrollingStyleEnum();
    static EnumType* orientationEnum();
    static EnumType* ensureVisibleEnum();
    static EnumType* insetAdjustmentEnum();
    static EnumType* positionEnum();

private:
    friend struct ScrollViewMembers;
    // A change of a repainting property (scrollable, orientation, the
    // indicator style) may also change which bars show.
    void repaintChanged(void*, uint32_t);
    void insetCellChanged(void*, uint32_t)
    {
        insetsChanged();
        update();
    }
    void contentCellChanged(void*, uint32_t)
    {
        contentBoundsChanged();
        update();
    }
    void scrollingStyleChanged(void*, uint32_t) { applyScrollingStyle(); }

    using Plain = HandleConfig<MemberFlag::ValueProperty>;
    using Repaint = HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &ScrollView::repaintChanged>;
    using Policy = HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>;
    using Inset = HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &ScrollView::insetCellChanged>;
    using Content = HandleConfig<MemberFlag::ValueProperty, &ScrollView::contentCellChanged>;
    using ReadOnly = HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>;

    KHandle<bool, Repaint> m_scrollable_;
    KHandle<bool, Policy> m_bounces;
    KHandle<bool, Policy> m_alwaysBounceX;
    KHandle<bool, Policy> m_alwaysBounceY;
    KHandle<bool, Policy> m_fastDeceleration;
    KHandle<int32_t, Repaint> m_orientation;
    KHandle<bool, Policy> m_directionalLock;
    KHandle<bool, Policy> m_paged;
    KHandle<bool, Policy> m_scrollsToTop;
    KHandle<int32_t, Inset> m_contentInsetAdjustmentStyle;
    KHandle<float, Inset> m_contentInsets[4];
    KHandle<float, Plain> m_indicatorInsets[4];
    KHandle<float, Content> m_content[4]; // x, y, width, height
    KHandle<float, ReadOnly> m_offsetX;
    KHandle<float, ReadOnly> m_offsetY;
    KHandle<float, ReadOnly> m_childOffsetY;
    KHandle<int32_t, Plain> m_snapbackStyle;
    KHandle<int32_t, Repaint> m_indicatorStyle;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &ScrollView::scrollingStyleChanged>> m_scrollingStyle;
    KHandle<bool, ReadOnly> m_tracking;
    KHandle<bool, ReadOnly> m_dragging;
    KHandle<bool, ReadOnly> m_decelerating;
    KHandle<Color, Policy> m_androidOverScrollTint;
    uint64_t m_scrollEvent = 0; // call cells: their dependents words
    uint64_t m_scrollToDelegate = 0;
    ScrollViewScrollable* m_scrollable = nullptr; // owned
};

// The scroll view's answers to its scroll engine: geometry from the view,
// policies from its properties, the offset stored here.
class ScrollViewScrollable : public Scrollable {
public:
    explicit ScrollViewScrollable(ScrollView* view);

    void emitScrollEvent(const ScrollEvent& event) override;
    void willScrollBy(_Vector2<float> delta) override;
    _Vector2<float> adjustTarget(const ScrollTarget& request) override;
    bool isAtTop() override;
    bool isScrollable() override;
    bool directionalLock() override;
    bool bounces() override;
    bool alwaysBounceX() override;
    bool alwaysBounceY() override;
    bool fastDeceleration() override;
    int32_t indicatorStyle() override;
    int32_t snapbackIsInstant() override;
    bool wheelStepsEnabled() override { return !(viewFlags & WheelStepsOff); }
    void flashIndicators() override { view->flashBars(); }
    void update() override;
    void flagsChanged(HandleBatch* batch, uint8_t flags, uint8_t old) override;
    Color overscrollGlowColor() override;
    Bounds bounds() override;
    KRect viewport() override;
    _Vector2<float> offset() override { return storedOffset; }
    void setOffset(_Vector2<float> offset, HandleBatch* batch) override;

    static constexpr uint8_t ChildrenValid = 0x1;
    static constexpr uint8_t WheelStepsOff = 0x4;

    ScrollView* view; // not owned
    float additionalInsets[4] = {0, 0, 0, 0}; // left, right, top, bottom
    ScrollView::Controller* controller = nullptr; // not owned
    KRect childrenUnion;
    _Vector2<float> storedOffset;
    KRect cachedViewport;
    uint8_t viewFlags = 0;
};
