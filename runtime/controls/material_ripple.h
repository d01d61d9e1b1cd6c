#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/canvas_hooks.h"

#include <cstdint>
#include <memory>

class CanvasPainter;
struct CanvasGraphPainter;

// "$MaterialRipple": the press feedback of the Material controls. Scripts
// call "press"(x, y) and "release"(): a translucent fill fades in while
// pressed and a circle spreads from the touch point, fading out after the
// release ("bounded": the circle grows only on release, to a random radius
// of 90 to 100). It has no recognizer of its own and, while idle, no
// content ("hasContents" false, not painted).
class MaterialRipple : public Item {
public:
    // One run of a value: from its start for its duration, eased (or linear
    // without an easing), at the from value before and the to value after.
    struct Segment {
        int32_t start = 0;
        int32_t duration = 0;
        float from = 0;
        float to = 0;
        float (*easing)(float) = nullptr;
    };
    // The runs of one value, in order; the first is held inline, further
    // ones on the heap (the capacity doubling).
    class Track {
    public:
        Track() = default;
        Track(const Track&) = delete;
        Track& operator=(const Track&) = delete;
        int32_t count() const { return m_count; }
        const Segment* segments() const { return m_heap ? m_heap.get() : &m_first; }
        bool onHeap() const { return m_heap != nullptr; }
        void clear() { m_count = 0; }
        void append(const Segment& segment);
        void replace(const Segment& segment);
        // 0 leaves the track empty (it evaluates to 0).
        void constant(float c);
        float evaluate(int32_t t) const;
        bool finished(int32_t t) const;

    private:
        Segment m_first;
        std::unique_ptr<Segment[]> m_heap;
        int32_t m_count = 0;
        int32_t m_capacity = 1;
    };
    // The animation state, made on the first press (or paint).
    struct Private {
        bool pressed = false;
        _Vector2<float> pressPoint{0, 0};
        _Vector2<float> targetPoint{0, 0};
        _Vector2<float> startPoint{0, 0};
        float maxRadius = 0;
        float releaseRadius = 0;
        float backgroundOpacity = 0;
        float progress = 0;
        float circleRadius = 0;
        float circleOpacity = 1;
        Track background, progressTrack, radius, opacity;
        bool running = false;
        int32_t time = 0;
    };

    // The longest run a segment takes: longer ones (a huge radius) are cut.
    static constexpr int32_t LongestMs = 60000;

    MaterialRipple();
    ~MaterialRipple();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;

    bool hasContents() { return m_hasContents.read(this); }
    Color color() { return m_color.read(this); }
    bool bounded() { return m_bounded.read(this); }
    float radius() { return m_radius.read(this); }
    bool setColor(Color c) { return m_color.write(this, c); }
    bool setBounded(bool on) { return m_bounded.write(this, on); }
    bool setRadius(float r) { return m_radius.write(this, r); }

    void press(float x, float y);
    void release();
    Private* state() const { return m_private.get(); }
    // The full ripple's radius: "radius" when it is a finite positive
    // number, else half the item's diagonal.
    float maxRadius();
    static float decelerate(float x);

    void paint(const CanvasPainter& painter) override;
    // The graph's node covers what the ripple draws, which reaches beyond
    // the item: so a clipping ancestor cuts it as in immediate painting.
    void paintGraph(const CanvasGraphPainter& painter) override;
    // What the fill and the circle cover now; empty when nothing shows.
    KRect drawnRect() const;

private:
    friend struct MaterialRippleMembers;
    Private* ensurePrivate();
    void startClock();
    void stopClock();
    void updateHasContents();
    int32_t now() const;
    static Ruda::VM::FrameResult tick(Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);
    void colorRead(void*, Color* out, uint32_t) { *out = Color::fromArgb(0x0F000000u); }

    KHandle<bool, HandleConfig<0>> m_hasContents;
    KHandle<Color, HandleConfig<0, &NullHandleCallback, &MaterialRipple::colorRead>> m_color;
    KHandle<bool, HandleConfig<0>> m_bounded;
    KHandle<float, HandleConfig<0>> m_radius;
    std::unique_ptr<Private> m_private;
};
