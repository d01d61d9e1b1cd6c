/*
 * Runs an editable text field on top of Text: caret blinking, selection, scrolling, margins,
 * validation and the accepted event. TextEdit holds the script-visible properties, while
 * TextEditPrivate keeps the working state (insets, scroll offset, focus, caret timing, active
 * validator) and receives the document's change callbacks. Focus drives most of it:
 * activeFocusChanged() starts or stops the caret, opens or commits the validator and lays
 * truncated text out again. Each offset change goes through setOffset(), which keeps the stored
 * pair and the published properties in step. The part is made lazily, so code that must not create
 * it goes through existingPrivate() or tests m_dptr.
 */
#include "runtime/items/text_edit.h"

#include "core/geometry/rect.h"
#include "core/log/kdebug.h"
#include "core/text/text_cursor.h"
#include "core/text/text_document.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/items/text_edit_private.h"
#include "runtime/items/text_edit_validator.h"
#include "runtime/paint/frame_clock.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Replaces NaN and both infinities by 0, so that a margin, item size or caret coordinate that is
// not a number cannot spread into insets and offsets.
float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0;
}

// A NaN fails both comparisons and comes back unchanged; setOffset() then drops it with its finite
// check.
float clampInto(float v, float lo, float hi)
{
    if (v <= lo)
        return lo;
    if (v >= hi)
        return hi;
    return v;
}

// Callers test the result and do nothing when it is null.
TextEdit* fieldOf(Object* self)
{
    return static_cast<TextEdit*>(Object::castTo(self, TextEdit::staticMetaObject()));
}

// An argument left out counts as 0, so select(3) from script places an empty selection at position
// 3.
int intArgument(Ruda::VM::JSContext* call, uint32_t index)
{
    return index < call->argumentCount ? Ruda::VM::Stdlib::intAt(call, index) : 0;
}

void callSelect(Object* self, Ruda::VM::JSContext* call)
{
    if (TextEdit* field = fieldOf(self))
        field->select(intArgument(call, 0), intArgument(call, 1));
}

void callSelectAll(Object* self, Ruda::VM::JSContext*)
{
    if (TextEdit* field = fieldOf(self))
        field->selectAll();
}

void callClearSelection(Object* self, Ruda::VM::JSContext*)
{
    if (TextEdit* field = fieldOf(self))
        field->clearSelection();
}

void callEnsureCursorVisible(Object* self, Ruda::VM::JSContext*)
{
    if (TextEdit* field = fieldOf(self))
        field->ensureCursorVisible();
}

// The caret's per-frame callback: recomputes the opacity each frame.
Ruda::VM::FrameResult caretFrame(Ruda::VM::FramePhase phase, double, double, bool*, void* data)
{
    if (phase == Ruda::VM::FramePhase::Tick)
        static_cast<TextEditPrivate*>(data)->updateCaretOpacity();
    // Returned in every phase, so the callback ends only through stopAnimation() with the same
    // function and data pointer. The data is the private part itself, which must therefore stop it
    // before it goes away.
    return Ruda::VM::FrameResult::KeepRunning;
}

} // namespace

// --- private part ---

TextEditPrivate::~TextEditPrivate()
{
    // No frame callback outlives the part it calls.
    if (flags & CaretBlinkRunning) {
        if (FrameClock* canvas = FrameClock::current())
            canvas->stopAnimation(&caretFrame, this);
        flags &= uint8_t(~CaretBlinkRunning);
    }
}

void TextEditPrivate::contentsChanged(TextDocument* doc)
{
    // The base handles the change first; validation and the published status follow only while a
    // validator is active, which is while the field has focus.
    TextPrivate::contentsChanged(doc);
    if (!activeValidator)
        return;
    // An edit makes an earlier acceptance stale, so losing focus afterwards emits accepted again.
    flags &= uint8_t(~AcceptedSinceFocus);
    activeValidator->validate(doc);
    publishValidatorStatus();
}

