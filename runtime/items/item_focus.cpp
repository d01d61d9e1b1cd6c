/*
 * Moves keyboard focus through the item tree and informs what observes it. A scope links to its
 * focus item, and following links from scope to scope gives the active chain, whose marks are kept
 * in spare bits of the link words. Operations such as setFocus change links and marks at once but
 * collect property values in a FocusBatch; its close writes the cells, sends the notifications,
 * runs activeFocusChanged and then compares the leaves of the watched roots, raising focus events
 * where one moved. For a reparent, the result of focusBeforeReparent is handed to
 * focusAfterReparent.
 */
#include "runtime/items/item_focus.h"

#include "runtime/items/canvas_root.h"

#include "core/log/klog.h"
#include "core/string/kstring.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

// Focus links only point down the tree, but a reparented scope can keep a
// stale link; the chain walks stop after this many hops instead of looping.
constexpr int MaxChainHops = 1 << 22;
// Delegates need not lie inside the item that names them: a request that
// follows them keeps the items it visited and stops at a repeat.
constexpr int MaxDelegateHops = 64;

// I and its scope S.
struct Walk {
    Item* item;
    Item* scope;
};

// Finds the nearest ancestor that is a focus scope or focus root, or else the topmost ancestor. A
// focus root is its own scope, whereas a plain scope belongs to the one above it.
Walk focusWalk(Item* item)
{
    Item* scope = item;
    while (!(scope->flags & Item::FocusRootFlag)) {
        Item* parent = scope->container();
        if (!parent) {
            // A scope at the top has nothing above to hold a link for it, and its own link speaks
            // for its descendants. The null scope makes walkFocusItem ask the item's own focus
            // value instead.
            if (scope == item && (item->flags & Item::FocusScopeFlag))
                scope = nullptr;
            break;
        }
        scope = parent;
        if (parent->flags & Item::FocusScopeFlag)
            break;
    }
    return {item, scope};
}

Item* walkFocusItem(const Walk& walk)
{
    if (walk.scope)
        return walk.scope->focusLinkItem();
    return walk.item->focus() ? walk.item : nullptr;
}

bool isContentItem(const Item* item, uintptr_t link)
{
    (void)item;
    // The link is a pointer whose two low bits carry marks; this reads bit 0.
    return link & 1;
}

// The visible test of focus: not hidden by a view and "visible".
bool shown(Item* item)
{
    return item->effectiveVisible();
}

// Items on the way from a delegate chain, with the cycle check.
class DelegateTrail {
public:
    // False when item was met before (the cycle is logged once).
    bool enter(Item* item)
    {
        // A trail that already holds 64 items is treated like a cycle, which also bounds this
        // linear search.
        if (std::find(m_items.begin(), m_items.end(), item) != m_items.end() ||
            m_items.size() >= size_t(MaxDelegateHops)) {
            if (!m_logged) {
                m_logged = true;
                KLog(static_cast<const Object*>(item))
                    << static_cast<const Object*>(item) << ": focus delegates form a cycle";
            }
            return false;
        }
        m_items.push_back(item);
        return true;
    }

private:
    std::vector<Item*> m_items;
    bool m_logged = false;
};

// The number of focus links that name an item. While it is 0 no scope has a
// focus item, so a reparent has no focus to move and skips its walks.
uint64_t g_focusLinks = 0;

struct WatchedRoot {
    Item* content;
    // Not owned: forgetItem has to clear it for a dying item, or the next comparison would climb
    // from a dead one.
    Item* lastLeaf;
};

std::vector<WatchedRoot>& watchedRoots()
{
    static std::vector<WatchedRoot> roots;
    return roots;
}

} // namespace

// The focus operations that need the item's private cells.
class ItemFocusChain {
public:
    static bool active(Item* scope)
    {
        if (!scope)
            return false;
        // A content item without a container starts the active chain, so it counts as active even
        // without the mark.
        if (isContentItem(scope, scope->m_focusLink) && !scope->container())
            return true;
        return scope->m_focusLink & Item::ActiveChainBit;
    }
    static bool activeInWindow(Item* scope)
    {
        if (!scope)
            return false;
        // For a content item the window flag answers directly; others rely on the mark that walk
        // left in their extension word.
        if (isContentItem(scope, scope->m_focusLink) && (scope->flags & Item::WindowFocusedFlag))
            return true;
        return scope->extension & Item::ActiveInWindowBit;
    }

