#include "runtime/items/item.h"

#include "runtime/items/item_anchors.h"
#include "runtime/items/item_focus.h"
#include "runtime/items/item_nested_types.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/painted_item.h"
#include "runtime/text/context_fonts.h"

#include "core/log/klog.h"
#include "core/string/kstring.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/interpreter/register_types.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <cstddef>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

ItemRoot* (*g_rootLookup)(Item*) = nullptr;

void installCellHooks()
{
    static const bool installed = [] {
        HandleNotification::setItemUpdateHook([](Object* item, int what) { static_cast<Item*>(item)->update(what); });
        ItemAnchorSpec::installInterpreterHook();
        return true;
    }();
    (void)installed;
}

constexpr uintptr_t ContentItemOfRoot = 1;

} // namespace

Item::Item()
{
    flags |= IsItem;
    installCellHooks();
    // The cells whose default is 1 hold it from the start, so that a first
    // write compares against it (their read hook still supplies the default).
    constexpr float one = 1;
    __builtin_memcpy(m_scale.slot, &one, sizeof one);
    __builtin_memcpy(m_scaleX.slot, &one, sizeof one);
    __builtin_memcpy(m_scaleY.slot, &one, sizeof one);
    __builtin_memcpy(m_opacity.slot, &one, sizeof one);
    m_visible.state |= HandleState::BoolValue;
}

MetaObject* Item::classMetaObject() const
{
    return staticMetaObject();
}

// Item::staticMetaObject is built with the member table (item_meta_object.cpp).

// --- the tree ---

Item* Item::container() const
{
    if (!m_container)
        return nullptr;
    return reinterpret_cast<Item*>(reinterpret_cast<uintptr_t>(this) + static_cast<uintptr_t>(m_container));
}

namespace {
// Where an object keeps its flags word (object.h asserts it).
constexpr size_t ObjectFlagsOffset = 24;

// Whether a registered vtable is that of an item type (the flag alone came
// with the image). Answers are kept per vtable; contexts are made on several
// threads.
bool isItemVtable(const void* vtable)
{
    static std::mutex mutex;
    static std::unordered_map<const void*, bool> known;
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = known.find(vtable); found != known.end())
        return found->second;
    const ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    bool item = false;
    for (uint32_t i = 0; i < registry->typeCount() && !item; ++i) {
        const ComponentType* type = registry->typeAt(i);
        item =
            type && type->vtable == vtable && type->metaObject && type->metaObject->inherits(Item::staticMetaObject());
    }
    known.emplace(vtable, item);
    return item;
}
} // namespace

const char* Item::imageWordsRefusal(const char* block, size_t blockSize, uint64_t offset)
{
    uint64_t flags;
    std::memcpy(&flags, block + offset + ObjectFlagsOffset, sizeof flags);
    const void* vtable;
    std::memcpy(&vtable, block + offset, sizeof vtable);
    // The flag and the vtable must agree: code that tests the flag treats the
    // object as an item, and an item's virtual members run whatever the flag.
    if (!(flags & IsItem)) {
        if (isItemVtable(vtable))
            return "item without its item flag";
        return nullptr;
    }
    const ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    if (blockSize - offset < std::max(sizeof(Item), registry->instanceSizeOf(vtable)))
        return "item runs past its context";
    if (!isItemVtable(vtable))
        return "object claims to be an item";
        // Read as bytes: the flag came with the image, the object may be no item.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr size_t containerWord = offsetof(Item, m_container);
#pragma GCC diagnostic pop
    int64_t container;
    std::memcpy(&container, block + offset + containerWord, sizeof container);
    if (container == 0)
        return nullptr;
    // An image knows only its own block: a container lies inside it.
    const uint64_t at = offset + static_cast<uint64_t>(container);
    if (at % 8 != 0 || at < Context::HeaderSize || at > blockSize || blockSize - at < sizeof(Object))
        return "item's container outside its context";
    std::memcpy(&vtable, block + at, sizeof vtable);
    std::memcpy(&flags, block + at + ObjectFlagsOffset, sizeof flags);
    const size_t size = registry->isKnownVtable(vtable) ? registry->instanceSizeOf(vtable) : 0;
    if (size == 0 || blockSize - at < std::max(sizeof(Item), size) || !(flags & IsItem) || !isItemVtable(vtable))
        return "item's container is not an item of its context";
    return nullptr;
}

