#include "core/clipboard/platform/clipboard.h"
#include "core/device/device_info.h"
#include "core/text/text_document.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/key_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/text_edit.h"
#include "runtime/items/text_edit_private.h"
#include "runtime/items/text_edit_validator.h"
#include "runtime/registry/builtin_component_types.h"
#include "runtime/textfield/text_edit_variants.h"
#include "support/rooted_items.h"
#include "support/test_canvas_root.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

namespace {

struct Counter : CustomProgram {
    int count = 0;
    void hook(Context*, void*) override { ++count; }
};

class TextEditCore : public ::testing::Test {
protected:
    void SetUp() override { BuiltinComponentTypes::registerAll(); }
    void TearDown() override { m_items.release(); }
    TextEdit* make(const char* text, Item* container = nullptr)
    {
        auto* field = m_items.make<TextEdit>();
        if (container)
            field->setContainer(container);
        field->setText(KString::fromUtf8(std::string(text)));
        field->initialize();
        return field;
    }
    static void watch(Object* object, const char* name, Counter& counter)
    {
        uint64_t word = counter.nodeWord();
        const auto* reference =
            reinterpret_cast<const MemberReference*>(TextEdit::staticMetaObject()->findProperty(KString(name)));
        ASSERT_NE(reference, nullptr) << name;
        HandleOps::dispatch(HandleOps::AddDependent, object, reference, &word);
    }
    RootedItems m_items;
};

TEST_F(TextEditCore, SelectClampsAndKeepsTheAnchor)
{
    TextEdit* field = make("abcdefgh");
    TextDocument* doc = field->document();
    struct Case {
        int start, length;
        int anchor, position;
    } cases[] = {{5, -10, 5, 0}, {3, 0, 3, 3}, {2, 100, 2, 8}, {-4, 2, 0, 2}, {20, -3, 8, 5}};
    for (const Case& c : cases) {
        field->select(c.start, c.length);
        EXPECT_EQ(doc->cursor().anchor(), c.anchor) << c.start << "," << c.length;
        EXPECT_EQ(doc->cursor().position(), c.position) << c.start << "," << c.length;
    }
    field->selectAll();
    EXPECT_EQ(doc->cursor().anchor(), 0);
    EXPECT_EQ(doc->cursor().position(), 8);
    field->clearSelection();
    EXPECT_EQ(doc->cursor().anchor(), 8);
    EXPECT_EQ(doc->cursor().position(), 8);
}

TEST_F(TextEditCore, CaretRectangleIncludesTheInsets)
{
    TextEdit* field = make("xy");
    field->select(0, 0);
    const float x0 = field->cursorX(), y0 = field->cursorY();
    EXPECT_GT(field->cursorHeight(), 0);
    field->setMarginX(5);
    field->setMarginY(3);
    field->select(0, 0);
    EXPECT_EQ(field->cursorX(), x0 + 5);
    EXPECT_EQ(field->cursorY(), y0 + 3);
    // The insets widen the implicit size on both sides.
    EXPECT_EQ(field->layoutWidth(), field->document()->layoutRect().x1 - field->document()->layoutRect().x0 + 10);
    // The four cells are written before any dependent hears of them: one
    // notification each.
    Counter x, h;
    watch(field, "$cursorX", x);
    watch(field, "$cursorHeight", h);
    field->select(2, 0);
    EXPECT_EQ(x.count, 1);
    EXPECT_EQ(h.count, 0);
}

TEST_F(TextEditCore, EnsureCursorVisibleCentresWithinTheBounds)
{
    TextEdit* field = make("a long line of text that is much wider than its field");
    field->setWrapMode(Text::None);
    field->setWidth(60);
    field->setHeight(20);
    // A caret inside the field does not scroll.
    field->select(1, 0);
    field->ensureCursorVisible();
    EXPECT_EQ(field->offsetX(), 0);
    // One far right comes to the middle, as far as the bounds allow.
    field->select(20, 0);
    field->ensureCursorVisible();
    const float caret = field->document()->caretRect(field->document()->cursor()).x0;
    EXPECT_NEAR(field->offsetX() + caret, 30, 1);
    field->select(1000, 0);
    field->ensureCursorVisible();
    EXPECT_EQ(field->offsetX(), field->minimumOffset().x);
    EXPECT_LT(field->minimumOffset().x, 0);
    EXPECT_EQ(field->maximumOffset().x, 0);
    // A shorter text clamps the offset after the next layout.
    field->setText(KString("short"));
    EXPECT_EQ(field->offsetX(), 0);
}

TEST_F(TextEditCore, FocusShowsTruncatedTextWholeAndLossAccepts)
{
    TextEdit* top = make("");
    TextEdit* field = make("one two three four five six seven eight nine ten", top);
    TextEdit* other = make("", top);
    field->setWidth(60);
    field->setTruncateMode(Text::Ellipsis);
    EXPECT_TRUE(field->truncates());
    EXPECT_EQ(field->document()->visualLineCount(), 1);
    Counter accepted;
    watch(field, "accepted", accepted);
    TestCanvasRoot root(top);
    top->activateWindowFocus();
    field->takeFocus();
    ASSERT_TRUE(field->activeFocus());
    EXPECT_GT(field->document()->visualLineCount(), 1);
    EXPECT_EQ(field->document()->truncateMode(), TextDocument::NoTruncation);
    other->takeFocus();
    EXPECT_EQ(accepted.count, 1);
    EXPECT_EQ(field->document()->visualLineCount(), 1);
    EXPECT_EQ(field->validationStatus(), 0);
}

// The caret shows for the first 550 ms of every 1100 ms after a restart,
// on the canvas's millisecond clock; a selection hides it and losing focus
// ends the frame callback.
TEST_F(TextEditCore, CaretBlinksOnTheFrameClock)
{
    Canvas canvas;
    canvas.frameLoop().advance(false, 1); // the clock starts at 0
    TextEdit* field = make("abc");
    TestCanvasRoot root(field);
    field->activateWindowFocus();
    field->takeFocus();
    ASSERT_TRUE(field->activeFocus());
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 1u);
    const struct {
        int ms;
        float opacity;
    } steps[] = {{0, 1}, {549, 1}, {550, 0}, {1099, 0}, {1100, 1}, {1649, 1}, {1650, 0}};
    for (const auto& step : steps) {
        canvas.frameLoop().advance(false, 1 + step.ms / 1000.0);
        EXPECT_EQ(field->caretOpacity(), step.opacity) << step.ms << " ms";
    }
    // A cursor move restarts the blink with the caret shown.
    field->select(1, 0);
    EXPECT_EQ(field->caretOpacity(), 1);
    field->select(0, 2);
    EXPECT_EQ(field->caretOpacity(), 0);
    field->clearSelection();
    EXPECT_EQ(field->caretOpacity(), 1);
    field->setEditable(false);
    canvas.frameLoop().advance(false, 1 + 1700 / 1000.0);
    EXPECT_EQ(field->caretOpacity(), 0);
    field->setEditable(true);
    field->clearFocus();
    EXPECT_FALSE(field->activeFocus());
    EXPECT_EQ(field->caretOpacity(), 0);
    canvas.frameLoop().advance(false, 3);
    EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), 0u);
}

