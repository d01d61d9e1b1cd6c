/*
 * Shows a three-state box as two stacked sprites and lets a tap switch it. The enabled and state
 * cells ask for a repaint when written, while the pressed look is a plain flag kept by the tap
 * recognizer. Painting combines these with the appearance and the window's focus to pick the
 * sprites. A tap first releases a binding on the state and then writes the new value.
 */
#include "runtime/controls/check_box.h"

#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/items/canvas_root.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/sprite_atlas.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

struct CheckBoxMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(CheckBox::stateEnum());
        NativeMembers::Members<CheckBox> members(m);
        members.cell("enabled", &CheckBox::m_enabled);
        members.cell("state", &CheckBox::m_state, NativeMembers::enumType(CheckBox::stateEnum()));
    }
    // Names the state cell by its offset in the object and its dispatcher, the form in which
    // toggle tells the binding code what to release.
    static MemberReference stateReference()
    {
        MemberReference r;
        r.offset = NativeMembers::offsetIn(&CheckBox::m_state);
        r.dispatcher = decltype(CheckBox::m_state)::dispatcherId();
        return r;
    }
};

CheckBox::CheckBox()
{
    flags |= Item::PaintsOwnContent | 0x2000 | 0x100000;
}

MetaObject* CheckBox::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* CheckBox::staticMetaObject()
{
    return rowMetaObject<CheckBox>(&CheckBoxMembers::build);
}

// Built once, on the first call. The address of the static `key` serves as the type's key, not its
// value.
EnumType* CheckBox::stateEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("$CheckBox.State"));
        e->addValue(KString::fromLiteral("Unchecked"), Unchecked);
        e->addValue(KString::fromLiteral("Mixed"), Mixed);
        e->addValue(KString::fromLiteral("Checked"), Checked);
        return e;
    }();
    return type;
}

void CheckBox::toggle()
{
    // The user's choice replaces a bound state for good, as a write does on
    // a cell with a binding word.
    BindingInstance::releaseTargeting(this, CheckBoxMembers::stateReference());
    setState(state() == Checked ? Unchecked : Checked);
}

// The box is filled only in an active window and for a state other than Unchecked. Light marks
// also have an inactive variant; dark ones do not. In light mode an unpressed Checked box is 18
// with mark 24 when active, and 20 with mark 25 when not.
CheckBox::Sprites CheckBox::spritesFor(bool dark, bool active, int32_t state, bool pressed)
{
    const bool filled = active && state != Unchecked;
    Sprites s{0, 0};
    if (dark) {
        s.box = filled ? (pressed ? 13 : 12) : (pressed ? 15 : 14);
        s.mark = state == Mixed ? 16 : state == Checked ? 17 : 0;
    } else {
        s.box = filled ? (pressed ? 19 : 18) : (pressed ? 21 : 20);
        s.mark = state == Mixed ? (active ? 22 : 23) : state == Checked ? (active ? 24 : 25) : 0;
    }
    return s;
}

std::vector<GestureRecognizerRef> CheckBox::touchGestures()
{
    std::vector<GestureRecognizerRef> gestures = Item::touchGestures();
    // A disabled box offers only the inherited gestures, so a tap cannot toggle it.
    if (!isEnabled())
        return gestures;
    auto* tap = new TapGestureRecognizer(this);
    // The recognizer calls these only while its item lives.
    tap->onRecognized = [this] { toggle(); };
    // Capturing `tap` raw works because the recognizer owns this callback. The pressed look lasts
    // while at least one touch is down.
    tap->onChanged = [this, tap] {
        m_pressed = tap->touchesDown() != 0;
        update();
    };
    gestures.push_back(GestureRecognizerRef::adopt(tap));
    return gestures;
}

KRect CheckBox::boundingRect()
{
    return KRect(-2, -2, width() + 2, height() + 2);
}

void CheckBox::paint(const CanvasPainter& painter)
{
    // Without a root showing the item, the box is drawn as in an inactive window.
    const CanvasRoot* root = CanvasRoot::showing(this);
    const Sprites s = spritesFor(painter.isDark(), root && root->windowFocused(), state(), m_pressed);
    const float w = width(), h = height();
    // The box comes first so that the mark lies over it; an id without a descriptor draws nothing.
    for (int id : {s.box, s.mark}) {
        const BuiltinImages::Descriptor* sprite = BuiltinImages::descriptor(id);
        if (!sprite)
            continue;
        const auto sw = float(BuiltinImages::width(sprite)), sh = float(BuiltinImages::height(sprite));
        // Sprites keep their own size and are centred, so one larger than the item overhangs
        // evenly: 18 wide on a 14 wide item starts at (14 - 18) * 0.5 = -2, which boundingRect
        // allows for.
        const float x = (w - sw) * 0.5f, y = (h - sh) * 0.5f;
        painter.drawSprite(KRect(x, y, x + sw, y + sh), id, 1);
    }
}