void Item::writeContainer(Item* container)
{
    // A watched "container" tells the debugger of each change.
    if ((m_containerState & HandleState::Monitored) && container != this->container())
        HandleNotification::debugNotify(&m_containerDependents);
    m_container = container
        ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(container) - reinterpret_cast<uintptr_t>(this))
        : 0;
}

bool Item::isActivePopup(Item* item)
{
    if (!item || (item->flags & KindMask) != PopupKind)
        return false;
    static Kivo::I::CallSiteCache cache;
    return Kivo::I::kivoReadBool(cache, item, "enabled");
}

int32_t Item::childCount()
{
    return m_children.count(this);
}

Item* Item::childAt(int32_t index)
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Objects that are not items (stored through the array interface) read as null.
    Object* child = m_children.at(this, index);
    return child && (child->flags & IsItem) ? static_cast<Item*>(child) : nullptr;
}

void Item::releaseChildStorage()
{
    if (childCount() == 0)
        m_children.clear(this, HandleState::NoNotify | HandleState::KeepBinding);
}

int32_t Item::indexOfChild(Item* child)
{
    if (!child || childCount() == 0)
        return -1;
    // One check of the list's words for the whole walk (each at() checks
    // them again).
    const std::vector<Object*> children = m_children.elements(this);
    const auto found = std::find(children.begin(), children.end(), static_cast<Object*>(child));
    return found == children.end() ? -1 : int32_t(found - children.begin());
}

bool Item::isAncestorOf(const Item* item) const
{
    for (const Item* at = item ? item->container() : nullptr; at; at = at->container()) {
        if (at == this)
            return true;
    }
    return false;
}

MemberReference Item::childrenMember()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr uint64_t offset = offsetof(Item, m_children);
#pragma GCC diagnostic pop
    // The object list family's operations, with stores that keep items only.
    // Read as an array of items.
    static const uint32_t ops =
        HandleOps::registerDispatcher(&Item::childrenDispatch, Ruda::idOf(Ruda::ValueType::Array));
    return {offset, ops, 0};
}

void* Item::childrenDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    if (op != Ruda::VM::ParentToOwner) {
        // Only an item's own children list: the list's stores treat its
        // owner as an item.
        if (!declaresMember(object, reference))
            return nullptr;
        return Ruda::VM::listDispatch<Object*, Ruda::VM::ItemChildrenList>(op, object, reference, argument);
    }
    // The child's "container" cell is set directly, as compiled data places
    // the child: no list is touched and nothing is notified (the container's
    // list holds the child already).
    const auto* block = static_cast<const Ruda::VM::ParentArgs*>(argument);
    if (!object || !block || !block->owner || !(object->flags & IsItem) || !(block->owner->flags & IsItem) ||
        block->owner == object)
        return nullptr;
    auto* child = static_cast<Item*>(object);
    child->m_container =
        static_cast<int64_t>(reinterpret_cast<uintptr_t>(block->owner) - reinterpret_cast<uintptr_t>(child));
    child->m_containerState = (child->m_containerState & ~HandleState::LocationMask) |
        (uint32_t(block->value) & HandleState::LocationMask) | HandleState::Assigned;
    return child;
}

void Item::setContainer(Item* container)
{
    reparent(container, true, 0, nullptr, 0);
}