    // The active chain from item p down: marks, "$activeFocus" and the
    // focus-info extensions.
    static void walk(Item::FocusBatch& batch, Item* p, bool on, bool inWindow)
    {
        // The walk follows the links as they stand. To change a link, clear the old chain first,
        // then relink, then mark the new chain, as setFocus does.
        for (int hops = 0; p && hops < MaxChainHops; ++hops) {
            const bool wasOn = p->m_focusLink & Item::ActiveChainBit;
            p->m_focusLink = on ? (p->m_focusLink | Item::ActiveChainBit) : (p->m_focusLink & ~Item::ActiveChainBit);
            p->extension =
                inWindow ? (p->extension | Item::ActiveInWindowBit) : (p->extension & ~Item::ActiveInWindowBit);
            // Recorded even when the chain mark stays the same, because activating or deactivating
            // the window changes only inWindow. Active focus needs both conditions.
            batch.recordActiveFocus(p, on && inWindow);
            // The hook and the focus-info extensions hear only of real changes to the chain mark.
            if (wasOn != on) {
                p->focusChainChanged(on);
                if (p->flags & Item::FocusInfoFlag)
                    forEachFocusInfo(p, [&](ItemFocusInfo* info) { info->setFocusedInWindow(on, batch.chain()); });
            }
            Item* next = p->focusLinkItem();
            // A link that names its own item ends the chain.
            if (next == p)
                break;
            p = next;
        }
    }

    template <class F>
    static void forEachFocusInfo(Item* item, F&& f)
    {
        for (ItemExtension* at = ItemExtension::first(item); at; at = at->next()) {
            // The meta-object must match exactly before the cast, unlike in tellScopes, where
            // derived ones are accepted.
            if ((at->features() & ItemExtension::FocusInfo) && at->metaObject() == ItemFocusInfo::staticMetaObject())
                f(static_cast<ItemFocusInfo*>(at));
        }
    }

    static void tellScopes(Item* scope, Item* focusItem, HandleBatch* chain)
    {
        // focusWalk may return a focus root or the topmost item without the scope flag; such an
        // item is not searched for a FocusScope.
        if (!(scope->flags & Item::FocusScopeFlag))
            return;
        for (ItemExtension* at = ItemExtension::first(scope); at; at = at->next()) {
            // A scope a program declares with handlers has a compiled
            // meta-object derived from the native one.
            if (!(at->features() & ItemExtension::FocusScope))
                continue;
            const MetaObject* meta = at->metaObject();
            if (meta && meta->inherits(FocusScope::staticMetaObject()))
                static_cast<FocusScope*>(at)->setFocusedChild(focusItem, chain);
        }
    }

    // Sets the window-focused mark on item and every descendant where it
    // differs, depth first without recursion.
    static void copyWindowFocus(Item* top, bool on, HandleBatch* chain)
    {
        std::vector<Item*> stack{top};
        while (!stack.empty()) {
            Item* item = stack.back();
            stack.pop_back();
            const bool is = item->extension & Item::WindowFocusedBit;
            // A descendant that already agrees is skipped with its whole subtree, which relies on
            // the mark being uniform below it. The top item is handled even if it agrees.
            if (is == on && item != top)
                continue;
            item->extension =
                on ? (item->extension | Item::WindowFocusedBit) : (item->extension & ~Item::WindowFocusedBit);
            if (item->flags & Item::FocusInfoFlag)
                forEachFocusInfo(item, [&](ItemFocusInfo* info) { info->setFocusedWindow(on, chain); });
            const int32_t count = item->childCount();
            // Pushed from last to first, so that the children come off the stack in their own
            // order.
            for (int32_t i = count - 1; i >= 0; --i) {
                if (Item* child = item->childAt(i))
                    stack.push_back(child);
            }
        }
    }

    static void writeCells(Item* item, uint8_t bits, HandleBatch* chain, bool& activeChanged)
    {
        using B = Item::FocusBatch;
        // Writing focus without its changed callback keeps this write from coming back through
        // focusCellChanged into setFocus.
        if (bits & B::FocusChanges)
            HandleBatch::setAndNotify<bool>(
                chain, item, item->m_focus.view(), (bits & B::FocusValue) != 0, HandleState::NoChangedCallback);
        if (bits & B::FocusedChanges)
            HandleBatch::setAndNotify<bool>(chain, item, item->m_focused.view(), (bits & B::FocusedValue) != 0, 0);
        if (bits & B::ActiveChanges) {
            HandleBatch::setAndNotify<bool>(chain, item, item->m_activeFocus.view(), (bits & B::ActiveValue) != 0, 0);
            // Set whenever an active value was recorded, whether or not it differs from the old
            // one.
            activeChanged = true;
        }
    }

