/*
 * Shows a model's rows as view-sized pages, attaching just the ones that intersect the viewport
 * and moving them with one scroll offset. Model notices and the jump and scroll requests do not
 * act at once: they are recorded in Private and ask for a polish. updateStep() then applies them
 * in a fixed order: model changes, the jump, the animated scroll, and last the set of attached
 * pages. The offset is zero at the first page and goes negative from there, so page i is shown at
 * -i * extent. The script methods at the end convert their arguments and call the same public
 * methods.
 */
#include "runtime/views/paged_view.h"

#include "core/device/device_info.h"
#include "core/log/klog.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/input_language.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/views/scrollable.h"
#include "runtime/views/tab_view.h"
#include "runtime/views/view_types.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/models/model_index_map.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using JSContext = Ruda::VM::JSContext;
using Vec2 = _Vector2<float>;

namespace {

// Replaces NaN and both infinities, so that one bad size or offset cannot spread through the sums
// built on it.
float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// Rounds to whole units, or to halves on a high-density display: 10.3 becomes 10.5 there and 10
// elsewhere.
float alignToPixels(float v)
{
    const float step = DeviceInfo::isHighDensity() ? 0.5f : 1.0f;
    return std::round(v / step) * step;
}

// Ties an attached item to its model row. The index is rewritten when rows move, so it is valid
// for the model state that the last update applied, not for changes still waiting.
struct PageRecord {
    int32_t index = 0;
    Item* page = nullptr;
};

} // namespace

// One object plays three parts: observer of the model, marker for the garbage collector and scroll
// engine. d() makes it; destroyCallback() deletes it, or leaves that to updatePages() when an
// update is still on the stack.
struct PagedView::Private final : SystemModel::Notifier, Context::Mark, Scrollable {
    // sizeChanged() does nothing while there is no private part, so the size the view already has
    // must be read here.
    explicit Private(PagedView* view) : Context::Mark(view->context()), owner(view) { extent = owner->axisExtent(); }

    // --- SystemModel::Notifier ---
    void modelFlush() override { }
    // Row numbers mean nothing after a reset, so waiting requests and collected row changes are
    // dropped with it. The attached pages stay until updateStep() runs.
    void modelReset() override
    {
        resetPending = true;
        pendingJump = -1;
        pendingScroll = -1;
        changes.reset();
        owner->polish();
    }
    void modelRowsChanged(const ModelIndexMap& later) override
    {
        // The pending reset starts over from the model's state at that time, which already
        // includes these rows.
        if (resetPending)
            return;
        // Changes add up until the next update, which then maps each attached index once.
        changes.append(later);
        owner->polish();
    }

    // --- Context::Mark ---
    bool mark(GC::Marker* marker) override
    {
        // The pages and the model are raw pointers in plain C++ memory, so they have to be
        // reported to the collector here.
        for (const PageRecord& r : pages) {
            if (r.page)
                GC::markObject(marker, r.page);
        }
        if (observed)
            GC::markObject(marker, observed);
        return true;
    }

    // --- Scrollable ---
    bool horizontal() { return owner->orientation() == Horizontal; }
    // A null model and a negative count both give zero. The 64-bit result lets callers add and
    // subtract near the int range.
    int64_t count()
    {
        SystemModel* m = owner->model();
        return m ? std::max<int64_t>(m->count(), 0) : 0;
    }
    // With 3 pages of 400 the offset runs from -800 to 0, so the last page stops at the view's
    // start. No page or a single page leaves no range at all. The product is formed in double,
    // since a float cannot hold every large page index exactly.
    Bounds bounds() override
    {
        const float e = float(double(std::max<int64_t>(count() - 1, 0)) * double(finiteOr(extent, 0)));
        Bounds b;
        b.min = horizontal() ? Vec2{-e, 0} : Vec2{0, -e};
        b.max = {0, 0};
        return b;
    }
    _Vector2<float> offset() override { return stored; }
    bool isScrollable() override { return owner->m_scrollable.read(owner); }
    KRect viewport() override { return KRect(0, 0, owner->width(), owner->height()); }
    _Vector2<float> adjustTarget(const ScrollTarget& request) override
    {
        // Only the scrolling axis gets a page length; the other one is passed as 0.
        return snapToPages(request, horizontal() ? Vec2{extent, 0} : Vec2{0, extent});
    }
    bool fastDeceleration() override { return true; }
    void flagsChanged(HandleBatch*, uint8_t flags, uint8_t) override
    {
        // updateStep() writes the current page only while no flag is set, so the end of a movement
        // needs one more update to publish it.
        if (flags == 0)
            owner->polish();
    }
    void setOffset(_Vector2<float> o, HandleBatch*) override
    {
        // Adding 0.0f turns a negative zero into a positive one.
        stored = {finiteOr(o.x, 0) + 0.0f, finiteOr(o.y, 0) + 0.0f};
        // Inside an update this is reached from jumpTo() or scrollTo() in updateStep(), which
        // reads the stored offset right afterwards; a polish would only repeat the work.
        if (depth == 0)
            owner->polish();
        owner->update(Item::UpdateRepaint);
    }
    void update() override { owner->update(Item::UpdateRepaint); }

