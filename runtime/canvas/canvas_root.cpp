// The canvas root operations that concern its content item: installing an
// item tree, moving content between roots, following the item's size and
// finding the root of a content item for the dirty path.

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/views/stack_view.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/custom_program.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Every live root, for find; main thread only.
std::vector<CanvasRoot*>& allRoots()
{
    static auto* roots = new std::vector<CanvasRoot*>;
    return *roots;
}

// The root found last, tried first. A root leaves it when it is destroyed.
CanvasRoot* g_lastFound = nullptr;

ItemRoot* lookupRoot(Item* item)
{
    return CanvasRoot::find(item);
}

// Runs the root's contentSizeChanged when the content item's width or
// height changes.
class SizeWatcher final : public CustomProgram {
public:
    explicit SizeWatcher(CanvasRoot* root) : m_root(root) { }
    void run(Context*, void*) override { m_root->contentSizeChanged(); }

private:
    CanvasRoot* m_root;
};

// Activates the window focus of a content tree; the leaf of its active
// focus chain afterwards.
Item* activateFocus(Item* item)
{
    item->activateWindowFocus();
    return item->focusLeaf();
}

bool holds(CanvasRoot* root, Item* item)
{
    return item && (root->contentItem() == item || root->item() == item || root->overlayItem() == item);
}

} // namespace

void CanvasRoot::registerRoot(CanvasRoot* root)
{
    // New roots go to the front: walks see the newest root first.
    allRoots().insert(allRoots().begin(), root);
    Item::setRootLookup(&lookupRoot);
}

namespace {
CanvasRoot* g_primaryRoot = nullptr;
} // namespace

CanvasRoot* CanvasRoot::primary()
{
    return g_primaryRoot;
}

void CanvasRoot::setPrimary(bool on)
{
    if (on)
        g_primaryRoot = this;
    else if (g_primaryRoot == this)
        g_primaryRoot = nullptr;
}

void CanvasRoot::setStatusBarStyle(int style)
{
    if (style == m_statusBarStyle)
        return;
    m_statusBarStyle = style;
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    std::weak_ptr<int> alive = m_alive;
    for (RootChangeNotifier* notifier : notifiers) {
        if (alive.expired())
            return;
        if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end())
            notifier->navigationChanged(this);
    }
}

void CanvasRoot::setAutoHideHomeIndicator(bool on)
{
    if (on == m_autoHideHomeIndicator)
        return;
    m_autoHideHomeIndicator = on;
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    std::weak_ptr<int> alive = m_alive;
    for (RootChangeNotifier* notifier : notifiers) {
        if (alive.expired())
            return;
        if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end())
            notifier->navigationChanged(this);
    }
}

void CanvasRoot::unregisterRoot(CanvasRoot* root)
{
    root->setPrimary(false);
    if (g_lastFound == root)
        g_lastFound = nullptr;
    std::erase(allRoots(), root);
    root->dropConnections();
    if (Item* item = root->m_item.get())
        root->releaseItem(item);
    if (StackView* view = root->m_container.get()) {
        view->setCurrentItem(nullptr);
        view->releaseChildStorage();
        view->setContentItemOfRoot(false);
        root->m_container = nullptr;
    }
}

void Canvas::forEachRoot(const std::function<void(CanvasRoot*)>& function)
{
    if (!function)
        return;
    // Copied: the function may make or destroy roots; a destroyed one is
    // not called.
    const std::vector<CanvasRoot*> roots = allRoots();
    for (CanvasRoot* root : roots) {
        if (std::find(allRoots().begin(), allRoots().end(), root) != allRoots().end())
            function(root);
    }
}

Item* CanvasRoot::contentItem() const
{
    if (StackView* view = m_container.get())
        return view;
    return m_item.get();
}

void CanvasRoot::createContainer()
{
    Object* made = createComponentInstance<StackView>(nullptr, 0, 0);
    if (!made) {
        KDebug() << "Canvas: root " << m_id << " has no container: out of memory\n";
        return;
    }
    auto* view = static_cast<StackView*>(made);
    view->setWidth(m_size.x);
    view->setHeight(m_size.y);
    // Nothing of it was painted yet: its first repaint reaches the root.
    view->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
    // A root whose size sets its content's gives that size to a top item
    // without one of its own.
    view->setSizesPages(m_sizeMode == SizeSetsContent);
    // The root's presentation stack view: made by the system, its root page
    // never dismissed.
    view->setScreenView(true);
    view->setMadeByView(true);
    view->setRootDismissable(false);
    m_container = view;
    // The mark lets the dirty path and find reach the root from the
    // container, and the window focus is followed from it.
    view->setContentItemOfRoot(true);
}