void TextEditPrivate::cursorPositionChanged(TextDocument* doc, int byEdit)
{
    // For any value but 1 the blink starts over, so a caret that has just moved is visible at once
    // instead of possibly landing in the dark half of its cycle.
    if (byEdit != 1) {
        restartCaretBlink();
        edit->update(Item::UpdateRepaint);
    }
    TextPrivate::cursorPositionChanged(doc, byEdit);
}

void TextEditPrivate::selectionChanged(TextDocument* doc, int byEdit)
{
    // Only a change marked 0 ends a pointer selection; other values leave the flag as it is.
    if (byEdit == 0)
        flags &= uint8_t(~PointerSelection);
    edit->update(Item::UpdateRepaint);
    // A selection hides the caret, its end shows it again.
    updateCaretOpacity();
    TextPrivate::selectionChanged(doc, byEdit);
}

void TextEditPrivate::publishValidatorStatus()
{
    if (!activeValidator)
        return;
    const int32_t status = activeValidator->status();
    // While a validator is active its Idle status is shown as Acceptable. The property itself
    // becomes Idle only when activeFocusChanged() ends the validation.
    edit->m_validationStatus.write(edit, status == TextEditValidator::Idle ? TextEditValidator::Acceptable : status);
}

float TextEditPrivate::caretOpacityAt(uint64_t nanoseconds)
{
    // One cycle lasts 1100 ms, with the caret on for the first 550. For example 1,200,000,000 ns
    // is 1200 ms, 100 ms into the second cycle, which gives 1; at 1700 ms the remainder is 600,
    // which gives 0.
    return (nanoseconds / 1000000) % 1100 < 550 ? 1.0f : 0.0f;
}

void TextEditPrivate::startCaretBlink()
{
    if (!(flags & CaretBlinkRunning)) {
        // The flag is set only once a clock has taken the callback. Without a clock it stays
        // clear, so a later start tries again.
        if (FrameClock* canvas = FrameClock::current()) {
            canvas->startAnimation(&caretFrame, this);
            flags |= CaretBlinkRunning;
        }
    }
    // Also runs when the callback was already registered, so that each start begins with the
    // visible half.
    restartCaretBlink();
}

void TextEditPrivate::restartCaretBlink()
{
    const FrameClock* canvas = FrameClock::current();
    const int64_t now = canvas ? canvas->frameTimeNs() : 0;
    // The blink phase is counted from this moment. A missing clock or a time not above zero is
    // stored as 0, which keeps the unsigned value from wrapping.
    caretResetTime = now > 0 ? uint64_t(now) : 0;
    updateCaretOpacity();
}

void TextEditPrivate::stopCaretBlink()
{
    if (flags & CaretBlinkRunning) {
        if (FrameClock* canvas = FrameClock::current())
            canvas->stopAnimation(&caretFrame, this);
        flags &= uint8_t(~CaretBlinkRunning);
    }
    // Needed because no further frame will recompute the opacity. Once hasFocus is false this
    // hides the caret immediately.
    updateCaretOpacity();
}

void TextEditPrivate::updateCaretOpacity()
{
    float o = 0;
    // The caret shows only in an editable, focused field with a document and no selection; in any
    // other case the opacity stays 0.
    if (document && edit->editable() && hasFocus && !document->cursor().hasSelection()) {
        if (flags & CaretForcedVisible) {
            // Still, without the blink; only where a caret shows at all.
            o = 1;
        } else if (caretHeld()) {
            // Held means the present opacity is kept, so neither a blink step nor a repaint
            // follows.
            o = caretOpacity;
        } else {
            const FrameClock* canvas = FrameClock::current();
            const int64_t now = canvas ? canvas->frameTimeNs() : 0;
            const uint64_t at = now > 0 ? uint64_t(now) : 0;
            // The comparison guards the unsigned subtraction: a frame time before the reset time
            // counts as 0 elapsed, which shows the caret, instead of wrapping to a huge number.
            o = caretOpacityAt(at >= caretResetTime ? at - caretResetTime : 0);
        }
    }
    // This runs on every tick, but a repaint is asked for only when the value flips, about twice
    // per 1100 ms cycle.
    if (o != caretOpacity) {
        caretOpacity = o;
        edit->update(Item::UpdateRepaint);
    }
}