    static bool focusedNow(Item* item) { return item->m_focused.read(item); }
};

// --- the batch ---

Item::FocusBatch::FocusBatch() : m_chain(&m_ownChain)
{
}

// With a caller's chain the notifications join those already on it, and close sends that chain as
// a whole.
Item::FocusBatch::FocusBatch(HandleBatch* chain) : m_chain(chain ? chain : &m_ownChain)
{
}

namespace {
// Up to this many entries are searched one by one; a larger batch uses the hash index.
constexpr uint32_t IndexedFrom = 8;
}

const Item::FocusBatch::Entry* Item::FocusBatch::find(Item* item) const
{
    if (m_count > IndexedFrom) {
        auto found = m_index.find(item);
        return found == m_index.end() ? nullptr : &at(found->second);
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        if (at(i).item == item)
            return &at(i);
    }
    return nullptr;
}

// The latest record of a value wins, so a cell is written once however often it flips. An entry
// keeps its first position, which sets the order of the writes.
void Item::FocusBatch::record(Item* item, uint8_t changes, uint8_t value)
{
    // The value bit sits just above its change bit, so the mask covers the pair. Recording true
    // and then false clears both bits and sets the change bit alone, which reads as false.
    const uint8_t mask = static_cast<uint8_t>(changes | (changes << 1));
    if (const Entry* found = find(item)) {
        Entry& entry = const_cast<Entry&>(*found);
        entry.bits = static_cast<uint8_t>((entry.bits & ~mask) | changes | value);
        return;
    }
    const Entry entry{item, static_cast<uint8_t>(changes | value)};
    if (m_count < 2)
        m_inline[m_count] = entry;
    else
        m_more.push_back(entry);
    ++m_count;
    // The ninth entry puts all nine into the index at once; later ones are added singly.
    if (m_count == IndexedFrom + 1) {
        for (uint32_t i = 0; i < m_count; ++i)
            m_index.emplace(at(i).item, i);
    } else if (m_count > IndexedFrom + 1) {
        m_index.emplace(item, m_count - 1);
    }
}

void Item::FocusBatch::close()
{
    if (m_closed)
        return;
    // Set before any handler can run, so that a nested or repeated close does nothing.
    m_closed = true;
    std::vector<Item*> active;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Entry& entry = at(i);
        bool activeChanged = false;
        ItemFocusChain::writeCells(entry.item, entry.bits, m_chain, activeChanged);
        if (activeChanged)
            active.push_back(entry.item);
    }
    // The order is fixed: all cells are written, then the chain is sent, then the hooks run, and
    // the roots are compared last. Hooks and focus events therefore find the final values.
    m_chain->send();
    for (Item* item : active)
        item->activeFocusChanged();
    if (!active.empty())
        ItemFocus::compareRootLeaves();
}

// --- focus operations ---

Item* Item::focusDelegate()
{
    return static_cast<Item*>(Object::castTo(m_focusDelegate.read(this), staticMetaObject()));
}

void Item::setFocusDelegate(Item* delegate)
{
    m_focusDelegate.write(this, delegate);
}

void Item::setFocusScope(bool on)
{
    flags = on ? (flags | FocusScopeFlag) : (flags & ~FocusScopeFlag);
}