void CanvasRoot::hostItem(Item* item)
{
    if (StackView* view = m_container.get())
        view->setCurrentItem(item);
    else
        item->setContentItemOfRoot(true);
}

void CanvasRoot::releaseItem(Item* item)
{
    if (StackView* view = m_container.get()) {
        if (item->container() == view)
            view->setCurrentItem(nullptr);
    } else {
        item->setContentItemOfRoot(false);
    }
}

Item* CanvasRoot::focusRoot(Item* item) const
{
    if (StackView* view = m_container.get())
        return view;
    return item;
}

CanvasRoot* CanvasRoot::find(Item* item)
{
    if (!item)
        return nullptr;
    if (g_lastFound && holds(g_lastFound, item))
        return g_lastFound;
    for (CanvasRoot* root : allRoots()) {
        if (holds(root, item)) {
            g_lastFound = root;
            return root;
        }
    }
    return nullptr;
}

CanvasRoot* CanvasRoot::showing(Item* item)
{
    if (!item)
        return nullptr;
    Item* top = item;
    for (int hops = 0; top->container() && hops < (1 << 22); ++hops)
        top = top->container();
    if (!top->isContentItemOfRoot())
        return nullptr;
    return find(top);
}

CanvasRoot* CanvasRoot::forContext(const Ruda::VM::JSContext* caller)
{
    Canvas* canvas = Canvas::instance();
    return canvas ? canvas->rootForContext(caller) : nullptr;
}

void CanvasRoot::addNotifier(RootChangeNotifier* notifier)
{
    if (notifier && std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
        m_notifiers.push_back(notifier);
}

void CanvasRoot::removeNotifier(RootChangeNotifier* notifier)
{
    std::erase(m_notifiers, notifier);
}

void CanvasRoot::dropConnections()
{
    for (CustomProgram* connection : m_connections)
        delete connection;
    m_connections.clear();
}

void CanvasRoot::connectContent()
{
    Item* item = m_item.get();
    for (int axis = 0; axis < 2; ++axis) {
        auto* watcher = new SizeWatcher(this);
        HandleState::addDependent(item->sizeDependents(axis), watcher->nodeWord(), item->context());
        m_connections.push_back(watcher);
    }
}

int CanvasRoot::notifyContentChanged()
{
    int token = 0;
    // A notifier may remove itself: walk a copy.
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers)
        token = notifier->contentChanged(this);
    return token;
}

void CanvasRoot::notifyFocusChanged(int token)
{
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers)
        notifier->focusChanged(this, token);
}

void CanvasRoot::setItem(Item* item)
{
    if (item == m_item.get())
        return;
    // A root's container hosts pages; it cannot be one itself.
    if (CanvasRoot* owner = find(item); owner && owner->m_container.get() == item) {
        KDebug() << "Canvas: root " << m_id << " refuses the container of root " << owner->m_id << " as its item\n";
        return;
    }
    Item::setRootLookup(&lookupRoot);
    // Touches and a drag belong to the content that goes.
    if (m_input) {
        if (Canvas* canvas = Canvas::instance()) {
            canvas->input().cancelTouches(this);
            canvas->input().cancelDrag(this);
        }
    }
    dropConnections();
    m_switchingFocus = true;
    Item* leafBefore = nullptr;
    if (Item* previous = m_item.get()) {
        leafBefore = focusRoot(previous)->deactivateWindowFocus();
        releaseItem(previous);
    }
    m_item = item;
    Item* leafAfter = nullptr;
    if (item) {
        // An item shown by another root leaves it first.
        CanvasRoot* shown = find(item);
        if (shown && shown != this && shown->m_item.get() == item && (m_container || shown->m_container))
            shown->setItem(nullptr);
        hostItem(item);
        connectContent();
        if (m_windowFocused)
            leafAfter = activateFocus(focusRoot(item));
        if (m_sizeMode == SizeSetsContent)
            applySize();
    }
    m_switchingFocus = false;
    const int token = notifyContentChanged();
    if (leafBefore != leafAfter)
        notifyFocusChanged(token);
    if (item && m_sizeMode == SizeFollowsContent)
        contentSizeChanged();
    markDirty(DirtyRepaint | DirtySafeAreas);
}

