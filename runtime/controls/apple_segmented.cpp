/*
 * Keeps the segment list, selection, label documents, thumb and separators of a segmented control
 * in step. Changes to the list, a label or the size go through invalidateLayout, which sets the
 * implicit size at once and leaves the label documents to ensureLayout, run before painting. A
 * selection written from outside jumps to its end state through selectionChanged, while moveThumb
 * animates and writes the selection with a flag that keeps it from being handled twice. Style 0
 * shows the selection with a thumb and separators, the other styles with highlights. Control and
 * segment keep lists of each other, so whichever ends first can unlink itself.
 */
#include "runtime/controls/apple_segmented.h"

#include "core/log/kdebug.h"
#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "runtime/controls/apple_segmented_gesture.h"
#include "runtime/input/input_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

using PropertyData = MetaObject::PropertyData;
using InputLanguage::methodRecord;

namespace {

constexpr float DefaultSize = 13;

// A size that is not a finite positive number lays out as the default.
float usableSize(float size)
{
    return std::isfinite(size) && size > 0 ? size : DefaultSize;
}

AppleSegmentedSegment* asSegment(Object* object)
{
    return static_cast<AppleSegmentedSegment*>(Object::castTo(object, AppleSegmentedSegment::staticMetaObject()));
}

// Tells a value that was set on the cell from one that only comes from a default; styleChanged
// uses it to leave assigned colours alone.
template <class Cell>
bool wasAssigned(Cell& cell)
{
    const CellView view = cell.view();
    return view.state && (*view.state & HandleState::Assigned);
}

// The document starts empty and on one line; the wrap width the caller sets next is where a long
// label is cut with an ellipsis.
std::unique_ptr<TextDocument> newLabelDocument(const TextFont& font)
{
    auto document = std::make_unique<TextDocument>(KString(), font);
    document->setWrapMode(TextDocument::SingleLine);
    document->setTruncateMode(TextDocument::ElideEnd);
    return document;
}

// The first argument word holds the object pointer itself. asSegment casts it by its meta object,
// and a call without arguments does nothing.
void callAddSegment(AppleSegmented* self, Ruda::VM::JSContext* call)
{
    if (call && call->arguments && call->argumentCount >= 1)
        self->addSegment(asSegment(reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0]))));
}

void callRemoveSegment(AppleSegmented* self, Ruda::VM::JSContext* call)
{
    if (call && call->arguments && call->argumentCount >= 1)
        self->removeSegment(asSegment(reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0]))));
}

// The dispatcher is registered on the first call and its id reused from then on.
uint32_t segmentListOps()
{
    // A list of objects reads as an array.
    static const uint32_t ops = HandleOps::registerDispatcher(
        &declaredMemberDispatch<&Ruda::VM::listDispatch<Object*, 0>>, Ruda::idOf(Ruda::ValueType::Array));
    return ops;
}

} // namespace

// Builds the property tables of both classes; each function is handed to rowMetaObject by the
// staticMetaObject of its class.
struct AppleSegmentedMembers {
    static void segment(MetaObject* m)
    {
        using S = AppleSegmentedSegment;
        NativeMembers::Members<S> members(m);
        members.cell("label", &S::m_label, MemberFlag::ValueProperty | MemberFlag::DesignerSimple);
        members.cell("visible", &S::m_visible, MemberFlag::ValueProperty);
        members.cell("$silhouette", &S::m_silhouette, MemberFlag::ValueProperty | MemberFlag::DesignerSimple);
    }
    static void control(MetaObject* m)
    {
        using A = AppleSegmented;
        NativeMembers::Members<A> members(m);
        const uint64_t segmentType = NativeMembers::objectTypeWordOf(AppleSegmentedSegment::staticMetaObject());
        members.cell("$tint", &A::m_tint, MemberFlag::ValueProperty | MemberFlag::DesignerSimple);
        members.cell("$labelColor", &A::m_labelColor, MemberFlag::ValueProperty | MemberFlag::DesignerSimple);
        members.cell("$backgroundColor", &A::m_backgroundColor, MemberFlag::ValueProperty | MemberFlag::DesignerSimple);
        members.cell(
            "$font", &A::m_font, MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintFontFamily);
        members.cell(
            "$size", &A::m_size, MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintMinimumZero);
        members.cell("$style", &A::m_style, MemberFlag::ValueProperty | MemberFlag::DesignerSimple);
        members.cell("$selected", &A::m_selected, MemberFlag::ValueProperty);
        m->addProperty(KString::fromLiteral("$segments"),
            NativeMembers::cell(NativeMembers::offsetIn(&A::m_segments), segmentListOps(), segmentType,
                MemberFlag::List | MemberFlag::ListGroup | MemberFlag::Parenting | MemberFlag::ObjectValue |
                    MemberFlag::ReadOnly));
        // Has to follow the addProperty above, since the index is read straight from the property
        // found by name.
        m->setDefaultPropertyIndex(m->findProperty(KString::fromLiteral("$segments"))->index);
        m->addProperty(KString::fromLiteral("$addSegment"),
            methodRecord(NativeMethod<&callAddSegment>::dispatcherId(), 0, 1, {{"segment", segmentType}}));
        m->addProperty(KString::fromLiteral("$removeSegment"),
            methodRecord(NativeMethod<&callRemoveSegment>::dispatcherId(), 0, 1, {{"segment", segmentType}}));
    }
};