// Gives the item its scope's focus or takes it away. The item and the ancestors that delegate to
// it become focused, the scope's link is changed between two walks of the active chain, and the
// previous focus item with its delegating ancestors is then recorded as unfocused. Property values
// go to the batch, but links and chain marks change immediately.
void Item::setFocus(FocusBatch& batch, bool on)
{
    // Scope, activity and old focus item have to be read before the link is overwritten below.
    const Walk walk = focusWalk(this);
    Item* scope = walk.scope;
    const bool wasActive = ItemFocusChain::active(scope);
    const bool inWindow = ItemFocusChain::activeInWindow(scope);
    Item* old = walkFocusItem(walk);
    Item* target = on ? this : nullptr;

    batch.recordFocus(this, on);
    batch.recordFocused(this, on);
    std::vector<Item*> marked{this};
    // An ancestor counts when its delegate is already marked, so delegation can go through several
    // levels. If A names B and B names C, focusing C marks C, then B, then A.
    for (Item* a = container(); a && !(a->flags & FocusScopeFlag); a = a->container()) {
        Item* delegate = a->focusDelegate();
        if (delegate && std::find(marked.begin(), marked.end(), delegate) != marked.end()) {
            batch.recordFocused(a, on);
            marked.push_back(a);
        }
    }
    if (scope) {
        // The old chain must be unmarked while the link still leads to it.
        if (wasActive)
            ItemFocusChain::walk(batch, scope->focusLinkItem(), false, false);
        scope->setFocusLinkItem(target);
        ItemFocusChain::tellScopes(scope, target, batch.chain());
        // The new chain inherits the state of the scope: it becomes active only if the scope was,
        // with the same window state.
        if (wasActive)
            ItemFocusChain::walk(batch, scope->focusLinkItem(), true, inWindow);
    }
    if (old && old != target) {
        batch.recordFocus(old, false);
        // Climbs from the old item to its scope. Items in marked are passed over, so an ancestor
        // that also delegates to the new focus item does not lose its focused value.
        for (Item* a = old; a; a = a->container()) {
            if (a != old && (a->flags & FocusScopeFlag))
                break;
            // Items that are not focused and not in the batch keep false.
            if (std::find(marked.begin(), marked.end(), a) == marked.end() &&
                (a == old || ItemFocusChain::focusedNow(a) || batch.holds(a)))
                batch.recordFocused(a, false);
            // A root is handled before the climb ends, while a scope other than old ends it before
            // being handled.
            if (a->flags & FocusRootFlag)
                break;
        }
    }
}

Item* Item::focusDelegateTarget()
{
    // A preferred delegate wins without the visibility and position tests below; an item that
    // names itself asks for no delegation.
    if (Item* preferred = preferredFocusDelegate())
        return preferred == this ? nullptr : preferred;
    Item* delegate = focusDelegate();
    if (!delegate || !shown(delegate) || (flags & FocusScopeFlag))
        return nullptr;
    // The delegate must lie beneath this item with only visible items between them and no scope or
    // root. The climb reaches this exactly when that holds.
    Item* at = delegate->container();
    while (at && at != this && shown(at) && !(at->flags & (FocusScopeFlag | FocusRootFlag)))
        at = at->container();
    return at == this ? delegate : nullptr;
}

Item* Item::delegatingAncestor()
{
    // The reverse of following a delegate, but it ignores visibility, so it still works while the
    // item is being hidden. A scope ends the search before its delegate is looked at, a root only
    // afterwards.
    for (Item* a = container(); a; a = a->container()) {
        if (a->flags & FocusScopeFlag)
            return nullptr;
        if (a->focusDelegate() == this)
            return a;
        if (a->flags & FocusRootFlag)
            return nullptr;
    }
    return nullptr;
}

void Item::requestFocus(bool raiseScopes, bool followDelegates)
{
    Item* item = this;
    DelegateTrail trail;
    trail.enter(item);
    // One round per item: it either steps to a delegate or gives focus to the current item and
    // moves on to the scope around it. For a field in scope S1 within S2, with no delegates, the
    // field, S1 and S2 are focused in turn.
    for (int hops = 0; item && hops < MaxChainHops; ++hops) {
        // Every item up to the nearest scope must be visible.
        for (Item* at = item; at; at = at->container()) {
            if (at != item && (at->flags & FocusScopeFlag))
                break;
            // One hidden item on the way drops the request. Focus given in earlier rounds stays.
            if (!shown(at))
                return;
        }
        if (followDelegates) {
            if (Item* target = item->focusDelegateTarget()) {
                // If the trail refuses the target, the current item takes the focus itself.
                if (trail.enter(target)) {
                    item = target;
                    continue;
                }
            }
        }
        item->setFocusValue(true);
        if (!raiseScopes || (item->flags & FocusRootFlag))
            return;
        Item* scope = nullptr;
        for (Item* a = item->container(); a; a = a->container()) {
            // A root met first ends the raising, so focus inside it does not disturb the scopes
            // outside.
            if (a->flags & FocusRootFlag)
                break;
            if (a->flags & FocusScopeFlag) {
                scope = a;
                break;
            }
        }
        if (!scope)
            return;
        // The scope in turn asks for focus, raising and following as takeFocus does.
        item = scope;
        followDelegates = true;
        // Each scope starts a delegate chain of its own, so items visited for the previous one
        // must not count as repeats.
        trail = DelegateTrail();
        trail.enter(item);
    }
}

