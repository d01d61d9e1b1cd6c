/*
 * Implements a field that shows an action's keyboard shortcut as key caps and records a new one.
 * Its state and child items live in a Private that is made on demand, and one layout function
 * derives every child's visibility, position and text from that state. A tap, Return or space
 * starts recording through a view object handed to the shortcut recorder, and the recorder reports
 * back through that view. A recorded or cleared shortcut goes out through the shortcutChange
 * delegate, after which the field reads the action again, so the action has the last word on what
 * is shown.
 */
#include "ide/shell/shortcut_item.h"

#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "ide/shell/shell_items.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_shortcut_recorder.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/text.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <cmath>
#include <memory>
#include <utility>

namespace {

constexpr float capHeight = 25;
constexpr float capFontSize = 13;

// The five slots in order: the modifier bit and the cap's text.
struct Slot {
    unsigned bit;
    uint16_t glyph;
};
// The index here is also the index into the caps array and the slot number that cap() takes. The
// last entry is the key's slot: it has no modifier bit and no fixed glyph, as its text comes from
// keyText.
constexpr Slot slots[5] = {
    {VazShortcut::Shift, 0x21E7},
    {VazShortcut::Control, 0x2303},
    {VazShortcut::Option, 0x2325},
    {VazShortcut::Command, 0x2318},
    {0, 0},
};

// The text a cap shows for the shortcut's key.
KString keyText(const VazShortcut& shortcut)
{
    if (shortcut.isEmpty())
        return KString();
    const uint16_t c = shortcut.key().ucs;
    // Function keys have consecutive codes here: 0xF704 gives F1, 0xF70F gives F12 and 0xF716
    // gives F19.
    if (c >= 0xF704 && c <= 0xF716)
        return KString("F") + KString::number(unsigned(c - 0xF704 + 1));
    // A name found by key code is preferred; without one the key's own character is used. Upper
    // case makes "k" show as "K".
    KString name = shortcut.hasKeyCode() ? VazShortcut::keyName(shortcut.keyCode()) : KString();
    if (name.isEmpty())
        name = KString(shortcut.key());
    return name.toUpper();
}

template <class T>
T* makeItem(Item* parent)
{
    T* item = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
    if (item)
        item->setContainer(parent);
    return item;
}

} // namespace

// --- the key cap ---

void VazShortcutItemKey::destroyCallback()
{
    ItemNVG::destroyCallback();
    // The exchange leaves the pointer null, so a second call deletes nothing and key() answers an
    // empty text afterwards.
    delete std::exchange(m_label, nullptr);
}

MetaObject* VazShortcutItemKey::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* VazShortcutItemKey::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("$ShortcutItemKey"));
    return meta;
}

// The label is made on the first call and reused later. The cap sizes itself to its text, so
// callers that place caps in a row must read the width after this call.
void VazShortcutItemKey::setKey(const KString& key)
{
    if (!m_label)
        m_label = new TextDocument(key, TextFont::lookup(KString(), capFontSize));
    else
        m_label->setText(key);
    // A text 9.4 wide gives 23, which the minimum lifts to 25; a text 20.3 wide gives 34. Short
    // keys thus share one square cap.
    setWidth(std::max(std::ceil(m_label->layoutRect().width() + 13), 25.0f));
    setHeight(capHeight);
    update();
}

KString VazShortcutItemKey::key() const
{
    return m_label ? m_label->text() : KString();
}

void VazShortcutItemKey::paint(const CanvasPainter& painter)
{
    // The appearance is noted here because paintVector gets a painter of another kind and reads
    // m_dark instead, so it must be set before the base paints.
    m_dark = painter.isDark();
    ItemNVG::paint(painter);
}

