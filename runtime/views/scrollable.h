#pragma once

#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/types/scroll_view_events.h"

#include <array>
#include <cstdint>
#include <memory>

class EdgeGlow;
class GestureRecognizer;
class HandleBatch;
class Item;
class NVGPainter;
class ScrollableGesture;

// The scroll engine of every scrolling container. It owns no geometry: the
// owner's class answers the offset, the bounds, the viewport and the policy
// switches, and applies the offsets the engine computes. The engine moves:
// drags' state flags, flings with exponential deceleration, bounces and
// snapbacks as critically damped springs, animated and instant scrolls,
// re-clamping after geometry changes, the scroll events, the fading
// indicators and the Material edge glows.
//
// Offsets are translations of the content (toward the end they decrease);
// times are canvas milliseconds, velocities points per millisecond. Every
// motion segment is evaluated in closed form from its start state.
class Scrollable {
public:
    enum ScrollingStyle : uint8_t {
        Apple = 0,
        Material = 1,
        Desktop = 2
    };
    // State flags.
    static constexpr uint8_t Dragging = 1;
    static constexpr uint8_t Tracking = 2;
    static constexpr uint8_t Decelerating = 4;
    // "ScrollView.IndicatorStyle".
    enum IndicatorStyle : int32_t {
        NoIndicators = 0,
        DefaultIndicators = 1,
        WhiteIndicators = 2,
        BlackIndicators = 3,
        ThinDesktopIndicators = 4
    };
    enum Edge : int32_t {
        TopEdge = 0,
        BottomEdge = 1,
        LeftEdge = 2,
        RightEdge = 3
    };

    struct AxisMotion {
        enum Mode : uint8_t {
            Idle = 0,
            Decelerating = 1,
            Spring = 2
        };
        uint8_t mode = Idle;
        float position = 0; // P
        float velocity = 0; // V; the release velocity while idle
        float rate = 0; // k
        float target = 0; // G
    };

    struct Bounds {
        _Vector2<float> min;
        _Vector2<float> max;
    };

    // The value of "ScrollView.ScrollEvent".
    using ScrollEvent = Ruda::VM::ScrollEvent;
    // Engine state flags to event flags: bits 0 and 1 exchange.
    static int32_t eventFlags(uint8_t state)
    {
        return ((state & Dragging) ? ScrollEvent::DraggingFlag : 0) |
            ((state & Tracking) ? ScrollEvent::TrackingFlag : 0) |
            ((state & Decelerating) ? ScrollEvent::DeceleratingFlag : 0);
    }

    // The request handed to adjustTarget.
    struct ScrollTarget {
        enum Kind : int32_t {
            Programmatic = 0,
            Fling = 1
        };
        enum Option : int32_t {
            Clamped = 1,
            HasVelocity = 2
        };
        int32_t kind = Programmatic;
        _Vector2<float> target;
        _Vector2<float> from;
        _Vector2<float> min;
        _Vector2<float> max;
        int32_t options = 0;
        _Vector2<float> velocity;
    };

    // A pointer that the destructor clears, shared with closures and
    // gestures that may outlive the engine.
    using SelfHandle = std::shared_ptr<Scrollable*>;

    Scrollable();
    Scrollable(const Scrollable&) = delete;
    Scrollable& operator=(const Scrollable&) = delete;
    virtual ~Scrollable();

    // --- what the owner answers ---
    virtual void emitScrollEvent(const ScrollEvent&) { }
    virtual void willScrollBy(_Vector2<float>) { }
    virtual _Vector2<float> adjustTarget(const ScrollTarget& request) { return request.target; }
    virtual bool isAtTop();
    virtual bool isScrollable() { return true; }
    virtual bool directionalLock() { return false; }
    virtual bool bounces() { return true; }
    virtual bool alwaysBounceX() { return false; }
    virtual bool alwaysBounceY() { return false; }
    virtual bool fastDeceleration() { return false; }
    virtual int32_t indicatorStyle() { return NoIndicators; }
    virtual int32_t snapbackIsInstant() { return 0; }
    virtual bool wheelStepsEnabled() { return true; }
    virtual void flashIndicators() { }
    virtual void update() = 0;
    virtual void flagsChanged(HandleBatch*, uint8_t, uint8_t) { }
    virtual Color overscrollGlowColor() { return Color::fromArgb(0xFF616161); }
    virtual Bounds bounds() = 0;
    virtual KRect viewport() = 0;
    virtual _Vector2<float> offset() = 0;
    virtual void setOffset(_Vector2<float> offset, HandleBatch* batch) = 0;

