/*
 * Checks the input records that turn raw platform input into key, wheel and touch events. Key
 * tests feed character records and modifier bits to KeyEvent, and keysyms are first mapped to
 * characters and then sent down the same path. Wheel and touch tests cover numeric limits and
 * fallback values, while the scroll test drives one ScrollTranslator through a sequence in which
 * each result depends on the steps before. Modifier bits are static state in Input, so tests that
 * set them use a fixture that clears them before and after.
 */
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event.h"
#include "runtime/input/platform/key_characters.h"
#include "runtime/input/platform/scroll_record.h"
#include "runtime/input/touch_event.h"
#include "runtime/input/wheel_event.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cmath>
#include <set>
#include <string>

namespace {

// The view carries its own length, so a string holding one NUL unit stays one unit long instead of
// reading as empty.
KString chars(std::u16string_view units)
{
    return KString::fromUtf16(units);
}

// Used under two alias names below, which gives each group of tests its own suite name with the
// same set-up.
struct ModifierReset : ::testing::Test {
    void SetUp() override { Input::setCurrentModifiers(0); }
    void TearDown() override
    {
        // The handler goes first: clearing the bits could otherwise call a lambda that refers to
        // locals of a test that has already returned.
        Input::setModifiersChangedHandler({});
        Input::setCurrentModifiers(0);
    }
};

} // namespace

// Codes 0 to 66 have names of their own and 67 is already "Key_Unknown", which makes 68 distinct
// strings. Letters run on from the digits: 29 is A, so Z is 29 + 25 = 54.
TEST(KeyNames, SixtyEightDistinctNamesAndUnknownOutside)
{
    std::set<std::string> names;
    for (int code = 0; code <= 67; ++code)
        names.insert(KeyEvent::keyName(code));
    EXPECT_EQ(names.size(), 68u);
    EXPECT_STREQ(KeyEvent::keyName(0), "Key_Up");
    EXPECT_STREQ(KeyEvent::keyName(28), "Key_9");
    EXPECT_STREQ(KeyEvent::keyName(29), "Key_A");
    EXPECT_STREQ(KeyEvent::keyName(54), "Key_Z");
    EXPECT_STREQ(KeyEvent::keyName(66), "Key_F12");
    // Both sides of the range are tried, so a lookup needs a lower bound as well as an upper one.
    for (int code : {-1, 67, 68, 1 << 30})
        EXPECT_STREQ(KeyEvent::keyName(code), "Key_Unknown") << code;
}

using KeyRecords = ModifierReset;