void Item::clearFocus(int mode)
{
    if (mode == IncludeChildren) {
        // Clears the scope's focus item only if it is this item or lies beneath it; focus
        // elsewhere in the scope is left alone.
        Item* focusItem = walkFocusItem(focusWalk(this));
        if (focusItem && (focusItem == this || isAncestorOf(focusItem)))
            focusItem->clearFocus(SingleItem);
        return;
    }
    Item* item = this;
    DelegateTrail trail;
    trail.enter(item);
    // An ancestor may be focused only through its delegate, so the delegates are followed down to
    // the item that holds the focus itself.
    while (item && ItemFocusChain::focusedNow(item)) {
        Item* target = item->focusDelegateTarget();
        if (!target) {
            item->setFocusValue(false);
            return;
        }
        if (!trail.enter(target)) {
            // A cycle: the last distinct item gives up its focus.
            item->setFocusValue(false);
            return;
        }
        item = target;
    }
}

void Item::setFocusRoot(bool on)
{
    if (isFocusRoot() == on)
        return;
    FocusBatch batch;
    if (on) {
        Item* focusItem = walkFocusItem(focusWalk(this));
        // With no focus inside there is nothing to move and the flag alone is enough.
        if (!focusItem || (focusItem != this && !isAncestorOf(focusItem))) {
            flags |= FocusRootFlag;
            return;
        }
        // Move focus out as hiding does, then give it back inside the new root.
        Item* outside = focusItem;
        // Goes up through delegating ancestors until one lies outside this subtree. That one takes
        // over the outer scope's focus; without one the outer focus is cleared.
        while (outside && (outside == this || isAncestorOf(outside)))
            outside = outside->delegatingAncestor();
        if (outside)
            outside->setFocus(batch, true);
        else
            focusItem->setFocus(batch, false);
        // The flag changes what focusWalk finds. It has to come after the outer scope has been
        // updated and before the item is focused again, so that the second setFocus writes this
        // item's own link.
        flags |= FocusRootFlag;
        focusItem->setFocus(batch, true);
        return;
    }
    // The link is taken and emptied while the item is still a root; once the flag is gone,
    // focusWalk from here may find an outer scope.
    Item* own = focusLinkItem();
    setFocusLinkItem(nullptr);
    ItemFocusChain::tellScopes(this, nullptr, batch.chain());
    flags &= ~FocusRootFlag;
    if (own) {
        // The former inner focus item takes the focus of the enclosing scope, replacing the item
        // that had it.
        own->setFocus(batch, true);
        return;
    }
    // Without inner focus, the outer focus item may now be able to delegate into this subtree,
    // since the root flag no longer blocks the path.
    Item* enclosing = walkFocusItem(focusWalk(this));
    if (Item* target = enclosing ? enclosing->focusDelegateTarget() : nullptr)
        target->setFocus(batch, true);
}

Item* Item::focusItemWithin(bool proper)
{
    Item* focusItem = walkFocusItem(focusWalk(this));
    if (!focusItem)
        return nullptr;
    if (focusItem == this)
        return proper ? nullptr : focusItem;
    return isAncestorOf(focusItem) ? focusItem : nullptr;
}

Item* Item::focusLeaf()
{
    const Walk walk = focusWalk(this);
    // Inside an inactive scope there is a focus item but no leaf.
    if (walk.scope && !ItemFocusChain::active(walk.scope))
        return nullptr;
    Item* at = walkFocusItem(walk);
    if (!at) {
        // An active scope without a focus item is itself the end of the chain.
        if (walk.scope && (walk.scope->flags & FocusScopeFlag) && (walk.scope->m_focusLink & ActiveChainBit))
            return walk.scope;
        if (!walk.scope && (m_focusLink & ActiveChainBit))
            return this;
        return nullptr;
    }
    // Goes down from scope to scope until a link is empty or names its own item.
    for (int hops = 0; hops < MaxChainHops; ++hops) {
        Item* next = at->focusLinkItem();
        if (!next || next == at)
            break;
        at = next;
    }
    return at;
}

Item* Item::keyFocusItem()
{
    Item* item = focusLeaf();
    // Without a leaf, keys start at the item that was asked. Proxies are then followed; the base
    // focusProxy returns the item itself, which ends the loop.
    if (!item)
        item = this;
    for (int hops = 0; hops < MaxDelegateHops; ++hops) {
        Item* proxy = item->focusProxy();
        if (!proxy || proxy == item)
            break;
        item = proxy;
    }
    return item;
}