void VazShortcutItemKey::paintVector(NVGPainter& p)
{
    if (!m_label)
        return;
    const float w = width(), h = height();
    const NVGPainter::Rgba top =
        m_dark ? NVGPainter::rgba(0x33, 0x33, 0x33, 255) : NVGPainter::rgba(0xF7, 0xF8, 0xF9, 255);
    const NVGPainter::Rgba bottom =
        m_dark ? NVGPainter::rgba(0x19, 0x19, 0x19, 255) : NVGPainter::rgba(0xE3, 0xE3, 0xE4, 255);
    p.beginPath();
    // The cap's shape is inset by 3 on each side: a cap of 25 by 25 draws a shape of 19 by 19,
    // leaving room for the outline.
    p.roundedRect(3, 3, w - 6, h - 6, 3);
    p.setFillPaint(NVGPainter::linearGradient(0, 0, 0, h, top.data(), bottom.data()));
    p.fill();
    p.setStrokeWidth(1);
    p.setStrokeColor(Color(m_dark ? 0xBFBFBFu : 0xE3E3E4u).withAlphaF(127.0f / 255.0f));
    p.stroke();
    // The light appearance gets a second outline, half a unit further in. It keeps the stroke
    // width of 1 set above.
    if (!m_dark) {
        p.beginPath();
        p.roundedRect(3.5f, 3.5f, w - 7, h - 7, 2);
        p.setStrokeColor(Color(0x7F7F7Fu));
        p.stroke();
    }
    // The label in the key caps' text colours (white levels 0.9 and 0.165).
    p.setFillColor(Color(m_dark ? 0xE6E6E6u : 0x2A2A2Au));
    const KRect text = m_label->layoutRect();
    p.drawDocument(*m_label, (w - text.width()) / 2, (h - text.height()) / 2);
}

// --- the recorder ---

struct VazShortcutItem::Private {
    VazShortcutItem* owner = nullptr;
    delegate<void(VazAction*, bool, VazShortcut)> shortcutChange;
    VazAction* action = nullptr;
    VazShortcut shortcut;
    // Kept apart from the shortcut's value: while this is true the caps are hidden, but the
    // shortcut itself may still hold its last value.
    bool shortcutDisabled = true;
    // Doubles as the recording flag: it is set exactly while this field counts as recording.
    std::shared_ptr<VazShortcutRecorder::View> recordingView;
    VazShortcutItemKey* caps[5] = {};
    Text* label = nullptr;
    VazClearButton* clearButton = nullptr;
    // The children stay alive with the item.
    std::vector<GC::Root<Object>> roots;

    void layout();
    void syncFromAction();
    void commit();
    void shortcutRecorded(const VazShortcut& s);
    void setRecording(bool on);
    void clear();
    ~Private();
};

namespace {

// Passes the recorder's calls on to the field. It holds a plain pointer to the Private, so
// recording has to end before the Private goes, which the destructor sees to.
class ItemRecorderView : public VazShortcutRecorder::View {
public:
    explicit ItemRecorderView(VazShortcutItem::Private* d) : m_d(d) { }
    VazAction* action() override { return m_d->action; }
    void cancelRecording() override { m_d->setRecording(false); }
    void modifiersChanged() override { m_d->layout(); }
    void shortcutRecorded(const VazShortcut& shortcut) override { m_d->shortcutRecorded(shortcut); }
    void actionDestroyed() override
    {
        // The pointer is dropped first, so that neither the end of the recording nor the sync that
        // follows can reach the destroyed action.
        m_d->action = nullptr;
        m_d->setRecording(false);
        m_d->syncFromAction();
    }

private:
    VazShortcutItem::Private* m_d;
};

} // namespace

// Moving the view out empties recordingView, so a cancelRecording call that arrives meanwhile
// returns at once, and the local reference keeps the view alive until the recorder is done with
// it.
VazShortcutItem::Private::~Private()
{
    // Recording stops without laying the going item out again.
    if (const std::shared_ptr<VazShortcutRecorder::View> view = std::move(recordingView))
        VazShortcutRecorder::setRecording(view, false);
    shortcutChange.clear();
}

