/*
 * Implements the small native items and item extensions of the environment's UI, each with a meta
 * object that is built on first use and exposes its properties and signals to UI code. The visible
 * items draw themselves from their size, appearance and press state, while the drag blocker uses
 * the paint pass to report its item's area to the window. Tab navigation keeps no list: each key
 * press walks the group's item tree afresh, sorts the enabled controls by position and moves the
 * focus from there. Signals are emitted through a word stored in the object, registered by its
 * offset.
 */
#include "ide/shell/shell_items.h"

#include "ide/toolkit/vaz_window.h"
#include "runtime/canvas/canvas.h"
#include "runtime/gestures/button_tap_gesture_recognizer.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/item_paint_data.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/vector_texture.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t ReadWrite = MemberFlag::ValueProperty;

} // namespace

// The item classes name this struct as a friend, which lets it take the addresses of their private
// handles. Each function runs once, while the class's meta object is being built.
struct ShellItemMembers {
    static void popover(MetaObject* m)
    {
        using T = KivoPopoverWindow;
        NativeMembers::Members<T>(m).cell("color", &T::m_color, ReadWrite);
        NativeMembers::Members<T>(m).cell("style", &T::m_style, ReadWrite);
        NativeMembers::Members<T>(m).cell("darkModeMix", &T::m_darkModeMix, ReadWrite);
    }
    static void arrow(MetaObject* m)
    {
        using T = KivoScrollBarArrow;
        NativeMembers::Members<T>(m).cell("color", &T::m_color, ReadWrite);
    }
    static void clearButton(MetaObject* m)
    {
        // The event is tied to the offset of m_activated; the emit in touchGestures passes that
        // same word, so the two must stay in step.
        GestureLanguage::addEvent(m, "activated", NativeMembers::offsetIn(&VazClearButton::m_activated), {});
    }
    static void dragBlocker(MetaObject* m)
    {
        using T = KivoWindowDragBlocker;
        NativeMembers::Members<T>(m).cell("enabled", &T::m_enabled, ReadWrite);
    }
    static void tabKeys(MetaObject* m)
    {
        using T = KivoTabKeys;
        NativeMembers::Members<T>(m).cell("enabled", &T::m_enabled, ReadWrite);
        GestureLanguage::addEvent(m, "focused", NativeMembers::offsetIn(&T::m_focused), {});
    }
};

// --- PopoverWindow ---

KivoPopoverWindow::KivoPopoverWindow()
{
    flags |= PaintsOwnContent;
}

MetaObject* KivoPopoverWindow::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoPopoverWindow::staticMetaObject()
{
    // The static local makes the meta object once, on the first call, and the members are added
    // before anyone can get the pointer. The other item types here follow the same pattern.
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("PopoverWindow"));
        ShellItemMembers::popover(m);
        return m;
    }();
    return meta;
}

void KivoPopoverWindow::paint(const CanvasPainter&)
{
    // Native code shows the popover with these values; the item itself
    // draws nothing.
}

// --- ScrollBarArrow ---

KivoScrollBarArrow::KivoScrollBarArrow() = default;

MetaObject* KivoScrollBarArrow::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoScrollBarArrow::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("ScrollBarArrow"));
        ShellItemMembers::arrow(m);
        return m;
    }();
    return meta;
}

void KivoScrollBarArrow::paintVector(NVGPainter& painter)
{
    // With y growing downwards, an item 10 wide and 8 high gets the points (2, 5), (5, 3) and (8,
    // 5), so the tip points up.
    const float w = width(), h = height();
    Canvas::Root* root = CanvasRoot::showing(this);
    const float scale = root ? root->scale() : 1.0f;
    painter.setStrokeColor(color());
    // The stroke width is in item units, so it is divided by the canvas scale: at scale 2 it is
    // 0.5, which is one device pixel. A scale of zero or less falls back to 1 and avoids the
    // division.
    painter.setStrokeWidth(scale > 0 ? 1.0f / scale : 1.0f);
    painter.beginPath();
    painter.moveTo(0.2f * w, 0.625f * h);
    painter.lineTo(0.5f * w, 0.375f * h);
    painter.lineTo(0.8f * w, 0.625f * h);
    painter.stroke();
}

