// The completion engine over a document and its line lexer: what the cursor
// token makes of a request, the proposals delivered on the main loop, the
// list's filter, order and promotion, cancellation, and applying proposals.
#include "core/text/text_document.h"
#include "ide/editor/basic_code_editor.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_suggestions.h"
#include "ide/editor/code_suggestions_builders.h"
#include "ide/editor/completion_popup.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/text_line_lexer.h"
#include "ide/items/kivo_text_validators.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/input/key_event.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/editor_keys.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Helium::Suggestion;

// A field over text with the cursor where "|" stands (removed).
struct Field {
    explicit Field(const std::string& marked, int32_t mode = 1, const FS::Path& file = FS::Path())
    {
        BuiltinComponentTypes::registerAll();
        std::string text = marked;
        const size_t bar = text.find('|');
        if (bar != std::string::npos)
            text.erase(bar, 1);
        document.setText(KString::fromUtf8(text));
        document.setCursor(document.cursorForPosition(bar == std::string::npos ? 0 : int(bar)));
        lexer = std::make_unique<KivoTextLineLexer>(&document);
        engine = std::make_unique<KivoCodeSuggestions>(mode, &document, lexer.get(), nullptr);
        if (!file.isNull()) {
            engine->setFilename(file);
            IdeTest::spinUntil([this] { return engine->indexBuilds() > 0; }, 20000);
        }
    }

    // Runs a request to its delivery.
    bool complete()
    {
        delivered = 0;
        auto handle = engine->suggestionsChanged.connect([this] { ++delivered; });
        engine->suggest();
        const bool ok = IdeTest::spinUntil([this] { return delivered > 0; }, 20000);
        handle.disconnect();
        return ok;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Suggestion& s : engine->suggestions())
            out.push_back(s.text.toStdString());
        return out;
    }
    bool has(const std::string& text) const
    {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    std::string text() const { return document.text().toStdString(); }
    int cursor() { return document.cursor().position(); }

    TextDocument document;
    std::unique_ptr<KivoTextLineLexer> lexer;
    std::unique_ptr<KivoCodeSuggestions> engine;
    int delivered = 0;
};

// The replaced range follows the cursor's token: a whole identifier, a
// colour token, a string's content after its last "/", nothing after a
// dot, and no request at all inside a comment or an operator.
TEST(CodeSuggestions, TheCursorTokenGivesTheReplacedRange)
{
    struct Case {
        const char* text;
        int start;
        int length;
    };
    const Case cases[] = {
        {"Item {\n    wi|dth: 1\n}\n", 11, 5},
        {"Item {\n    color: #FF|00\n}\n", 18, 5},
        {"Item {\n    source: \"images/ic|on.png\"\n}\n", 27, 8},
        {"Item {\n    x: parent.|\n}\n", 21, 0},
        {"Item {\n    // a comm|ent\n}\n", 20, 0},
    };
    for (const Case& c : cases) {
        Field field(c.text);
        ASSERT_TRUE(field.complete()) << c.text;
        EXPECT_EQ(field.engine->replaceStart(), c.start) << c.text;
        EXPECT_EQ(field.engine->replaceLength(), c.length) << c.text;
    }
}

TEST(CodeSuggestions, ACommentDeliversAnEmptyList)
{
    Field field("Item {\n    // wid|th\n}\n");
    ASSERT_TRUE(field.complete());
    EXPECT_EQ(field.engine->suggestionCount(), 0);
    EXPECT_FALSE(field.engine->isPending());
}

TEST(CodeSuggestions, AColourTokenListsNamedColours)
{
    Field field("Item {\n    property Color tint: #gr|\n}\n");
    ASSERT_TRUE(field.complete());
    ASSERT_GT(field.engine->suggestionCount(), 0);
    // The filter keeps only names holding the prefix; the first that
    // starts with it leads.
    EXPECT_EQ(field.texts().front().rfind("#gr", 0), 0u) << field.texts().front();
    for (const std::string& text : field.texts())
        EXPECT_NE(text.find("#gr"), std::string::npos) << text;
}