// The key code comes from the typed characters, not from those that ignore modifiers: "é" over "e"
// is Key_Unknown, not Key_E. Characters such as U+F700 give a key but empty text. When nothing
// printable was typed (empty or NUL), keyCharacters falls back to the ignoring string in the rows
// with Option or Control held, and stays empty in the row without modifiers.
TEST_F(KeyRecords, CodesTextAndCharactersFollowTheFirstCharacter)
{
    struct Case {
        std::u16string characters;
        std::u16string ignoring;
        uint32_t modifiers;
        int32_t key;
        std::u16string text;
        std::u16string keyCharacters;
    };
    const Case cases[] = {
        {u"A", u"a", Input::Shift, KeyEvent::Key_A, u"A", u"A"},
        {u"z", u"z", 0, KeyEvent::Key_A + 25, u"z", u"z"},
        {u"7", u"7", 0, KeyEvent::Key_0 + 7, u"7", u"7"},
        {u"\uF700", u"\uF700", 0, KeyEvent::Key_Up, u"", u"\uF700"},
        {u"\uF701", u"\uF701", 0, KeyEvent::Key_Down, u"", u"\uF701"},
        {u"\uF702", u"\uF702", 0, KeyEvent::Key_Left, u"", u"\uF702"},
        {u"\uF703", u"\uF703", 0, KeyEvent::Key_Right, u"", u"\uF703"},
        {u"\uF70F", u"\uF70F", 0, KeyEvent::Key_F1 + 11, u"", u"\uF70F"},
        {u"\uF728", u"\uF728", 0, KeyEvent::Key_Delete, u"", u"\uF728"},
        {u"\uF72A", u"\uF72A", 0, KeyEvent::Key_Unknown, u"", u"\uF72A"},
        {u"\uF72D", u"\uF72D", 0, KeyEvent::Key_PageDown, u"", u"\uF72D"},
        {u"\uF8FF", u"\uF8FF", 0, KeyEvent::Key_Unknown, u"", u"\uF8FF"},
        {u"\r", u"\r", 0, KeyEvent::Key_Return, u"\r", u"\r"},
        {u"\x03", u"\x03", 0, KeyEvent::Key_Return, u"\x03", u"\x03"},
        {u"\x7f", u"\x7f", 0, KeyEvent::Key_Backspace, u"\x7f", u"\x7f"},
        {u"\x19", u"\x19", Input::Shift, KeyEvent::Key_Backtab, u"\x19", u"\x19"},
        {u"\x1b", u"\x1b", 0, KeyEvent::Key_Escape, u"\x1b", u"\x1b"},
        {u"\uFFFD", u"\uFFFD", 0, KeyEvent::Key_Unknown, u"\uFFFD", u"\uFFFD"},
        {u"\u00e9", u"e", 0, KeyEvent::Key_Unknown, u"\u00e9", u"\u00e9"},
        // A dead key: nothing typed, the key's own characters kept.
        {u"", u"e", Input::Option, KeyEvent::Key_Unknown, u"", u"e"},
        {u"", u"e", 0, KeyEvent::Key_Unknown, u"", u""},
        {std::u16string(1, u'\0'), u"x", Input::Control, KeyEvent::Key_Unknown, u"", u"x"},
    };
    for (const Case& c : cases) {
        // The record has no modifier field; the event takes the current bits from Input, so they
        // must be set before it is made.
        Input::setCurrentModifiers(c.modifiers);
        const KeyEvent e = KeyEvent::fromKeyRecord({chars(c.characters), chars(c.ignoring), true}, KeyEvent::Press);
        const std::string label = KString::fromUtf16(c.characters).toStdString();
        EXPECT_EQ(e.key, c.key) << label;
        EXPECT_EQ(e.text, chars(c.text)) << label;
        EXPECT_EQ(e.keyCharacters, chars(c.keyCharacters)) << label;
        EXPECT_EQ(e.modifiers, c.modifiers) << label;
        EXPECT_TRUE(e.isAutoRepeat);
    }
}

TEST(KeyRecordsOfModifiers, APressReportsTheBitsBeforeAndAReleaseTheBitsWithTheKey)
{
    std::vector<KeyEvent> press = KeyEvent::modifierKeyEvents(0, Input::Command);
    ASSERT_EQ(press.size(), 1u);
    // Command is reported as Key_Control, and Control as Key_Meta further down; the two names do
    // not match the modifier bits.
    EXPECT_EQ(press[0].key, KeyEvent::Key_Control);
    EXPECT_TRUE(press[0].isPress());
    EXPECT_EQ(press[0].modifiers, 0u);
    std::vector<KeyEvent> release = KeyEvent::modifierKeyEvents(Input::Command, 0);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_TRUE(release[0].isRelease());
    EXPECT_EQ(release[0].modifiers, uint32_t(Input::Command));
    EXPECT_TRUE(release[0].isModifierKey());

    // Several at once come Shift, Control, Command, Option; Fn makes none.
    std::vector<KeyEvent> all =
        KeyEvent::modifierKeyEvents(Input::Option | Input::Fn, Input::Shift | Input::Control | Input::Command);
    // Three presses and one release: Option goes up while the other three go down. Dropping Fn
    // adds no event.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].key, KeyEvent::Key_Shift);
    EXPECT_EQ(all[1].key, KeyEvent::Key_Meta);
    EXPECT_EQ(all[2].key, KeyEvent::Key_Control);
    EXPECT_EQ(all[3].key, KeyEvent::Key_Alt);
    EXPECT_TRUE(all[3].isRelease());
    // The bits build up within one call: by the time Option is released, the three presses before
    // it are counted, and Option itself is still included. Fn was in the old bits but is not
    // reported.
    EXPECT_EQ(all[3].modifiers, uint32_t(Input::Shift | Input::Control | Input::Command | Input::Option));
}