// --- the segment ---

AppleSegmentedSegment::Private::Private() = default;
AppleSegmentedSegment::Private::~Private() = default;

// Run when a control ends: these values were given that control to repaint as they change, so none
// may run on after it.
void AppleSegmentedSegment::Private::stopTweens()
{
    highlight.stop();
    separator.stop();
    labelScale.stop();
}

AppleSegmentedSegment::AppleSegmentedSegment() = default;

MetaObject* AppleSegmentedSegment::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleSegmentedSegment::staticMetaObject()
{
    return rowMetaObject<AppleSegmentedSegment>(&AppleSegmentedMembers::segment);
}

void AppleSegmentedSegment::destroyCallback()
{
    // The controls that know this segment forget it; its tweens go with it.
    const std::vector<AppleSegmented*> trackers = std::move(m_trackers);
    for (AppleSegmented* control : trackers)
        std::erase(control->m_tracked, this);
    m_owner = nullptr;
    m_private.reset();
}

// Makes the state on first use. Code that must not create one, such as finishAnimations, asks
// existingPrivate and tests for null.
AppleSegmentedSegment::Private* AppleSegmentedSegment::privateState()
{
    if (!m_private)
        m_private = std::make_unique<Private>();
    return m_private.get();
}

// The label feeds both the control's implicit width and its text document, so the whole layout is
// invalidated; a segment without an owner has nothing to refresh.
void AppleSegmentedSegment::labelChanged(void*, uint32_t)
{
    if (m_owner)
        m_owner->invalidateLayout();
}

// The silhouette plays no part in the implicit size or the label documents, so a repaint is
// enough.
void AppleSegmentedSegment::silhouetteChanged(void*, uint32_t)
{
    if (m_owner)
        m_owner->update(Item::UpdateRepaint);
}

// --- the control ---

AppleSegmented::AppleSegmented()
{
    flags |= PaintsOwnContent | NeedsOpacityGroup | AcceptsTouch;
}

MetaObject* AppleSegmented::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleSegmented::staticMetaObject()
{
    return rowMetaObject<AppleSegmented>(&AppleSegmentedMembers::control);
}

void AppleSegmented::destroyCallback()
{
    // Segments outlive their control (scripts and segmented views hold
    // them): they lose their owner, and no tween of theirs repaints this
    // control any more.
    m_thumb.reset();
    const std::vector<AppleSegmentedSegment*> tracked = std::move(m_tracked);
    for (AppleSegmentedSegment* segment : tracked) {
        std::erase(segment->m_trackers, this);
        // A tracked segment may no longer belong here: takeSegment clears the owner but keeps the
        // tracking link, and another control may have taken the segment since. The owner is
        // therefore cleared only where it is still this control.
        if (segment->m_owner == this)
            segment->m_owner = nullptr;
        if (AppleSegmentedSegment::Private* state = segment->existingPrivate())
            state->stopTweens();
    }
    Item::destroyCallback();
}

void AppleSegmented::track(AppleSegmentedSegment* segment)
{
    // From the first link on, either side's end must unlink the other (the
    // contexts are known only once the objects are placed).
    registerDestroyCallback();
    segment->registerDestroyCallback();
    // stateOf comes through here on each call, so a known segment must not be added again. The two
    // lists mirror each other, with one entry on each side for a link.
    if (std::find(m_tracked.begin(), m_tracked.end(), segment) != m_tracked.end())
        return;
    m_tracked.push_back(segment);
    segment->m_trackers.push_back(this);
}

