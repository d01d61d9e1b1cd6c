#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "core/string/kstring.h"
#include "runtime/controls/animated_float.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/items/item.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/khandle.h"

#include <cstdint>
#include <memory>
#include <vector>

class AppleSegmented;
class CanvasPainter;
class TextDocument;
class TextFont;

// "Apple.Segmented.Segment": one segment of a segmented control, with its
// label, its visibility and the control whose list it is in (its owner,
// set and cleared only by the control's list operations).
class AppleSegmentedSegment : public Object {
public:
    // The run-time state of a segment, made on first use.
    struct Private {
        bool pressed = false;
        AnimatedFloat highlight{0}; // iOS 12: selected fill; iOS 13: label opacity
        AnimatedFloat separator{0}; // iOS 13: the separator after the segment
        AnimatedFloat labelScale{1}; // iOS 13
        std::unique_ptr<TextDocument> text;
        std::unique_ptr<TextDocument> boldText; // the selected label in the medium weight
        Private();
        ~Private();
        void stopTweens();
    };

    AppleSegmentedSegment();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;

    KString label() { return m_label.read(this); }
    bool isVisible() { return m_visible.read(this); }
    bool silhouette() { return m_silhouette.read(this); }
    bool setLabel(const KString& text) { return m_label.write(this, text); }
    bool setVisible(bool on) { return m_visible.write(this, on); }

    AppleSegmented* owner() const { return m_owner; }
    Private* privateState();
    Private* existingPrivate() const { return m_private.get(); }

private:
    friend class AppleSegmented;
    friend struct AppleSegmentedMembers;
    void labelChanged(void*, uint32_t);
    void silhouetteChanged(void*, uint32_t);
    void visibleRead(void*, bool* out, uint32_t) { *out = true; }
    void silhouetteRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<KString, HandleConfig<0, &AppleSegmentedSegment::labelChanged>> m_label;
    KHandle<bool, HandleConfig<0, &AppleSegmentedSegment::labelChanged, &AppleSegmentedSegment::visibleRead>> m_visible;
    KHandle<bool, HandleConfig<0, &AppleSegmentedSegment::silhouetteChanged, &AppleSegmentedSegment::silhouetteRead>>
        m_silhouette;
    AppleSegmented* m_owner = nullptr;
    // The controls that hold references to this segment's state (its owner
    // and any control that laid it out or animated it).
    std::vector<AppleSegmented*> m_trackers;
    std::unique_ptr<Private> m_private;
};

// "Apple.Segmented": the iOS-style segmented control, a strip of equally
// wide cells, one per visible segment, at most one selected. "$style" 0 is
// the iOS 13 look (a sliding thumb on a grey track), any other the iOS 12
// look (a tinted outline mesh with the selected cell filled and a selected
// label in a translucent colour cut out of the fill).
class AppleSegmented : public Item {
public:
    class Gesture;
    class GestureIOS13;
    class GestureIOS12;

    // The sliding thumb of the iOS 13 look.
    struct Thumb {
        AnimatedFloat scale{1};
        AnimatedFloat position{-1};
        GestureRecognizerRef liveGesture;
    };

    AppleSegmented();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;

    // --- properties ---
    Color tint() { return m_tint.read(this); }
    Color labelColor() { return m_labelColor.read(this); }
    Color backgroundColor() { return m_backgroundColor.read(this); }
    KString font() { return m_font.read(this); }
    float size() { return m_size.read(this); }
    uint32_t style() { return m_style.read(this); }
    int32_t selected() { return m_selected.read(this); }
    bool setTint(Color c) { return m_tint.write(this, c); }
    bool setLabelColor(Color c) { return m_labelColor.write(this, c); }
    bool setBackgroundColor(Color c) { return m_backgroundColor.write(this, c); }
    bool setFont(const KString& f) { return m_font.write(this, f); }
    bool setSize(float s) { return m_size.write(this, s); }
    bool setStyle(uint32_t s) { return m_style.write(this, s); }
    bool setSelected(int32_t index) { return m_selected.write(this, index); }
    // The default of a colour property for a style (0 tint, 1 label, 2 background).
    static Color defaultColor(int which, uint32_t style);