TEST(KeyCharacters, KeysymsMapToTheFunctionKeyAndControlCharacters)
{
    const struct {
        uint32_t keysym;
        char16_t expected;
    } cases[] = {{XKB_KEY_Up, 0xF700}, {XKB_KEY_Down, 0xF701}, {XKB_KEY_Left, 0xF702}, {XKB_KEY_Right, 0xF703},
        {XKB_KEY_F1, 0xF704}, {XKB_KEY_F12, 0xF70F}, {XKB_KEY_Delete, 0xF728}, {XKB_KEY_Home, 0xF729},
        {XKB_KEY_End, 0xF72B}, {XKB_KEY_Page_Up, 0xF72C}, {XKB_KEY_Page_Down, 0xF72D}, {XKB_KEY_KP_Left, 0xF702},
        {XKB_KEY_ISO_Left_Tab, 25}, {XKB_KEY_Tab, 9}, {XKB_KEY_Return, 13}, {XKB_KEY_KP_Enter, 3},
        {XKB_KEY_BackSpace, 8}, {XKB_KEY_Escape, 27}};
    // The "?" is the key's own text, so a keysym missing from the mapping would show up as "?" in
    // the failure.
    for (const auto& c : cases)
        EXPECT_EQ(keyCharactersForKeysym(c.keysym, KString("?")), KString(KChar(c.expected))) << std::hex << c.keysym;
    // A keysym without a mapping gives back the text passed in, and empty text stays empty.
    EXPECT_EQ(keyCharactersForKeysym(XKB_KEY_a, KString("a")), KString("a"));
    EXPECT_EQ(keyCharactersForKeysym(XKB_KEY_Shift_L, KString()), KString());
    // Through the record: F12 is key 66 and types nothing.
    const KeyEvent f12 = KeyEvent::fromKeyRecord(
        {keyCharactersForKeysym(XKB_KEY_F12, KString()), keyCharactersForKeysym(XKB_KEY_F12, KString()), false},
        KeyEvent::Press);
    EXPECT_EQ(f12.key, KeyEvent::Key_F1 + 11);
    EXPECT_TRUE(f12.text.isEmpty());
}

TEST(WheelRecords, ZoomFactorsStayFiniteAndNamesHaveDefaults)
{
    auto zoom = [](float dy, int32_t kind) {
        WheelEvent e;
        e.delta = {0, dy};
        e.kind = kind;
        return e.zoomFactor();
    };
    // For a plain wheel only the sign of the delta counts: 3 and 60 both give 1.1.
    EXPECT_FLOAT_EQ(zoom(3, WheelEvent::Wheel), 1.1f);
    EXPECT_FLOAT_EQ(zoom(60, WheelEvent::Wheel), 1.1f);
    EXPECT_FLOAT_EQ(zoom(-60, WheelEvent::Wheel), 1 / 1.1f);
    // Precise and touch deltas are exponents of 1.01, so 30 gives about 1.35 and -10 about 0.905.
    EXPECT_FLOAT_EQ(zoom(30, WheelEvent::PreciseWheel), float(std::pow(1.01, 30)));
    EXPECT_FLOAT_EQ(zoom(-10, WheelEvent::TouchWheel), float(1 / std::pow(1.01, 10)));
    // No movement, or a delta that is not a number, must give exactly 1 so that a scale multiplied
    // by it is unchanged.
    EXPECT_EQ(zoom(0, WheelEvent::Wheel), 1.0f);
    EXPECT_EQ(zoom(NAN, WheelEvent::PreciseWheel), 1.0f);
    // 1.01 to the power 100000 is about 10^432, beyond even a double, so the factor has to be
    // limited. The opposite direction must stay above zero, or a scale could never grow back.
    EXPECT_TRUE(std::isfinite(zoom(100000, WheelEvent::PreciseWheel)));
    EXPECT_GT(zoom(100000, WheelEvent::PreciseWheel), 1e30f);
    EXPECT_GT(zoom(-100000, WheelEvent::PreciseWheel), 0.0f);

    // Out-of-range values fall back differently: wheel names to "None" and "Wheel", touch names to
    // "Unknown".
    EXPECT_STREQ(WheelEvent::phaseName(0), "None");
    EXPECT_STREQ(WheelEvent::phaseName(3), "ChangeInertia");
    EXPECT_STREQ(WheelEvent::phaseName(5), "None");
    EXPECT_STREQ(WheelEvent::kindName(2), "TouchWheel");
    EXPECT_STREQ(WheelEvent::kindName(-1), "Wheel");
    EXPECT_STREQ(TouchEvent::phaseName(2), "Stationary");
    EXPECT_STREQ(TouchEvent::phaseName(4), "Unknown");
    EXPECT_STREQ(TouchEvent::sourceName(1), "MouseSource");
    EXPECT_STREQ(TouchEvent::sourceName(7), "Unknown");

    // An event without points: no centroid, and a press of nothing begins.
    TouchEvent none;
    EXPECT_EQ(none.centroid(), (_Vector2<float>{0, 0}));
    EXPECT_EQ(none.pressCentroid(false), (_Vector2<float>{0, 0}));
    EXPECT_TRUE(none.isBegin());
    // An index past the points gives a placeholder marked by recordIndex -1.
    EXPECT_EQ(none.point(3).recordIndex, -1);
    EXPECT_EQ(none.moveThreshold(), 10.0f);
    none.source = CanvasInput::MouseSource;
    EXPECT_EQ(none.moveThreshold(), 2.0f);
    EXPECT_EQ(none.hitToleranceSquared(), 0.0f);
}