    // --- public operations ---
    // Animated scroll; a null id makes a new one.
    void scrollTo(_Vector2<float> target, bool clampToBounds, const OpaqueId* id = nullptr);
    void jumpTo(_Vector2<float> target, bool clampToBounds, const OpaqueId* id = nullptr)
    {
        jumpTo(ScrollEvent::API, target, clampToBounds, id);
    }
    void jumpTo(int32_t cause, _Vector2<float> target, bool clampToBounds, const OpaqueId* id);
    void stopScrolling(bool clampToBounds);
    void boundsMayHaveChanged();
    void settle(HandleBatch* batch);
    // Idles both axes and clears decelerating; whether anything moved.
    bool stopMotion(bool unregister, HandleBatch* batch = nullptr);
    void setFlags(uint8_t mask, HandleBatch* batch);
    void clearFlags(uint8_t mask, HandleBatch* batch);
    uint8_t flags() const { return m_flags; }
    void beginInteraction(int32_t cause, const OpaqueId* id);
    void emitScrolled();
    void emitCompleted();
    bool hasInteraction() const { return m_interaction != nullptr; }
    void setScrollingStyle(ScrollingStyle style) { m_style = style; }
    ScrollingStyle scrollingStyle() const { return ScrollingStyle(m_style); }
    bool isOutOfBounds();

    bool shouldPaintIndicators() const;
    void paintIndicators(NVGPainter& painter, const KRect& r);
    void paintIndicators(NVGPainter& painter) { paintIndicators(painter, viewport()); }
    // The tracks placed by the owner: each a segment from a to b.
    struct Track {
        _Vector2<float> a;
        _Vector2<float> b;
    };
    void paintIndicators(NVGPainter& painter, const Track& horizontal, const Track& vertical);
    float indicatorOpacity() const { return m_opacity; }
    bool indicatorsVisible() const { return m_indicatorsVisible; }

    // A new gesture bound to this engine, with one reference.
    GestureRecognizer* createGesture(Item* owner);
    SelfHandle selfHandle();

    // The glow of an edge, made on first use and sized from the viewport.
    EdgeGlow* edgeGlow(Edge edge);
    EdgeGlow* existingGlow(Edge edge) const { return m_glows[size_t(edge)].get(); }
    bool hasGlows() const;
    void releaseGlows();

    // --- stateless helpers ---
    static float rubberBand(float lo, float hi, ScrollingStyle style, float p, float d, float z);
    static _Vector2<float> snapToPages(const ScrollTarget& request, _Vector2<float> page);
    static float snapAxisToPage(float lo, float hi, float target, float from, float velocity, float page);
    static float projectedTravel(float v, float k);
    static Bounds boundsForContent(const KRect& content, _Vector2<float> viewportSize);
    static KRect rectFromOriginAndSize(float x, float y, float width, float height);
    // Integrates one axis t ms into its segment; moving (when given) is
    // cleared when the segment ends.
    float integrateAxis(const AxisMotion& axis, float lo, float hi, float t, float c, bool* moving) const;
    float finishSpring(double x, double v, float g, float c, bool* moving) const;
    static float pixelStep();
    static float roundToPixels(float v);
    // ln 0.99, or ln 0.98 in Desktop style: springs and animated scrolls.
    float springRate() const;

    // What the gesture writes directly.
    AxisMotion axisX, axisY;
    uint8_t lockedAxes = 0;

    // The frame step at elapsed ms (the frame callback's work, open for
    // tests that drive time by hand).
    void frame(int32_t elapsed);
    bool isTicking() const { return m_ticking; }
    int32_t timeBase() const { return m_timeBase; }
    void indicatorFadeStep(int32_t t);

private:
    void step(int32_t t);
    void startTicking();
    void stopTicking();
    void startFade();
    void stopFade();
    void updateIndicatorVisibility();
    void startAxisSpring(AxisMotion& axis, float p, float v, float g, float r);
    // What an animated scroll and a jump share: stops the motion, opens the
    // interaction and turns target into the owner's adjusted, finite (and
    // when asked clamped) target from the current offset cur; false when the
    // engine went away meanwhile.
    bool beginProgrammatic(int32_t cause, _Vector2<float>& target, bool clampToBounds, const OpaqueId* id,
        bool unregister, HandleBatch* batch, _Vector2<float>& cur);
    void startAxisDeceleration(AxisMotion& axis, float lo, float hi, float p, float v, float k);
    void paintEdgeGlows(NVGPainter& painter);
    // Emits through the owner; false when the engine went away meanwhile.
    void emit(const ScrollEvent& event);
    static Ruda::VM::FrameResult frameCallback(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);
    static Ruda::VM::FrameResult fadeCallback(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);

    uint8_t m_style = Apple;
    uint8_t m_flags = 0;
    int32_t m_timeBase = 0;
    int32_t m_elapsed = 0;
    bool m_ticking = false;
    bool m_indicatorsVisible = false;
    bool m_fading = false;
    bool m_boundsCheckPending = false;
    float m_opacity = 0;
    std::array<std::unique_ptr<EdgeGlow>, 4> m_glows;
    std::unique_ptr<ScrollEvent> m_interaction;
    SelfHandle m_self;
};