Item* Item::activateWindowFocus()
{
    // Set before the walk so that activeInWindow already answers true for a content item.
    flags |= WindowFocusedFlag;
    Item* leaf = focusLeaf();
    FocusBatch batch;
    ItemFocusChain::walk(batch, walkFocusItem(focusWalk(this)), true, true);
    // The descendants are visited only if the top item's mark differs.
    if (!(extension & WindowFocusedBit))
        ItemFocusChain::copyWindowFocus(this, true, batch.chain());
    batch.close();
    return leaf;
}

Item* Item::deactivateWindowFocus()
{
    Item* leaf = focusLeaf();
    FocusBatch batch;
    // The chain stays marked and only its window state is dropped. Active focus turns false, yet a
    // later activation finds the same leaf.
    ItemFocusChain::walk(batch, walkFocusItem(focusWalk(this)), true, false);
    flags &= ~WindowFocusedFlag;
    if (extension & WindowFocusedBit)
        ItemFocusChain::copyWindowFocus(this, false, batch.chain());
    batch.close();
    return leaf;
}

void Item::focusAfterVisibilityChange(bool nowVisible)
{
    Item* focusItem = walkFocusItem(focusWalk(this));
    if (!focusItem)
        return;
    if (nowVisible) {
        // The newly shown item may complete the path from the focus item to its delegate, so the
        // delegation is tried again.
        if (Item* target = focusItem->focusDelegateTarget())
            target->requestFocus(false, true);
        return;
    }
    // Focus outside the hidden subtree is not affected.
    if (focusItem != this && !isAncestorOf(focusItem))
        return;
    Item* outside = focusItem;
    // Prefers a delegating ancestor outside the hidden subtree as heir; if there is none, the
    // focus is just cleared.
    while (outside && (outside == this || isAncestorOf(outside)))
        outside = outside->delegatingAncestor();
    FocusBatch batch;
    if (outside)
        outside->setFocus(batch, true);
    else
        focusItem->setFocus(batch, false);
}

// --- reparenting and destruction ---

void Item::setFocusLinkItem(Item* item)
{
    const bool had = focusLinkItem() != nullptr;
    // The two low bits hold marks and must survive a change of the pointer.
    m_focusLink = (m_focusLink & 3) | reinterpret_cast<uintptr_t>(item);
    // Only a change between empty and set alters the count; replacing one item by another leaves
    // it as it is.
    if (had == (item != nullptr))
        return;
    if (item) {
        // The destroy callback takes the link back out of the count.
        registerDestroyCallback();
        ++g_focusLinks;
    } else {
        --g_focusLinks;
    }
}

Item* Item::focusBeforeReparent(FocusBatch& batch)
{
    // With no links anywhere, only this item's own value could still mean focus, so most moves end
    // here without a walk.
    if (!g_focusLinks && !m_focus.read(this))
        return nullptr;
    Item* focusItem = walkFocusItem(focusWalk(this));
    if (!focusItem || (focusItem != this && !isAncestorOf(focusItem)))
        return nullptr;
    // Focus leaves the moving subtree while its old containers can still be climbed.
    Item* outside = focusItem;
    while (outside && (outside == this || isAncestorOf(outside)))
        outside = outside->delegatingAncestor();
    if (outside)
        outside->setFocus(batch, true);
    else
        focusItem->setFocus(batch, false);
    // The caller keeps this item for focusAfterReparent, which focuses it in the new scope.
    return focusItem;
}

void Item::focusAfterReparent(FocusBatch& batch, Item* movedFocus)
{
    if (movedFocus) {
        // The moved item takes the focus of the scope it arrives in, even if another item had it.
        movedFocus->setFocus(batch, true);
        return;
    }
    if (!g_focusLinks && !m_focus.read(this))
        return;
    // Nothing was moved, but the arriving subtree may hold the delegate that the scope's focus
    // item names.
    Item* focusItem = walkFocusItem(focusWalk(this));
    if (Item* target = focusItem ? focusItem->focusDelegateTarget() : nullptr)
        target->setFocus(batch, true);
}

void Item::queueContainerChange(HandleBatch* chain)
{
    // Below FirstTarget, with the holder bit set aside, the word names no dependent and there is
    // nothing to queue.
    if ((m_containerDependents & ~HandleBits::HolderBit) < HandleBits::FirstTarget)
        return;
    CellView cell;
    cell.dependents = &m_containerDependents;
    cell.state = &m_containerState;
    cell.layout = CellLayout::Native;
    HandleBatch::queue(chain, this, cell);
}

