#pragma once

#include "core/geometry/matrix4.h"
#include "runtime/items/item_extension.h"
#include "runtime/items/item_root.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"
#include "vm/types/focus_event.h"

#include <atomic>
#include <vector>

class CanvasPaintController;
class CanvasPainter;
struct CanvasGraphPainter;
struct ItemPaintData;
class GestureRecognizerRef;
class HandleBatch;
class KLog;
class KRegion;
class MouseRecognizerRef;
struct KeyEvent;
struct NavigateEvent;
class ScrollableDismissController;
struct WheelEvent;

// The base of every visual element: the component language's "Item". Its
// script-visible state is in native property cells; the container relation
// and the child list are words inside the objects and never own.
class Item : public Object {
public:
    // Object flag bits used by items and the canvas.
    static constexpr uint64_t NeedsStackingSort = 1ull << 8;
    static constexpr uint64_t StackingOrdered = 1ull << 9;
    // A capture source renders this item itself: a change in its subtree
    // repaints the sources' consumers, wherever the item lies (set by the
    // canvas; the repaint mark clears it when no such source is left).
    static constexpr uint64_t CaptureWatched = 1ull << 12;
    static constexpr uint64_t RepaintPending = 1ull << 26;
    static constexpr uint64_t SubtreeDirty = 1ull << 27;
    static constexpr uint64_t RelayoutPending = 1ull << 28;
    static constexpr uint64_t SafeAreaInEffect = 1ull << 29;
    // Update flags.
    static constexpr int UpdateRepaint = 1;
    static constexpr int UpdateForceRepaint = 2;
    static constexpr int UpdateRelayout = 4;
    // Kinds of childChanged.
    enum ChildChange {
        ChildMoved = 0,
        ChildPosition = 1,
        ChildWidth = 2,
        ChildHeight = 3,
        ChildVisibility = 4,
        ChildAdded = 5,
        ChildRemoved = 6
    };

    Item();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    float x() { return m_x.read(this); }
    float y() { return m_y.read(this); }
    float width() { return m_width.read(this); }
    float height() { return m_height.read(this); }
    bool visible() { return m_visible.read(this); }
    int32_t stacking() { return m_stacking.read(this); }
    // The position cells, for writes batched with HandleBatch.
    CellView xCell() { return m_x.view(); }
    CellView yCell() { return m_y.view(); }
    bool setX(float v, uint32_t flags = 0) { return m_x.write(this, v, flags); }
    bool setY(float v, uint32_t flags = 0) { return m_y.write(this, v, flags); }
    bool setWidth(float v, uint32_t flags = 0) { return m_width.write(this, v, flags); }
    bool setHeight(float v, uint32_t flags = 0) { return m_height.write(this, v, flags); }
    bool setVisible(bool v, uint32_t flags = 0) { return m_visible.write(this, v, flags); }
    bool setStacking(int32_t v, uint32_t flags = 0) { return m_stacking.write(this, v, flags); }

    // The tree.
    Item* container() const;
    // The check of an item's own words in a block decoded from a module
    // (Context::setImageObjectCheck): the container distance is 0 or leads
    // to an item inside the block. Null when sound, else the refusal.
    static const char* imageWordsRefusal(const char* block, size_t blockSize, uint64_t offset);
    int32_t childCount();
    Item* childAt(int32_t index);
    // Frees the children list's storage once it holds no child (an item made
    // outside any context has no context cleanup to do it).
    void releaseChildStorage();
    int32_t indexOfChild(Item* child);
    void setContainer(Item* container);
    // The primitive behind the tree operations: position 1 places the item
    // before sibling (or first), any other value after it (or last). False
    // when target is the item or one of its descendants (logged).
    // siblingIndex: where the caller knows the sibling to be among target's
    // children, ownIndex where it knows this item to be among its
    // container's (-1: unknown); each is checked before it is used.
    bool reparent(Item* target, bool removeFromOld, int position, Item* sibling, int reason, int32_t siblingIndex = -1,
        int32_t ownIndex = -1);
    void orderFirst();
    void orderLast();
    void orderAfter(Item* other);
    void orderBefore(Item* other);
    // Detach every child whose container is still this item, from a copy of
    // the list, so that detaching during the walk skips and repeats nothing.
    void clearChildren();
    void detachChildren();
    bool isAncestorOf(const Item* item) const;
    // Generated children (component instances, repeated rows) join the
    // children in the group of a declared position: after sibling (before
    // it with before set) when it is a child, else at the end of the group.
    void insertRepeatedChild(int group, Object* child, bool before, Object* sibling) override;
    void removeRepeatedChild(Object* child) override;
    // The child index where group begins (its declared position), or -1
    // when the children list names no such group.
    int32_t groupPosition(int group);
    // Where the group's first or last generated child sits, -1 when the
    // group has none (or no place).
    int32_t rowGuess(int group, bool first);
    // The "children" member: the child list as a list cell of objects, whose
    // array views read and change the list (they leave "container" alone).
    static MemberReference childrenMember();