// The steps form one sequence. MayBegin opens the gesture, so the following Began makes no second
// Start, and a phaseless notch is dropped until Cancelled closes it. Momentum is dropped too,
// while Other passes as None without ending the gesture.
TEST(ScrollRecords, PhasesStartAndEndOneGestureAndPlainNotchesAreScaled)
{
    using P = ScrollRecord::Phase;
    struct Step {
        P phase;
        bool momentum;
        bool precise;
        float dy;
        int32_t expectedPhase; // -1: no event
        float expectedDy;
    };
    const Step steps[] = {
        {P::NoPhase, false, false, 1, WheelEvent::None, 20},
        {P::Changed, false, true, 4, -1, 0}, // no gesture under way
        {P::Ended, false, true, 0, -1, 0},
        {P::MayBegin, false, true, 0, WheelEvent::Start, 0},
        {P::Began, false, true, 0, -1, 0}, // already under way
        {P::NoPhase, false, false, 1, -1, 0}, // phaseless during a gesture
        {P::Changed, false, true, 4, WheelEvent::Change, 4},
        {P::Changed, true, true, 4, -1, 0}, // momentum
        {P::Other, false, true, 2, WheelEvent::None, 2},
        {P::Cancelled, false, true, 0, WheelEvent::End, 0},
        {P::NoPhase, false, false, -2, WheelEvent::None, -40},
    };
    // Lives outside the loop because it remembers whether a gesture is under way.
    ScrollTranslator translator;
    int n = 0;
    for (const Step& s : steps) {
        WheelEvent e;
        ScrollRecord r;
        r.phase = s.phase;
        r.momentum = s.momentum;
        r.preciseDeltas = s.precise;
        r.delta = {0, s.dy};
        r.timestamp = n;
        const bool made = translator.translate(r, e);
        EXPECT_EQ(made, s.expectedPhase >= 0) << "step " << n;
        if (made) {
            EXPECT_EQ(e.phase, s.expectedPhase) << "step " << n;
            // Plain notches are multiplied by 20, so -2 becomes -40; precise deltas pass
            // unchanged.
            EXPECT_EQ(e.delta.y, s.expectedDy) << "step " << n;
            EXPECT_EQ(e.kind, s.precise ? WheelEvent::PreciseWheel : WheelEvent::Wheel) << "step " << n;
            EXPECT_EQ(e.timestamp, double(n));
        }
        // Dropped steps count too, which keeps timestamps and failure labels equal to the row
        // number.
        ++n;
    }
}

using ModifierQueries = ModifierReset;

TEST_F(ModifierQueries, AChangeOfTheBitsCallsTheHandlerOnce)
{
    int calls = 0;
    Input::setModifiersChangedHandler([&] { ++calls; });
    Input::setCurrentModifiers(Input::Shift | Input::Control);
    // Setting the same bits again is no change and must not call the handler.
    Input::setCurrentModifiers(Input::Shift | Input::Control);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Input::isShiftDown());
    EXPECT_TRUE(Input::isControlDown());
    EXPECT_FALSE(Input::isFnDown());
    EXPECT_TRUE(Input::areModifiersDown(Input::Shift | Input::Control));
    // Every bit asked for must be down; Shift alone does not satisfy Shift with Option.
    EXPECT_FALSE(Input::areModifiersDown(Input::Shift | Input::Option));
    Input::setCurrentModifiers(0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Input::doubleClickInterval(), 400000000);
}
