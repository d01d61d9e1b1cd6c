#pragma once

#include "runtime/items/item.h"
#include "runtime/views/view.h"

#include <memory>
#include <vector>

// "StackView": a stack of pages, the top one shown. push adds a page on top
// with a transition, dismiss removes one, and a presentation puts a page into
// a presentation group (a stack view of its own, one entry of the presenting
// view) that pushes further pages and is dismissed as a whole. Pages move by
// their layout offset, a paint scale and a paint opacity, never by x and y.
// A canvas root hosts its top item in one (setCurrentItem): the page becomes
// its root entry at the view's origin. While the view sizes its pages (a root
// whose size sets its content's), the page fills the view on each axis where
// it sets no size of its own. The view keeps its pages alive while they are
// in it.
class StackView : public Item {
public:
    // The offset of the word that holds the private part's address: zero in
    // a default instance and in a compiled image (checked when one loads).
    static size_t runTimeWord();
    class Attached;
    class SheetSwipeController;
    class UnderlayGroup;
    class UnderlayEffect;
    struct Entry;
    struct Private;

    // Kinds of transitions.
    enum TransitionKind : int32_t {
        NoTransition = 0,
        AnimatedPush = 1,
        ImmediatePush = 2,
        AnimatedDismissal = 3,
        ImmediateDismissal = 4,
        Interactive = 5
    };
    // The decay rate of every animation and swipe decision, per millisecond.
    static constexpr double DecayRate = 0.010050335853501;

    StackView() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // The object as a stack view, or null.
    static StackView* cast(Object* object);

    // The stack view that holds item as one of its entries' items (also
    // from inside an underlay), or null.
    static StackView* holding(Item* item);

    // The page shown: the top entry's item, or null.
    Item* currentItem();
    // Shows item as the only page (null: none), without events or motion.
    // The pages shown before leave the view; the item leaves its previous
    // container.
    void setCurrentItem(Item* item);
    // Whether pages without a size of their own take the view's size (off
    // at first). Turning it on fits the current page at once. Only the
    // root's container uses it; other stack views give pages their frames.
    void setSizesPages(bool on);
    bool sizesPages() const { return m_sizesPages; }

    // --- navigation ---
    // Pushes (present false) or presents page; style is the frame kind of a
    // push or the presentation style; a presentation's background effect is
    // the call's argument unless one is given. The page, the group of a
    // presentation, or null when refused (logged).
    Item* pushImpl(Ruda::VM::JSContext* call, Item* page, int32_t transition, bool present, int32_t style,
        View::ModalBackground* background = nullptr);
    // Dismisses the top entry; true when something was dismissed.
    bool dismissTop(Ruda::VM::JSContext* call, bool closingGroup);
    void dismissPage(Ruda::VM::JSContext* call, Item* page);
    void dismissToFirst();
    // Empties the stack without events.
    void reset();
    // The view the first page may already be managed by (a tab view); null:
    // the stack view itself.
    void setContextRoot(Item* root);
    void setRootDismissable(bool on);
    bool rootDismissable();
    // Whether the stack view is the presentation stack view of a root.
    bool isScreenView() const { return m_screenView; }
    void setScreenView(bool on) { m_screenView = on; }

    int32_t entryCount();
    // The item of entry i (a group for a presented entry), bottom first.
    Item* entryItem(int32_t i);
    StackView* presentingStackView();
    int32_t transitionKind();
    float progress();

    // --- status bar and home indicator ---
    int32_t effectiveStatusBar();
    void updateStatusBar();
    bool effectiveAutoHideHomeIndicator();
    void updateHomeIndicator();

    // --- motion ---
    void beginTransition(int32_t kind, float startProgress, float startVelocity);
    void setProgress(float progress);
    void finishTransition();
    void layoutEntries();
    // One step of the running animation at elapsed milliseconds.
    void animationStep(double elapsed);
    // Where entry i was last laid out (its origin), its paint scale and opacity.
    _Vector2<float> laidOutOrigin(int32_t i);
    float entryScale(int32_t i);
    float entryOpacity(int32_t i);
    // How a background effect draws at an underlay visibility: the blur
    // radius in points (0 to 100, faded), the saturation factor (1 keeps
    // the colours) and the visibility itself (0 to 1). Non-finite values
    // count as their defaults.
    struct UnderlayLook {
        float blurRadius = 0;
        float saturation = 1;
        float visibility = 0;
    };
    static UnderlayLook underlayLook(float blurRadius, float saturation, float visibility);
    // The frame kind entry i was last given (1 full, 2 form sheet, 3 modal sheet).
    int32_t appliedKind(int32_t i);
    // The item holding everything beneath presented entry i when its
    // presentation has a background effect, else null.
    Item* underlayItem(int32_t i);
    // Whether that underlay is drawn through a layer (blurred or saturated).
    bool underlayUsesLayer(int32_t i);

    // --- item hooks ---
    void initialize() override;
    void completeInitialize() override;
    void polishCallback() override;
    void sizeChanged(int axis) override;
    void childChanged(int kind, Item* child, int reason, float value) override;
    bool keyEvent(KeyEvent* event) override;
    Item* preferredFocusDelegate() override;
    // Pages are painted at their entries' scale and opacity; the view shades
    // the page beneath a Navigate push and dims itself as a card.
    void childPaintData(ItemPaintData& out, const ItemPaintData& in, Item* child) override;
    void paintChildBegin(CanvasPaintController& controller, Item* child) override;
    // After the top page of a push or pop between two matching navigation
    // bars: the bars' hand-over.
    void paintChildEnd(CanvasPaintController& controller, Item* child) override;
    // The soft shadow around a presented sheet (its frame in the view's
    // coordinates), faded by the underlay's visibility.
    static void paintSheetShadow(const CanvasPainter& painter, const KRect& sheet, float visibility);
    void paintEnd(CanvasPaintController& controller) override;
    // The back swipe from the left edge, the tap outside a centred sheet and
    // the sheet's downward swipe.
    std::vector<GestureRecognizerRef> touchGestures() override;
    // The release of an interactive transition: the back swipe (vertical
    // false) with the drag and velocity along x, the sheet swipe along y.
    void endInteractive(bool vertical, float translation, float velocity);
    // While a sheet is on top and at rest: a new controller through which a
    // scroll view inside the sheet drags it down (borrowed; the view keeps
    // one reference until it hands out the next or goes). Null otherwise.
    ScrollableDismissController* scrollableDismissController() override;
    // The top of the top entry's base frame.
    float sheetTop();
    void destroyCallback() override;

private:
    friend struct StackViewMembers;
    friend struct StackViewOps;
    Private* d();
    // Gives the page the view's width (axis 0) or height (axis 1) unless it
    // sets that size itself.
    void fitPage(Item* page, int axis);

    // Pushes the initial page once the view is initialised or, for a page
    // set up later in the same context (a component instance), at the
    // view's first operation or polish, whichever comes first.
    void ensureInitialPage();
    KHandle<Object*, HandleConfig<0>> m_initialPage;
    bool m_complete = false;
    bool m_initialTaken = false;
    Private* m_d = nullptr; // owned, made on first use
    bool m_sizesPages = false;
    bool m_screenView = false;
};

// "StackView.$Attached": the stack view that holds the page.
class StackView::Attached : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return 0; }
    StackView* view() { return StackView::cast(m_view.read(this)); }
    void setView(StackView* view) { m_view.write(this, view); }

private:
    friend struct StackViewMembers;
    KHandle<Object*, HandleConfig<0>> m_view;
};