    // --- focus (item_focus.cpp) ---
    // Object flag bits of focus.
    static constexpr uint64_t FocusScopeFlag = 1ull << 6;
    static constexpr uint64_t FocusRootFlag = 1ull << 7;
    static constexpr uint64_t WindowFocusedFlag = 1ull << 10;
    static constexpr uint64_t FocusInfoFlag = 1ull << 22;
    // Bits of the extension link word that focus keeps.
    static constexpr int64_t ActiveInWindowBit = 1;
    static constexpr int64_t WindowFocusedBit = 2;
    // Bit 1 of the focus link: on the active focus chain.
    static constexpr uintptr_t ActiveChainBit = 2;
    enum ClearFocusMode {
        SingleItem = 0,
        IncludeChildren = 1
    };
    // The value "Item.FocusEvent" as the item layer raises it; scripts read
    // it as the VM's record, which has the same layout with the items held
    // as objects (record()).
    struct FocusEvent {
        using Type = Ruda::VM::FocusEvent::Type;
        static constexpr Type FocusIn = Ruda::VM::FocusEvent::FocusIn;
        static constexpr Type FocusOut = Ruda::VM::FocusEvent::FocusOut;
        static constexpr Type FocusChange = Ruda::VM::FocusEvent::FocusChange;
        Type type = FocusIn;
        Item* to = nullptr;
        Item* from = nullptr;
        Ruda::VM::FocusEvent record() const;
        // "Item.FocusEvent(type: .FocusIn, from: <item>, to: <item>)".
        KString toString() const { return record().toString(); }
    };
    class FocusBatch;

    bool focus() { return m_focus.read(this); }
    bool focused() { return m_focused.read(this); }
    bool activeFocus() { return m_activeFocus.read(this); }
    Item* focusDelegate();
    // Writing "$focus" moves focus through its change step.
    bool setFocusValue(bool on, uint32_t writeFlags = 0) { return m_focus.write(this, on, writeFlags); }
    void setFocusDelegate(Item* delegate);
    void takeFocus() { requestFocus(true, true); }
    void requestFocus(bool raiseScopes, bool followDelegates);
    void clearFocus(int mode = SingleItem);
    // Makes the item (on) or no item (off) its scope's focus item.
    void setFocus(FocusBatch& batch, bool on);
    Item* focusDelegateTarget();
    Item* delegatingAncestor();
    void setFocusRoot(bool on);
    bool isFocusRoot() const { return flags & FocusRootFlag; }
    // Marks the item as a focus scope without an extension (code that sets bit 6 itself).
    void setFocusScope(bool on);
    bool isFocusScope() const { return flags & FocusScopeFlag; }
    Item* focusItemWithin(bool proper);
    bool hasFocusWithin(bool proper) { return focusItemWithin(proper) != nullptr; }
    // The item a scope's (or top item's) focus link names, or null.
    Item* focusLinkItem() const { return reinterpret_cast<Item*>(m_focusLink & ~uintptr_t(3)); }
    // The leaf of the active focus chain below this item's scope.
    Item* focusLeaf();
    // The focus leaf, else the item, followed through focusProxy.
    Item* keyFocusItem();
    // Window focus of a root's content item; both answer the focus leaf before the change.
    Item* activateWindowFocus();
    Item* deactivateWindowFocus();
    // After a batch with active-focus changes: every root content item whose
    // focus leaf moved raises focus events between its old and new leaf.
    static void raiseFocusEvents(Item* from, Item* to);

    // Focus hooks of derived items.
    virtual Item* preferredFocusDelegate();
    virtual Item* focusProxy();
    virtual void activeFocusChanged();
    virtual void raiseFocusEvent(const FocusEvent& event);
    virtual void focusChainChanged(bool on);
    // An item's own answer to an arrow-key move passing it on its way out
    // of the focus chain (list views move among their rows here); true
    // takes the key. The default answers false.
    virtual bool navigateEvent(const NavigateEvent& event);
    void completeInitialize() override;

    // Repaint (1), forced repaint (2) and relayout (4) marking.
    void update(int flags = UpdateRepaint);
    // A count that moves on every change that can move, hide, reorder or
    // reparent an item of any tree (updates, geometry, stacking and transform
    // cells): the canvas's hit index is current while it holds still.
    static uint64_t treeGeneration() { return s_treeGeneration; }
    static void treeChanged() { ++s_treeGeneration; }

    // Writes width then height with the given write flags, their change
    // notifications deferred onto one chain that is delivered after both,
    // so that every observer sees the new width and the new height.
    void setSize(uint32_t writeFlags, float width, float height);
    // Object flag bits 32-33: the appearance the item's subtree is painted
    // in, whatever its surroundings use.
    static constexpr int AppearanceShift = 32;
    static constexpr uint64_t AppearanceMask = 3ull << AppearanceShift;
    enum Appearance {
        InheritAppearance = 0,
        LightAppearance = 1,
        DarkAppearance = 2
    };
    // 1 light, 2 dark, 0 inherits again; any other value changes nothing.
    // A change requests a repaint.
    void setAppearance(int appearance);
    int appearance() const { return static_cast<int>((flags & AppearanceMask) >> AppearanceShift); }

