/*
 * Keeps a drawing as a list of 64-bit command words and replays it when the item is painted. A
 * size change or an update request marks the list stale and queues a polish; the polish, or a
 * paint that comes first, empties the list and runs the script's update handler with a painter
 * that refills it. Painters reach the list through a shared link, not through the item, so one
 * that a script keeps can outlive both. The private part with list and link is made on first need
 * and freed in the destroy callback.
 */
#include "runtime/items/item_vg.h"

#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <utility>

using NativeMembers::AllRequired;
using NativeMembers::methodRecord;
using Ruda::VM::CanvasRecording;
using Ruda::VM::CanvasRecordingLink;

struct ItemVG::Private {
    CanvasRecording recording;
    // Shared with every painter drawing into the recording; cleared when the
    // item goes.
    std::shared_ptr<CanvasRecordingLink> link = std::make_shared<CanvasRecordingLink>();
};

// The meta-object builder (friend, for the event cell's offset).
struct ItemVGMembers {
    using PropertyData = MetaObject::PropertyData;

    static constexpr uint64_t PainterType = NativeMembers::typeWordOf(Ruda::ValueType::Painter);

    static void build(MetaObject* m)
    {
        m->addProperty(KString::fromLiteral("$updateNow"),
            methodRecord(NativeMethod<&ItemVG::updateNowMethod>::dispatcherId(), PainterType, AllRequired, {},
                MemberFlag::Method));
        m->addProperty(KString::fromLiteral("requestUpdate"),
            methodRecord(
                NativeMethod<&ItemVG::requestUpdateMethod>::dispatcherId(), 0, AllRequired, {}, MemberFlag::Method));
        // Ties the script's "update" to m_updateEvent, the same word that rebuild() tests for
        // targets and notifies.
        PropertyData event = methodRecord(NativeMembers::eventDispatcherId(), 0, AllRequired,
            {{"painter", PainterType}}, MemberFlag::Method | MemberFlag::Event);
        event.offset = NativeMembers::offsetIn(&ItemVG::m_updateEvent);
        m->addProperty(KString::fromLiteral("update"), event);
        m->addNestedName({KString::fromLiteral("Painter"), Ruda::idOf(Ruda::ValueType::Painter), nullptr});
    }
};

ItemVG::ItemVG()
{
    flags |= PaintsOwnContent;
}

MetaObject* ItemVG::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ItemVG::staticMetaObject()
{
    return rowMetaObject<ItemVG>(&ItemVGMembers::build);
}

ItemVG::Private* ItemVG::ensurePrivate()
{
    if (!m_d) {
        m_d = new Private;
        // The link points into the private part, which stays at one heap address until
        // destroyCallback() clears the link.
        m_d->link->recording = &m_d->recording;
        // The private part is freed in destroyCallback(), so the item has to ask for that call as
        // soon as it owns one.
        registerDestroyCallback();
    }
    return m_d;
}

const CanvasRecording* ItemVG::recording() const
{
    return m_d ? &m_d->recording : nullptr;
}

void ItemVG::destroyCallback()
{
    Item::destroyCallback();
    if (m_d) {
        // Painters a script kept now draw into nothing.
        m_d->link->recording = nullptr;
        delete std::exchange(m_d, nullptr);
    }
}

void ItemVG::requestUpdate()
{
    // The flag must be set before the polish runs: polishCallback() leaves a recording that is not
    // stale alone.
    ensurePrivate()->recording.stale = true;
    polish();
}

ItemVG::Painter ItemVG::updateNow()
{
    update(UpdateRepaint);
    Private* d = ensurePrivate();
    d->recording.clear();
    // Clearing the flag also cancels a rebuild already queued; otherwise the next polish or paint
    // would wipe what the caller draws through the returned painter.
    d->recording.stale = false;
    d->recording.overflowLogged = false;
    return Painter{std::make_shared<PainterData>(d->link)};
}

void ItemVG::requestUpdateMethod(ItemVG* self, Ruda::VM::JSContext*)
{
    if (self)
        self->requestUpdate();
}