    // Moves the subscription from the old model to the new one. Null just ends it, and the same
    // model again changes nothing.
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
    // The page's place in the content, without the scroll offset: page 3 at extent 400 lies at
    // 1200. The offset that brings it into view is the negative of this.
    Vec2 pagePosition(int32_t index) const
    {
        const float p = float(double(index) * double(extent));
        return owner->orientation() == Horizontal ? Vec2{p, 0} : Vec2{0, p};
    }

    PagedView* owner;
    // The number of updatePages() calls now running. While it is not zero, setOffset() asks for no
    // polish and destroyCallback() must not delete this object.
    int32_t depth = 0;
    // -1 means no request. Requests are raised to at least 0 when recorded, and one whose row has
    // been removed is mapped below 0, which cancels it.
    int32_t pendingJump = -1;
    int32_t pendingScroll = -1;
    // Starts out true, so that the first update takes the same path as a reset.
    bool resetPending = true;
    ModelIndexMap changes;
    // The length of one page along the scrolling axis. Zero means there is no usable size, and
    // updateStep() attaches nothing then.
    float extent = 0;
    // The unrounded offset. The pages' own translations do not contain it; childContentOffset()
    // adds it for all of them together.
    Vec2 stored{0, 0};
    std::vector<PageRecord> pages;
    SystemModel* observed = nullptr;
    // The view went while its update ran: the update deletes this part.
    bool orphaned = false;
};

PagedView::PagedView()
{
    flags |= OffsetsChildContent | AcceptsTouch | AlwaysClips;
    m_scrollable.setDefault(this, true);
    m_orientation.setDefault(this, int32_t(Horizontal));
    m_pageIndicatorInset.setDefault(this, 8.0f);
}

float PagedView::axisExtent()
{
    return finiteOr(orientation() == Horizontal ? width() : height(), 0);
}

// Makes the private part on first use. The result is null while the view has no context or the
// context is dying, so each caller has to check it.
PagedView::Private* PagedView::d()
{
    if (!m_d) {
        if (!context() || context()->isDying())
            return nullptr;
        // Asks for destroyCallback(), the place where the private part is let go.
        registerDestroyCallback();
        m_d = new Private(this);
        m_d->observe(model());
    }
    return m_d;
}

void PagedView::destroyCallback()
{
    // The member is cleared first, so that code reached from here on finds no private part.
    if (Private* p = std::exchange(m_d, nullptr)) {
        // A model of another context that outlives the view forgets it.
        SystemModel* observed = p->observed;
        if (observed && observed->context() != context() && !observed->context()->isDying())
            observed->removeNotifier(p);
        // An update further up the stack still uses the object. It sees the mark when control
        // comes back to it, and updatePages() deletes the object once the depth is zero.
        if (p->depth > 0)
            p->orphaned = true;
        else
            delete p;
    }
    Item::destroyCallback();
}

SystemModel* PagedView::model()
{
    return SystemModel::fromObject(m_model.read(this));
}

Scrollable* PagedView::scrollable()
{
    return d();
}

int32_t PagedView::attachedCount()
{
    return m_d ? int32_t(m_d->pages.size()) : 0;
}

Item* PagedView::attachedPage(int32_t index)
{
    if (!m_d)
        return nullptr;
    for (const PageRecord& r : m_d->pages) {
        if (r.index == index)
            return r.page;
    }
    return nullptr;
}

