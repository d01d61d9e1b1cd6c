#pragma once

#include "core/eventloop/delegate.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class Object;

// "$DesktopScrollBars": the native base of the scrolling containers. In a
// desktop-look context it gives them mouse-operable scroll bars: bar items
// made by the scroll-bar component library, placed above the content and fed
// the scroll position, size and state. Permanent bars (legacy scrollers or
// the Windows look) reserve margins at the right and bottom edges, which the
// containers subtract from their visible area; overlay bars reserve none.
// Elsewhere it does nothing.
class DesktopScrollBars : public Item {
public:
    DesktopScrollBars() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    void initialize() override;
    void polishCallback() override;
    void destroyCallback() override;
    // A bar that leaves on its own (its context went) is forgotten.
    void childChanged(int kind, Item* child, int reason, float value) override;

    // --- what the containers answer (a plain base scrolls nothing) ---
    // An instant scroll to offset, clamped to the bounds when asked.
    virtual void setContentOffset(bool clamp, _Vector2<float> offset);
    virtual _Vector2<float> contentOffset();
    // Insets of the bar area: left, right, top, bottom.
    virtual void barInsets(float out[4]);
    // The translation the container applies to its children.
    virtual _Vector2<float> childTranslation();
    // The engine's state flags (dragging 1, tracking 2, decelerating 4).
    virtual uint8_t scrollFlags();
    // The content rectangle that belongs to a visible rectangle.
    virtual KRect contentRect(const KRect& visible);
    using Item::contentRect;
    // 0 no bars, 1 normal bars, 2 thin bars.
    virtual int32_t barKind();

    // --- operations ---
    // Creates, removes and updates the bars (desktop-look contexts only).
    void refreshBars();
    // The visible rectangle for the given margins, inside the bar insets.
    KRect viewportRect(float rightMargin, float bottomMargin);
    // The same with the current margins, read so that bindings follow them.
    KRect visibleRect();
    // Shows each bar briefly (its "flash").
    void flashBars();
    bool isBar(const Item* item) const;
    // Emitted when the container's content, insets or size change; made on
    // the first request, owned by the object's context.
    delegate<void()>& scrollGeometryChanged();
    void emitScrollGeometryChanged();
    // Bits 1, 2 (toward the horizontal start, end), 4, 8 (vertical start,
    // end) in which a drag may autoscroll; 0 while the engine moves or the
    // offset lies outside the bounds.
    int32_t autoscrollDirections();
    // Moves by amount in one direction bit, when it is among the current ones.
    void autoscrollBy(int32_t direction, float amount);
    // A bar's request: a distance in points, or with fraction a part of the
    // scrollable range; positive values move toward the content's end.
    void moveByPosition(Object* bar, double value, bool fraction);

    float rightMargin() { return m_rightMargin.read(this); }
    float bottomMargin() { return m_bottomMargin.read(this); }
    bool winScrollBars() { return m_winScrollBars.read(this); }
    Item* horizontalBar() const { return m_bars[0]; }
    Item* verticalBar() const { return m_bars[1]; }

    // --- the host's look, process-wide ---
    // The host prefers permanent (legacy) scrollers. X11 has no scroller
    // style, so overlay bars unless set (tests set it).
    static void setPrefersLegacyScrollers(bool on);
    static bool prefersLegacyScrollers();
    // The environment's Windows look: permanent "scrollBarWin" bars. Off
    // until the shell's command line sets it.
    static void setWindowsLook(bool on);
    static bool windowsLook();
    // The component library object whose script methods "scrollBar" and
    // "scrollBarWin" answer new bar items. The provider is asked on each
    // refresh that needs it; without one (or when it answers null) no bar is
    // made. The built-in library (ScrollBarLibrary) is the default.
    using LibraryProvider = Object* (*)();
    static void setComponentLibrary(LibraryProvider provider);
    static Object* componentLibraryObject();

private:
    friend struct DesktopScrollBarsMembers;
    struct Bars;
    void barAskedRefresh();
    Bars* bars();
    void updateBar(int axis, bool needed, Object* library, bool windows);
    void removeBar(int axis);

    using ReadOnly = HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>;
    KHandle<float, ReadOnly> m_rightMargin;
    KHandle<float, ReadOnly> m_bottomMargin;
    KHandle<bool, ReadOnly> m_winScrollBars;
    Item* m_bars[2] = {nullptr, nullptr}; // horizontal, vertical
    uint8_t m_barFlags = 0; // 1: a refresh runs; 2: a refresh has run; 4: a bar is being removed
    delegate<void()>* m_geometryChanged = nullptr; // owned by the context
    Bars* m_barsData = nullptr; // connections and the bars' mark; owned
};