void AppleSegmented::untrack(AppleSegmentedSegment* segment)
{
    std::erase(m_tracked, segment);
    std::erase(segment->m_trackers, this);
}

// Links before handing out the state, because callers go on to start tweens in it that repaint
// this control. Gives null for a null segment, which lets callers pass the result of
// segmentAtIndex directly.
AppleSegmentedSegment::Private* AppleSegmented::stateOf(AppleSegmentedSegment* segment)
{
    if (!segment)
        return nullptr;
    track(segment);
    return segment->privateState();
}

// which is 0 for the tint, 1 for the label and 2 for the background, as colorRead numbers them; a
// value out of that range takes the first palette entry.
Color AppleSegmented::defaultColor(int which, uint32_t style)
{
    if (style == 1)
        return which == 0 ? Color(0) : Color::fromArgb(0);
    static const int palette[3] = {66, 46, 52};
    return Color::fromPalette(palette[which < 0 || which > 2 ? 0 : which]);
}

// One reader serves three cells and tells them apart by address: a read of m_labelColor gives
// which = 1, so palette entry 46 in style 0.
void AppleSegmented::colorRead(void* cell, Color* out, uint32_t)
{
    const int which = cell == &m_tint ? 0 : cell == &m_labelColor ? 1 : 2;
    *out = defaultColor(which, style());
}

// Colours that were assigned keep their value and the others move to the new style's defaults.
// Clearing m_stylePrepared makes the next layout pass reset the highlights for the new style.
void AppleSegmented::styleChanged(void*, uint32_t)
{
    m_stylePrepared = false;
    const uint32_t s = style();
    if (!wasAssigned(m_tint))
        m_tint.setDefault(this, defaultColor(0, s));
    if (!wasAssigned(m_labelColor))
        m_labelColor.setDefault(this, defaultColor(1, s));
    if (!wasAssigned(m_backgroundColor))
        m_backgroundColor.setDefault(this, defaultColor(2, s));
    // touchGestures picks the recognizer class by style, so one made for the old style is
    // cancelled. It is moved out of the thumb first, so the thumb no longer holds it while its
    // state changes.
    if (m_thumb && m_thumb->liveGesture) {
        GestureRecognizerRef gesture = std::move(m_thumb->liveGesture);
        if (auto* own = dynamic_cast<Gesture*>(gesture.get())) {
            own->detach();
            own->setState(GestureRecognizer::Cancelled);
        }
    }
}

// Flag 1 marks a write from writeOwnSelection. moveThumb has just started its slide when it
// writes, and handling that write like an outside one would finish the slide at once and jump the
// thumb.
void AppleSegmented::selectedChanged(void*, uint32_t writeFlags)
{
    if (writeFlags & 1)
        return; // the control's own write
    selectionChanged();
}

void AppleSegmented::writeOwnSelection(int32_t d)
{
    m_selected.write(this, d, 1);
}

// --- segment list ---

int32_t AppleSegmented::segmentCount()
{
    return m_segments.count(this);
}

// An index out of range gives null, so a selection of -1 can be passed in without a test.
AppleSegmentedSegment* AppleSegmented::segmentAtIndex(int32_t index)
{
    if (index < 0 || index >= segmentCount())
        return nullptr;
    return asSegment(m_segments.at(this, index));
}

int32_t AppleSegmented::indexOfSegment(AppleSegmentedSegment* segment)
{
    // Another owner rules the segment out without a search; a segment with no owner is still
    // looked for.
    if (!segment || (segment->m_owner && segment->m_owner != this))
        return -1;
    const int32_t n = segmentCount();
    for (int32_t i = 0; i < n; ++i) {
        if (m_segments.at(this, i) == segment)
            return i;
    }
    return -1;
}

// Adding a segment already owned here changes nothing, not even its place. One owned elsewhere
// leaves through removeSegment, which also corrects the selected index of its old control;
// insertSegment alone doesn't do that.
void AppleSegmented::addSegment(AppleSegmentedSegment* segment)
{
    if (!segment || segment->m_owner == this)
        return;
    if (segment->m_owner)
        segment->m_owner->removeSegment(segment);
    insertSegment(segment);
}