// Hands the part's state to the layout. Since editing follows hasFocus, a focus change must store
// hasFocus before it calls updateLayout(), or the text would be laid out for the old state.
TextLayoutFrame TextEditPrivate::layoutFrame()
{
    TextLayoutFrame f;
    f.offsetX = scrollOffset[0];
    f.offsetY = scrollOffset[1];
    f.editing = hasFocus;
    f.left = insets[0];
    f.right = insets[1];
    f.top = insets[2];
    f.bottom = insets[3];
    return f;
}

// A new layout can shrink the scroll range and leave the old offset outside it. With a field 100
// wide and content going from 300 to 150, the range becomes -50 to 0, so an offset of -200 is
// pulled to -50.
void TextEditPrivate::afterLayout()
{
    const _Vector2<float> lo = edit->minimumOffset(), hi = edit->maximumOffset();
    edit->setOffset(clampInto(scrollOffset[0], lo.x, hi.x), clampInto(scrollOffset[1], lo.y, hi.y));
}

// Publishes the caret rectangle shifted by the left and top insets. The scroll offset is not
// added; it is published separately as $offsetX and $offsetY.
void TextEditPrivate::updateCursorRect()
{
    if (!document)
        return;
    const KRect r = document->caretRect(document->cursor());
    // All four are written before any dependent hears of them.
    HandleBatch batch;
    HandleBatch::setAndNotify(&batch, edit, edit->m_cursorX.view(), finiteOrZero(r.x0 + insets[0]), 0);
    HandleBatch::setAndNotify(&batch, edit, edit->m_cursorY.view(), finiteOrZero(r.y0 + insets[2]), 0);
    HandleBatch::setAndNotify(&batch, edit, edit->m_cursorWidth.view(), finiteOrZero(r.x1 - r.x0), 0);
    HandleBatch::setAndNotify(&batch, edit, edit->m_cursorHeight.view(), finiteOrZero(r.y1 - r.y0), 0);
    batch.send();
}

// --- meta-object ---

