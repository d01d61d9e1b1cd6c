#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "runtime/views/scroll_view.h"
#include "vm/handles/khandle.h"

class AppleNavigationBar;

// "$AppleNavigationPage": the native part of an iOS-style page. Installed
// at set-up as the controller of its scroll view, it keeps the space above
// the content between the expanded height of a large title and the
// collapsed bar while the content is dragged, and snaps a resting position
// between the two to the nearer one.
class AppleNavigationPage : public Item {
public:
    class Private;

    AppleNavigationPage() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    Color color() { return m_color.read(this); }
    bool isLarge() { return m_isLarge.read(this); }
    float contentInsetTop() { return m_contentInsetTop.read(this); }
    ScrollView* scrollView();
    bool setLarge(bool on) { return m_isLarge.write(this, on); }
    bool setContentInsetTop(float v) { return m_contentInsetTop.write(this, v); }
    bool setScrollView(ScrollView* view) { return m_scrollView.write(this, view); }
    bool setColor(Color c) { return m_color.write(this, c); }

    // "$contentInsetTop" + 96 for a large title, else + 44.
    float expandedTopInset() { return contentInsetTop() + (isLarge() ? 96 : 44); }
    float collapsedTopInset() { return contentInsetTop() + 44; }
    // The controller, made on first use.
    Private* controller();
    // Installs the controller into "$scrollView" (once) and applies the
    // expanded inset; run by the creation hooks only, so a scroll view
    // assigned later is not controlled.
    void setUp();
    // The top inset last applied (0 before the first).
    float currentTop() const;
    // Records v and gives the scroll view the top inset v less the page's
    // safe-area top; whether the scroll view's insets changed.
    bool applyTopInset(float v);
    void updateInsets();
    // The top inset a drag by dy leaves (the content's top edge, kept
    // between collapsed and expanded), applied.
    bool trackMovement(ScrollView* view, _Vector2<float> move);
    _Vector2<float> endTarget(ScrollView* view, const Scrollable::ScrollTarget& request);

    void initialize() override;
    void completeInitialize() override;
    bool isOpaque() override;
    void safeAreaInsetsChanged() override;
    void destroyCallback() override;

private:
    friend struct AppleNavigationPageMembers;
    void colorRead(void*, Color* out, uint32_t) { *out = Color(0x00FFFFFFu); }
    void insetsCellChanged(void*, uint32_t) { updateInsets(); }

    KHandle<Color, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &AppleNavigationPage::colorRead>>
        m_color;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty, &AppleNavigationPage::insetsCellChanged>> m_isLarge;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty>> m_scrollView;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty>> m_navigationBar;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty, &AppleNavigationPage::insetsCellChanged>> m_contentInsetTop;
    Private* m_private = nullptr; // owned, made on first use, freed with the page
    ScrollView* m_installedIn = nullptr;
};
