/*
 * Shows one item of a model at a time as the current tab. Tabs are made when first asked for, each
 * in a container of its own (a plain item or a stack view), and are kept by model index in the
 * private part. Changes of model, rows, size, insets or selected index leave their marks and
 * request a polish; update() then resets or remaps the records, lays them out, clamps the index,
 * shows one container, hides the others and queues the activation events. addTab and removeTab
 * work by editing the model, and the script surface is registered at the end.
 */
#include "runtime/views/tab_view.h"

#include "core/log/klog.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/views/stack_view.h"
#include "runtime/views/view_events.h"
#include "runtime/views/view_types.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/models/model_index_map.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using JSContext = Ruda::VM::JSContext;

namespace {

// The container is a child of the view and the tab sits inside it. Both are plain pointers, kept
// alive by Private::mark for as long as the record is in the map.
struct TabRecord {
    Item* container = nullptr;
    Item* tab = nullptr;
};

// Makes an object in the given context and flags it as created by native code; null without a
// context or when none could be made.
template <class T>
T* makeInContext(Context* context)
{
    T* made = context ? Context::NewValueImpl<T, true, false>::New(context) : nullptr;
    if (made)
        made->flags |= Object::NativeCreated;
    return made;
}

} // namespace

// Serves both as the model's observer and as a marker registered with the view's context, so the
// objects it points to survive garbage collection.
struct TabView::Private final : SystemModel::Notifier, Context::Mark {
    explicit Private(TabView* view) : Context::Mark(view->context()), owner(view) { }
    bool mark(GC::Marker* marker) override
    {
        for (const auto& [index, r] : records) {
            if (r.container)
                GC::markObject(marker, r.container);
            if (r.tab)
                GC::markObject(marker, r.tab);
        }
        // Marked apart from the records: after a reset or a removed row the tab has no record any
        // more, yet update() still needs it to queue its Deactivated event.
        if (currentTab)
            GC::markObject(marker, currentTab);
        if (observed)
            GC::markObject(marker, observed);
        return true;
    }
    void modelFlush() override { }
    void modelReset() override
    {
        // A reset rebuilds all records, so row changes collected so far have nothing left to apply
        // to and are dropped.
        resetPending = true;
        changes.reset();
        owner->polish();
    }
    void modelRowsChanged(const ModelIndexMap& later) override
    {
        // Rows that move before a pending reset is handled do not matter, because the reset
        // discards the indexes they would remap.
        if (resetPending)
            return;
        // Changes add up in one map, so several of them before the next polish are applied to the
        // records in a single pass.
        changes.append(later);
        owner->polish();
    }
    // Moves the observer from the old model to the new one. Passing the same model again does
    // nothing, which keeps the observer from being added twice.
    void observe(SystemModel* model)
    {
        if (model == observed)
            return;
        if (observed)
            observed->removeNotifier(this);
        observed = model;
        if (observed)
            observed->addNotifier(this);
    }

    TabView* owner;
    std::map<int32_t, TabRecord> records;
    // -1 means none. Record indexes are never negative, so looking up -1 finds nothing.
    int32_t current = -1; // the index of the current record
    Item* currentTab = nullptr; // its tab, remembered past its record
    SystemModel* observed = nullptr;
    bool relayoutPending = false;
    // True from the start, so the first update takes the reset path and ignores earlier row
    // changes.
    bool resetPending = true;
    ModelIndexMap changes;
};

// Returns the model itself when it is already editable. Otherwise it makes an editable model
// around the current one and moves the observer over to it, so that changes are reported by the
// outer model only. The caller still has to store the result as the view's model.
SystemModelEditable* ensureEditableModel(SystemModel* current, SystemModel::Notifier* observer, Item* owner)
{
    if (auto* editable =
            static_cast<SystemModelEditable*>(Object::castTo(current, SystemModelEditable::staticMetaObject())))
        return editable;
    if (current && observer)
        current->removeNotifier(observer);
    auto* made = makeInContext<SystemModelEditable>(owner ? owner->context() : nullptr);
    if (!made)
        return nullptr;
    made->setModel(current);
    if (observer)
        made->addNotifier(observer);
    return made;
}