// Appends at the end. A segment still owned by a control is first taken out of that control's
// list, and the old control refreshes its layout and thumb with its selected index unchanged.
void AppleSegmented::insertSegment(AppleSegmentedSegment* segment)
{
    if (!segment)
        return;
    if (AppleSegmented* previous = segment->m_owner) {
        const int32_t n = previous->segmentCount();
        for (int32_t i = 0; i < n; ++i) {
            if (previous->m_segments.at(previous, i) == segment) {
                previous->m_segments.removeAt(previous, i);
                break;
            }
        }
        previous->invalidateLayout();
        previous->selectionChanged();
    }
    Object* o = segment;
    m_segments.insert(this, segmentCount(), &o, 1, 0);
    segment->m_owner = this;
    track(segment);
    invalidateLayout();
    selectionChanged();
}

void AppleSegmented::removeSegment(AppleSegmentedSegment* segment)
{
    const int32_t i = indexOfSegment(segment);
    if (i < 0)
        return;
    // Read before the list shrinks, to compare positions in the same list. With 2 selected,
    // removing segment 0 selects 1, removing segment 2 selects -1, and removing segment 3 leaves
    // 2.
    const int32_t k = selected();
    takeSegment(segment);
    if (i < k)
        setSelected(k - 1);
    else if (i == k)
        setSelected(-1);
}

// Leaves the selected index as it is, for removeSegment to correct. The refresh here therefore
// runs with the old index on the shorter list, and a corrected index runs it again.
void AppleSegmented::takeSegment(AppleSegmentedSegment* segment)
{
    if (!segment)
        return;
    const int32_t n = segmentCount();
    for (int32_t i = 0; i < n; ++i) {
        if (m_segments.at(this, i) != segment)
            continue;
        if (segment->m_owner == this)
            segment->m_owner = nullptr;
        m_segments.removeAt(this, i);
        invalidateLayout();
        selectionChanged();
        return;
    }
}

// Other controls give up their segments before this list is cleared and refilled in the given
// order, with null entries skipped. The selected index is kept as a number, so it names whatever
// segment now stands at that place.
void AppleSegmented::setSegments(const std::vector<AppleSegmentedSegment*>& segments)
{
    for (AppleSegmentedSegment* s : segments) {
        if (s && s->m_owner && s->m_owner != this)
            s->m_owner->takeSegment(s);
    }
    m_segments.clear(this, 0);
    for (AppleSegmentedSegment* s : segments) {
        if (!s)
            continue;
        Object* o = s;
        m_segments.insert(this, segmentCount(), &o, 1, 0);
        s->m_owner = this;
        track(s);
    }
    invalidateLayout();
}

// --- visible segments and cells ---

int32_t AppleSegmented::visibleCount()
{
    int32_t count = 0;
    const int32_t n = segmentCount();
    for (int32_t i = 0; i < n; ++i) {
        if (AppleSegmentedSegment* s = segmentAtIndex(i); s && s->isVisible())
            ++count;
    }
    return count;
}

// Turns a cell number into a list index. The selection and the separators count all segments,
// while cells and the thumb count visible ones. For A, a hidden B and C, nthVisible(1) is 2 and
// visibleIndexOf(2) is 1.
int32_t AppleSegmented::nthVisible(int32_t k)
{
    if (k < 0)
        return -1;
    const int32_t n = segmentCount();
    for (int32_t i = 0; i < n; ++i) {
        // k is counted down only for visible segments, as the tests before it stop the expression
        // for the others.
        if (AppleSegmentedSegment* s = segmentAtIndex(i); s && s->isVisible() && k-- == 0)
            return i;
    }
    return -1;
}

// Gives -1 for a hidden segment as well as for an index out of range, so the thumb's position is
// -1 when nothing visible is selected.
int32_t AppleSegmented::visibleIndexOf(int32_t index)
{
    AppleSegmentedSegment* target = segmentAtIndex(index);
    if (!target || !target->isVisible())
        return -1;
    int32_t before = 0;
    for (int32_t i = 0; i < index; ++i) {
        if (AppleSegmentedSegment* s = segmentAtIndex(i); s && s->isVisible())
            ++before;
    }
    return before;
}

int32_t AppleSegmented::nextVisible(int32_t index)
{
    const int32_t n = segmentCount();
    // Starts at 0 for any negative index, so -1 finds the first visible segment.
    for (int32_t i = std::max(index + 1, 0); i < n; ++i) {
        if (AppleSegmentedSegment* s = segmentAtIndex(i); s && s->isVisible())
            return i;
    }
    return -1;
}