// Rebuilds the whole look from the recording flag, the shortcut, the held modifiers and the
// field's size, so it can be called after any change. Shown caps are packed from the left: with
// caps 25 wide, Shift, Command and a key sit at x = 3, 31 and 59. While recording, all five slots
// take their place.
void VazShortcutItem::Private::layout()
{
    const bool recording = recordingView != nullptr;
    caps[4]->setKey(keyText(shortcut));
    const unsigned held = Input::currentModifiers() & 0xF;
    const float h = owner->height();
    float x = 3;
    bool anyHeld = false;
    for (int i = 0; i < 5; ++i) {
        VazShortcutItemKey* cap = caps[i];
        const unsigned bit = slots[i].bit;
        bool visible = false;
        float opacity = 0;
        if (recording || !shortcutDisabled) {
            // The test for zero is needed: the key slot's bit is 0, and (held & 0) == 0 would
            // otherwise count it as held.
            const bool pressed = bit != 0 && (held & bit) == bit;
            anyHeld = anyHeld || pressed;
            // The key slot (bit 0) takes its place always; it stays hidden
            // without a key.
            if (recording || (shortcut.modifiers() & bit) == bit) {
                cap->setX(x);
                x += cap->width() + 3;
                visible = bit != 0 || !shortcut.isEmpty();
                // While recording, a held modifier shows in full and the others are faint. The key
                // cap counts as not held, so a key from before stays faint as well. Outside a
                // recording, visible caps are fully opaque.
                if (visible)
                    opacity = recording && !pressed ? 0.1f : 1.0f;
            }
        }
        cap->setVisible(visible);
        cap->setOpacity(opacity);
        cap->setY((h - cap->height()) / 2);
    }
    const bool clearShown = !recording && !shortcutDisabled;
    clearButton->setVisible(clearShown);
    clearButton->setWidth(VazClearButton::IconSize);
    clearButton->setHeight(VazClearButton::IconSize);
    clearButton->setX(owner->width() - VazClearButton::IconSize - 4);
    clearButton->setY((h - VazClearButton::IconSize) / 2);
    // The prompt gives way to the caps as soon as a modifier is held. The invitation to click
    // needs an action, since without one setRecording(true) does nothing. In other cases the text
    // stays empty and the label is hidden.
    KString text;
    if (recording && !anyHeld)
        text = KString("Type shortcut...");
    else if (!recording && shortcutDisabled && action)
        text = KString("Click to record shortcut");
    label->setVisible(!text.isEmpty());
    label->setText(text);
    label->setWidth(owner->width());
    // Read after the text and width are set, because the label's height depends on both.
    label->setY((h - label->layoutHeight()) / 2);
    owner->update();
}

// Takes over the action's state: the shortcut counts as enabled when the action is enabled and the
// shortcut is not empty. Without an action the old value stays, hidden by the disabled flag.
void VazShortcutItem::Private::syncFromAction()
{
    if (action) {
        shortcut = action->shortcut();
        shortcutDisabled = !(action->isEnabled() && !shortcut.isEmpty());
    } else {
        shortcutDisabled = true;
    }
    layout();
}

// This field does not write to the action itself; listeners of the delegate may do so. The sync
// afterwards shows what the action then holds, so a change that nobody applied disappears from the
// field again.
void VazShortcutItem::Private::commit()
{
    shortcutChange.emit(action, !shortcutDisabled, shortcut);
    syncFromAction();
}

void VazShortcutItem::Private::shortcutRecorded(const VazShortcut& s)
{
    // Modifiers alone are accepted as a result too. A result with neither modifiers nor a key
    // disables the shortcut and leaves the stored value as it was.
    if (s.modifiers() || !s.isEmpty()) {
        shortcutDisabled = false;
        shortcut = s;
        layout();
    } else {
        shortcutDisabled = true;
    }
    // Recording ends before the listeners run, so they find the field at rest.
    setRecording(false);
    commit();
}