    // Virtual interface.
    virtual void sizeChanged(int axis);
    virtual float implicitSize(int axis);
    virtual void childChanged(int kind, Item* child, int reason, float value);
    virtual float defaultChildPosition(int axis, Item* child);
    // Whether the item's own drawing covers its whole rectangle with opaque
    // colour (a rectangle with an opaque fill, no radius and no border).
    virtual bool isOpaque();
    // The item's content (its image, its text, ...) changed: a repaint by default.
    virtual void contentChanged();
    // The part of the item its content occupies: (0, 0, width, height).
    virtual KRect contentRect();
    // What a layout needs to know of the item as one of its children; a
    // horizontal line answers (0, 0, 1, 0).
    struct LayoutTraits {
        int32_t values[4] = {0, 0, 3, 0};
        bool operator==(const LayoutTraits&) const = default;
    };
    virtual LayoutTraits layoutTraits();
    // The children a row or column lays out; none by default.
    virtual std::vector<Item*> layoutChildren();
    // Whether the item places its children itself (rows, columns, grids, flows).
    virtual bool isPositioner();
    // The controller that shares vertical drags of scrolling content inside
    // the item (a sheet swiped away); none by default. Not retained: a
    // holder takes its own reference.
    virtual ScrollableDismissController* scrollableDismissController();
    // The rectangle the item's drawing covers: (0, 0, width, height).
    virtual KRect boundingRect();
    // A source the item shows (a shader-effect source, a captured item)
    // changed; nothing by default.
    virtual void sourceChanged();
    // The item's safe-area insets changed (the canvas's pass wrote other
    // values, or fixed insets were cleared); nothing by default.
    virtual void safeAreaInsetsChanged();
    // Which of the insets the canvas applies to the item: bit 0 the
    // horizontal ones, bit 1 the vertical ones (3 by default).
    virtual int safeAreaAxes();
    // Which of the insets the item passes on to its children (same bits; 3
    // by default). A scroll view keeps the insets it turns into content
    // insets.
    virtual int safeAreaAxesForChildren();