struct TextEditMembers {
    template <class Cell>
    static uint64_t offsetIn(Cell TextEdit::*member)
    {
        return NativeMembers::offsetIn(member);
    }
    // Takes the dispatcher and the flags from the handle's own type, so a property's record
    // follows its declaration. Only the value type is passed by hand and has to match the cell.
    template <class Cell>
    static MetaObject::PropertyData cell(Cell TextEdit::*member, uint64_t type)
    {
        MetaObject::PropertyData data;
        data.offset = offsetIn(member);
        data.handleOps = Cell::dispatcherId();
        data.typeWord = type;
        data.flags = Cell::Config::flags;
        return data;
    }
    // Fills the meta-object: enums first, then events, properties, methods and the nested
    // validator types. The names given here are the ones scripts use, so renaming one breaks the
    // documents that mention it.
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        m->addEnum(TextEdit::keyboardTypeEnum());
        m->addEnum(TextEdit::autocapitalizationTypeEnum());
        m->addEnum(TextEdit::keyboardAppearanceEnum());
        m->addEnum(TextEdit::actionKeyTypeEnum());
        auto enumWord = [](EnumType* e) { return MetaObject::enumTypeId(e->index()); };
        const uint64_t colorType = NativeMembers::typeWordOf(Ruda::ValueType::Color);
        auto add = [m](const char* name, const MetaObject::PropertyData& data) { m->addProperty(KString(name), data); };
        PositionerSupport::addEvent(m, "accepted", offsetIn(&TextEdit::m_accepted));
        PositionerSupport::addEvent(m, "$canceled", offsetIn(&TextEdit::m_canceled));
        add("enabled", cell(&TextEdit::m_enabled, BoolType));
        add("editable", cell(&TextEdit::m_editable, BoolType));
        add("$cursorColor", cell(&TextEdit::m_cursorColor, colorType));
        add("$cursorX", cell(&TextEdit::m_cursorX, FloatType));
        add("$cursorY", cell(&TextEdit::m_cursorY, FloatType));
        add("$cursorWidth", cell(&TextEdit::m_cursorWidth, FloatType));
        add("$cursorHeight", cell(&TextEdit::m_cursorHeight, FloatType));
        add("$offsetX", cell(&TextEdit::m_offsetX, FloatType));
        add("$offsetY", cell(&TextEdit::m_offsetY, FloatType));
        add("keyboardType", cell(&TextEdit::m_keyboardType, enumWord(TextEdit::keyboardTypeEnum())));
        add("$actionKeyType", cell(&TextEdit::m_actionKeyType, enumWord(TextEdit::actionKeyTypeEnum())));
        add("keyboardAppearance", cell(&TextEdit::m_keyboardAppearance, enumWord(TextEdit::keyboardAppearanceEnum())));
        add("autocapitalizationType",
            cell(&TextEdit::m_autocapitalizationType, enumWord(TextEdit::autocapitalizationTypeEnum())));
        add("autocorrect", cell(&TextEdit::m_autocorrect, BoolType));
        add("marginX", cell(&TextEdit::m_marginX, FloatType));
        add("marginY", cell(&TextEdit::m_marginY, FloatType));
        add("select",
            NativeMembers::methodRecord(
                NativeMethod<&callSelect>::dispatcherId(), 0, 0, {{"start", IntType}, {"length", IntType}}));
        add("selectAll", NativeMembers::methodRecord(NativeMethod<&callSelectAll>::dispatcherId(), 0, 0, {}));
        add("clearSelection", NativeMembers::methodRecord(NativeMethod<&callClearSelection>::dispatcherId(), 0, 0, {}));
        add("ensureCursorVisible",
            NativeMembers::methodRecord(NativeMethod<&callEnsureCursorVisible>::dispatcherId(), 0, 0, {}));
        m->addNestedName({KString::fromLiteral("$Validator"), 8, TextEditValidator::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("$IntValidator"), 8, TextEditIntValidator::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("$FloatValidator"), 8, TextEditFloatValidator::staticMetaObject()});
        add("$validationStatus", cell(&TextEdit::m_validationStatus, enumWord(TextEdit::validationStatusEnum())));
        add("$tapToActivate", cell(&TextEdit::m_tapToActivate, BoolType));
        add("$selectAllOnFocus", cell(&TextEdit::m_selectAllOnFocus, BoolType));
        add("$cursorWidthScale", cell(&TextEdit::m_cursorWidthScale, FloatType));
        PositionerSupport::addEvent(m, "$textTapped", offsetIn(&TextEdit::m_textTapped));
    }
};

namespace {

// Takes an explicit number for each value, for enums with gaps such as Default 0 and Search 4. A
// value whose name contains '$' is marked hidden.
EnumType* makeNumberedEnum(const void* key, const char* name, std::initializer_list<std::pair<const char*, int>> values)
{
    EnumType* e = TypeRegistry::createEnum(key, KString(name));
    for (const auto& [valueName, value] : values)
        e->addValue(KString(valueName), value, std::strchr(valueName, '$') ? EnumType::Hidden : 0);
    return e;
}

} // namespace

EnumType* TextEdit::keyboardTypeEnum()
{
    static EnumType* type = [] {
        // Only the address matters: each enum has its own static, which gives the registry a
        // distinct key. The surrounding static initializer creates the type once, on first use.
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "TextEdit.KeyboardType",
            {"Default", "ASCII", "NumbersAndPunctuation", "URL", "NumberPad", "PhonePad", "NamePhonePad",
                "EmailAddress", "DecimalPad", "Twitter", "WebSearch", "$Code"});
    }();
    return type;
}