// Without a private part there is nothing to tell: d() observes whatever model is set when it
// makes one.
void PagedView::modelChanged(void*, uint32_t)
{
    // A new model is observed from now on and shown from scratch.
    if (!m_d)
        return;
    m_d->observe(model());
    m_d->modelReset();
}

void PagedView::initialize()
{
    Item::initialize();
    polish();
}

void PagedView::polishCallback()
{
    Item::polishCallback();
    updatePages();
}

void PagedView::jumpToPage(int32_t index)
{
    Private* p = d();
    if (!p)
        return;
    // Only the lower end is cut here. The upper end is left to the clamping jump in updateStep(),
    // which runs after the waiting model changes have been applied.
    p->pendingJump = std::max(index, 0);
    // A jump cancels an older scroll request. scrollToPage() does not cancel a jump, so a jump
    // followed by a scroll starts the animation at the page jumped to.
    p->pendingScroll = -1;
    polish();
}

void PagedView::scrollToPage(int32_t index)
{
    Private* p = d();
    if (!p)
        return;
    p->pendingScroll = std::max(index, 0);
    polish();
}

namespace {

// Undoes what updateStep() did to attach the page.
void releasePage(PagedView* view, Item* page)
{
    if (!page)
        return;
    (void)view;
    GC::requestCollection();
    // Only a manager that the view set by itself is cleared. A page from addPage() has an explicit
    // one and keeps it while it is out of view.
    if (!page->hasExplicitManager() && page->manager() == view)
        page->setManager(nullptr);
    // A page that has been moved to another container in the meantime stays there.
    if (page->container() == view)
        page->setContainer(nullptr);
    page->setTranslationOffset(0, 0);
}

} // namespace

void PagedView::updatePages()
{
    Private* p = d();
    if (!p)
        return;
    // Making or releasing pages can run handlers that update again or destroy the view, hence the
    // count.
    ++p->depth;
    updateStep(p);
    // Only the outermost call may delete, and it works through p alone: the view may already be
    // gone, so no member is touched after the step.
    if (--p->depth == 0 && p->orphaned)
        delete p;
}

