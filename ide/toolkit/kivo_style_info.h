#pragma once

// "StyleInfo": what the environment's UI files need to know to draw crisp,
// theme-aware controls: the theme's dark-mode mix, one device pixel and a
// hairline of whole device pixels at the scale of the root that shows the
// object, the accent colour and whether scroll bars are always shown. All
// read-only; native code keeps them current and a change notifies bindings.

#include "core/color/color.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"

class KivoStyleInfo : public Object {
public:
    KivoStyleInfo() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void initialize() override;
    void destroyCallback() override;

    // Recomputes "darkMode", "lineWidth", "pixelWidth" and "accentColor".
    void update();
    // update on every live object, in the order they were initialised.
    static void updateAll();
    static constexpr uint32_t AccentColor = 0x2196F3;
    // Live objects, for the tests.
    static size_t liveCount();

    float darkMode() { return m_darkMode.read(this); }
    float lineWidth() { return m_lineWidth.read(this); }
    float pixelWidth() { return m_pixelWidth.read(this); }
    Color accentColor() { return m_accentColor.read(this); }
    bool alwaysShowScrollBar() { return m_alwaysShowScrollBar.read(this); }
    void setAlwaysShowScrollBar(bool on) { m_alwaysShowScrollBar.write(this, on); }

    // The widths at a root scale: a hairline of max(1, floor(s)) device
    // pixels (a root zoomed out below 1 still gets one pixel) and one pixel.
    static float lineWidthAt(float scale);
    static float pixelWidthAt(float scale);

private:
    friend struct StyleInfoMembers;
    // The first read of a computed cell that holds no value gives the value
    // update would write (which becomes the cell's value).
    float rootScale(bool* found);
    void readDarkMode(void*, float* out, uint32_t);
    void readLineWidth(void*, float* out, uint32_t);
    void readPixelWidth(void*, float* out, uint32_t);
    void readAccent(void*, Color* out, uint32_t) { *out = Color(AccentColor); }

    KHandle<float, HandleConfig<0, &NullHandleCallback, &KivoStyleInfo::readDarkMode>> m_darkMode;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &KivoStyleInfo::readLineWidth>> m_lineWidth;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &KivoStyleInfo::readPixelWidth>> m_pixelWidth;
    KHandle<Color, HandleConfig<0, &NullHandleCallback, &KivoStyleInfo::readAccent>> m_accentColor;
    KHandle<bool, HandleConfig<0>> m_alwaysShowScrollBar;
};