    struct Presentation;
    // The rarer per-item data, created on first need and released with the
    // item (its destroy callback).
    struct Private {
        static constexpr uint32_t HiddenByView = 0x1;
        static constexpr uint32_t Highlighted = 0x4;
        static constexpr uint32_t ExplicitManager = 0x20;
        static constexpr uint32_t PaintsContent = 0x80;
        // Set by the designer on live instances: positioners skip the item,
        // and the item paints the designer's placeholder.
        static constexpr uint32_t ExcludedFromPositioning = 0x100;
        static constexpr uint32_t DesignPlaceholder = 0x200;
        // Key navigation never targets the item or anything inside it: a row
        // a list view made, a page a tab or stack view does not show.
        static constexpr uint32_t ListCell = 0x400;
        static constexpr uint32_t FocusExcluded = 0x800;
        // The focus search skips the item's subtree (a page a stack or tab
        // view keeps out of reach); setting it moves focus out.
        static constexpr uint32_t FocusBlocked = 0x1000;
        // A view a stack view made itself (a presentation group).
        static constexpr uint32_t MadeByView = 0x2000;
        // The item's manager clips it (managedClipRadii).
        static constexpr uint32_t ManagedClip = 0x4000;
        // Left out of its container's painting (both modes) while the item
        // keeps its visibility: a control paints it itself or not at all.
        static constexpr uint32_t PaintExcluded = 0x8000;
        // Input: the item is skipped by the touch search (a covered view), and
        // gesture filters are registered for it.
        static constexpr uint32_t IgnoresInput = 0x2;
        static constexpr uint32_t HasGestureFilters = 0x10;
        uint32_t flags = 0;
        Item* manager = nullptr;
        float* fixedSafeAreaInsets = nullptr; // owned: left, right, top, bottom
        float translationOffset[2] = {0, 0};
        float extraInsets[4] = {0, 0, 0, 0};
        float managedClipRadii[4] = {0, 0, 0, 0};
        float implicitSize[2] = {0, 0};
        std::vector<int32_t> generatedPerGroup; // insertRepeatedChild's count of each group
        Presentation* presentation = nullptr; // owned, made on first need
        ~Private();
    };
    // How an item is shown inside another item than its container (the
    // designer shows live items that way): overrides of what is painted and
    // where, and the two directions of the link.
    struct Presentation {
        Item* item = nullptr;
        bool visibleSet = false;
        bool visible = true;
        bool opacitySet = false;
        float opacity = 1;
        bool clipSet = false;
        KRect clip;
        Item* parent = nullptr; // shown in this item instead of the container
        std::vector<Item*> presented; // items shown in this one
        bool transformSet = false;
        Matrix4 transform;
        Item* childrenHost = nullptr; // where the item's children are shown
        std::vector<Item*> hosting; // items whose children are shown here
    };
    Private* privateData();
    Private* existingPrivateData() const { return m_private; }
    // The manager recorded natively, else the owner of the first attached
    // "Item.$FixedOwner" (the extension itself while its link is 0), else null.
    Object* manager() const;
    // Flag 0x20 set, or a fixed owner attached.
    bool hasExplicitManager() const;
    void setManager(Item* manager);
    void setExplicitManager(Item* manager);
    // Stores the implicit size and refreshes width and height where they hold
    // defaults; (0, 0) is stored but refreshes nothing.
    void setImplicitSize(float width, float height);
    void setTranslationOffset(float x, float y);
    // Left, right, top, bottom.
    void setExtraInsets(const float* insets);
    const float* extraInsets() const;
    void setFixedSafeAreaInsets(const float* insets);
    void clearFixedSafeAreaInsets();
    // The fixed insets when set, else zeros (the canvas's inset cells come later).
    void safeAreaInsets(float* out) const;
    // (left, top, width - right, height - bottom).
    void safeAreaRect(float* out);
    void setHighlighted(bool on);
    bool isHighlighted() const { return m_private && (m_private->flags & Private::Highlighted); }
    // Hidden by its view: not painted, effective visibility false.
    void setHiddenByView(bool on);
    bool effectiveVisible();
    // Skipped by its container's painting, its visibility untouched; painting
    // the item itself (CanvasPaintController::paintItem) still draws it.
    void setPaintExcluded(bool on);
    bool isPaintExcluded() const { return m_private && (m_private->flags & Private::PaintExcluded); }
    // The marks key navigation skips (see Private::ListCell, FocusExcluded).
    void setListCell(bool on);
    bool isListCell() const { return m_private && (m_private->flags & Private::ListCell); }
    void setFocusExcluded(bool on);
    bool isFocusExcluded() const { return m_private && (m_private->flags & Private::FocusExcluded); }
    // Blocking moves keyboard focus out of the subtree; unblocking lets it
    // be taken again.
    void setFocusBlocked(bool on);
    bool isFocusBlocked() const { return m_private && (m_private->flags & Private::FocusBlocked); }
    void setMadeByView(bool on);
    bool isMadeByView() const { return m_private && (m_private->flags & Private::MadeByView); }
    // The record of a refused adoption of a managed item, appended to log:
    // prefix (with ": " when not empty) and "Cannot " verb as one text, the
    // item, then "that is " ("already " when the manager is asking) and the
    // description of the manager's kind, and the manager.
    static void reportManagedConflict(
        KLog& log, Item* item, const char* prefix, const char* verb, Object* manager, Object* asking);
    void destroyCallback() override;

    // Presentation (the record is made on first need).
    Presentation* presentation() const { return m_private ? m_private->presentation : nullptr; }
    Item* presentationParent() const;
    Item* childrenHost() const;
    // Shows the item in parent instead of its container (null: back in its
    // container); both are marked for a forced repaint.
    void setPresentationParent(Item* parent);
    // Shows the item's children, present and future, in host.
    void setChildrenHost(Item* host);
    void setPresentationOverride(bool visible, float opacity, const Matrix4& transform);
    void resetPresentationOverride();
    void setPresentationClip(const KRect& rect);
    void clearPresentationClip();
    // Whether the item is shown in another item than its container.
    bool isPresentedElsewhere() const
    {
        const Presentation* p = presentation();
        return p && p->parent && p->parent != container();
    }

    // The canvas's lookup of the root whose content item this is.
    static void setRootLookup(ItemRoot* (*lookup)(Item* contentItem));
    // Marks the item as a root's content item (the canvas and its stand-in).
    void setContentItemOfRoot(bool on);

    // ===== Geometry: transforms, mapping, safe-area record, roots =====
    // (item_transform.cpp, item_nested_types.cpp, runtime/canvas/canvas_root.cpp)

    // Object flag bits of the geometry code.
    static constexpr uint64_t OffsetsChildContent = 1ull << 5; // slot 11 applies to descendants
    static constexpr uint64_t HasTransformExtension = 1ull << 19;
    // "Item.TransformOrigin".
    enum TransformOrigin {
        Center = 0,
        TopLeft = 1,
        Top = 2,
        TopRight = 3,
        Left = 4,
        Right = 5,
        BottomLeft = 6,
        Bottom = 7,
        BottomRight = 8
    };