// A call that asks for the present state returns at once, which also ends the nested calls that
// can come back from the recorder. Without an action, recording does not start.
void VazShortcutItem::Private::setRecording(bool on)
{
    if (on == (recordingView != nullptr))
        return;
    if (on) {
        if (!action)
            return;
        // Stored before the recorder is told, so a callback during that call already lays the
        // field out as recording.
        recordingView = std::make_shared<ItemRecorderView>(this);
        VazShortcutRecorder::setRecording(recordingView, true);
    } else {
        // The member is emptied first, so a cancelRecording from inside the recorder's call finds
        // nothing left to stop; the local copy keeps the view alive meanwhile.
        const std::shared_ptr<VazShortcutRecorder::View> view = std::move(recordingView);
        recordingView.reset();
        VazShortcutRecorder::setRecording(view, false);
    }
    layout();
}

void VazShortcutItem::Private::clear()
{
    shortcutDisabled = true;
    // setRecording(false) lays the field out itself, so layout is called directly just when no
    // recording was running.
    if (recordingView)
        setRecording(false);
    else
        layout();
    commit();
}

namespace {

// The field's tap, which a press on the shown clear button fails: that
// press clears the shortcut and must not also start recording (the
// button's own tap ends first and hides it, so the release alone cannot
// tell).
class RecordTapRecognizer : public TapGestureRecognizer {
public:
    explicit RecordTapRecognizer(VazShortcutItem* item) : TapGestureRecognizer(item), m_field(item) { }
    void touchEvent(TouchEvent& event) override
    {
        // Only the start of a touch is tested: a press that begins elsewhere and slides onto the
        // button remains an ordinary tap on the field.
        if (event.isBegin() && m_field->onClearButton(event.pressCentroid())) {
            setState(Failed);
            return;
        }
        TapGestureRecognizer::touchEvent(event);
    }

private:
    VazShortcutItem* m_field;
};

} // namespace

// The point is in the field's coordinates, like the button's position. The far edges are excluded:
// a button at x = 100 with width 17 takes 100 up to, but not including, 117. A hidden button takes
// no point.
bool VazShortcutItem::onClearButton(_Vector2<float> point)
{
    Item* button = ensurePrivate()->clearButton;
    return button->visible() && point.x >= button->x() && point.x < button->x() + button->width() &&
        point.y >= button->y() && point.y < button->y() + button->height();
}

VazShortcutItem::VazShortcutItem()
{
    flags |= PaintsOwnContent | AcceptsTouch;
}

void VazShortcutItem::destroyCallback()
{
    // The member is null before the deletion starts and while the base cleans up, so the overrides
    // that test m_d do nothing if they are called then.
    delete std::exchange(m_d, nullptr);
    Item::destroyCallback();
}

MetaObject* VazShortcutItem::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* VazShortcutItem::staticMetaObject()
{
    static MetaObject* meta = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("ShortcutItem"));
    return meta;
}

// Makes the state and the children on first need; until then the field has no children of its own
// and paints just its background. Methods that can do without them test m_d instead of calling
// this.
VazShortcutItem::Private* VazShortcutItem::ensurePrivate()
{
    if (m_d)
        return m_d;
    // Assigned before the children exist, so a nested call gets this same object and does not
    // build a second set.
    m_d = new Private;
    Private* d = m_d;
    d->owner = this;
    // Children in paint order: the four modifier caps, the key cap, the
    // label, the clear button last.
    for (int i = 0; i < 5; ++i) {
        d->caps[i] = makeItem<VazShortcutItemKey>(this);
        d->roots.emplace_back(d->caps[i]);
        d->caps[i]->setKey(slots[i].glyph ? KString(KChar(slots[i].glyph)) : KString());
        d->caps[i]->setVisible(false);
    }
    d->label = makeItem<Text>(this);
    d->roots.emplace_back(d->label);
    d->label->setAlignment(Text::Center);
    d->label->setSize(11);
    d->clearButton = makeItem<VazClearButton>(this);
    d->roots.emplace_back(d->clearButton);
    // The hook is a plain function pointer, so the lambda captures nothing and gets the field as
    // its owner argument. The null test covers a field whose state is already gone.
    d->clearButton->setActivatedHook(
        [](Item* owner) {
            if (Private* p = static_cast<VazShortcutItem*>(owner)->m_d)
                p->clear();
        },
        this);
    // Comes last, as layout uses every cap, the label and the button without testing them for
    // null.
    d->layout();
    return d;
}

