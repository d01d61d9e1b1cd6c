#pragma once

#include "runtime/views/scroll_view.h"

#include <cstdint>
#include <optional>

class SystemModel;

// The native base of "ListView" and "GridView": a scrolling container that
// shows the rows of a model as cells, one item per row, laid out along one
// axis (the main axis) with one or more cells per grid row across it. Only
// the cells that cover the viewport, the preloaded rows, the selected cell
// and the focused cell exist; the others are released to the collector.
//
// Coordinates: the offset translates content coordinates into the list's,
// not counting the insets; a content point p lies in the list at
// p + offset + (left inset, top inset).
class ListViewBase : public DesktopScrollBars {
public:
    // The offset of the word that holds the private part's address: zero in
    // a default instance and in a compiled image (checked when one loads).
    static size_t runTimeWord();
    class Private;

    enum JumpToMode : int32_t {
        JumpToStart = 0,
        JumpToCenter = 1,
        JumpToEnd = 2,
        JumpToSmartScroll = 3
    };
    // The index that means the end of the model.
    static constexpr int32_t EndIndex = 2147483647;
    enum Orientation : int32_t {
        Horizontal = 1,
        Vertical = 2
    };
    enum Alignment : int32_t {
        Fill = 0,
        Center = 1,
        Justify = 2,
        Left = 3,
        LeftAndScroll = 4
    };
    enum Coordinates {
        ContentCoordinates = 0,
        ListCoordinates = 1
    };

    struct JumpRequest {
        int32_t index = 0;
        int32_t mode = JumpToStart;
    };

    // "ListView.$Attached" and "GridView.$Attached" derive from this: the
    // cell item's row while the list holds it (-1 otherwise) and whether
    // that row is the selected one.
    // An item extension without features: the item's extension chain holds
    // extensions only, which the painters walk.
    class Attached : public ItemExtension {
    public:
        bool attach(Object*) override { return true; }
        uint32_t features() const override { return 0; }
        int32_t index() { return m_index.read(this); }
        bool selected() { return m_selected.read(this); }
        void setIndex(int32_t index) { m_index.write(this, index); }
        void setSelected(bool on) { m_selected.write(this, on); }

    protected:
        Attached();
        friend struct ListViewMembers;
        KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_index;
        KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_selected;
    };

    // One row's cell.
    struct Cell {
        int32_t index = 0;
        Item* item = nullptr; // null for a row whose object is not an item
        Attached* attached = nullptr;
        float position = 0;
        float size = 0;
        float extent = 0;
        int32_t orientation = Vertical;
        bool visible = true;
    };

    ListViewBase();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // The subclasses' cells.
    virtual int32_t alignment() = 0;
    virtual int32_t orientation() = 0;
    virtual Attached* attachedFor(Object* object) = 0;
    virtual int32_t snapbackStyle() = 0;
    virtual int32_t indicatorStyle() = 0;
    virtual int32_t cellSettleStyle() = 0;
    virtual int32_t contentInsetAdjustmentStyle() = 0;

    // --- Object and Item ---
    void initialize() override;
    void polishCallback() override;
    void destroyCallback() override;
    _Vector2<float> childContentOffset() override;
    std::vector<GestureRecognizerRef> touchGestures() override;
    std::vector<GestureRecognizerRef> wheelGestures() override;
    void paintEnd(CanvasPaintController& controller) override;
    bool navigateEvent(const NavigateEvent& event) override;
    void sizeChanged(int axis) override;
    Item* preferredFocusDelegate() override;

    // --- native operations ---
    // The private part, made on first use (null in a dying context).
    Private* d();
    Private* existingPrivate() const { return m_d; }
    // Runs the layout pass now unless one is running, then fires
    // "cellLayoutUpdated".
    void layout();
    // The designer's placeholder: "ListView" for both views, always filled.
    struct Placeholder {
        bool shown = false;
        const char* label = "ListView";
        bool filled = true;
    };
    Placeholder placeholder() const { return {isDesignPlaceholder(), "ListView", true}; }
    void jumpToIndex(int32_t index, int32_t mode);
    void scrollToIndex(int32_t index, int32_t mode);
    void jumpToEnd() { jumpToIndex(EndIndex, JumpToStart); }
    void select(int32_t index);
    // The item of the held cell of row index, or null.
    Item* cellItem(int32_t index) const;
    KRect cellRectForIndex(int32_t index, Coordinates coordinates);
    int32_t cellIndexForPoint(_Vector2<float> point, Coordinates coordinates);
    void up(bool pageStep);
    void down(bool pageStep);