// k counts visible cells and may be fractional, which gives a place between two cells. Style 0 has
// margins of 2 and gaps of 5: with a width of 200 and 3 cells, c is (200 - 4 - 10) / 3 = 62, the
// cells start at 2, 69 and 136, and the last ends at 198.
KRect AppleSegmented::cellRect(float k)
{
    const float w = width(), h = height();
    const int32_t n = visibleCount();
    if (n <= 0)
        return {};
    if (style() == 0) {
        const float c = (w - 4 - 5 * float(std::max(n - 1, 0))) / float(n);
        const float left = 2 + k * (c + 5);
        return {left, 2, left + c, h - 2};
    }
    const float c = w / float(n);
    return {k * c, 0, k * c + c, h};
}

AppleSegmentedSegment* AppleSegmented::segmentAt(float x)
{
    const int32_t n = visibleCount();
    const float w = width();
    // A width of 0, below 0 or not a number names no cell.
    if (n <= 0 || !(w > 0) || !std::isfinite(w) || std::isnan(x))
        return nullptr;
    // Splits the width into equal shares instead of using cellRect, so margins and gaps belong to
    // a cell too. With a width of 300 and 3 cells, x = 150 gives 1.5 and so cell 1; x = 300 gives
    // 3, which the next line brings back to 2.
    const float f = std::clamp(x, 0.0f, w) / w * float(n);
    const int32_t k = std::min(int32_t(f), n - 1);
    return segmentAtIndex(nthVisible(k));
}

// Centres the label in its cell: a text 30 wide in a cell 62 wide starts 16 from the cell's left,
// plus the layout's own x0. The layout is brought up to date first, since the documents are made
// there. A hidden segment, or one without a document yet, gives (0, 0).
_Vector2<float> AppleSegmented::labelPosition(AppleSegmentedSegment* segment)
{
    ensureLayout();
    const int32_t index = indexOfSegment(segment);
    const int32_t v = visibleIndexOf(index);
    if (v < 0)
        return {0, 0};
    AppleSegmentedSegment::Private* state = stateOf(segment);
    TextDocument* layout = index == selected() ? boldLabel(state) : state->text.get();
    if (!layout)
        return {0, 0};
    const KRect b = layout->layoutRect();
    const KRect cell = cellRect(float(v));
    return {cell.x0 + (cell.width() - b.width()) * 0.5f + b.x0, cell.y0 + (cell.height() - b.height()) * 0.5f + b.y0};
}

// --- label layout ---

TextFont AppleSegmented::labelFont()
{
    KString name = font();
    if (name.isEmpty())
        name = KString::fromLiteral("San Francisco");
    return TextFont::lookup(name, usableSize(size()));
}

// The medium face stands in only for the selected segment, outside style 1 and with San Francisco
// as the font; another font is used unchanged.
TextFont AppleSegmented::labelFontFor(AppleSegmentedSegment* segment)
{
    TextFont normal = labelFont();
    if (style() == 1 || normal.fontName() != KString::fromLiteral("San Francisco"))
        return normal;
    if (segment && indexOfSegment(segment) == selected())
        return TextFont::lookup(KString::fromLiteral("San Francisco Medium"), usableSize(size()));
    return normal;
}

// The label documents wait for the next ensureLayout, but the implicit size is set now. That works
// on an invalid layout because implicitSize measures with documents of its own.
void AppleSegmented::invalidateLayout()
{
    update();
    m_layoutValid = false;
    setImplicitSize(implicitSize(0), implicitSize(1));
}

// Used by the styles without a thumb. In style 0 ensureLayout sets all highlights to 1 instead.
void AppleSegmented::setHighlights()
{
    const int32_t k = selected();
    const int32_t n = segmentCount();
    for (int32_t i = 0; i < n; ++i) {
        if (AppleSegmentedSegment::Private* state = stateOf(segmentAtIndex(i)))
            state->highlight.set(i == k ? 1 : 0, this);
    }
}

