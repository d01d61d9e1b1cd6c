/*
 * Holds cells for the rows near the viewport and lays them out along the scrolling axis. Model
 * changes, jumps, scrolls and new offsets are recorded and followed by polish; polishCallback then
 * runs layout, where fillImpl turns the requests, the held cells and the offset into a new cell
 * list and content rectangle. Positions of rows that are not held are estimated from the average
 * measured size. Creating rows and notifying can run code that destroys the list, so Entry scopes
 * and layoutRunning put off the deletion of the private part, and orphaned tells the running code
 * to stop.
 */
#include "runtime/views/list_view_base.h"

#include "core/device/device_info.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/input/key_navigation.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/views/list_view_base_private.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/gc.h"

#include <algorithm>
#include <climits>
#include <cmath>

using Vec2 = _Vector2<float>;

namespace {

// NaN and infinities count as 0.
float finite(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Adding 0.0f turns a negative zero into a plain one.
float pixel(float v)
{
    return snapToPixelGrid(v) + 0.0f;
}

bool isDesktopLook(const Object* object)
{
    return object->hasContextFlag(Context::DesktopLook);
}

bool isDesktopInput(const Object* object)
{
    return object->hasContextFlag(Context::DesktopInput);
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A double made an int64 without overflow (NaN gives 0).
int64_t toInt64(double v)
{
    if (!(v == v))
        return 0;
    // 9.0e18 lies just below the int64 maximum of about 9.22e18; casting a double beyond that
    // range would be undefined.
    if (v >= 9.0e18)
        return int64_t(9000000000000000000);
    if (v <= -9.0e18)
        return -int64_t(9000000000000000000);
    return int64_t(v);
}

bool nearlyEqual(double a, double b)
{
    if (a == b)
        return true;
    // The tolerance is relative: 1000 and 1000.005 count as equal, since 0.005 is below 0.01,
    // while 0 and 0.001 do not.
    const double scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= scale * 0.00001;
}

} // namespace

// --- ListViewBase::Attached ---

ListViewBase::Attached::Attached()
{
    // -1 stands for no row; release writes it back when a row leaves the list.
    m_index.setDefault(this, -1);
}

// --- the private part ---

ListViewBase::Private::Private(ListViewBase* owner) : Context::Mark(owner->context()), view(owner)
{
    applyScrollingStyle();
}

ListViewBase::Private::~Private()
{
    if (observed)
        observed->removeNotifier(this);
}

// Moves the registration from the old model to the new one. The same model again changes nothing,
// so the list is not registered with it twice; null just ends the observation.
void ListViewBase::Private::observe(SystemModel* model)
{
    if (model == observed)
        return;
    if (observed)
        observed->removeNotifier(this);
    observed = model;
    if (observed)
        observed->addNotifier(this);
}

// Runs at construction and again before a gesture is created, so a gesture starts with the style
// that fits the present look. The desktop look goes before the platform.
void ListViewBase::Private::applyScrollingStyle()
{
    if (isDesktopLook(view))
        setScrollingStyle(Desktop);
    else
        setScrollingStyle(DeviceInfo::isAndroid() ? Material : Apple);
}

bool ListViewBase::Private::mark(GC::Marker* marker)
{
    // A pass moves cells from one list to the other, so both are marked; otherwise a collection in
    // the middle of a pass would miss the cells already moved.
    for (const std::vector<Cell>* list : {&cells, &building}) {
        for (const Cell& cell : *list) {
            if (cell.item)
                GC::markObject(marker, cell.item);
            if (cell.attached)
                GC::markObject(marker, cell.attached);
        }
    }
    return true;
}

// Lying out of bounds counts as moving, so a list at rest beyond its limits is stopped as well.
void ListViewBase::Private::stopMoving()
{
    const bool moving = axisX.mode != AxisMotion::Idle || axisY.mode != AxisMotion::Idle ||
        (flags() & (Dragging | Decelerating)) || isOutOfBounds();
    if (moving)
        stopScrolling(true);
}

void ListViewBase::Private::modelFlush()
{
    KDebug::error("ListView: modelFlush()");
}

// Drops whatever refers to old row numbers and starts over at row 0. resetPending has to be set
// before setSelectedIndex, because that lays out at once and the pass must already release the old
// cells. An empty model ends up with selection -1.
void ListViewBase::Private::modelReset()
{
    const Entry entry(this);
    // A running pass counted the old rows. The flag stops it from creating more, and the polish
    // below brings a new pass.
    if (layoutRunning)
        changedInPass = true;
    resetPending = true;
    changes.reset();
    pendingJump.reset();
    pendingScroll.reset();
    stopMoving();
    atEnd = true;
    setSelectedIndex(0, true, false);
    if (orphaned)
        return;
    view->polish();
    if (view->lockToEnd())
        view->jumpToEnd();
}

// Jumps to the model's selected row but leaves the list's own selectedIndex as it is.
void ListViewBase::Private::modelSelectionChanged()
{
    SystemModel* model = view->model();
    const int32_t selected = model ? model->selectedIndex() : -1;
    if (selected != -1 && view->autoJumpToSelected())
        view->jumpToIndex(selected, JumpToSmartScroll);
}

// Carries requests, selection and held cells over to the new row numbers. If rows 0 and 1 go, a
// selection or request at row 5 becomes row 3. The cells themselves are renumbered in the next
// pass, from the maps collected in changes.
void ListViewBase::Private::modelRowsChanged(const ModelIndexMap& map)
{
    const Entry entry(this);
    if (layoutRunning)
        changedInPass = true;
    // A request whose row is gone is dropped. EndIndex names no particular row and is left alone.
    for (std::optional<JumpRequest>* request : {&pendingJump, &pendingScroll}) {
        if (!*request || (*request)->index == EndIndex)
            continue;
        const int32_t mapped = map.map((*request)->index);
        if (mapped < 0)
            request->reset();
        else
            (*request)->index = mapped;
    }
    const int32_t s = view->selectedIndex();
    // Set only when a selection has to be found: the nearest row when the selected one is gone,
    // row 0 when there was none. A row that merely moved gets its new number written directly,
    // without layout, focus or scrolling.
    std::optional<int32_t> next;
    if (s != -1) {
        const int32_t mapped = map.map(s);
        if (mapped >= 0)
            view->m_selectedIndex.write(view, mapped);
        else
            next = map.mapNearest(s);
    } else {
        next = 0;
    }
    // After a reset the held cells are released anyway, so no map is needed for them. This has to
    // come before setSelectedIndex, whose layout already uses the map.
    if (!resetPending)
        changes.append(map);
    if (next)
        setSelectedIndex(*next, true, false);
    if (orphaned)
        return;
    if (atEnd && view->lockToEnd())
        view->jumpToEnd();
    view->polish();
}

// Writes the clamped selection, lays out, then restores focus and scrolls if asked. force goes on
// even when the number is unchanged, as after a reset, where the same number means another row.
void ListViewBase::Private::setSelectedIndex(int32_t index, bool force, bool scrollTo)
{
    const Entry entry(this);
    SystemModel* model = view->model();
    const int32_t count = model ? std::max(model->count(), 0) : 0;
    // With 5 rows, 7 becomes 4. A negative index gives -1, and so does every index in an empty
    // model, where count - 1 is -1.
    const int32_t clamped = index < 0 ? -1 : std::min(index, count - 1);
    if (!force && clamped == view->selectedIndex())
        return;
    // Read before the layout, which may release the cell that holds the focus.
    const bool hadFocus = view->hasFocusWithin(false);
    view->m_selectedIndex.write(view, clamped);
    // Laid out at once rather than through polish, so that the selected row has a cell before
    // focus is taken. Creating it may destroy the list, hence the check that follows.
    view->layout();
    if (orphaned)
        return;
    if (hadFocus)
        view->takeFocus();
    if (scrollTo)
        view->scrollToIndex(clamped, JumpToSmartScroll);
}

void ListViewBase::Private::emitScrollEvent(const ScrollEvent& event)
{
    // A scroll begun by the user overrules a programmatic one that is still under way.
    if (event.phase() == ScrollEvent::Start && event.cause() == ScrollEvent::Interaction)
        pendingScroll.reset();
    const uint64_t word = view->scrollEventWord();
    if (!GestureLanguage::hasHandlers(word))
        return;
    // Handlers get a copy with the offset snapped to the pixel grid, while the caller's event
    // stays exact. The argument points at this local copy and is valid only during the call.
    ScrollEvent copy = event;
    const Vec2 rounded = snapToPixelGrid(event.offset());
    copy.setOffset({rounded.x + 0.0f, rounded.y + 0.0f});
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    uint64_t argument = reinterpret_cast<uintptr_t>(&copy);
    call.context = view->context();
    call.self = view;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(word, view->context(), view, &call, nullptr, false);
}

// Moves the target of a scroll to the nearest cell start. Offsets are the negative of content
// positions, hence the sign changes. Pending requests and a settle style of 0 leave the target as
// it is.
_Vector2<float> ListViewBase::Private::adjustTarget(const ScrollTarget& request)
{
    Vec2 t = request.target;
    if (pendingJump || pendingScroll || view->cellSettleStyle() == 0)
        return t;
    const bool horizontal = view->orientation() == Horizontal;
    const float a = horizontal ? t.x : t.y;
    const float lower = horizontal ? request.min.x : request.min.y;
    const float upper = horizontal ? request.max.x : request.max.y;
    // A target at or beyond a limit stays there; settling would pull the list away from its end.
    if (!(lower < a && a < upper))
        return t;
    int32_t index = view->cellIndexForPoint({-t.x, -t.y}, ContentCoordinates);
    if (index < 0)
        return t;
    KRect r = view->cellRectForIndex(index, ContentCoordinates);
    float s = horizontal ? r.x0 : r.y0, e = horizontal ? r.x1 : r.y1;
    // Past the middle of a cell the next one is taken. In a list with cells of 100 and no spacing,
    // target -260 falls in the cell from 200 to 300; 260 is beyond 250, so the result is -300.
    if (-a > (s + e) * 0.5f && int64_t(index) + 1 < rowCount) {
        r = view->cellRectForIndex(index + 1, ContentCoordinates);
        s = horizontal ? r.x0 : r.y0;
    }
    if (horizontal)
        t.x = -s;
    else
        t.y = -s;
    // The chosen cell's start can lie past the last reachable offset, so the result is clamped
    // again.
    t.x = std::min(std::max(t.x, request.min.x), request.max.x);
    t.y = std::min(std::max(t.y, request.min.y), request.max.y);
    return t;
}

bool ListViewBase::Private::isScrollable()
{
    return view->scrollable();
}

// In the desktop look the bars of the base class show the position, so the engine's own indicators
// are off. Values outside 0 to 4 count as none.
int32_t ListViewBase::Private::indicatorStyle()
{
    if (isDesktopLook(view))
        return NoIndicators;
    const int32_t style = view->indicatorStyle();
    return style >= 0 && style <= 4 ? style : NoIndicators;
}

int32_t ListViewBase::Private::snapbackIsInstant()
{
    switch (view->snapbackStyle()) {
    case ScrollView::InstantSnapback:
        return 1;
    case ScrollView::AnimatedSnapback:
        return 0;
    // With neither value set the look decides: instant on the desktop, animated elsewhere.
    default:
        return isDesktopLook(view) ? 1 : 0;
    }
}

void ListViewBase::Private::update()
{
    view->update();
}

void ListViewBase::Private::flagsChanged(HandleBatch*, uint8_t flags, uint8_t old)
{
    // Tracking going from clear to set cancels a pending scroll, which would otherwise start its
    // animation again in the next pass.
    if ((flags & Tracking) && !(old & Tracking))
        pendingScroll.reset();
    view->refreshBars();
}

// contentRect comes from the latest pass, so the limits can shift as more rows are measured.
Scrollable::Bounds ListViewBase::Private::bounds()
{
    const KRect v = viewport();
    return boundsForContent(contentRect, {v.width(), v.height()});
}

KRect ListViewBase::Private::viewport()
{
    // The list less its insets and the desktop bars' margins.
    return view->visibleRect();
}

// The engine's way to move the list. An unchanged offset returns early and causes no new pass; a
// changed one needs polish, because other rows may have come into view.
void ListViewBase::Private::setOffset(_Vector2<float> o, HandleBatch*)
{
    o = {finite(o.x) + 0.0f, finite(o.y) + 0.0f};
    if (o.x == m_offset.x && o.y == m_offset.y)
        return;
    m_offset = o;
    view->polish();
    view->update();
}

// --- the layout pass ---

namespace {

// What a pass reads at its start, and its steps on the cell lists.
struct FillPass {
    ListViewBase::Private* d;
    ListViewBase* view;
    SystemModel* model;
    bool horizontal;
    float insets[4]; // left, right, top, bottom
    float spacing, crossSpacing, margin, crossMargin;
    // Cells per grid row, at least 1. It is 64 bits wide so that sums such as index + 1 + n cannot
    // overflow.
    int64_t n;
    float available, w;
    int32_t alignment;
    int64_t preload;
    int32_t selected;
    int64_t rangeStart, rangeLength;
    // V is the visible area without the insets, W the whole list, both in content coordinates.
    // With offset -100, height 400 and a top inset of 20, V runs from 100 to 480 and W from 80 to
    // 480. Jumps align to V, filling covers W.
    KRect V, W;
    int32_t count;
    double avg = 0;
    // References to the lists in the private part, so cells moved here during a pass are still
    // seen by mark.
    std::vector<ListViewBase::Cell>& held;
    std::vector<ListViewBase::Cell>& built;

    FillPass(ListViewBase::Private* p)
        : d(p), view(p->view), model(p->view->model()), held(p->cells), built(p->building)
    {
    }

    float vStart() const { return horizontal ? V.x0 : V.y0; }
    float vEnd() const { return horizontal ? V.x1 : V.y1; }
    float wStart() const { return horizontal ? W.x0 : W.y0; }
    float wEnd() const { return horizontal ? W.x1 : W.y1; }

    // Whether the pass may go on: the list is alive and the model did not
    // change under it.
    bool alive() const { return !d->orphaned; }
    // Once the model has changed, the pass's indexes may name other rows, so no more are created;
    // cells already held may still be used.
    bool mayCreate() const { return !d->orphaned && !d->changedInPass; }

    float crossSize(Item* item) { return item ? finite(horizontal ? item->height() : item->width()) : 0; }
    void setCrossSize(Item* item, float v)
    {
        if (!item)
            return;
        if (horizontal)
            item->setHeight(v);
        else
            item->setWidth(v);
    }
    void measure(ListViewBase::Cell& cell)
    {
        cell.size = cell.item ? finite(horizontal ? cell.item->width() : cell.item->height()) : 0;
    }

    // Cells released earlier still count, so the estimate rests on more than the rows now held.
    // With nothing measured it is 0, which fit treats as no estimate.
    void computeAverage()
    {
        double sum = d->releasedSizeTotal;
        int64_t number = d->releasedCount;
        for (const ListViewBase::Cell& c : held) {
            sum += c.size;
            ++number;
        }
        for (const ListViewBase::Cell& c : built) {
            sum += c.size;
            ++number;
        }
        avg = number > 0 ? sum / double(number) : 0;
        if (!std::isfinite(avg) || avg < 0)
            avg = 0;
    }

    // How many average cells fit into x, without asking for spacing after the last. With avg 50
    // and spacing 10, 165 holds 2 and 175 holds 3, because the third ends at 170.
    int64_t fit(double x) const
    {
        if (avg <= 0 || !(x > 0))
            return 0;
        const double step = avg + spacing;
        const double q = x / step;
        // Written as a negation so that NaN is caught too; the cast to an integer below stays in
        // range.
        if (!(q < 4.0e9))
            return int64_t(INT32_MAX);
        const double f = std::floor(q);
        return int64_t(f) + (q >= f + avg / step ? 1 : 0);
    }

    int64_t liveCount() const { return model ? std::max(model->count(), 0) : 0; }

    // Create: a new cell for row index, or false when the row cannot be made
    // now (past the model's current end, the model changed, the list went).
    bool create(int32_t index, bool visible, ListViewBase::Cell& out)
    {
        if (!mayCreate() || !model || int64_t(index) >= liveCount() || index < 0)
            return false;
        ListViewBase::Attached* attached = nullptr;
        const int32_t s = selected;
        ListViewBase* list = view;
        // The callback finds the row's attached object and gives it index and selection; the
        // result is picked up through the captured reference.
        Object* object = model->create(index, [&attached, list, index, s](Object* row) {
            if (!row || !Object::castTo(row, Item::staticMetaObject()))
                return;
            attached = list->attachedFor(row);
            if (attached) {
                attached->setIndex(index);
                attached->setSelected(index == s);
            }
        });
        if (d->orphaned)
            return false;
        Item* item = static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
        out = ListViewBase::Cell();
        out.index = index;
        out.item = item;
        out.attached = item ? attached : nullptr;
        out.orientation = horizontal ? ListViewBase::Horizontal : ListViewBase::Vertical;
        out.visible = visible;
        // A row without an item still yields a cell, of size 0, and counts as success. That keeps
        // the indexes without gaps and lets filling go on past it.
        if (!item) {
            if (!d->noItemLogged) {
                d->noItemLogged = true;
                KLog log(static_cast<const Object*>(view));
                log << "ListView: row " << index << (object ? " is not an item" : " has no object")
                    << ": its cell stays empty";
            }
            return true;
        }
        item->setExplicitManager(view);
        item->setListCell(true);
        // Set before measuring, since an item's length can depend on its cross size, as with
        // wrapped text.
        if (alignment == ListViewBase::Fill)
            setCrossSize(item, w);
        // A preloaded cell starts without a container; reuse gives it one when a later pass takes
        // it again.
        item->setContainer(visible ? view : nullptr);
        measure(out);
        return !d->orphaned;
    }

    // Measures again, as the item may have changed since the last pass. extent falls back to the
    // cell's own size until normalise makes it the grid row's.
    void reuse(ListViewBase::Cell& cell, bool visible)
    {
        cell.visible = visible;
        if (cell.item) {
            if (cell.item->container() != view)
                cell.item->setContainer(view);
            if (cell.attached)
                cell.attached->setSelected(cell.index == selected);
        }
        measure(cell);
        cell.extent = cell.size;
    }

    // Lets a row go and adds its size to the totals behind the average. The cell forgets its item
    // first, and the attached object returns to index -1, not selected.
    void release(ListViewBase::Cell& cell)
    {
        d->releasedSizeTotal += cell.size;
        ++d->releasedCount;
        Item* item = cell.item;
        cell.item = nullptr;
        if (!item)
            return;
        // The list takes over focus held inside the cell before the item is detached, or it would
        // leave with the item.
        if (item->hasFocusWithin(false))
            view->requestFocus(true, false);
        item->setExplicitManager(nullptr);
        if (cell.attached) {
            cell.attached->setIndex(-1);
            cell.attached->setSelected(false);
        }
        item->setListCell(false);
        item->setHiddenByView(false);
        item->setContainer(nullptr);
    }

    // The held cell of row index, or null.
    ListViewBase::Cell* findHeld(int32_t index)
    {
        // The binary search relies on the held list being sorted by index. The pointer is good
        // until the next insertion or removal.
        auto at = std::lower_bound(
            held.begin(), held.end(), index, [](const ListViewBase::Cell& c, int32_t i) { return c.index < i; });
        return at != held.end() && at->index == index ? &*at : nullptr;
    }

    // Get: the held cell of the row taken out of the old list and reused,
    // else a new one.
    bool get(int32_t index, bool visible, ListViewBase::Cell& out)
    {
        auto at = std::lower_bound(
            held.begin(), held.end(), index, [](const ListViewBase::Cell& c, int32_t i) { return c.index < i; });
        if (at != held.end() && at->index == index) {
            // Copied before the erase, which would leave a pointer into the list aimed at another
            // cell.
            out = *at;
            held.erase(at);
            reuse(out, visible);
            return alive();
        }
        return create(index, visible, out);
    }

    // Gives the k cells of one grid row a common start and length: the smallest position and the
    // largest size. Cells of 40 and 60 both get extent 60, so the next grid row clears the longer
    // one.
    void normalise(size_t first, size_t k)
    {
        if (k == 0)
            return;
        float position = built[first].position, extent = 0;
        for (size_t i = first; i < first + k; ++i) {
            position = std::min(position, built[i].position);
            extent = std::max(extent, built[i].size);
        }
        for (size_t i = first; i < first + k; ++i) {
            built[i].position = position;
            built[i].extent = extent;
        }
        if (alignment == ListViewBase::Justify && n != 1) {
            double sum = 0;
            for (size_t i = first; i < first + k; ++i)
                sum += crossSize(built[i].item);
            // The missing cells of a short last grid row are counted with the last cell's size, so
            // its gaps resemble those of a full one. For example, three cells of 100 in 320 leave
            // gaps of 10.
            if (int64_t(k) < n)
                sum += double(n - int64_t(k)) * crossSize(built[first + k - 1].item);
            const double gap = (available - sum) / double(n - 1);
            double x = crossMargin;
            for (size_t i = first; i < first + k; ++i) {
                Item* item = built[i].item;
                if (item) {
                    if (horizontal)
                        item->setY(float(x));
                    else
                        item->setX(float(x));
                }
                x += crossSize(item) + gap;
            }
        }
    }

    // Adds the grid row after the last built cell, so that cell must end its own grid row. False
    // means that nothing was added, which ends the callers' loops. If a row cannot be made, the
    // cells before it are kept.
    bool appendRow(bool visible)
    {
        if (built.empty())
            return false;
        const ListViewBase::Cell l = built.back();
        const float p = l.position + l.extent + spacing;
        const size_t first = built.size();
        const int64_t end = std::min<int64_t>(count, int64_t(l.index) + 1 + n);
        for (int64_t i = int64_t(l.index) + 1; i < end; ++i) {
            ListViewBase::Cell cell;
            if (!get(int32_t(i), visible, cell))
                break;
            cell.position = p;
            cell.extent = cell.size;
            built.push_back(cell);
        }
        normalise(first, built.size() - first);
        return built.size() > first;
    }

    bool prependRow(bool visible)
    {
        if (built.empty())
            return false;
        const ListViewBase::Cell f = built.front();
        const float p = f.position;
        // Collected from the highest index down and then reversed, since the built list must stay
        // sorted by index.
        std::vector<ListViewBase::Cell> row;
        for (int64_t i = std::min<int64_t>(count, f.index) - 1; i >= int64_t(f.index) - n && i >= 0; --i) {
            ListViewBase::Cell cell;
            if (!get(int32_t(i), visible, cell))
                break;
            // Before 200 with spacing 10, cells of 40 and 60 land at 150 and 130; normalise takes
            // 130 for both, so the longer one ends exactly one spacing before 200.
            cell.position = p - cell.size - spacing;
            cell.extent = cell.size;
            row.push_back(cell);
        }
        if (row.empty())
            return false;
        std::reverse(row.begin(), row.end());
        built.insert(built.begin(), row.begin(), row.end());
        normalise(0, row.size());
        return true;
    }

    void shift(float delta)
    {
        for (ListViewBase::Cell& c : built)
            c.position += delta;
    }

    // Holds a single row outside the filled stretch, at an estimated position, so its item
    // survives while scrolled away. A row already built is left alone.
    void keep(int32_t index, bool visible)
    {
        for (const ListViewBase::Cell& c : built) {
            if (c.index == index)
                return;
        }
        auto p =
            std::find_if(built.begin(), built.end(), [index](const ListViewBase::Cell& c) { return c.index > index; });
        ListViewBase::Cell cell;
        if (p != built.end()) {
            // Counts back from the next built cell in grid rows: three before one at 1000, with
            // avg 50 and spacing 10, gives 820.
            const double base = double(p->position) - (avg + spacing) * double(p->index / n - index / n);
            const size_t at = size_t(p - built.begin());
            if (!get(index, visible, cell))
                return;
            // At the estimated start of its grid row, as a kept cell after
            // the list is placed.
            cell.position = float(base);
            cell.extent = cell.size;
            built.insert(built.begin() + std::ptrdiff_t(at), cell);
        } else if (!built.empty()) {
            const ListViewBase::Cell l = built.back();
            const double k = double(index / n - l.index / n);
            if (!get(index, visible, cell))
                return;
            // Counts on from the last cell: if it ends at 500, the third grid row after it starts
            // at 500 + 3 * 10 + 2 * 50 = 630.
            cell.position = float(double(l.position) + l.extent + k * spacing + (k - 1) * avg);
            cell.extent = cell.size;
            built.push_back(cell);
        }
    }

    // The smart decision: the mode to use for row index, or -1 when the
    // row is fully visible already. cells: the list holding the cells.
    int32_t decide(int32_t index, int32_t mode, std::vector<ListViewBase::Cell>& list)
    {
        if (mode != ListViewBase::JumpToSmartScroll)
            return mode;
        for (const ListViewBase::Cell& c : list) {
            if (c.index != index)
                continue;
            // The start is tested before the end, so a cell that sticks out on both sides, or is
            // longer than the view, shows its beginning.
            if (vStart() + margin > c.position)
                return ListViewBase::JumpToStart;
            if (c.size >= vEnd() - vStart() - 2 * margin)
                return ListViewBase::JumpToStart;
            if (c.position + c.extent > vEnd() - margin)
                return ListViewBase::JumpToEnd;
            return -1;
        }
        if (list.empty())
            return ListViewBase::JumpToCenter;
        // A row right next to the held cells is brought in at the near edge, for the shortest
        // move; one farther away is centred.
        if (int64_t(index) == int64_t(list.back().index) + 1)
            return ListViewBase::JumpToEnd;
        if (int64_t(index) == int64_t(list.front().index) - 1)
            return ListViewBase::JumpToStart;
        return ListViewBase::JumpToCenter;
    }

    void place(ListViewBase::Cell& cell)
    {
        Item* item = cell.item;
        if (!item)
            return;
        item->setHiddenByView(!cell.visible);
        if (horizontal)
            item->setX(cell.position);
        else
            item->setY(cell.position);
        const int64_t c = cell.index % n;
        // With crossMargin 10, w 100 and crossSpacing 5, the third column starts at 10 + 2 * 105 =
        // 220.
        const float column = crossMargin + float(c) * (w + crossSpacing);
        float cross;
        switch (alignment) {
        case ListViewBase::Fill:
            cross = column;
            break;
        case ListViewBase::Center:
            cross = column + (w - crossSize(item)) * 0.5f;
            break;
        case ListViewBase::Justify:
            // With several columns normalise has already spread the cells, and a value set here
            // would undo that.
            if (n != 1)
                return;
            cross = column + (w - crossSize(item)) * 0.5f;
            break;
        case ListViewBase::Left:
        case ListViewBase::LeftAndScroll:
            cross = crossMargin;
            break;
        default:
            return;
        }
        if (horizontal)
            item->setY(cross);
        else
            item->setX(cross);
    }
};

} // namespace

// One pass: read the properties, drop or renumber old cells, choose an anchor row, fill from it
// both ways, keep the selected and focused rows, place the items, then derive the content
// rectangle and start a requested scroll. After steps that can run foreign code, orphaned is
// checked before the list is used again.
void ListViewBase::Private::fillImpl()
{
    FillPass pass(this);
    ListViewBase* v = view;
    pass.horizontal = v->orientation() == Horizontal;
    const bool horizontal = pass.horizontal;
    v->barInsets(pass.insets);
    const float* insets = pass.insets;
    pass.spacing = std::max(finite(v->m_spacing.read(v)), 0.0f);
    pass.crossSpacing = std::max(finite(v->m_crossSpacing.read(v)), 0.0f);
    pass.margin = std::max(finite(v->m_margin.read(v)), 0.0f);
    pass.crossMargin = std::max(finite(v->m_crossMargin.read(v)), 0.0f);
    pass.n = std::max<int64_t>(v->columns(), 1);
    const float width = finite(v->width()), height = finite(v->height());
    const float crossInsetStart = horizontal ? insets[2] : insets[0];
    const float crossInsetEnd = horizontal ? insets[3] : insets[1];
    pass.available = (horizontal ? height : width) - 2 * pass.crossMargin - crossInsetStart - crossInsetEnd;
    // Width 320 with crossMargin 10, three columns and crossSpacing 6 leaves 300 available and
    // gives columns of (300 - 12) / 3 = 96.
    pass.w = std::max(0.0f, (pass.available - float(pass.n - 1) * pass.crossSpacing) / float(pass.n));
    if (!std::isfinite(pass.w))
        pass.w = 0;
    pass.alignment = v->alignment();
    pass.preload = std::max<int64_t>(v->preloadCellsHint(), 0);
    pass.count = pass.model ? std::max(pass.model->count(), 0) : 0;
    const int32_t count = pass.count;
    rowCount = count;
    const int32_t selected = v->selectedIndex();
    pass.selected = selected >= 0 && selected < count ? selected : -1;
    const int32_t rangeStartCell = v->m_rangeStart.read(v);
    const int32_t rangeLengthCell = v->m_rangeLength.read(v);
    pass.rangeStart = std::max<int64_t>(rangeStartCell, 0);
    pass.rangeLength = std::max<int64_t>(rangeLengthCell, 0);
    // A negative start cuts the range: start -3 with length 10 becomes start 0 with length 7.
    if (rangeStartCell < 0)
        pass.rangeLength = std::max<int64_t>(int64_t(rangeStartCell) + pass.rangeLength, 0);
    pass.V = {-m_offset.x, -m_offset.y, width - (insets[0] + insets[1]) - m_offset.x,
        height - (insets[2] + insets[3]) - m_offset.y};
    pass.W = {-m_offset.x - insets[0], -m_offset.y - insets[2], -m_offset.x - insets[0] + width,
        -m_offset.y - insets[2] + height};
    const float margin = pass.margin;
    changedInPass = false;

    // Taken out of the members, so a request made while this pass runs is kept for the next one.
    std::optional<JumpRequest> J = std::exchange(pendingJump, std::nullopt);
    std::optional<JumpRequest> S = std::exchange(pendingScroll, std::nullopt);
    if (resetPending && !J && rangeStartCell >= 1)
        J = JumpRequest{int32_t(pass.rangeStart), JumpToStart};
    bool toEnd = false;
    if (J) {
        // Read before the clamp, which replaces EndIndex with an ordinary row number.
        toEnd = J->index == EndIndex;
        J->index = J->index <= 0 ? 0 : std::min(J->index, count - 1);
    }
    bool jumped = false;
    if (resetPending) {
        for (Cell& c : cells)
            pass.release(c);
        cells.clear();
        jumped = true;
        if (!J)
            J = JumpRequest{0, JumpToStart};
    } else if (!changes.isIdentity()) {
        std::vector<Cell> kept;
        kept.reserve(cells.size());
        // Cells of removed rows are released; the rest take their new index and keep item and
        // position, so the view does not jump.
        for (Cell& c : cells) {
            const int32_t mapped = changes.map(c.index);
            if (mapped < 0) {
                pass.release(c);
                continue;
            }
            c.index = mapped;
            if (c.attached)
                c.attached->setIndex(mapped);
            kept.push_back(c);
        }
        cells.swap(kept);
    }
    changes.reset();
    // Rows the model no longer has (it changed without telling) go too.
    while (!cells.empty() && cells.back().index >= count) {
        pass.release(cells.back());
        cells.pop_back();
    }
    if (orphaned)
        return;

    auto finishEmpty = [&] {
        // An empty rectangle at the present offset. While the offset stays the same, a later pass
        // without held cells puts row 0 at the visible start.
        contentRect = {-m_offset.x, -m_offset.y, -m_offset.x, -m_offset.y};
        atEnd = true;
        stopMoving();
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, v, v->m_atEnd.view(), true, 0);
        HandleBatch::setAndNotify(&batch, v, v->m_leadingIndex.view(), int32_t(-1), 0);
        v->refreshBars();
        boundsMayHaveChanged();
    };
    // Returns before resetPending is cleared, so after a reset the first rows to arrive are still
    // laid out from the start.
    if (count == 0) {
        for (Cell& c : cells)
            pass.release(c);
        cells.clear();
        finishEmpty();
        return;
    }

    resetPending = false;
    // Sizes are settled for all held cells first, since the average and the anchor's position
    // depend on them.
    for (Cell& c : cells) {
        if (pass.alignment == Fill)
            pass.setCrossSize(c.item, pass.w);
        pass.measure(c);
    }
    if (orphaned)
        return;
    pass.computeAverage();
    const double avg = pass.avg;
    const int64_t n = pass.n;
    const float spacing = pass.spacing;

    // Inserts a new cell into the held list in index order.
    auto insertHeld = [&](const Cell& cell) {
        auto at = std::lower_bound(
            cells.begin(), cells.end(), cell.index, [](const Cell& c, int32_t i) { return c.index < i; });
        cells.insert(at, cell);
    };

    // 8. The anchor.
    int32_t anchor = -1;
    if (J) {
        jumped = true;
        // -1 means the row is fully visible: it keeps its position but still serves as the anchor.
        int32_t mode = pass.decide(J->index, J->mode, cells);
        if (toEnd)
            mode = JumpToEnd;
        Cell* c = pass.findHeld(J->index);
        if (!c) {
            Cell created;
            if (!pass.create(J->index, true, created))
                return;
            insertHeld(created);
            // Looked up again, as the insertion may have moved the cells in memory.
            c = pass.findHeld(J->index);
        }
        if (mode != -1) {
            const float size = c->size;
            float position = 0;
            switch (mode) {
            case JumpToEnd:
                // In a view from 0 to 400 with margin 10, a last row of 50 is put at 340. A cell
                // longer than the view keeps its start visible, except in a jump to the end, where
                // its end matters.
                position = pass.vEnd() - size - (J->index == count - 1 ? margin : 0);
                if (!toEnd)
                    position = std::max(position, pass.vStart());
                break;
            case JumpToSmartScroll:
                KDebug() << "Internal error: ListView::fill() - Unexpected JumpToSmartScroll\n";
                [[fallthrough]];
            case JumpToCenter:
                position = pass.vStart() + std::max(0.0f, (pass.vEnd() - pass.vStart() - size) * 0.5f);
                break;
            default:
                position = pass.vStart() + (J->index == 0 ? margin : 0);
                break;
            }
            c->position = position;
        }
        anchor = J->index;
    } else {
        // The first cell on screen stays where it is and the others are laid out around it, so
        // size changes and wrong estimates before it do not move what the user sees.
        for (const Cell& c : cells) {
            if (c.visible && c.position < pass.vEnd() && c.position + c.size > pass.vStart()) {
                anchor = c.index;
                break;
            }
        }
        // No held cell is in view, as after a long scroll, so the row is estimated from the
        // content's start or the first held cell.
        if (anchor < 0) {
            int64_t a;
            double p;
            if (cells.empty()) {
                const double R = horizontal ? contentRect.x0 : contentRect.y0;
                a = clamp64(n * pass.fit(double(pass.vStart()) - R), 0, count - 1);
                p = (avg + spacing) * double(a / n) + R;
            } else {
                const Cell& F = cells.front();
                const double fEnd = double(F.position) + F.extent;
                if (pass.vStart() >= fEnd) {
                    // From row 0 at 0 with length 50, avg 50 and spacing 10, a one-column view
                    // starting at 1000 leaves 940, where 15 cells fit: row 15 is placed at 900.
                    a = clamp64(F.index + n * pass.fit(pass.vStart() - (fEnd + spacing)), 0, count - 1);
                    p = F.position;
                    if (a / n != F.index / n)
                        p += (avg + spacing) * double(a / n - F.index / n - 1) + F.extent + spacing;
                } else {
                    a = clamp64(F.index - n * pass.fit(double(F.position) - pass.vStart()), 0, count - 1);
                    p = F.position;
                    if (a / n != F.index / n)
                        p -= (avg + spacing) * double(F.index / n - a / n);
                }
            }
            Cell* c = pass.findHeld(int32_t(a));
            if (!c) {
                Cell created;
                if (!pass.create(int32_t(a), true, created))
                    return;
                insertHeld(created);
                c = pass.findHeld(int32_t(a));
            }
            c->position = float(p);
            anchor = int32_t(a);
        }
    }

    // 9. The anchor's grid row.
    building.clear();
    building.reserve(cells.size() + size_t(2 * n));
    {
        // Read first, because get takes the anchor out of the held list. The anchor is there in
        // both branches above.
        const float p = pass.findHeld(anchor)->position;
        // The first cell of the anchor's grid row: anchor 7 with three columns gives 6.
        const int64_t r = anchor - anchor % n;
        for (int64_t i = r; i < std::min<int64_t>(count, r + n); ++i) {
            Cell cell;
            if (!pass.get(int32_t(i), true, cell))
                break;
            cell.position = p;
            cell.extent = cell.size;
            building.push_back(cell);
        }
        pass.normalise(0, building.size());
    }
    if (orphaned)
        return;
    bool reachedEnd = false;
    if (!building.empty()) {
        // Fills toward the start until the list's edge, insets included, is covered or row 0 is
        // reached. Only after a jump may the content be moved to close a gap before row 0;
        // otherwise that would shift the view under the user.
        auto fillStart = [&] {
            while (pass.alive() && building.front().index != 0 && building.front().position > pass.wStart() + spacing) {
                if (!pass.prependRow(true))
                    break;
            }
            if (jumped && building.front().index == 0) {
                const float g = building.front().position - (pass.vStart() + margin);
                if (g > 0)
                    pass.shift(-g);
            }
        };
        // 10, 11, 12.
        fillStart();
        for (;;) {
            if (!pass.alive())
                break;
            const Cell& last = building.back();
            if (last.index == count - 1) {
                reachedEnd = true;
                break;
            }
            // Measured against W rather than V, so the area under the insets is filled as well.
            if (pass.wEnd() - spacing > last.position + last.extent) {
                if (!pass.appendRow(true))
                    break;
            } else {
                break;
            }
        }
        if (jumped && reachedEnd && pass.alive()) {
            const float g = pass.vEnd() - margin - (building.back().position + building.back().extent);
            if (g > 0) {
                // The jump left a gap after the last row: everything moves to the end and the
                // start is filled again. If all rows are shorter than the view, fillStart then
                // moves them back to the start.
                pass.shift(g);
                fillStart();
            }
        }
        // 13. Preloaded rows.
        for (int64_t i = 0; i < pass.preload && pass.alive() && building.front().index != 0; ++i) {
            // Each step adds a grid row, not a cell: with three columns, a hint of 2 makes up to 6
            // cells on this side. Passing false keeps them hidden.
            if (!pass.prependRow(false))
                break;
        }
        for (int64_t i = 0; i < pass.preload && pass.alive() && building.back().index != count - 1; ++i) {
            if (!pass.appendRow(false))
                break;
        }
        // 14, 15. The selected and the focused cell, placed by the average
        // of the cells measured so far.
        pass.computeAverage();
        // The selected row counts as visible, while the focused one below is held hidden, just so
        // that it does not lose its focus.
        if (pass.selected != -1 && pass.alive())
            pass.keep(pass.selected, true);
        if (pass.alive()) {
            if (Item* focus = v->focusItemWithin(true)) {
                // Climbs from the focused item to the list's direct child. Only cells left in the
                // old list are searched, since those already built need no keeping.
                Item* child = focus;
                while (child && child->container() != v)
                    child = child->container();
                for (const Cell& c : cells) {
                    if (child && c.item == child) {
                        pass.keep(c.index, false);
                        // Has to leave the loop here, as keep erases this very cell from the list
                        // being walked.
                        break;
                    }
                }
            }
        }
    }
    if (orphaned)
        return;
    // 16. The new list is held; what is left of the old one goes.
    for (Cell& c : cells)
        pass.release(c);
    cells.swap(building);
    building.clear();
    if (orphaned)
        return;
    if (cells.empty()) {
        finishEmpty();
        return;
    }
    // 17. Placing.
    for (Cell& c : cells)
        pass.place(c);
    if (orphaned)
        return;
    // 18-20. The content rectangle.
    int64_t b, e;
    // A range starting past the last row falls back to the last row.
    if (pass.rangeStart < count) {
        b = pass.rangeStart;
        e = pass.rangeStart + std::min<int64_t>(pass.rangeLength, int64_t(count) - 1 - pass.rangeStart);
    } else {
        b = e = count - 1;
    }
    // Needs the new cells in place and rowCount set, because rows that are not held get an
    // estimated rectangle from them.
    const KRect first = v->cellRectForIndex(int32_t(b), ContentCoordinates);
    const KRect last = v->cellRectForIndex(int32_t(e), ContentCoordinates);
    // The margin belongs to the true ends of the model, so a range that stops short of them gets
    // none.
    const float start = (horizontal ? first.x0 : first.y0) - (b == 0 ? margin : 0);
    const float end = (horizontal ? last.x1 : last.y1) + (e == count - 1 ? margin : 0);
    float cross = 0;
    // In this alignment the widest cell decides how far the content reaches across; in the others
    // the cross length stays 0.
    if (pass.alignment == LeftAndScroll) {
        for (const Cell& c : cells)
            cross = std::max(cross, 2 * pass.crossMargin + pass.crossSize(c.item));
    }
    contentRect = horizontal ? KRect(start, 0, end, cross) : KRect(0, start, cross, end);
    // 21, 22.
    const Cell& tail = cells.back();
    const double tailEnd = double(tail.position) + tail.extent;
    // The last row must be shown and end inside the view less the margin; nearlyEqual absorbs
    // rounding at the exact limit.
    atEnd = tail.index == count - 1 && tail.visible &&
        (tailEnd <= double(pass.vEnd()) - margin || nearlyEqual(tailEnd, double(pass.vEnd()) - margin));
    int32_t leading = cells.front().index;
    for (const Cell& c : cells) {
        if (c.visible) {
            leading = c.index;
            break;
        }
    }
    {
        // The batch has its own block, so it is finished before orphaned is read.
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, v, v->m_leadingIndex.view(), leading, 0);
        HandleBatch::setAndNotify(&batch, v, v->m_atEnd.view(), atEnd, 0);
    }
    if (orphaned)
        return;
    // 23. The scroll request.
    pass.computeAverage();
    if (S) {
        double position, size;
        const Cell* held = pass.findHeld(S->index);
        const double sp = finite(v->m_spacing.read(v));
        if (held) {
            position = held->position;
            size = held->size;
        } else {
            // The row is not held, so its place is estimated from the nearer end: with the last
            // held row 9 ending at 500, avg 50 and spacing 10, row 12 is expected at 2 * 60 + 500
            // + 10 = 630.
            const Cell& f = cells.front();
            const Cell& l = cells.back();
            if (S->index < f.index)
                position = (pass.avg + sp) * double(int64_t(S->index) - f.index) + f.position;
            else
                position = (pass.avg + sp) * double(int64_t(S->index) - l.index - 1) + l.position + l.size + sp;
            size = pass.avg;
        }
        const int32_t mode = pass.decide(S->index, S->mode, cells);
        if (mode != -1) {
            // The viewport's length from the list's size: from V's corners it
            // would carry the rounding of the offset.
            const double L = double(horizontal ? width - insets[0] - insets[1] : height - insets[2] - insets[3]);
            double t;
            switch (mode) {
            case JumpToStart:
                // t is an offset, so a content position enters with a minus sign. The first grid
                // row keeps its margin in view.
                t = S->index < n ? margin - position : -position;
                break;
            case JumpToEnd: {
                int64_t k = count % n;
                if (k == 0)
                    k = n;
                t = L - size - position;
                if (int64_t(S->index) >= int64_t(count) - 1 - k)
                    t -= margin;
                break;
            }
            case JumpToSmartScroll:
                KDebug() << "Internal error: ListView::fill() - Unexpected JumpToSmartScroll\n";
                [[fallthrough]];
            default:
                t = (L - size) * 0.5 - position;
                break;
            }
            const Bounds bounds = this->bounds();
            const float lo = horizontal ? bounds.min.x : bounds.min.y;
            const float hi = horizontal ? bounds.max.x : bounds.max.y;
            // The position may be an estimate, and without the clamp the animation could aim
            // beyond the content.
            const float target = std::min(std::max(float(t), lo), hi);
            const Vec2 goal = horizontal ? Vec2(target, 0) : Vec2(0, target);
            if (!nearlyEqual(goal.x, m_offset.x) || !nearlyEqual(goal.y, m_offset.y)) {
                // An animation already on its way to this target goes on;
                // one started again each pass would interrupt itself.
                const bool running = axisX.mode != AxisMotion::Idle || axisY.mode != AxisMotion::Idle;
                if (!running || !scrollGoal || scrollGoal->x != goal.x || scrollGoal->y != goal.y) {
                    scrollGoal = goal;
                    scrollTo(goal, true, nullptr);
                }
                // The request stays pending until the goal is reached. Each step of the animation
                // causes another pass, which computes the goal anew from rows measured meanwhile.
                if (!orphaned)
                    pendingScroll = S;
            }
        }
    }
    if (orphaned)
        return;
    v->refreshBars();
    boundsMayHaveChanged();
}