    // --- DesktopScrollBars ---
    // The offset, clamped into the bounds; asks for a polish.
    void setContentOffset(bool clamp, _Vector2<float> offset) override;
    _Vector2<float> contentOffset() override;
    // Content insets (left, right, top, bottom): the content insets plus the
    // safe area the adjustment style takes.
    void barInsets(float out[4]) override;
    // The translation of the cells: the left and top insets plus the offset,
    // on the pixel grid.
    _Vector2<float> childTranslation() override;
    // The content rectangle of the last pass.
    KRect contentRect(const KRect& visible) override;
    using Item::contentRect;
    uint8_t scrollFlags() override;
    int32_t barKind() override;
    // The current model (null when the cell holds none or no model).
    SystemModel* model();
    // Writes "model" (a reassigned model is observed from then on).
    bool setModel(Object* model) { return m_model.write(this, model); }
    // What the indicator placement reads.
    float indicatorInset(int i);
    bool indicatorInsetIsSet(int i);
    // Held cells (tests and the benchmark count them).
    size_t heldCellCount() const;
    const Cell* heldCell(size_t i) const;

    int32_t columns() { return m_columns.read(this); }
    int32_t selectedIndex() { return m_selectedIndex.read(this); }
    bool atEnd() { return m_atEnd.read(this); }
    int32_t leadingIndex() { return m_leadingIndex.read(this); }
    bool scrollable() { return m_scrollable.read(this); }
    bool lockToEnd() { return m_lockToEnd.read(this); }
    bool autoJumpToSelected() { return m_autoJumpToSelected.read(this); }
    int32_t preloadCellsHint() { return m_preloadCellsHint.read(this); }
    uint64_t scrollEventWord() const { return m_scrollEvent; }

protected:
    friend class Private;
    friend struct ListViewMembers;
    // The hooks run for live lists only: before the private part exists
    // (compiled defaults, probes) there is nothing to lay out, and the
    // construction step asks for the first pass.
    void repaintChanged(void*, uint32_t) { update(); }
    void relayoutChanged(void*, uint32_t)
    {
        if (m_d)
            polish();
    }
    void insetChanged(void*, uint32_t)
    {
        update();
        if (m_d)
            polish();
    }
    void scrollableChanged(void*, uint32_t)
    {
        update();
        refreshBars();
    }
    void modelChanged(void*, uint32_t);
    // The orientation cell of a list: back to (0, 0) and a full reset.
    void orientationChanged();

    using Plain = HandleConfig<MemberFlag::ValueProperty>;
    using Relayout =
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &ListViewBase::relayoutChanged>;
    using PlainRelayout = HandleConfig<MemberFlag::ValueProperty, &ListViewBase::relayoutChanged>;
    using Inset = HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &ListViewBase::insetChanged>;
    using Repaint = HandleConfig<MemberFlag::ValueProperty, &ListViewBase::repaintChanged>;
    using ReadOnly = HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>;

    KHandle<int32_t, Relayout> m_columns;
    KHandle<float, Relayout> m_spacing;
    KHandle<float, Relayout> m_crossSpacing;
    KHandle<float, Relayout> m_margin;
    KHandle<float, Relayout> m_crossMargin;
    KHandle<float, Inset> m_contentInsets[4]; // left, right, top, bottom
    KHandle<float, Repaint> m_indicatorInsets[4];
    KHandle<int32_t, PlainRelayout> m_rangeStart;
    KHandle<int32_t, PlainRelayout> m_rangeLength;
    KHandle<int32_t, ReadOnly> m_selectedIndex;
    KHandle<bool, ReadOnly> m_atEnd;
    KHandle<int32_t, ReadOnly> m_leadingIndex;
    KHandle<bool,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &ListViewBase::scrollableChanged>>
        m_scrollable;
    KHandle<bool, Plain> m_lockToEnd;
    KHandle<bool, Plain> m_autoJumpToSelected;
    KHandle<int32_t, PlainRelayout> m_preloadCellsHint;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue, &ListViewBase::modelChanged>>
        m_model;
    uint64_t m_cellLayoutUpdated = 0; // event cells: their dependents words
    uint64_t m_scrollEvent = 0;
    Private* m_d = nullptr; // owned
};
