// Presentation: an item shown inside another item than its container, with
// overrides of its visibility, opacity, transform and clip. The designer
// shows live items this way; the links run both ways, so that either side
// going away leaves no stale pointer in the other.

#include "runtime/items/item.h"

#include "core/log/klog.h"

#include <algorithm>
#include <atomic>

namespace {

// Made on first use and owned by the item's private data. Callers that only look, or only clear
// something, use presentation() instead and so allocate nothing.
Item::Presentation* ensurePresentation(Item* item)
{
    Item::Private* d = item->privateData();
    if (!d->presentation) {
        d->presentation = new Item::Presentation;
        d->presentation->item = item;
    }
    return d->presentation;
}

// Whether item lies on from's chain of logical parents (from included).
bool onLogicalChain(Item* from, const Item* item)
{
    for (Item* at = from; at; at = at->logicalParent()) {
        if (at == item)
            return true;
    }
    return false;
}

// Removes every entry equal to item; a list without it stays as it is.
void removeFrom(std::vector<Item*>& list, Item* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

// How many items have a presentation parent. Each change of that link between null and non-null
// must adjust it, or wouldCycleThroughPresentation skips its walk wrongly.
std::atomic<int> Item::s_presentedItems{0};

Item::Private::~Private()
{
    delete[] fixedSafeAreaInsets;
    // Frees the memory only. Other items are unlinked by releasePresentation, which also clears
    // this pointer, so that the delete then does nothing.
    delete presentation;
}

Item* Item::presentationParent() const
{
    const Presentation* p = presentation();
    return p ? p->parent : nullptr;
}

Item* Item::childrenHost() const
{
    const Presentation* p = presentation();
    return p ? p->childrenHost : nullptr;
}

// Keeps both ends of the link in step: this item's parent and the parent's list of presented
// items.
void Item::setPresentationParent(Item* parent)
{
    Presentation* p = presentation();
    if (!parent && !p)
        return;
    // Shown inside itself or inside what is shown in it, the item would be
    // its own logical ancestor: refused, nothing changes.
    if (parent && onLogicalChain(parent, this)) {
        KLog(static_cast<const Object*>(this))
            << static_cast<const Object*>(this) << ": cannot be presented inside itself or its own content";
        return;
    }
    p = ensurePresentation(this);
    // Taken before the link changes, because the counter below moves only between shown and not
    // shown: going from one parent to another leaves it alone.
    const bool wasPresented = p->parent != nullptr;
    if (Item* old = p->parent; old && old != parent) {
        if (Presentation* q = old->presentation())
            removeFrom(q->presented, this);
        old->update(UpdateForceRepaint);
    }
    // Setting the same parent again must not add a second entry to its list; only the repaint
    // below happens.
    if (parent && p->parent != parent) {
        ensurePresentation(parent)->presented.push_back(this);
        parent->update(UpdateForceRepaint);
    }
    if (!wasPresented && parent)
        ++s_presentedItems;
    else if (wasPresented && !parent)
        --s_presentedItems;
    p->parent = parent;
    update(UpdateForceRepaint);
}

bool Item::wouldCycleThroughPresentation(Item* target) const
{
    // Only a presented item's own link goes elsewhere than its container:
    // with none anywhere, containers alone decide.
    if (s_presentedItems == 0 || !target || presentationParent())
        return false;
    // If target is presented in this item, its chain leads from target to this item, and putting
    // this item into target would close a loop.
    return onLogicalChain(target, this);
}

void Item::setChildrenHost(Item* host)
{
    if (!host && !presentation())
        return;
    Presentation* p = ensurePresentation(this);
    if (p->childrenHost == host)
        return;
    if (Item* old = p->childrenHost) {
        if (Presentation* q = old->presentation())
            removeFrom(q->hosting, this);
    }
    p->childrenHost = host;
    if (host)
        ensurePresentation(host)->hosting.push_back(this);
    // Moves the children present now, and a null host sends them back to their container. A child
    // that has the host on its own content side is refused by setPresentationParent and keeps its
    // place.
    const int32_t count = childCount();
    for (int32_t i = 0; i < count; ++i) {
        if (Item* child = childAt(i))
            child->setPresentationParent(host);
    }
}

void Item::setPresentationOverride(bool visible, float opacity, const Matrix4& transform)
{
    Presentation* p = ensurePresentation(this);
    p->visibleSet = true;
    p->visible = visible;
    p->opacitySet = true;
    p->opacity = opacity;
    p->transformSet = true;
    p->transform = transform;
    update(UpdateForceRepaint);
}

// Drops visibility, opacity and transform together; the clip and the presentation parent stay.
void Item::resetPresentationOverride()
{
    Presentation* p = presentation();
    if (!p)
        return;
    p->visibleSet = p->opacitySet = p->transformSet = false;
    p->transform = Matrix4();
    update(UpdateForceRepaint);
}

void Item::setPresentationClip(const KRect& rect)
{
    Presentation* p = ensurePresentation(this);
    // An equal clip costs no relayout. The flag is compared too, so a first clip equal to the
    // default rectangle still takes effect.
    if (p->clipSet && p->clip.x0 == rect.x0 && p->clip.y0 == rect.y0 && p->clip.x1 == rect.x1 && p->clip.y1 == rect.y1)
        return;
    p->clipSet = true;
    p->clip = rect;
    update(UpdateRelayout);
}

void Item::clearPresentationClip()
{
    Presentation* p = presentation();
    if (!p || !p->clipSet)
        return;
    p->clipSet = false;
    p->clip = KRect();
    update(UpdateRelayout);
}

void Item::applyPresentedLocalTransform(Matrix4& m)
{
    const Presentation* p = presentation();
    if (p && p->transformSet) {
        // The override replaces the item's own position, rotation and scale instead of adding to
        // them.
        m = m * p->transform;
        return;
    }
    applyLocalTransform(m);
}

// Cuts the links in all four directions before the record is freed: the parent, the items shown
// here, the host, and the items hosted here.
void Item::releasePresentation()
{
    Presentation* p = presentation();
    if (!p)
        return;
    if (Item* parent = p->parent) {
        if (Presentation* q = parent->presentation())
            removeFrom(q->presented, this);
        parent->update(UpdateRepaint);
        --s_presentedItems;
    }
    // A copy is walked, so the loop does not rely on the list staying unchanged during the
    // updates.
    for (Item* shown : std::vector<Item*>(p->presented)) {
        if (Presentation* q = shown->presentation(); q && q->parent == this) {
            q->parent = nullptr;
            --s_presentedItems;
            shown->update(UpdateRepaint);
        }
    }
    if (Item* host = p->childrenHost) {
        if (Presentation* q = host->presentation())
            removeFrom(q->hosting, this);
    }
    for (Item* hosted : p->hosting) {
        if (Presentation* q = hosted->presentation(); q && q->childrenHost == this)
            q->childrenHost = nullptr;
    }
    // Cleared before the delete, so that neither presentation() nor the private data's destructor
    // meets the freed record.
    m_private->presentation = nullptr;
    delete p;
}
