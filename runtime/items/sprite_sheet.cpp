/*
 * Shows one cell of a grid texture, or a blend of two neighbouring cells. Changes lead to three
 * reactions: a new source loads the texture, new grid counts recompute the implicit size, and a
 * new frame or duration starts or stops the animation. A clock tick just stores the elapsed time
 * and asks for a repaint; paint() then derives the picture from that state through layout(),
 * select() and frameRect(), which touch no item state. The clock is given a plain pointer to the
 * item, so destroyCallback() has to take it off the clock before the item goes.
 */
#include "runtime/items/sprite_sheet.h"

#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/gl/platform/gl_context.h"
#include "core/log/klog.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/sprite_frames.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/paint/frame_recorder.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"

#include <cmath>

namespace {

Ruda::VM::FrameResult spriteFrame(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
{
    // Phases other than Tick are ignored. The callback never asks to end, so the animation runs
    // until updateAnimation() or destroyCallback() stops it.
    if (phase == Ruda::VM::FramePhase::Tick)
        static_cast<SpriteSheet*>(data)->animationFrame(elapsed);
    return Ruda::VM::FrameResult::KeepRunning;
}

SpriteSheet* sheetOf(Object* o)
{
    return static_cast<SpriteSheet*>(Object::castTo(o, SpriteSheet::staticMetaObject()));
}

} // namespace

// The meta-object builder (friend, for the cells' offsets).
struct SpriteSheetMembers {
    static void build(MetaObject* m)
    {
        NativeMembers::Members<SpriteSheet> members(m);
        members.cell("source", &SpriteSheet::m_source);
        members.cell("frames", &SpriteSheet::m_frames);
        members.cell("framesWide", &SpriteSheet::m_framesWide);
        members.cell("framesHigh", &SpriteSheet::m_framesHigh);
        members.cell("frame", &SpriteSheet::m_frame);
        members.cell("interpolate", &SpriteSheet::m_interpolate);
        members.cell("duration", &SpriteSheet::m_duration);
    }
};

SpriteSheet::SpriteSheet()
{
    flags |= PaintsOwnContent;
}

MetaObject* SpriteSheet::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* SpriteSheet::staticMetaObject()
{
    return rowMetaObject<SpriteSheet>(&SpriteSheetMembers::build);
}

// --- layout and frame choice ---

SpriteSheet::Layout SpriteSheet::layout(int32_t frames, int32_t framesWide, int32_t framesHigh)
{
    const uint32_t f = frames > 0 ? uint32_t(frames) : 0;
    const uint32_t w = framesWide > 0 ? uint32_t(framesWide) : 0;
    const uint32_t h = framesHigh > 0 ? uint32_t(framesHigh) : 0;
    Layout l;
    // A missing count becomes one frame, so the divisions here and the modulo in select() never
    // meet zero.
    l.frames = f ? f : 1;
    if (w == 0 && h == 0) {
        l.columns = l.frames, l.rows = 1;
    } else if (w != 0 && h != 0) {
        l.columns = w, l.rows = h;
    } else if (h == 0) {
        // Rounded up so that a partly filled last row counts: 10 frames in 4 columns give (10 + 3)
        // / 4 = 3 rows.
        l.columns = w, l.rows = uint32_t((uint64_t(l.frames) + w - 1) / w);
    } else {
        l.rows = h, l.columns = uint32_t((uint64_t(l.frames) + h - 1) / h);
    }
    l.columns = std::max(l.columns, 1u);
    l.rows = std::max(l.rows, 1u);
    return l;
}

SpriteSheet::Selection SpriteSheet::select(
    const Layout& layout, int32_t duration, uint32_t elapsed, bool interpolate, bool frameSet, double frame)
{
    const uint32_t n = std::max(layout.frames, 1u);
    Selection s;
    if (duration != 0) {
        const uint32_t d = uint32_t(duration);
        // The position within the loop, in frames. With 4 frames, a duration of 1000 and 1300 ms
        // elapsed: 4 * 300 / 1000 = 1.2, so frame 1 blends towards frame 2 by 0.2.
        const float p = float(n) * float(elapsed % d) / float(d);
        // For long durations the conversion to float can round the quotient up to 1, which would
        // make p equal n; the minimum keeps the index on the last frame.
        s.first = std::min(uint32_t(p), n - 1);
        s.second = (s.first + 1) % n;
        s.blend = interpolate ? p - float(s.first) : 0;
    }
    // A set frame, in double so that huge values do not overflow; NaN and
    // negative values leave the animation's choice.
    if (frameSet && frame >= 0 && std::isfinite(frame)) {
        const double whole = std::trunc(frame);
        // Reduced in double before the cast, so the value fits an index. With 4 frames, 6.25 gives
        // frame 2, second frame 3 and blend 0.25; the fraction blends whatever interpolate says.
        s.first = uint32_t(std::fmod(whole, double(n)));
        s.second = (s.first + 1) % n;
        s.blend = float(frame - whole);
    }
    return s;
}

void SpriteSheet::frameRect(const Layout& layout, uint32_t i, float out[4])
{
    const uint32_t c = std::max(layout.columns, 1u), r = std::max(layout.rows, 1u);
    // Cells are numbered row by row. In 4 columns and 2 rows, frame 5 is column 1 of row 1: left
    // 0.25, top 0.5, right 0.5, bottom 1.
    const double left = double(i % c) / c, top = double(i / c) / r;
    out[0] = float(left);
    out[1] = float(top);
    out[2] = float(left + 1.0 / c);
    out[3] = float(top + 1.0 / r);
}

// --- loading and size ---

void SpriteSheet::initialize()
{
    Item::initialize();
    // A change of the source cell may have loaded the texture already, hence the check for an
    // empty handle.
    if (m_texture.isEmpty() && !source().text().isEmpty())
        load();
    updateAnimation();
}

void SpriteSheet::destroyCallback()
{
    if (m_running) {
        if (FrameClock* canvas = FrameClock::current())
            canvas->stopAnimation(&spriteFrame, this);
        m_running = false;
    }
    Item::destroyCallback();
}

void SpriteSheet::sourceCellChanged(void*, uint32_t)
{
    load();
}

void SpriteSheet::load()
{
    const KString text = source().text();
    FS::Path path;
    if (!text.isEmpty()) {
        // The url is resolved on behalf of this item: the call carries its context and the item
        // itself.
        Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
        call.context = context();
        call.self = this;
        path = FS::Path::fromUrl(text, &call);
    }
    if (!m_texture.load(path.drive(), path.path(), this, &SpriteSheet::onTexture))
        m_texture.clear();
    // With nothing left to wait for (no texture, or one that is ready or has failed at once) the
    // change is handled here; otherwise onTexture() brings it later.
    if (m_texture.isEmpty() || !m_texture.isLoading())
        textureChanged(&m_texture);
}

void SpriteSheet::onTexture(Object* owner, Texture* handle)
{
    if (SpriteSheet* sheet = sheetOf(owner))
        sheet->textureChanged(handle);
}

void SpriteSheet::textureChanged(Texture* handle)
{
    if (handle != &m_texture)
        return;
    update(UpdateRepaint);
    updateImplicitSize();
    // An empty source leaves an empty handle and is not reported; bit 0 of the owner bits silences
    // the message for a failed one.
    if (!m_texture.isEmpty() && m_texture.isFailed() && !(m_texture.ownerBits() & 1)) {
        KLog log(static_cast<const Object*>(this));
        log.appendObject(this);
        log << ": Failed to load ";
        log.flushText();
        log << "'" << source().text().toStdString() << "'";
    }
}

void SpriteSheet::updateImplicitSize()
{
    const Layout l = layout(frames(), framesWide(), framesHigh());
    const bool ready = m_texture.isReady();
    const uint32_t tw = ready ? uint32_t(std::max(m_texture.width(), 0)) : 0;
    const uint32_t th = ready ? uint32_t(std::max(m_texture.height(), 0)) : 0;
    // Whole pixels per cell: a texture 130 wide in 4 columns gives 32. Until the texture is ready
    // the size is 0.
    writeImplicitSize(float(tw / l.columns), float(th / l.rows));
}

void SpriteSheet::gridChanged(void*, uint32_t)
{
    updateImplicitSize();
    update(UpdateRepaint);
}

void SpriteSheet::frameChanged(void*, uint32_t)
{
    updateAnimation();
    update(UpdateRepaint);
}

void SpriteSheet::durationChanged(void*, uint32_t)
{
    updateAnimation();
}

bool SpriteSheet::frameSet()
{
    // Read before the state is looked at, so that a binding still waiting has run and its result
    // counts.
    m_frame.read(this);
    const CellView cell = m_frame.view();
    return cell.state && (*cell.state & HandleState::Assigned);
}

void SpriteSheet::updateAnimation()
{
    FrameClock* canvas = FrameClock::current();
    if (duration() != 0 && !frameSet()) {
        // m_running keeps the callback from being registered twice. Without a current clock
        // nothing starts, and the next change of frame or duration tries again.
        if (!m_running && canvas) {
            // The callback goes with the item (destroyCallback).
            registerDestroyCallback();
            canvas->startAnimation(&spriteFrame, this);
            m_elapsed = 0;
            m_running = true;
        }
    } else if (m_running) {
        if (canvas)
            canvas->stopAnimation(&spriteFrame, this);
        m_running = false;
    }
}

void SpriteSheet::animationFrame(double elapsed)
{
    // Converting a double outside the range of uint32_t is undefined, so such values, and NaN,
    // become 0.
    m_elapsed = elapsed > 0 && elapsed < 4294967295.0 ? uint32_t(elapsed) : 0;
    update(UpdateRepaint);
}

// --- paint ---

void SpriteSheet::paint(const CanvasPainter& painter)
{
    // Comes before the readiness check, so the painter is told of the texture even while it is
    // still loading.
    painter.useTexture(m_texture.shared());
    if (!m_texture.isReady() || !painter.state || !painter.canvas || !painter.script())
        return;
    const float w = width(), h = height();
    // Written as a negated comparison so that NaN is refused as well.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    const uint32_t name = m_texture.glTexture(painter.state->pixelScale());
    if (!name)
        return; // no GPU name yet (or a picture in parts, which sheets do not split)
    if (Texture::SharedData* s = m_texture.shared(); s->uploadFence && GLContext::current())
        s->waitForUpload();
    const Layout l = layout(frames(), framesWide(), framesHigh());
    const double frameValue = frame();
    const Selection s = select(l, duration(), m_elapsed, interpolate(), frameSet(), frameValue);
    float a[4], b[4];
    frameRect(l, s.first, a);
    // Without a blend both coordinate sets name the same cell, so the second one brings in no
    // other frame.
    frameRect(l, s.blend != 0 ? s.second : s.first, b);
    // The sheet's used part of its texture (padded or atlas textures).
    const Texture::Range range = m_texture.textureRange();
    // Maps a position in the sheet to the texture: with a used range of 0 to 0.75, the sheet's
    // middle 0.5 becomes 0.375.
    auto u = [&](float x) { return range.uMin + (range.uMax - range.uMin) * x; };
    auto v = [&](float y) { return range.vMin + (range.vMax - range.vMin) * y; };
    const SpriteFrameVertex vertices[4] = {
        {0, 0, u(a[0]), v(a[1]), u(b[0]), v(b[1])},
        {w, 0, u(a[2]), v(a[1]), u(b[2]), v(b[1])},
        {0, h, u(a[0]), v(a[3]), u(b[0]), v(b[3])},
        {w, h, u(a[2]), v(a[3]), u(b[2]), v(b[3])},
    };
    auto* payload = painter.frameAllocator()->make<SpriteFramesDraw>();
    payload->vertices = painter.canvas->appendVertices(vertices, 4);
    payload->texture = int32_t(name);
    payload->blend = s.blend;
    painter.reportBounds(KRect(0, 0, w, h));
    DrawOps::spriteFrames(painter, payload);
}