// Makes the private part on first use and starts observing whatever model is set by then.
// Registering the destroy callback here is what gets the private part freed later.
TabView::Private* TabView::d()
{
    if (!m_d) {
        registerDestroyCallback();
        m_d = new Private(this);
        m_d->observe(SystemModel::fromObject(m_model.read(this)));
    }
    return m_d;
}

void TabView::destroyCallback()
{
    if (m_d) {
        // A model that outlives the view (another context's) forgets it; one
        // going with the same context is left alone.
        SystemModel* observed = m_d->observed;
        Context* own = context();
        if (observed && observed->context() != own && !observed->context()->isDying())
            observed->removeNotifier(m_d);
        // The member is cleared before the deletion, so code that runs from here on finds no
        // private part.
        delete std::exchange(m_d, nullptr);
    }
    Item::destroyCallback();
}

Item* TabView::tabItem()
{
    return static_cast<Item*>(Object::castTo(m_tabItem.read(this), Item::staticMetaObject()));
}

SystemModel* TabView::model()
{
    return SystemModel::fromObject(m_model.read(this));
}

// Reads m_d directly instead of calling d(), so merely asking for the container does not create
// the private part.
Item* TabView::currentContainer()
{
    if (!m_d)
        return nullptr;
    auto found = m_d->records.find(m_d->current);
    return found == m_d->records.end() ? nullptr : found->second.container;
}

// The area between the bands, as corner coordinates. In a view of 400 by 800 with a top inset of
// 50 and a bottom inset of 80 it runs from (0, 50) to (400, 720). Insets that are not finite count
// as zero.
KRect TabView::contentRect()
{
    const float top = m_insets[0].read(this), bottom = m_insets[2].read(this);
    return KRect(0, std::isfinite(top) ? top : 0, width(), height() - (std::isfinite(bottom) ? bottom : 0));
}

void TabView::initialize()
{
    Item::initialize();
    updateSafeAreaInsets();
    polish();
}

void TabView::polishCallback()
{
    Item::polishCallback();
    update();
}

// Only marks the layout as stale: changes of both axes before the next polish then cost one pass
// over the records.
void TabView::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    d()->relayoutPending = true;
    polish();
}

void TabView::tabChanged(void*, uint32_t)
{
    polish();
}

// The records are laid out at the next polish, but the safe area and the paint flag are brought up
// to date at once.
void TabView::insetChanged(void*, uint32_t)
{
    d()->relayoutPending = true;
    updateSafeAreaInsets();
    updateBandMark();
    polish();
}

void TabView::updateBandMark()
{
    // The bands are painted while one is set.
    const bool bands = m_insets[0].read(this) != 0 || m_insets[2].read(this) != 0;
    // Without private data there is no flag to clear, so a view without bands is spared the
    // allocation.
    if (!bands && !existingPrivateData())
        return;
    Item::Private* p = privateData();
    const uint32_t flags =
        bands ? (p->flags | Item::Private::PaintsContent) : (p->flags & ~Item::Private::PaintsContent);
    if (flags != p->flags) {
        p->flags = flags;
        Item::update(UpdateRepaint);
    }
}

void TabView::modelChanged(void*, uint32_t)
{
    // A new model is observed from now on and shown from scratch.
    if (!m_d)
        return;
    m_d->observe(model());
    m_d->resetPending = true;
    m_d->changes.reset();
    polish();
}

void TabView::updateSafeAreaInsets()
{
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    // Only the two safe insets (elements 1 and 3) are passed on; the band heights in elements 0
    // and 2 shape contentRect instead.
    const float insets[4] = {0, 0, finite(m_insets[1].read(this)), finite(m_insets[3].read(this))};
    setFixedSafeAreaInsets(insets);
}

namespace {

void geometry(Item* item, const KRect& r)
{
    item->setX(r.x0);
    item->setY(r.y0);
    item->setSize(0, r.x1 - r.x0, r.y1 - r.y0);
}

} // namespace

// Takes the container out of the view, empties it if it is a stack view and ends the view's
// management of the tab. A manager set explicitly, as addTab does, stays. The map entry itself is
// left for the caller to erase or drop.
static void releaseRecord(TabView* view, TabRecord& r)
{
    (void)view;
    if (r.container) {
        r.container->setContainer(nullptr);
        if (StackView* stack = StackView::cast(r.container))
            stack->reset();
    }
    if (r.tab && !r.tab->hasExplicitManager())
        r.tab->setManager(nullptr);
}