void Item::copyWindowFocusFrom(Item* target, FocusBatch& batch)
{
    const bool on = target->extension & WindowFocusedBit;
    // Comparing the two top items is enough as long as the mark is uniform within the subtree.
    if (bool(extension & WindowFocusedBit) != on)
        ItemFocusChain::copyWindowFocus(this, on, batch.chain());
}

void Item::detachFromOtherContexts()
{
    // Going through the setter keeps the global link count right.
    if (focusLinkItem())
        setFocusLinkItem(nullptr);
    Context* own = context();
    // True for an item whose context is set, differs from this one's and has flag bit 0 clear.
    // Links to other items are left in place.
    auto living = [own](Item* other) {
        Context* theirs = other->context();
        return theirs != own && theirs && !(theirs->flags & 0x1);
    };
    if (Item* parent = container(); parent && living(parent))
        setContainer(nullptr);
    const int32_t count = childCount();
    for (int32_t i = 0; i < count; ++i) {
        Item* child = childAt(i);
        if (child && child->container() == this && living(child))
            child->reparent(nullptr, false, 0, nullptr, 0);
    }
}

void Item::focusCellChanged(void*, uint32_t)
{
    FocusBatch batch;
    setFocus(batch, m_focus.read(this));
}

void Item::focusDelegateCellChanged(void*, uint32_t)
{
    // A new delegate matters only while this item is focused. Focus then moves on to it without
    // raising the enclosing scopes.
    if (m_focused.read(this))
        requestFocus(false, true);
}

void Item::completeInitialize()
{
    if (m_focus.read(this)) {
        Item* focusItem = walkFocusItem(focusWalk(this));
        if (focusItem && focusItem != this) {
            // The first item to claim focus in a scope keeps it.
            m_focus.write(this, false, HandleState::NoChangedCallback);
        } else {
            // An initial focus value has set the cell but no link, so the full operation runs once
            // here.
            FocusBatch batch;
            setFocus(batch, true);
        }
    }
    // An assigned stacking value makes the parent sort its children again.
    if (Item* parent = container();
        parent && (m_stacking.view().state && (*m_stacking.view().state & HandleState::Assigned)))
        parent->flags |= NeedsStackingSort;
    Object::completeInitialize();
}

// --- focus hooks ---

Item* Item::preferredFocusDelegate()
{
    // A program-supplied function answers the delegate; without one, none.
    if ((m_preferredFocusDelegate & ~HandleBits::HolderBit) < HandleBits::FirstTarget)
        return nullptr;
    // The result word starts at 0, so a function that writes nothing leaves a null pointer.
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    uint64_t result = 0;
    call.context = context();
    call.self = this;
    call.result = &result;
    HandleState::notify(m_preferredFocusDelegate, context(), this, &call, nullptr, false);
    return static_cast<Item*>(
        Object::castTo(reinterpret_cast<Object*>(static_cast<uintptr_t>(result)), staticMetaObject()));
}

Item* Item::focusProxy()
{
    return this;
}

void Item::activeFocusChanged()
{
}

void Item::focusChainChanged(bool)
{
}

void Item::raiseFocusEvent(const FocusEvent& event)
{
    if ((m_focusChangedEvent & ~HandleBits::HolderBit) < HandleBits::FirstTarget)
        return;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    // Handlers get the VM's record: what scripts read as "Item.FocusEvent".
    Ruda::VM::FocusEvent copy = event.record();
    // The argument is the address of a local copy, so a handler may use it only during the call.
    uint64_t argument = reinterpret_cast<uintptr_t>(&copy);
    call.context = context();
    call.self = this;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(m_focusChangedEvent, context(), this, &call, nullptr, false);
}