// --- ListViewBase ---

ListViewBase::ListViewBase()
{
    flags |= OffsetsChildContent | AcceptsTouch;
    // By default the content range reaches to the last row, and no row is selected until
    // initialize picks one.
    m_rangeLength.setDefault(this, EndIndex);
    m_selectedIndex.setDefault(this, -1);
    m_scrollable.setDefault(this, true);
    m_autoJumpToSelected.setDefault(this, true);
}

MetaObject* ListViewBase::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ListViewBase::staticMetaObject()
{
    return DesktopScrollBars::staticMetaObject();
}

// Creates the private part on first use. It answers null without a context or when that context is
// dying, so callers have to check. The destroy callback is registered first, since that is where
// the part is deleted.
ListViewBase::Private* ListViewBase::d()
{
    if (!m_d) {
        if (!context() || context()->isDying())
            return nullptr;
        registerDestroyCallback();
        m_d = new Private(this);
        m_d->observe(model());
    }
    return m_d;
}

SystemModel* ListViewBase::model()
{
    return SystemModel::fromObject(m_model.read(this));
}

void ListViewBase::modelChanged(void*, uint32_t)
{
    // A list follows a new model as a reset from it: its notifications
    // come from the model its rows are read from.
    if (!m_d)
        return;
    m_d->observe(model());
    m_d->modelReset();
}