// Returns the tab already recorded for the index or makes it from the model, together with its
// container. Null without a model, for an index outside 0 to count - 1, or when the model does not
// yield an item. A tab made here stays hidden until update() selects it.
Item* TabView::tabForIndex(int32_t index)
{
    Private* p = d();
    if (auto found = p->records.find(index); found != p->records.end())
        return found->second.tab;
    SystemModel* m = model();
    if (!m || index < 0 || index >= m->count())
        return nullptr;
    Item* container = nullptr;
    if (m_addStackContextForTabs.read(this)) {
        StackView* stack = makeInContext<StackView>(context());
        // The tab is given this view as its manager before it is pushed, and the stack view has to
        // accept that for its first page.
        if (stack)
            stack->setContextRoot(this);
        container = stack;
    } else {
        container = makeInContext<Item>(context());
    }
    if (!container)
        return nullptr;
    // The container starts hidden and blocked for focus, so a tab made ahead of its selection
    // neither shows nor takes focus; update() lifts both.
    container->setFocusBlocked(true);
    container->setContainer(this);
    const KRect content = contentRect();
    geometry(container, content);
    container->setHiddenByView(true);
    auto* tab = static_cast<Item*>(Object::castTo(m->create(index, {}), Item::staticMetaObject()));
    // Undoes the attachment and leaves no record, so a later call for the same index tries again.
    if (!tab) {
        container->setContainer(nullptr);
        return nullptr;
    }
    if (!tab->hasExplicitManager())
        tab->setManager(this);
    if (StackView* stack = StackView::cast(container)) {
        // The push has no script call behind it, hence the null, and uses frame kind 1 so that the
        // tab gets the full frame.
        stack->pushImpl(nullptr, tab, View::Default, false, 1);
    } else {
        tab->setContainer(container);
        // The tab fills its container.
        geometry(tab, KRect(0, 0, content.x1 - content.x0, content.y1 - content.y0));
    }
    p->records[index] = {container, tab};
    return tab;
}

// Brings the view in line with its model and properties. The order matters: records must carry
// their new indexes before the selected index is looked up, and that lookup must come before a tab
// is made, or a moved tab would be made twice.
void TabView::update()
{
    Private* p = d();
    ViewEvents::Batch batch;
    // Insets a compiled instance was made with ran no change hook.
    updateBandMark();
    if (p->resetPending) {
        for (auto& [index, r] : p->records)
            releaseRecord(this, r);
        p->records.clear();
        // currentTab is kept on purpose, so that the old tab can still be told of its deactivation
        // below.
        p->current = -1;
        p->resetPending = false;
        p->changes.reset();
    } else if (!p->changes.isIdentity()) {
        // Filled as a separate map because a new index may equal the old index of a record not yet
        // visited.
        std::map<int32_t, TabRecord> moved;
        for (auto& [index, r] : p->records) {
            const int32_t to = p->changes.map(index);
            if (to < 0) {
                releaseRecord(this, r);
                if (index == p->current)
                    p->current = -1;
            } else {
                // Stored in negative form so that a later record whose old index equals the new
                // one is not taken for the current one. With a row inserted at 0 and current 2,
                // the new index 3 is stored as -5; record 3, visited next, does not match, and -2
                // - (-5) gives 3 again.
                if (index == p->current)
                    p->current = -2 - to; // remapped below
                moved[to] = r;
            }
        }
        if (p->current <= -2)
            p->current = -2 - p->current;
        p->records = std::move(moved);
        p->changes.reset();
    }
    if (p->relayoutPending) {
        const KRect content = contentRect();
        for (auto& [index, r] : p->records) {
            geometry(r.container, content);
            // In a plain container nothing else sizes the tab, so it is made to fill it here; a
            // stack view only gets its own frame.
            if (!StackView::cast(r.container) && r.tab)
                geometry(r.tab, KRect(0, 0, content.x1 - content.x0, content.y1 - content.y0));
        }
        p->relayoutPending = false;
    }
    SystemModel* m = model();
    if (!m)
        return;
    const int64_t count = m->count();
    const int64_t asked = m_tab.read(this);
    // Clamps the index into the model: with three rows, 7 becomes 2 and -1 becomes 0; an empty
    // model gives 0.
    const int64_t wanted = count == 0 || asked < 1 ? 0 : std::min(asked, count - 1);
    // The corrected index is written back without the change callback, which would request another
    // polish from within this one.
    if (wanted != asked)
        m_tab.write(this, int32_t(wanted), HandleState::NoChangedCallback);
    const int32_t index = int32_t(wanted);
    // Skipped for an empty model, whose index 0 names no row.
    if (index < count)
        tabForIndex(index);
    Item* previousTab = p->currentTab;
    Item* shown = nullptr;
    // Set again below only if the index has a record, so a tab that could not be made leaves no
    // current record.
    p->current = -1;
    for (auto& [i, r] : p->records) {
        if (i == index)
            continue;
        r.container->setFocusBlocked(true);
        r.container->setHiddenByView(true);
        r.container->setFocusExcluded(true);
    }
    if (auto found = p->records.find(index); found != p->records.end()) {
        found->second.container->setHiddenByView(false);
        found->second.container->setFocusExcluded(false);
        found->second.container->setFocusBlocked(false);
        p->current = index;
        shown = found->second.tab;
    }
    p->currentTab = shown;
    m_tabCount.write(this, int32_t(std::min<int64_t>(count, INT32_MAX)));
    m_tabItem.write(this, shown);
    Item::update(UpdateRepaint);
    // Compares the tab objects, not their indexes: a tab that stays selected while its row moves
    // gets no events. On a switch the old tab's event is queued first.
    if (shown != previousTab) {
        if (previousTab)
            ViewEvents::queue(previousTab, ViewEvents::Deactivated);
        if (shown)
            ViewEvents::queue(shown, ViewEvents::Activated);
    }
}