// At a member position of a run-time type: its properties, the declaration
// keywords (with "anchor" for an item), element types; filtered by the
// typed prefix.
TEST(CodeSuggestions, AMemberPositionProposesPropertiesAndKeywords)
{
    Field field("Rectangle {\n    |\n}\n");
    ASSERT_TRUE(field.complete());
    EXPECT_TRUE(field.has("width"));
    EXPECT_TRUE(field.has("property"));
    EXPECT_TRUE(field.has("anchor"));
    EXPECT_TRUE(field.has("function"));
    for (const std::string& text : field.texts())
        EXPECT_EQ(text.find('$'), std::string::npos) << text;

    Field typed("Rectangle {\n    wid|\n}\n");
    ASSERT_TRUE(typed.complete());
    ASSERT_FALSE(typed.texts().empty());
    EXPECT_EQ(typed.texts().front(), "width");
    for (std::string text : typed.texts()) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(text.find("wid"), std::string::npos) << text;
    }
}

// A newer request drops the older one's list; cancel clears the list and
// nothing arrives afterwards.
TEST(CodeSuggestions, CancelAndNewerRequestsDropOlderResults)
{
    Field field("Item {\n    property Color tint: #gr|\n}\n");
    ASSERT_TRUE(field.complete());
    ASSERT_GT(field.engine->suggestionCount(), 0);
    int late = 0;
    auto handle = field.engine->suggestionsChanged.connect([&late] { ++late; });
    field.engine->suggest();
    EXPECT_TRUE(field.engine->isPending());
    field.engine->cancel();
    EXPECT_FALSE(field.engine->isPending());
    EXPECT_EQ(field.engine->suggestionCount(), 0);
    IdeTest::spinFor(300);
    EXPECT_EQ(late, 0);

    field.engine->suggest();
    field.engine->suggest();
    EXPECT_TRUE(IdeTest::spinUntil([&late] { return late > 0; }, 20000));
    IdeTest::spinFor(200);
    EXPECT_EQ(late, 1);
    handle.disconnect();
}

// The list's order: the priority class, then the text without case, the
// dotted name before the bare one; the first exact-case prefix match goes
// to the front; "$" texts and duplicates are refused, the qualifier cut.
TEST(CodeSuggestions, FilterSortAndPromotion)
{
    KivoCodeSuggestions::Request request;
    request.prefix = KString("wi");
    for (const char* text : {"Width", "width", "window", "Item", "Item.", "a$b", "width"})
        KivoCodeSuggestionsAdmit::admit(request, Suggestion(2, KString(text)));
    Suggestion secondary(2, KString("wide"));
    secondary.flags = 2;
    KivoCodeSuggestionsAdmit::admit(request, secondary);
    KivoCodeSuggestionsAdmit::finish(request);
    std::vector<std::string> order;
    for (const auto& entry : request.results)
        order.push_back(entry.suggestion.text.toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"width", "Width", "window", "wide"}));

    // A preferred proposal leads its class; the promotion stops at it.
    KivoCodeSuggestions::Request classes;
    classes.prefix = KString("wi");
    KivoCodeSuggestionsAdmit::admit(classes, Suggestion(2, KString("width")));
    Suggestion preferred(2, KString("wiggle"));
    preferred.flags = 1;
    KivoCodeSuggestionsAdmit::admit(classes, preferred);
    KivoCodeSuggestionsAdmit::finish(classes);
    EXPECT_EQ(classes.results[0].suggestion.text.toStdString(), "wiggle");

    KivoCodeSuggestions::Request dotted;
    for (const char* text : {"Item", "Item."})
        KivoCodeSuggestionsAdmit::admit(dotted, Suggestion(0, KString(text)));
    KivoCodeSuggestionsAdmit::finish(dotted);
    EXPECT_EQ(dotted.results[0].suggestion.text.toStdString(), "Item.");

    KivoCodeSuggestions::Request upper;
    upper.prefix = KString("Wi");
    upper.prefixHasUpper = true;
    for (const char* text : {"width", "Width"})
        KivoCodeSuggestionsAdmit::admit(upper, Suggestion(2, KString(text)));
    KivoCodeSuggestionsAdmit::finish(upper);
    ASSERT_EQ(upper.results.size(), 1u);
    EXPECT_EQ(upper.results[0].suggestion.text.toStdString(), "Width");

    KivoCodeSuggestions::Request qualified;
    qualified.qualifier = KString("font.");
    KivoCodeSuggestionsAdmit::admit(qualified, Suggestion(2, KString("font.size")));
    KivoCodeSuggestionsAdmit::admit(qualified, Suggestion(2, KString("width")));
    ASSERT_EQ(qualified.results.size(), 1u);
    EXPECT_EQ(qualified.results[0].suggestion.text.toStdString(), "size");
}