void PagedView::updateStep(Private* p)
{
    // 1. Model changes.
    if (p->resetPending) {
        // The list is emptied before the first release, so code reached from releasePage() does
        // not find pages that are half let go.
        std::vector<PageRecord> taken = std::move(p->pages);
        p->pages.clear();
        for (const PageRecord& r : taken)
            releasePage(this, r.page);
        p->resetPending = false;
        p->changes.reset();
        p->boundsMayHaveChanged();
    } else if (!p->changes.isIdentity()) {
        // Keeps a request on the row it was made for: with a row inserted at the front, a request
        // for page 2 becomes one for page 3.
        auto mapRequest = [p](int32_t& request) {
            if (request >= 0)
                request = p->changes.map(request);
        };
        mapRequest(p->pendingJump);
        mapRequest(p->pendingScroll);
        std::vector<PageRecord> kept;
        std::vector<Item*> released;
        // Sorts the pages completely before releasing one of them, so that the list and the
        // indices agree again when foreign code runs.
        for (const PageRecord& r : p->pages) {
            const int32_t to = p->changes.map(r.index);
            if (to < 0)
                released.push_back(r.page);
            else
                kept.push_back({to, r.page});
        }
        p->pages = std::move(kept);
        // Cleared before the releases, so that a change reported during them is kept for the next
        // update.
        p->changes.reset();
        for (Item* page : released)
            releasePage(this, page);
        p->boundsMayHaveChanged();
    } else {
        p->changes.reset();
    }
    // 2. Requests: the jump first, then an animated scroll from there.
    if (p->orphaned)
        return;
    if (p->pendingJump >= 0) {
        const Vec2 at = p->pagePosition(p->pendingJump);
        // Cleared before the call, so that a request recorded while the jump runs is not lost.
        p->pendingJump = -1;
        p->jumpTo(Scrollable::ScrollEvent::API, {-at.x, -at.y}, true, nullptr);
    }
    if (p->pendingScroll >= 0) {
        const Vec2 at = p->pagePosition(p->pendingScroll);
        p->pendingScroll = -1;
        p->scrollTo({-at.x, -at.y}, true, nullptr);
    }
    // 3. The pages in view.
    const bool horizontalAxis = orientation() == Horizontal;
    const float o = horizontalAxis ? p->stored.x : p->stored.y;
    const float e = p->extent;
    int64_t first = 0, end = 0;
    // With extent 400 and offset -600, first is floor(1.5) = 1 and end is ceil(2.5) = 3, which
    // gives pages 1 and 2. At rest at -400 the result is 1 and 2, so page 1 alone. The test also
    // keeps a zero extent out of the division.
    if (e > 0) {
        first = int64_t(std::floor(double(-o) / e));
        end = int64_t(std::ceil(double(e - o) / e));
    }
    // The pages attached so far are candidates for reuse. Those still in this list at the end are
    // no longer in view and get released.
    std::vector<PageRecord> candidates = std::move(p->pages);
    p->pages.clear();
    SystemModel* m = model();
    const int64_t count = p->count();
    if (count != 0 && e > 0) {
        // Past an edge the nearest page stays attached. At offset 100 with extent 400, first is -1
        // and becomes 0 while end is 1; with 3 pages at -900, end is 4 and becomes 3.
        first = std::clamp<int64_t>(first, 0, count - 1);
        end = std::clamp<int64_t>(end, 0, count);
        for (int64_t i = first; i < end; ++i) {
            const int32_t index = int32_t(i);
            auto found = std::find_if(
                candidates.begin(), candidates.end(), [index](const PageRecord& r) { return r.index == index; });
            if (found != candidates.end()) {
                PageRecord r = *found;
                candidates.erase(found);
                if (r.page) {
                    // The row may have moved since the page was placed, so its position is set
                    // again.
                    const Vec2 at = p->pagePosition(index);
                    r.page->setTranslationOffset(at.x, at.y);
                    p->pages.push_back(r);
                }
                continue;
            }
            // Never past the model's current end (a row's handler may have
            // changed it).
            if (!m || i >= m->count())
                break;
            auto* page = static_cast<Item*>(Object::castTo(m->create(index, {}), Item::staticMetaObject()));
            if (p->orphaned) // a page's handler destroyed the view
                return;
            // A row that yields no Item is left out. As it is not recorded, the next update that
            // covers it asks for it again.
            if (!page)
                continue;
            // A page that already has an explicit manager keeps it; releasePage() makes the same
            // distinction.
            if (!page->hasExplicitManager())
                page->setManager(this);
            const Vec2 at = p->pagePosition(index);
            page->setTranslationOffset(at.x, at.y);
            page->flags |= TouchBlocker;
            page->setSize(0, width(), height());
            // The page joins the view last, when its position and size are already set.
            page->setContainer(this);
            p->pages.push_back({index, page});
        }
    } else {
        // Without pages or without an extent the current page is reported as 0.
        first = 0;
    }
    if (p->orphaned)
        return;
    // Published with the same rounding as childContentOffset(), so the property agrees with where
    // the pages are drawn.
    m_offset.write(this, alignToPixels(o));
    // During a movement the property keeps the last settled page. flagsChanged() brings the update
    // that writes the new one.
    if (p->flags() == 0)
        m_page.write(this, int32_t(first));
    m_pageCount.write(this, int32_t(std::min<int64_t>(count, INT32_MAX)));
    // Old pages go only after the new ones are attached and the properties are written.
    for (const PageRecord& r : candidates)
        releasePage(this, r.page);
}

// Keeps the same page in view by scaling the offset with the extent: page 2 at extent 400 is at
// -800, and at extent 500 it becomes -1000, which is page 2 again.
void PagedView::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    if (!m_d)
        return;
    Private* p = m_d;
    const float old = p->extent;
    p->extent = axisExtent();
    // Attached pages are moved and resized at once, since their positions depend on the extent
    // that has just changed.
    for (const PageRecord& r : p->pages) {
        if (!r.page)
            continue;
        const Vec2 at = p->pagePosition(r.index);
        r.page->setTranslationOffset(at.x, at.y);
        r.page->setSize(0, width(), height());
    }
    // From a zero extent there is no ratio to scale by, and no page was attached; a full update
    // does the work.
    if (old == 0) {
        polish();
        return;
    }
    const bool h = orientation() == Horizontal;
    const float moved = (h ? p->stored.x : p->stored.y) * p->extent / old;
    p->jumpTo(Scrollable::ScrollEvent::API, h ? Vec2{moved, 0} : Vec2{0, moved}, true, nullptr);
}