void TabView::addTab(JSContext* call, Item* tab)
{
    if (!tab)
        return;
    // A tab that already has a manager is refused with a logged conflict, which also covers adding
    // the same tab twice.
    if (Object* manager = tab->manager()) {
        KLog log = KLog::fromScript(call && call->self ? call->self : static_cast<Object*>(this));
        Item::reportManagedConflict(log, tab, "TabView.addTab()", "add tab", manager, this);
        return;
    }
    Private* p = d();
    SystemModelEditable* editable = ensureEditableModel(model(), p, this);
    if (!editable)
        return;
    // The explicit manager makes tabForIndex and releaseRecord leave the tab's management alone,
    // so it lasts until removeTab ends it.
    tab->setExplicitManager(this);
    tab->setContainer(nullptr);
    storeEditableModel(this, model(), editable, p, m_model);
    editable->append(tab);
}

void TabView::removeTab(JSContext* call, Item* tab)
{
    if (!tab)
        return;
    Private* p = d();
    SystemModelEditable* editable = ensureEditableModel(model(), p, this);
    storeEditableModel(this, model(), editable, p, m_model);
    if (!editable || !editable->remove(tab)) {
        KLog log = KLog::fromScript(call && call->self ? call->self : static_cast<Object*>(this));
        log << "TabView.removeTab(): Tab";
        log.appendObject(tab);
        log << "was not previously added with addTab()";
        return;
    }
    // Runs now instead of at the next polish, so the records are settled before the tab is let go.
    update();
    // releaseRecord neither clears an explicit manager nor takes the tab out of its container, so
    // both are done here.
    tab->setManager(nullptr);
    tab->setContainer(nullptr);
}

// A preference found by Item wins. Otherwise focus goes to the current tab, or to its stack view,
// which has a delegate of its own to pick the page; without a current record the view keeps it.
Item* TabView::preferredFocusDelegate()
{
    if (Item* preferred = Item::preferredFocusDelegate())
        return preferred;
    if (!m_d)
        return this;
    auto found = m_d->records.find(m_d->current);
    if (found == m_d->records.end())
        return this;
    if (StackView::cast(found->second.container))
        return found->second.container;
    return found->second.tab;
}

// Fills the bands above and below the content with the current tab's colour, provided the tab is a
// rectangle and not fully transparent. With a height of 800 and a bottom inset of 80 the lower
// band starts at 720, where contentRect ends.
void TabView::paint(const CanvasPainter& painter)
{
    if (!m_d)
        return;
    auto found = m_d->records.find(m_d->current);
    if (found == m_d->records.end())
        return;
    auto* rect = static_cast<KRectangle*>(Object::castTo(found->second.tab, KRectangle::staticMetaObject()));
    if (!rect)
        return;
    const float t = m_insets[0].read(this), b = m_insets[2].read(this);
    if (t == 0 && b == 0)
        return;
    const Color color = rect->color();
    if (color.alpha() == 0)
        return;
    const float w = width(), h = height();
    if (t != 0)
        painter.fillRect(color, 0, 0, w, t);
    if (b != 0)
        painter.fillRect(color, 0, h - b, w, b);
}