    bool clip() { return m_clip.read(this); }
    float scale() { return m_scale.read(this); }
    float scaleX() { return m_scaleX.read(this); }
    float scaleY() { return m_scaleY.read(this); }
    float opacity() { return m_opacity.read(this); }
    float rotation() { return m_rotation.read(this); }
    CellView scaleCell() { return m_scale.view(); }
    CellView rotationCell() { return m_rotation.view(); }
    int32_t transformOrigin() { return m_transformOrigin.read(this); }
    bool setClip(bool v, uint32_t flags = 0) { return m_clip.write(this, v, flags); }
    bool setScale(float v, uint32_t flags = 0) { return m_scale.write(this, v, flags); }
    bool setScaleX(float v, uint32_t flags = 0) { return m_scaleX.write(this, v, flags); }
    bool setScaleY(float v, uint32_t flags = 0) { return m_scaleY.write(this, v, flags); }
    bool setOpacity(float v, uint32_t flags = 0) { return m_opacity.write(this, v, flags); }
    bool setRotation(float v, uint32_t flags = 0) { return m_rotation.write(this, v, flags); }
    bool setTransformOrigin(int32_t v, uint32_t flags = 0) { return m_transformOrigin.write(this, v, flags); }
    _Vector2<float> size() { return {width(), height()}; }
    // What the render graph's builder reads of every item, in this order:
    // each cell as its read answers, without the read's steps when the cell
    // is valid and read already.
    struct PaintGeometry {
        float x, y, rotation, scale, scaleX, scaleY;
    };
    PaintGeometry paintGeometry()
    {
        return {quickRead(m_x), quickRead(m_y), quickRead(m_rotation), quickRead(m_scale), quickRead(m_scaleX),
            quickRead(m_scaleY)};
    }
    _Vector2<float> paintSize() { return {quickRead(m_width), quickRead(m_height)}; }

    // The point of the item that "transformOrigin" selects.
    _Vector2<float> transformOriginPoint();
    // Appends the item's local transform: position and translation offset,
    // then rotation and scales about the origin point, then the first
    // attached "Item.Transform".
    void applyLocalTransform(Matrix4& m);
    // The presentation's transform override when one is set, else the local transform.
    void applyPresentedLocalTransform(Matrix4& m);
    // The presentation parent when one is set, else the container.
    Item* logicalParent() const
    {
        if (m_private && m_private->presentation && m_private->presentation->parent)
            return m_private->presentation->parent;
        return container();
    }
    // The same as the transform walks read it: while a binding is evaluated,
    // the "container" cell becomes one of its dependencies.
    Item* trackedLogicalParent();
    // From the item's coordinates to its root's (logical parents / containers).
    Matrix4 globalTransform();
    Matrix4 treeTransform();
    // From the item's coordinates into other's; null other: the global transform.
    Matrix4 transformToItem(Item* other);
    Matrix4 treeTransformToItem(Item* other);
    // The deepest item on both ancestor chains (proper: without the two
    // items themselves); null when they share none.
    Item* commonAncestor(Item* other, bool proper);
    Item* commonTreeAncestor(Item* other, bool proper);
    // Whether other is this item (unless proper) or lies below it.
    bool isAncestorOf(Item* other, bool proper);
    // Whether other is this item (unless proper) or one of its containers.
    bool hasAncestor(Item* other, bool proper);
    // Point mapping; a null item or the item itself leaves the point unchanged.
    _Vector2<float> mapFromItem(Item* from, const _Vector2<float>& p);
    _Vector2<float> mapToItem(Item* to, const _Vector2<float>& p);
    _Vector2<float> mapToGlobal(const _Vector2<float>& p);
    _Vector2<float> mapFromGlobal(const _Vector2<float>& p);
    // p minus the child content offset when the item offsets its children.
    _Vector2<float> mapToContent(const _Vector2<float>& p);
    // The bounding box of (0, 0, width, height) through the global transform.
    KRect globalBoundingRect();
    // setContainer that keeps the item where it is on screen: x, y, scale
    // and rotation are recomputed in the new container's coordinates.
    void changeContainer(Item* target);
    // Slot 11: the offset applied to the children's content (with bit 5).
    virtual _Vector2<float> childContentOffset();

    // The lazily computed world transform of event delivery.
    struct WorldTransformNode {
        Item* item = nullptr;
        WorldTransformNode* parent = nullptr; // the node of the logical parent, or null
        bool computed = false;
        Matrix4 world;
        const Matrix4& transform();
    };

    // The dependents word of width (axis 0) or height (axis 1), which the
    // canvas root watches.
    uint64_t* sizeDependents(int axis) { return axis == 0 ? &m_width.dependents : &m_height.dependents; }
    // Whether width (axis 0) or height (axis 1) holds an explicit value
    // (assigned or written by a binding); a pending binding runs first.
    bool hasExplicitSize(int axis);
    // Default writes of width and height, which leave explicit values alone.
    void writeImplicitSize(float width, float height);

    // The member references of x (0), y (1), width (2) and height (3).
    static MemberReference geometryMember(int which);

