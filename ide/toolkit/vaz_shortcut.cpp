/*
 * Converts key shortcuts between X11 key codes, the environment's own key codes, characters and a
 * text form. A fixed table links the two kinds of code by the key's place, while the character on
 * a key comes from the coordinator's keyboard through keyCodeString. keyName builds on that
 * string, keyCharacter on keyName, and fromEvent and fromString on keyCharacter. The opposite way,
 * keyCodeForCharacter searches a cache made from the same strings. With no keyboard available the
 * layout-based lookups give an empty string or NoKeyCode instead of failing.
 */
#include "ide/toolkit/vaz_shortcut.h"

#include "ide/toolkit/platform/x11_keyboard.h"
#include "ide/toolkit/vaz_window_coordinator.h"

#include <array>
#include <unordered_map>

namespace {

// The key table: each X11 key code (evdev + 8, as every current X server
// numbers them) beside the environment's code of the key in the same place.
struct KeyPair {
    uint8_t x11;
    uint8_t code;
};
constexpr KeyPair keyTable[] = {
    {38, 0},
    {39, 1},
    {40, 2},
    {41, 3},
    {43, 4},
    {42, 5},
    {52, 6},
    {53, 7},
    {54, 8},
    {55, 9},
    {94, 10},
    {56, 11},
    {24, 12},
    {25, 13},
    {26, 14},
    {27, 15},
    {29, 16},
    {28, 17},
    {10, 18},
    {11, 19},
    {12, 20},
    {13, 21},
    {15, 22},
    {14, 23},
    {21, 24},
    {18, 25},
    {16, 26},
    {20, 27},
    {17, 28},
    {19, 29},
    {35, 30},
    {32, 31},
    {30, 32},
    {34, 33},
    {31, 34},
    {33, 35},
    {36, 36},
    {46, 37},
    {44, 38},
    {48, 39},
    {45, 40},
    {47, 41},
    {51, 42},
    {59, 43},
    {61, 44},
    {57, 45},
    {58, 46},
    {60, 47},
    {23, 48},
    {65, 49},
    {49, 50},
    {22, 51},
    {9, 53},
    {134, 54},
    {133, 55},
    {50, 56},
    {66, 57},
    {64, 58},
    {37, 59},
    {62, 60},
    {108, 61},
    {105, 62},
    {195, 64},
    {91, 65},
    {63, 67},
    {86, 69},
    {77, 71},
    {123, 72},
    {122, 73},
    {121, 74},
    {106, 75},
    {104, 76},
    {82, 78},
    {196, 79},
    {197, 80},
    {125, 81},
    {90, 82},
    {87, 83},
    {88, 84},
    {89, 85},
    {83, 86},
    {84, 87},
    {85, 88},
    {79, 89},
    {198, 90},
    {80, 91},
    {81, 92},
    {71, 96},
    {72, 97},
    {73, 98},
    {69, 99},
    {74, 100},
    {75, 101},
    {95, 103},
    {191, 105},
    {194, 106},
    {192, 107},
    {76, 109},
    {96, 111},
    {193, 113},
    {118, 114},
    {110, 115},
    {112, 116},
    {119, 117},
    {70, 118},
    {115, 119},
    {68, 120},
    {117, 121},
    {67, 122},
    {113, 123},
    {114, 124},
    {116, 125},
    {111, 126},
};

// Both directions of keyTable as arrays indexed by code. The environment's code 0 is a real key
// (X11 code 38), so fromX11 marks gaps with NoKeyCode; X11 codes start at 8, which leaves 0 free
// to mean no key in toX11. A code in the table must stay below 128 to fit toX11.
struct KeyMaps {
    std::array<uint32_t, 256> fromX11;
    std::array<uint8_t, 128> toX11;
    KeyMaps()
    {
        fromX11.fill(VazShortcut::NoKeyCode);
        toX11.fill(0);
        for (const KeyPair& pair : keyTable) {
            fromX11[pair.x11] = pair.code;
            toX11[pair.code] = pair.x11;
        }
    }
};

const KeyMaps& keyMaps()
{
    static const KeyMaps maps;
    return maps;
}

KChar lowerAscii(KChar c)
{
    // 'S' (83) becomes 's' (115). Only A to Z change; other characters pass through as they are.
    return c.ucs >= 'A' && c.ucs <= 'Z' ? KChar(uint16_t(c.ucs + 32)) : c;
}

// The function keys F1 to F19 in order.
constexpr uint8_t functionKeys[] = {
    122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80};

// The position is the bit number in m_modifiers: toString and fromString pair bit 0 with "Shift",
// bit 1 with "Command" and so on, so the order must follow the modifier flags.
constexpr const char* modifierNames[] = {"Shift", "Command", "Option", "Control", "Fn"};

} // namespace

VazShortcut::VazShortcut(unsigned modifiers, KChar key) : m_modifiers(modifiers)
{
    setKey(key);
}