// Moves all the pages together: their own translations stay as they are while the user scrolls.
// The rounding keeps them on the pixel grid at every offset.
_Vector2<float> PagedView::childContentOffset()
{
    if (!m_d)
        return {0, 0};
    return {alignToPixels(m_d->stored.x), alignToPixels(m_d->stored.y)};
}

std::vector<GestureRecognizerRef> PagedView::touchGestures()
{
    std::vector<GestureRecognizerRef> list = Item::touchGestures();
    if (Private* p = d())
        list.push_back(GestureRecognizerRef::adopt(p->createGesture(this)));
    return list;
}

std::vector<GestureRecognizerRef> PagedView::wheelGestures()
{
    std::vector<GestureRecognizerRef> list = Item::wheelGestures();
    if (Private* p = d())
        list.push_back(GestureRecognizerRef::adopt(p->createGesture(this)));
    return list;
}

void PagedView::addPage(JSContext* call, Item* page)
{
    if (!page)
        return;
    // A page that has a manager already, this view included, is refused with a message and stays
    // where it is.
    if (Object* manager = page->manager()) {
        KLog log = KLog::fromScript(call && call->self ? call->self : static_cast<Object*>(this));
        Item::reportManagedConflict(log, page, "PagedView.addPage()", "add page", manager, this);
        return;
    }
    Private* p = d();
    if (!p)
        return;
    SystemModelEditable* editable = ensureEditableModel(model(), p, this);
    if (!editable)
        return;
    // The explicit mark makes the page survive leaving the viewport: releasePage() would otherwise
    // clear its manager.
    page->setExplicitManager(this);
    page->setContainer(nullptr);
    storeEditableModel(this, model(), editable, p, m_model);
    editable->append(page);
    // Runs now rather than at the next polish, so that the page count is current when the script
    // call returns.
    updatePages();
}

void PagedView::removePage(JSContext* call, Item* page)
{
    if (!page)
        return;
    Private* p = d();
    if (!p)
        return;
    SystemModelEditable* editable = ensureEditableModel(model(), p, this);
    storeEditableModel(this, model(), editable, p, m_model);
    // A page that is not in the model is reported and left as it is.
    if (!editable || !editable->remove(page)) {
        KLog log = KLog::fromScript(call && call->self ? call->self : static_cast<Object*>(this));
        log << "Page";
        log.appendObject(page);
        log << "was not previously added with addPage()";
        return;
    }
    updatePages();
    // releasePage() leaves an explicit manager alone, so it has to be cleared here. Until then
    // addPage() would refuse the page.
    page->setManager(nullptr);
    page->setContainer(nullptr);
}

// --- painting ---

bool PagedView::dots(Dots& out)
{
    const int32_t n = pageCount();
    const int32_t style = m_pageIndicatorStyle.read(this);
    if ((style != White && style != Black) || n < 2)
        return false;
    float r[4];
    safeAreaRect(r);
    const float inset = finiteOr(m_pageIndicatorInset.read(this), 8);
    const float w = width(), h = height();
    // The length of the whole line, without a gap after the last dot: 5 dots take 35 + 36 = 71.
    const double L = 7.0 * n + 9.0 * (n - 1);
    out.horizontal = orientation() == Horizontal;
    out.current = page();
    out.color = style == White ? Color::fromArgb(0xFFFFFFFFu) : Color::fromArgb(0xFF000000u);
    float start, length;
    if (out.horizontal) {
        out.x0 = float((w - L) * 0.5);
        // Measured up from the bottom of the safe area, but never above the view's top edge.
        out.y0 = std::max(r[3] - inset - 9, 0.0f);
        start = out.x0;
        length = w;
    } else {
        out.y0 = float((h - L) * 0.5);
        out.x0 = std::max(r[2] - inset - 9, 0.0f);
        start = out.y0;
        length = h;
    }
    // Leaves out dots far outside when the line is longer than the view. With 12 dots in a width
    // of 100 the line is 183 long and starts at -41.5: first is floor(2.59) = 2 and last is
    // trunc(9.84) = 9. The range may include a dot that lies just outside, which the clip hides.
    out.first = int32_t(std::max(std::floor(-double(start) / 16), 0.0));
    out.last = int32_t(std::min<double>(n - 1, std::trunc((double(length) - start + 16) / 16)));
    out.clipped = out.first > 0 || out.last < n - 1;
    return true;
}

