#include "core/string/kstring_number.h"

#include <arpa/inet.h>
#include <locale.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <cstring>
#include <memory>

namespace {

// One "C" locale for the whole process, so parsing never follows the
// user's locale.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

[[maybe_unused]] const locale_t kCLocaleAtStart = cLocale();

void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

template <typename Unit>
unsigned long long parseDecimal(const Unit *text, size_t size, bool allowMinus,
                                unsigned long long positiveMax, bool *negative, bool *ok)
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
long long toSigned(const Unit *text, size_t size, unsigned long long positiveMax, bool *ok)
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
unsigned toUnsigned(const Unit *text, size_t size, bool *ok)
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
    // The longest fixed text has 309 integer digits, a sign and a point.
    size_t capacity = size_t(precision) + 320;
    char small[384];
    std::unique_ptr<char[]> large;
    char *buffer = small;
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
void writePicture(const Unit *picture, size_t from, size_t to, std::u16string &out, OnPlaceholder onPlaceholder)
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
std::u16string formatPicture(double value, const Unit *picture, size_t size)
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

template <typename Unit>
bool findPlaceholder(const Unit *text, size_t size, size_t *start, size_t *length)
{
    bool found = false;
    size_t bestDigits = 0;     // first digit after leading zeros
    size_t bestDigitCount = 0; // digits after leading zeros
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != '{')
            continue;
        size_t end = i + 1;
        while (end < size && unsigned(text[end]) >= '0' && unsigned(text[end]) <= '9')
            ++end;
        if (end == i + 1 || end == size || text[end] != '}')
            continue;
        size_t first = i + 1;
        while (first < end && text[first] == '0')
            ++first;
        size_t count = end - first;
        bool better = !found || count < bestDigitCount;
        if (found && count == bestDigitCount) {
            for (size_t k = 0; k < count; ++k) {
                if (text[first + k] != text[bestDigits + k]) {
                    better = text[first + k] < text[bestDigits + k];
                    break;
                }
            }
        }
        if (better) {
            found = true;
            bestDigits = first;
            bestDigitCount = count;
            *start = i;
            *length = end + 1 - i;
        }
        i = end;
    }
    return found;
}

} // namespace

uint32_t IpAddress::ipv4() const
{
    uint32_t value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

int KStringNumber::toInt(std::string_view text, bool *ok)
{
    return int(toSigned(text.data(), text.size(), 0x7FFFFFFFull, ok));
}

int KStringNumber::toInt(std::u16string_view text, bool *ok)
{
    return int(toSigned(text.data(), text.size(), 0x7FFFFFFFull, ok));
}

long long KStringNumber::toLongLong(std::string_view text, bool *ok)
{
    return toSigned(text.data(), text.size(), 0x7FFFFFFFFFFFFFFFull, ok);
}

long long KStringNumber::toLongLong(std::u16string_view text, bool *ok)
{
    return toSigned(text.data(), text.size(), 0x7FFFFFFFFFFFFFFFull, ok);
}

unsigned KStringNumber::toUInt(std::string_view text, bool *ok)
{
    return toUnsigned(text.data(), text.size(), ok);
}

unsigned KStringNumber::toUInt(std::u16string_view text, bool *ok)
{
    return toUnsigned(text.data(), text.size(), ok);
}

double KStringNumber::parseFailureNaN()
{
    return std::bit_cast<double>(uint64_t(0x7FF4000000000000ull));
}

double KStringNumber::toDouble(std::string_view text, bool *ok)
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
    char *terminated = small;
    if (text.size() >= sizeof small) {
        large = std::make_unique<char[]>(text.size() + 1);
        terminated = large.get();
    }
    std::memcpy(terminated, text.data(), text.size());
    terminated[text.size()] = '\0';

    char *end = nullptr;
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
        for (char &c : out) {
            if (c == 'e')
                c = 'E';
        }
    }
    return out;
}

std::u16string KStringNumber::formatNumber(double value, std::string_view latin1Picture)
{
    return formatPicture(value, reinterpret_cast<const unsigned char *>(latin1Picture.data()),
                         latin1Picture.size());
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

IpAddress KStringNumber::parseIpAddress(std::string_view text, bool *ok)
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

bool KStringNumber::findArgPlaceholder(std::string_view text, size_t *start, size_t *length)
{
    return findPlaceholder(text.data(), text.size(), start, length);
}

bool KStringNumber::findArgPlaceholder(std::u16string_view text, size_t *start, size_t *length)
{
    return findPlaceholder(text.data(), text.size(), start, length);
}
