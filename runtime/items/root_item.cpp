// The canvas root operations that concern its content item: installing an
// item tree, moving content between roots, following the item's size and
// finding the root of a content item for the dirty path.

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/custom_program.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Every live root, for find; main thread only.
std::vector<Canvas::Root*>& allRoots()
{
    // The vector is allocated once and never freed, so a root that goes away during static
    // destruction can still take itself off the list.
    static auto* roots = new std::vector<Canvas::Root*>;
    return *roots;
}

// The root found last, tried first. A root leaves it when it is destroyed.
Canvas::Root* g_lastFound = nullptr;

// Adapts find to the plain function pointer that Item::setRootLookup takes, which lets an item
// reach its root without knowing Canvas::Root.
ItemRoot* lookupRoot(Item* item)
{
    return Canvas::Root::find(item);
}

// Runs the root's contentSizeChanged when the content item's width or
// height changes.
class SizeWatcher final : public CustomProgram {
public:
    // The watcher keeps a bare pointer to its root, so the root has to delete it through
    // dropConnections before it dies itself.
    explicit SizeWatcher(Canvas::Root* root) : m_root(root) { }
    void run(Context*, void*) override { m_root->contentSizeChanged(); }

private:
    Canvas::Root* m_root;
};

// Activates the window focus of a content tree; the leaf of its active
// focus chain afterwards.
Item* activateFocus(Item* item)
{
    item->activateWindowFocus();
    return item->focusLeaf();
}

// The null test matters because an empty root has a null content item or overlay, and a null item
// would otherwise match it. Only the two top items match; a descendant of them does not.
bool holds(Canvas::Root* root, Item* item)
{
    return item && (root->contentItem() == item || root->overlayItem() == item);
}

} // namespace

void Canvas::Root::registerRoot(Root* root)
{
    allRoots().push_back(root);
    Item::setRootLookup(&lookupRoot);
}

// Has to run while the root's members still exist, because it deletes the watchers and clears the
// mark on the content item. Forgetting g_lastFound comes with it, since find dereferences that
// pointer before it looks at the list.
void Canvas::Root::unregisterRoot(Root* root)
{
    if (g_lastFound == root)
        g_lastFound = nullptr;
    std::erase(allRoots(), root);
    root->dropConnections();
    if (Item* item = root->m_item.get())
        item->setContentItemOfRoot(false);
}

Canvas::Root* Canvas::Root::find(Item* item)
{
    if (!item)
        return nullptr;
    // The remembered root is checked again on each call, so content that has moved elsewhere
    // simply falls through to the scan. A failed scan leaves the remembered root as it was.
    if (g_lastFound && holds(g_lastFound, item))
        return g_lastFound;
    for (Root* root : allRoots()) {
        if (holds(root, item)) {
            g_lastFound = root;
            return root;
        }
    }
    return nullptr;
}

// Ignores null and a notifier that is already listed, so one notifier hears each event once
// however often it is added.
void Canvas::Root::addNotifier(RootChangeNotifier* notifier)
{
    if (notifier && std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
        m_notifiers.push_back(notifier);
}

void Canvas::Root::removeNotifier(RootChangeNotifier* notifier)
{
    std::erase(m_notifiers, notifier);
}

// The root owns its watchers through raw pointers. Clearing the list after the deletes makes a
// second call harmless, and unregisterRoot relies on that when the content was already taken away.
void Canvas::Root::dropConnections()
{
    for (CustomProgram* connection : m_connections)
        delete connection;
    m_connections.clear();
}

// Needs a content item, which both callers check. It only appends, so dropConnections must have
// run before, or each size change would be reported by old and new watchers alike.
void Canvas::Root::connectContent()
{
    Item* item = m_item.get();
    for (int axis = 0; axis < 2; ++axis) {
        auto* watcher = new SizeWatcher(this);
        HandleState::addDependent(item->sizeDependents(axis), watcher->nodeWord(), item->context());
        m_connections.push_back(watcher);
    }
}

// Returns the token of the last notifier called, or 0 when there is none. The callers hand it to
// notifyFocusChanged, which ties a focus change to the content change that caused it.
int Canvas::Root::notifyContentChanged()
{
    int token = 0;
    // A notifier may remove itself: walk a copy.
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers)
        token = notifier->contentChanged(this);
    return token;
}

void Canvas::Root::notifyFocusChanged(int token)
{
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers)
        notifier->focusChanged(this, token);
}

// Swaps the content in a fixed order: the old item loses its watchers, focus and root mark before
// m_item changes, and the new one is marked, watched, focused and sized before a notifier hears of
// it. Setting the current item again, null included, does nothing.
void Canvas::Root::setItem(Item* item)
{
    if (item == m_item.get())
        return;
    Item::setRootLookup(&lookupRoot);
    dropConnections();
    Item* leafBefore = nullptr;
    if (Item* previous = m_item.get()) {
        leafBefore = previous->deactivateWindowFocus();
        previous->setContentItemOfRoot(false);
    }
    m_item = item;
    Item* leafAfter = nullptr;
    if (item) {
        item->setContentItemOfRoot(true);
        connectContent();
        if (m_windowFocused)
            leafAfter = activateFocus(item);
        if (m_sizeMode == SizeSetsContent)
            applySize();
    }
    const int token = notifyContentChanged();
    // In an unfocused window leafAfter stays null, so a notification is sent only if the old
    // content still gave up a leaf.
    if (leafBefore != leafAfter)
        notifyFocusChanged(token);
    // Installing an item does not change its size, so no watcher would fire; the root takes over
    // the size by this direct call.
    if (item && m_sizeMode == SizeFollowsContent)
        contentSizeChanged();
    markDirty(1 | 4);
}