// A caret forced visible only stops blinking: a field without focus, or
// with a selection, still shows none.
TEST_F(TextEditCore, AForcedCaretShowsOnlyWhereACaretWould)
{
    Canvas canvas;
    canvas.frameLoop().advance(false, 1);
    TextEdit* top = make("");
    TextEdit* field = make("abc", top);
    TextEdit* other = make("def", top);
    TestCanvasRoot root(top);
    field->setCaretForcedVisible();
    other->setCaretForcedVisible();
    EXPECT_EQ(field->caretOpacity(), 0);
    top->activateWindowFocus();
    field->takeFocus();
    ASSERT_TRUE(field->activeFocus());
    for (const int ms : {0, 600, 1200, 1700}) {
        canvas.frameLoop().advance(false, 1 + ms / 1000.0);
        EXPECT_EQ(field->caretOpacity(), 1) << ms << " ms";
        EXPECT_EQ(other->caretOpacity(), 0) << ms << " ms";
    }
    field->select(0, 2);
    EXPECT_EQ(field->caretOpacity(), 0);
    field->clearSelection();
    EXPECT_EQ(field->caretOpacity(), 1);
    other->takeFocus();
    ASSERT_TRUE(other->activeFocus());
    EXPECT_EQ(field->caretOpacity(), 0);
    EXPECT_EQ(other->caretOpacity(), 1);
}