void AppleSegmented::ensureLayout()
{
    if (m_layoutValid)
        return;
    // Set before the work, so that a call arriving during it returns at once.
    m_layoutValid = true;
    const uint32_t s = style();
    const int32_t count = segmentCount();
    // Runs once after a style change, not on each layout. Running tweens are finished first, so
    // that none carries a value of the old style past the new ones.
    if (!m_stylePrepared) {
        m_stylePrepared = true;
        finishAnimations();
        if (s == 1) {
            setHighlights();
        } else if (s == 0) {
            for (int32_t i = 0; i < count; ++i) {
                if (AppleSegmentedSegment::Private* state = stateOf(segmentAtIndex(i))) {
                    state->highlight.set(1, this);
                    state->labelScale.set(1, this);
                }
            }
        }
    }
    const int32_t n = visibleCount();
    const float c0 = n > 0 ? width() / float(n) : 0;
    // The list or the visible cells may have changed, so the thumb is put on its cell again
    // without animation and without writing the selection.
    if (s == 0)
        jumpThumb(selected(), false);
    // Also true for a NaN and when nothing is visible. Existing documents stay as they are; a
    // later change of size invalidates the layout and comes here again.
    if (!(c0 > 16))
        return;
    const TextFont f = labelFont();
    for (int32_t i = 0; i < count; ++i) {
        AppleSegmentedSegment* segment = segmentAtIndex(i);
        if (!segment || !segment->isVisible())
            continue;
        AppleSegmentedSegment::Private* state = stateOf(segment);
        if (!state->text)
            state->text = newLabelDocument(f);
        else
            state->text->setFont(f);
        // 16 of each share is kept free around the text: a width of 200 with 4 visible segments
        // leaves 34 for a label.
        state->text->setWrapWidth(c0 - 16);
        // The bold copy has the old text, font and width; boldLabel makes it anew from this
        // document when it is next asked for.
        state->boldText.reset();
        const KString label = segment->label();
        if (state->text->text() != label)
            state->text->setText(label);
    }
}

// Makes the medium copy on demand, in style 0 and for San Francisco only, with the size, width and
// text of the normal document. Otherwise the normal document is returned, which is null before a
// layout has made it.
TextDocument* AppleSegmented::boldLabel(AppleSegmentedSegment::Private* state)
{
    if (!state)
        return nullptr;
    if (style() == 0 && !state->boldText && state->text &&
        state->text->font().fontName() == KString::fromLiteral("San Francisco")) {
        const TextFont bold = TextFont::lookup(KString::fromLiteral("San Francisco Medium"), state->text->font().size);
        state->boldText = newLabelDocument(bold);
        state->boldText->setWrapWidth(state->text->wrapWidth());
        state->boldText->setText(state->text->text());
    }
    return state->boldText ? state->boldText.get() : state->text.get();
}

// The first visible label stands for the height of them all, as they share a font. The width limit
// is the one ensureLayout uses to decide whether to lay labels out.
bool AppleSegmented::labelsFit()
{
    const int32_t n = visibleCount();
    if (n <= 0)
        return false;
    AppleSegmentedSegment::Private* first = stateOf(segmentAtIndex(nthVisible(0)));
    const float textHeight = first && first->text ? first->text->layoutRect().height() : 0;
    if (height() < textHeight + 2)
        return false;
    return width() / float(n) > 16;
}

float AppleSegmented::implicitSize(int axis)
{
    const uint32_t s = style();
    const TextFont f = labelFont();
    if (axis == 1) {
        // The height depends on the font and style alone, so it stays the same whatever the labels
        // say.
        TextDocument empty(KString(), f);
        return empty.layoutRect().height() + (s == 0 ? 16 : 13);
    }
    if (axis != 0)
        return 0;
    const int32_t n = visibleCount();
    if (n <= 0)
        return 8;
    float widest = 0;
    const int32_t count = segmentCount();
    for (int32_t i = 0; i < count; ++i) {
        AppleSegmentedSegment* segment = segmentAtIndex(i);
        if (!segment || !segment->isVisible())
            continue;
        TextDocument measure(segment->label(), f);
        widest = std::max(widest, measure.layoutRect().width());
    }
    const float m = s == 0 ? std::floor(widest) : std::ceil(widest);
    // 5n - 1 is the margins of 4 plus n - 1 gaps of 5, matching cellRect. In style 0, 3 labels
    // with a widest of 30.6 give 3 x 46 + 14 = 152, from which cellRect gets cells of 46 again.
    return float(n) * (m + 16) + (s == 0 ? float(5 * n - 1) : 0);
}

// --- selection, thumb and separators ---