    // --- segments ---
    int32_t segmentCount();
    AppleSegmentedSegment* segmentAtIndex(int32_t index);
    int32_t indexOfSegment(AppleSegmentedSegment* segment);
    void addSegment(AppleSegmentedSegment* segment);
    void insertSegment(AppleSegmentedSegment* segment);
    void removeSegment(AppleSegmentedSegment* segment);
    void takeSegment(AppleSegmentedSegment* segment);
    void setSegments(const std::vector<AppleSegmentedSegment*>& segments);

    int32_t visibleCount();
    int32_t nthVisible(int32_t k);
    int32_t visibleIndexOf(int32_t index);
    int32_t nextVisible(int32_t index);
    // Cell k (a visible index, fractional while the thumb slides).
    KRect cellRect(float k);
    // The visible segment under x; null without visible segments or for a
    // width that is not positive.
    AppleSegmentedSegment* segmentAt(float x);
    _Vector2<float> labelPosition(AppleSegmentedSegment* segment);

    // --- layout ---
    TextFont labelFont();
    TextFont labelFontFor(AppleSegmentedSegment* segment);
    void invalidateLayout();
    void ensureLayout();
    bool labelsFit();
    TextDocument* boldLabel(AppleSegmentedSegment::Private* state);

    // --- selection, thumb and separators ---
    Thumb* thumb();
    Thumb* existingThumb() const { return m_thumb.get(); }
    void finishAnimations();
    void selectionChanged();
    void moveThumb(int32_t d, bool commit);
    void jumpThumb(int32_t d, bool commit);

    // --- Item ---
    std::vector<GestureRecognizerRef> touchGestures() override;
    void paint(const CanvasPainter& painter) override;
    void sizeChanged(int axis) override;
    float implicitSize(int axis) override;

    // The segment's state, tracked so that the control's end cuts its tweens.
    AppleSegmentedSegment::Private* stateOf(AppleSegmentedSegment* segment);

private:
    friend struct AppleSegmentedMembers;
    friend class AppleSegmentedSegment;
    void paintIOS13(const CanvasPainter& painter);
    void paintIOS13Content(const CanvasPainter& painter);
    void paintIOS12(const CanvasPainter& painter);
    void track(AppleSegmentedSegment* segment);
    void untrack(AppleSegmentedSegment* segment);
    float separatorTarget(int32_t i, int32_t d, int32_t m);
    void setHighlights();
    void writeOwnSelection(int32_t d);

    void colorRead(void* cell, Color* out, uint32_t);
    void fontChanged(void*, uint32_t) { invalidateLayout(); }
    void sizeRead(void*, float* out, uint32_t) { *out = 13; }
    void styleChanged(void*, uint32_t);
    void selectedChanged(void*, uint32_t flags);

    KHandle<Color,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &NullHandleCallback,
            &AppleSegmented::colorRead>>
        m_tint;
    KHandle<Color,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &NullHandleCallback,
            &AppleSegmented::colorRead>>
        m_labelColor;
    KHandle<Color,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &NullHandleCallback,
            &AppleSegmented::colorRead>>
        m_backgroundColor;
    KHandle<KString,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintFontFamily,
            &AppleSegmented::fontChanged>>
        m_font;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintMinimumZero,
            &AppleSegmented::fontChanged, &AppleSegmented::sizeRead>>
        m_size;
    KHandle<uint32_t,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &AppleSegmented::styleChanged>>
        m_style;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &AppleSegmented::selectedChanged>> m_selected;
    Ruda::VM::List<Object*, 0> m_segments;

    bool m_layoutValid = false;
    bool m_stylePrepared = false;
    std::unique_ptr<Thumb> m_thumb;
    std::vector<AppleSegmentedSegment*> m_tracked;
};