TEST(TextEditValidators, ChecksOfIntegersAndFloats)
{
    BuiltinComponentTypes::registerAll();
    RootedItems items;
    using S = TextEditValidator::Status;
    struct IntCase {
        int32_t minimum, maximum;
        bool blank;
        const char* text;
        S status;
        const char* corrected; // for an acceptable text
    } ints[] = {
        {INT32_MIN, INT32_MAX, false, "", S::Intermediate, nullptr},
        {INT32_MIN, INT32_MAX, true, "", S::Acceptable, ""},
        {INT32_MIN, INT32_MAX, false, "-", S::Acceptable, "0"},
        {INT32_MIN, INT32_MAX, false, "-00", S::Acceptable, "0"},
        {INT32_MIN, INT32_MAX, false, "-12", S::Acceptable, "-12"},
        {INT32_MIN, INT32_MAX, false, "12a", S::Invalid, nullptr},
        {INT32_MIN, INT32_MAX, false, "+5", S::Invalid, nullptr},
        {INT32_MIN, INT32_MAX, false, " 5", S::Invalid, nullptr},
        {INT32_MIN, INT32_MAX, false, "99999999999", S::Invalid, nullptr},
        {10, 99, false, "5", S::Intermediate, nullptr},
        {10, 99, false, "100", S::Invalid, nullptr},
        {10, 99, false, "-5", S::Invalid, nullptr},
        {10, 99, false, "42", S::Acceptable, "42"},
        {-10, INT32_MAX, false, "-20", S::Invalid, nullptr},
    };
    auto* i = items.make<TextEditIntValidator>();
    for (const IntCase& c : ints) {
        i->setMinimum(c.minimum);
        i->setMaximum(c.maximum);
        i->setAcceptBlank(c.blank);
        KString corrected;
        EXPECT_EQ(i->check(KString(c.text), &corrected), c.status) << "'" << c.text << "' " << c.minimum;
        if (c.corrected) {
            EXPECT_EQ(corrected.toStdString(), c.corrected) << c.text;
        }
    }
    struct FloatCase {
        bool blank;
        const char* text;
        S status;
    } floats[] = {
        {false, "1e3", S::Acceptable},
        {false, "1.", S::Acceptable},
        {false, "-2.5", S::Acceptable},
        {false, "inf", S::Invalid},
        {false, "-inf", S::Invalid},
        {false, "nan", S::Invalid},
        {false, "-", S::Invalid},
        {false, "abc", S::Invalid},
        {false, "", S::Intermediate},
        {true, "", S::Acceptable},
    };
    auto* f = items.make<TextEditFloatValidator>();
    EXPECT_EQ(f->minimum(), -DBL_MAX);
    EXPECT_EQ(f->maximum(), DBL_MAX);
    for (const FloatCase& c : floats) {
        f->setAcceptBlank(c.blank);
        EXPECT_EQ(f->check(KString(c.text), nullptr), c.status) << "'" << c.text << "'";
    }
    f->setMaximum(10);
    EXPECT_EQ(f->check(KString("11"), nullptr), S::Invalid);
    items.release();
}

