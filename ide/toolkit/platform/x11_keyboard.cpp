/*
 * Turns X key codes into key records, text and modifier bits through an xkbcommon keymap and state
 * that mirror the server's core keyboard. setup() ties the mirror to one device and asks for XKB
 * notifications; handleXkbEvent() then keeps it current, either rebuilding both objects or writing
 * new masks into the state. translate(), baseText() and modifiers() only read the mirror, so their
 * answers depend on which events were handled before the call. Until a keymap has loaded they give
 * empty results.
 */
#include "ide/toolkit/platform/x11_keyboard.h"

#include "core/log/kdebug.h"
#include "runtime/input/platform/key_characters.h"

#include <xcb/xcb.h>
// xkb.h names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace Platform {

X11Keyboard::~X11Keyboard()
{
    // The unref calls accept null, so an object whose setup() stopped early or never ran is
    // released the same way.
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

bool X11Keyboard::setup(xcb_connection_t* connection)
{
    m_connection = connection;
    uint8_t firstError = 0;
    // The extension must be negotiated on this connection before the device, keymap and state
    // calls below can work. The call also fills m_eventBase.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &m_eventBase, &firstError)) {
        KDebug() << "X11: the server has no XKB extension; keys are not read\n";
        return false;
    }
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    m_device = xkb_x11_get_core_keyboard_device_id(connection);
    if (!m_context || m_device < 0) {
        KDebug() << "X11: no core keyboard; keys are not read\n";
        return false;
    }
    reloadKeymap();
    // Held keys send presses only, so a repeat is a press of a key that is down.
    xcb_discard_reply(connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
            .sequence);
    // Keymap and state are client-side copies, so the server has to announce changes to them.
    const uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection, uint16_t(m_device), events, 0, events, mapParts, mapParts, nullptr);
    // reloadKeymap() returns nothing; a null m_state is how its failure shows on the first load.
    return m_state != nullptr;
}

void X11Keyboard::reloadKeymap()
{
    // Both new objects are built before the old pair is released, so a failed read leaves the
    // previous keymap and state in use. They are replaced together because a state belongs to the
    // keymap it was made from; m_state is therefore non-null only while m_keymap is too.
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(m_context, m_connection, m_device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        KDebug() << "X11: the keymap cannot be read\n";
        return;
    }
    xkb_state* state = xkb_x11_state_new_from_device(keymap, m_connection, m_device);
    if (!state) {
        xkb_keymap_unref(keymap);
        return;
    }
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
}

void X11Keyboard::refreshState()
{
    if (!m_keymap)
        return;
    // A failed read keeps the old state.
    if (xkb_state* state = xkb_x11_state_new_from_device(m_keymap, m_connection, m_device)) {
        xkb_state_unref(m_state);
        m_state = state;
    }
}

void X11Keyboard::handleXkbEvent(const void* raw)
{
    // Every XKB event starts with the same header: its kind in xkbType.
    struct Header {
        uint8_t responseType;
        uint8_t xkbType;
        uint16_t sequence;
        xcb_timestamp_t time;
        uint8_t deviceID;
    };
    Header header;
    // Copied rather than cast, so the alignment and declared type of the caller's buffer do not
    // matter.
    std::memcpy(&header, raw, sizeof header);
    if (int32_t(header.deviceID) != m_device)
        return;
    if (header.xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || header.xkbType == XCB_XKB_MAP_NOTIFY) {
        reloadKeymap();
    } else if (header.xkbType == XCB_XKB_STATE_NOTIFY && m_state) {
        // The event carries the complete base, latched and locked values, not differences. Each
        // one overwrites the state, so a missed notification is made good by the next.
        xcb_xkb_state_notify_event_t state;
        std::memcpy(&state, raw, sizeof state);
        xkb_state_update_mask(m_state, state.baseMods, state.latchedMods, state.lockedMods,
            xkb_layout_index_t(state.baseGroup), xkb_layout_index_t(state.latchedGroup),
            xkb_layout_index_t(state.lockedGroup));
    }
}