// Offset and cell positions belong to the old axis, so both are given up and the list starts
// again.
void ListViewBase::orientationChanged()
{
    if (!m_d)
        return;
    m_d->m_offset = {0, 0};
    m_d->modelReset();
}

void ListViewBase::initialize()
{
    DesktopScrollBars::initialize();
    // Selects row 0 if the model has rows, which also runs the first layout; with an empty model
    // the polish below has to do it.
    if (Private* p = d())
        p->setSelectedIndex(0, false, false);
    // A row's creation may have destroyed the list.
    if (!m_d)
        return;
    polish();
}

void ListViewBase::polishCallback()
{
    layout();
    DesktopScrollBars::polishCallback();
}

// Ends the observation, then deletes the private part unless a pass or an Entry is still using it.
// In that case it is marked orphaned and left to the code still running.
void ListViewBase::destroyCallback()
{
    if (Private* p = std::exchange(m_d, nullptr)) {
        p->observe(nullptr);
        if (p->layoutRunning || p->entries > 0)
            p->orphaned = true;
        else
            delete p;
    }
    DesktopScrollBars::destroyCallback();
}

void ListViewBase::layout()
{
    Private* p = d();
    // Item changes made during a pass can ask for a layout again; a nested pass would rewrite the
    // cell lists in use.
    if (!p || p->layoutRunning)
        return;
    bool orphaned = false;
    {
        const Private::Entry entry(p);
        p->layoutRunning = true;
        p->fillImpl();
        p->layoutRunning = false;
        // Copied while the Entry still protects p; after this block p may be gone.
        orphaned = p->orphaned;
    }
    if (orphaned)
        return;
    GestureLanguage::emit(this, m_cellLayoutUpdated);
}

