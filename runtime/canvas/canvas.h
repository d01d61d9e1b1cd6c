#pragma once

// The canvas as far as the VM's tasks need it so far: the one canvas of the
// process, its frame loop's per-frame callbacks, the idle task, the roots'
// paint tasks and the per-frame script-time counter. Painting, the clock's
// animations and input join with the rest of the canvas.

#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/task.h"

#include <cstdint>
#include <memory>
#include <vector>

class Context;

class Canvas {
public:
    using FrameCallback = Ruda::VM::CanvasHooks::FrameCallback;

    // One rendering root. The canvas itself is the main root.
    class Root {
    public:
        Root();
        virtual ~Root();
        Root(const Root&) = delete;
        Root& operator=(const Root&) = delete;

        // The task completed after the root's next paint; created on first
        // request, which also asks for a repaint.
        Ruda::TaskVoid paintTask();
        bool needsPaint() const { return m_dirty & 1; }
        void markDirty(unsigned bits) { m_dirty |= bits; }
        // The context whose objects the root shows (its program), or null.
        void setContext(Context* context) { m_context = context; }
        Context* context() const { return m_context; }

    private:
        friend class Canvas;
        unsigned m_dirty = 0;
        Context* m_context = nullptr;
        Ruda::TaskVoid::Private* m_paintTask = nullptr; // one reference while requested
    };

    // The first canvas creates the VM runtime and registers itself with the
    // VM (it unregisters when it goes); each construction runs the component
    // types' set-up hooks that have not run yet.
    Canvas();
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    static Canvas* instance();
    // The canvas's own root.
    Root* mainRoot() { return &m_main; }

    // One frame at the clock time in seconds: polish, the per-frame
    // callbacks (that existed when the frame began), polish again, a
    // collection; the canvas becomes idle when no callback is left and no
    // root asks for a paint.
    void advance(bool stepping, double seconds);
    // Paints a root (the stand-in records the paint): its paint task completes.
    void paint(Root* root);

    // Registers a per-frame callback, started at the latest frame's time.
    void startAnimation(FrameCallback callback, void* data);
    // Cancels it: removed on the next frame without a further call.
    void stopAnimation(FrameCallback callback, void* data);
    // The shared idle task: pending until the canvas next becomes idle, then
    // a new one.
    Ruda::TaskVoid idleTask();

    // The root whose context is the calling context or one of its ancestors.
    Root* rootForContext(const Ruda::VM::JSContext* caller);
    void addRoot(Root* root);
    void removeRoot(Root* root);

    // The latest frame's time in milliseconds.
    double frameTime() const { return m_frameTime; }
    // Script time of the frame in progress and of the previous frame (clock
    // units); advance moves the one into the other and starts again at 0.
    uint64_t scriptTime() const { return m_scriptTime; }
    uint64_t lastFrameScriptTime() const { return m_lastScriptTime; }
    void addScriptTime(uint64_t units) { m_scriptTime += units; }
    size_t frameCallbackCount() const { return m_callbacks.size(); }

private:
    struct Callback {
        FrameCallback function = nullptr;
        void* data = nullptr;
        double start = 0;
        bool done = false;
        bool cancelled = false;
    };
    class Hooks;

    Root m_main;
    std::vector<std::unique_ptr<Callback>> m_callbacks;
    std::vector<Root*> m_roots;
    double m_frameTime = 0;
    uint64_t m_scriptTime = 0;
    uint64_t m_lastScriptTime = 0;
    Ruda::TaskVoid::Private* m_idleTask = nullptr; // one reference while requested
    std::unique_ptr<Hooks> m_hooks;
};