// A validator destroyed while its field has focus leaves the field's list
// and stops being its active validator: the next key and the loss of focus
// touch it no more.
TEST_F(TextEditCore, DestroyedValidatorIsForgotten)
{
    TextEdit* field = make("12");
    field->setWrapMode(Text::SingleLine);
    auto* first = m_items.make<TextEditIntValidator>();
    auto* second = m_items.make<TextEditIntValidator>();
    ASSERT_TRUE(first->attach(field));
    ASSERT_TRUE(second->attach(field));
    EXPECT_FALSE(second->attach(field));
    TextEditValidator::watchList(field);
    TestCanvasRoot root(field);
    field->activateWindowFocus();
    field->takeFocus();
    // The one attached last is tried first.
    ASSERT_EQ(field->activeValidator(), second);
    m_items.drop(second);
    GC::requestCollection();
    GC::collect();
    EXPECT_EQ(field->activeValidator(), nullptr);
    EXPECT_EQ(TextEditValidator::first(field), first);
    KeyEvent key;
    key.key = KeyEvent::Key_0 + 3;
    key.text = KString("3");
    EXPECT_TRUE(field->keyEvent(&key));
    EXPECT_EQ(field->text().toStdString(), "123");
    field->clearFocus();
    EXPECT_EQ(field->validationStatus(), 0);
}

// With a validator the "text" property follows only a commit: Return takes
// the text, Escape brings back the one last saved, and losing focus with an
// invalid text restores it.
TEST_F(TextEditCore, ValidatorHoldsTheTextUntilACommit)
{
    TextEdit* field = make("10");
    field->setWrapMode(Text::SingleLine);
    auto* v = m_items.make<TextEditIntValidator>();
    ASSERT_TRUE(v->attach(field));
    TestCanvasRoot root(field);
    field->activateWindowFocus();
    field->takeFocus();
    auto press = [&](int32_t code, const char* text = "", uint32_t modifiers = 0) {
        KeyEvent key;
        key.key = code;
        key.text = KString(text);
        key.modifiers = modifiers;
        return field->keyEvent(&key);
    };
    press(KeyEvent::Key_0 + 5, "5");
    EXPECT_EQ(field->documentText().toStdString(), "105");
    EXPECT_EQ(field->text().toStdString(), "10");
    EXPECT_EQ(field->validationStatus(), TextEditValidator::Acceptable);
    EXPECT_TRUE(press(KeyEvent::Key_Return));
    EXPECT_EQ(field->text().toStdString(), "105");
    press(KeyEvent::Key_A, "a");
    EXPECT_EQ(field->validationStatus(), TextEditValidator::Invalid);
    // Without a "$canceled" handler Escape is not taken, yet it restored
    // the text Return saved.
    EXPECT_FALSE(press(KeyEvent::Key_Escape));
    EXPECT_EQ(field->documentText().toStdString(), "105");
    press(KeyEvent::Key_A + 23, "x");
    field->clearFocus();
    EXPECT_EQ(field->text().toStdString(), "105");
    EXPECT_EQ(field->validationStatus(), TextEditValidator::Idle);
}

// Pasted text keeps NUL and turns lone surrogates into U+FFFD, in one edit.
TEST_F(TextEditCore, PasteSanitisesSurrogates)
{
    TextEdit* field = make("ab");
    TestCanvasRoot root(field);
    field->activateWindowFocus();
    field->takeFocus();
    const char16_t units[] = {u'x', 0, 0xD800, u'y', 0xDC00, 0xD83D, 0xDE00};
    Clipboard::setText(KString::fromUtf16(units, 7));
    field->select(1, 0);
    field->paste();
    const KString text = field->documentText();
    ASSERT_EQ(text.length(), 9);
    EXPECT_EQ(text.at(2).ucs, 0u);
    EXPECT_EQ(text.at(3).ucs, 0xFFFDu);
    EXPECT_EQ(text.at(5).ucs, 0xFFFDu);
    EXPECT_EQ(text.at(6).ucs, 0xD83Du);
    EXPECT_EQ(text.at(8).ucs, u'b');
    // A megabyte replaces the selection in one edit: one write into "text".
    Counter writes;
    watch(field, "text", writes);
    Clipboard::setText(KString::fromUtf8(std::string(1 << 20, 'z')));
    field->selectAll();
    field->paste();
    EXPECT_EQ(field->documentText().length(), 1 << 20);
    EXPECT_EQ(writes.count, 1);
    Clipboard::clear();
}