bool Item::reparent(
    Item* target, bool removeFromOld, int position, Item* sibling, int reason, int32_t siblingIndex, int32_t ownIndex)
{
    (void)reason;
    // A childless item is nobody's ancestor: the walk up from target is
    // needed only when the item has children.
    if (target &&
        (target == this || (childCount() > 0 && isAncestorOf(target)) || wouldCycleThroughPresentation(target))) {
        KLog(static_cast<const Object*>(this))
            << static_cast<const Object*>(this) << ": container cannot be a child of Item";
        return false;
    }
    Item* old = container();
    // Focus: the focus item leaves with the subtree and comes back in the
    // new scope; every focus cell change and the "container" change are
    // delivered together at the end, focus first.
    FocusBatch focusBatch;
    Item* movedFocus = old != target ? focusBeforeReparent(focusBatch) : nullptr;
    if (old && removeFromOld) {
        const int32_t index = ownIndex >= 0 && ownIndex < old->childCount() &&
                old->m_children.at(old, ownIndex) == static_cast<Object*>(this)
            ? ownIndex
            : old->indexOfChild(this);
        if (index >= 0)
            old->m_children.removeAt(old, index);
        old->update(UpdateRepaint | UpdateRelayout);
        if (old != target) {
            old->childChanged(ChildRemoved, this, reason, 0);
            if (old->childrenHost() && presentationParent() == old->childrenHost())
                setPresentationParent(nullptr);
        }
    }
    writeContainer(target);
    queueContainerChange(focusBatch.chain());
    if (target) {
        const int32_t count = target->childCount();
        // The caller's place of the sibling when it holds, else a walk.
        int32_t at = -1;
        if (sibling && siblingIndex >= 0 && siblingIndex < count &&
            target->m_children.at(target, siblingIndex) == sibling)
            at = siblingIndex;
        else if (sibling)
            at = target->indexOfChild(sibling);
        int32_t index;
        if (at >= 0)
            index = position == 1 ? at : at + 1;
        else
            index = position == 1 ? 0 : count;
        Object* self = this;
        target->m_children.insert(target, index, &self, 1, 0);
        target->update(UpdateRepaint | UpdateRelayout);
        if ((target->flags & StackingOrdered) || m_stacking.read(this) != 0)
            target->flags |= NeedsStackingSort;
        target->childChanged(target == old ? ChildMoved : ChildAdded, this, reason, 0);
        if (target != old) {
            if (Item* host = target->childrenHost())
                setPresentationParent(host);
        }
        // Items of two contexts: each detaches the other when its context goes.
        if (target->context() != context()) {
            registerDestroyCallback();
            target->registerDestroyCallback();
        }
        copyWindowFocusFrom(target, focusBatch);
    }
    if (old != target) {
        focusAfterReparent(focusBatch, movedFocus);
        update(UpdateRelayout);
    }
    focusBatch.close();
    return true;
}

void Item::orderFirst()
{
    Item* parent = container();
    if (!parent || parent->childCount() == 1 || parent->childAt(0) == this)
        return;
    reparent(parent, true, 1, parent->childAt(0), 0);
}

void Item::orderLast()
{
    Item* parent = container();
    if (!parent)
        return;
    const int32_t count = parent->childCount();
    if (count == 1 || parent->childAt(count - 1) == this)
        return;
    reparent(parent, true, 0, parent->childAt(count - 1), 0);
}

void Item::orderAfter(Item* other)
{
    if (!other || other == this || !other->container())
        return;
    Item* parent = other->container();
    if (container() == parent && parent->indexOfChild(this) == parent->indexOfChild(other) + 1)
        return;
    reparent(parent, true, 0, other, 0);
}

void Item::orderBefore(Item* other)
{
    if (!other || other == this || !other->container())
        return;
    Item* parent = other->container();
    if (container() == parent && parent->indexOfChild(this) + 1 == parent->indexOfChild(other))
        return;
    reparent(parent, true, 1, other, 0);
}

// --- private data ---

Item::Private* Item::privateData()
{
    if (!m_private) {
        m_private = new Private;
        registerDestroyCallback();
    }
    return m_private;
}

void Item::destroyCallback()
{
    detachFromOtherContexts();
    if (m_focusLink & ContentItemOfRoot)
        ItemFocus::unwatchRoot(this);
    ItemFocus::forgetItem(this);
    if (m_private)
        m_private->implicitSize[0] = m_private->implicitSize[1] = 0;
    releasePresentation();
    delete m_private;
    m_private = nullptr;
}

void Item::setManager(Item* manager)
{
    if (!manager && !m_private)
        return;
    Private* d = privateData();
    d->manager = manager;
    d->flags &= ~Private::ExplicitManager;
}

void Item::setExplicitManager(Item* manager)
{
    if (!manager) {
        setManager(nullptr);
        return;
    }
    Private* d = privateData();
    d->manager = manager;
    d->flags |= Private::ExplicitManager;
}

