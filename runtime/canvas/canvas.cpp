/*
 * Holds the process's registered canvas and passes requests from the VM and the painting code on
 * to it through a single Hooks object. A paint request goes from a hook to Canvas::markDirty, on
 * to each root's markDirty, and from there to the root's notifiers. Canvas::paint then clears the
 * root's repaint bit and completes its paint task, so the next request notifies again. Notifiers
 * may destroy the root they are told about, so several root methods keep a weak pointer to m_alive
 * and test it before touching members again.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/vector_texture.h"

#include "core/device/device_info.h"
#include "core/log/kdebug.h"
#include "runtime/canvas/canvas_capture.h"
#include "runtime/graph/subtree_painter.h"
#include "runtime/input/loupe.h"
#include "runtime/paint/canvas_teardown.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/textures/texture_frame_uses.h"

#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {
// Set by the first canvas constructed while none is registered, and null again once that canvas is
// destroyed.
Canvas* g_canvas = nullptr;

// Callers between two paints get handles to one task: the first call creates it and fills the
// slot, later calls wrap what the slot holds.
Ruda::TaskVoid shared(Ruda::TaskVoid::Private*& held)
{
    if (!held) {
        Ruda::TaskVoid task;
        held = task.privatePart();
        // This reference belongs to the slot; paint() or the root's destructor gives it back.
        held->retain();
        return task;
    }
    return Ruda::TaskVoid::fromPrivate(held);
}
} // namespace

// What the VM and the folders below the canvas reach of it: the VM's hooks,
// the frame clock, the loupe and the render graph's subtree painting.
class Canvas::Hooks final : public Ruda::VM::CanvasHooks, public FrameClock, public Loupe, public SubtreePainter {
public:
    using FrameCallback = Ruda::VM::CanvasHooks::FrameCallback;

    explicit Hooks(Canvas* canvas) : canvas(canvas) { }
    void startAnimation(FrameCallback callback, void* data) override
    {
        canvas->frameLoop().startAnimation(callback, data);
    }
    void stopAnimation(FrameCallback callback, void* data) override
    {
        canvas->frameLoop().stopAnimation(callback, data);
    }
    int64_t frameTimeNs() const override { return canvas->frameLoop().frameTimeNs(); }
    double clock() const override { return canvas->frameLoop().clock(); }
    void requestPaint() override { canvas->requestPaint(); }
    Ruda::TaskVoid idleTask() override { return canvas->frameLoop().frameTask(); }
    Ruda::TaskVoid paintTask(Ruda::VM::JSContext* caller) override
    {
        Root* root = canvas->rootForContext(caller);
        // A caller whose context chain meets no root gets an empty task.
        return root ? root->paintTask() : Ruda::TaskVoid();
    }
    void addScriptTime(uint64_t units) override { canvas->frameLoop().addScriptTime(units); }
    void showLoupe() override { canvas->showLoupe(); }
    void hideLoupe() override { canvas->hideLoupe(); }
    void setLoupeFocus(_Vector2<float> point, float caretLineEnd) override
    {
        canvas->setLoupeFocus(point, caretLineEnd);
    }
    // The graph's root is always one of the canvas's roots.
    void paintSubtree(const ItemPaintData& data, ItemRoot* root, Item* item) override
    {
        canvas->paintItem(data, static_cast<Root*>(root), item, nullptr);
    }

    Canvas* canvas;
};

// --- roots ---

namespace {
std::atomic<int32_t> g_nextRootId{1};
}

CanvasRoot::CanvasRoot(bool noContainer) : m_id(g_nextRootId.fetch_add(1))
{
    registerRoot(this);
    if (!noContainer)
        createContainer();
    // Set, even to the empty string: every new root records a render graph.
    if (std::getenv("KIVO_GRAPH"))
        m_renderMode = Graph;
}

// Notifiers hear of a repaint only when DirtyRepaint goes from clear to set; other new bits are
// just recorded.
void Canvas::Root::markDirty(int bits)
{
    const unsigned given = static_cast<unsigned>(bits);
    // With m_dirty at 1, a call with 5 goes on because bit 4 is new, while a call with 1 ends
    // here.
    if (!(given & ~m_dirty))
        return;
    // Must be worked out before the merge below, after which the bit would look as if it had been
    // set already.
    const bool paintNow = (given & DirtyRepaint) && !(m_dirty & DirtyRepaint);
    m_dirty |= given;
    if (!paintNow)
        return;
    // Notifiers may remove themselves or others, add notifiers, or destroy
    // the root: each one still registered is called once, in order.
    std::weak_ptr<int> alive = m_alive;
    // These pointers are only compared, so an entry may outlive its notifier. The search restarts
    // from the front after each call because the list may have changed meanwhile.
    std::vector<RootChangeNotifier*> called;
    for (;;) {
        RootChangeNotifier* next = nullptr;
        for (RootChangeNotifier* notifier : m_notifiers) {
            if (std::find(called.begin(), called.end(), notifier) == called.end()) {
                next = notifier;
                break;
            }
        }
        if (!next)
            return;
        called.push_back(next);
        next->paintRequested(this);
        if (alive.expired())
            return;
    }
}

void Canvas::Root::setBackgroundColor(Color color)
{
    m_backgroundColor = color;
    update();
}

void Canvas::Root::setFlags(int flags)
{
    std::weak_ptr<int> alive = m_alive;
    // Runs before the write, so code reached from update() still sees the old flags.
    update();
    if (!alive.expired())
        m_flags = flags;
}

void Canvas::Root::setFlag(int bits, bool on)
{
    std::weak_ptr<int> alive = m_alive;
    update();
    // The mask is applied to the flags as they stand after update(), which keeps changes made to
    // other bits during it.
    if (!alive.expired())
        m_flags = on ? (m_flags | bits) : (m_flags & ~bits);
}

void Canvas::Root::setCornerKind(int kind)
{
    if (kind == m_cornerKind)
        return;
    m_cornerKind = kind;
    update();
}

void Canvas::Root::setOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    update();
}

void Canvas::Root::setSafeAreaInsets(float left, float right, float top, float bottom)
{
    const float insets[4] = {left, right, top, bottom};
    // All four values are tested before one is stored, so a single NaN leaves the previous insets
    // whole.
    for (float inset : insets) {
        if (!std::isfinite(inset)) {
            KDebug() << "Canvas: root " << m_id << " refuses a safe-area inset of " << inset << "\n";
            return;
        }
    }
    if (std::equal(insets, insets + 4, m_safeAreaInsets))
        return;
    std::copy(insets, insets + 4, m_safeAreaInsets);
    markDirty(4);
}

// Answers the start and end of the usable stretch along an axis (1 is x), at distance g across it.
// For corner kind 3 and g 12, l is 12 and c is 24 minus the root of 432, about 3.2, so an extent
// of 400 gives roughly 3.2 to 396.8.
_Vector2<float> Canvas::Root::freeSpan(int axis, float g) const
{
    const float extent = axis == 1 ? m_size.x : m_size.y;
    if (m_cornerKind < 1 || m_cornerKind > 3)
        return {0, extent};
    const float r = m_cornerKind == 3 ? 24 : 44;
    const float d = m_cornerKind == 1 ? 30 : (m_cornerKind == 2 ? 33 : 0);
    // The screen's extent across the axis.
    const float across = axis == 1 ? m_size.y : m_size.x;
    // How deep g lies in a corner band: r at the very edge, 0 from r inwards and also for g
    // outside the screen. It never exceeds r, so the square root below has no negative argument.
    float l = 0;
    if (g >= 0 && g < r)
        l = r - g;
    else if (g > across - r && g <= across)
        l = g - across + r;
    const float c = r - std::sqrt(r * r - l * l);
    _Vector2<float> span{c, extent - c};
    // The orientation picks the end that must also stay d clear; the larger of d and c wins. Kind
    // 1 at orientation 8, away from the corners, starts at 30.
    if (axis == 1) {
        if (m_orientation == 8)
            span.x = std::max(d, c);
        if (m_orientation == 4)
            span.y = std::min(extent - d, extent - c);
    } else {
        if (m_orientation == 2)
            span.y = std::min(extent - d, extent - c);
        if (m_orientation == 1)
            span.x = std::max(d, c);
    }
    return span;
}

CanvasRoot::~CanvasRoot()
{
    TextureFrameUses::release(m_usedTextures);
    // Expires the weak pointers first, so a method further up the stack learns that the root is
    // gone.
    m_alive.reset();
    unregisterRoot(this);
    // The registered canvas's main root is destroyed after ~Canvas has cleared g_canvas, so it
    // skips this call; m_roots no longer exists by then.
    if (g_canvas)
        g_canvas->removeRoot(this);
    if (m_paintTask)
        m_paintTask->release();
}

Ruda::TaskVoid Canvas::Root::paintTask()
{
    // The slot is empty after each paint, so the first caller asks for a new one and later callers
    // join its task.
    if (!m_paintTask)
        markDirty(1);
    return shared(m_paintTask);
}

float Canvas::Root::scale() const
{
    return m_scale > 0 ? m_scale : DeviceInfo::scale();
}

void Canvas::Root::setScale(float scale)
{
    // Zero is accepted and makes scale() follow the device again.
    if (!std::isfinite(scale) || scale < 0) {
        KDebug() << "Canvas: root " << m_id << " refuses the scale " << scale << "\n";
        return;
    }
    if (scale == m_scale)
        return;
    // Stored before anyone is notified, so a notifier that reads scale() gets the new value.
    m_scale = scale;
    std::weak_ptr<int> alive = m_alive;
    markDirty(1);
    if (alive.expired())
        return; // a notifier destroyed the root
    const std::vector<RootChangeNotifier*> notifiers = m_notifiers;
    for (RootChangeNotifier* notifier : notifiers)
        notifier->scaleChanged(this);
}

// --- the canvas ---

Canvas::Canvas()
    : m_hooks(std::make_unique<Hooks>(this)), m_recorder(std::make_unique<CanvasRecorder>(*this)),
      d(&m_recorder->state()), m_gl(std::make_unique<CanvasGL>(*this, *m_recorder)),
      m_loop(std::make_unique<CanvasFrameLoop>(*this)), m_input(std::make_unique<CanvasInput>(*this))
{
    Ruda::VM::Runtime::instance();
    // The built-in component types are registered (once) before their set-up
    // hooks run, by the routine the table installs.
    ComponentTypeRegistry::registerBuiltins();
    // The component types' set-up hooks run once each, when a canvas is set up.
    static std::unordered_set<void (*)()> ran;
    for (void (*hook)() : ComponentTypeRegistry::instance()->setupHooks()) {
        if (ran.insert(hook).second)
            hook();
    }
    // A further canvas keeps its own roots but receives no hook calls, and it does not take over
    // when the registered one goes.
    if (!g_canvas) {
        g_canvas = this;
        Ruda::VM::CanvasHooks::install(m_hooks.get());
        FrameClock::install(m_hooks.get());
        Loupe::install(m_hooks.get());
        FrameRecorder::install(m_recorder.get());
        SubtreePainter::install(m_hooks.get());
        InputRouter::install(m_input.get());
    }
    m_roots.push_back(&m_main);
}

Canvas::~Canvas()
{
    // Requests no frame will serve hear now, with nothing captured.
    CanvasCapture::dropPending(this);
    // The rendered icons are GL objects of a canvas: a later one renders
    // them again.
    VectorTexture::destroyCache();
    // Runs before g_canvas is cleared, so when the registered canvas goes, routines can still
    // reach it through instance().
    CanvasTeardown::runRoutines();
    if (g_canvas == this) {
        g_canvas = nullptr;
        // The installed objects are members of this canvas and die right after this body, so each
        // pointer has to be withdrawn here.
        Ruda::VM::CanvasHooks::install(nullptr);
        FrameClock::install(nullptr);
        Loupe::install(nullptr);
        FrameRecorder::install(nullptr);
        SubtreePainter::install(nullptr);
        InputRouter::install(nullptr);
    }
}

bool Canvas::createPreviewLinkServer()
{
    static bool logged = false;
    if (!std::exchange(logged, true))
        KDebug() << "Canvas: no preview-link server in this build; the canvas runs without one\n";
    return false;
}

Canvas* Canvas::instance()
{
    return g_canvas;
}

void Canvas::paint(Root* root)
{
    root->m_dirty &= ~unsigned(Root::DirtyRepaint);
    // The slot is emptied before complete(), so code that asks for a paint task during completion
    // gets a new one for the next paint.
    if (Ruda::TaskVoid::Private* task = std::exchange(root->m_paintTask, nullptr)) {
        task->complete();
        task->release();
    }
}

void Canvas::markDirty(unsigned bits)
{
    // Bits the canvas already carries stop here and are not passed to the roots again.
    if (!(bits & ~m_dirty))
        return;
    m_dirty |= bits;
    // A root's paint request may remove roots: walk a copy.
    const std::vector<Root*> roots = m_roots;
    for (Root* root : roots) {
        // A root removed during the walk may be destroyed, so its pointer is only compared, not
        // followed. Roots added meanwhile are not in the copy and are not marked.
        if (std::find(m_roots.begin(), m_roots.end(), root) != m_roots.end())
            root->markDirty(int(bits));
    }
}

Canvas::Root* Canvas::rootForContext(const Ruda::VM::JSContext* caller)
{
    if (!caller)
        return nullptr;
    // Climbs one context at a time and tries every root at each level, so with nested roots the
    // nearest one wins.
    for (Context* context = caller->context; context; context = context->parent) {
        for (Root* root : m_roots) {
            if (root->context() == context)
                return root;
        }
    }
    return nullptr;
}

// Ignores null and roots already listed. The list does not own its roots: each takes itself off in
// its destructor.
void Canvas::addRoot(Root* root)
{
    // Newest first, as in the process's root list.
    if (root && std::find(m_roots.begin(), m_roots.end(), root) == m_roots.end())
        m_roots.insert(m_roots.begin(), root);
}

void Canvas::removeRoot(Root* root)
{
    std::erase(m_roots, root);
}