EnumType* TextEdit::autocapitalizationTypeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(
            &key, "TextEdit.AutocapitalizationType", {"None", "Word", "Sentence", "All"});
    }();
    return type;
}

EnumType* TextEdit::keyboardAppearanceEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "TextEdit.KeyboardAppearance", {"Light", "Dark"});
    }();
    return type;
}

EnumType* TextEdit::actionKeyTypeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return makeNumberedEnum(&key, "TextEdit.$ActionKeyType", {{"Default", 0}, {"Search", 4}});
    }();
    return type;
}

EnumType* TextEdit::validationStatusEnum()
{
    return TextEditValidator::statusEnum();
}

TextEdit::TextEdit()
{
    // Clears the kind bits set by the base constructor before setting this one, since or-ing alone
    // would mix two kinds. The other flags are kept.
    flags = (flags & ~KindMask) | TextFieldKind | AcceptsTouch;
}

MetaObject* TextEdit::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* TextEdit::staticMetaObject()
{
    return rowMetaObject<TextEdit>(&TextEditMembers::build);
}

// Stores the derived part before the base runs, which is what makes the casts in editPrivate() and
// existingPrivate() valid. The insets are filled in here so that the first layout already sees the
// margins.
void TextEdit::initDPtr()
{
    if (!m_dptr) {
        TextEditPrivate* d = TextEditPrivate::makeVariant(this);
        d->insets[0] = d->insets[1] = finiteOrZero(m_marginX.read(this));
        d->insets[2] = d->insets[3] = finiteOrZero(m_marginY.read(this));
        m_dptr = d;
        registerDestroyCallback();
    }
    Text::initDPtr();
}

TextEditPrivate* TextEdit::editPrivate()
{
    return static_cast<TextEditPrivate*>(dptr());
}

// Returns null when no part was made yet, so that asking for the caret opacity or the active
// validator does not create one.
TextEditPrivate* TextEdit::existingPrivate()
{
    return static_cast<TextEditPrivate*>(m_dptr);
}

float TextEdit::caretOpacity()
{
    const TextEditPrivate* d = existingPrivate();
    return d ? d->caretOpacity : 0;
}

void TextEdit::destroyCallback()
{
    // The caret's frame callback goes first; validators of other contexts
    // that outlive the field forget it.
    if (TextEditPrivate* d = existingPrivate()) {
        d->stopCaretBlink();
        d->activeValidator = nullptr;
    }
    for (TextEditValidator* v = TextEditValidator::first(this); v;) {
        // Read before the links are cleared, because next() depends on m_next.
        TextEditValidator* following = v->next();
        v->m_next = 0;
        v->m_field = 0;
        v = following;
    }
    m_validators = 0;
    // The base teardown comes last: stopping the caret above still reads the document and may ask
    // the item for a repaint.
    Text::destroyCallback();
}

// List order decides when several validators are enabled. Null means that the field takes focus
// without validation.
TextEditValidator* TextEdit::firstEnabledValidator()
{
    for (TextEditValidator* v = TextEditValidator::first(this); v; v = v->next()) {
        if (v->enabled())
            return v;
    }
    return nullptr;
}

TextEditValidator* TextEdit::activeValidator()
{
    const TextEditPrivate* d = existingPrivate();
    return d ? d->activeValidator : nullptr;
}

void TextEdit::initialize()
{
    // The list was linked in the compiled image, where nothing registers.
    if (m_validators) {
        registerDestroyCallback();
        TextEditValidator::watchList(this);
    }
    if (TextEditPrivate* d = editPrivate()) {
        // A part made earlier took its insets from the margins of that moment, so they are read
        // again before the base initializes.
        d->insets[0] = d->insets[1] = finiteOrZero(m_marginX.read(this));
        d->insets[2] = d->insets[3] = finiteOrZero(m_marginY.read(this));
    }
    Text::initialize();
}

