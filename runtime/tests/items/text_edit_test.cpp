#include "core/text/text_document.h"
#include "runtime/items/builtin_component_types.h"
#include "runtime/items/text_edit.h"
#include "support/rooted_items.h"
#include "support/test_canvas_root.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/custom_program.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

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

} // namespace