void VazShortcutItem::paint(const CanvasPainter& painter)
{
    // The field's background, light and dark alike.
    painter.fillRect(KRect(0, 0, width(), height()), Color(0xFAFAFAu));
}

std::vector<GestureRecognizerRef> VazShortcutItem::touchGestures()
{
    std::vector<GestureRecognizerRef> list = Item::touchGestures();
    auto* tap = new RecordTapRecognizer(this);
    // The field takes the focus because it is the loss of focus that later cancels the recording,
    // in activeFocusChanged.
    tap->onRecognized = [this] {
        takeFocus();
        ensurePrivate()->setRecording(true);
    };
    list.push_back(GestureRecognizerRef::adopt(tap));
    return list;
}

// The base item has the first say, and key releases are left alone. Return and space are used up
// even when no action is set and recording therefore does not start.
bool VazShortcutItem::keyEvent(KeyEvent* event)
{
    if (Item::keyEvent(event))
        return true;
    if (!event || !event->isPress())
        return false;
    if (event->key == KeyEvent::Key_Return || event->text == KString(" ")) {
        ensurePrivate()->setRecording(true);
        return true;
    }
    if (event->isDeleteKey()) {
        ensurePrivate()->clear();
        return true;
    }
    return false;
}

void VazShortcutItem::activeFocusChanged()
{
    // The test of m_d keeps a mere change of focus from building the children.
    Item::activeFocusChanged();
    // Losing the focus cancels a recording.
    if (m_d && !activeFocus())
        m_d->setRecording(false);
}

// The clear button hangs on the right edge and the children are centred vertically, so a change of
// either size needs a new layout.
void VazShortcutItem::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    if (m_d)
        m_d->layout();
}

VazAction* VazShortcutItem::action()
{
    return m_d ? m_d->action : nullptr;
}

void VazShortcutItem::setAction(VazAction* action)
{
    Private* d = ensurePrivate();
    // The recorder's view answers with the current action, so a recording meant for the old one
    // ends before the switch. Setting the same action again leaves a recording running and just
    // reads its shortcut anew.
    if (d->action != action && d->recordingView)
        d->setRecording(false);
    d->action = action;
    d->syncFromAction();
}

delegate<void(VazAction*, bool, VazShortcut)>& VazShortcutItem::shortcutChange()
{
    // The delegate lives in the Private, so the reference holds until destroyCallback, which also
    // drops the listeners.
    return ensurePrivate()->shortcutChange;
}

bool VazShortcutItem::isRecording()
{
    return m_d && m_d->recordingView;
}

void VazShortcutItem::setRecording(bool on)
{
    ensurePrivate()->setRecording(on);
}

void VazShortcutItem::clear()
{
    ensurePrivate()->clear();
}

VazShortcutItem::CapState VazShortcutItem::cap(int slot)
{
    Private* d = ensurePrivate();
    CapState state;
    // Slots run from 0 to 4, the key being 4; any other number gives the default state.
    if (slot < 0 || slot > 4)
        return state;
    VazShortcutItemKey* c = d->caps[slot];
    state.text = c->key();
    state.visible = c->visible();
    state.opacity = c->opacity();
    state.x = c->x();
    return state;
}

KString VazShortcutItem::labelText()
{
    return ensurePrivate()->label->text();
}

bool VazShortcutItem::labelVisible()
{
    return ensurePrivate()->label->visible();
}

bool VazShortcutItem::clearButtonVisible()
{
    return ensurePrivate()->clearButton->visible();
}