// --- ClearButton ---

VazClearButton::VazClearButton()
{
    flags |= PaintsOwnContent | AcceptsTouch;
}

MetaObject* VazClearButton::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* VazClearButton::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("ClearButton"));
        ShellItemMembers::clearButton(m);
        return m;
    }();
    return meta;
}

// Both axes give the same answer, so the axis is ignored.
float VazClearButton::implicitSize(int)
{
    return IconSize;
}

// A press lightens the grey in the dark appearance, from A6 to E2 per channel, and darkens it in
// the light one, from 7F to 26.
Color VazClearButton::iconColor(bool dark, bool pressed)
{
    if (dark)
        return Color(pressed ? 0xE2E2E2u : 0xA6A6A6u);
    return Color(pressed ? 0x262626u : 0x7F7F7Fu);
}

// Adds the button's tap to whatever recognizers the base item supplies. The callbacks hold plain
// pointers to the button and the recognizer.
std::vector<GestureRecognizerRef> VazClearButton::touchGestures()
{
    std::vector<GestureRecognizerRef> list = Item::touchGestures();
    auto* r = new ButtonTapGestureRecognizer(this);
    // Inside means inside the button itself, not within the usual margin.
    r->setUseMargin(false);
    // The pressed look follows the finger: it goes off when no touch is left inside and comes back
    // when one returns, while the gesture is still undecided.
    r->onChanged = [this, r] {
        m_pressed = r->touchesInside() > 0;
        update();
    };
    // A failed tap may end while the button still looks pressed, so the state is reset here too.
    r->onFailed = [this] {
        m_pressed = false;
        update();
    };
    // The press state is cleared before the signal and the hook run, so code called from them
    // already reads isPressed as false.
    r->onRecognized = [this] {
        m_pressed = false;
        update();
        GestureLanguage::emit(this, m_activated);
        if (m_hook)
            m_hook(m_hookOwner);
    };
    list.push_back(GestureRecognizerRef::adopt(r));
    return list;
}

void VazClearButton::paint(const CanvasPainter& painter)
{
    // One icon for every clear button of the process.
    static const VectorTexture* icon = new VectorTexture(VectorTexture::Symbol(2));
    const Color color = iconColor(painter.isDark(), m_pressed);
    // Centres the icon: a width of 27 gives x = 5. An item smaller than 17 gives a negative
    // offset, and the icon then sticks out evenly on both sides.
    const float x = (width() - IconSize) / 2, y = (height() - IconSize) / 2;
    icon->draw(painter, KRect(x, y, x + IconSize, y + IconSize), color);
}

// --- WindowDragBlocker ---

KivoWindowDragBlocker::KivoWindowDragBlocker() = default;

MetaObject* KivoWindowDragBlocker::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoWindowDragBlocker::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("WindowDragBlocker"));
        ShellItemMembers::dragBlocker(m);
        return m;
    }();
    return meta;
}

// Changes nothing in the paint data. It uses the pass to learn where the item lies in this frame,
// which is why a blocker on an item that is not painted reports no area.
void KivoWindowDragBlocker::adjustPaintData(ItemPaintData& out, const ItemPaintData& in)
{
    // Copied before any early return, since the output must be filled even when no area is
    // reported.
    out = in;
    Item* target = item();
    if (!target || !enabled())
        return;
    Canvas::Root* root = CanvasRoot::showing(target);
    VazWindow* window = root ? VazWindow::fromRoot(root) : nullptr;
    if (!window)
        return;
    // The item's own rectangle, starting at (0, 0), is carried through its global transform, so
    // moved or scaled ancestors are taken into account.
    const KRect area = KRect(0, 0, target->width(), target->height()).transformed(target->globalTransform());
    window->addDragBlockerRect(area);
}

// --- TabKeys ---

KivoTabKeys::KivoTabKeys() = default;

MetaObject* KivoTabKeys::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoTabKeys::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("TabKeys"));
        ShellItemMembers::tabKeys(m);
        return m;
    }();
    return meta;
}