X11Keyboard::Key X11Keyboard::translate(uint32_t keycode) const
{
    Key key;
    if (!m_state)
        return key;
    // The keysym and text here follow the active modifiers and layout; the second lookup below
    // does not use the modifiers. With Shift held on the A key of a US layout, characters becomes
    // "A" and charactersIgnoringModifiers "a".
    key.keysym = xkb_state_key_get_one_sym(m_state, keycode);
    char text[64] = {};
    xkb_state_key_get_utf8(m_state, keycode, text, sizeof text);
    // Ignoring modifiers: the key's symbol in its first level.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(m_state, keycode);
    const xkb_keysym_t* plain = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout, 0, &plain);
    // A key with no symbol at the first level falls back to the symbol found with modifiers.
    const uint32_t plainSym = count > 0 ? plain[0] : key.keysym;
    char plainText[16] = {};
    xkb_keysym_to_utf8(plainSym, plainText, sizeof plainText);
    // Control characters stay with the key's own characters below.
    const KString typed = (unsigned char)text[0] >= 0x20 ? KString::fromCString(text) : KString();
    // The cast matters: bytes of 0x80 and up, which start non-ASCII UTF-8 text, would be negative
    // in a signed char and be dropped as control characters. Ctrl+A yields byte 0x01, so its typed
    // text stays empty and keyCharactersForKeysym() has only the keysym to go by.
    const KString typedPlain = (unsigned char)plainText[0] >= 0x20 ? KString::fromCString(plainText) : KString();
    key.record.characters = keyCharactersForKeysym(key.keysym, typed);
    key.record.charactersIgnoringModifiers = keyCharactersForKeysym(plainSym, typedPlain);
    switch (key.keysym) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
        key.modifierKey = true;
        break;
    default:
        break;
    }
    return key;
}

namespace {

// The spacing character of a dead key: what the dead key followed by Space
// types.
uint32_t deadKeyCharacter(xkb_keysym_t keysym)
{
    // The values are Unicode code points, not bytes: 0x2D8 needs two bytes in UTF-8. 0 tells
    // baseText() to treat the keysym as an ordinary one.
    switch (keysym) {
    case XKB_KEY_dead_grave:
        return '`';
    case XKB_KEY_dead_acute:
        return 0xB4;
    case XKB_KEY_dead_circumflex:
        return '^';
    case XKB_KEY_dead_tilde:
        return '~';
    case XKB_KEY_dead_macron:
        return 0xAF;
    case XKB_KEY_dead_breve:
        return 0x2D8;
    case XKB_KEY_dead_abovedot:
        return 0x2D9;
    case XKB_KEY_dead_diaeresis:
        return 0xA8;
    case XKB_KEY_dead_abovering:
        return 0x2DA;
    case XKB_KEY_dead_doubleacute:
        return 0x2DD;
    case XKB_KEY_dead_caron:
        return 0x2C7;
    case XKB_KEY_dead_cedilla:
        return 0xB8;
    case XKB_KEY_dead_ogonek:
        return 0x2DB;
    default:
        return 0;
    }
}

} // namespace

KString X11Keyboard::baseText(uint32_t keycode) const
{
    // A key code the keymap does not define has no name.
    if (!m_state || !xkb_keymap_key_get_name(m_keymap, keycode))
        return KString();
    const xkb_layout_index_t layout = xkb_state_key_get_layout(m_state, keycode);
    const xkb_keysym_t* syms = nullptr;
    const int count =
        xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
    // Zero symbols type nothing, and a level with several symbols has no single text to show.
    if (count != 1)
        return KString();
    // Must come before the UTF-8 conversion, which has no text for dead keysyms and would make the
    // result empty.
    if (const uint32_t dead = deadKeyCharacter(syms[0]))
        return KString::fromCodePoint(dead);
    char text[16] = {};
    if (xkb_keysym_to_utf8(syms[0], text, sizeof text) <= 0 || (unsigned char)text[0] < 0x20 ||
        (unsigned char)text[0] == 0x7f)
        return KString();
    return KString::fromCString(text);
}

uint32_t X11Keyboard::modifiers() const
{
    if (!m_state)
        return 0;
    uint32_t bits = 0;
    auto active = [&](const char* name) {
        // The query answers -1 for a modifier the keymap lacks, hence the test for more than 0.
        // Effective covers held, latched and locked modifiers.
        return xkb_state_mod_name_is_active(m_state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT))
        bits |= 1;
    if (active(XKB_MOD_NAME_LOGO))
        bits |= 2;
    if (active(XKB_MOD_NAME_ALT))
        bits |= 4;
    if (active(XKB_MOD_NAME_CTRL))
        bits |= 8;
    return bits;
}

uint32_t X11Keyboard::modifiersFromCoreState(uint16_t state)
{
    // Needs no keymap: it relies on the usual assignment of Mod1 to Alt and Mod4 to Super. A state
    // of 0x41 (Mod4 and Shift) gives 2 + 1 = 3; lock and pointer button bits are ignored.
    uint32_t bits = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        bits |= 1;
    if (state & XCB_MOD_MASK_4)
        bits |= 2;
    if (state & XCB_MOD_MASK_1)
        bits |= 4;
    if (state & XCB_MOD_MASK_CONTROL)
        bits |= 8;
    return bits;
}

} // namespace Platform