// Applying: a property becomes a binding with its placeholder selected
// next; a keyword its template; "." cuts a dotted type; Tab on a dotted
// first proposal sharing its first part with the second inserts that part.
TEST(CodeSuggestions, ApplyingProposals)
{
    const std::string placeholder = "\xC2\xAB"
                                    "expression"
                                    "\xC2\xBB";
    {
        Field field("Rectangle {\n    wid|\n}\n");
        ASSERT_TRUE(field.complete());
        ASSERT_EQ(field.texts().front(), "width");
        EXPECT_EQ(field.engine->apply(0, KivoCodeSuggestions::Choose), KivoCodeSuggestions::NextPlaceholder);
        EXPECT_EQ(field.text(), "Rectangle {\n    width: " + placeholder + "\n}\n");
        EXPECT_EQ(field.cursor(), 23);
    }
    {
        Field field("Rectangle {\n    proper|\n}\n");
        ASSERT_TRUE(field.complete());
        ASSERT_EQ(field.texts().front(), "property");
        EXPECT_EQ(field.engine->apply(0, KivoCodeSuggestions::Choose), KivoCodeSuggestions::NextPlaceholderAndComplete);
        EXPECT_EQ(field.text(), "Rectangle {\n    property \xC2\xABType\xC2\xBB \xC2\xABname\xC2\xBB\n}\n");
        EXPECT_EQ(field.cursor(), 25);
    }
    {
        Field field("Rectangle {\n    func|\n}\n");
        ASSERT_TRUE(field.complete());
        ASSERT_EQ(field.texts().front(), "function");
        field.engine->apply(0, KivoCodeSuggestions::Tab);
        // The template's later lines take the line's indentation.
        EXPECT_EQ(field.text(),
            "Rectangle {\n    function \xC2\xABname\xC2\xBB() {\n        \xC2\xAB"
            "body\xC2\xBB\n    }\n\n}\n");
    }
}

} // namespace

namespace {

Suggestion ofClass(const char* text, int cls)
{
    Suggestion s(2, KString(text));
    s.flags = cls == 0 ? 2 : (cls == 2 ? 1 : 0);
    return s;
}

KeyEvent keyOf(int32_t code, const char* text = "")
{
    KeyEvent event;
    event.key = code;
    event.text = KString(text);
    return event;
}

struct PopupRecorder {
    explicit PopupRecorder(KivoCompletionPopup& popup)
    {
        popup.applySuggestion.connect(
            [this](int index, KivoCodeSuggestions::ApplyReason reason) { applied.emplace_back(index, int(reason)); });
        popup.dismissRequested.connect([this] { ++dismissed; });
    }
    std::vector<std::pair<int, int>> applied;
    int dismissed = 0;
};

std::vector<int> rowIndexes(const KivoCompletionPopup& popup)
{
    std::vector<int> out;
    for (const auto& row : popup.rows())
        out.push_back(row.second);
    return out;
}

} // namespace