// Records the jump and cancels any movement and pending scroll. The upper limit is applied in the
// pass, as the model may change before then; a later jump replaces an earlier one.
void ListViewBase::jumpToIndex(int32_t index, int32_t mode)
{
    Private* p = d();
    if (!p)
        return;
    p->stopMoving();
    p->pendingScroll.reset();
    p->pendingJump = JumpRequest{std::max(index, 0), mode};
    polish();
}

// A pending jump is kept: the pass carries it out first and scrolls from there.
void ListViewBase::scrollToIndex(int32_t index, int32_t mode)
{
    Private* p = d();
    if (!p)
        return;
    p->pendingScroll = JumpRequest{std::max(index, 0), mode};
    polish();
}

void ListViewBase::select(int32_t index)
{
    if (Private* p = d())
        p->setSelectedIndex(index, false, true);
}

// Null both for a row that is not held and for one whose cell stayed empty.
Item* ListViewBase::cellItem(int32_t index) const
{
    if (!m_d)
        return nullptr;
    for (const Cell& c : m_d->cells) {
        if (c.index == index)
            return c.item;
    }
    return nullptr;
}

size_t ListViewBase::heldCellCount() const
{
    return m_d ? m_d->cells.size() : 0;
}

// The pointer goes into the cell list, so it must not be kept across a layout.
const ListViewBase::Cell* ListViewBase::heldCell(size_t i) const
{
    return m_d && i < m_d->cells.size() ? &m_d->cells[i] : nullptr;
}