void VazShortcut::setKey(KChar key)
{
    m_character = key;
    // The cache behind keyCodeForCharacter holds lower-case texts, so 'S' is looked up as 's',
    // while m_character keeps the case it was given. A character that no key makes leaves
    // NoKeyCode.
    m_vkcode = keyCodeForCharacter(lowerAscii(key));
}

VazShortcut VazShortcut::fromEvent(uint32_t modifiers, uint32_t keyCode)
{
    VazShortcut shortcut;
    // Other bits of the event's modifiers are dropped, so that they cannot make two equal
    // shortcuts differ.
    shortcut.m_modifiers = modifiers & (Shift | Control | Option | Command);
    shortcut.m_vkcode = keyCode;
    shortcut.m_character = keyCharacter(keyCode);
    return shortcut;
}

uint32_t VazShortcut::fromX11KeyCode(uint32_t x11KeyCode)
{
    return x11KeyCode < 256 ? keyMaps().fromX11[x11KeyCode] : NoKeyCode;
}

uint32_t VazShortcut::toX11KeyCode(uint32_t keyCode)
{
    return keyCode < 128 ? keyMaps().toX11[keyCode] : 0;
}

KString VazShortcut::keyName(uint32_t keyCode)
{
    // These keys have names that do not depend on the keyboard layout, so they are settled before
    // the layout is asked.
    switch (keyCode) {
    case NoKeyCode:
        return KString();
    case 36:
        return KString(KChar(uint16_t(0x21A9)));
    case 48:
        return KString(KChar(uint16_t(0x21E5)));
    case 49:
        return KString("Space");
    case 51:
        return KString(KChar(uint16_t(0x232B)));
    case 53:
        return KString(KChar(uint16_t(0x238B)));
    case 71:
        return KString(KChar(uint16_t(0x2327)));
    case 76:
        return KString(KChar(uint16_t(0x2305)));
    case 65:
        return KString(".");
    case 67:
        return KString("*");
    case 69:
        return KString("+");
    case 75:
        return KString("/");
    case 78:
        return KString("-");
    case 81:
        return KString("=");
    case 91:
        return KString("8");
    case 92:
        return KString("9");
    case 114:
        return KString("?");
    case 115:
        return KString(KChar(uint16_t(0x2196)));
    case 116:
        return KString(KChar(uint16_t(0x21DE)));
    case 117:
        return KString(KChar(uint16_t(0x2326)));
    case 119:
        return KString(KChar(uint16_t(0x2198)));
    case 121:
        return KString(KChar(uint16_t(0x21DF)));
    case 123:
        return KString(KChar(uint16_t(0x2190)));
    case 124:
        return KString(KChar(uint16_t(0x2192)));
    case 125:
        return KString(KChar(uint16_t(0x2193)));
    case 126:
        return KString(KChar(uint16_t(0x2191)));
    default:
        break;
    }
    // Keypad digits 0 to 7: code 85 gives 3. The digits 8 and 9 are codes 91 and 92 in the switch,
    // because the run breaks off after 89.
    if (keyCode >= 82 && keyCode <= 89)
        return KString::number(keyCode - 82);
    // The entries are single bytes, so sizeof is also their count. Code 118 stands at index 3 and
    // gives "F4".
    for (size_t i = 0; i < sizeof functionKeys; ++i) {
        if (functionKeys[i] == keyCode)
            return KString("F") + KString::number(unsigned(i + 1));
    }
    KString text = keyCodeString(keyCode);
    KString upper;
    for (int i = 0; i < text.length(); ++i) {
        const KChar c = text.at(i);
        // Undoes the lower case of keyCodeString for display, for a to z only; a key without text
        // ends as an empty name.
        upper.append(c.ucs >= 'a' && c.ucs <= 'z' ? KChar(uint16_t(c.ucs - 32)) : c);
    }
    return upper;
}

KChar VazShortcut::keyCharacter(uint32_t keyCode)
{
    const KString name = keyName(keyCode);
    // Letters come out in upper case, as keyName writes them. Different keys can share a
    // character: code 82 on the keypad gives '0', as a digit key may, so a character alone does
    // not identify the key.
    if (name.length() == 1)
        return name.at(0);
    if (name == KString("Space"))
        return KChar(' ');
    for (size_t i = 0; i < sizeof functionKeys; ++i) {
        // Function keys map to consecutive private-use characters: F1 is 0xF704, and F5 at index 4
        // is 0xF708. Their names have two or more characters, so the length test above does not
        // catch them.
        if (functionKeys[i] == keyCode)
            return KChar(uint16_t(0xF704 + i));
    }
    return KChar();
}