// The rows: the highest class first, the others behind a more row until
// show-all; Up from the top opens them all and selects the last.
TEST(CompletionPopup, ClassesAndTheMoreRow)
{
    KivoCompletionPopup popup(nullptr, KivoCompletionPopup::Code);
    popup.placeAndShow();
    popup.setSuggestions({ofClass("a", 2), ofClass("b", 1), ofClass("c", 2), ofClass("d", 0)}, 0);
    EXPECT_EQ(rowIndexes(popup), (std::vector<int>{0, 2, -1}));
    EXPECT_TRUE(popup.hasMoreRows());
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Up)));
    EXPECT_EQ(rowIndexes(popup), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_FALSE(popup.hasMoreRows());
    EXPECT_EQ(popup.selectedRow(), 3);

    popup.setSuggestions({ofClass("a", 1), ofClass("b", 1)}, 0);
    EXPECT_FALSE(popup.hasMoreRows());
    EXPECT_EQ(rowIndexes(popup), (std::vector<int>{0, 1}));

    // Selecting the more row lists the held-back proposals; the same row
    // then names the first of them.
    popup.closePopup();
    popup.placeAndShow();
    popup.setSuggestions({ofClass("a", 2), ofClass("b", 1)}, 0);
    popup.selectRow(1);
    EXPECT_EQ(rowIndexes(popup), (std::vector<int>{0, 1}));
    EXPECT_EQ(popup.currentSuggestionIndex(), 1);
}

// Keys while shown: Down wraps, Return needs a selected row, Tab applies
// the first with Tab when none is selected, the trigger characters apply
// with their reasons; on an empty list Tab dismisses (consumed) and "."
// dismisses without being consumed. Hidden, nothing is consumed.
TEST(CompletionPopup, Keys)
{
    KivoCompletionPopup popup(nullptr, KivoCompletionPopup::Code);
    PopupRecorder record(popup);
    popup.setSuggestions({ofClass("a", 1), ofClass("b", 1), ofClass("c", 1)}, 0);
    EXPECT_FALSE(popup.keyPressed(keyOf(KeyEvent::Key_Down)));
    popup.placeAndShow();

    EXPECT_FALSE(popup.keyPressed(keyOf(KeyEvent::Key_Return)));
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Tab)));
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Down)));
    EXPECT_EQ(popup.selectedRow(), 0);
    popup.keyPressed(keyOf(KeyEvent::Key_Down));
    popup.keyPressed(keyOf(KeyEvent::Key_Down));
    popup.keyPressed(keyOf(KeyEvent::Key_Down));
    EXPECT_EQ(popup.selectedRow(), 0);
    popup.keyPressed(keyOf(KeyEvent::Key_Down));
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Return)));
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Unknown, ".")));
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Unknown, "{")));
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Unknown, "/")));
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Unknown, "@")));
    EXPECT_FALSE(popup.keyPressed(keyOf(KeyEvent::Key_Unknown, "x")));
    const std::vector<std::pair<int, int>> expected = {{0, KivoCodeSuggestions::Tab}, {1, KivoCodeSuggestions::Choose},
        {1, KivoCodeSuggestions::Dot}, {1, KivoCodeSuggestions::Brace}, {1, KivoCodeSuggestions::Slash},
        {1, KivoCodeSuggestions::At}};
    EXPECT_EQ(record.applied, expected);
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Escape)));
    EXPECT_EQ(record.dismissed, 1);

    popup.setSuggestions({}, 0);
    EXPECT_TRUE(popup.keyPressed(keyOf(KeyEvent::Key_Tab)));
    EXPECT_FALSE(popup.keyPressed(keyOf(KeyEvent::Key_Unknown, ".")));
    EXPECT_EQ(record.dismissed, 3);
}