// Answers for any row, held or not; the index is clamped to the rows of the latest pass, which the
// cells match, and not to the model's present count. Without cells the rectangle is empty.
KRect ListViewBase::cellRectForIndex(int32_t index, Coordinates coordinates)
{
    if (!m_d || m_d->cells.empty())
        return {};
    const std::vector<Cell>& cells = m_d->cells;
    const bool horizontal = orientation() == Horizontal;
    float insets[4];
    barInsets(insets);
    const int64_t n = std::max<int64_t>(columns(), 1);
    const float crossSpacing = std::max(finite(m_crossSpacing.read(this)), 0.0f);
    const float crossMargin = std::max(finite(m_crossMargin.read(this)), 0.0f);
    const float spacing = std::max(finite(m_spacing.read(this)), 0.0f);
    const float crossInsets = horizontal ? insets[2] + insets[3] : insets[0] + insets[1];
    const float available = finite(horizontal ? height() : width()) - 2 * crossMargin - crossInsets;
    float w = std::max(0.0f, (available - float(n - 1) * crossSpacing) / float(n));
    if (!std::isfinite(w))
        w = 0;
    const int64_t count = std::max<int64_t>(m_d->rowCount, 1);
    const int64_t i = clamp64(index, 0, count - 1);
    const int64_t c = i % n;
    const float crossStart = crossMargin + float(c) * (crossSpacing + w);
    double start = 0, size = 0;
    const Cell* heldCell = nullptr;
    for (const Cell& cell : cells) {
        if (cell.index == i) {
            heldCell = &cell;
            break;
        }
    }
    if (heldCell) {
        start = heldCell->position;
        size = std::trunc(double(heldCell->extent));
    } else {
        double sum = m_d->releasedSizeTotal;
        int64_t number = m_d->releasedCount;
        for (const Cell& cell : cells) {
            sum += cell.size;
            ++number;
        }
        const double avg = number > 0 ? sum / double(number) : 0;
        const double a = std::trunc(std::isfinite(avg) ? avg : 0);
        const Cell& first = cells.front();
        if (i < first.index) {
            // Counts back in grid rows from the first held one: in a list whose row 10 is at 600,
            // with avg 50 and spacing 10, row 7 is expected at 600 - 60 * 3 = 420.
            start =
                double(first.position) - (spacing + a) * double((first.index - first.index % n) - (i - c)) / double(n);
        } else {
            // The last held cell at or before the row, since kept cells can leave gaps in the
            // list. From row 9 at 500 with extent 50, row 12 comes out at 2 * 60 + 500 + 50 + 10 =
            // 680.
            const Cell* q = &first;
            for (const Cell& cell : cells) {
                if (cell.index <= i)
                    q = &cell;
            }
            const int64_t rows = ((i - c) - (q->index - q->index % n)) / n;
            start = (a + spacing) * double(rows - 1) + q->position + q->extent + spacing;
        }
        size = a;
    }
    start = std::trunc(start);
    // Kept below the largest float, about 3.4e38, so the conversion from double stays defined.
    const float s = float(std::clamp(start, -3.0e38, 3.0e38));
    const float e = float(std::clamp(start + size, -3.0e38, 3.0e38));
    KRect r = horizontal ? KRect(s, crossStart, e, crossStart + w) : KRect(crossStart, s, crossStart + w, e);
    if (coordinates == ListCoordinates) {
        const Vec2 t = childTranslation();
        r = {r.x0 + t.x, r.y0 + t.y, r.x1 + t.x, r.y1 + t.y};
    }
    return r;
}

