// toString, toFixed and format of Int, UInt and Float values. The receiver
// is the number itself, inline in the receiver cell. The text comes from the
// core library's number formatter (no length limit).

#include "core/string/kstring.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace Ruda::VM::Stdlib {

namespace {

// The index is the digit's value, so 10 is 'a' and 35 is 'z'. This covers radix 36, the largest
// that validRadix accepts.
constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// Fraction digits of a radix that is not a power of two may never end.
constexpr int MaxFractionDigits = 1100;

// For these receivers the self pointer is not an address: its bits are the number. It must not be
// dereferenced.
uint64_t selfWord(const JSContext* call)
{
    return reinterpret_cast<uintptr_t>(call->self);
}
int32_t selfInt(const JSContext* call)
{
    // An Int occupies the low 32 bits; the upper half is dropped before the sign is interpreted.
    return static_cast<int32_t>(static_cast<uint32_t>(selfWord(call)));
}
uint32_t selfUInt(const JSContext* call)
{
    return static_cast<uint32_t>(selfWord(call));
}
double selfFloat(const JSContext* call)
{
    // A Float uses all 64 bits as its bit pattern, so this reinterprets them and converts nothing.
    return std::bit_cast<double>(selfWord(call));
}

// True only when a radix other than 10 was passed. A missing radix and an explicit 10 both take
// the decimal path.
bool hasRadix(const JSContext* call)
{
    return call->argumentCount > 0 && intAt(call, 0) != 10;
}
bool validRadix(int radix)
{
    return radix >= 2 && radix <= 36;
}

std::string inRadix(uint32_t magnitude, uint32_t radix)
{
    std::string out;
    // The body runs at least once so that 0 yields "0". Digits come out lowest first and are
    // reversed at the end: 26 in radix 16 gives 'a', then '1', and becomes "1a".
    do {
        out.push_back(Digits[magnitude % radix]);
        magnitude /= radix;
    } while (magnitude);
    std::reverse(out.begin(), out.end());
    return out;
}

// Takes 64 bits so that one function covers the full ranges of Int and UInt. A radix outside 2 to
// 36 gives a default-constructed KString.
KString intText(const JSContext* call, int64_t value)
{
    if (!hasRadix(call))
        return KString::number(static_cast<long long>(value));
    const int radix = intAt(call, 0);
    if (!validRadix(radix))
        return KString();
    // Negating in 64 bits is safe from overflow even for -2147483648, whose magnitude 2147483648
    // still fits uint32_t. The sign is added separately, so -255 in radix 16 becomes "-ff".
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    return KString::fromLatin1((value < 0 ? "-" : "") + inRadix(magnitude, uint32_t(radix)));
}

KString floatText(const JSContext* call, double value)
{
    // Decimal text has up to 16 significant digits.
    if (!hasRadix(call))
        return KString::number(value, 'g', 16);
    const int radix = intAt(call, 0);
    if (!validRadix(radix))
        return KString();
    // Must come before the digit loops: the remainder of an infinity or NaN is NaN, which cannot
    // be turned into an index into Digits.
    if (std::isnan(value) || std::isinf(value))
        return KString::number(value);
    const double magnitude = std::fabs(value);
    double whole = std::trunc(magnitude);
    double fraction = magnitude - whole;
    std::string digits;
    // Whole digits are taken lowest first, as in inRadix, but in floating point, since the value
    // may exceed every integer type. A value below 1 still gets its leading "0".
    do {
        digits.push_back(Digits[static_cast<int>(std::fmod(whole, radix))]);
        whole = std::floor(whole / radix);
    } while (whole > 0);
    std::reverse(digits.begin(), digits.end());
    if (fraction > 0) {
        digits.push_back('.');
        for (int i = 0; fraction > 0 && i < MaxFractionDigits; ++i) {
            // Each multiplication moves the next digit in front of the point. For 0.625 in radix
            // 2, the products 1.25, 0.5 and 1 give the digits 1, 0, 1, so the text is "0.101".
            // When the limit stops the loop, the remaining digits are cut off, not rounded.
            fraction *= radix;
            const double digit = std::floor(fraction);
            digits.push_back(Digits[static_cast<int>(digit)]);
            fraction -= digit;
        }
    }
    return KString::fromLatin1((value < 0 ? "-" : "") + digits);
}

KString fixedText(const JSContext* call, double value)
{
    // The digit count is limited to 0 to 20, so a request for 25 gives 20 digits and -1 gives
    // none. Int and UInt receivers arrive widened to double, which is exact.
    return KString::number(value, 'f', std::clamp(intAt(call, 0), 0, 20));
}

void intToString(JSContext* call)
{
    returnString(call, intText(call, selfInt(call)));
}
void uintToString(JSContext* call)
{
    // selfUInt keeps the value unsigned on its way to 64 bits, so 4294967295 prints as that number
    // and not as -1.
    returnString(call, intText(call, selfUInt(call)));
}
void floatToString(JSContext* call)
{
    returnString(call, floatText(call, selfFloat(call)));
}
void intToFixed(JSContext* call)
{
    returnString(call, fixedText(call, selfInt(call)));
}
void uintToFixed(JSContext* call)
{
    returnString(call, fixedText(call, selfUInt(call)));
}
void floatToFixed(JSContext* call)
{
    returnString(call, fixedText(call, selfFloat(call)));
}
void intFormat(JSContext* call)
{
    returnString(call, KString::formatNumber(selfInt(call), stringAt(call, 0)));
}
void uintFormat(JSContext* call)
{
    returnString(call, KString::formatNumber(selfUInt(call), stringAt(call, 0)));
}
void floatFormat(JSContext* call)
{
    returnString(call, KString::formatNumber(selfFloat(call), stringAt(call, 0)));
}

// Appends one member for values of receiverType. In types the first entry is the result and the
// rest are the arguments.
void add(uint32_t receiverType, std::string_view name, uint32_t flags,
    std::initializer_list<NativeSignatureEntry> types, void (*implementation)(JSContext*))
{
    NativeMember record;
    record.receiverType = receiverType;
    record.owner = StdlibOwner::TypeMembers;
    record.name = name;
    record.flags = flags;
    record.signature = signature(types);
    record.implementation = implementation;
    nativeMemberTable().append(record);
}

// Registers the three members with the same signatures for each number type; only the
// implementations differ. "toString" and "toFixed" are flagged Hidden, "format" is not. The radix
// of "toString" is optional, matching hasRadix, while "toFixed" declares its digit count as
// required, since fixedText reads it without checking argumentCount.
void addFamily(uint32_t type, void (*toString)(JSContext*), void (*toFixed)(JSContext*), void (*format)(JSContext*))
{
    constexpr uint32_t Hidden = NativeMember::Const | NativeMember::Hidden;
    constexpr uint64_t String = typeWord(StringType);
    constexpr uint64_t Int = typeWord(IntType);
    add(type, "toString", Hidden, {{String, 0}, {Int, Argument::Optional}}, toString);
    add(type, "toFixed", Hidden, {{String, 0}, {Int, 0}}, toFixed);
    add(type, "format", NativeMember::Const, {{String, 0}, {String, 0}}, format);
}

} // namespace

void registerIntMembers()
{
    // The functions must belong to the registered type, because each one decodes the receiver's
    // bits in its own way.
    addFamily(IntType, intToString, intToFixed, intFormat);
}
void registerUIntMembers()
{
    addFamily(UIntType, uintToString, uintToFixed, uintFormat);
}
void registerFloatMembers()
{
    addFamily(FloatType, floatToString, floatToFixed, floatFormat);
}

} // namespace Ruda::VM::Stdlib