void Item::setImplicitSize(float width, float height)
{
    const bool zero = width == 0 && height == 0;
    if (m_private || !zero) {
        privateData()->implicitSize[0] = width;
        m_private->implicitSize[1] = height;
    }
    if (zero || (width == m_width.read(this) && height == m_height.read(this)))
        return;
    m_height.setDefault(this, implicitSize(1));
    m_width.setDefault(this, implicitSize(0));
}

void Item::setTranslationOffset(float x, float y)
{
    if (!m_private && x == 0 && y == 0)
        return;
    Private* d = privateData();
    d->translationOffset[0] = x;
    d->translationOffset[1] = y;
    update(UpdateRepaint);
}

void Item::setExtraInsets(const float* insets)
{
    const bool zero = !insets[0] && !insets[1] && !insets[2] && !insets[3];
    if (!m_private && zero)
        return;
    Private* d = privateData();
    if (std::equal(insets, insets + 4, d->extraInsets))
        return;
    std::copy(insets, insets + 4, d->extraInsets);
    update(UpdateRelayout);
}

const float* Item::extraInsets() const
{
    if (!m_private)
        return nullptr;
    const float* e = m_private->extraInsets;
    return (e[0] || e[1] || e[2] || e[3]) ? e : nullptr;
}

void Item::setFixedSafeAreaInsets(const float* insets)
{
    Private* d = privateData();
    delete[] d->fixedSafeAreaInsets;
    d->fixedSafeAreaInsets = new float[4];
    std::copy(insets, insets + 4, d->fixedSafeAreaInsets);
    update(UpdateRelayout);
}

void Item::clearFixedSafeAreaInsets()
{
    if (!m_private || !m_private->fixedSafeAreaInsets)
        return;
    delete[] m_private->fixedSafeAreaInsets;
    m_private->fixedSafeAreaInsets = nullptr;
    update(UpdateRelayout);
    safeAreaInsetsChanged();
}

void Item::safeAreaInsets(float* out) const
{
    if (m_private && m_private->fixedSafeAreaInsets) {
        std::copy(m_private->fixedSafeAreaInsets, m_private->fixedSafeAreaInsets + 4, out);
        return;
    }
    // The canvas's inset cells when the record exists (never made here).
    if (SafeAreaInsets* record = const_cast<Item*>(this)->safeAreaRecord(false)) {
        for (int i = 0; i < 4; ++i)
            out[i] = record->peek(i);
        return;
    }
    std::fill(out, out + 4, 0.0f);
}

void Item::safeAreaRect(float* out)
{
    float insets[4];
    safeAreaInsets(insets);
    out[0] = insets[0];
    out[1] = insets[2];
    out[2] = width() - insets[1];
    out[3] = height() - insets[3];
}

void Item::setHighlighted(bool on)
{
    if (!on && !m_private)
        return;
    Private* d = privateData();
    d->flags = on ? (d->flags | Private::Highlighted) : (d->flags & ~Private::Highlighted);
    update(UpdateRepaint);
}

void Item::setHiddenByView(bool on)
{
    if (!on && !m_private)
        return;
    Private* d = privateData();
    d->flags = on ? (d->flags | Private::HiddenByView) : (d->flags & ~Private::HiddenByView);
}

void Item::setPaintExcluded(bool on)
{
    if (!on && !m_private)
        return;
    Private* d = privateData();
    const uint32_t flags = on ? (d->flags | Private::PaintExcluded) : (d->flags & ~Private::PaintExcluded);
    if (flags == d->flags)
        return;
    d->flags = flags;
    if (Item* parent = container())
        parent->update(UpdateRepaint);
}

void Item::setListCell(bool on)
{
    if (!on && !m_private)
        return;
    Private* d = privateData();
    d->flags = on ? (d->flags | Private::ListCell) : (d->flags & ~Private::ListCell);
}

void Item::setFocusExcluded(bool on)
{
    if (!on && !m_private)
        return;
    Private* d = privateData();
    d->flags = on ? (d->flags | Private::FocusExcluded) : (d->flags & ~Private::FocusExcluded);
}