// The reverse of cellRectForIndex: finds the nearest row for any point, even one outside the
// content. -1 means there are no cells to measure against.
int32_t ListViewBase::cellIndexForPoint(_Vector2<float> point, Coordinates coordinates)
{
    if (!m_d || m_d->cells.empty())
        return -1;
    const std::vector<Cell>& cells = m_d->cells;
    if (coordinates == ListCoordinates) {
        const Vec2 t = childTranslation();
        point = {point.x - t.x, point.y - t.y};
    }
    const bool horizontal = orientation() == Horizontal;
    const double m = horizontal ? point.x : point.y;
    const double x = horizontal ? point.y : point.x;
    float insets[4];
    barInsets(insets);
    const int64_t n = std::max<int64_t>(columns(), 1);
    const double spacing = std::max(finite(m_spacing.read(this)), 0.0f);
    const double crossSpacing = std::max(finite(m_crossSpacing.read(this)), 0.0f);
    const double crossMargin = std::max(finite(m_crossMargin.read(this)), 0.0f);
    const double crossInsets = horizontal ? insets[2] + insets[3] : insets[0] + insets[1];
    const double available = finite(horizontal ? height() : width()) - 2 * crossMargin - crossInsets;
    const double w = std::max(0.0, (available - double(n - 1) * crossSpacing) / double(n));
    const double half = spacing * 0.5;
    int64_t col = 0;
    const double columnStep = w + crossSpacing;
    // Shifting by half the spacing splits each gap in the middle: with w 100, crossSpacing 10 and
    // no margin, 104 belongs to the first column and 106 to the second. Points beside the columns
    // go to the nearest one.
    if (columnStep > 0)
        col = toInt64((x - (crossMargin - crossSpacing * 0.5)) / columnStep);
    col = clamp64(col, 0, n - 1);
    double sum = m_d->releasedSizeTotal;
    int64_t number = m_d->releasedCount;
    for (const Cell& cell : cells) {
        sum += cell.size;
        ++number;
    }
    double avg = number > 0 ? sum / double(number) : 0;
    if (!std::isfinite(avg))
        avg = 0;
    const Cell& F = cells.front();
    const Cell& L = cells.back();
    const double lEnd = double(L.position) + L.extent + half;
    int64_t r;
    if (m < double(F.position) - half) {
        // With row 10 at 600, avg 50 and spacing 10 in one column, point 500 gives 95 / 60,
        // rounded up to 2, so row 8.
        r = avg <= 0 ? F.index : F.index - n * toInt64(std::ceil((F.position - half - m) / (avg + spacing)));
    } else if (lEnd <= m || nearlyEqual(lEnd, m)) {
        // With row 9 ending at 550, lEnd is 555; point 700 lies 145 beyond it, two whole steps of
        // 60, so the row is 9 + 1 + 2 = 12.
        r = avg <= 0 ? L.index : L.index + n * (1 + toInt64((m - lEnd) / (avg + spacing)));
    } else {
        r = -1;
        for (const Cell& cell : cells) {
            // The first cell stands for its whole grid row, as the cells share position and
            // extent; half the spacing after it still belongs to it.
            if (cell.index % n == 0 && m < double(cell.position) + cell.extent + half) {
                r = cell.index;
                break;
            }
        }
        if (r < 0) {
            KDebug() << "Internal error: ListView::cellIndexForPoint() - Unreachable\n";
            return -1;
        }
    }
    const int64_t count = std::max<int64_t>(m_d->rowCount, 1);
    // Goes down to the start of the grid row. The second modulo keeps the remainder positive for
    // negative r: -2 with three columns gives -3, which is then clamped to 0.
    r = clamp64(r - ((r % n) + n) % n, 0, count - 1);
    return int32_t(clamp64(r + col, 0, count - 1));
}