// Through the panel: a typed word starts a request once the key typed, the
// list shows, Tab applies the first proposal as one undo step, and the
// popup goes. The environment's switch keeps a panel without one quiet.
TEST(CodeSuggestions, ThePanelCompletesAndUndoesInOneStep)
{
    BuiltinComponentTypes::registerAll();
    KivoCodeEditor editor;
    std::string error;
    ASSERT_TRUE(EditorTest::loadMarked(editor, "Rectangle {\n    \xE2\x80\xB8\n}\n", error)) << error;
    KivoBasicCodeEditor* basic = editor.basicEditor();
    ASSERT_TRUE(EditorTest::runKeyScript(editor, "'o\n", error)) << error;
    IdeTest::spinFor(100);
    EXPECT_EQ(basic->completionState(), 0);

    basic->setCompletionAllowed([] { return true; });
    ASSERT_TRUE(EditorTest::runKeyScript(editor, "'pac\n", error)) << error;
    ASSERT_TRUE(IdeTest::spinUntil([basic] { return basic->popup()->isShown(); }, 20000));
    EXPECT_EQ(basic->completionState(), 2);
    ASSERT_GT(basic->suggestions()->suggestionCount(), 0);
    EXPECT_EQ(basic->suggestions()->suggestionAt(0).text.toStdString(), "opacity");

    KeyEvent tab;
    tab.key = KeyEvent::Key_Tab;
    EXPECT_TRUE(editor.filterKey(KivoCodeEditor::KeyTarget::TextObject, tab));
    EXPECT_FALSE(basic->popup()->isShown());
    EXPECT_EQ(basic->completionState(), 0);
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(),
        "Rectangle {\n    opacity: \xC2\xAB"
        "expression\xC2\xBB\n}\n");
    editor.undoStack()->undo();
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), "Rectangle {\n    opac\n}\n");
}

namespace {

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A project folder with the edited file and the given components beside it.
FS::Path projectWith(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [file, text] : files)
        writeFile(folder + "/" + file, text);
    return KivoProjectDrive::forLocalPath(KString::fromUtf8(folder)).child(KString("Main.kivo"));
}

} // namespace

// The components of the edited file's folder are element types: those that
// come to an item where an item goes, all of them where no type is known;
// the edited file itself is not one of them, nor is a states file. A file
// added to the folder joins them once the watch reports it; the same file
// name again builds nothing.
TEST(CodeSuggestions, TheFoldersComponentsAreElementTypes)
{
    const std::string folder = IdeTest::scratch("suggestions-index");
    const FS::Path main = projectWith(folder,
        {{"Main.kivo", "Rectangle {\n}\n"}, {"Card.kivo", "Rectangle {\n    radius: 4\n}\n"},
            {"Card.states.kivo", "state A { }\n"}, {"FancyCard.kivo", "Card {\n}\n"}, {"Loop.kivo", "Loop {\n}\n"},
            {"notes.txt", "Card"}});
    Field field("Rectangle {\n    |\n}\n", 1, main);
    ASSERT_TRUE(field.complete());
    EXPECT_TRUE(field.has("Card"));
    // Through another component to a run-time item type.
    EXPECT_TRUE(field.has("FancyCard"));
    // A cycle comes to no type.
    EXPECT_FALSE(field.has("Loop"));
    EXPECT_FALSE(field.has("Main"));
    EXPECT_FALSE(field.has("Card.states"));

    // In an object of a component the component's run-time base gives the
    // properties.
    Field inCard("FancyCard {\n    radi|\n}\n", 1, main);
    ASSERT_TRUE(inCard.complete());
    EXPECT_TRUE(inCard.has("radius"));

    const int builds = field.engine->indexBuilds();
    field.engine->setFilename(main);
    IdeTest::spinFor(200);
    EXPECT_EQ(field.engine->indexBuilds(), builds);

    writeFile(folder + "/Badge.kivo", "Rectangle {\n}\n");
    EXPECT_TRUE(IdeTest::spinUntil([&] { return field.engine->indexBuilds() > builds; }, 20000));
    // The watch may report the new file before its text is written (an
    // empty file is no item); the write's own report builds again.
    EXPECT_TRUE(IdeTest::spinUntil([&] { return field.complete() && field.has("Badge"); }, 20000));
}