KString VazShortcut::toString() const
{
    // A shortcut without a character has no text form, even when it holds a key code. Otherwise
    // Shift and Command with S and key code 1 give "shortcut:Shift|Command,S,1"; with no modifiers
    // the field stays empty, as in "shortcut:,S,1", and without a key code the last part is left
    // out.
    if (m_character.ucs == 0)
        return KString();
    KString text("shortcut:");
    bool first = true;
    for (unsigned bit = 0; bit < 5; ++bit) {
        if (!(m_modifiers & (1u << bit)))
            continue;
        if (!first)
            text.append(KChar('|'));
        text += KString(modifierNames[bit]);
        first = false;
    }
    text.append(KChar(','));
    text.append(m_character);
    if (hasKeyCode()) {
        text.append(KChar(','));
        text += KString::number(m_vkcode);
    }
    return text;
}

VazShortcut VazShortcut::fromString(const KString& text, bool* ok)
{
    auto fail = [&] {
        if (ok)
            *ok = false;
        return VazShortcut();
    };
    const KString prefix("shortcut:");
    if (!text.startsWith(prefix))
        return fail();
    const std::vector<KString> parts = text.mid(prefix.length()).split(KChar(','));
    if (parts.size() != 2 && parts.size() != 3)
        return fail();
    unsigned modifiers = 0;
    // An empty field is a shortcut without modifiers (as toString writes it).
    if (!parts[0].isEmpty()) {
        for (const KString& piece : parts[0].split(KChar('|'))) {
            unsigned bit = 0;
            for (unsigned i = 0; i < 5; ++i) {
                if (piece == KString(modifierNames[i]))
                    bit = 1u << i;
            }
            // One unknown name rejects the whole text. A repeated name does no harm, as its bit is
            // merely set again.
            if (!bit)
                return fail();
            modifiers |= bit;
        }
    }
    if (parts[1].length() != 1 || parts[1].at(0).ucs == 0)
        return fail();
    const KChar key = parts[1].at(0);
    uint32_t keyCode = NoKeyCode;
    if (parts.size() == 3) {
        const KString& number = parts[2];
        // Ten digits are enough for the largest 32-bit value, 4294967295, and cannot overflow the
        // 64-bit sum; 9999999999 passes here and is refused by the range test after the loop.
        if (number.isEmpty() || number.length() > 10)
            return fail();
        uint64_t value = 0;
        for (int i = 0; i < number.length(); ++i) {
            const uint16_t c = number.at(i).ucs;
            if (c < '0' || c > '9')
                return fail();
            value = value * 10 + (c - '0');
        }
        if (value > 0xFFFFFFFFull)
            return fail();
        keyCode = uint32_t(value);
    }
    VazShortcut shortcut;
    // A stored code is kept only if its key still gives the stored character on this keyboard.
    // Otherwise, as when the text comes from another layout or the code is 128 or more, the code
    // is looked up again from the character.
    if (keyCode == NoKeyCode || key.ucs != keyCharacter(keyCode).ucs) {
        shortcut = VazShortcut(modifiers, key);
    } else {
        shortcut.m_modifiers = modifiers;
        shortcut.m_character = key;
        shortcut.m_vkcode = keyCode;
    }
    if (ok)
        *ok = true;
    return shortcut;
}

VazShortcut VazShortcut::fromStringOr(const KString& text, const VazShortcut& fallback, bool* ok)
{
    // Empty text counts as "not set" and is a success with the fallback; malformed text gives the
    // same fallback but sets ok to false.
    if (text.isEmpty()) {
        if (ok)
            *ok = true;
        return fallback;
    }
    bool parsed = false;
    VazShortcut shortcut = fromString(text, &parsed);
    if (ok)
        *ok = parsed;
    return parsed ? shortcut : fallback;
}

KString VazShortcut::keyCodeString(uint32_t keyCode)
{
    const uint32_t x11 = toX11KeyCode(keyCode);
    if (!x11)
        return KString();
    VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
    if (!coordinator->ensureNative() || !coordinator->keyboard())
        return KString();
    // Lower case, so that the cache in keyCodeForCharacter and the keys it is searched with agree.
    return coordinator->keyboard()->baseText(x11).toLower();
}

uint32_t VazShortcut::keyCodeForCharacter(KChar character)
{
    // Made once, at the first use with a keyboard: the lowest key code of
    // each text wins; a later layout change does not make it again.
    static std::unordered_map<uint16_t, uint32_t> cache;
    static bool made = false;
    if (!made) {
        VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
        if (!coordinator->ensureNative() || !coordinator->keyboard() || !coordinator->keyboard()->isReady())
            return NoKeyCode;
        // Set only once the keyboard is ready: a call that comes too early answers NoKeyCode, and
        // the next one tries again instead of finding an empty cache.
        made = true;
        for (uint32_t code = 0; code < 128; ++code) {
            // Keys with no text, or with more than one character, are left out, as the cache is
            // keyed by a single character.
            const KString text = keyCodeString(code);
            if (text.length() == 1)
                cache.emplace(text.at(0).ucs, code);
        }
    }
    const auto found = cache.find(character.ucs);
    return found == cache.end() ? NoKeyCode : found->second;
}