// A copy-and-paste filter whose paste answers true takes the command over;
// one that answers false leaves the ordinary paste in place.
TEST_F(TextEditCore, CopyAndPasteFilterTakesPasteOver)
{
    struct Filter : TextEditCopyAndPasteFilter {
        bool take = true;
        int pastes = 0;
        bool paste(TextEdit*) override
        {
            ++pastes;
            return take;
        }
        void insertPastedText(TextEdit*, TextCursor&, const KString&) override { }
    } filter;
    TextEdit* field = make("ab");
    TestCanvasRoot root(field);
    field->activateWindowFocus();
    field->takeFocus();
    field->setCopyAndPasteFilter(&filter);
    Clipboard::setText(KString("xy"));
    KeyEvent key;
    key.key = KeyEvent::Key_A + 21;
    key.modifiers = 0x2; // Command
    EXPECT_TRUE(field->keyEvent(&key));
    EXPECT_EQ(field->documentText().toStdString(), "ab");
    filter.take = false;
    EXPECT_TRUE(field->keyEvent(&key));
    EXPECT_EQ(field->documentText().toStdString(), "abxy");
    EXPECT_EQ(filter.pastes, 2);
    field->setCopyAndPasteFilter(nullptr);
    Clipboard::clear();
}

// Arrow keys over a selection: a selection made with the pointer turns so
// that the arrow moves the end in its direction (once: the key's own cursor
// change clears the mark), Down from a selection ending at a line start only
// collapses there, and Up and Down stop at the text's ends.
TEST_F(TextEditCore, ArrowKeysOverSelections)
{
    TextEdit* field = make("abc\ndef");
    TestCanvasRoot root(field);
    field->activateWindowFocus();
    field->takeFocus();
    TextDocument* doc = field->document();
    struct Case {
        const char* name;
        int start, length;
        bool pointer;
        int32_t key;
        uint32_t modifiers;
        int anchor, position;
    } cases[] = {
        {"pointer selection, Shift+Right moves the right end", 5, -3, true, KeyEvent::Key_Right, 0x1, 2, 6},
        {"keyboard selection, Shift+Right moves the position", 5, -3, false, KeyEvent::Key_Right, 0x1, 5, 3},
        {"Left collapses at the start", 1, 3, false, KeyEvent::Key_Left, 0, 1, 1},
        {"Down from an end at a line start collapses there", 1, 3, false, KeyEvent::Key_Down, 0, 4, 4},
        {"Up on the first line goes to the start", 2, 0, false, KeyEvent::Key_Up, 0, 0, 0},
        {"Down on the last line goes to the end", 5, 0, false, KeyEvent::Key_Down, 0, 7, 7},
        {"Home is Command+Left", 6, 0, false, KeyEvent::Key_Home, 0, 4, 4},
        {"Shift+End extends to the line's end", 4, 0, false, KeyEvent::Key_End, 0x1, 4, 7},
    };
    for (const Case& c : cases) {
        field->select(c.start, c.length);
        if (c.pointer)
            field->editPrivate()->flags |= TextEditPrivate::PointerSelection;
        KeyEvent key;
        key.key = c.key;
        key.modifiers = c.modifiers;
        EXPECT_TRUE(field->keyEvent(&key)) << c.name;
        EXPECT_EQ(doc->cursor().anchor(), c.anchor) << c.name;
        EXPECT_EQ(doc->cursor().position(), c.position) << c.name;
        EXPECT_FALSE(field->editPrivate()->flags & TextEditPrivate::PointerSelection) << c.name;
    }
}