// The script's entry to updateNow(). The recording is emptied even when the caller takes no
// result. A nonzero result cell is read as the address of an existing Painter, which is assigned
// to; a zero cell receives the address of a new one from the runtime's pool.
void ItemVG::updateNowMethod(ItemVG* self, Ruda::VM::JSContext* call)
{
    if (!self)
        return;
    Painter painter = self->updateNow();
    if (!call || !call->result || !call->runtime)
        return;
    // The result cell holds the default value the caller made, when it made one.
    if (auto* made = reinterpret_cast<Painter*>(uintptr_t(*call->result)))
        *made = std::move(painter);
    else
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<Painter>(std::move(painter)));
}

void ItemVG::rebuild()
{
    Private* d = ensurePrivate();
    // Cleared before the handler runs, so that a requestUpdate() made inside the handler marks the
    // recording stale again and is not lost.
    d->recording.stale = false;
    d->recording.clear();
    d->recording.overflowLogged = false;
    // Without a target in the event word, ignoring the holder bit, there is no handler to call.
    // The recording then stays empty and is not stale, so later paints do not come back here.
    if ((m_updateEvent & ~HandleBits::HolderBit) < HandleBits::FirstTarget)
        return;
    auto data = std::make_shared<PainterData>(d->link);
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::current();
    const MemoryPool::Mark mark = runtime->pool.mark();
    // The handler gets a pool-held painter; a copy it keeps holds its own
    // reference and keeps drawing into this recording.
    uint64_t argument = reinterpret_cast<uintptr_t>(runtime->pool.make<Painter>(Painter{std::move(data)}));
    Ruda::VM::JSContext call(runtime);
    call.context = context();
    call.self = this;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(m_updateEvent, context(), this, &call, nullptr, false);
    // Gives back the pool memory taken since the mark, the argument painter included, so this must
    // follow the notification that uses it.
    runtime->pool.rewindTo(mark);
}

void ItemVG::polishCallback()
{
    ItemNVG::polishCallback();
    // A polish can be queued for other reasons; only a stale recording is worth running the
    // handler for.
    if (!m_d || !m_d->recording.stale)
        return;
    rebuild();
    update(UpdateRepaint);
}

void ItemVG::sizeChanged(int axis)
{
    ItemNVG::sizeChanged(axis);
    // Either axis counts. The flag is a plain bool, so a width and a height change before the same
    // polish cost one rebuild.
    ensurePrivate()->recording.stale = true;
    polish();
}

void ItemVG::paint(const CanvasPainter& painter)
{
    // The designer's placeholder drawing does not exist yet: placeholder
    // mode paints the recording like a live canvas.
    if (ensurePrivate()->recording.stale)
        rebuild();
    // Runs after the rebuild, so that the base class paints from a recording that is up to date.
    ItemNVG::paint(painter);
}