void ListViewBase::barInsets(float out[4])
{
    float safe[4] = {0, 0, 0, 0};
    const int32_t style = contentInsetAdjustmentStyle();
    if (style == ScrollView::Always || style == ScrollView::OrientationAxes)
        safeAreaInsets(safe);
    // Takes the safe area only along the scrolling axis: a vertical list keeps top and bottom and
    // drops left and right.
    if (style == ScrollView::OrientationAxes) {
        const int32_t axes = orientation();
        if (!(axes & Horizontal))
            safe[0] = safe[1] = 0;
        if (!(axes & Vertical))
            safe[2] = safe[3] = 0;
    } else if (style != ScrollView::Always) {
        std::fill(safe, safe + 4, 0.0f);
    }
    for (int i = 0; i < 4; ++i)
        out[i] = finite(safe[i]) + finite(m_contentInsets[i].read(this));
}

_Vector2<float> ListViewBase::childTranslation()
{
    float insets[4];
    barInsets(insets);
    const Vec2 o = m_d ? m_d->m_offset : Vec2();
    // Snapped so that the children land on whole pixels; contentOffset still gives the exact
    // value.
    return {pixel(insets[0] + o.x), pixel(insets[2] + o.y)};
}

_Vector2<float> ListViewBase::childContentOffset()
{
    return childTranslation();
}

