#pragma once

#include "core/string/kstring.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class CanvasPaintController;
class Text;

// "$AppleNavigationBar": the native part of the iOS-style bar at the top of
// a page. Its visible parts are items the "Apple" module hands it through
// the layer properties; the bar fits the back label into its limit, shifts
// its background during a page transition and paints the hand-over between
// the bar of the page being left and the bar of the page being entered.
class AppleNavigationBar : public Item {
public:
    // The items a transition works on, gathered from the layer properties
    // each time (null where a property is null or names an item outside
    // its bar).
    struct Layers {
        AppleNavigationBar* bar = nullptr;
        Item* background = nullptr;
        Item* backIcon = nullptr;
        Item* backLabel = nullptr;
        Text* backLabelText = nullptr;
        Text* smallTitle = nullptr;
        Text* largeTitle = nullptr;
    };

    AppleNavigationBar();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static AppleNavigationBar* cast(Object* object);

    KString title() { return m_title.read(this); }
    bool hasBack() { return m_hasBack.read(this); }
    KString backLabel() { return m_backLabel.read(this); }
    // Whether "$backLabel" holds a value or a binding of the program's.
    bool hasCustomBackLabel();
    float progress() { return m_progress.read(this); }
    float rightPadding() { return m_rightPadding.read(this); }
    float maximumBackLabelWidth() { return m_maximumBackLabelWidth.read(this); }
    float heightAdjust() { return m_heightAdjust.read(this); }
    bool largeTitleMode() { return m_largeTitleMode.read(this); }
    float contentInsetTop() { return m_contentInsetTop.read(this); }
    Item* rightButtonsLayer();
    bool setTitle(const KString& text) { return m_title.write(this, text); }
    bool setHasBack(bool on) { return m_hasBack.write(this, on); }
    bool setProgress(float v) { return m_progress.write(this, v); }
    bool setRightPadding(float v) { return m_rightPadding.write(this, v); }
    bool setHeightAdjust(float v) { return m_heightAdjust.write(this, v); }
    bool setMaximumBackLabelWidth(float v) { return m_maximumBackLabelWidth.write(this, v); }
    bool setLargeTitleMode(bool on) { return m_largeTitleMode.write(this, on); }
    // The dependents word of "$back", which handlers join.
    uint64_t* backEvent() { return &m_back; }

    // Shows label in the back label's text item; "Back" when label is
    // empty (not custom) or wider than the limit and "Back" fits, else
    // nothing.
    void setBackLabel(const KString& label, bool custom);
    // Whether the label shown is not the previous page's title.
    bool backLabelShortened() const { return m_backLabelShortened; }
    // Gives the background layer the paint offset (x, 0).
    void setBackgroundOffset(float x);
    Layers layers();
    // One frame of the hand-over from a to b at t (0 start, 1 end), in the
    // coordinates of p; every layer it leaves out of the bars' own
    // painting is let back in before it returns.
    static void paintTransition(const CanvasPaintController& p, AppleNavigationBar* a, AppleNavigationBar* b, float t);
    // The fade curve of the transition: e^(-4.5 x), falling linearly to 0
    // between x = 0.9 and 1.
    static float navigationFade(float x);
    // The width of "Back" in "San Francisco" 18, measured once.
    static float backTextWidth();

private:
    friend struct AppleNavigationBarMembers;
    Item* layerOf(KHandle<Object*, HandleConfig<0>>& cell);

    KHandle<KString, HandleConfig<0>> m_title;
    KHandle<bool, HandleConfig<0>> m_hasBack;
    KHandle<KString, HandleConfig<0>> m_backLabel;
    uint64_t m_back = 0; // event cell: its dependents word
    KHandle<float, HandleConfig<0>> m_progress;
    KHandle<Object*, HandleConfig<0>> m_backgroundLayer;
    KHandle<Object*, HandleConfig<0>> m_backIconLayer;
    KHandle<Object*, HandleConfig<0>> m_backLabelLayer;
    KHandle<Object*, HandleConfig<0>> m_rightButtonsLayer;
    KHandle<float, HandleConfig<0>> m_rightPadding;
    KHandle<float, HandleConfig<0>> m_maximumBackLabelWidth;
    KHandle<float, HandleConfig<0>> m_heightAdjust;
    KHandle<bool, HandleConfig<0>> m_largeTitleMode;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple>> m_contentInsetTop;
    KHandle<Object*, HandleConfig<0>> m_smallTitleLayer;
    KHandle<Object*, HandleConfig<0>> m_largeTitleLayer;
    KHandle<Object*, HandleConfig<0>> m_backLabelTextLayer;
    KHandle<Object*, HandleConfig<0>> m_backgroundBlurLayer;
    bool m_backLabelShortened = false;
};
