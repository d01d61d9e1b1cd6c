#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

class KStringRef;
struct NamedColor;

// The colour value: a 64-bit word. The low half is the colour word (bits 24-31
// hold 255 minus alpha, then red, green, blue), so a zero-filled colour is
// opaque black. The high half is 0 for a plain colour, or 1 plus the index of
// a palette entry, whose drawn value then depends on the appearance.
class Color {
public:
    // The colour word alone, as handed to painters.
    using Static = uint32_t;

    struct RgbF {
        float red, green, blue;
    };
    struct Hsl {
        float hue, saturation, lightness;
    };
    struct Hsv {
        float hue, saturation, value;
    };
    // What solveSource reads: a colour seen over a known background.
    struct Observation;

    constexpr Color() = default;
    constexpr explicit Color(uint64_t value) : m_value(value) { }

    // Conventional ARGB (alpha in the top byte) to a plain colour and back.
    static constexpr Color fromArgb(uint32_t argb) { return Color(uint64_t(argb ^ 0xFF000000u)); }
    constexpr uint32_t toArgb() const { return word() ^ 0xFF000000u; }

    static Color fromRgbF(float red, float green, float blue, float alpha = 1);
    static Color fromRgbF(RgbF rgb, float alpha);
    static Color fromHsl(float hue, float saturation, float lightness, float alpha = 1);
    static Color fromHsv(float hue, float saturation, float value, float alpha = 1);
    static Color fromPalette(int index);
    static Color random();

    // Text readers. parse reads #RRGGBB, #RRGGBBAA, palette names (with
    // shades) and then the extra names; fromHex reads 3, 4, 6 or 8 digits.
    // Both give 0 (opaque black) on failure.
    static Color parse(const char* text, const std::vector<NamedColor>* names = nullptr, bool* ok = nullptr);
    static Color parse(const KString& text, const std::vector<NamedColor>* names = nullptr, bool* ok = nullptr);
    static Color parse(const KStringRef& text, const std::vector<NamedColor>* names = nullptr, bool* ok = nullptr);
    // The core parsers over 8-bit or UTF-16 characters.
    static Color parseChars(const char* text, int length, bool allowNames, bool* ok);
    static Color parseChars(const char16_t* text, int length, bool allowNames, bool* ok);
    static Color fromHex(const char* text, int length, bool* ok = nullptr);
    static Color fromHex(const char16_t* text, int length, bool* ok = nullptr);
    static Color fromHex(const KString& text, bool* ok = nullptr);
    static Color fromHex(const KStringRef& text, bool* ok = nullptr);
    static bool isValid(const char* text);
    static bool isValid(const KString& text);
    static bool isValid(const KStringRef& text);
    static bool isHex(const char* text);
    static bool isHex(const KString& text);
    static bool isHex(const KStringRef& text);

    static constexpr Color none() { return Color(0x1FF000000ull); }
    constexpr Color orIfNone(Color fallback) const { return m_value == none().m_value ? fallback : *this; }

    constexpr uint64_t value() const { return m_value; }
    constexpr Static word() const { return Static(m_value); }
    constexpr uint32_t paletteReference() const { return uint32_t(m_value >> 32); }
    constexpr bool isPaletteColor() const { return paletteReference() != 0; }

    int red() const { return (word() >> 16) & 0xFF; }
    int green() const { return (word() >> 8) & 0xFF; }
    int blue() const { return word() & 0xFF; }
    int alpha() const { return 255 - int(word() >> 24); }
    float redF() const { return float(red()) / 255; }
    float greenF() const { return float(green()) / 255; }
    float blueF() const { return float(blue()) / 255; }
    float alphaF() const { return float(alpha()) / 255; }
    bool isOpaque() const { return (word() >> 24) == 0; }

    void setRedF(float v);
    void setGreenF(float v);
    void setBlueF(float v);
    void setAlphaF(float v);

    Hsl toHsl() const;
    Hsv toHsv() const;
    float hslHue() const { return toHsl().hue; }
    float hslSaturation() const { return toHsl().saturation; }
    float hslLightness() const { return toHsl().lightness; }
    float hsvHue() const { return toHsv().hue; }
    float hsvSaturation() const { return toHsv().saturation; }
    float hsvValue() const { return toHsv().value; }

    Color mix(Color other, float t) const;
    Color tween(Color other, float t) const;
    Color combine(Color under) const;
    Color withAlphaF(float a) const;
    Color withOpacity(float opacity) const;
    // RGBA8 words: red in the lowest byte, alpha (conventional) in the highest.
    uint32_t premultiplied() const;
    uint32_t toRgba8() const;
    static Color solveSource(const std::vector<Observation>& records);

    // Resolution of palette colours; a plain colour gives its colour word.
    Static resolved() const;
    // With the appearance byte of the paint state: bit 0 set while painting dark.
    Static resolve(uint8_t appearanceState) const;
    Static resolvedDark() const;

    // '#' and RRGGBB, with AA when not opaque, into out (at least 10 bytes).
    void writeName(char* out) const;
    KString name() const;
    // Palette names where they apply, else the extra names, else name();
    // bare leaves out the '#'.
    KString toString(bool bare = false, const std::vector<NamedColor>* names = nullptr) const;
    // The colour written in the notation of another language or platform
    // (kinds 0 to CodeKindCount - 1: hexadecimal and number lists, CSS
    // functions, AppKit and UIKit initialisers and messages, .NET, Java and
    // Android constructors, Android resource XML, Core Graphics, OpenGL); an
    // unknown kind gives the empty string. The float form takes red, green,
    // blue and alpha from 0 to 1.
    static constexpr int CodeKindCount = 38;
    KString toCode(int kind) const;
    static KString toCode(float red, float green, float blue, float alpha, int kind);
    // Reads any of those notations back (trimmed of white space); ok tells
    // whether the text was recognised, else the result is 0.
    static Color fromCode(const KString& text, bool* ok = nullptr);
    // Names of the palette entries that are not internal, in table order.
    static std::vector<KString> paletteNames();

    constexpr bool operator==(const Color&) const = default;

    // Process-wide state.
    static void setDarkAppearance(bool dark);
    static bool darkAppearance();
    static Static selectionColor();
    static void setSelectionColor(Static color);
    // Asked to repaint every canvas root when the appearance changes; does
    // nothing until the canvas registers itself.
    static void setRequestPaintHandler(void (*handler)());

private:
    Static resolveRule(bool dark) const;

    uint64_t m_value = 0;
};

// A project's named style colour.
struct NamedColor {
    KString name;
    Color value;
};

struct Color::Observation {
    Color observed;
    Color background;
};

std::ostream& operator<<(std::ostream& out, const Color& c);