// --- the script surface ---

namespace {

using PropertyData = MetaObject::PropertyData;
using GestureLanguage::methodRecord;

Item* itemArgument(JSContext* call)
{
    if (!call || !call->arguments || call->argumentCount < 1)
        return nullptr;
    return static_cast<Item*>(Object::castTo(
        reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0])), Item::staticMetaObject()));
}

void callAddTab(TabView* self, JSContext* call)
{
    self->addTab(call, itemArgument(call));
}

void callRemoveTab(TabView* self, JSContext* call)
{
    self->removeTab(call, itemArgument(call));
}

void callTabForIndex(TabView* self, JSContext* call)
{
    int32_t index = 0;
    // Takes the low 32 bits as a signed number, so -1 stays -1 and is refused by tabForIndex.
    // Without an argument the index is 0.
    if (call && call->arguments && call->argumentCount >= 1)
        index = int32_t(uint32_t(call->arguments[0]));
    Item* tab = self->tabForIndex(index);
    if (call && call->result)
        *call->result = reinterpret_cast<uintptr_t>(static_cast<Object*>(tab));
}

} // namespace

struct TabViewMembers {
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        const uint64_t item = itemTypeCode();
        const uint64_t modelType = NativeMembers::objectTypeWordOf(SystemModel::staticMetaObject());
        auto add = [m](const char* name, const PropertyData& data) { m->addProperty(KString(name), data); };
        NativeMembers::Members<TabView> members(m);
        members.cell("tab", &TabView::m_tab);
        members.cell("tabItem", &TabView::m_tabItem, NativeMembers::TypeWord{item},
            MemberFlag::ValueProperty | MemberFlag::ObjectValue | MemberFlag::ReadOnly);
        members.cell("tabCount", &TabView::m_tabCount, MemberFlag::ValueProperty | MemberFlag::ReadOnly);
        members.cell("$addStackContextForTabs", &TabView::m_addStackContextForTabs, MemberFlag::ValueProperty);
        // The order of the names fixes what each element of m_insets means; contentRect, paint and
        // updateSafeAreaInsets read them by number.
        const char* const insets[4] = {"$topInset", "$topSafeInset", "$bottomInset", "$bottomSafeInset"};
        for (size_t i = 0; i < 4; ++i)
            members.element(insets[i], &TabView::m_insets, i, MemberFlag::ValueProperty);
        members.cell("model", &TabView::m_model, NativeMembers::TypeWord{modelType},
            MemberFlag::ValueProperty | MemberFlag::ObjectValue);
        m->setDefaultPropertyIndex(m->findProperty(KString::fromLiteral("model"))->index);
        add("addTab", methodRecord(NativeMethod<&callAddTab>::dispatcherId(), 0, 1, {{"tab", item}}));
        add("removeTab", methodRecord(NativeMethod<&callRemoveTab>::dispatcherId(), 0, 1, {{"tab", item}}));
        // No argument is required, which matches the default of 0 in callTabForIndex.
        add("tabForIndex", methodRecord(NativeMethod<&callTabForIndex>::dispatcherId(), item, 0, {{"index", IntType}}));
        // "model" holds a model of items.
        static uint64_t sequence[3];
        ViewTypes::setModelOfItems(m->findProperty(KString::fromLiteral("model")), sequence, modelType, item);
    }
};

MetaObject* TabView::classMetaObject() const
{
    return staticMetaObject();
}

uint64_t TabView::typeWord()
{
    return NativeMembers::objectTypeWordOf(staticMetaObject());
}

MetaObject* TabView::staticMetaObject()
{
    return rowMetaObject<TabView>(&TabViewMembers::build);
}

// The offset of the private part's pointer within the object. GCC warns about offsetof on a class
// that is not standard layout, so the warning is silenced around this one use.
size_t TabView::runTimeWord()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(TabView, m_d);
#pragma GCC diagnostic pop
}