namespace {

// Asks about the first occurrence of word (after skip earlier ones) and
// waits for the answer.
bool symbolAt(Field& field, const std::string& word, KivoCodeSuggestions::SymbolInfo& info, int skip = 0)
{
    const std::string text = field.text();
    size_t at = text.find(word);
    for (int i = 0; i < skip && at != std::string::npos; ++i)
        at = text.find(word, at + 1);
    if (at == std::string::npos)
        return false;
    bool answered = false;
    KivoCodeSuggestions::SymbolInfoRequest request = field.engine->findSymbolInfo(
        int32_t(at), int32_t(word.size()), [&](const KivoCodeSuggestions::SymbolInfo& got) {
            info = got;
            answered = true;
        });
    return IdeTest::spinUntil([&] { return answered; }, 20000) && request.isFinished();
}

} // namespace

// What a word refers to: a run-time type's property (built in, no file),
// an object by its id, a declared name; nothing in a comment.
TEST(CodeSuggestions, SymbolInformation)
{
    const std::string folder = IdeTest::scratch("suggestions-symbols");
    const std::string text = "Rectangle {\n"
                             "    width: header.width\n"
                             "    // header\n"
                             "    Rectangle as header {\n"
                             "        height: 4\n"
                             "    }\n"
                             "    function f() {\n"
                             "        var local = 2\n"
                             "        return local\n"
                             "    }\n"
                             "}\n";
    const FS::Path main = projectWith(folder, {{"Main.kivo", text}});
    Field field(text, 1, main);
    KivoCodeSuggestions::SymbolInfo info;

    ASSERT_TRUE(symbolAt(field, "height", info));
    EXPECT_EQ(info.kind, 1);
    EXPECT_TRUE(info.builtin);
    EXPECT_TRUE(info.file.isEmpty());
    EXPECT_NE(info.name.toStdString().find(".height"), std::string::npos) << info.name.toStdString();

    ASSERT_TRUE(symbolAt(field, "header", info));
    EXPECT_EQ(info.kind, 3);
    EXPECT_EQ(info.name.toStdString(), "Rectangle as header");
    EXPECT_EQ(info.file.toStdString(), main.path().toStdString());
    EXPECT_EQ(text.substr(size_t(info.offset), 12), "Rectangle as") << info.offset;

    ASSERT_TRUE(symbolAt(field, "local", info, 1));
    EXPECT_EQ(info.kind, 4);
    EXPECT_EQ(info.name.toStdString(), "local");

    ASSERT_TRUE(symbolAt(field, "header", info, 1));
    EXPECT_EQ(info.kind, 0);
    EXPECT_TRUE(info.name.isEmpty());
}

// A handle replaced before its answer came cancels its question: only the
// second answer is delivered.
TEST(CodeSuggestions, AReplacedSymbolQuestionIsDropped)
{
    Field field("Rectangle {\n    width: 3\n    height: 4\n}\n");
    std::vector<std::string> answers;
    KivoCodeSuggestions::SymbolInfoRequest request = field.engine->findSymbolInfo(
        12, 5, [&](const KivoCodeSuggestions::SymbolInfo& info) { answers.push_back(info.name.toStdString()); });
    request = field.engine->findSymbolInfo(
        25, 6, [&](const KivoCodeSuggestions::SymbolInfo& info) { answers.push_back(info.name.toStdString()); });
    ASSERT_TRUE(IdeTest::spinUntil([&] { return request.isFinished(); }, 20000));
    IdeTest::spinFor(200);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("height"), std::string::npos) << answers[0];
}