void TextEdit::marginChanged(void*, uint32_t)
{
    // Without a part there is nothing to update, as initDPtr() reads the margins when it makes
    // one.
    if (!m_dptr)
        return;
    TextEditPrivate* d = editPrivate();
    d->insets[0] = d->insets[1] = finiteOrZero(m_marginX.read(this));
    d->insets[2] = d->insets[3] = finiteOrZero(m_marginY.read(this));
    // The insets narrow the wrap width (and move the text in any case).
    updateLayout();
    update(UpdateRepaint);
}

// --- selection ---

void TextEdit::select(int start, int length)
{
    TextDocument* doc = document();
    if (!doc)
        return;
    const int64_t n = doc->length();
    const int64_t from = std::clamp<int64_t>(start, 0, n);
    // The sum is taken in 64 bits, so a huge length cannot overflow before it is clamped. In a
    // text of length 10, select(8, 5) covers 8 to 10, and a negative length selects backwards:
    // select(8, -3) covers 8 to 5.
    const int64_t to = std::clamp<int64_t>(int64_t(from) + length, 0, n);
    TextCursor cursor = doc->cursorForPosition(int(from));
    cursor.setValues(int(to), int(from), -1);
    doc->setCursor(cursor);
}

void TextEdit::selectAll()
{
    if (TextDocument* doc = document())
        doc->setCursor(doc->cursorSelectingAll());
}

void TextEdit::clearSelection()
{
    TextDocument* doc = document();
    if (!doc)
        return;
    TextCursor cursor = doc->cursor();
    // Both ends are set to the current position, so the caret stays where it is and only the
    // selection goes.
    cursor.setValues(cursor.position(), cursor.position(), -1);
    doc->setCursor(cursor);
}

// --- scrolling ---

KRect TextEdit::contentRect()
{
    TextDocument* doc = document();
    if (!doc)
        return {};
    const TextEditPrivate* d = editPrivate();
    const KRect b = doc->layoutRect();
    // The layout rectangle grown by the insets, so that the margins scroll along with the text.
    return {b.x0 - d->insets[0], b.y0 - d->insets[2], b.x1 + d->insets[1], b.y1 + d->insets[3]};
}

_Vector2<float> TextEdit::minimumOffset()
{
    const KRect c = contentRect();
    const float w = finiteOrZero(width()), h = finiteOrZero(height());
    // The offset that brings the content's far edge to the field's far edge. Content from 0 to 300
    // in a field 100 wide gives -200. Content that fits gives 0 here and in maximumOffset(), so it
    // cannot scroll on that axis.
    return {w >= c.x1 - c.x0 ? 0 : w - c.x1, h >= c.y1 - c.y0 ? 0 : h - c.y1};
}

_Vector2<float> TextEdit::maximumOffset()
{
    const KRect c = contentRect();
    const float w = finiteOrZero(width()), h = finiteOrZero(height());
    // The offset at which the start of the content is in view, the upper end of the range.
    return {w >= c.x1 - c.x0 ? 0 : -c.x0, h >= c.y1 - c.y0 ? 0 : -c.y0};
}

_Vector2<float> TextEdit::scrollOffset()
{
    const TextEditPrivate* d = editPrivate();
    return d ? _Vector2<float>{d->scrollOffset[0], d->scrollOffset[1]} : _Vector2<float>{0, 0};
}

void TextEdit::setOffset(float x, float y)
{
    TextEditPrivate* d = editPrivate();
    // One bad coordinate rejects the whole pair, leaving the previous offset in force.
    if (!d || !std::isfinite(x) || !std::isfinite(y))
        return;
    // An unchanged offset stops here, so the clamp after every layout costs no property writes or
    // repaint.
    if (x == d->scrollOffset[0] && y == d->scrollOffset[1])
        return;
    // Both parts are stored before either property is written, so code run by the first write
    // already gets the new pair from scrollOffset().
    d->scrollOffset[0] = x;
    d->scrollOffset[1] = y;
    m_offsetX.write(this, x);
    m_offsetY.write(this, y);
    update(UpdateRepaint);
}