void Item::setFocusBlocked(bool on)
{
    if (!on && !m_private)
        return;
    Private* d = privateData();
    if (bool(d->flags & Private::FocusBlocked) == on)
        return;
    d->flags = on ? (d->flags | Private::FocusBlocked) : (d->flags & ~Private::FocusBlocked);
    if (!on)
        return;
    // The focus leaf of the tree the item lies in leaves the subtree.
    Item* top = this;
    while (top->container())
        top = top->container();
    Item* leaf = top->focusLeaf();
    if (leaf && isAncestorOf(leaf, false))
        leaf->clearFocus(SingleItem);
}

void Item::setMadeByView(bool on)
{
    if (!on && !m_private)
        return;
    Private* d = privateData();
    d->flags = on ? (d->flags | Private::MadeByView) : (d->flags & ~Private::MadeByView);
}

void Item::reportManagedConflict(
    KLog& log, Item* item, const char* prefix, const char* verb, Object* manager, Object* asking)
{
    if (prefix && *prefix)
        log << prefix << ": ";
    log << "Cannot " << verb;
    log.appendObject(item);
    log << "that is ";
    if (manager == asking)
        log << "already ";
    // The kind of the manager, by the first view class its class descends from.
    const char* kind = "managed by";
    bool named = true;
    for (const MetaObject* m = manager ? manager->metaObject() : nullptr; m; m = m->parent()) {
        const KString& name = m->name();
        if (name == KString::fromLiteral("PagedView")) {
            kind = "a page of";
            break;
        }
        if (name == KString::fromLiteral("TabView")) {
            kind = "a tab of";
            break;
        }
        if (name == KString::fromLiteral("StackView")) {
            auto* view = static_cast<Item*>(Object::castTo(manager, Item::staticMetaObject()));
            if (view && view->isMadeByView()) {
                kind = "a screen view";
                named = false;
            } else {
                kind = "a view managed by";
            }
            break;
        }
    }
    log << kind;
    if (named)
        log.appendObject(manager);
}

bool Item::effectiveVisible()
{
    if (m_private && m_private->presentation && m_private->presentation->visibleSet)
        return m_private->presentation->visible;
    if (m_private && (m_private->flags & Private::HiddenByView))
        return false;
    return m_visible.read(this);
}

// Takes the item's children out of it, walking a copy of the list since each
// move edits it; children with a manager stay when keepManaged is set.
static void releaseChildren(Item* item, bool keepManaged)
{
    std::vector<Item*> copy;
    const int32_t count = item->childCount();
    copy.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        copy.push_back(item->childAt(i));
    for (Item* child : copy) {
        if (child && child->container() == item && !(keepManaged && child->manager()))
            child->setContainer(nullptr);
    }
}

void Item::detachChildren()
{
    releaseChildren(this, false);
}

void Item::clearChildren()
{
    releaseChildren(this, true);
}

// --- dirty path ---

void Item::setRootLookup(ItemRoot* (*lookup)(Item* contentItem))
{
    g_rootLookup = lookup;
}

void Item::setContentItemOfRoot(bool on)
{
    m_focusLink = on ? (m_focusLink | ContentItemOfRoot) : (m_focusLink & ~ContentItemOfRoot);
    // Focus: the root's focus leaf is watched for focus events (until the
    // item stops being a content item or is destroyed).
    if (on) {
        registerDestroyCallback();
        ItemFocus::watchRoot(this);
    } else {
        ItemFocus::unwatchRoot(this);
    }
}

void Item::update(int updateFlags)
{
    treeChanged();
    if ((updateFlags & UpdateForceRepaint) || ((updateFlags & UpdateRepaint) && !(flags & RepaintPending)))
        repaintMark(updateFlags & UpdateForceRepaint);
    if ((updateFlags & UpdateRelayout) && !(flags & RelayoutPending))
        relayoutMark();
}

void Item::repaintMark(bool force)
{
    treeChanged();
    Item* current = this;
    for (;;) {
        current->flags |= RepaintPending | SubtreeDirty;
        if ((current->m_focusLink & ContentItemOfRoot) && g_rootLookup) {
            if (ItemRoot* root = g_rootLookup(current))
                root->markDirty(ItemRoot::DirtyRepaint);
        }
        // A captured item repaints what samples it, also when it is hidden
        // or outside any shown tree.
        if ((current->flags & CaptureWatched) && !ShaderEffectSource::capturedItemChanged(current))
            current->flags &= ~CaptureWatched;
        const bool shown = current->effectiveVisible();
        if (!shown && (current != this || !force))
            return;
        Item* parent = current->logicalParent();
        if (!parent || (parent->flags & RepaintPending))
            return;
        current = parent;
    }
}