    // Layout writes of the geometry cells, by the same numbers (x 0, y 1,
    // width 2, height 3). A cell is explicitly set when it holds an assigned
    // value (a plain write, an initial value or its binding's result); it
    // carries the layout mark once a layout write reached it (or its read
    // took the container's or its own default).
    bool isExplicitlySet(int which);
    bool hasLayoutMark(int which);
    // Marks the cell and stores value unless the cell is explicitly set.
    bool layoutWrite(int which, float value);
    // Drops the assigned mark and any running transition, then stores value
    // as a layout write (the cell is free for layouts again).
    void resetCoordinate(int which, float value);
    // The designer's marks of the private part.
    bool isExcludedFromPositioning() const
    {
        return m_private && (m_private->flags & Private::ExcludedFromPositioning);
    }
    bool isDesignPlaceholder() const { return m_private && (m_private->flags & Private::DesignPlaceholder); }

    // The eight safe-area cells, created on first use (item_nested_types.h).
    struct SafeAreaInsets;
    // The record; with create, made on first use. Null in a context that is
    // being destroyed (nothing is allocated there).
    SafeAreaInsets* safeAreaRecord(bool create);
    // The member reference of safe-area cell index (0-7: inset left, right,
    // top, bottom, border left, right, top, bottom).
    static MemberReference safeAreaMember(int index);

    // "Item.Transform" (item_nested_types.h).
    class Transform;

    // ===== Painting and stacking order (runtime/canvas) =====
    // The children in stacking order (item_stacking.h): back to front is
    // paint order, front to back hit-test order. A visitor returning bool
    // ends the walk with false; both answer false when a visitor ended it.
    template <class Visitor>
    static bool visitChildrenBackToFront(Item* parent, Visitor&& visitor);
    template <class Visitor>
    static bool visitChildrenFrontToBack(Item* parent, Visitor&& visitor);
    // The children sorted by stacking when the item's NeedsStackingSort
    // asks for it (which the sort clears once the list agrees); false when
    // the list order holds and nothing was written to order.
    bool stackingOrder(std::vector<Item*>& order);
    // The presentation's opacity override when one is set, else "opacity".
    float effectiveOpacity()
    {
        if (m_private && m_private->presentation && m_private->presentation->opacitySet)
            return m_private->presentation->opacity;
        return opacity();
    }
    // "$renderHints" (Item.RenderHint flags): 1 cache as a layer, 2 that
    // layer is opaque, 4 dither.
    int32_t renderHints() { return m_renderHints.read(this); }
    bool setRenderHints(int32_t hints) { return m_renderHints.write(this, hints); }
    // Object flag bits of painting.
    static constexpr uint64_t KindMask = 0xF; // 7: a popup
    static constexpr uint64_t PopupKind = 7;
    // A popup item (kind 7) whose "enabled" is true: painted and searched
    // above its root's content as a top-level entry. False for null.
    static bool isActivePopup(Item* item);
    // Item levels that painting walks (immediate and graph, one call level
    // each): children deeper than this are not painted (logged once).
    static constexpr int PaintDepthLimit = 1000;
    static constexpr uint64_t PaintsOwnContent = 1ull << 4;
    static constexpr uint64_t NeedsOpacityGroup = 1ull << 13;
    static constexpr uint64_t ClipHandledByLayer = 1ull << 14;
    static constexpr uint64_t AlwaysClips = 1ull << 31;
    // The shape an item clips to: its plain rectangle, the rectangle with
    // four corner radii (top-left, top-right, bottom-left, bottom-right), or
    // the ellipse inscribed in it.
    struct ClipShape {
        enum Kind : int {
            PlainRect = 0,
            RoundedRect = 1,
            Ellipse = 2,
        };
        Kind kind = PlainRect;
        float radii[4] = {0, 0, 0, 0};
    };
    // Paints the item's own content (runtime/canvas/item_painting.cpp).
    virtual void paint(const CanvasPainter& painter);
    // Hooks of an item that steers the painting of its children; the canvas
    // calls them around the children of every item that has children. The
    // controller carries the state the children are painted in.
    // Before the first child:
    virtual void paintChildrenBegin(CanvasPaintController& controller);
    // After the last child:
    virtual void paintEnd(CanvasPaintController& controller);
    // Around each painted child:
    virtual void paintChildBegin(CanvasPaintController& controller, Item* child);
    virtual void paintChildEnd(CanvasPaintController& controller, Item* child);
    // The paint state of a child: a copy of in by default (stack views move
    // their pages here).
    virtual void childPaintData(ItemPaintData& out, const ItemPaintData& in, Item* child);
    // Describes the content to the render graph: by default, when the item
    // has content, one node that calls paint over (0, 0, width, height)
    // (runtime/graph/item_paint_graph.cpp).
    virtual void paintGraph(const CanvasGraphPainter& painter);
    // Whether paint draws anything: PaintsOwnContent or the private
    // PaintsContent mark by default.
    virtual bool hasContent();
    // Whether the item is found under a point for its own drawing (input):
    // hasContent by default.
    virtual bool paintsContent() { return hasContent(); }
    virtual ClipShape clipShape();
    // A rounded-rectangle clip the item's manager lays over it while it
    // shows the item in a shape of its own (a stack view's card): four radii
    // in ClipShape's order, the top two first; null removes it. It
    // takes the place of the item's own clip shape and clips the item's own
    // content as well as its children.
    void setManagedClip(const float* radii);
    bool hasManagedClip() const;
    // The managed clip while there is one, else clipShape.
    ClipShape effectiveClipShape();
    // Asked while NeedsOpacityGroup is set and the item is painted below
    // opacity 1: whether its own drawings overlap (then it needs a group).
    // The flag itself by default: an item that sets it always overlaps.
    virtual bool needsOpacityGroup() { return (flags & NeedsOpacityGroup) != 0; }
    // Whether the item clips its children: AlwaysClips or "clip".
    bool clips();
    // A root's content item (its container, overlay or top item).
    bool isContentItemOfRoot() const;