// The variant follows the device; the iOS caret fades: solid for the first
// second, then a 1000 ms cycle of fade out, hidden, fade in and solid.
TEST_F(TextEditCore, VariantFollowsTheDeviceWithItsCaretCurve)
{
    TextEdit* desktop = make("a");
    EXPECT_NE(dynamic_cast<TextEditPrivateDefault*>(desktop->editPrivate()), nullptr);
    EXPECT_EQ(desktop->cursorColor().value(), Color::none().value());
    DeviceInfo::setPlatformName(KString("iPhone8,1"));
    TextEdit* ios = make("b");
    DeviceInfo::setPlatformName(KString("android,normal"));
    TextEdit* android = make("c");
    DeviceInfo::setPlatformName(KString("mac"));
    auto* d = dynamic_cast<TextEditPrivateIOS*>(ios->editPrivate());
    ASSERT_NE(d, nullptr);
    EXPECT_NE(dynamic_cast<TextEditPrivateAndroid*>(android->editPrivate()), nullptr);
    EXPECT_EQ(ios->cursorColor().toArgb(), 0xFF426BF2u);
    EXPECT_EQ(android->cursorColor().toArgb(), 0xFF426BF2u);
    const struct {
        uint64_t ms;
        float opacity;
    } steps[] = {{0, 1}, {999, 1}, {1083, 0.5f}, {1200, 0}, {1500, 0}, {1583, 0.5f}, {1700, 1}, {2083, 0.5f}};
    for (const auto& step : steps)
        EXPECT_NEAR(d->caretOpacityAt(step.ms * 1000000), step.opacity, 0.01f) << step.ms << " ms";
    d->loupeHeld = true;
    EXPECT_EQ(d->caretOpacityAt(1200 * 1000000ull), 1);
}

// The highlight of a selection over three layout lines: the first line from
// the start edge to the right edge, the lines between whole, the last line
// up to the end edge; a selection that ends at a line start reaches the
// right edge; scrolling moves and clips the rectangles to the item.
TEST_F(TextEditCore, SelectionGeometryCoversTheSelectedLines)
{
    TextEdit* field = make("one two three four five six seven eight nine ten eleven twelve");
    field->setWidth(80);
    field->setHeight(100);
    TextDocument* doc = field->document();
    ASSERT_GE(doc->visualLineCount(), 4);
    const int second = doc->visualLineStart(1), fourth = doc->visualLineStart(3);
    field->select(2, fourth);
    TextEditSelectionGeometry g = field->selectionGeometry();
    ASSERT_TRUE(g.hasSelection);
    ASSERT_EQ(g.highlightCount, 3);
    EXPECT_EQ(g.highlights[0].x0, g.start.x0);
    EXPECT_EQ(g.highlights[0].y1, g.highlights[1].y0);
    EXPECT_EQ(g.highlights[1].x0, 0);
    EXPECT_EQ(g.highlights[1].y1, g.highlights[2].y0);
    EXPECT_EQ(g.highlights[2].x1, g.end.x1);
    EXPECT_EQ(g.highlights[0].x1, 80); // the item is wider than the layout
    EXPECT_EQ(g.highlights[1].x1, 80);

    // Ending at the second line's start: the end edge lies at the right edge
    // of the first line, so one rectangle on the first line.
    field->select(0, second);
    g = field->selectionGeometry();
    EXPECT_EQ(g.end.x1, 80);
    EXPECT_EQ(g.end.y0, g.start.y0);
    ASSERT_EQ(g.highlightCount, 1);
    EXPECT_EQ(g.highlights[0].x1, 80);

    // Scrolled up by one line: the first line's rectangle is cut away.
    const float lineHeight = g.start.y1 - g.start.y0;
    field->setHeight(2 * lineHeight);
    field->setOffset(0, -lineHeight);
    field->select(2, fourth);
    g = field->selectionGeometry();
    EXPECT_EQ(g.start.y0, -lineHeight);
    for (int i = 0; i < g.highlightCount; ++i) {
        EXPECT_GE(g.highlights[i].y0, 0);
        EXPECT_LE(g.highlights[i].y1, 2 * lineHeight);
    }

    field->clearSelection();
    EXPECT_FALSE(field->selectionGeometry().hasSelection);
}