void Item::relayoutMark()
{
    Item* current = this;
    for (;;) {
        current->flags |= RelayoutPending;
        if (!current->m_visible.read(current))
            return;
        Item* parent = current->container();
        if (!parent || (parent->flags & RelayoutPending))
            return;
        current = parent;
    }
}

// --- cell hooks ---

void Item::geometryChanged(int kind, uint32_t writeFlags)
{
    (void)writeFlags;
    treeChanged();
    if (Item* parent = container()) {
        float value = 0;
        if (kind == ChildWidth)
            value = m_width.read(this);
        else if (kind == ChildHeight)
            value = m_height.read(this);
        parent->childChanged(kind, this, 0, value);
        if (parent->flags & SafeAreaInEffect)
            parent->update(UpdateRelayout);
    }
    if (kind == ChildWidth)
        sizeChanged(1);
    else if (kind == ChildHeight)
        sizeChanged(2);
}

void Item::visibleChanged(void*, uint32_t writeFlags)
{
    focusAfterVisibilityChange(m_visible.read(this));
    Item* parent = container();
    if (parent && m_visible.read(this))
        parent->update(UpdateRelayout);
    if (parent && !(writeFlags & HandleState::NoNotify))
        parent->childChanged(ChildVisibility, this, 0, 0);
    repaintMark(true);
}

void Item::stackingChanged(void*, uint32_t)
{
    treeChanged();
    if (Item* parent = container())
        parent->flags |= NeedsStackingSort;
}

void Item::xRead(void*, float* out, uint32_t)
{
    Item* parent = container();
    *out = parent ? parent->defaultChildPosition(0, this) : 0;
}

void Item::yRead(void*, float* out, uint32_t)
{
    Item* parent = container();
    *out = parent ? parent->defaultChildPosition(1, this) : 0;
}

// --- virtual defaults ---

void Item::sizeChanged(int)
{
}

float Item::implicitSize(int axis)
{
    return m_private && (axis == 0 || axis == 1) ? m_private->implicitSize[axis] : 0;
}

void Item::childChanged(int, Item*, int, float)
{
}

float Item::defaultChildPosition(int, Item*)
{
    return 0;
}

// --- layout writes ---

bool Item::isExplicitlySet(int which)
{
    // Native cells keep no binding word: a binding delivers its result as
    // an assignment, so the assigned mark alone answers.
    switch (which) {
    case 0:
        return m_x.state & HandleState::Assigned;
    case 1:
        return m_y.state & HandleState::Assigned;
    case 2:
        return m_width.state & HandleState::Assigned;
    case 3:
        return m_height.state & HandleState::Assigned;
    default:
        return false;
    }
}

bool Item::hasLayoutMark(int which)
{
    switch (which) {
    case 0:
        return m_x.state & HandleState::HasDefault;
    case 1:
        return m_y.state & HandleState::HasDefault;
    case 2:
        return m_width.state & HandleState::HasDefault;
    case 3:
        return m_height.state & HandleState::HasDefault;
    default:
        return false;
    }
}

bool Item::layoutWrite(int which, float value)
{
    switch (which) {
    case 0:
        return m_x.setDefault(this, value);
    case 1:
        return m_y.setDefault(this, value);
    case 2:
        return m_width.setDefault(this, value);
    case 3:
        return m_height.setDefault(this, value);
    default:
        return false;
    }
}

void Item::resetCoordinate(int which, float value)
{
    auto reset = [this, value](auto& cell) {
        cell.state &= ~HandleState::Assigned;
        // A write that is no assignment: it ends a running transition and
        // tells the dependents; the mark makes it a layout value.
        cell.write(this, value, HandleState::NotAssigned);
        cell.state |= HandleState::HasDefault;
    };
    switch (which) {
    case 0:
        reset(m_x);
        break;
    case 1:
        reset(m_y);
        break;
    case 2:
        reset(m_width);
        break;
    case 3:
        reset(m_height);
        break;
    default:
        break;
    }
}