void PagedView::paintEnd(CanvasPaintController& controller)
{
    if (m_d && m_d->shouldPaintIndicators()) {
        float r[4];
        safeAreaRect(r);
        const KRect area(r[0], r[1], r[2], r[3]);
        // The drawing runs later, so it keeps the engine's handle and not its address. When the
        // engine is gone by then, nothing is painted.
        controller.deferPaint(this, [handle = m_d->selfHandle(), area](const CanvasPainter& painter) {
            Scrollable* s = handle ? *handle : nullptr;
            if (!s)
                return;
            NVGPainter nvg(painter);
            s->paintIndicators(nvg, area);
        });
    }
    Dots dots;
    if (!this->dots(dots))
        return;
    const float w = width(), h = height();
    // The layout is copied into the drawing, which therefore does not read the view again.
    controller.deferPaint(this, [dots, w, h](const CanvasPainter& painter) {
        auto draw = [&] {
            for (int32_t i = dots.first; i <= dots.last; ++i) {
                const float x = dots.horizontal ? dots.x0 + 16.0f * float(i) : dots.x0;
                const float y = dots.horizontal ? dots.y0 : dots.y0 + 16.0f * float(i);
                painter.fillRoundedRect(
                    i == dots.current ? dots.color : dots.color.withOpacity(0.36f), x, y, 7, 7, 3.5f);
            }
        };
        // A clip is set up only when the line does not fit.
        if (dots.clipped) {
            CanvasPainter::ClipScope clip(painter, 0, 0, w, h);
            draw();
        } else {
            draw();
        }
    });
}

// --- the script surface ---

namespace {

using PropertyData = MetaObject::PropertyData;
using InputLanguage::methodRecord;

// Null when the object is not a PagedView, which turns the script calls below into no-ops.
PagedView* viewOf(Object* self)
{
    return static_cast<PagedView*>(Object::castTo(self, PagedView::staticMetaObject()));
}

// The argument word holds an object's address. A missing argument and an object that is not an
// Item both give null, which addPage() and removePage() ignore.
Item* itemArgument(JSContext* call)
{
    if (!call || !call->arguments || call->argumentCount < 1)
        return nullptr;
    return static_cast<Item*>(Object::castTo(
        reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0])), Item::staticMetaObject()));
}

// page + 1 and page - 1 near the int range stay in it.
int32_t step(int32_t page, int32_t by)
{
    return int32_t(std::clamp<int64_t>(int64_t(page) + by, INT32_MIN, INT32_MAX));
}

void callAddPage(Object* self, JSContext* call)
{
    if (PagedView* v = viewOf(self))
        v->addPage(call, itemArgument(call));
}
void callRemovePage(Object* self, JSContext* call)
{
    if (PagedView* v = viewOf(self))
        v->removePage(call, itemArgument(call));
}
void callJumpToPage(Object* self, JSContext* call)
{
    if (PagedView* v = viewOf(self))
        v->jumpToPage(Ruda::VM::Stdlib::intAt(call, 0));
}
void callScrollToPage(Object* self, JSContext* call)
{
    if (PagedView* v = viewOf(self))
        v->scrollToPage(Ruda::VM::Stdlib::intAt(call, 0));
}
// Which selects the first page (0), the last (1), the previous (2) or the next (3). With no pages
// the last one works out as -1, which the request raises to 0. Previous and next count from the
// page property, so two calls before the next update aim at the same page.
template <bool Animated, int Which>
void callMove(Object* self, JSContext*)
{
    PagedView* v = viewOf(self);
    if (!v)
        return;
    int32_t target = 0;
    switch (Which) {
    case 0:
        target = 0;
        break;
    case 1:
        target = step(v->pageCount(), -1);
        break;
    case 2:
        target = step(v->page(), -1);
        break;
    default:
        target = step(v->page(), 1);
        break;
    }
    if (Animated)
        v->scrollToPage(target);
    else
        v->jumpToPage(target);
}

} // namespace

