// The members of String values, the static members of the String type and
// the length property. Every operation works on UTF-16 code units (an 8-bit
// string counts each byte as one unit); case-insensitive comparisons fold
// only the ASCII capitals.

#include "core/fs/kurl.h"
#include "core/http/http_request.h"
#include "core/string/kstring.h"
#include "core/string/string_units.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/string_load.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace Ruda::VM::Stdlib {

namespace {

// Keys passed to the named-argument accessors, which answer the fallback when the call did not
// pass that argument.
constexpr uint32_t CaseSensitiveKey = 1;
constexpr uint32_t FromIndexKey = 2;
constexpr uint32_t SkipEmptyKey = 7;
constexpr uint32_t SeparatorKey = 8;

uint16_t unitAt(const KString& s, int i)
{
    return s.at(i).unicode();
}
// 'A' (65) becomes 'a' (97); units outside 65 to 90, accented capitals included, come back
// unchanged.
uint16_t folded(uint16_t u)
{
    return u >= 65 && u <= 90 ? uint16_t(u + 32) : u;
}

// The caller must make sure that position is not negative and that text fits between position and
// the end of s; nothing is checked here. An empty text matches.
bool matchesAt(const KString& s, int position, const KString& text, bool exact)
{
    const int n = text.length();
    for (int i = 0; i < n; ++i) {
        const uint16_t a = unitAt(s, position + i);
        const uint16_t b = unitAt(text, i);
        if (exact ? a != b : folded(a) != folded(b))
            return false;
    }
    return true;
}

// Answers the first match at or after from, or -1. In "banana", "an" from 2 gives 3. An empty text
// matches at from itself as long as from is not past the end, so a caller that loops over matches
// must rule out an empty text. A negative from finds nothing.
int findForward(const KString& s, const KString& text, int from, bool exact)
{
    if (from < 0)
        return -1;
    const int n = text.length();
    // The last position where text still fits. It is negative when text is longer than s, and then
    // no loop below runs.
    const int last = s.length() - n;
    // Exact searches of two 8-bit texts scan bytes (memchr for the first);
    // two UTF-16 texts scan for the first unit, then compare the rest.
    if (exact && n > 0 && from <= last) {
        // The raw buffers can be compared only when both texts have the same unit width; a mixed
        // pair goes to the unit-by-unit loop at the end, as do case-insensitive searches.
        if (!s.isUtf16() && !text.isUtf16()) {
            return KStringUnits::findBytes(reinterpret_cast<const unsigned char*>(s.constData()), s.length(), from,
                reinterpret_cast<const unsigned char*>(text.constData()), n);
        }
        if (s.isUtf16() && text.isUtf16()) {
            const auto* hay = reinterpret_cast<const uint16_t*>(s.constUtf16Data());
            const auto* needle = reinterpret_cast<const uint16_t*>(text.constUtf16Data());
            for (int p = from; p <= last; ++p) {
                // The remaining n - 1 units take two bytes each. For a one-unit text memcmp
                // compares zero bytes and reports equality, so the first unit alone decides.
                if (hay[p] == needle[0] && std::memcmp(hay + p + 1, needle + 1, size_t(n - 1) * 2) == 0)
                    return p;
            }
            return -1;
        }
    }
    for (int p = from; p <= last; ++p) {
        if (matchesAt(s, p, text, exact))
            return p;
    }
    return -1;
}

// Answers the last match that starts at or before from, or -1. In "banana" (6 units), "an" from 6
// starts at 4, the last position where two units fit, fails there and matches at 3. An empty text
// matches at the start position, which is the length when from lies at or past the end.
int findBackward(const KString& s, const KString& text, int from, bool exact)
{
    if (from < 0)
        return -1;
    const int length = s.length();
    const int n = text.length();
    int start = std::min(from, length);
    if (from >= length && n > 0)
        --start;
    // Keeps the whole of text inside s for matchesAt. When text is longer than s the start becomes
    // negative and the loop is skipped.
    start = std::min(start, length - n);
    for (int p = start; p >= 0; --p) {
        if (matchesAt(s, p, text, exact))
            return p;
    }
    return -1;
}

// Comparison is exact unless the call passes the argument as false.
bool exactCase(const JSContext* call)
{
    return boolArgument(call, CaseSensitiveKey, true);
}

KString replacedText(const KString& s, const KString& before, const KString& after)
{
    // An empty text matches without advancing from, so the loop below would not end.
    if (before.isEmpty())
        return s;
    KString out;
    int from = 0;
    // Matches are taken from left to right without overlap, and inserted text is not searched
    // again: "aaa" with "aa" replaced by "b" matches at 0, continues from 2, finds nothing more
    // and gives "ba".
    for (int p = findForward(s, before, 0, true); p >= 0; p = findForward(s, before, from, true)) {
        out += s.mid(from, p - from);
        out += after;
        from = p + before.length();
    }
    out += s.mid(from);
    return out;
}

// Tab to carriage return (9 to 13) and the space. Other Unicode spaces, such as the no-break space
// (160), are kept.
bool isTrimmed(uint16_t u)
{
    return (u >= 9 && u <= 13) || u == 32;
}

KString trimmedText(const KString& s)
{
    int start = 0;
    int end = s.length();
    while (start < end && isTrimmed(unitAt(s, start)))
        ++start;
    // Stopping at start matters for a text of blanks only: the first loop has already reached the
    // end, and the result is empty. For "  a " the bounds become 2 and 3, leaving "a".
    while (end > start && isTrimmed(unitAt(s, end - 1)))
        --end;
    return start == 0 && end == s.length() ? s : s.mid(start, end - start);
}

// A copy with the units in [low, high] moved by delta.
KString shiftedCase(const KString& s, uint16_t low, uint16_t high, int delta)
{
    // The work is done on a copy, so the receiver of toLowerCase or toUpperCase keeps its text. A
    // delta of -32 turns 'a' (97) into 'A' (65), and the length stays the same.
    KString out = s;
    for (int i = 0; i < out.length(); ++i) {
        const uint16_t u = unitAt(out, i);
        if (u >= low && u <= high)
            out.setAt(i, KChar(uint16_t(u + delta)));
    }
    return out;
}

// An optional "-" and decimal digits only; anything else gives 0. Wraps
// modulo 2^32.
int32_t parseInt(const KString& s)
{
    const int length = s.length();
    int i = 0;
    // Only a leading "-" is accepted as a sign, so "+5" gives 0, as do " 7" and "12a". A lone "-"
    // has no digits and also gives 0.
    const bool negative = length > 0 && unitAt(s, 0) == '-';
    if (negative)
        ++i;
    // Unsigned, because its overflow wraps by definition while signed overflow is undefined.
    // "4294967297" wraps to 1, and "-5" is computed as 0 - 5 and read back as -5.
    uint32_t value = 0;
    for (; i < length; ++i) {
        const uint16_t u = unitAt(s, i);
        if (u < '0' || u > '9')
            return 0;
        value = value * 10 + (u - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Orders by code unit value and gives -1, 0 or 1. When one text is the start of the other, the
// shorter comes first: "ab" before "abc". Since surrogates lie below 0xE000, a character past
// U+FFFF sorts before one at U+E000 or above.
int compareText(const KString& a, const KString& b)
{
    const int n = std::min(a.length(), b.length());
    for (int i = 0; i < n; ++i) {
        const uint16_t x = unitAt(a, i);
        const uint16_t y = unitAt(b, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.length() == b.length() ? 0 : (a.length() < b.length() ? -1 : 1);
}

// The lowest-numbered placeholder "{digits}" of s, its first occurrence:
// {position, length}, or position -1.
std::pair<int, int> lowestPlaceholder(const KString& s)
{
    // The numbers are compared as digit text and not converted, so their length cannot overflow
    // anything. In "{10} {2} {02}" the "{2}" beats "{10}" and ties with "{02}", so the answer is
    // position 5, length 3.
    int best = -1;
    int bestLength = 0;
    int bestStart = 0; // first significant digit of the best
    int bestSignificant = 0;
    const int length = s.length();
    for (int i = 0; i < length; ++i) {
        if (unitAt(s, i) != '{')
            continue;
        int j = i + 1;
        while (j < length && unitAt(s, j) >= '0' && unitAt(s, j) <= '9')
            ++j;
        // Rejects "{}", an unclosed "{1" and "{a}". The scan then resumes at the very next unit,
        // so the inner placeholder of "{{1}" is still found.
        if (j == i + 1 || j >= length || unitAt(s, j) != '}')
            continue;
        int start = i + 1;
        // Skips leading zeros but keeps the last digit, so that "{00}" counts as the one-digit
        // number 0.
        while (start < j - 1 && unitAt(s, start) == '0')
            ++start;
        const int significant = j - start;
        // With leading zeros gone, fewer digits mean a smaller number; equal lengths are decided
        // by the first differing digit. A tie leaves smaller false, which keeps the earlier
        // occurrence.
        bool smaller = best < 0 || significant < bestSignificant;
        if (!smaller && significant == bestSignificant) {
            for (int k = 0; k < significant; ++k) {
                const uint16_t a = unitAt(s, start + k);
                const uint16_t b = unitAt(s, bestStart + k);
                if (a != b) {
                    smaller = a < b;
                    break;
                }
            }
        }
        if (smaller) {
            best = i;
            bestLength = j + 1 - i;
            bestStart = start;
            bestSignificant = significant;
        }
    }
    return {best, bestLength};
}

// Indexed by a four-bit value, so escapes are written in capital hex digits.
constexpr char UpperHex[] = "0123456789ABCDEF";

void appendAscii(std::u16string& out, const char* text)
{
    while (*text)
        out.push_back(char16_t(*text++));
}

// Produces printable ASCII only, in forms that unescapedText turns back into the same units.
KString escapedText(const KString& s)
{
    std::u16string out;
    const int length = s.length();
    for (int i = 0; i < length; ++i) {
        const uint16_t u = unitAt(s, i);
        // The continue in each case goes on with the next unit of the outer loop, so the numeric
        // escapes below see only units without a short form.
        switch (u) {
        case 8:
            appendAscii(out, "\\b");
            continue;
        case 9:
            appendAscii(out, "\\t");
            continue;
        case 10:
            appendAscii(out, "\\n");
            continue;
        case 12:
            appendAscii(out, "\\f");
            continue;
        case 13:
            appendAscii(out, "\\r");
            continue;
        case 34:
            appendAscii(out, "\\\"");
            continue;
        case 92:
            appendAscii(out, "\\\\");
            continue;
        default:
            break;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && unitAt(s, i + 1) >= 0xDC00 && unitAt(s, i + 1) <= 0xDFFF) {
            uint32_t codePoint = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (unitAt(s, i + 1) - 0xDC00u);
            std::string hex;
            // A code point built from a pair is at least 0x10000, so the loop produces at least
            // one digit. Digits come out lowest first and are therefore inserted at the front.
            while (codePoint) {
                hex.insert(hex.begin(), UpperHex[codePoint & 15]);
                codePoint >>= 4;
            }
            appendAscii(out, ("\\u{" + hex + "}").c_str());
            // Steps over the low surrogate that has just been consumed.
            ++i;
        } else if (u < 32 || u > 126) {
            const char escape[] = {
                '\\', 'u', UpperHex[u >> 12], UpperHex[(u >> 8) & 15], UpperHex[(u >> 4) & 15], UpperHex[u & 15], 0};
            appendAscii(out, escape);
        } else {
            out.push_back(char16_t(u));
        }
    }
    return KString::fromUtf16(std::u16string_view(out));
}

int hexValue(uint16_t u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// count hex digits of s at position as a value, or -1 when they are not all there.
int64_t hexRun(const KString& s, int position, int count)
{
    // Checked before any unit is read, so an escape cut off by the end of the text gives -1. The
    // wide result type keeps -1 apart from every digit value.
    if (position + count > s.length())
        return -1;
    int64_t value = 0;
    for (int k = 0; k < count; ++k) {
        const int digit = hexValue(unitAt(s, position + k));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

KString unescapedText(const KString& s)
{
    // Without a backslash there is nothing to decode, and the text is returned as it is.
    if (!s.contains(KChar('\\')))
        return s;
    std::u16string out;
    const int length = s.length();
    for (int i = 0; i < length; ++i) {
        const uint16_t u = unitAt(s, i);
        // A backslash that is the last unit has nothing to escape and is kept.
        if (u != '\\' || i + 1 >= length) {
            out.push_back(char16_t(u));
            continue;
        }
        // From here on i stands on the character after the backslash, so the digits of an escape
        // start at i + 1 or, in the braced form, at i + 2.
        const uint16_t n = unitAt(s, ++i);
        switch (n) {
        case 'b':
            out.push_back(8);
            continue;
        case 't':
            out.push_back(9);
            continue;
        case 'n':
            out.push_back(10);
            continue;
        case 'f':
            out.push_back(12);
            continue;
        case 'r':
            out.push_back(13);
            continue;
        case '0':
            out.push_back(0);
            continue;
        case 'v':
            out.push_back(11);
            continue;
        default:
            break;
        }
        if (n == 'x' || n == 'X') {
            const int64_t value = hexRun(s, i + 1, 2);
            if (value >= 0) {
                out.push_back(char16_t(value));
                // Leaves i on the last digit; the loop's own increment moves past it. "\x41" gives
                // 'A'.
                i += 2;
                continue;
            }
        } else if (n == 'u' && i + 1 < length && unitAt(s, i + 1) == '{') {
            int end = i + 2;
            // Reads up to seven digits although six are the limit, so that a seventh is noticed
            // and the escape is refused rather than cut short.
            while (end < length && end - (i + 2) < 7 && hexValue(unitAt(s, end)) >= 0)
                ++end;
            const int digits = end - (i + 2);
            if (digits >= 1 && digits <= 6 && end < length && unitAt(s, end) == '}') {
                const uint32_t codePoint = uint32_t(hexRun(s, i + 2, digits));
                // Above 0xFFFF a code point needs two units: 0x1F600 less 0x10000 is 0xF600, whose
                // upper bits give 0xD83D and whose low ten bits give 0xDE00.
                if (codePoint >= 0x10000) {
                    out.push_back(char16_t(0xD800 + ((codePoint - 0x10000) >> 10)));
                    out.push_back(char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
                } else {
                    out.push_back(char16_t(codePoint));
                }
                // end is the closing brace, which the loop's increment then passes.
                i = end;
                continue;
            }
        } else if (n == 'u') {
            const int64_t value = hexRun(s, i + 1, 4);
            if (value >= 0) {
                out.push_back(char16_t(value));
                i += 4;
                continue;
            }
        }
        // Any other character stands for itself; an incomplete escape gives
        // its letter, and the digits follow as plain text.
        out.push_back(char16_t(n));
    }
    return KString::fromUtf16(std::u16string_view(out));
}

// --- instance members ---

void argMember(JSContext* call)
{
    // Each argument fills one placeholder, the lowest in the text built so far. "{2} {1}" with "a"
    // and "b" gives "b a", and a number that occurs twice takes two arguments. Arguments left over
    // when no placeholder remains are ignored.
    KString out = selfString(call);
    for (uint32_t i = 0; i < call->argumentCount; ++i) {
        const auto [position, length] = lowestPlaceholder(out);
        if (position >= 0) {
            KString replaced = out.left(position);
            replaced += stringAt(call, i);
            replaced += out.mid(position + length);
            out = std::move(replaced);
        }
    }
    returnString(call, std::move(out));
}

void appendMember(JSContext* call)
{
    // Changes the receiver in place and stores no result; the member is registered without the
    // Const flag.
    selfString(call) += stringAt(call, 0);
}

void charCodeAtMember(JSContext* call)
{
    const KString& s = selfString(call);
    const int index = intAt(call, 0);
    // An index outside the text gives 0, which a caller cannot tell from a unit whose value is 0.
    returnInt(call, index >= 0 && index < s.length() ? unitAt(s, index) : 0);
}

void compareMember(JSContext* call)
{
    returnInt(call, compareText(selfString(call), stringAt(call, 0)));
}

void concatMember(JSContext* call)
{
    KString out = selfString(call);
    for (uint32_t i = 0; i < call->argumentCount; ++i)
        out += stringAt(call, i);
    returnString(call, std::move(out));
}

void containsMember(JSContext* call)
{
    // An empty text is found at 0 in any receiver, so the answer for it is true.
    returnBool(call, findForward(selfString(call), stringAt(call, 0), 0, exactCase(call)) >= 0);
}

void endsWithMember(JSContext* call)
{
    const KString& s = selfString(call);
    const KString& text = stringAt(call, 0);
    // The length test must come first: it keeps the start position from being negative and the
    // comparison inside the text.
    returnBool(call, text.length() <= s.length() && matchesAt(s, s.length() - text.length(), text, exactCase(call)));
}

void startsWithMember(JSContext* call)
{
    const KString& s = selfString(call);
    const KString& text = stringAt(call, 0);
    returnBool(call, text.length() <= s.length() && matchesAt(s, 0, text, exactCase(call)));
}

void indexOfMember(JSContext* call)
{
    // The starting index is not counted from the end when negative; findForward then answers -1.
    returnInt(
        call, findForward(selfString(call), stringAt(call, 0), intArgument(call, FromIndexKey, 0), exactCase(call)));
}

void lastIndexOfMember(JSContext* call)
{
    const KString& s = selfString(call);
    // Without a starting index the search begins at the length, which covers the whole text:
    // "banana" and "an" give 3.
    returnInt(call, findBackward(s, stringAt(call, 0), intArgument(call, FromIndexKey, s.length()), exactCase(call)));
}

void insertMember(JSContext* call)
{
    KString& s = selfString(call);
    const KString& text = stringAt(call, 1);
    if (text.isEmpty())
        return;
    // A position outside the text is moved to the nearest end: a negative one inserts at the
    // front, one past the length at the back.
    s.insert(std::clamp(intAt(call, 0), 0, s.length()), text);
}

void leftMember(JSContext* call)
{
    const KString& s = selfString(call);
    const int n = intAt(call, 0);
    // A count of zero or less gives the null string, and one that covers the whole text gives the
    // text itself.
    returnString(call, n <= 0 ? KString() : (n >= s.length() ? s : s.left(n)));
}

void rightMember(JSContext* call)
{
    const KString& s = selfString(call);
    const int n = intAt(call, 0);
    returnString(call, n <= 0 ? KString() : (n >= s.length() ? s : s.right(n)));
}

void midMember(JSContext* call)
{
    const KString& s = selfString(call);
    const int position = intAt(call, 0);
    // The optional count is recognised by the number of arguments, because an explicit negative
    // count has to give the null string while an omitted one means the rest of the text.
    const bool counted = call->argumentCount >= 2;
    const int count = counted ? intAt(call, 1) : -1;
    if (position < 0 || (counted && count < 0) || position >= s.length()) {
        returnString(call, KString());
        return;
    }
    // The count is limited by subtraction, so a huge one cannot overflow a sum with position.
    // "hello" with 3 and 10 takes min(10, 2) units: "lo".
    returnString(call, s.mid(position, counted ? std::min(count, s.length() - position) : -1));
}

void prependMember(JSContext* call)
{
    selfString(call).prepend(stringAt(call, 0));
}

void removeOneMember(JSContext* call)
{
    KString& s = selfString(call);
    const int position = intAt(call, 0);
    if (position >= 0 && position < s.length())
        s.remove(position, 1);
}

void removeCountMember(JSContext* call)
{
    KString& s = selfString(call);
    const int position = intAt(call, 0);
    const int count = intAt(call, 1);
    // A count of -1 means "to the end". Zero, other negative counts and a position outside the
    // text leave the receiver unchanged.
    if (position < 0 || position >= s.length() || (count <= 0 && count != -1))
        return;
    s.remove(position, count == -1 ? s.length() - position : std::min(count, s.length() - position));
}

void replaceMember(JSContext* call)
{
    KString& s = selfString(call);
    // replacedText builds its result separately, so the receiver is not modified while it is being
    // searched.
    s = replacedText(s, stringAt(call, 0), stringAt(call, 1));
}

void replacedMember(JSContext* call)
{
    returnString(call, replacedText(selfString(call), stringAt(call, 0), stringAt(call, 1)));
}

void splitMember(JSContext* call)
{
    const KString& s = selfString(call);
    const KString& separator = stringAt(call, 0);
    Array<KString> pieces;
    // An empty separator gives one piece, the whole text; in the loop below it would match without
    // advancing.
    if (separator.isEmpty()) {
        pieces.append(s);
    } else {
        int from = 0;
        for (int p = findForward(s, separator, 0, true); p >= 0; p = findForward(s, separator, from, true)) {
            pieces.append(s.mid(from, p - from));
            from = p + separator.length();
        }
        // The text after the last separator is appended even when empty, so there is one piece
        // more than there are separators: "a,,b" gives "a", "" and "b", and an empty receiver
        // gives one empty piece.
        pieces.append(s.mid(from));
    }
    returnArray(call, std::move(pieces));
}

void toLowerCaseMember(JSContext* call)
{
    returnString(call, shiftedCase(selfString(call), 'A', 'Z', 32));
}
void toUpperCaseMember(JSContext* call)
{
    returnString(call, shiftedCase(selfString(call), 'a', 'z', -32));
}
void toNumberMember(JSContext* call)
{
    returnFloat(call, selfString(call).toDouble());
}
void toIntMember(JSContext* call)
{
    returnInt(call, parseInt(selfString(call)));
}

void trimMember(JSContext* call)
{
    KString& s = selfString(call);
    // trim stores the shortened text in the receiver, whereas trimmed leaves the receiver alone
    // and returns the text.
    s = trimmedText(s);
}

void trimmedMember(JSContext* call)
{
    returnString(call, trimmedText(selfString(call)));
}

void escapedMember(JSContext* call)
{
    returnString(call, escapedText(selfString(call)));
}
void unescapedMember(JSContext* call)
{
    returnString(call, unescapedText(selfString(call)));
}

// --- static members ---

// String.tr(text, context:): the translation of the calling module in the
// table the context names; inside a binding evaluation the binding comes to
// depend on the module's translations. comment, androidId and quantity only
// inform the translators.
void trMember(JSContext* call)
{
    const KString& text = stringAt(call, 0);
    KivoModule* module = call->context ? call->context->module : nullptr;
    // With no calling module there is nothing to translate with, so the source text is the result.
    if (!module) {
        returnString(call, text);
        return;
    }
    const KString table = stringArgument(call, 4, KString());
    Runtime* runtime = call->runtime;
    // A binding is set while one is being evaluated; its target object is handed over so that the
    // dependency can be recorded.
    if (runtime && runtime->binding)
        returnString(call, module->translateInBinding(runtime->binding->targetObject, text, table));
    else
        returnString(call, module->translate(text, table));
}

void joinMember(JSContext* call)
{
    // The cell holds the address of the array. A missing argument or a zero cell counts as an
    // empty array and gives an empty text.
    const uint64_t cell = call->argumentCount ? call->arguments[0] : 0;
    const auto* array = reinterpret_cast<const ArrayVoid*>(uintptr_t(cell));
    const bool skipEmpty = boolArgument(call, SkipEmptyKey, false);
    const KString separator = stringArgument(call, SeparatorKey, KString());
    KString out;
    bool first = true;
    const int32_t count = array ? array->count() : 0;
    for (int32_t i = 0; i < count; ++i) {
        KString element;
        // The element is written through an untyped pointer into a KString, so the array must hold
        // strings, as the registered signature demands.
        array->get()->at(&element, i);
        if (skipEmpty && element.isEmpty())
            continue;
        // Tracks whether anything has been written rather than testing i, because skipped elements
        // must not leave a separator behind: "", "a", "b" joined with "," give "a,b" when empty
        // ones are skipped and ",a,b" otherwise.
        if (!first)
            out += separator;
        out += element;
        first = false;
    }
    returnString(call, std::move(out));
}

void base64EncodedMember(JSContext* call)
{
    const KString& s = stringAt(call, 0);
    // Base64 encodes bytes, so UTF-16 text is first turned into UTF-8, while an 8-bit string is
    // encoded byte for byte as it stands.
    returnString(call, s.isUtf16() ? s.toUtf8().toBase64() : s.toBase64());
}

void base64DecodedMember(JSContext* call)
{
    const KString& s = stringAt(call, 0);
    // The Base64 alphabet is ASCII, so narrowing a UTF-16 argument loses nothing of well-formed
    // input.
    returnString(call, KString::fromBase64(s.isUtf16() ? s.toLatin1() : s));
}

void xhtmlDecodedMember(JSContext* call)
{
    const KString& s = stringAt(call, 0);
    // Every HTML entity starts with "&", so a text without one needs no decoding.
    returnString(call, s.contains(KChar('&')) ? s.decodeHtmlEntities() : s);
}

void fromCharCodeMember(JSContext* call)
{
    std::u16string units;
    // Keeps the low 16 bits of each argument: 65601 (0x10041) gives 'A' and -1 gives 0xFFFF. A
    // character past U+FFFF has to be passed as its two surrogates.
    for (uint32_t i = 0; i < call->argumentCount; ++i)
        units.push_back(static_cast<char16_t>(static_cast<uint32_t>(intAt(call, i)) & 0xFFFF));
    returnString(call, KString::fromUtf16(std::u16string_view(units)));
}

// --- the length property ---

uint64_t lengthGetter(JSContext*, uint64_t* receiver)
{
    // The receiver cell holds the address of the string; a zero address gives length 0. Going
    // through uint32_t leaves the upper half of the register clear.
    const auto* s = reinterpret_cast<const KString*>(uintptr_t(*receiver));
    return s ? static_cast<uint32_t>(s->length()) : 0;
}

constexpr uint64_t Int = typeWord(IntType);
constexpr uint64_t Bool = typeWord(BoolType);
constexpr uint64_t Float = typeWord(FloatType);
constexpr uint64_t String = typeWord(StringType);

// Sets only the receiver type and leaves the other fields to appendTypeMember.
void addInstance(std::string_view name, uint32_t flags, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*), int namedList = 0)
{
    NativeMember record;
    record.receiverType = StringType;
    appendTypeMember(record, name, flags, types, implementation, namedList);
}

void addStatic(std::string_view name, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*), int namedList = 0)
{
    // The receiver fields stay zero, so the display name is built from the static owner type, as
    // in "String.join".
    NativeMember record;
    record.owner = StdlibOwner::TypeMembers;
    record.staticOwnerType = StringType;
    // The record keeps a view and not a copy, so name must outlive the table; the callers pass
    // literals.
    record.name = name;
    record.flags = NativeMember::Const;
    // The braced list ends with the registration call, while the record stores a bare pointer;
    // signature() supplies entries that live as long as the process.
    record.signature = signature(types);
    record.namedArguments = namedArgumentList(namedList);
    record.implementation = implementation;
    nativeMemberTable().append(record);
}

} // namespace

void registerStringMembers()
{
    // Given to the members that leave the receiver unchanged; those that edit it in place pass 0.
    // In each type list the first entry is the result, and {0, 0} there stands for no result.
    constexpr uint32_t C = NativeMember::Const;
    addInstance("append", 0, {{0, 0}, {String, 0}}, appendMember);
    addInstance("arg", C, {{String, 0}, {0, Argument::AnyValue | Argument::Rest}}, argMember);
    addInstance("charCodeAt", C, {{Int, 0}, {Int, 0}}, charCodeAtMember);
    addInstance("compare", C, {{Int, 0}, {String, 0}}, compareMember);
    addInstance("concat", C, {{String, 0}, {String, Argument::Rest}}, concatMember);
    // The trailing number selects the named-argument list: 1 where the implementation reads only
    // the case option, 2 where it reads the starting index as well.
    addInstance("contains", C, {{Bool, 0}, {String, 0}}, containsMember, 1);
    addInstance("endsWith", C, {{Bool, 0}, {String, 0}}, endsWithMember, 1);
    addInstance("indexOf", C, {{Int, 0}, {String, 0}}, indexOfMember, 2);
    addInstance("insert", 0, {{0, 0}, {Int, 0}, {String, 0}}, insertMember);
    addInstance("lastIndexOf", C, {{Int, 0}, {String, 0}}, lastIndexOfMember, 2);
    addInstance("left", C, {{String, 0}, {Int, 0}}, leftMember);
    addInstance("mid", C, {{String, 0}, {Int, 0}, {Int, Argument::Optional}}, midMember);
    addInstance("prepend", 0, {{0, 0}, {String, 0}}, prependMember);
    // Two records share this name and differ in their parameter count, each with its own
    // implementation.
    addInstance("remove", 0, {{0, 0}, {Int, 0}}, removeOneMember);
    addInstance("remove", 0, {{0, 0}, {Int, 0}, {Int, 0}}, removeCountMember);
    addInstance("replace", 0, {{0, 0}, {String, 0}, {String, 0}}, replaceMember);
    addInstance("replaced", C, {{String, 0}, {String, 0}, {String, 0}}, replacedMember);
    addInstance("right", C, {{String, 0}, {Int, 0}}, rightMember);
    addInstance("split", C, {{arrayOfStringType(), 0}, {String, 0}}, splitMember);
    addInstance("startsWith", C, {{Bool, 0}, {String, 0}}, startsWithMember, 1);
    addInstance("toLowerCase", C, {{String, 0}}, toLowerCaseMember);
    addInstance("toNumber", C, {{Float, 0}}, toNumberMember);
    addInstance("toInt", C, {{Int, 0}}, toIntMember);
    addInstance("toUpperCase", C, {{String, 0}}, toUpperCaseMember);
    addInstance("trim", 0, {{0, 0}}, trimMember);
    addInstance("trimmed", C, {{String, 0}}, trimmedMember);
    addInstance("escaped", C, {{String, 0}}, escapedMember);
    addInstance("unescaped", C, {{String, 0}}, unescapedMember);
}

// The loaders (load of a Url and of a request) and tr come before join when
// the text loaders and the module translations land.
// load: the text at a URL through the project's drives, or the body of an
// HTTP request; the task completes on the main loop.
static void loadUrlMember(JSContext* call)
{
    // A missing argument or a zero cell becomes an empty text, so loadString still runs and
    // supplies the task.
    const KUrl* url = reinterpret_cast<const KUrl*>(uintptr_t(call->argumentCount ? call->arguments[0] : 0));
    const Task<KString> task = loadString(call, url ? url->text() : KString());
    // The result cell can hold only an address, so the task is placed in the runtime's pool. The
    // load has already been started by then, whether or not the caller takes the result.
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<Task<KString>>(task));
}

static void loadRequestMember(JSContext* call)
{
    const HttpRequest* request =
        reinterpret_cast<const HttpRequest*>(uintptr_t(call->argumentCount ? call->arguments[0] : 0));
    // Without a request object a default one is passed on; if it cannot be started, the answer is
    // a task that is already complete.
    const Task<KString> task = loadString(call, request ? *request : HttpRequest());
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<Task<KString>>(task));
}

void registerStringStaticMembers()
{
    // The two load records differ only in their parameter type, a URL or a request, and each
    // implementation reads its cell as that type.
    addStatic("load", {{taskOfStringType(), 0}, {typeWord(UrlType), 0}}, loadUrlMember);
    addStatic("load", {{taskOfStringType(), 0}, {typeWord(idOf(ValueType::HttpRequest)), 0}}, loadRequestMember);
    addStatic("tr", {{String, 0}, {String, 0}}, trMember, 3);
    addStatic("join", {{String, 0}, {arrayOfStringType(), 0}}, joinMember, 4);
    addStatic("base64Encoded", {{String, 0}, {String, 0}}, base64EncodedMember);
    addStatic("base64Decoded", {{String, 0}, {String, 0}}, base64DecodedMember);
    addStatic("xhtmlDecoded", {{String, 0}, {String, 0}}, xhtmlDecodedMember);
    addStatic("fromCharCode", {{String, 0}, {Int, Argument::Rest}}, fromCharCodeMember);
}

void registerStringProperties()
{
    // No setter is assigned, which makes length read-only.
    NativeProperty record;
    record.receiverType = StringType;
    record.owner = StdlibOwner::TypeMembers;
    record.name = "length";
    record.typeWord = Int;
    record.getter = lengthGetter;
    propertyTable().append(record);
}

} // namespace Ruda::VM::Stdlib