// The caret may stand half its width past the text, or be as wide as itself
// in an empty field; with "clip" the layout bounds are the limits.
TEST_F(TextEditCore, CaretLimitsAndClip)
{
    TextEdit* field = make("abc");
    field->setWidth(100);
    field->setHeight(20);
    const KRect layout = field->document()->layoutRect();
    EXPECT_EQ(field->caretLimits(3).x1, layout.x0 + layout.width() + 1);
    TextEdit* empty = make("");
    EXPECT_EQ(empty->caretLimits(2).width(), 2);
    // A caret past the layout's right side widens the clip by what sticks out.
    const KRect caret(layout.x1, 0, layout.x1 + 4, 10);
    EXPECT_EQ(field->caretClipRect(caret).x1, 104);
    EXPECT_EQ(field->caretClipRect(KRect(0, 0, 1, 10)).x1, 100);
}

// The touch fields' scroll adapter: the field's bounds and viewport, no
// indicators on a single line, the scrolling flag from dragging or
// decelerating, and offsets that the physics sets without the published
// "$offsetX".
TEST_F(TextEditCore, ScrollAdapterAnswersForTheField)
{
    DeviceInfo::setPlatformName(KString("iPhone8,1"));
    TextEdit* field = make("a long line of text that is much wider than its field");
    DeviceInfo::setPlatformName(KString("mac"));
    field->setWrapMode(Text::SingleLine);
    field->setWidth(60);
    field->setHeight(20);
    auto* d = dynamic_cast<TextEditPrivateIOS*>(field->editPrivate());
    ASSERT_NE(d, nullptr);
    TextEditScrollable* s = d->scrollable();
    EXPECT_EQ(s, d->scrollable());
    EXPECT_EQ(s->indicatorStyle(), Scrollable::NoIndicators);
    field->setWrapMode(Text::Word);
    EXPECT_EQ(s->indicatorStyle(), Scrollable::DefaultIndicators);
    field->setWrapMode(Text::SingleLine);
    EXPECT_TRUE(s->directionalLock());
    EXPECT_EQ(s->viewport(), KRect(0, 0, 60, 20));
    EXPECT_EQ(s->bounds().min.x, field->minimumOffset().x);
    EXPECT_LT(s->bounds().min.x, 0);
    s->flagsChanged(nullptr, Scrollable::Tracking, 0);
    EXPECT_FALSE(d->scrolling);
    s->flagsChanged(nullptr, Scrollable::Decelerating, 0);
    EXPECT_TRUE(d->scrolling);
    s->setOffset({-12, 0}, nullptr);
    EXPECT_EQ(s->offset().x, -12);
    EXPECT_EQ(field->scrollOffset().x, -12);
    EXPECT_EQ(field->offsetX(), 0);
}