namespace {

std::vector<NamedColor> styleColours()
{
    return {{KString("Accent"), Color::fromHex(KString("#FF8800"))},
        {KString("Apple.Tint"), Color::fromHex(KString("#0000FF"))},
        {KString("Ink"), Color::fromHex(KString("#112233"))}};
}

} // namespace

// The project's style colours lead the colour list, "Apple.Tint" comes once
// after the colour table's names, and a typed value finds the style colour
// that has it.
TEST(CodeSuggestions, StyleColours)
{
    KivoColorValidator::setProjectColorsSource(&styleColours);
    Field field("Item {\n    property Color tint: #|\n}\n");
    ASSERT_TRUE(field.complete());
    const std::vector<std::string> all = field.texts();
    ASSERT_GT(all.size(), 3u);
    EXPECT_EQ(all[0], "#Accent");
    EXPECT_EQ(all[1], "#Ink");
    EXPECT_EQ(all.back(), "#Apple.Tint");
    EXPECT_EQ(std::count(all.begin(), all.end(), "#Apple.Tint"), 1);

    Field typed("Item {\n    property Color tint: #ff8|\n}\n");
    ASSERT_TRUE(typed.complete());
    EXPECT_EQ(typed.texts(), (std::vector<std::string>{"#Accent"}));
    KivoColorValidator::setProjectColorsSource(nullptr);
}

// Constraints and conditions: the left side lists the anchor names, the
// right side's object part the neighbour keywords with the ids of the
// parent and its children, and its anchor part the
// anchors of the left side's axis and group; a device condition lists the
// devices (never "Windows", "Mac" or "Desktop"), a condition offers
// "device(...)".
TEST(CodeSuggestions, AnchorsAndConditions)
{
    struct Case {
        const char* text;
        std::vector<std::string> expected; // exactly these, in any order
        std::vector<std::string> some; // among others
    };
    const Case cases[] = {
        {"Rectangle {\n    anchor |\n}\n",
            {"left", "right", "centerX", "width", "boundsX", "top", "bottom", "centerY", "height", "boundsY", "center",
                "size", "bounds"},
            {}},
        {"Rectangle as card {\n    Item as label {\n        anchor left = |\n    }\n    Item as icon { }\n}\n",
            {"parent", "previous", "next", "card", "label", "icon"}, {}},
        {"Rectangle {\n    Item {\n        anchor left = parent.|\n    }\n}\n",
            {"left", "safeAreaLeft", "right", "safeAreaRight", "centerX", "safeAreaCenterX"}, {}},
        {"Rectangle {\n    Item {\n        anchor size = parent.|\n    }\n}\n", {"size", "safeAreaSize"}, {}},
        {"Rectangle {\n    width@device(|): 3\n}\n", {}, {"iPhone"}},
        {"Rectangle {\n    width@(|): 3\n}\n", {}, {"device(...)"}},
    };
    for (const Case& c : cases) {
        Field field(c.text);
        ASSERT_TRUE(field.complete()) << c.text;
        std::vector<std::string> got = field.texts();
        if (!c.expected.empty()) {
            std::vector<std::string> want = c.expected;
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << c.text;
        }
        for (const std::string& text : c.some)
            EXPECT_TRUE(field.has(text)) << c.text << " lacks " << text;
        for (const char* never : {"Windows", "Mac", "Desktop"})
            EXPECT_FALSE(field.has(never)) << c.text;
    }
}