// Replays the recording. Each command is a code word followed by its arguments, one word each, so
// the argument count alone leads to the next command. Nothing is recorded or rebuilt here.
void ItemVG::paintVector(NVGPainter& painter)
{
    if (!m_d)
        return;
    // Sets a known start: drawing is clipped to the item, both colors are the default one, and the
    // path is new, so that commands recorded without a color or BeginPath do not pick up earlier
    // state.
    painter.clipToItem();
    painter.setStrokeColor(Color());
    painter.setFillColor(Color());
    painter.beginPath();
    const CanvasRecording& r = m_d->recording;
    const std::vector<uint64_t>& c = r.commands;
    const size_t n = c.size();
    auto fl = [&](size_t i) { return CanvasRecording::floatOf(c[i]); };
    size_t i = 0;
    while (i < n) {
        const auto code = uint32_t(c[i]);
        const int count = CanvasRecording::argumentCount(code);
        // A negative count gives no way to find the next command, and a command cut off at the end
        // lacks arguments; both end the replay. With i = 0 and two arguments, n must be at least
        // 3.
        if (count < 0 || i + 1 + size_t(count) > n)
            break;
        const size_t a = i + 1;
        // Moves on before the switch, so a code without a case is skipped whole. For two arguments
        // at i = 0, a is 1 and i becomes 3.
        i = a + size_t(count);
        switch (code) {
        case CanvasRecording::BeginPath:
            painter.beginPath();
            break;
        case CanvasRecording::Translate:
            painter.translate(fl(a), fl(a + 1));
            break;
        case CanvasRecording::Rotate:
            painter.rotate(fl(a));
            break;
        case CanvasRecording::MoveTo:
            painter.moveTo(fl(a), fl(a + 1));
            break;
        case CanvasRecording::LineTo:
            painter.lineTo(fl(a), fl(a + 1));
            break;
        case CanvasRecording::BezierTo:
            painter.bezierTo(fl(a), fl(a + 1), fl(a + 2), fl(a + 3), fl(a + 4), fl(a + 5));
            break;
        case CanvasRecording::ClosePath:
            painter.closePath();
            break;
        case CanvasRecording::Fill:
            painter.fill();
            break;
        // Fills once in its own color. SetFillColor, by contrast, changes the color for the fills
        // that follow.
        case CanvasRecording::FillColor: {
            // The state's paint is put back as it was, not resolved again.
            const NVGPainter::Paint kept = painter.state().fill;
            painter.setFillColor(Color(c[a]));
            painter.fill();
            painter.state().fill = kept;
            break;
        }
        case CanvasRecording::Stroke:
            painter.stroke();
            break;
        case CanvasRecording::StrokeColor: {
            const NVGPainter::Paint kept = painter.state().stroke;
            painter.setStrokeColor(Color(c[a]));
            painter.stroke();
            painter.state().stroke = kept;
            break;
        }
        case CanvasRecording::Rect:
            painter.rect(fl(a), fl(a + 1), fl(a + 2), fl(a + 3));
            break;
        case CanvasRecording::RoundRect:
            painter.roundedRect(fl(a), fl(a + 1), fl(a + 2), fl(a + 3), fl(a + 4));
            break;
        case CanvasRecording::Circle:
            painter.circle(fl(a), fl(a + 1), fl(a + 2));
            break;
        case CanvasRecording::Arc:
            // The integer is recorded last but passed first.
            painter.arc(CanvasRecording::intOf(c[a + 5]), fl(a), fl(a + 1), fl(a + 2), fl(a + 3), fl(a + 4));
            break;
        case CanvasRecording::DrawText: {
            // x, y, string index, alignment flags.
            const auto index = uint32_t(c[a + 2]);
            // Text lives in a side table and the command holds its index; an index past the
            // table's end draws nothing.
            if (index < r.strings.size())
                painter.drawText(r.strings[index], CanvasRecording::intOf(c[a + 3]), fl(a), fl(a + 1));
            break;
        }
        case CanvasRecording::SetFillColor:
            painter.setFillColor(Color(c[a]));
            break;
        case CanvasRecording::SetStrokeColor:
            painter.setStrokeColor(Color(c[a]));
            break;
        case CanvasRecording::SetLineWidth:
            painter.setStrokeWidth(fl(a));
            break;
        case CanvasRecording::SetLineCap:
            painter.setLineCap(CanvasRecording::intOf(c[a]));
            break;
        case CanvasRecording::SetLineJoin:
            painter.setLineJoin(CanvasRecording::intOf(c[a]));
            break;
        case CanvasRecording::SetFont: {
            const auto index = uint32_t(c[a]);
            if (index < r.strings.size())
                painter.setFont(r.strings[index]);
            break;
        }
        case CanvasRecording::SetFontSize:
            painter.setFontSize(fl(a));
            break;
        case CanvasRecording::Push:
            painter.save();
            break;
        case CanvasRecording::Pop:
            painter.restore();
            break;
        default:
            break;
        }
    }
}

size_t ItemVG::runTimeWord()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(ItemVG, m_d);
#pragma GCC diagnostic pop
}