// --- generated children ---

int32_t Item::groupPosition(int group)
{
    // The table's words are checked by the list (a table of the image lies
    // inside the image).
    const uint32_t* table = group < 0 ? nullptr : m_children.elementSlotTable(this);
    if (!table)
        return -1;
    if (uint32_t(group) >= table[0])
        return -1;
    return int32_t(std::min<uint32_t>(table[group + 1], uint32_t(childCount())));
}

int32_t Item::rowGuess(int group, bool first)
{
    const int32_t start = groupPosition(group);
    if (start < 0 || !m_private || m_private->generatedPerGroup.size() <= size_t(group))
        return -1;
    const int32_t rows = m_private->generatedPerGroup[size_t(group)];
    if (rows <= 0)
        return -1;
    return first ? start : start + rows - 1;
}

void Item::insertRepeatedChild(int group, Object* child, bool before, Object* sibling)
{
    if (!child || !(child->flags & IsItem) || group < 0)
        return;
    auto* item = static_cast<Item*>(child);
    auto* next = sibling && (sibling->flags & IsItem) ? static_cast<Item*>(sibling) : nullptr;
    // Bit 0 of the reason: an insertion at a position.
    if (next && next->container() == this) {
        // Rows come in order: the sibling is most often the group's last row
        // (or, before it, the first), whose place is known; reparent checks
        // the guess and walks only when it misses.
        item->reparent(this, true, before ? 1 : 0, next, 1, rowGuess(group, before));
    } else {
        Private* d = privateData();
        if (d->generatedPerGroup.size() <= size_t(group))
            d->generatedPerGroup.resize(size_t(group) + 1, 0);
        const int32_t start = groupPosition(group);
        const int32_t count = childCount();
        const int32_t at = start < 0 ? count : std::min(count, start + d->generatedPerGroup[size_t(group)]);
        if (at >= count)
            item->reparent(this, true, 0, nullptr, 1);
        else
            item->reparent(this, true, 1, childAt(at), 1, at);
    }
    if (item->container() == this) {
        Private* d = privateData();
        if (d->generatedPerGroup.size() <= size_t(group))
            d->generatedPerGroup.resize(size_t(group) + 1, 0);
        ++d->generatedPerGroup[size_t(group)];
    }
}

void Item::removeRepeatedChild(Object* child)
{
    if (!child || !(child->flags & IsItem) || static_cast<Item*>(child)->container() != this)
        return;
    auto* item = static_cast<Item*>(child);
    int32_t index = -1;
    // Rows leave from the last (a repeater's removals) or the first: those
    // places are tried before a walk.
    if (m_private) {
        const size_t groups = m_private->generatedPerGroup.size();
        for (size_t g = 0; g < groups && index < 0; ++g) {
            for (bool first : {false, true}) {
                const int32_t guess = rowGuess(int(g), first);
                if (guess >= 0 && guess < childCount() && m_children.at(this, guess) == child) {
                    index = guess;
                    break;
                }
            }
        }
    }
    if (index < 0)
        index = indexOfChild(item);
    // The group whose generated run holds the child has one child fewer.
    if (m_private) {
        std::vector<int32_t>& counts = m_private->generatedPerGroup;
        for (size_t g = 0; g < counts.size(); ++g) {
            const int32_t begin = groupPosition(int(g));
            if (counts[g] > 0 && begin >= 0 && index >= begin && index < begin + counts[g]) {
                --counts[g];
                break;
            }
        }
    }
    item->reparent(nullptr, true, 0, nullptr, 0, -1, index);
}

namespace {

// The paint layer below asks painted items for their size and fonts through
// these answers, installed as the run time loads.
PaintedItem paintedItemAnswers()
{
    PaintedItem answers;
    answers.width = [](Item* item) { return item->width(); };
    answers.height = [](Item* item) { return item->height(); };
    answers.fontLookup = [](Item* item) { return contextFontLookup(item); };
    return answers;
}
[[maybe_unused]] const bool g_paintedItemInstalled = (PaintedItem::install(paintedItemAnswers()), true);

} // namespace
