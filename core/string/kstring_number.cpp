#include "core/string/kstring_number.h"

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <arpa/inet.h>
#include <locale.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

// One "C" locale for the whole process, so parsing never follows the
// user's locale.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

[[maybe_unused]] const locale_t kCLocaleAtStart = cLocale();

void setOk(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

template <typename Unit>
unsigned long long parseDecimal(
    const Unit* text, size_t size, bool allowMinus, unsigned long long positiveMax, bool* negative, bool* ok)
{
    *negative = false;
    if (size == 0) {
        *ok = false;
        return 0;
    }
    size_t i = 0;
    if (allowMinus && text[0] == '-') {
        *negative = true;
        i = 1;
    }
    // A negative value may reach one beyond the positive maximum.
    const unsigned long long max = positiveMax + (*negative ? 1 : 0);
    unsigned long long value = 0;
    for (; i < size; ++i) {
        unsigned c = unsigned(text[i]);
        if (c < '0' || c > '9') {
            *ok = false;
            return 0;
        }
        unsigned digit = c - '0';
        if (value > (max - digit) / 10) {
            *ok = false;
            return 0;
        }
        value = value * 10 + digit;
    }
    *ok = true;
    return value;
}

template <typename Unit>
long long toSigned(const Unit* text, size_t size, unsigned long long positiveMax, bool* ok)
{
    bool negative;
    bool parsed;
    unsigned long long value = parseDecimal(text, size, true, positiveMax, &negative, &parsed);
    setOk(ok, parsed);
    if (!parsed)
        return 0;
    // 0 - value in unsigned arithmetic, so the most negative value is exact.
    return negative ? static_cast<long long>(0ull - value) : static_cast<long long>(value);
}

template <typename Unit>
unsigned toUnsigned(const Unit* text, size_t size, bool* ok)
{
    bool negative;
    bool parsed;
    unsigned long long value = parseDecimal(text, size, false, 0xFFFFFFFFull, &negative, &parsed);
    setOk(ok, parsed);
    return parsed ? unsigned(value) : 0;
}

// printf's "%.*e", "%.*f" or "%.*g" of a finite value in the C conventions,
// whatever the locale, in a buffer sized for the result so nothing is cut.
std::string printFinite(double value, std::chars_format style, int precision)
{
    if (precision < 0)
        precision = 6;
    // Nothing longer than the longest string can be kept anyway.
    if (precision > (1 << 30) - 400)
        return {};
    // The longest fixed text has 309 integer digits, a sign and a point.
    size_t capacity = size_t(precision) + 320;
    char small[384];
    std::unique_ptr<char[]> large;
    char* buffer = small;
    if (capacity > sizeof small) {
        large = std::make_unique<char[]>(capacity);
        buffer = large.get();
    } else {
        capacity = sizeof small;
    }
    auto [end, error] = std::to_chars(buffer, buffer + capacity, value, style, precision);
    if (error != std::errc())
        return {};
    return std::string(buffer, end);
}

bool isPlaceholder(unsigned c)
{
    return c == '#' || c == '0' || c == '?';
}

// Copies picture units [from, to) to out, with quoted text unquoted and
// digit placeholders handled by the callback.
template <typename Unit, typename OnPlaceholder>
void writePicture(const Unit* picture, size_t from, size_t to, std::u16string& out, OnPlaceholder onPlaceholder)
{
    for (size_t i = from; i < to; ++i) {
        unsigned c = unsigned(picture[i]);
        if (c == '\'') {
            for (++i; i < to; ++i) {
                if (unsigned(picture[i]) == '\'') {
                    if (i + 1 < to && unsigned(picture[i + 1]) == '\'') {
                        out.push_back(u'\'');
                        ++i;
                        continue;
                    }
                    break;
                }
                out.push_back(char16_t(picture[i]));
            }
            continue;
        }
        if (isPlaceholder(c))
            onPlaceholder(c);
        else
            out.push_back(char16_t(c));
    }
}

template <typename Unit>
std::u16string formatPicture(double value, const Unit* picture, size_t size)
{
    if (std::isnan(value))
        return u"NaN";
    if (std::isinf(value))
        return value > 0 ? u"Infinity" : u"-Infinity";

    size_t start = 0;
    bool explicitSign = false;
    if (size > 0 && picture[0] == '+') {
        explicitSign = true;
        start = 1;
    }
    // Find the decimal point and count the placeholders on either side.
    size_t point = size;
    size_t pointLength = 0;
    int integerPlaceholders = 0;
    int fractionPlaceholders = 0;
    for (size_t i = start; i < size; ++i) {
        unsigned c = unsigned(picture[i]);
        if (c == '\'') {
            for (++i; i < size; ++i) {
                if (unsigned(picture[i]) == '\'') {
                    if (i + 1 < size && unsigned(picture[i + 1]) == '\'') {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (c == '.' && point == size) {
            point = i;
            pointLength = (i + 1 < size && unsigned(picture[i + 1]) == '.') ? 2 : 1;
            i += pointLength - 1;
        } else if (isPlaceholder(c)) {
            if (point == size)
                ++integerPlaceholders;
            else
                ++fractionPlaceholders;
        }
    }
    if (integerPlaceholders == 0)
        return u"error";

    const std::string printed = printFinite(value, std::chars_format::fixed, fractionPlaceholders);
    if (printed.empty())
        return u"error";
    std::string_view text(printed);

    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    size_t dot = text.find('.');
    std::string_view integerDigits = text.substr(0, dot);
    std::string_view fractionDigits = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    while (!fractionDigits.empty() && fractionDigits.back() == '0')
        fractionDigits.remove_suffix(1);

    std::u16string out;
    // A value that rounds to zero is printed without a minus sign.
    if (negative && integerDigits == "0" && fractionDigits.empty()) {
        negative = false;
        integerDigits = {};
    }
    if (negative)
        out.push_back(u'-');
    else if (explicitSign)
        out.push_back(u'+');
    if (!negative && integerDigits == "0")
        integerDigits = {};

    // Integer digits align to the placeholders from the right; surplus
    // digits go in front of the first placeholder.
    const long long surplus = (long long)integerDigits.size() - integerPlaceholders;
    long long placeholderIndex = 0;
    writePicture(picture, start, point, out, [&](unsigned c) {
        if (placeholderIndex == 0) {
            for (long long k = 0; k < surplus; ++k)
                out.push_back(char16_t(integerDigits[size_t(k)]));
        }
        long long digit = surplus + placeholderIndex++;
        if (digit >= 0)
            out.push_back(char16_t(integerDigits[size_t(digit)]));
        else if (c == '0')
            out.push_back(u'0');
        else if (c == '?')
            out.push_back(u' ');
    });

    if (point == size)
        return out;
    // The point goes out just before the first fraction unit that is
    // written, or at once when the picture spells it "..".
    bool pointWritten = false;
    if (pointLength == 2) {
        out.push_back(u'.');
        pointWritten = true;
    }
    size_t nextDigit = 0;
    writePicture(picture, point + pointLength, size, out, [&](unsigned c) {
        char16_t unit;
        if (nextDigit < fractionDigits.size())
            unit = char16_t(fractionDigits[nextDigit++]);
        else if (c == '0')
            unit = u'0';
        else if (c == '?')
            unit = u' ';
        else
            return;
        if (!pointWritten) {
            out.push_back(u'.');
            pointWritten = true;
        }
        out.push_back(unit);
    });
    return out;
}

} // namespace

uint32_t IpAddress::ipv4() const
{
    uint32_t value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

int KStringNumber::toInt(std::string_view text, bool* ok)
{
    return int(toSigned(text.data(), text.size(), 0x7FFFFFFFull, ok));
}

int KStringNumber::toInt(std::u16string_view text, bool* ok)
{
    return int(toSigned(text.data(), text.size(), 0x7FFFFFFFull, ok));
}

long long KStringNumber::toLongLong(std::string_view text, bool* ok)
{
    return toSigned(text.data(), text.size(), 0x7FFFFFFFFFFFFFFFull, ok);
}

long long KStringNumber::toLongLong(std::u16string_view text, bool* ok)
{
    return toSigned(text.data(), text.size(), 0x7FFFFFFFFFFFFFFFull, ok);
}

unsigned KStringNumber::toUInt(std::string_view text, bool* ok)
{
    return toUnsigned(text.data(), text.size(), ok);
}

unsigned KStringNumber::toUInt(std::u16string_view text, bool* ok)
{
    return toUnsigned(text.data(), text.size(), ok);
}

double KStringNumber::parseFailureNaN()
{
    return std::bit_cast<double>(uint64_t(0x7FF4000000000000ull));
}

double KStringNumber::toDouble(std::string_view text, bool* ok)
{
    if (text.empty()) {
        setOk(ok, false);
        return parseFailureNaN();
    }
    if (text == "nan") {
        setOk(ok, true);
        return parseFailureNaN();
    }
    if (text == "inf" || text == "-inf") {
        setOk(ok, true);
        return text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    char small[128];
    std::unique_ptr<char[]> large;
    char* terminated = small;
    if (text.size() >= sizeof small) {
        large = std::make_unique<char[]>(text.size() + 1);
        terminated = large.get();
    }
    std::memcpy(terminated, text.data(), text.size());
    terminated[text.size()] = '\0';

    char* end = nullptr;
    errno = 0;
    double value = strtod_l(terminated, &end, cLocale());
    int error = errno;
    if (end != terminated + text.size()) {
        setOk(ok, false);
        return parseFailureNaN();
    }
    setOk(ok, !std::isinf(value) && !(value == 0 && error == ERANGE));
    return value;
}

std::string KStringNumber::formatDouble(double value, char format, int precision)
{
    if (value == 0)
        return "0";
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    std::chars_format style;
    switch (format) {
    case 'e':
    case 'E':
        style = std::chars_format::scientific;
        break;
    case 'f':
    case 'F':
        style = std::chars_format::fixed;
        break;
    default:
        style = std::chars_format::general;
        break;
    }
    std::string out = printFinite(value, style, precision);
    if (format == 'E' || format == 'G') {
        for (char& c : out) {
            if (c == 'e')
                c = 'E';
        }
    }
    return out;
}

std::u16string KStringNumber::formatNumber(double value, std::string_view latin1Picture)
{
    return formatPicture(value, reinterpret_cast<const unsigned char*>(latin1Picture.data()), latin1Picture.size());
}

std::u16string KStringNumber::formatNumber(double value, std::u16string_view picture)
{
    return formatPicture(value, picture.data(), picture.size());
}

std::string KStringNumber::fromIPv4(uint32_t address)
{
    char buffer[16];
    int length = std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255,
        (address >> 8) & 255, address & 255);
    return std::string(buffer, size_t(length));
}

IpAddress KStringNumber::parseIpAddress(std::string_view text, bool* ok)
{
    IpAddress result;
    // The longest IPv6 text (with an IPv4 tail) has 45 characters; the
    // copy also keeps an embedded zero byte from ending the text early.
    char terminated[INET6_ADDRSTRLEN + 1];
    if (text.size() < sizeof terminated && text.find('\0') == std::string_view::npos) {
        std::memcpy(terminated, text.data(), text.size());
        terminated[text.size()] = '\0';
        in_addr v4;
        if (inet_pton(AF_INET, terminated, &v4) == 1) {
            uint32_t host = ntohl(v4.s_addr);
            std::memcpy(result.address, &host, sizeof host);
            setOk(ok, true);
            return result;
        }
        in6_addr v6;
        if (inet_pton(AF_INET6, terminated, &v6) == 1) {
            result.family = 1;
            std::memcpy(result.address, &v6, sizeof result.address);
            setOk(ok, true);
            return result;
        }
    }
    setOk(ok, false);
    return result;
}

// KString members.

namespace {

template <typename Integer>
KString integerText(Integer value)
{
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return KString(buffer, int(end - buffer));
}

KString fromUnits(const std::u16string& units)
{
    for (char16_t c : units) {
        if (c >= 256)
            return KString::fromUtf16(std::u16string_view(units));
    }
    if (!KString::fitsLength(int64_t(units.size())))
        return KString::fromUtf16(std::u16string_view(units)); // refused there, with its line
    KString text;
    text.resize(int(units.size()));
    char* out = text.data();
    for (size_t i = 0; i < units.size(); ++i)
        out[i] = char(units[i]);
    return text;
}

std::string_view latin1View(const KString& text)
{
    return std::string_view(text.constData(), size_t(text.length()));
}

std::u16string_view utf16View(const KString& text)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.constUtf16Data()), size_t(text.length()));
}

} // namespace

KString KString::number(int value)
{
    return integerText(value);
}

KString KString::number(unsigned value)
{
    return integerText(value);
}

KString KString::number(long value)
{
    return integerText(value);
}

KString KString::number(unsigned long value)
{
    return integerText(value);
}

KString KString::number(long long value)
{
    return integerText(value);
}

KString KString::number(unsigned long long value)
{
    return integerText(value);
}

KString KString::number(const void* pointer)
{
    char buffer[32];
    int length = std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return KString(buffer, length);
}

KString KString::number(double value, char format, int precision)
{
    if (value == 0)
        return fromLiteral("0");
    if (std::isnan(value))
        return fromLiteral("NaN");
    if (std::isinf(value))
        return fromLiteral(value > 0 ? "Infinity" : "-Infinity");
    std::string text = KStringNumber::formatDouble(value, format, precision);
    return fromLatin1(text);
}

KString KString::number(float value, char format, int precision)
{
    return number(double(value), format, precision);
}

KString KString::fromIPv4(uint32_t address)
{
    std::string text = KStringNumber::fromIPv4(address);
    return KString(text.data(), int(text.size()));
}

KString KString::formatNumber(double value, const KString& picture)
{
    if (picture.isUtf16())
        return fromUnits(KStringNumber::formatNumber(value, utf16View(picture)));
    return fromUnits(KStringNumber::formatNumber(value, latin1View(picture)));
}

int KString::toInt(bool* ok) const
{
    return isUtf16() ? KStringNumber::toInt(utf16View(*this), ok) : KStringNumber::toInt(latin1View(*this), ok);
}

unsigned KString::toUInt(bool* ok) const
{
    return isUtf16() ? KStringNumber::toUInt(utf16View(*this), ok) : KStringNumber::toUInt(latin1View(*this), ok);
}

long long KString::toLongLong(bool* ok) const
{
    return isUtf16() ? KStringNumber::toLongLong(utf16View(*this), ok)
                     : KStringNumber::toLongLong(latin1View(*this), ok);
}

double KString::toDouble(bool* ok) const
{
    if (isUtf16()) {
        KString narrow = toLatin1();
        return KStringNumber::toDouble(latin1View(narrow), ok);
    }
    return KStringNumber::toDouble(latin1View(*this), ok);
}

IpAddress KString::parseIpAddress(bool* ok) const
{
    if (isUtf16()) {
        if (!isLatin1()) {
            if (ok)
                *ok = false;
            return IpAddress();
        }
        KString narrow = toLatin1();
        return KStringNumber::parseIpAddress(latin1View(narrow), ok);
    }
    return KStringNumber::parseIpAddress(latin1View(*this), ok);
}

KString KString::arg(int value) const
{
    return arg(number(value));
}

KString KString::arg(unsigned value) const
{
    return arg(number(value));
}

KString KString::arg(long value) const
{
    return arg(number(value));
}

KString KString::arg(unsigned long value) const
{
    return arg(number(value));
}

KString KString::arg(long long value) const
{
    return arg(number(value));
}

KString KString::arg(unsigned long long value) const
{
    return arg(number(value));
}

KString KString::arg(double value) const
{
    return arg(number(value, 'g', 6));
}

KString KString::arg(float value) const
{
    return arg(number(double(value), 'g', 6));
}

int KStringRef::toInt(bool* ok) const
{
    if (isUtf16())
        return KStringNumber::toInt(
            std::u16string_view(reinterpret_cast<const char16_t*>(utf16Data()), size_t(length())), ok);
    return KStringNumber::toInt(std::string_view(latin1Data(), size_t(length())), ok);
}

unsigned KStringRef::toUInt(bool* ok) const
{
    if (isUtf16())
        return KStringNumber::toUInt(
            std::u16string_view(reinterpret_cast<const char16_t*>(utf16Data()), size_t(length())), ok);
    return KStringNumber::toUInt(std::string_view(latin1Data(), size_t(length())), ok);
}