_Vector2<float> ListViewBase::contentOffset()
{
    return m_d ? m_d->m_offset : Vec2();
}

// Unlike the engine's setOffset this asks for a new pass even when the offset is unchanged.
// Without clamp the list may be placed outside its bounds, which stem from the latest pass.
void ListViewBase::setContentOffset(bool clamp, _Vector2<float> offset)
{
    Private* p = d();
    if (!p)
        return;
    Vec2 o{finite(offset.x), finite(offset.y)};
    if (clamp) {
        const Scrollable::Bounds b = p->bounds();
        o = {std::min(std::max(o.x, b.min.x), b.max.x), std::min(std::max(o.y, b.min.y), b.max.y)};
    }
    p->m_offset = o;
    polish();
    update();
}

KRect ListViewBase::contentRect(const KRect&)
{
    return m_d ? m_d->contentRect : KRect();
}

uint8_t ListViewBase::scrollFlags()
{
    return m_d ? m_d->flags() : 0;
}

int32_t ListViewBase::barKind()
{
    // Reads the view's own property; the private part's indicatorStyle answers none in the desktop
    // look, which would remove the bars as well.
    const int32_t style = indicatorStyle();
    if (style == Scrollable::NoIndicators || !scrollable())
        return 0;
    return style == Scrollable::ThinDesktopIndicators ? 2 : 1;
}

void ListViewBase::up(bool pageStep)
{
    const bool horizontal = orientation() == Horizontal;
    // Offsets grow toward the content's start. A page is 0.8 of the length, so at 500 it moves 400
    // and leaves 100 of the old view on screen.
    const float step = pageStep ? 0.8f * finite(horizontal ? width() : height()) : 40;
    const Vec2 o = contentOffset();
    setContentOffset(true, horizontal ? Vec2(o.x + step, 0) : Vec2(0, o.y + step));
}

void ListViewBase::down(bool pageStep)
{
    const bool horizontal = orientation() == Horizontal;
    const float step = pageStep ? 0.8f * finite(horizontal ? width() : height()) : 40;
    const Vec2 o = contentOffset();
    setContentOffset(true, horizontal ? Vec2(o.x - step, 0) : Vec2(0, o.y - step));
}

float ListViewBase::indicatorInset(int i)
{
    return indicatorInsetIsSet(i) ? finite(m_indicatorInsets[i].read(this)) : 0;
}

// Tells an inset set to 0 from one never set: a binding or the Assigned bit counts as set,
// whatever the value.
bool ListViewBase::indicatorInsetIsSet(int i)
{
    const CellView cell = m_indicatorInsets[i].view();
    return cell.hasBinding() || (cell.state && (*cell.state & HandleState::Assigned));
}

std::vector<GestureRecognizerRef> ListViewBase::touchGestures()
{
    std::vector<GestureRecognizerRef> list = DesktopScrollBars::touchGestures();
    // The scroll gesture goes into one list only: here for touch contexts, in wheelGestures for
    // desktop input.
    if (!isDesktopInput(this)) {
        if (Private* p = d()) {
            p->applyScrollingStyle();
            list.push_back(GestureRecognizerRef::adopt(p->createGesture(this)));
        }
    }
    return list;
}

std::vector<GestureRecognizerRef> ListViewBase::wheelGestures()
{
    std::vector<GestureRecognizerRef> list = DesktopScrollBars::wheelGestures();
    if (isDesktopInput(this)) {
        if (Private* p = d()) {
            p->applyScrollingStyle();
            list.push_back(GestureRecognizerRef::adopt(p->createGesture(this)));
        }
    }
    return list;
}

void ListViewBase::paintEnd(CanvasPaintController& controller)
{
    DesktopScrollBars::paintEnd(controller);
    if (m_d && m_d->shouldPaintIndicators())
        ScrollView::paintEnd<ListViewBase>(this, m_d, controller);
}

bool ListViewBase::navigateEvent(const NavigateEvent& event)
{
    if (DesktopScrollBars::navigateEvent(event))
        return true;
    const int32_t c = selectedIndex();
    if (c < 0)
        return false;
    const int64_t n = std::max<int64_t>(columns(), 1);
    SystemModel* m = model();
    const int64_t count = m ? std::max(m->count(), 0) : 0;
    // Adding 4 for a vertical list folds both layouts into one switch: direction 0 is a step
    // within the grid row in a horizontal list (case 0) and a whole grid row back in a vertical
    // one (case 4).
    const int g = orientation() == Horizontal ? event.direction : event.direction + 4;
    int64_t next = -1;
    switch (g) {
    case 0:
    case 6:
        // Steps within a grid row stop at its ends; with one column the remainder is 0 and no such
        // step is possible.
        if (c % n != 0)
            next = c - 1;
        break;
    case 1:
    case 7:
        if (c + 1 < count && c % n < n - 1)
            next = c + 1;
        break;
    case 3:
    case 5:
        // There must be a cell exactly one grid row on: with 10 rows in three columns, row 8 has
        // none, since 11 is past the end.
        if (c + n < count)
            next = c + n;
        break;
    case 2:
    case 4:
        if (c >= n)
            next = c - n;
        break;
    default:
        break;
    }
    // False at an edge reports the event as not handled.
    if (next < 0)
        return false;
    if (Private* p = d())
        p->setSelectedIndex(int32_t(next), false, true);
    return true;
}

void ListViewBase::sizeChanged(int axis)
{
    DesktopScrollBars::sizeChanged(axis);
    polish();
    refreshBars();
    if (m_d) {
        // atEnd still describes the layout before the resize, so a list that was at its end and is
        // locked to it stays there.
        if (m_d->atEnd && lockToEnd())
            jumpToEnd();
        m_d->boundsMayHaveChanged();
    }
}

Item* ListViewBase::preferredFocusDelegate()
{
    if (Item* item = DesktopScrollBars::preferredFocusDelegate())
        return item;
    const int32_t s = selectedIndex();
    // fillImpl keeps the selected row's cell, so its item can be found even while it is scrolled
    // out of view.
    return s >= 0 ? cellItem(s) : nullptr;
}

size_t ListViewBase::runTimeWord()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(ListViewBase, m_d);
#pragma GCC diagnostic pop
}