void TextEdit::ensureCursorVisible()
{
    TextDocument* doc = document();
    if (!doc)
        return;
    TextEditPrivate* d = editPrivate();
    const KRect r = doc->caretRect(doc->cursorForPosition(doc->cursor().position()));
    // The centre of the caret, with insets but without scrolling, so the same point serves for the
    // visibility test and for the new offset.
    const _Vector2<float> c{(r.x0 + r.x1) / 2 + d->insets[0], (r.y0 + r.y1) / 2 + d->insets[2]};
    const float w = finiteOrZero(width()), h = finiteOrZero(height());
    const KRect visible(1, 1, std::max(w - 1, 0.0f) + 1, std::max(h - 1, 0.0f) + 1);
    if (visible.contains({c.x + d->scrollOffset[0], c.y + d->scrollOffset[1]}))
        return;
    const _Vector2<float> lo = minimumOffset(), hi = maximumOffset();
    // Scrolls the caret to the middle of the field as far as the range allows. With a width of
    // 100, a caret centre at 180 and a range of -200 to 0, the offset becomes 50 - 180 = -130.
    setOffset(clampInto(w / 2 - c.x, lo.x, hi.x), clampInto(h / 2 - c.y, lo.y, hi.y));
}

bool TextEdit::truncates()
{
    // 2147483647 is the default of maximumLineCount and stands for no limit, so any other value
    // counts as truncating.
    return truncateMode() != NoTruncation || maximumLineCount() != 2147483647;
}

// --- focus ---

void TextEdit::emitAccepted()
{
    TextEditPrivate* d = editPrivate();
    // A handler of accepted that leads back here, for instance by moving the focus, is ignored
    // instead of emitting the event again within itself.
    if (!d || (d->flags & TextEditPrivate::EmittingSignal))
        return;
    d->flags |= TextEditPrivate::EmittingSignal;
    PositionerSupport::emit(this, m_accepted);
    d->flags &= uint8_t(~TextEditPrivate::EmittingSignal);
}

void TextEdit::activeFocusChanged()
{
    TextEditPrivate* d = editPrivate();
    if (!d)
        return;
    const bool focused = activeFocus();
    // Repeated reports of the same state end here, so the validator is begun and committed once
    // per focus period.
    if (focused == d->hasFocus)
        return;
    // Stored first, because the caret opacity and the layout frame used below both read it.
    d->hasFocus = focused;
    if (focused) {
        d->startCaretBlink();
        d->activeValidator = firstEnabledValidator();
        d->flags &= uint8_t(~TextEditPrivate::AcceptedSinceFocus);
        if (d->activeValidator)
            d->activeValidator->begin(d->document);
        if (truncates()) {
            // Shown whole while focused, from its start.
            updateLayout();
            // Taken after the new layout, since the range depends on the size of the text now
            // shown in full.
            const _Vector2<float> start = maximumOffset();
            setOffset(start.x, start.y);
        }
        d->focusChanged(true);
    } else {
        d->stopCaretBlink();
        if (TextEditValidator* validator = d->activeValidator) {
            validator->commit(d->document);
            // The commit may have let the validator go (a handler of its
            // own status): ask the part again.
            if (d->activeValidator == validator)
                validator->end(d->document);
            m_validationStatus.write(this, TextEditValidator::Idle);
            // Cleared before the text is written back, so a content change from here on is no
            // longer validated and cannot overwrite the Idle status.
            d->activeValidator = nullptr;
            d->writeBackText();
            // With a validator, accepted is skipped if the flag is still set, meaning the content
            // has not changed since it was raised. Without a validator every loss of focus emits
            // the event.
            if (!(d->flags & TextEditPrivate::AcceptedSinceFocus))
                emitAccepted();
        } else {
            emitAccepted();
        }
        if (truncates())
            updateLayout();
        d->focusChanged(false);
    }
    update(UpdateRepaint);
}

void TextEdit::focusChainChanged(bool on)
{
    // The m_dptr test keeps a field that was never used from building its private part and
    // document just to clear a selection it cannot have.
    if (!on && m_dptr)
        clearSelection();
}