// A field whose context goes in the middle of a press: its recognizers,
// edge scrollers, loupe delays, hide timer and caret callback never reach it
// again (the address sanitizer watches), and the loupe is let go.
TEST_F(TextEditCore, GesturesLetGoOfAFieldWhoseContextGoes)
{
    for (const char* device : {"mac", "iPhone8,1", "android,normal"}) {
        SCOPED_TRACE(device);
        Canvas canvas;
        canvas.frameLoop().advance(false, 1);
        DeviceInfo::setPlatformName(KString(device));
        TextEdit* field = make("a single line that is much wider than its field");
        DeviceInfo::setPlatformName(KString("mac"));
        field->setWrapMode(Text::SingleLine);
        field->setWidth(60);
        field->setHeight(20);
        {
            TestCanvasRoot root(field);
            root.root().setSize(60, 20);
            field->activateWindowFocus();
            field->takeFocus();
            ASSERT_TRUE(field->activeFocus());
            // A tap shows the Android cursor handle (and starts its timer).
            const CanvasInput::TouchData tap{{0.5f, 0.5f}, 1, 1.0};
            canvas.input().touchEvent(&root.root(), CanvasInput::TouchBegan, tap, CanvasInput::FingerSource);
            canvas.input().touchEvent(&root.root(), CanvasInput::TouchEnded, tap, CanvasInput::FingerSource);
            canvas.frameLoop().advance(false, 1.6);
            // Held at the right edge (and beyond it for the pointer): the
            // long press holds the loupe and the text scrolls.
            const CanvasInput::TouchData edge{{0.95f, 0.5f}, 2, 2.0};
            const bool desktop = !std::strcmp(device, "mac");
            canvas.input().touchEvent(&root.root(), CanvasInput::TouchBegan, edge,
                desktop ? CanvasInput::MouseSource : CanvasInput::FingerSource);
            if (desktop)
                canvas.input().touchEvent(
                    &root.root(), CanvasInput::TouchMoved, {{1.2f, 0.5f}, 2, 2.0}, CanvasInput::MouseSource);
            for (int i = 1; i <= 60; ++i)
                canvas.frameLoop().advance(false, 2 + i * 0.016);
            if (std::strcmp(device, "android,normal")) {
                EXPECT_LT(field->scrollOffset().x, 0);
            }
            if (auto* ios = dynamic_cast<TextEditPrivateIOS*>(field->existingPrivate())) {
                EXPECT_NE(ios->loupeHolder, nullptr);
                EXPECT_EQ(field->caretOpacity(), 1);
                // The hold reached the canvas's loupe.
                EXPECT_TRUE(canvas.loupeAnimating());
            }
            Context::destroyExplicitly(field->context());
            canvas.input().touchEvent(
                &root.root(), CanvasInput::TouchMoved, {{0.2f, 0.5f}, 2, 3.0}, CanvasInput::FingerSource);
            canvas.input().touchEvent(
                &root.root(), CanvasInput::TouchEnded, {{0.2f, 0.5f}, 2, 3.0}, CanvasInput::FingerSource);
            canvas.input().cancelTouches(&root.root());
        }
        m_items.drop(field);
        GC::requestCollection();
        GC::collect();
        for (int i = 1; i <= 300; ++i)
            canvas.frameLoop().advance(false, 4 + i * 0.016);
        // Only the loupe's repaint is left; its painting ends it once faded.
        EXPECT_EQ(canvas.frameLoop().frameCallbackCount(), canvas.loupeAnimating() ? 1u : 0u);
    }
}

// On the desktop the wheel scrolls a field whose text is taller than it,
// step by step and no further than its text; a field whose text fits
// offers no wheel gesture, leaving the wheel to what contains it.
TEST_F(TextEditCore, TheWheelScrollsATallDesktopField)
{
    Canvas canvas;
    canvas.frameLoop().advance(false, 1);
    TextEdit* field = make("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten");
    field->setWidth(80);
    field->setHeight(30);
    ASSERT_NE(dynamic_cast<TextEditPrivateDefault*>(field->editPrivate()), nullptr);
    const float lowest = field->minimumOffset().y;
    ASSERT_LT(lowest, -30);
    {
        TestCanvasRoot root(field);
        root.root().setSize(80, 30);
        WheelEvent wheel;
        wheel.delta = {0, -20};
        canvas.input().wheelEvent(&root.root(), wheel, 0.5f, 0.5f);
        const float once = field->scrollOffset().y;
        EXPECT_LT(once, 0);
        EXPECT_GT(once, lowest);
        EXPECT_EQ(field->scrollOffset().x, 0);
        for (int step = 0; step < 40; ++step)
            canvas.input().wheelEvent(&root.root(), wheel, 0.5f, 0.5f);
        EXPECT_EQ(field->scrollOffset().y, lowest);
        wheel.delta = {0, 20};
        canvas.input().wheelEvent(&root.root(), wheel, 0.5f, 0.5f);
        EXPECT_GT(field->scrollOffset().y, lowest);
    }
    field->setText(KString("fits"));
    EXPECT_TRUE(field->wheelGestures().empty());
    field->setText(KString("one\ntwo\nthree\nfour"));
    EXPECT_FALSE(field->wheelGestures().empty());
}

} // namespace
