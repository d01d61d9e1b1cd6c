/*
 * Keeps an item's attached behaviour objects in a singly linked chain whose links are byte
 * distances from the object that holds them. follow and point translate between distances and
 * pointers and leave the two low bits of the word alone. attach puts an extension at the head,
 * detachFrom takes a set of them out, and first and next walk the chain past objects that are not
 * item extensions. The painting and input methods are neutral defaults for subclasses to override.
 */
#include "runtime/items/item_extension.h"

#include "runtime/items/item.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/item_paint_data.h"

#include <algorithm>
#include <cmath>

namespace {

// Objects lie at multiples of at least 4, so the distance between two has its low two bits clear
// and those bits can carry marks.
constexpr int64_t TagBits = 3;

// A self-relative word's target, its two tag bits ignored.
template <class T>
T* follow(const void* from, int64_t word)
{
    // Distance 0 stands for null, so a link cannot name the object that holds it.
    const int64_t offset = word & ~TagBits;
    if (!offset)
        return nullptr;
    // A negative offset becomes a large unsigned number and the sum wraps round to the lower
    // address.
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(from) + static_cast<uintptr_t>(offset));
}

// Points word (which lives in from) at to, keeping the word's tag bits.
void point(const void* from, int64_t& word, const void* to)
{
    // The distance is taken from the owning object, not from the word's own address, and follow
    // must be given the same base. From 0x1000 to 0x1040 with tag 1 the word becomes 0x41.
    const int64_t offset =
        to ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) : 0;
    word = (word & TagBits) | offset;
}

} // namespace

uint64_t ItemExtension::itemFlagsFor(uint32_t features)
{
    struct Entry {
        uint32_t features;
        int bit;
    };
    // Several features may share one item bit: Shadow with FocusInfo sets bits 21 and 22, or
    // 0x600000. KeyHandler, DragSource, FixedOwner and TabGroup have no entry and set nothing.
    static constexpr Entry table[] = {{TouchGestures, 20}, {Shadow | EffectLayer | DragBlocker, 21},
        {MouseArea | DropTarget | DropHover | DropOver, 23}, {FocusInfo, 22}, {FocusScope, 6}, {GesturePanel, 17},
        {GestureBlocker, 16}, {TransformFeature, 19}};
    uint64_t out = 0;
    for (const Entry& entry : table) {
        if (features & entry.features)
            out |= uint64_t(1) << entry.bit;
    }
    return out;
}

void ItemExtension::adjustPaintData(ItemPaintData& out, const ItemPaintData& in)
{
    out = in;
}

ItemExtension* ItemExtension::paintAdjuster(const Item* item)
{
    // The flag spares most items the chain walk. It can outlive the extension that set it, so the
    // chain still has to be searched.
    if (!item || !(item->flags & PaintingFlag))
        return nullptr;
    for (ItemExtension* e = first(item); e; e = e->next()) {
        if (e->features() & DragBlocker)
            return e;
    }
    return nullptr;
}

bool ItemExtension::keyEvent(KeyEvent*)
{
    return false;
}

bool ItemExtension::keyboardEvent(const KeyboardEventRef&)
{
    return false;
}

Item* ItemExtension::item() const
{
    return follow<Item>(this, m_item);
}

namespace {

// The first item extension from x on: attached objects that are plain
// ExtObjects (a gesture's attached object) share the chain and are passed.
ItemExtension* firstExtensionFrom(ExtObject* x)
{
    while (x) {
        // The void pointer comes from an ItemExtension's own this, so casting it back needs no
        // adjustment.
        if (void* e = x->asItemExtension())
            return static_cast<ItemExtension*>(e);
        x = x->nextExtension();
    }
    return nullptr;
}

} // namespace

ItemExtension* ItemExtension::next() const
{
    return firstExtensionFrom(follow<ExtObject>(this, extension));
}

ItemExtension* ItemExtension::first(const Item* item)
{
    return item ? firstExtensionFrom(follow<ExtObject>(item, item->extension)) : nullptr;
}

bool ItemExtension::attach(Object* target)
{
    if (!target || !(target->flags & IsItem))
        return false;
    Item* host = static_cast<Item*>(target);
    // An extension lives in one chain: attached elsewhere (or to this item
    // already), it leaves that chain first instead of linking two chains.
    if (Item* current = item())
        detachFrom(current, {this});
    point(this, m_item, host);
    // The old head must be stored before the host points at this extension. In the other order
    // first(host) would return this object, the distance would be 0 and the rest of the chain
    // would be lost.
    point(this, extension, first(host));
    point(host, host->extension, this);
    host->flags |= itemFlagsFor(features());
    return true;
}

void ItemExtension::detachFrom(Item* item, std::initializer_list<ItemExtension*> extensions)
{
    if (!item)
        return;
    auto inSet = [&](ItemExtension* e) {
        return std::find(extensions.begin(), extensions.end(), e) != extensions.end();
    };
    auto unlink = [](ItemExtension* e) {
        point(e, e->m_item, nullptr);
        point(e, e->extension, nullptr);
    };
    // Heads are removed in a loop of their own because the link to change lies in the item, not in
    // an extension.
    while (ItemExtension* head = first(item)) {
        if (!inSet(head))
            break;
        // next() has to be read before unlink clears the head's link.
        point(item, item->extension, head->next());
        unlink(head);
    }
    // at stays in place after a removal so that neighbours go too: removing B and C from A, B, C,
    // D unlinks both from A before at moves to D.
    for (ItemExtension* at = first(item); at;) {
        ItemExtension* following = at->next();
        if (following && inSet(following)) {
            point(at, at->extension, following->next());
            unlink(following);
        } else {
            at = following;
        }
    }
}

void ItemExtension::moveTo(Item* target)
{
    // The detach comes first and is not undone: if attach refuses the target, for instance null,
    // the extension stays detached.
    if (Item* current = item())
        detachFrom(current, {this});
    attach(target);
}

void ItemExtension::paintBehind(const CanvasPainter&, Item*)
{
}

void ItemExtension::paintAfter(const CanvasPainter&, Item*)
{
}

void ItemExtension::paintLayer(const CanvasPainter&, const ItemPaintData&, const _Vector2<float>&, CanvasPaintLayer*)
{
}

void ItemExtension::paintLayer2(
    const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size, const LayerTexture& texture)
{
    // The scale is not passed on; an effect that needs it must override paintLayer2.
    paintLayer(painter, data, size, texture.layer);
}

void ItemExtension::appendTransform(Matrix4&)
{
}

_Vector2<float> ItemExtension::LayerTexture::pixelSize() const
{
    return layer ? layer->pixelExtent() : _Vector2<float>();
}

_Vector2<float> ItemExtension::LayerTexture::unitSize() const
{
    const _Vector2<float> pixels = pixelSize();
    // A scale that is zero, negative, infinite or NaN gives the default vector instead of a
    // division. 200 pixels at scale 2 are 100 units.
    return scale > 0 && std::isfinite(scale) ? pixels / scale : _Vector2<float>();
}

_Vector2<float> ItemExtension::LayerTexture::corner(int index) const
{
    static constexpr float unit[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const float* c = layer ? layer->corners() : unit;
    // An index outside 0 to 3 falls back to corner 0. Index 2 reads floats 4 and 5, which are (0,
    // 1) in the unit square.
    const int i = index >= 0 && index < 4 ? index : 0;
    return {c[2 * i], c[2 * i + 1]};
}