// A condition names the states of the machine its object belongs to, from
// the states file, and those of the machines around it: a definition's own
// machine first, then the file's.
TEST(CodeSuggestions, AConditionListsTheStatesOfTheMachinesAroundIt)
{
    const std::string folder = IdeTest::scratch("suggestions-conditions");
    const std::string states = "System.Vador.Machine {\n"
                               "    elementName: \"Main\"\n"
                               "    State { id: 1; name: \"Outer\" }\n"
                               "}\n"
                               "System.Vador.Machine {\n"
                               "    elementName: \"Inner\"\n"
                               "    State { id: 1; name: \"Near\" }\n"
                               "    State { id: 2; name: \"Far\" }\n"
                               "}\n";
    const std::string inner = "Rectangle {\n    element Inner {\n        Rectangle {\n            width@(|): 3\n"
                              "        }\n    }\n}\n";
    const FS::Path main = projectWith(folder, {{"Main.kivo", "Rectangle {\n}\n"}, {"Main.states.kivo", states}});
    Field nested(inner, 1, main);
    ASSERT_TRUE(nested.complete());
    EXPECT_EQ(nested.texts(), (std::vector<std::string>{"Far", "Near", "Outer", "device(...)"}));

    Field top("Rectangle {\n    width@(O|): 3\n}\n", 1, main);
    ASSERT_TRUE(top.complete());
    EXPECT_EQ(top.texts(), (std::vector<std::string>{"Outer"}));
}

// An alias's source starts from an id of the declaring object's scopes;
// after an id and a dot come that object's members.
TEST(CodeSuggestions, AnAliasSourceListsIdsThenTheirMembers)
{
    struct Case {
        const char* text;
        std::vector<std::string> some;
        std::vector<std::string> none;
    };
    const Case cases[] = {
        {"Rectangle as card {\n    Rectangle as header { }\n    alias title: |\n}\n", {"card", "header"}, {"width"}},
        {"Rectangle as card {\n    Rectangle as header { }\n    alias tint: header.|\n}\n", {"color", "width"},
            {"card"}},
    };
    for (const Case& c : cases) {
        Field field(c.text);
        ASSERT_TRUE(field.complete()) << c.text;
        for (const std::string& text : c.some)
            EXPECT_TRUE(field.has(text)) << c.text << " lacks " << text;
        for (const std::string& text : c.none)
            EXPECT_FALSE(field.has(text)) << c.text << " has " << text;
    }
}

// A declared type lists the run-time types and the folder's components; a
// dotted qualifier leaves only the names under it, without it.
TEST(CodeSuggestions, ADeclaredTypeListsTypeNames)
{
    const std::string folder = IdeTest::scratch("suggestions-type-names");
    const FS::Path main = projectWith(folder, {{"Main.kivo", "Rectangle {\n}\n"}, {"Card.kivo", "Rectangle {\n}\n"}});
    Field field("Rectangle {\n    property Rec| shape\n}\n", 1, main);
    ASSERT_TRUE(field.complete());
    EXPECT_TRUE(field.has("Rectangle"));
    EXPECT_FALSE(field.has("Card"));
    Field all("Rectangle {\n    property | shape\n}\n", 1, main);
    ASSERT_TRUE(all.complete());
    EXPECT_TRUE(all.has("Card"));
    EXPECT_TRUE(all.has("Rectangle"));
    EXPECT_FALSE(all.has("element"));
}

// A member position outside any object of a known type offers "start" and
// the states of the file's machine, each after an at sign.
TEST(CodeSuggestions, AnUntypedMemberPositionOffersTheFilesStates)
{
    const std::string folder = IdeTest::scratch("suggestions-untyped-states");
    const std::string states = "System.Vador.Machine {\n"
                               "    elementName: \"Main\"\n"
                               "    State { id: 1; name: \"Idle\" }\n"
                               "}\n";
    const FS::Path main = projectWith(folder, {{"Main.kivo", "Rectangle {\n}\n"}, {"Main.states.kivo", states}});
    Field field("Unknown {\n    |\n}\n", 1, main);
    ASSERT_TRUE(field.complete());
    EXPECT_TRUE(field.has("start"));
    EXPECT_TRUE(field.has("@Idle"));
}
