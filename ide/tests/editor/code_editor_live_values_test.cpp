// The literal handles and the live edits behind them, over the editor's
// build fixture compiled in process: which handle the cursor gets, scrubs,
// toggles and pickers, each one undo step, and the packets that reach the
// running program (decoded by the link's packet script).
#include "core/log/kc_packet.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_live_values.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event.h"
#include "support/editor_build.h"
#include "support/editor_flags.h"
#include "support/ide_test_support.h"
#include "vm/debug/debug_data.h"
#include "vm/object/enum_type.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using IdeTest::k;
using IdeTest::s;
using Handle = KivoCodeEditorLiveValues::Handle;

namespace {

using Flags = IdeTest::FlagsEnvironment;

// Pickers that the test drives: it sends changes and closes or destroys them.
class TestPickers : public KivoCodeEditorLiveValues::Pickers {
public:
    void openColor(const void* client, const KString& text, const Anchor&,
        std::function<void(const Color&, const KString&)> changed, std::function<void()> closed) override
    {
        colorClient = client;
        colorText = text;
        colorChanged = std::move(changed);
        colorClosed = std::move(closed);
    }
    void openString(const void* client, const KString& value, const Anchor&,
        std::function<void(const KString&)> changed, std::function<void()> closed) override
    {
        stringClient = client;
        stringValue = value;
        stringChanged = std::move(changed);
        stringClosed = std::move(closed);
    }
    bool isColorOpenFor(const void* client) const override { return colorClient && colorClient == client; }
    bool isStringOpenFor(const void* client) const override { return stringClient && stringClient == client; }
    void closeColor() override
    {
        colorClient = nullptr;
        if (auto closed = std::move(colorClosed))
            closed();
    }
    void closeString() override
    {
        stringClient = nullptr;
        if (auto closed = std::move(stringClosed))
            closed();
    }
    const void* colorClient = nullptr;
    const void* stringClient = nullptr;
    KString colorText;
    KString stringValue;
    std::function<void(const Color&, const KString&)> colorChanged;
    std::function<void()> colorClosed;
    std::function<void(const KString&)> stringChanged;
    std::function<void()> stringClosed;
};

// The panel over a text (and the fixture's build of it when given), with
// the packets it sends collected.
struct Panel {
    explicit Panel(uint64_t flags = 0) : flags(flags), editor(&this->flags)
    {
        editor.liveValues()->setPacketSink([this](const KCPacket& packet) { packets.push_back(packet); });
        editor.liveValues()->setPickers(&pickers);
    }
    void open(const KString& text)
    {
        editor.openText(text);
        Object::flushPolish();
    }
    void build(const IdeTest::EditorBuild& result)
    {
        open(result.text);
        editor.buildChanged(result.data, result.errors, result.path);
    }
    // The cursor on the first character after the marker's first match.
    void cursorAfter(const std::string& marker, int selectionLength = 0)
    {
        TextDocument* source = editor.sourceDocument();
        const int at = source->text().indexOf(k(marker)) + int(k(marker).length());
        TextCursor cursor = source->cursorForPosition(at);
        if (selectionLength)
            cursor.movePosition(TextCursor::SetPosition, TextCursor::KeepAnchor, at + selectionLength);
        source->setCursor(cursor);
    }
    const Handle& handle()
    {
        editor.liveValues()->refreshArtifactHandles();
        return editor.liveValues()->handle();
    }
    std::string text() const { return editor.sourceDocument()->text().toStdString(); }
    Flags flags;
    KivoCodeEditor editor;
    TestPickers pickers;
    std::vector<KCPacket> packets;
};

// The link script's reading of the packets, one line each.
std::string decoded(const std::vector<KCPacket>& packets, const std::string& valueTypes)
{
    // A folder per test: CTest runs the tests of this file side by side.
    const std::string folder = IdeTest::scratch(
        std::string("live_values_packets-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string bytes;
    for (const KCPacket& packet : packets)
        bytes += s(packet.frame());
    IdeTest::writeFile(folder + "/frames", bytes);
    const std::string command = std::string("python3 ") + KIVO_LINK_PACKETS + " " + folder + "/frames " + valueTypes;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

const char* const TreeText = "Item {\n"
                             "    visible: true\n"
                             "    enabled: false\n"
                             "    property Color tint: #00FF00\n"
                             "    property String label: \"abc\"\n"
                             "    width: 3.7\n"
                             "    height: 3\n"
                             "    Model.Data { }\n"
                             "}\n";

TEST(CodeEditorLiveValues, HandlesOfTheLiteralUnderTheCursorWithoutABuild)
{
    Panel panel;
    panel.open(k(TreeText));
    struct Case {
        const char* after;
        int selection;
        int mode;
        float column;
    } cases[] = {
        {"visible: t", 0, Handle::BooleanHandle, 15},
        {"enabled: f", 0, Handle::BooleanHandle, 15},
        {"tint: #0", 0, Handle::ColourHandle, 27},
        {"label: \"a", 0, Handle::StringHandle, 29},
        {"width: 3", 0, Handle::NumberHandle, 12.5f},
        {"height: ", 0, Handle::NumberHandle, 12.5f},
        {"width: 3", 2, Handle::NumberHandle, 12.5f}, // a selection inside the literal
        {"width: ", 4, Handle::None, 0}, // reaching past it
        {"    Model.D", 0, Handle::DataModel, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        panel.cursorAfter(c.after, c.selection);
        const Handle& handle = panel.handle();
        EXPECT_EQ(handle.mode, c.mode);
        if (c.mode != Handle::None) {
            EXPECT_EQ(handle.column, c.column);
        }
        if (c.mode == Handle::StringHandle || c.mode == Handle::DataModel) {
            EXPECT_EQ(s(handle.text), "...");
        }
    }
    panel.cursorAfter("tint: #0");
    EXPECT_EQ(panel.handle().color.value(), Color::parse(KString("#00FF00")).value());

    // 3.7 and 3 as the literals hold them.
    panel.cursorAfter("width: 3");
    EXPECT_DOUBLE_EQ(panel.editor.liveValues()->literalArtifactAtCursor()->number, 3.7);
    panel.cursorAfter("height: ");
    EXPECT_DOUBLE_EQ(panel.editor.liveValues()->literalArtifactAtCursor()->number, 3.0);
}

TEST(CodeEditorLiveValues, NoHandleUnfocusedOrWithHandlesHidden)
{
    Panel hidden(KivoCodeEditorLiveValues::HideHandlesFlag);
    hidden.open(k(TreeText));
    hidden.cursorAfter("width: 3");
    EXPECT_EQ(hidden.handle().mode, Handle::None);

    Panel panel;
    panel.open(k(TreeText));
    panel.cursorAfter("width: 3");
    panel.editor.liveValues()->setFocused(false);
    EXPECT_EQ(panel.handle().mode, Handle::None);
}

// A big text's model comes from a worker: a key there looks up nothing
// (no reparse on the main thread, no wait for the worker), and the handle
// comes back by itself once the worker's model is installed.
TEST(CodeEditorLiveValues, BigTextsHaveNoHandleUntilTheirWorkersModelArrives)
{
    std::string big = "Item {\n    width: 1\n";
    while (big.size() <= size_t(KivoCodeOutline::WorkerReparseLimit))
        big += "    // filler line of a big component file, long enough to count\n";
    big += "}\n";
    Panel panel;
    panel.open(KString::fromUtf8(big));
    KivoCodeOutline* outline = panel.editor.outline();
    outline->refreshIfPending();
    panel.cursorAfter("width: 1");
    EXPECT_EQ(panel.handle().mode, Handle::NumberHandle);

    const int reparses = outline->reparseCount();
    TextDocument* source = panel.editor.sourceDocument();
    TextCursor cursor = source->cursor();
    cursor.insertText(KString("2"));
    source->setCursor(cursor);
    Object::flushPolish();
    KivoCodeEditorLiveValues* live = panel.editor.liveValues();
    EXPECT_EQ(live->handle().mode, Handle::None);
    EXPECT_EQ(live->literalArtifactAtCursor(), nullptr);
    EXPECT_EQ(outline->reparseCount(), reparses);

    ASSERT_TRUE(IdeTest::spinUntil([outline] { return !outline->isWorkerParsePending(); }, 20000));
    Object::flushPolish();
    EXPECT_EQ(outline->reparseCount(), reparses + 1);
    EXPECT_EQ(live->handle().mode, Handle::NumberHandle);
    ASSERT_NE(live->literalArtifactAtCursor(), nullptr);
    EXPECT_DOUBLE_EQ(live->literalArtifactAtCursor()->number, 12.0);
}

TEST(CodeEditorLiveValues, TheBuildsLiteralWinsAndScrubsSendPacketsInOneUndoStep)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("values.kivo");
    Panel panel;
    panel.build(result);
    KivoCodeEditorLiveValues* live = panel.editor.liveValues();

    panel.cursorAfter("width: 1");
    ASSERT_NE(live->debugArtifactAtCursor(), nullptr);
    EXPECT_EQ(panel.handle().mode, Handle::NumberHandle);
    live->latchLiveEdit();
    live->liveEditValueChanged(15);
    live->liveEditValueChanged(30);
    // The handle stays where it was while the edit is latched.
    const Handle before = live->handle();
    live->refreshArtifactHandles();
    EXPECT_EQ(live->handle().column, before.column);
    live->releaseLiveEdit();
    EXPECT_NE(panel.text().find("width: 20\n"), std::string::npos);
    EXPECT_EQ(decoded(panel.packets, "5 5"), "24 0 15.0\n24 0 20.0\n");
    panel.editor.undoStack()->undo();
    EXPECT_EQ(panel.text(), result.text.toStdString());
    panel.editor.undoStack()->redo();

    // A fine record (opacity) scrubs in tenths, with Shift held too.
    panel.packets.clear();
    panel.cursorAfter("opacity: 1");
    Input::setCurrentModifiers(Input::Shift);
    live->latchLiveEdit();
    live->liveEditValueChanged(30);
    live->releaseLiveEdit();
    Input::setCurrentModifiers(0);
    EXPECT_NE(panel.text().find("opacity: 2.5\n"), std::string::npos);
    EXPECT_EQ(decoded(panel.packets, "5"), "24 1 2.5\n");

    // A boolean toggles and is sent at once.
    panel.packets.clear();
    panel.cursorAfter("visible: f");
    live->artifactActivated(0);
    EXPECT_NE(panel.text().find("visible: true\n"), std::string::npos);
    EXPECT_EQ(live->handle().mode, Handle::BooleanHandle);
    EXPECT_TRUE(live->handle().boolean);
    EXPECT_EQ(decoded(panel.packets, "4"), "24 2 true\n");

    // After an edit elsewhere the build's positions are not trusted: the
    // tree's literal is rewritten and nothing is sent.
    panel.packets.clear();
    TextCursor end = panel.editor.sourceDocument()->cursorAtEnd();
    end.insertText(KString("\n"));
    panel.cursorAfter("width: 2");
    EXPECT_EQ(live->debugArtifactAtCursor(), nullptr);
    live->latchLiveEdit();
    live->liveEditValueChanged(3);
    live->releaseLiveEdit();
    EXPECT_NE(panel.text().find("width: 21\n"), std::string::npos);
    EXPECT_TRUE(panel.packets.empty());
}

// The preview's instances as a live inspector double gives them: every
// object runs with tag 7 unless the test stops the program.
class TestLiveObjects : public KivoCodeEditorLiveValues::LiveObjects {
public:
    LiveObjectKey liveInstance(int32_t compound, int32_t index) override
    {
        asked.push_back({compound, running ? 7 : 0, index});
        return asked.back();
    }
    bool running = true;
    std::vector<LiveObjectKey> asked;
};

// On the type name of a visual object of the build the handle is the live
// object's; a press highlights it in the preview until the release. Past
// the type name, with a selection, without a running instance or after an
// unrelated edit there is none.
TEST(CodeEditorLiveValues, LiveObjectsUnderTheCursorAreHighlightedWhilePressed)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("values.kivo");
    Panel panel;
    TestLiveObjects objects;
    panel.editor.liveValues()->setLiveObjects(&objects);
    panel.build(result);
    KivoCodeEditorLiveValues* live = panel.editor.liveValues();

    panel.cursorAfter("    Rect");
    EXPECT_EQ(panel.handle().mode, Handle::LiveObject);
    EXPECT_EQ(panel.handle().line, 5);
    EXPECT_EQ(panel.handle().column, 8);
    ASSERT_FALSE(objects.asked.empty());
    const LiveObjectKey key = objects.asked.back();
    EXPECT_GT(key.compound, 0);
    // The rectangle comes after the root in the file's layout.
    EXPECT_GT(key.index, 0);
    live->latchLiveEdit();
    EXPECT_EQ(live->pressedLiveObject(), key);
    live->releaseLiveEdit();
    live->releaseLiveEdit();
    const std::string reference =
        std::to_string(key.compound) + "," + std::to_string(key.tag) + "," + std::to_string(key.index);
    EXPECT_EQ(decoded(panel.packets, ""), "58 true " + reference + "\n58 false " + reference + "\n");
    // Undo has nothing to take back.
    EXPECT_FALSE(panel.editor.canUndo());

    panel.cursorAfter("Rectangle {");
    EXPECT_EQ(panel.handle().mode, Handle::None);
    panel.cursorAfter("    Rect", 2);
    EXPECT_EQ(panel.handle().mode, Handle::None);
    objects.running = false;
    panel.cursorAfter("    Rect");
    EXPECT_EQ(panel.handle().mode, Handle::None);
    objects.running = true;
    TextCursor end = panel.editor.sourceDocument()->cursorAtEnd();
    end.insertText(KString("\n"));
    panel.cursorAfter("    Rect");
    EXPECT_EQ(panel.handle().mode, Handle::None);
    panel.packets.clear();
    live->latchLiveEdit();
    live->releaseLiveEdit();
    EXPECT_TRUE(panel.packets.empty());
}

// The panel's undo ends a latched edit first: the scrub so far is one step,
// undone whole, and a later scrub is a step of its own.
TEST(CodeEditorLiveValues, UndoEndsALatchedEdit)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("values.kivo");
    Panel panel;
    panel.build(result);
    KivoCodeEditorLiveValues* live = panel.editor.liveValues();
    panel.cursorAfter("width: 1");
    const int steps = panel.editor.undoStack()->stepCount();
    live->latchLiveEdit();
    live->liveEditValueChanged(15);
    live->liveEditValueChanged(30);
    ASSERT_TRUE(live->isLatched());
    ASSERT_TRUE(panel.editor.canUndo());
    panel.editor.undo();
    EXPECT_FALSE(live->isLatched());
    EXPECT_EQ(panel.text(), result.text.toStdString());
    panel.editor.redo();
    EXPECT_NE(panel.text().find("width: 20\n"), std::string::npos);
    EXPECT_EQ(panel.editor.undoStack()->stepCount(), steps + 1);

    panel.cursorAfter("width: 2");
    live->latchLiveEdit();
    live->liveEditValueChanged(6);
    panel.editor.undo();
    EXPECT_FALSE(live->isLatched());
    EXPECT_NE(panel.text().find("width: 20\n"), std::string::npos);
}

TEST(CodeEditorLiveValues, ScrubArithmetic)
{
    struct Case {
        const char* text;
        const char* after;
        double drag;
        bool shift;
        const char* expected;
    } cases[] = {
        {"Item { height: 5 -2 }\n", "-", -9, false, "Item { height: 5 - -1 }\n"}, // no "--"
        {"Item { height: 5 - 2 }\n", "- ", -9, false, "Item { height: 5 - -1 }\n"},
        {"Item { opacity: 0.3 }\n", "0.", -9, true, "Item { opacity: 0 }\n"}, // |x| <= 1e-12
        {"Item { width: 10 }\n", "1", 30, false, "Item { width: 20 }\n"},
        {"Item { width: 1.5 }\n", "1", 30, true, "Item { width: 2.5 }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Panel panel;
        panel.open(k(c.text));
        panel.cursorAfter(c.after);
        Input::setCurrentModifiers(c.shift ? uint32_t(Input::Shift) : 0u);
        KivoCodeEditorLiveValues* live = panel.editor.liveValues();
        live->latchLiveEdit();
        live->liveEditValueChanged(c.drag / 3);
        live->liveEditValueChanged(c.drag);
        live->releaseLiveEdit();
        Input::setCurrentModifiers(0);
        EXPECT_EQ(panel.text(), c.expected);
        panel.editor.undoStack()->undo();
        EXPECT_EQ(panel.text(), c.text);
    }
}

TEST(CodeEditorLiveValues, IntegerRecordsSaturateAtTheirRange)
{
    struct Case {
        uint8_t kind;
        uint64_t value;
        const char* literal;
        double drag;
        const char* expected;
        const char* decoded;
    } cases[] = {
        {1, 2147483600u, "2147483600", 600, "2147483647", "24 0 2147483647\n"},
        {1, uint64_t(uint32_t(-2147483600)), "-2147483600", -600, "-2147483648", "24 0 -2147483648\n"},
        {2, 4294967200u, "4294967200", 600, "4294967295", "24 0 4294967295\n"},
        {2, 3u, "3", -60, "0", "24 0 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        const std::string text = std::string("Item { property Int n: ") + c.literal + " }\n";
        const KString path("/project/App.kivo");
        auto data = std::make_shared<Helium::Debug::Data>(KString("build:test"));
        data->addSourceFile(1, path);
        data->setSourceText(1, k(text));
        Helium::Debug::ValueRecord* record = data->newValueRecord();
        record->flags = Helium::Debug::ValueRecord::InUse;
        record->fileId = 1;
        record->offset = uint32_t(text.find(c.literal));
        record->length = uint32_t(std::string(c.literal).size());
        record->constantKind = c.kind;
        record->constantValue = c.value;
        Panel panel;
        panel.open(k(text));
        panel.editor.buildChanged(data, {}, path);
        panel.cursorAfter("n: ");
        KivoCodeEditorLiveValues* live = panel.editor.liveValues();
        live->latchLiveEdit();
        live->liveEditValueChanged(c.drag);
        live->releaseLiveEdit();
        EXPECT_EQ(panel.text(), std::string("Item { property Int n: ") + c.expected + " }\n");
        EXPECT_EQ(decoded(panel.packets, c.kind == 1 ? std::string("2") : std::string("1")), c.decoded);
    }
}

// A build of text with one record of the given kind over literal.
std::shared_ptr<Helium::Debug::Data> recordBuild(const std::string& text, const std::string& literal, uint8_t kind,
    uint64_t value, const EnumType* enumeration = nullptr)
{
    auto data = std::make_shared<Helium::Debug::Data>(KString("build:test"));
    data->addSourceFile(1, KString("/project/App.kivo"));
    data->setSourceText(1, k(text));
    Helium::Debug::ValueRecord* record = data->newValueRecord();
    record->flags = Helium::Debug::ValueRecord::InUse;
    record->fileId = 1;
    record->offset = uint32_t(text.find(literal));
    record->length = uint32_t(literal.size());
    record->constantKind = kind;
    record->constantValue = value;
    record->enumType = enumeration;
    return data;
}

// Three units of drag make a step and three steps one key; the keys stop at
// the enumeration's ends, and the literal keeps its qualifier.
TEST(CodeEditorLiveValues, EnumerationValuesScrubThroughTheirKeys)
{
    EnumType align(0, KString("Test.Align"), false);
    align.addValue(KString("Left"), 0);
    align.addValue(KString("Center"), 4);
    align.addValue(KString("Right"), 8);
    struct Case {
        const char* literal;
        uint64_t value;
        double drag;
        const char* expected;
        const char* decoded;
    } cases[] = {
        {"Align.Left", 0, 9, "Align.Center", "24 0 4\n"},
        {"Align.Left", 0, 90, "Align.Right", "24 0 8\n"},
        {"Align.Center", 4, -9, "Align.Left", "24 0 0\n"},
        {"Align.Left", 0, -90, "Align.Left", "24 0 0\n"},
        {".Center", 4, 9, ".Right", "24 0 8\n"},
        {"Center", 4, -9, "Left", "24 0 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.literal) + " " + std::to_string(c.drag));
        const std::string text = std::string("Item { property Align a: ") + c.literal + " }\n";
        Panel panel;
        panel.open(k(text));
        panel.editor.buildChanged(recordBuild(text, c.literal, 3, c.value, &align), {}, KString("/project/App.kivo"));
        panel.cursorAfter("a: ");
        EXPECT_EQ(panel.handle().mode, Handle::NumberHandle);
        KivoCodeEditorLiveValues* live = panel.editor.liveValues();
        live->latchLiveEdit();
        live->liveEditValueChanged(c.drag / 3);
        live->liveEditValueChanged(c.drag);
        live->releaseLiveEdit();
        EXPECT_EQ(panel.text(), std::string("Item { property Align a: ") + c.expected + " }\n");
        ASSERT_FALSE(panel.packets.empty());
        EXPECT_EQ(decoded({panel.packets.back()}, "3"), c.decoded);
        panel.editor.undoStack()->undo();
        EXPECT_EQ(panel.text(), text);
    }

    // A record without its enumeration changes nothing and sends nothing.
    const std::string text = "Item { property Align a: Align.Left }\n";
    Panel panel;
    panel.open(k(text));
    panel.editor.buildChanged(recordBuild(text, "Align.Left", 3, 0), {}, KString("/project/App.kivo"));
    panel.cursorAfter("a: ");
    KivoCodeEditorLiveValues* live = panel.editor.liveValues();
    live->latchLiveEdit();
    live->liveEditValueChanged(30);
    live->releaseLiveEdit();
    EXPECT_EQ(panel.text(), text);
    EXPECT_TRUE(panel.packets.empty());
}

// A real build stores enumeration cases without code and records them with
// their enumeration: a declared one ("Align.Left", ".Right") and a built-in
// one (Text's ".Center"); a computed case stays code and has no record. A
// scrub steps through the keys and sends the key's value.
TEST(CodeEditorLiveValues, EnumerationCasesOfABuildScrubThroughTheirKeys)
{
    struct Case {
        const char* after;
        int32_t value;
        double drag;
        const char* written;
        int32_t sent;
    } cases[] = {
        {"a: ", 0, 9, "a: Align.Center\n", 1},
        {"b: ", 2, -18, "b: .Left\n", 0},
        {"alignment: ", 1, 90, "alignment: .Justify\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // A build of its own: an undo does not move the build's spans back.
        const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("enums.kivo");
        ASSERT_TRUE(result.errors.empty()) << s(result.errors.front().message());
        Panel panel;
        panel.build(result);
        KivoCodeEditorLiveValues* live = panel.editor.liveValues();
        panel.cursorAfter(c.after);
        const Helium::Debug::ValueRecord* record = live->debugArtifactAtCursor();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->constantKind, 3);
        EXPECT_EQ(int32_t(record->constantValue), c.value);
        ASSERT_NE(record->enumType, nullptr);
        EXPECT_EQ(panel.handle().mode, Handle::NumberHandle);
        const int32_t index = record->index;
        live->latchLiveEdit();
        live->liveEditValueChanged(c.drag);
        live->releaseLiveEdit();
        EXPECT_NE(panel.text().find(c.written), std::string::npos) << panel.text();
        EXPECT_EQ(decoded(panel.packets, "3"), "24 " + std::to_string(index) + " " + std::to_string(c.sent) + "\n");
        panel.editor.undoStack()->undo();
        EXPECT_EQ(panel.text(), result.text.toStdString());
    }
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("enums.kivo");
    Panel panel;
    panel.build(result);
    panel.cursorAfter("c: 1 > 0 ? Align.C");
    EXPECT_EQ(panel.editor.liveValues()->debugArtifactAtCursor(), nullptr);
    EXPECT_EQ(result.data->records().size(), 3u);
}

// An integer on an enumeration member is a type error, for the program's
// own enumeration as for a built-in one (the literal store once kept the
// declared member's integer as a number); an Int member's integer is fine.
TEST(CodeEditorLiveValues, IntegersOnEnumerationMembersAreRefused)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("enum_numbers.kivo");
    std::string errors;
    for (const Helium::Error& error : result.errors)
        errors += std::to_string(error.line()) + ": " + s(error.message()) + "\n";
    EXPECT_EQ(errors,
        "3: Cannot assign to 'App.Align' from incompatible type 'Int'\n"
        "6: Cannot assign to 'Text.Alignment' from incompatible type 'Int'\n");
}

// A build's Url literal has a text record with the Url it resolved to,
// shown beside it; a plain string keeps the string picker.
TEST(CodeEditorLiveValues, UrlLiteralsOfABuildShowWhereTheyResolve)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("texts.kivo");
    ASSERT_TRUE(result.errors.empty()) << s(result.errors.front().message());
    Panel panel;
    panel.build(result);
    panel.cursorAfter("source: \"pic");
    const Handle& url = panel.handle();
    EXPECT_EQ(url.mode, Handle::DataModel);
    const std::string text = url.text.toStdString();
    EXPECT_NE(text, "pictures/card.png");
    EXPECT_EQ(text.substr(text.size() < 18 ? 0 : text.size() - 18), "/pictures/card.png");
    const std::string folder = s(result.path).substr(0, s(result.path).rfind('/'));
    EXPECT_NE(text.find(folder.substr(folder.rfind('/'))), std::string::npos) << text;
    panel.cursorAfter("text: \"pl");
    EXPECT_EQ(panel.handle().mode, Handle::StringHandle);
    EXPECT_EQ(s(panel.handle().text), "...");
}

// A text record of the build shows its text in the handle while the cursor
// stands in its span and the text is the build's; a literal's record and a
// live object come first, a tree literal after it.
TEST(CodeEditorLiveValues, TextRecordsOfTheBuildShowTheirText)
{
    const std::string text = "Item {\n    width: 10\n    property String s: \"abc\"\n}\n";
    const KString path("/project/App.kivo");
    auto data = recordBuild(text, "10", 1, 10);
    Helium::Debug::TextRecord* record = data->newTextRecord();
    record->fileId = 1;
    record->offset = uint32_t(text.find("\"abc\""));
    record->length = 5;
    record->text = KString("a record");
    Helium::Debug::TextRecord* widthRecord = data->newTextRecord();
    widthRecord->fileId = 1;
    widthRecord->offset = uint32_t(text.find("10"));
    widthRecord->length = 2;
    widthRecord->text = KString("under the literal");
    Panel panel;
    panel.open(k(text));
    panel.editor.buildChanged(data, {}, path);
    struct Case {
        const char* after;
        int selection;
        int mode;
        const char* text;
    } cases[] = {
        {"s: ", 0, Handle::DataModel, "a record"}, // at its start
        {"s: \"abc\"", 0, Handle::DataModel, "a record"}, // at its end
        {"s: \"a", 1, Handle::StringHandle, "..."}, // a selection: the tree's string
        {"width: 1", 0, Handle::NumberHandle, ""}, // the literal's record wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        panel.cursorAfter(c.after, c.selection);
        const Handle& handle = panel.handle();
        EXPECT_EQ(handle.mode, c.mode);
        EXPECT_EQ(s(handle.text), c.text);
    }
    panel.cursorAfter("s: \"a");
    EXPECT_EQ(panel.handle().mode, Handle::DataModel);
    EXPECT_EQ(panel.handle().column, 25); // the cursor's column

    // After an edit the record's span may name other text: no record.
    panel.editor.sourceDocument()->replace(0, 0, KString(" "));
    panel.cursorAfter("s: \"a");
    EXPECT_EQ(panel.editor.liveValues()->debugTextRecordAtCursor(), nullptr);
    EXPECT_EQ(panel.handle().mode, Handle::StringHandle);
}

TEST(CodeEditorLiveValues, PickersWriteTheirValueAndEndWithTheEdit)
{
    Panel panel;
    panel.open(k(TreeText));
    KivoCodeEditorLiveValues* live = panel.editor.liveValues();

    // A string from the picker is written escaped, in quotes; Escape ends
    // the edit and closes the picker; the whole use is one undo step.
    panel.cursorAfter("label: \"a");
    live->artifactActivated(0);
    ASSERT_TRUE(panel.pickers.isStringOpenFor(live));
    EXPECT_EQ(panel.pickers.stringValue.toStdString(), "abc");
    panel.pickers.stringChanged(KString("a\"b"));
    panel.pickers.stringChanged(KString("say \"hi\"\\"));
    EXPECT_NE(panel.text().find("label: \"say \\\"hi\\\"\\\\\"\n"), std::string::npos);
    KeyEvent escape;
    escape.type = KeyEvent::Press;
    escape.key = KeyEvent::Key_Escape;
    panel.editor.filterKey(KivoCodeEditor::KeyTarget::TextObject, escape);
    EXPECT_FALSE(panel.pickers.isStringOpenFor(live));
    EXPECT_FALSE(live->isLatched());
    panel.editor.undoStack()->undo();
    EXPECT_EQ(panel.text(), TreeText);

    // A colour picker destroyed during the edit closes the undo group once:
    // typing afterwards is a step of its own.
    panel.cursorAfter("tint: #0");
    live->artifactActivated(0);
    ASSERT_TRUE(panel.pickers.isColorOpenFor(live));
    panel.pickers.colorChanged(Color::parse(KString("#0000FF")), KString("#0000FF"));
    const std::string picked = panel.text();
    EXPECT_NE(picked.find("tint: #0000FF\n"), std::string::npos);
    {
        // The picker window goes away: it runs its close handler.
        auto closed = std::move(panel.pickers.colorClosed);
        panel.pickers.colorClient = nullptr;
        closed();
    }
    EXPECT_FALSE(live->isLatched());
    EXPECT_EQ(panel.editor.undoStack()->groupDepth(), 0);
    TextCursor end = panel.editor.sourceDocument()->cursorAtEnd();
    end.insertText(KString("x"));
    panel.editor.undoStack()->undo();
    EXPECT_EQ(panel.text(), picked);
    panel.editor.undoStack()->undo();
    EXPECT_EQ(panel.text(), TreeText);
}

} // namespace
