/*
 * Checks how a Text item passes its properties on to its TextDocument, and how sizes, text edits
 * and fonts come back. Tests build items through the fixture's make, which sets the text before it
 * initializes the item, then change properties and read the item or its document. Layout work is
 * measured as a difference in layoutCount, and a change of the system's fonts is played by
 * emitting the signal of TextGlyphCache. The fixture registers the built-in types before a test
 * makes its first item and releases the items after it.
 */
#include "core/eventloop/delegate.h"
#include "core/text/text_document.h"
#include "runtime/items/text.h"
#include "runtime/items/text_private.h"
#include "runtime/registry/builtin_component_types.h"
#include "runtime/tests/support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

namespace {

// The search resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Returns what run wrote to standard output. The flush moves text still buffered by C stdio into
// the capture before it is read. GoogleTest allows one capture of stdout at a time, so run must
// not start another.
std::string captured(const std::function<void()>& run)
{
    ::testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

class TextItem : public ::testing::Test {
protected:
    void SetUp() override { BuiltinComponentTypes::registerAll(); }
    void TearDown() override { m_items.release(); }
    // The item is made through m_items, so tests hold a plain pointer and never delete it.
    Text* make(const char* text = "")
    {
        Text* item = m_items.make<Text>();
        item->setText(KString::fromUtf8(std::string(text)));
        item->initialize();
        return item;
    }
    RootedItems m_items;
};

TEST_F(TextItem, DefaultsAndImplicitSize)
{
    Text* t = make();
    EXPECT_EQ(t->text(), KString());
    EXPECT_EQ(t->font(), KString("San Francisco"));
    EXPECT_EQ(t->size(), 12);
    EXPECT_EQ(t->color().value(), 0u);
    EXPECT_EQ(t->wrapMode(), Text::Word);
    EXPECT_EQ(t->maximumLineCount(), 2147483647);
    // The largest float stands for "no maximum"; the next test shows it reaching the document as
    // wrap width 0.
    EXPECT_EQ(t->maximumWidth(), std::numeric_limits<float>::max());
    Text* hello = make("Hello world");
    EXPECT_GT(hello->layoutWidth(), 0);
    // The item rounds its layout size up to whole units: a layout 61.3 wide would give a width of
    // 62. Precise bounds, set below, drop the rounding.
    EXPECT_EQ(hello->width(), std::ceil(hello->layoutWidth()));
    EXPECT_EQ(hello->height(), std::ceil(hello->layoutHeight()));
    EXPECT_EQ(hello->document()->visualLineCount(), 1);
    hello->setPreciselyBoundContent(true);
    EXPECT_EQ(hello->width(), hello->layoutWidth());
}

// What the properties become in the document, including values that must
// never reach layout.
TEST_F(TextItem, SettingsReachTheDocumentSanitised)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Only a positive, finite width below the largest float passes through. The others become 0,
    // which the document takes as no wrap width.
    struct WidthCase {
        float maximumWidth;
        float wrap;
    } widths[] = {{80, 80}, {0, 0}, {-1, 0}, {nan, 0}, {std::numeric_limits<float>::max(), 0}, {inf, 0}};
    for (const WidthCase& c : widths) {
        Text* t = make("The quick brown fox");
        t->setMaximumWidth(c.maximumWidth);
        EXPECT_EQ(t->document()->wrapWidth(), c.wrap) << c.maximumWidth;
    }
    // The limit is never below one line, so 0 and -4 both become 1, while 3 and the largest int32
    // pass unchanged.
    struct LineCase {
        int32_t given;
        int32_t limit;
    } lines[] = {{0, 1}, {-4, 1}, {3, 3}, {2147483647, 2147483647}};
    for (const LineCase& c : lines) {
        Text* t = make("x");
        t->setMaximumLineCount(c.given);
        EXPECT_EQ(t->document()->maximumLineCount(), c.limit) << c.given;
    }
    // A bad spacing falls back to the factor 1, and a bad line height counts as not set. Each
    // value gets a new item, so no earlier setting can hide a failure.
    for (float spacing : {nan, inf, -2.0f}) {
        Text* t = make("a\nb");
        t->setLineSpacing(spacing);
        EXPECT_EQ(t->document()->lineSpacing(), 1) << spacing;
        t->setLineHeight(spacing);
        EXPECT_FALSE(t->document()->hasFixedLineHeight()) << spacing;
    }
    Text* sized = make("x");
    // NaN falls back to the default size of 12 instead of reaching the font.
    sized->setSize(nan);
    EXPECT_EQ(sized->document()->font().size, 12);
    Text* aligned = make("x");
    aligned->setAlignment(7);
    EXPECT_EQ(aligned->document()->alignment(), TextDocument::AlignLeft);
    // An assigned width of 0 means no wrap width, not a word per line.
    Text* zero = make("The quick brown fox");
    zero->setWidth(0);
    EXPECT_EQ(zero->document()->wrapWidth(), 0);
    EXPECT_EQ(zero->document()->visualLineCount(), 1);
}

TEST_F(TextItem, TruncationTakesTheAssignedHeight)
{
    Text* t = make("The quick brown fox jumps over the lazy dog");
    t->setWidth(80);
    t->setTruncateMode(Text::Ellipsis);
    EXPECT_EQ(t->document()->truncateMode(), TextDocument::ElideEnd);
    // No height is assigned yet, so the limit is 0, and the elided text stays on one line although
    // 80 is too narrow for it.
    EXPECT_EQ(t->document()->maximumHeight(), 0);
    EXPECT_EQ(t->document()->visualLineCount(), 1);
    t->setHeight(40);
    EXPECT_EQ(t->document()->maximumHeight(), 40);
    // NaN clears the earlier limit of 40; it does not leave the old one in force.
    t->setHeight(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(t->document()->maximumHeight(), 0);
}

TEST_F(TextItem, ColourAndResizeDoNotLayOutAgain)
{
    Text* t = make("Hello world");
    t->setWrapMode(Text::None);
    // Reading the width first settles a layout still pending, so it is not charged to the setters
    // below.
    t->width();
    const uint32_t laidOut = t->layoutCount();
    t->setColor(Color::fromArgb(0xFFFF0000));
    t->setWidth(30);
    t->setHeight(5);
    t->setPreciselyBoundContent(true);
    EXPECT_EQ(t->layoutCount(), laidOut);
    // Wrapping texts follow their width.
    t->setWrapMode(Text::Word);
    // Counted after the switch to Word, so a layout run for the switch is not taken for one caused
    // by the new width.
    const uint32_t wrapped = t->layoutCount();
    t->setWidth(60);
    EXPECT_GT(t->layoutCount(), wrapped);
    // A font change that gives the same face and size changes nothing.
    const uint32_t before = t->layoutCount();
    TextGlyphCache::fontsChanged().emit();
    EXPECT_EQ(t->layoutCount(), before);
}

TEST_F(TextItem, AssignedSizeAndLineHeightWin)
{
    Text* t = make("a\nb\nc");
    // With no line height assigned, the item reports that of its font.
    EXPECT_EQ(t->lineHeight(), t->document()->font().lineHeight());
    t->setSize(20);
    EXPECT_EQ(t->size(), 20);
    EXPECT_EQ(t->document()->font().size, 20);
    t->setLineHeight(30);
    // Three lines of 30 each give 90, whatever the font's own line height is.
    EXPECT_EQ(t->layoutHeight(), 90);
    t->setFont(KString("Another Missing Font"));
    EXPECT_EQ(t->size(), 20);
    EXPECT_EQ(t->lineHeight(), 30);
}

TEST_F(TextItem, UnknownFontReportedOncePerPlace)
{
    // The steps share one item and depend on their order, since each starts from the report state
    // the last one left.
    Text* t = make("x");
    const std::string key = "Unknown font name: 'Nowhere Sans'";
    std::string log = captured([&] { t->setFont(KString("Nowhere Sans")); });
    EXPECT_EQ(occurrences(log, key), 1u) << log;
    // The same name resolved again on a size change: no new line.
    log = captured([&] { t->setSize(30); });
    EXPECT_EQ(occurrences(log, "Unknown font name"), 0u) << log;
    // A second unknown name from the same place is not reported either.
    log = captured([&] { t->setFont(KString("Elsewhere Serif")); });
    EXPECT_EQ(occurrences(log, "Unknown font name"), 0u) << log;
    // Found, then lost again: reported again.
    log = captured([&] {
        t->setFont(KString("San Francisco"));
        t->setFont(KString("Nowhere Sans"));
    });
    EXPECT_EQ(occurrences(log, key), 1u) << log;
    // Names with "$" need a context that allows internal fonts.
    log = captured([&] { make("y")->setFont(KString("$Internal")); });
    // A new item reports for itself, although the first one has already reported a name.
    EXPECT_EQ(occurrences(log, "Unknown font name: '$Internal'"), 1u) << log;
}

TEST_F(TextItem, DocumentEditsWriteTheTextBack)
{
    Text* t = make("hello");
    TextDocument* doc = t->document();
    // Position 5 is the end of "hello", so nothing is removed and the new text is appended.
    doc->replace(5, 5, KString(" world"));
    EXPECT_EQ(t->text(), KString("hello world"));
    EXPECT_EQ(doc->text(), KString("hello world"));
    const float wide = t->layoutWidth();
    t->setText(KString("hi"));
    // The pointer taken before setText still shows the new text, so the item keeps its document
    // and replaces the content.
    EXPECT_EQ(doc->text(), KString("hi"));
    EXPECT_LT(t->layoutWidth(), wide);
}

TEST_F(TextItem, FontOverrideIgnoresTheProperties)
{
    Text* t = make("x");
    // Once set, the override alone decides the document's font: neither the size 10 nor the
    // unknown name below moves it from 40.
    t->setFontOverride(TextFont::lookup(KString("San Francisco"), 40));
    EXPECT_EQ(t->document()->font().size, 40);
    t->setSize(10);
    t->setFont(KString("Nowhere"));
    EXPECT_EQ(t->document()->font().size, 40);
}

TEST_F(TextItem, DestroyedTextsLeaveTheFontList)
{
    // The list holds the texts laid out.
    Text* kept = make("kept");
    Text* gone = make("gone");
    kept->document();
    gone->document();
    // Dropping the root need not destroy the item at once, so a collection runs before the signal
    // is sent.
    m_items.drop(gone);
    GC::requestCollection();
    GC::collect();
    // The handler walks only live texts.
    TextGlyphCache::fontsChanged().emit();
    // Counts the list entries owned by kept. Exactly 1 means it is still linked, and linked once,
    // after the other text has left the list.
    int live = 0;
    for (TextPrivate* p = TextPrivate::firstInstance(); p; p = p->nextInstance())
        live += p->owner == kept ? 1 : 0;
    EXPECT_EQ(live, 1);
}

TEST_F(TextItem, PositionAtClampsToTheItem)
{
    Text* t = make("abcdef");
    // Results are positions between characters, so "abcdef" has 0 to 6, and a point far past the
    // end gives 6, not the last character's index 5.
    EXPECT_EQ(t->positionAt(-50, -50), 0);
    EXPECT_EQ(t->positionAt(1000, 1000), 6);
}

} // namespace
