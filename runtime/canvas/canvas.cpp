#include "runtime/canvas/canvas.h"

#include "runtime/items/builtin_component_types.h"

#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {
Canvas* g_canvas = nullptr;

// Takes a requested task out of its holder and completes it.
void completeHeld(Ruda::TaskVoid::Private*& held)
{
    if (Ruda::TaskVoid::Private* task = std::exchange(held, nullptr)) {
        task->complete();
        task->release();
    }
}

Ruda::TaskVoid shared(Ruda::TaskVoid::Private*& held)
{
    if (!held) {
        Ruda::TaskVoid task;
        held = task.privatePart();
        held->retain();
        return task;
    }
    return Ruda::TaskVoid::fromPrivate(held);
}
} // namespace

// What the VM reaches of the canvas.
class Canvas::Hooks final : public Ruda::VM::CanvasHooks {
public:
    explicit Hooks(Canvas* canvas) : canvas(canvas) { }
    void startAnimation(FrameCallback callback, void* data) override { canvas->startAnimation(callback, data); }
    void stopAnimation(FrameCallback callback, void* data) override { canvas->stopAnimation(callback, data); }
    Ruda::TaskVoid idleTask() override { return canvas->idleTask(); }
    Ruda::TaskVoid paintTask(Ruda::VM::JSContext* caller) override
    {
        Root* root = canvas->rootForContext(caller);
        return root ? root->paintTask() : Ruda::TaskVoid();
    }
    void addScriptTime(uint64_t units) override { canvas->addScriptTime(units); }

    Canvas* canvas;
};

// --- roots ---

Canvas::Root::Root()
{
    registerRoot(this);
}

Canvas::Root::~Root()
{
    unregisterRoot(this);
    if (g_canvas)
        g_canvas->removeRoot(this);
    if (m_paintTask)
        m_paintTask->release();
}

Ruda::TaskVoid Canvas::Root::paintTask()
{
    if (!m_paintTask)
        markDirty(1);
    return shared(m_paintTask);
}

// --- the canvas ---

Canvas::Canvas() : m_hooks(std::make_unique<Hooks>(this))
{
    Ruda::VM::Runtime::instance();
    // The built-in component types are registered (once) before their set-up
    // hooks run.
    BuiltinComponentTypes::registerAll();
    // The component types' set-up hooks run once each, when a canvas is set up.
    static std::unordered_set<void (*)()> ran;
    for (void (*hook)() : ComponentTypeRegistry::instance()->setupHooks()) {
        if (ran.insert(hook).second)
            hook();
    }
    if (!g_canvas) {
        g_canvas = this;
        Ruda::VM::CanvasHooks::install(m_hooks.get());
    }
    m_roots.push_back(&m_main);
}

Canvas::~Canvas()
{
    if (g_canvas == this) {
        g_canvas = nullptr;
        Ruda::VM::CanvasHooks::install(nullptr);
    }
    if (m_idleTask)
        m_idleTask->release();
}

Canvas* Canvas::instance()
{
    return g_canvas;
}

void Canvas::advance(bool, double seconds)
{
    m_lastScriptTime = std::exchange(m_scriptTime, 0);
    m_frameTime = seconds * 1000;
    Object::flushPolish();
    // Callbacks registered while this frame runs start with the next one.
    const size_t count = m_callbacks.size();
    for (size_t i = 0; i < count && i < m_callbacks.size(); ++i) {
        Callback& record = *m_callbacks[i];
        if (record.cancelled)
            continue;
        if (record.start == -1)
            record.start = m_frameTime;
        if (record.function(0, m_frameTime - record.start, record.start, &record.done, record.data) == -1)
            continue;
        record.cancelled = true;
        if (!record.done)
            record.function(1, 0, 0, &record.done, record.data);
    }
    std::erase_if(m_callbacks, [](const std::unique_ptr<Callback>& record) { return record->cancelled; });
    Object::flushPolish();
    GC::collect();
    const bool painting = std::any_of(m_roots.begin(), m_roots.end(), [](Root* root) { return root->needsPaint(); });
    if (m_callbacks.empty() && !painting)
        completeHeld(m_idleTask);
}

void Canvas::paint(Root* root)
{
    root->m_dirty &= ~1u;
    completeHeld(root->m_paintTask);
}

void Canvas::startAnimation(FrameCallback callback, void* data)
{
    auto record = std::make_unique<Callback>();
    record->function = callback;
    record->data = data;
    record->start = m_frameTime;
    m_callbacks.push_back(std::move(record));
}

void Canvas::stopAnimation(FrameCallback callback, void* data)
{
    for (const std::unique_ptr<Callback>& record : m_callbacks) {
        if (record->function == callback && record->data == data) {
            record->cancelled = true;
            record->done = true;
        }
    }
}

Ruda::TaskVoid Canvas::idleTask()
{
    return shared(m_idleTask);
}

Canvas::Root* Canvas::rootForContext(const Ruda::VM::JSContext* caller)
{
    if (!caller)
        return nullptr;
    for (Context* context = caller->context; context; context = context->parent) {
        for (Root* root : m_roots) {
            if (root->context() == context)
                return root;
        }
    }
    return nullptr;
}

void Canvas::addRoot(Root* root)
{
    if (std::find(m_roots.begin(), m_roots.end(), root) == m_roots.end())
        m_roots.push_back(root);
}

void Canvas::removeRoot(Root* root)
{
    std::erase(m_roots, root);
}