void Item::raiseFocusEvents(Item* from, Item* to)
{
    // The deepest container both lie in (each counted as its own container).
    auto depth = [](Item* item) {
        size_t n = 0;
        for (; item; item = item->container())
            ++n;
        return n;
    };
    Item* a = from;
    Item* b = to;
    size_t da = depth(a);
    size_t db = depth(b);
    // Bringing both to the same depth first lets the joint climb stop at the deepest shared
    // container. Items of different trees, or a null one, meet at null.
    for (; da > db; --da)
        a = a->container();
    for (; db > da; --db)
        b = b->container();
    while (a != b) {
        a = a->container();
        b = b->container();
    }
    Item* common = from && to ? a : nullptr;
    // The list is complete before a handler runs, so a handler that moves items does not change
    // who is told. When focus goes from A to B, both children of R, A gets FocusOut, then B
    // FocusIn, then R FocusChange.
    std::vector<std::pair<Item*, FocusEvent::Type>> events;
    for (Item* at = from; at && at != common; at = at->container())
        events.emplace_back(at, FocusEvent::FocusOut);
    for (Item* at = to; at && at != common; at = at->container())
        events.emplace_back(at, FocusEvent::FocusIn);
    for (Item* at = common; at; at = at->container())
        events.emplace_back(at, FocusEvent::FocusChange);
    for (const auto& [item, type] : events) {
        FocusEvent event;
        event.type = type;
        event.to = to;
        event.from = from;
        item->raiseFocusEvent(event);
    }
}

// The two records lie alike, so a handler may read either form.
static_assert(sizeof(Item::FocusEvent) == sizeof(Ruda::VM::FocusEvent));
static_assert(offsetof(Item::FocusEvent, type) == offsetof(Ruda::VM::FocusEvent, type));
static_assert(offsetof(Item::FocusEvent, to) == offsetof(Ruda::VM::FocusEvent, to));
static_assert(offsetof(Item::FocusEvent, from) == offsetof(Ruda::VM::FocusEvent, from));

Ruda::VM::FocusEvent Item::FocusEvent::record() const
{
    Ruda::VM::FocusEvent out;
    out.type = type;
    out.to = to;
    out.from = from;
    return out;
}

// --- root watch ---

namespace ItemFocus {

void watchRoot(Item* content)
{
    auto& roots = watchedRoots();
    // Watching the same content twice has no effect. The current leaf is stored as the starting
    // point and raises no event.
    for (const WatchedRoot& root : roots) {
        if (root.content == content)
            return;
    }
    roots.push_back({content, content->focusLeaf()});
}

void unwatchRoot(Item* content)
{
    auto& roots = watchedRoots();
    roots.erase(
        std::remove_if(roots.begin(), roots.end(), [content](const WatchedRoot& r) { return r.content == content; }),
        roots.end());
}

void forgetItem(Item* item)
{
    for (WatchedRoot& root : watchedRoots()) {
        if (root.lastLeaf == item)
            root.lastLeaf = nullptr;
    }
}

void compareRootLeaves()
{
    // Copied: a handler may install or remove roots.
    std::vector<WatchedRoot> roots = watchedRoots();
    for (const WatchedRoot& root : roots) {
        Item* leaf = root.content->focusLeaf();
        if (leaf == root.lastLeaf)
            continue;
        // The new leaf is stored before the events are raised, so a comparison started by a
        // handler does not report the same move again. The live list is searched by content
        // because this loop runs over a copy.
        for (WatchedRoot& kept : watchedRoots()) {
            if (kept.content == root.content)
                kept.lastLeaf = leaf;
        }
        Item::raiseFocusEvents(root.lastLeaf, leaf);
        // Found after the events: a handler may have moved the content.
        if (CanvasRoot* owner = CanvasRoot::find(root.content))
            owner->focusLeafMoved();
    }
}

} // namespace ItemFocus

// --- the focus extensions ---

MetaObject* FocusScope::classMetaObject() const
{
    return staticMetaObject();
}

void FocusScope::setFocusedChild(Item* item, HandleBatch* chain)
{
    // With a chain the notification waits for the batch; without one the value is written
    // directly.
    if (chain)
        HandleBatch::setAndNotify<Object*>(chain, this, m_focusedChild.view(), item, 0);
    else
        m_focusedChild.write(this, item);
}

MetaObject* ItemFocusInfo::classMetaObject() const
{
    return staticMetaObject();
}

void ItemFocusInfo::setFocusedWindow(bool on, HandleBatch* chain)
{
    if (chain)
        HandleBatch::setAndNotify<bool>(chain, this, m_focusedWindow.view(), on, 0);
    else
        m_focusedWindow.write(this, on);
}

void ItemFocusInfo::setFocusedInWindow(bool on, HandleBatch* chain)
{
    // Follows the chain mark of the item, whereas setFocusedWindow follows the window mark that
    // copyWindowFocus spreads.
    if (chain)
        HandleBatch::setAndNotify<bool>(chain, this, m_focusedInWindow.view(), on, 0);
    else
        m_focusedInWindow.write(this, on);
}