    // ===== Input (runtime/input/item_input.cpp) =====
    // Object flag bits of the touch search.
    static constexpr uint64_t NoChildHitTest = 1ull << 16;
    static constexpr uint64_t TouchBlocker = 1ull << 17;
    static constexpr uint64_t AcceptsTouch = 1ull << 20;
    static constexpr uint64_t HasInputExtensions = 1ull << 23;
    static constexpr uint64_t HasMouseRecognizer = 1ull << 25;
    // The item's own hover tracking (asked while HasMouseRecognizer is set);
    // none in the base.
    virtual MouseRecognizerRef mouseRecognizer();
    // The area that touches measure their distance to: the item rectangle.
    virtual KRegion hitRegion();
    // The recognizers for a new touch sequence (or wheel gesture) on the
    // item: its own, then those of its gesture filters.
    virtual std::vector<GestureRecognizerRef> touchGestures();
    virtual std::vector<GestureRecognizerRef> wheelGestures();
    // A magnification at a point in the item; true when taken.
    virtual bool magnify(_Vector2<float> point, float scale);
    // A trackpad event reaching the item; true when taken. The base takes nothing.
    virtual bool trackpadEvent(const WheelEvent& event);
    // A key offered to the item; true when taken. The base asks the item's
    // extensions in the order of its extension list and stops at the first
    // that takes it.
    virtual bool keyEvent(KeyEvent* event);
    // A change of the software keyboard offered to the item's extensions in
    // the same order; true when one took it.
    virtual bool keyboardEvent(const KeyboardEventRef& event);
    // AcceptsTouch, or gesture filters registered.
    bool acceptsTouchInput() const;
    bool ignoresInput() const;
    void setIgnoresInput(bool on);
    // 0 <= x < width and 0 <= y < height.
    bool contains(_Vector2<float> p);
    // Marks the item painted: its repaint marks are cleared.
    void clearRepaintMarks() { flags &= ~(RepaintPending | SubtreeDirty); }

private:
    friend struct ItemAnchorSpec;
    friend struct ItemTransformWalk;
    void xChanged(void*, uint32_t flags) { geometryChanged(ChildPosition, flags); }
    void yChanged(void*, uint32_t flags) { geometryChanged(ChildPosition, flags); }
    void widthChanged(void*, uint32_t flags) { geometryChanged(ChildWidth, flags); }
    void heightChanged(void*, uint32_t flags) { geometryChanged(ChildHeight, flags); }
    void visibleChanged(void*, uint32_t flags);
    void stackingChanged(void*, uint32_t flags);
    void visibleRead(void*, bool* out, uint32_t) { *out = true; }
    void xRead(void*, float* out, uint32_t);
    void yRead(void*, float* out, uint32_t);
    void widthRead(void*, float* out, uint32_t) { *out = implicitSize(0); }
    void heightRead(void*, float* out, uint32_t) { *out = implicitSize(1); }
    void geometryChanged(int kind, uint32_t flags);
    void repaintMark(bool force);
    void relayoutMark();
    void writeContainer(Item* container);
    // The "children" member's dispatcher: the list operations of an item's
    // children list, and operation 27, which compiled data uses to link a
    // child (the object) to its container (the argument's block).
    static void* childrenDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);

    KHandle<float, HandleConfig<0, &Item::xChanged, &Item::xRead>> m_x;
    KHandle<float, HandleConfig<0, &Item::yChanged, &Item::yRead>> m_y;
    KHandle<float, HandleConfig<0, &Item::widthChanged, &Item::widthRead>> m_width;
    KHandle<float, HandleConfig<0, &Item::heightChanged, &Item::heightRead>> m_height;
    KHandle<bool, HandleConfig<0, &Item::visibleChanged, &Item::visibleRead>> m_visible;
    KHandle<int32_t, HandleConfig<0, &Item::stackingChanged>> m_stacking;
    // --- focus and language interface (item_focus.cpp, item_meta_object.cpp) ---
    friend struct ItemMembers;
    friend class ItemFocusChain;
    void focusCellChanged(void*, uint32_t flags);
    void focusDelegateCellChanged(void*, uint32_t flags);
    void focusAfterVisibilityChange(bool visible);
    void setFocusLinkItem(Item* item);
    // Steps of reparent: the focus item inside the subtree moves out (and is
    // answered), then comes back in the new scope; the "container" change
    // joins the batch; the window-focused mark follows the new container.
    Item* focusBeforeReparent(FocusBatch& batch);
    void focusAfterReparent(FocusBatch& batch, Item* movedFocus);
    void queueContainerChange(HandleBatch* chain);
    void copyWindowFocusFrom(Item* target, FocusBatch& batch);
    // When the item's context goes: a container or children of other, living
    // contexts let go of it.
    void detachFromOtherContexts();
    // Unlinks the presentation record from the items it names, then frees it.
    void releasePresentation();
    // Whether making target the container would close a loop of logical
    // parents through a presentation link.
    bool wouldCycleThroughPresentation(Item* target) const;
    // How many items are presented in another item (any context).
    static std::atomic<int> s_presentedItems;
    static inline uint64_t s_treeGeneration = 0;
    KHandle<bool, HandleConfig<4, &Item::focusCellChanged>> m_focus;
    KHandle<bool, HandleConfig<2>> m_focused;
    KHandle<bool, HandleConfig<2>> m_activeFocus;
    KHandle<Object*, HandleConfig<0, &Item::focusDelegateCellChanged>> m_focusDelegate;
    uint64_t m_preferredFocusDelegate = 0; // function cell: its dependents word
    uint64_t m_focusChangedEvent = 0; // event cell: its dependents word
    // The "container" cell's dependents and state (its value is m_container).
    uint64_t m_containerDependents = 0;
    uint32_t m_containerState = 0;
    KHandle<int32_t, HandleConfig<0>> m_renderHints;
    // --- end of focus and language interface ---
    // --- geometry cells of the transforms (scales and opacity default to 1) ---
    // A read of a float or int cell that is already valid and marked read
    // (and, with a read hook, set or defaulted): the stored value, as the
    // full read would answer, without its steps. The transform walks read
    // many cells.
    template <class Config>
    struct ReadHookOf;
    template <uint32_t N, auto Changed, auto Read>
    struct ReadHookOf<HandleConfig<N, Changed, Read>> {
        static constexpr bool value = !HandleDetail::isNull<Read, &NullHandleValueRead>();
    };
    template <class Cell>
    auto quickRead(Cell& cell) -> decltype(cell.read(this))
    {
        constexpr uint32_t ready = HandleState::Valid | HandleState::Read;
        // A cell with a read hook also needs its value set or defaulted.
        constexpr uint32_t valued =
            ReadHookOf<typename Cell::Config>::value ? HandleState::Assigned | HandleState::HasDefault : ~0u;
        if ((cell.state & ready) == ready && (cell.state & valued)) {
            decltype(cell.read(this)) value;
            __builtin_memcpy(&value, cell.slot, sizeof value);
            return value;
        }
        return cell.read(this);
    }
    // A read of the transform walks: the value as quickRead gives it, and,
    // while a binding is evaluated, the cell becomes one of its dependencies
    // (a binding that maps a point follows the cells the mapping read).
    // tracking: whether a binding is being evaluated (tracksReads), asked
    // once per walk rather than once per cell.
    template <class Cell>
    auto trackedRead(Cell& cell, bool tracking) -> decltype(cell.read(this))
    {
        const auto value = quickRead(cell);
        if (tracking)
            trackRead(&cell.dependents);
        return value;
    }
    void trackRead(uint64_t* dependents);
    static bool tracksReads();
    // The work of applyLocalTransform, transformOriginPoint and
    // trackedLogicalParent, with tracksReads answered by the caller.
    void localTransform(Matrix4& m, bool tracking);
    _Vector2<float> originPoint(bool tracking);
    Item* logicalParentTracked(bool tracking);
    void unitRead(void*, float* out, uint32_t) { *out = 1; }
    void transformCellChanged(void*, uint32_t) { treeChanged(); }
    KHandle<bool, HandleConfig<0>> m_clip;
    KHandle<float, HandleConfig<0, &Item::transformCellChanged, &Item::unitRead>> m_scale;
    KHandle<float, HandleConfig<0, &Item::transformCellChanged, &Item::unitRead>> m_scaleX;
    KHandle<float, HandleConfig<0, &Item::transformCellChanged, &Item::unitRead>> m_scaleY;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &Item::unitRead>> m_opacity;
    KHandle<float, HandleConfig<0, &Item::transformCellChanged>> m_rotation;
    KHandle<int32_t, HandleConfig<0, &Item::transformCellChanged>> m_transformOrigin;
    // The safe-area record relative to this word (0: none yet).
    int64_t m_safeAreaLink = 0;
    // --- end of the geometry cells ---
    Ruda::VM::List<Object*, Ruda::VM::ItemChildrenList> m_children;
    Private* m_private = nullptr; // owned, made at run time only
    // The container relative to this item (0: none).
    int64_t m_container = 0;
    // Bit 0: the item is a canvas root's content item.
    uintptr_t m_focusLink = 0;
};