namespace {

// One candidate for the focus, with the position of its item's origin in the group's coordinates.
// The pointers serve a single key press and are not kept.
struct TabEntry {
    KivoTabKeys* keys;
    float x;
    float y;
};

// The search starts at the item itself, so a group marker on the same item counts, and the nearest
// marker upwards wins. Null means the item lies in no group.
Item* tabGroupOf(Item* item)
{
    for (Item* at = item; at; at = at->container()) {
        for (ItemExtension* e = ItemExtension::first(at); e; e = e->next()) {
            if (e->features() & ItemExtension::TabGroup)
                return at;
        }
    }
    return nullptr;
}

KivoTabKeys* enabledTabKeys(Item* item)
{
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
        if (!(e->features() & ItemExtension::KeyHandler))
            continue;
        // The cast gives null for other kinds of key handlers, and the loop goes on. The first
        // TabKeys found decides: if it is disabled, the item is no candidate.
        if (auto* keys = static_cast<KivoTabKeys*>(Object::castTo(e, KivoTabKeys::staticMetaObject())))
            return keys->enabled() ? keys : nullptr;
    }
    return nullptr;
}

// Walks the tree depth first, parents before children. A hidden item takes its whole subtree out.
// Nested groups do not stop the walk, so their controls are entries of the outer group as well,
// while Tab pressed on one of them looks no further than the inner group.
void collect(Item* item, Item* group, std::vector<TabEntry>& out)
{
    if (!item->visible())
        return;
    if (KivoTabKeys* keys = enabledTabKeys(item)) {
        const _Vector2<float> at = item->mapToItem(group, {0, 0});
        out.push_back({keys, at.x, at.y});
    }
    const int32_t count = item->childCount();
    for (int32_t i = 0; i < count; ++i) {
        if (Item* child = item->childAt(i))
            collect(child, group, out);
    }
}

} // namespace

// True means the key is used up. A disabled handler or any other key gives false; an enabled one
// uses up Tab even when there is nowhere to go.
bool KivoTabKeys::keyEvent(KeyEvent* event)
{
    if (!event || !enabled() || (event->key != KeyEvent::Key_Tab && event->key != KeyEvent::Key_Backtab))
        return false;
    // The release belongs to a press handled here, so it is swallowed without moving the focus a
    // second time.
    if (event->isRelease())
        return true;
    Item* own = item();
    Item* group = own ? tabGroupOf(own) : nullptr;
    if (!group)
        return true;
    std::vector<TabEntry> entries;
    collect(group, group, entries);
    // Items at (50, 0), (0, 10) and (0, 0) come out as (0, 0), (50, 0), (0, 10). The stable sort
    // keeps tree order for equal positions.
    std::stable_sort(entries.begin(), entries.end(),
        [](const TabEntry& a, const TabEntry& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    const auto found =
        std::find_if(entries.begin(), entries.end(), [own](const TabEntry& e) { return e.keys->item() == own; });
    // The item is missing from the list when it, or an item between it and the group, is hidden.
    if (found == entries.end())
        return true;
    const size_t n = entries.size(), i = size_t(found - entries.begin());
    // Wraps at both ends: of three entries, Tab on index 2 goes to 0 and Backtab on 0 goes to 2. A
    // lone entry is its own target. The list cannot be empty here, so the modulo is sound.
    const size_t target = event->key == KeyEvent::Key_Tab ? (i + 1) % n : (i == 0 ? n - 1 : i - 1);
    KivoTabKeys* next = entries[target].keys;
    // Moving the focus can run other code, so the target is rooted to stay alive until its signal
    // has been emitted.
    GC::Root<Object> hold(next);
    if (Item* nextItem = next->item())
        nextItem->takeFocus();
    // Emitted on the control that receives the focus, not on the one that handled the key.
    GestureLanguage::emit(next, next->m_focused);
    return true;
}

// --- TabKeysGroup ---

MetaObject* KivoTabKeysGroup::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoTabKeysGroup::staticMetaObject()
{
    static MetaObject* meta = [] {
        return MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("TabKeysGroup"));
    }();
    return meta;
}
