#include "core/color/color.h"

#include "core/color/color_palette.h"
#include "core/string/kstring_ref.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <type_traits>

namespace {

bool g_darkAppearance = false;
Color::Static g_selectionColor = 0;
void (*g_requestPaint)() = nullptr;

// 0 for c <= 0 (and NaN), 255 for c >= 1, else c * 255.999999 truncated.
int toByte(double c)
{
    if (!(c > 0))
        return 0;
    if (c > 1)
        c = 1;
    return int(c * 255.999999);
}

Color::Static makeWord(int r, int g, int b, int a)
{
    return Color::Static((uint32_t(255 - a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b));
}

template <typename C>
int hexDigit(C c)
{
    return KChar::hexDigitValue(static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(c)));
}

template <typename C>
bool allHex(const C* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (hexDigit(s[i]) < 0)
            return false;
    return true;
}

template <typename C>
int hexByte(const C* s)
{
    return hexDigit(s[0]) * 16 + hexDigit(s[1]);
}

template <typename C>
uint32_t unit(C c)
{
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(c));
}

template <typename C>
Color parseImpl(const C* s, int n, bool allowNames, bool* ok)
{
    auto fail = [ok]() {
        if (ok)
            *ok = false;
        return Color();
    };
    auto success = [ok](Color c) {
        if (ok)
            *ok = true;
        return c;
    };
    if (!s || n <= 0)
        return fail();
    if (unit(s[0]) == '#') {
        ++s;
        --n;
    }
    if (n == 8 && allHex(s, 8))
        return success(Color(makeWord(hexByte(s), hexByte(s + 2), hexByte(s + 4), hexByte(s + 6))));
    if (n == 6 && allHex(s, 6))
        return success(Color(makeWord(hexByte(s), hexByte(s + 2), hexByte(s + 4), 255)));
    if (!allowNames)
        return fail();
    for (int i = 0; i < ColorPalette::count; ++i) {
        const ColorPaletteEntry& e = ColorPalette::entry(i);
        const int len = int(e.nameLength);
        if (n < len)
            continue;
        bool prefix = true;
        for (int k = 0; k < len && prefix; ++k)
            prefix = unit(s[k]) == static_cast<unsigned char>(e.name[k]);
        if (!prefix)
            continue;
        const C* suffix = s + len;
        const int rest = n - len;
        int shade = -1;
        if (rest == 0) {
            if (i == 0 || e.dark)
                return success(Color((uint64_t(i + 1) << 32) | Color::fromArgb(e.light).word()));
            return success(Color::fromArgb(e.light));
        } else if (rest == 2 && unit(suffix[0]) == '5' && unit(suffix[1]) == '0') {
            shade = ColorPaletteEntry::Shade50;
        } else if (rest == 3 && unit(suffix[0]) >= '1' && unit(suffix[0]) <= '9' && unit(suffix[1]) == '0' &&
            unit(suffix[2]) == '0') {
            shade = ColorPaletteEntry::Shade100 + int(unit(suffix[0]) - '1');
        } else if (rest == 4 && unit(suffix[0]) == 'A' && unit(suffix[2]) == '0' && unit(suffix[3]) == '0') {
            switch (unit(suffix[1])) {
            case '1':
                shade = ColorPaletteEntry::ShadeA100;
                break;
            case '2':
                shade = ColorPaletteEntry::ShadeA200;
                break;
            case '4':
                shade = ColorPaletteEntry::ShadeA400;
                break;
            case '7':
                shade = ColorPaletteEntry::ShadeA700;
                break;
            default:
                return fail();
            }
        } else {
            continue;
        }
        if (!e.shades[shade])
            return fail();
        return success(Color::fromArgb(e.shades[shade]));
    }
    return fail();
}

