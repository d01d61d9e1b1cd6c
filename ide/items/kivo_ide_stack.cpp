/*
 * Keeps two parallel lists, the pages it makes and the items placed in them, and shows the page
 * whose position equals the index. Adding an item, resizing the stack and changing the index all
 * end in layout(), which sets visibility, focus and size position by position. The lists live in a
 * private part that is made by the first accepted add and freed in destroyCallback.
 */
#include "ide/items/kivo_ide_stack.h"

#include "core/log/klog.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/native_members.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <utility>

struct KivoIDEStackPrivate final : Context::Mark {
    explicit KivoIDEStackPrivate(KivoIDEStack* owner) : Context::Mark(owner->context()), stack(owner) { }
    bool mark(GC::Marker* marker) override
    {
        // The lists hold plain pointers the collector cannot see by itself, so pages and items are
        // both reported here.
        for (Item* page : pages)
            GC::markObject(marker, page);
        for (Item* item : items)
            GC::markObject(marker, item);
        return true;
    }

    KivoIDEStack* stack;
    // Counts layouts: one that finds a later one started stops.
    uint32_t layoutRun = 0;
    // Position k in pages holds the item at position k in items; layout() relies on equal lengths.
    std::vector<Item*> pages;
    std::vector<Item*> items;
};

struct KivoIDEStackMembers {
    static void build(MetaObject* m)
    {
        using T = KivoIDEStack;
        NativeMembers::Members<T> members(m);
        members.cell("index", &T::m_index, MemberFlag::ValueProperty);
    }
};

KivoIDEStack::KivoIDEStack()
{
    flags |= FocusScopeFlag;
}

MetaObject* KivoIDEStack::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoIDEStack::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("IDEStack"));
        KivoIDEStackMembers::build(m);
        return m;
    }();
    return meta;
}

KivoIDEStackPrivate* KivoIDEStack::d()
{
    // Stays null without a context, which addItem reports as a failure. Readers of the lists must
    // accept null, since nothing is made before the first add.
    if (!m_private && context()) {
        registerDestroyCallback();
        m_private = new KivoIDEStackPrivate(this);
    }
    return m_private;
}

void KivoIDEStack::destroyCallback()
{
    // The member is cleared before the delete, so code that runs later finds null and not a
    // dangling pointer.
    delete std::exchange(m_private, nullptr);
    Item::destroyCallback();
}

const std::vector<Item*>& KivoIDEStack::addedItems() const
{
    static const std::vector<Item*> none;
    return m_private ? m_private->items : none;
}

int32_t KivoIDEStack::count() const
{
    return int32_t(addedItems().size());
}

Item* KivoIDEStack::pageAt(int32_t position) const
{
    if (!m_private || position < 0 || position >= int32_t(m_private->pages.size()))
        return nullptr;
    return m_private->pages[size_t(position)];
}

Item* KivoIDEStack::currentItem()
{
    const int32_t at = index();
    const std::vector<Item*>& items = addedItems();
    // The index is not clamped: with three items an index of 3 gives null here and leaves every
    // page hidden in layout().
    return at >= 0 && at < int32_t(items.size()) ? items[size_t(at)] : nullptr;
}

void KivoIDEStack::setCurrentItem(Item* item)
{
    const std::vector<Item*>& items = addedItems();
    const auto found = std::find(items.begin(), items.end(), item);
    if (item && found != items.end())
        setIndex(int32_t(found - items.begin()));
}

bool KivoIDEStack::addItem(Item* item)
{
    // Putting an ancestor inside one of the stack's own pages would close a loop in the container
    // tree.
    if (!item || item == this || item->isAncestorOf(this)) {
        KLog(this) << "IDEStack: cannot add " << (item ? "the stack or an item that holds it" : "a null item");
        return false;
    }
    const std::vector<Item*>& items = addedItems();
    if (std::find(items.begin(), items.end(), item) != items.end()) {
        KLog(this) << "IDEStack: the item was added before";
        return false;
    }
    KivoIDEStackPrivate* p = d();
    Item* page = p ? Context::NewValueImpl<Item, true, false>::New(context()) : nullptr;
    if (!page) {
        KLog(this) << "IDEStack: no page can be made for the item";
        return false;
    }
    page->flags |= Object::NativeCreated;
    page->setFocusScope(true);
    page->setContainer(this);
    item->setContainer(page);
    item->setFocusValue(true);
    // Both lists grow only after the containers are set, so a layout started by the calls above
    // does not meet a half-added entry.
    p->pages.push_back(page);
    p->items.push_back(item);
    layout();
    return true;
}

void KivoIDEStack::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    layout();
}

void KivoIDEStack::layout()
{
    KivoIDEStackPrivate* p = m_private;
    if (!p)
        return;
    // If run 5 shows a page and that changes the index, run 6 starts inside it and finishes first.
    // Run 5 then sees 6 and stops, so its outdated index and size are not applied over the newer
    // ones.
    const uint32_t run = ++p->layoutRun;
    const int32_t current = index();
    const float w = width(), h = height();
    // A change below may lead back here; the later layout takes over.
    for (size_t k = 0; k < p->pages.size(); ++k) {
        const bool shown = int32_t(k) == current;
        p->pages[k]->setVisible(shown);
        // Each setter can also end in the stack's destruction, so m_private is compared first; p
        // may be read only when it is still the current one.
        if (m_private != p || p->layoutRun != run)
            return;
        p->pages[k]->setFocusValue(shown);
        if (m_private != p || p->layoutRun != run)
            return;
        p->items[k]->setSize(0, w, h);
        if (m_private != p || p->layoutRun != run)
            return;
    }
}