// Moves the item together with the size override and the display pair. The other root is emptied
// and its notifiers are told before this root accepts the item, so find never sees one item in two
// roots. Null or the root itself is ignored.
void Canvas::Root::takeContentFrom(Root* other)
{
    if (!other || other == this)
        return;
    // Take the other root's content and leave it empty.
    Item* moved = other->m_item.get();
    const _Vector2<float> override = other->m_sizeOverride;
    const int display[2] = {other->m_display[0], other->m_display[1]};
    other->dropConnections();
    Item* otherLeaf = moved ? moved->deactivateWindowFocus() : nullptr;
    if (moved)
        moved->setContentItemOfRoot(false);
    other->m_item = nullptr;
    other->m_display[0] = other->m_display[1] = 0;
    const int otherToken = other->notifyContentChanged();
    if (otherLeaf)
        other->notifyFocusChanged(otherToken);

    // Remove this root's own content.
    dropConnections();
    Item* leafBefore = nullptr;
    if (Item* previous = m_item.get()) {
        leafBefore = previous->deactivateWindowFocus();
        previous->setContentItemOfRoot(false);
    }
    // Compared before the overwrite below, since afterwards both values would be equal and the
    // notifiers would miss the change.
    const bool overrideChanged = !(override == m_sizeOverride);
    m_item = moved;
    m_sizeOverride = override;
    m_display[0] = display[0];
    m_display[1] = display[1];

    Item* leafAfter = nullptr;
    if (moved) {
        moved->setContentItemOfRoot(true);
        connectContent();
        if (m_sizeMode == SizeSetsContent)
            applySize();
        leafAfter = m_windowFocused ? activateFocus(moved) : nullptr;
    }
    const int token = notifyContentChanged();
    if (overrideChanged) {
        const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
        for (RootChangeNotifier* notifier : notifiers)
            notifier->sizeChanged(this, m_sizeOverride);
    }
    if (leafBefore != leafAfter)
        notifyFocusChanged(token);
    if (moved && m_sizeMode == SizeFollowsContent)
        contentSizeChanged();
    markDirty(1 | 4);
    other->markDirty(1 | 4);
}

void Canvas::Root::contentSizeChanged()
{
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers)
        notifier->contentSizeChanged(this);
    // Read after the notifiers ran, so content they replaced is measured in its new form. An item
    // of 100.7 x 50.2 gives the root the size 100 x 50.
    Item* item = m_item.get();
    if (item && m_sizeMode == SizeFollowsContent)
        setSize(std::floor(item->width()), std::floor(item->height()));
}

Item* Canvas::Root::focusItem() const
{
    Item* item = m_item.get();
    return item ? item->focusLeaf() : nullptr;
}

Item* Canvas::Root::keyFocusItem() const
{
    Item* item = m_item.get();
    return item ? item->keyFocusItem() : nullptr;
}

void Canvas::Root::setWindowFocused(bool focused)
{
    if (focused == m_windowFocused)
        return;
    // Stored even without content, so that an item installed later by setItem receives the focus
    // at once.
    m_windowFocused = focused;
    Item* item = m_item.get();
    if (!item)
        return;
    Item* leaf = focused ? activateFocus(item) : item->deactivateWindowFocus();
    if (leaf)
        notifyFocusChanged(0);
}

void Canvas::Root::setSize(float width, float height)
{
    // NaN never equals the stored size: it would tell the notifiers on
    // every call.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) {
        KDebug() << "Canvas: root " << m_id << " refuses the size " << width << " x " << height << "\n";
        return;
    }
    const _Vector2<float> size{width, height};
    if (size == m_size)
        return;
    // Stored before the notifiers run, so one that sets the same size again returns at the
    // comparison above instead of recursing.
    m_size = size;
    // A notifier may destroy the root: nothing of it is touched afterwards.
    std::weak_ptr<int> alive = m_alive;
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers) {
        notifier->sizeChanged(this, m_size);
        if (alive.expired())
            return;
    }
    if (m_sizeMode == SizeSetsContent)
        applySize();
    // Checked again because resizing the content in applySize can run further code that destroys
    // the root.
    if (!alive.expired())
        markDirty(1 | 4);
}

void Canvas::Root::setSizeOverride(float width, float height)
{
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) {
        KDebug() << "Canvas: root " << m_id << " refuses the size override " << width << " x " << height << "\n";
        return;
    }
    m_sizeOverride = {width, height};
    applySize();
}

// The overlay is sized in every mode, the content item only under SizeSetsContent. setSize comes
// here in that mode alone, setSizeOverride in all of them.
void Canvas::Root::applySize()
{
    // Only 0 x 0 means no override and falls back to m_size. An override of 0 x 300 counts as a
    // whole, its zero width included.
    const bool overridden = m_sizeOverride.x != 0 || m_sizeOverride.y != 0;
    const _Vector2<float> size = overridden ? m_sizeOverride : m_size;
    if (Item* item = m_item.get(); item && m_sizeMode == SizeSetsContent) {
        item->setWidth(size.x);
        item->setHeight(size.y);
    }
    if (Item* overlay = m_overlay.get()) {
        overlay->setWidth(size.x);
        overlay->setHeight(size.y);
    }
    markDirty(1);
}