AppleSegmented::Thumb* AppleSegmented::thumb()
{
    if (!m_thumb) {
        // The thumb is freed in destroyCallback, so that must be registered before one exists.
        registerDestroyCallback();
        m_thumb = std::make_unique<Thumb>();
        // Starts on the selected cell, so that the first slide leaves from there.
        m_thumb->position.set(float(visibleIndexOf(selected())), nullptr);
    }
    return m_thumb.get();
}

// Ends the tweens of the thumb's position, the highlights and the separators; the thumb's scale
// and the label scales are left alone. Segments without a state are passed over and get none.
void AppleSegmented::finishAnimations()
{
    if (m_thumb)
        m_thumb->position.finish();
    const int32_t n = segmentCount();
    for (int32_t i = 0; i < n; ++i) {
        AppleSegmentedSegment* segment = segmentAtIndex(i);
        if (AppleSegmentedSegment::Private* state = segment ? segment->existingPrivate() : nullptr) {
            state->highlight.finish();
            state->separator.finish();
        }
    }
}

// For changes not made by the control's own gesture path: tweens are finished first, then the new
// state is set without animation.
void AppleSegmented::selectionChanged()
{
    finishAnimations();
    if (style() == 0)
        jumpThumb(selected(), false);
    else
        setHighlights();
}

// The target for the separator after segment i: 0 hides it, 1 shows it. Both neighbours of the
// selection lose theirs: with 4 visible segments and d = 2, the targets are 1, 0, 0, 0. Hidden
// segments in between are skipped through nextVisible.
float AppleSegmented::separatorTarget(int32_t i, int32_t d, int32_t m)
{
    if (i == m - 1)
        return 0;
    // Has to come before the test below, because nextVisible also gives -1 when no visible segment
    // follows.
    if (d == -1)
        return 1;
    if (i == d || nextVisible(i) == d)
        return 0;
    return 1;
}

// Slides the thumb to list index d and fades the separators to match, whereas a hidden segment's
// separator goes to 0 at once. Without commit the selection keeps its value while the thumb moves.
void AppleSegmented::moveThumb(int32_t d, bool commit)
{
    Thumb* t = thumb();
    t->position.animate(float(visibleIndexOf(d)), AnimatedFloat::curve(AnimatedFloat::ThumbSlide), this);
    const int32_t m = segmentCount();
    for (int32_t i = 0; i < m; ++i) {
        AppleSegmentedSegment* segment = segmentAtIndex(i);
        AppleSegmentedSegment::Private* state = stateOf(segment);
        if (!state)
            continue;
        if (segment->isVisible())
            state->separator.animate(
                separatorTarget(i, d, m), AnimatedFloat::curve(AnimatedFloat::SeparatorFade), this);
        else
            state->separator.set(0, this);
    }
    if (commit)
        writeOwnSelection(d);
    update();
}

void AppleSegmented::jumpThumb(int32_t d, bool commit)
{
    // A thumb not made yet is not made here; thumb() will place it by the selection when it is
    // first needed.
    if (m_thumb) {
        m_thumb->position.set(float(visibleIndexOf(d)), this);
        m_thumb->scale.set(1, this);
    }
    const int32_t m = segmentCount();
    for (int32_t i = 0; i < m; ++i) {
        AppleSegmentedSegment* segment = segmentAtIndex(i);
        if (AppleSegmentedSegment::Private* state = stateOf(segment))
            state->separator.set(segment->isVisible() ? separatorTarget(i, d, m) : 0, this);
    }
    if (commit)
        writeOwnSelection(d);
    update();
}

// --- Item ---

std::vector<GestureRecognizerRef> AppleSegmented::touchGestures()
{
    std::vector<GestureRecognizerRef> gestures = Item::touchGestures();
    GestureRecognizerRef gesture = style() != 0 ? GestureRecognizerRef::adopt(new GestureIOS12(this))
                                                : GestureRecognizerRef::adopt(new GestureIOS13(this));
    // Kept so that styleChanged can find the recognizer and cancel it.
    thumb()->liveGesture = gesture;
    gestures.push_back(std::move(gesture));
    return gestures;
}

// Wrap widths and cells follow from the size, so the documents have to be laid out again.
void AppleSegmented::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    invalidateLayout();
}

void AppleSegmented::paint(const CanvasPainter& painter)
{
    // The negated tests turn away a NaN size as well as zero and negative ones.
    if (!(width() > 0) || !(height() > 0))
        return;
    ensureLayout();
    if (style() == 0)
        paintIOS13(painter);
    else
        paintIOS12(painter);
}