void CanvasRoot::takeContentFrom(CanvasRoot* other)
{
    if (!other || other == this)
        return;
    // Take the other root's content and leave it empty.
    Item* moved = other->m_item.get();
    const _Vector2<float> override = other->m_sizeOverride;
    const int display[2] = {other->m_display[0], other->m_display[1]};
    other->dropConnections();
    other->m_switchingFocus = true;
    Item* otherLeaf = moved ? other->focusRoot(moved)->deactivateWindowFocus() : nullptr;
    if (moved)
        other->releaseItem(moved);
    other->m_item = nullptr;
    other->m_display[0] = other->m_display[1] = 0;
    other->m_switchingFocus = false;
    const int otherToken = other->notifyContentChanged();
    if (otherLeaf)
        other->notifyFocusChanged(otherToken);

    // Remove this root's own content.
    dropConnections();
    m_switchingFocus = true;
    Item* leafBefore = nullptr;
    if (Item* previous = m_item.get()) {
        leafBefore = focusRoot(previous)->deactivateWindowFocus();
        releaseItem(previous);
    }
    const bool overrideChanged = !(override == m_sizeOverride);
    m_item = moved;
    m_sizeOverride = override;
    m_display[0] = display[0];
    m_display[1] = display[1];

    Item* leafAfter = nullptr;
    if (moved) {
        hostItem(moved);
        connectContent();
        if (m_sizeMode == SizeSetsContent)
            applySize();
        leafAfter = m_windowFocused ? activateFocus(focusRoot(moved)) : nullptr;
    }
    m_switchingFocus = false;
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
    markDirty(DirtyRepaint | DirtySafeAreas);
    other->markDirty(DirtyRepaint | DirtySafeAreas);
}

void CanvasRoot::contentSizeChanged()
{
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers)
        notifier->contentSizeChanged(this);
    Item* item = m_item.get();
    if (item && m_sizeMode == SizeFollowsContent)
        setSize(std::floor(item->width()), std::floor(item->height()));
}

Item* CanvasRoot::focusItem() const
{
    Item* item = m_item.get();
    return item ? focusRoot(item)->focusLeaf() : nullptr;
}

Item* CanvasRoot::keyFocusItem() const
{
    Item* item = m_item.get();
    return item ? focusRoot(item)->keyFocusItem() : nullptr;
}

void CanvasRoot::setWindowFocused(bool focused)
{
    if (focused == m_windowFocused)
        return;
    m_windowFocused = focused;
    Item* item = m_item.get();
    if (!item)
        return;
    Item* holder = focusRoot(item);
    m_switchingFocus = true;
    Item* leaf = focused ? activateFocus(holder) : holder->deactivateWindowFocus();
    m_switchingFocus = false;
    if (leaf)
        notifyFocusChanged(0);
}

void CanvasRoot::focusLeafMoved()
{
    if (!m_switchingFocus)
        notifyFocusChanged(0);
}

void CanvasRoot::setSize(float width, float height)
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
    m_size = size;
    // A notifier may destroy the root: nothing of it is touched afterwards.
    std::weak_ptr<int> alive = m_alive;
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers) {
        notifier->sizeChanged(this, m_size);
        if (alive.expired())
            return;
    }
    applySize();
    if (!alive.expired())
        markDirty(DirtyRepaint | DirtySafeAreas);
}

void CanvasRoot::setSizeMode(int mode)
{
    m_sizeMode = mode;
    if (StackView* view = m_container.get())
        view->setSizesPages(mode == SizeSetsContent);
    Item* item = m_item.get();
    if (!item)
        return;
    if (mode == SizeFollowsContent) {
        contentSizeChanged();
    } else if (mode == SizeSetsContent) {
        item->setSize(0, m_size.x, m_size.y);
    }
}

void CanvasRoot::setSizeOverride(float width, float height)
{
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) {
        KDebug() << "Canvas: root " << m_id << " refuses the size override " << width << " x " << height << "\n";
        return;
    }
    m_sizeOverride = {width, height};
    applySize();
}

void CanvasRoot::applySize()
{
    const bool overridden = m_sizeOverride.x != 0 || m_sizeOverride.y != 0;
    const _Vector2<float> size = overridden ? m_sizeOverride : m_size;
    // Each size change may repaint, and a paint request may destroy the root.
    std::weak_ptr<int> alive = m_alive;
    // Both sides at once: observers of the content's size hear of it after
    // width and height changed, never in between.
    auto resize = [&](Item* item) {
        if (item && !alive.expired())
            item->setSize(0, size.x, size.y);
    };
    if (StackView* view = m_container.get())
        resize(view);
    else if (m_sizeMode == SizeSetsContent)
        resize(m_item.get());
    // Read only now: the root may be gone.
    if (!alive.expired())
        resize(m_overlay.get());
    if (!alive.expired())
        markDirty(DirtyRepaint);
}