struct PagedViewMembers {
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        // An enum has to be added to the meta object as well as named in the property's type word;
        // this does both.
        auto enumWord = [m](EnumType* e) {
            m->addEnum(e);
            return NativeMembers::enumType(e);
        };
        const NativeMembers::TypeWord styleType = enumWord(PagedView::pageIndicatorStyleEnum());
        const NativeMembers::TypeWord orientationType = enumWord(PagedView::orientationEnum());
        const uint64_t item = itemTypeCode();
        const uint64_t modelType = NativeMembers::objectTypeWordOf(SystemModel::staticMetaObject());
        auto add = [m](const char* name, const PropertyData& data) { m->addProperty(KString(name), data); };
        NativeMembers::Members<PagedView> members(m);
        members.cell("scrollable", &PagedView::m_scrollable);
        members.cell("orientation", &PagedView::m_orientation, orientationType);
        members.cell("page", &PagedView::m_page);
        members.cell("pageCount", &PagedView::m_pageCount);
        members.cell("pageIndicatorStyle", &PagedView::m_pageIndicatorStyle, styleType);
        members.cell("pageIndicatorInset", &PagedView::m_pageIndicatorInset);
        members.cell("offset", &PagedView::m_offset);
        members.cell("model", &PagedView::m_model, NativeMembers::TypeWord{modelType});
        // The lookup needs the "model" property, so this must come after the line that adds it.
        m->setDefaultPropertyIndex(m->findProperty(KString::fromLiteral("model"))->index);
        add("addPage", methodRecord(NativeMethod<&callAddPage>::dispatcherId(), 0, 1, {{"page", item}}));
        add("removePage", methodRecord(NativeMethod<&callRemovePage>::dispatcherId(), 0, 1, {{"page", item}}));
        add("jumpToPage", methodRecord(NativeMethod<&callJumpToPage>::dispatcherId(), 0, 1, {{"pageIndex", IntType}}));
        add("scrollToPage",
            methodRecord(NativeMethod<&callScrollToPage>::dispatcherId(), 0, 1, {{"pageIndex", IntType}}));
        add("jumpToFirstPage", methodRecord(NativeMethod<&callMove<false, 0>>::dispatcherId(), 0, 0, {}));
        add("jumpToLastPage", methodRecord(NativeMethod<&callMove<false, 1>>::dispatcherId(), 0, 0, {}));
        add("jumpToPreviousPage", methodRecord(NativeMethod<&callMove<false, 2>>::dispatcherId(), 0, 0, {}));
        add("jumpToNextPage", methodRecord(NativeMethod<&callMove<false, 3>>::dispatcherId(), 0, 0, {}));
        add("scrollToFirstPage", methodRecord(NativeMethod<&callMove<true, 0>>::dispatcherId(), 0, 0, {}));
        add("scrollToLastPage", methodRecord(NativeMethod<&callMove<true, 1>>::dispatcherId(), 0, 0, {}));
        add("scrollToPreviousPage", methodRecord(NativeMethod<&callMove<true, 2>>::dispatcherId(), 0, 0, {}));
        add("scrollToNextPage", methodRecord(NativeMethod<&callMove<true, 3>>::dispatcherId(), 0, 0, {}));
        // "model" holds a model of items.
        static uint64_t sequence[3];
        ViewTypes::setModelOfItems(m->findProperty(KString::fromLiteral("model")), sequence, modelType, item);
    }
};

MetaObject* PagedView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* PagedView::staticMetaObject()
{
    return rowMetaObject<PagedView>(&PagedViewMembers::build);
}

// The numbers have to match the enum constants in the class, as the property cells hold plain
// integers. The script name "None" stands for NoIndicator.
KIVO_VIEW_ENUM_TYPE(
    PagedView, pageIndicatorStyleEnum, "PagedView.PageIndicatorStyle", {"None", 0}, {"White", 1}, {"Black", 2})
KIVO_VIEW_ENUM_TYPE(PagedView, orientationEnum, "PagedView.Orientation", {"Horizontal", 1}, {"Vertical", 2})

size_t PagedView::runTimeWord()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The class has virtual methods and so no standard layout, which is why the compiler's warning
    // about offsetof is turned off around this line.
    return offsetof(PagedView, m_d);
#pragma GCC diagnostic pop
}