template <typename C>
Color fromHexImpl(const C* s, int n, bool* ok)
{
    auto done = [ok](bool good, Color c) {
        if (ok)
            *ok = good;
        return good ? c : Color();
    };
    if (!s || n <= 0)
        return done(false, Color());
    if (unit(s[0]) == '#') {
        ++s;
        --n;
    }
    if ((n != 3 && n != 4 && n != 6 && n != 8) || !allHex(s, n))
        return done(false, Color());
    if (n <= 4) {
        auto d = [&](int i) { return hexDigit(s[i]) * 17; };
        return done(true, Color(makeWord(d(0), d(1), d(2), n == 4 ? d(3) : 255)));
    }
    return done(true, Color(makeWord(hexByte(s), hexByte(s + 2), hexByte(s + 4), n == 8 ? hexByte(s + 6) : 255)));
}

} // namespace

Color Color::fromRgbF(float red, float green, float blue, float alpha)
{
    return Color(makeWord(toByte(red), toByte(green), toByte(blue), toByte(alpha)));
}

Color Color::fromRgbF(RgbF rgb, float alpha)
{
    return fromRgbF(rgb.red, rgb.green, rgb.blue, alpha);
}

Color Color::fromHsl(float h, float s, float l, float alpha)
{
    if (s == 0 || h == 1)
        return fromRgbF(l, l, l, alpha);
    if (l == 0)
        return fromRgbF(0, 0, 0, alpha);
    const double hh = h == 360 ? 0.0 : double(h) / 360;
    const double q = l < 0.5 ? (double(s) + 1) * l : double(s) + l - double(s) * l;
    const double p = 2.0 * l - q;
    auto channel = [p, q](double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (6 * t < 1)
            return p + (q - p) * 6 * t;
        if (2 * t < 1)
            return q;
        if (3 * t < 2)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    return fromRgbF(float(channel(hh + 1.0 / 3)), float(channel(hh)), float(channel(hh - 1.0 / 3)), alpha);
}

Color Color::fromHsv(float h, float s, float v, float alpha)
{
    if (s == 0 || h == 1)
        return fromRgbF(v, v, v, alpha);
    const float hh = h == 360 ? 0.0f : h / 60;
    // Outside the six sextants (and for NaN) the result is black.
    if (!(hh > -1 && hh < 6))
        return fromRgbF(0, 0, 0, alpha);
    const int i = int(hh);
    const float f = hh - float(i);
    const float p = (1 - s) * v, q = (1 - s * f) * v, t = (1 - s * (1 - f)) * v;
    switch (i) {
    case 0:
        return fromRgbF(v, t, p, alpha);
    case 1:
        return fromRgbF(q, v, p, alpha);
    case 2:
        return fromRgbF(p, v, t, alpha);
    case 3:
        return fromRgbF(p, q, v, alpha);
    case 4:
        return fromRgbF(t, p, v, alpha);
    case 5:
        return fromRgbF(v, p, q, alpha);
    default:
        return fromRgbF(0, 0, 0, alpha);
    }
}

Color Color::fromPalette(int index)
{
    if (index < 0 || index >= ColorPalette::count)
        return Color();
    const ColorPaletteEntry& e = ColorPalette::entry(index);
    const Color c = fromArgb(e.light);
    if (index == 0 || e.dark)
        return Color((uint64_t(index + 1) << 32) | c.word());
    return c;
}

Color Color::random()
{
    const float r = float(std::rand() % 256) / 255;
    const float g = float(std::rand() % 256) / 255;
    const float b = float(std::rand() % 256) / 255;
    return fromRgbF(r, g, b, 1);
}

namespace {

template <typename C>
Color parseWithNames(const C* text, int n, const std::vector<NamedColor>* names, bool* ok)
{
    bool good = false;
    Color c = parseImpl(text, n, true, &good);
    if (!good && names && text && n > 0) {
        if (unit(text[0]) == '#') {
            ++text;
            --n;
        }
        for (const NamedColor& named : *names) {
            const KString& nm = named.name;
            if (nm.length() != n)
                continue;
            bool same = true;
            for (int i = 0; i < n && same; ++i)
                same = nm.at(i).ucs == unit(text[i]);
            if (same) {
                c = named.value;
                good = true;
                break;
            }
        }
    }
    if (ok)
        *ok = good;
    return good ? c : Color();
}

} // namespace

Color Color::parse(const char* text, const std::vector<NamedColor>* names, bool* ok)
{
    return parseWithNames(text, text ? int(std::strlen(text)) : 0, names, ok);
}

namespace {

// Hue in degrees from the channel holding the maximum (0 red, 1 green, 2
// blue) and the spread d between the largest and smallest channel.
float hueDegrees(int maxChannel, float r, float g, float b, float d)
{
    float h;
    if (maxChannel == 0)
        h = (g - b) / d;
    else if (maxChannel == 1)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h *= 60;
    if (h < 0)
        h += 360;
    return h;
}

// Calls f with the viewed code units in the string's width and their count.
template <class F>
auto withUnits(const KStringRef& text, F f)
{
    if (text.isUtf16())
        return f(reinterpret_cast<const char16_t*>(text.utf16Data()), text.length());
    return f(text.latin1Data(), text.length());
}

} // namespace

Color Color::parse(const KString& text, const std::vector<NamedColor>* names, bool* ok)
{
    return parse(KStringRef(text), names, ok);
}

Color Color::parse(const KStringRef& text, const std::vector<NamedColor>* names, bool* ok)
{
    return withUnits(text, [&](const auto* units, int n) { return parseWithNames(units, n, names, ok); });
}

Color Color::fromHex(const KString& text, bool* ok)
{
    return fromHex(KStringRef(text), ok);
}

Color Color::fromHex(const KStringRef& text, bool* ok)
{
    return withUnits(text, [&](const auto* units, int n) { return fromHexImpl(units, n, ok); });
}

bool Color::isValid(const KString& text)
{
    return isValid(KStringRef(text));
}

bool Color::isValid(const KStringRef& text)
{
    bool ok = false;
    parse(text, nullptr, &ok);
    return ok;
}

bool Color::isHex(const KString& text)
{
    return isHex(KStringRef(text));
}

bool Color::isHex(const KStringRef& text)
{
    bool ok = false;
    withUnits(text, [&](const auto* units, int n) { return parseImpl(units, n, false, &ok); });
    return ok;
}

KString Color::name() const
{
    char buf[10];
    writeName(buf);
    return KString(buf);
}

KString Color::toString(bool bare, const std::vector<NamedColor>* names) const
{
    auto named = [bare](const char* text, int n) {
        KString s;
        if (!bare)
            s += '#';
        s.append(text, n);
        return s;
    };
    const uint32_t ref = paletteReference();
    if (ref && ref <= uint32_t(ColorPalette::count)) {
        const ColorPaletteEntry& e = ColorPalette::entry(int(ref - 1));
        return named(e.name, int(e.nameLength));
    }
    if (word() == 0xFF000000u)
        return named("transparent", 11);
    if (isOpaque()) {
        const uint32_t argb = toArgb();
        for (int i = 0; i < ColorPalette::count; ++i) {
            const ColorPaletteEntry& e = ColorPalette::entry(i);
            if (e.light == argb)
                return named(e.name, int(e.nameLength));
        }
    }
    if (names) {
        for (const NamedColor& n : *names) {
            if (n.value == *this) {
                KString s;
                if (!bare)
                    s += '#';
                s += n.name;
                return s;
            }
        }
    }
    return name();
}

std::vector<KString> Color::paletteNames()
{
    std::vector<KString> out;
    out.reserve(ColorPalette::count);
    for (int i = 0; i < ColorPalette::count; ++i) {
        const ColorPaletteEntry& e = ColorPalette::entry(i);
        if (!(e.kind & ColorPaletteEntry::Internal))
            out.push_back(KString::fromLiteral(e.name));
    }
    return out;
}

Color Color::parseChars(const char* text, int length, bool allowNames, bool* ok)
{
    return parseImpl(text, length, allowNames, ok);
}

Color Color::parseChars(const char16_t* text, int length, bool allowNames, bool* ok)
{
    return parseImpl(text, length, allowNames, ok);
}

Color Color::fromHex(const char* text, int length, bool* ok)
{
    return fromHexImpl(text, length, ok);
}

Color Color::fromHex(const char16_t* text, int length, bool* ok)
{
    return fromHexImpl(text, length, ok);
}

bool Color::isValid(const char* text)
{
    bool ok = false;
    parse(text, nullptr, &ok);
    return ok;
}

bool Color::isHex(const char* text)
{
    bool ok = false;
    parseImpl(text, text ? int(std::strlen(text)) : 0, false, &ok);
    return ok;
}

void Color::setRedF(float v)
{
    m_value = makeWord(toByte(v), green(), blue(), alpha());
}

void Color::setGreenF(float v)
{
    m_value = makeWord(red(), toByte(v), blue(), alpha());
}

void Color::setBlueF(float v)
{
    m_value = makeWord(red(), green(), toByte(v), alpha());
}

void Color::setAlphaF(float v)
{
    m_value = makeWord(red(), green(), blue(), toByte(v));
}

Color::Hsl Color::toHsl() const
{
    const float r = redF(), g = greenF(), b = blueF();
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float d = mx - mn;
    const float l = (mx + mn) / 2;
    if (d == 0)
        return {1, 0, l}; // hue 1 marks an achromatic colour
    const float s = l < 0.5f ? d / (mx + mn) : d / (2 - mx - mn);
    return {hueDegrees(r == mx ? 0 : g == mx ? 1 : 2, r, g, b, d), s, l};
}

Color::Hsv Color::toHsv() const
{
    const float r = redF(), g = greenF(), b = blueF();
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float d = mx - mn;
    if (std::fabs(d) <= 0.00001f)
        return {0, 0, mx};
    auto isMax = [mx](float x) { return std::fabs(x - mx) * 100000 <= std::min(std::fabs(x), std::fabs(mx)); };
    return {hueDegrees(isMax(r) ? 0 : isMax(g) ? 1 : 2, r, g, b, d), d / mx, mx};
}

Color Color::mix(Color other, float t) const
{
    t = std::clamp(t, 0.0f, 1.0f);
    const float u = 1 - t;
    if (isOpaque() && other.isOpaque())
        return fromRgbF(
            u * redF() + t * other.redF(), u * greenF() + t * other.greenF(), u * blueF() + t * other.blueF(), 1);
    const float a1 = alphaF(), a2 = other.alphaF();
    const float a = u * a1 + t * a2;
    if (a < 0.00392156862745098f)
        return Color(0xFF000000ull);
    return fromRgbF((u * redF() * a1 + t * other.redF() * a2) / a, (u * greenF() * a1 + t * other.greenF() * a2) / a,
        (u * blueF() * a1 + t * other.blueF() * a2) / a, a);
}

Color Color::tween(Color other, float t) const
{
    if (word() == 0xFF000000u)
        return other.withAlphaF(other.alphaF() * t);
    if (other.word() == 0xFF000000u)
        return withAlphaF((1 - t) * alphaF());
    return mix(other, t);
}

Color Color::combine(Color under) const
{
    if (isOpaque())
        return *this;
    if (under.alpha() == 0)
        return *this;
    if (alpha() == 0)
        return under;
    const float au = under.alphaF(), at = alphaF();
    const float a = 1 - (1 - au) * (1 - at);
    auto ch = [&](float cu, float ct) { return (cu * au * (1 - at) + ct * at) / a; };
    return fromRgbF(ch(under.redF(), redF()), ch(under.greenF(), greenF()), ch(under.blueF(), blueF()), a);
}

Color Color::withAlphaF(float a) const
{
    return Color(makeWord(red(), green(), blue(), toByte(a)));
}

Color Color::withOpacity(float opacity) const
{
    if (opacity == 1.0f)
        return *this;
    const float a = isOpaque() ? opacity : opacity * alphaF();
    return Color(makeWord(red(), green(), blue(), toByte(a)));
}

uint32_t Color::toRgba8() const
{
    return uint32_t(red()) | (uint32_t(green()) << 8) | (uint32_t(blue()) << 16) | (uint32_t(alpha()) << 24);
}

uint32_t Color::premultiplied() const
{
    if (isOpaque())
        return toRgba8();
    const float a = alphaF();
    return fromRgbF(redF() * a, greenF() * a, blueF() * a, a).toRgba8();
}

Color Color::solveSource(const std::vector<Observation>& records)
{
    if (records.size() < 2)
        return Color();
    double sums[3] = {0, 0, 0};
    double alphaSum = 0;
    const size_t pairs = records.size() - 1;
    for (size_t i = 0; i < pairs; ++i) {
        const Color o1 = records[i].observed, b1 = records[i].background;
        const Color o2 = records[i + 1].observed, b2 = records[i + 1].background;
        const int oc1[3] = {o1.red(), o1.green(), o1.blue()}, bc1[3] = {b1.red(), b1.green(), b1.blue()};
        const int oc2[3] = {o2.red(), o2.green(), o2.blue()}, bc2[3] = {b2.red(), b2.green(), b2.blue()};
        double alphas = 0;
        for (int c = 0; c < 3; ++c) {
            const double s = double(oc1[c] * bc2[c] - bc1[c] * oc2[c]) / double(bc2[c] + oc1[c] - bc1[c] - oc2[c]);
            const double a = double(oc1[c] - bc1[c]) / (s - bc1[c]);
            sums[c] += s / 255;
            alphas += a;
        }
        alphaSum += alphas / 3;
    }
    // Degenerate pairs give NaN or infinities; the byte rule maps them into 0..255.
    const double n = double(pairs);
    return Color(makeWord(toByte(sums[0] / n), toByte(sums[1] / n), toByte(sums[2] / n), toByte(alphaSum / n)));
}

Color::Static Color::resolveRule(bool dark) const
{
    const uint32_t ref = paletteReference();
    if (ref == 0 || ref > uint32_t(ColorPalette::count))
        return word();
    // No system accent colour here: accent entries follow the same rule.
    const ColorPaletteEntry& e = ColorPalette::entry(int(ref - 1));
    if (dark && e.dark)
        return fromArgb(e.dark).word();
    return word();
}

Color::Static Color::resolved() const
{
    if (!isPaletteColor() || !g_darkAppearance)
        return word();
    return resolveRule(true);
}

Color::Static Color::resolve(uint8_t appearanceState) const
{
    return resolveRule(appearanceState & 1);
}

Color::Static Color::resolvedDark() const
{
    return resolveRule(true);
}

void Color::writeName(char* out) const
{
    static const char digits[] = "0123456789ABCDEF";
    const int bytes[4] = {red(), green(), blue(), alpha()};
    const int n = alpha() == 255 ? 3 : 4;
    *out++ = '#';
    for (int i = 0; i < n; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 15];
    }
    *out = 0;
}

void Color::setDarkAppearance(bool dark)
{
    g_darkAppearance = dark;
    if (g_requestPaint)
        g_requestPaint();
}

bool Color::darkAppearance()
{
    return g_darkAppearance;
}

Color::Static Color::selectionColor()
{
    return g_selectionColor;
}

void Color::setSelectionColor(Static color)
{
    g_selectionColor = color;
}

void Color::setRequestPaintHandler(void (*handler)())
{
    g_requestPaint = handler;
}

std::ostream& operator<<(std::ostream& out, const Color& c)
{
    char name[10];
    c.writeName(name);
    return out << name;
}
