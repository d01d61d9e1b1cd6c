// Dragging outline rows: each folder under fixtures/outline holds a file
// before and after one drop, and the drop as an "operation": the rows
// selected first, the row pressed, the row dropped on with its level and
// above flag, and what canDropEntry answers. A drop moves the objects in one
// undo step, which gives the file before back; a refused drop (-1) leaves
// the text and the history as they were.

#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/items/kivo_model_id_set.h"
#include "ide/source/kivo_dom.h"
#include "runtime/items/component_type_factory.h"
#include "support/ide_test_support.h"
#include "support/rooted_items.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

struct Operation {
    std::vector<int> selected;
    int pressed = -1;
    int target = -1;
    int level = 0;
    bool above = false;
    int answer = 0;
};

Operation readOperation(const std::string& text)
{
    Operation operation;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream words(line);
        std::string word;
        words >> word;
        if (word == "select") {
            int row;
            while (words >> row)
                operation.selected.push_back(row);
        } else if (word == "drag") {
            words >> operation.pressed;
        } else if (word == "onto") {
            std::string levelWord, aboveWord;
            int above = 0;
            words >> operation.target >> levelWord >> operation.level >> aboveWord >> above;
            operation.above = above != 0;
        } else if (word == "answer") {
            words >> operation.answer;
        }
    }
    return operation;
}

struct Case {
    std::string name;
    std::string folder;
};

std::vector<Case> cases()
{
    std::vector<Case> result;
    for (const auto& entry : std::filesystem::directory_iterator(KIVO_FIXTURES_DIR "/outline")) {
        if (std::filesystem::exists(entry.path() / "operation"))
            result.push_back({entry.path().filename().string(), entry.path().string()});
    }
    std::sort(result.begin(), result.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
    return result;
}

class OutlineDrop : public testing::TestWithParam<Case> { };

TEST_P(OutlineDrop, MovesAsItsFilesShow)
{
    Ruda::VM::Runtime::instance();
    const Case& c = GetParam();
    const std::string before = IdeTest::readFile(c.folder + "/before.kivo");
    const bool moves = std::filesystem::exists(c.folder + "/after.kivo");
    const std::string after = moves ? IdeTest::readFile(c.folder + "/after.kivo") : before;
    const Operation operation = readOperation(IdeTest::readFile(c.folder + "/operation"));

    KivoCodeEditor editor;
    editor.openText(IdeTest::k(before));
    Object::flushPolish();
    KivoCodeOutline* outline = editor.outline();
    KivoOutlineRowModel& model = outline->model();
    model.select(-1, 0);
    for (int row : operation.selected)
        model.select(row, 1);
    const int steps = editor.undoStack()->stepCount();
    GC::Root<Object> payload(outline->dragPayload(model.idAt(operation.pressed)));
    ASSERT_TRUE(payload.get());
    const OpaqueId target = model.idAt(operation.target);
    EXPECT_EQ(outline->canDropEntry(target, payload.get(), operation.level, operation.above), operation.answer);
    outline->dropEntry(target, payload.get(), operation.level, operation.above);
    Object::flushPolish();
    if (std::getenv("KIVO_OUTLINE_WRITE") && IdeTest::s(editor.sourceDocument()->text()) != before)
        IdeTest::writeFile(c.folder + "/after.actual", IdeTest::s(editor.sourceDocument()->text()));
    EXPECT_EQ(IdeTest::s(editor.sourceDocument()->text()), after);
    EXPECT_EQ(editor.undoStack()->stepCount(), steps + (moves ? 1 : 0));
    if (moves) {
        editor.undoStack()->undo();
        EXPECT_EQ(IdeTest::s(editor.sourceDocument()->text()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OutlineDrop, testing::ValuesIn(cases()),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A payload of another list is refused on every row, as is a set naming a
// row that is gone; no payload drops nothing anywhere.
TEST(OutlineDropPayload, OtherModelsAreRefused)
{
    Ruda::VM::Runtime::instance();
    KivoCodeEditor editor;
    editor.openText(KString("Item {\n    Rectangle as a { }\n    Text as b { }\n}\n"));
    KivoCodeOutline* outline = editor.outline();
    KivoOutlineRowModel& model = outline->model();
    RootedItems items;
    auto* other = items.make<KivoModelIdSet>();
    other->setModelId(OpaqueId::generate());
    other->ids().push_back(model.idAt(1));
    auto* stale = items.make<KivoModelIdSet>();
    stale->setModelId(model.modelId());
    stale->ids().push_back(OpaqueId::generate());
    for (int32_t row = 0; row < model.size(); ++row) {
        for (int level = 0; level < 3; ++level) {
            for (bool above : {false, true}) {
                EXPECT_EQ(outline->canDropEntry(model.idAt(row), other, level, above), -1);
                EXPECT_EQ(outline->canDropEntry(model.idAt(row), stale, level, above), -1);
            }
        }
    }
    const KString text = editor.sourceDocument()->text();
    outline->dropEntry(model.idAt(2), other, 0, false);
    outline->dropEntry(model.idAt(2), nullptr, 0, false);
    EXPECT_EQ(editor.sourceDocument()->text(), text);
    items.release();
}

// The topmost objects of a list: a parent taken with its child keeps the
// parent alone, wherever the child stands.
TEST(OutlineDropPayload, TopmostObjects)
{
    KivoCodeEditor editor;
    editor.openText(KString("Item {\n    Rectangle as a {\n        Text as b { }\n    }\n    Text as c { }\n}\n"));
    KivoCodeOutline* outline = editor.outline();
    const KivoDom::Object a = outline->objectOfRow(1), b = outline->objectOfRow(2), c = outline->objectOfRow(3);
    auto ids = [](const std::vector<KivoDom::Object>& list) {
        std::string text;
        for (const KivoDom::Object& o : list)
            text += o.id().toStdString();
        return text;
    };
    EXPECT_EQ(ids(KivoCodeOutline::topmostObjects({a, b, c})), "ac");
    EXPECT_EQ(ids(KivoCodeOutline::topmostObjects({b, c, a})), "ca");
    EXPECT_EQ(ids(KivoCodeOutline::topmostObjects({b})), "b");
}

} // namespace

namespace {

// The designer's part: a type name makes a new object, anything else none.
class Maker : public KivoCodeOutline::ObjectMaker {
public:
    explicit Maker(KivoDom::Document* document) : document(document) { }
    KivoDom::Object createObjectFromText(const KString& text, const KivoDom::Object& parent) override
    {
        parents.push_back(parent.isNull() ? std::string("-") : parent.id().toStdString());
        return text == KString("Rectangle") ? document->newObject(text) : KivoDom::Object();
    }
    KivoDom::Document* document;
    std::vector<std::string> parents;
};

// A dropped type name becomes an object where the level puts it, in one
// undo step; a text the designer makes nothing of changes nothing.
TEST(OutlineDropText, MakesAnObjectInPlace)
{
    KivoCodeEditor editor;
    editor.openText(KString("Item as root {\n    Rectangle as a { }\n}\n"));
    KivoCodeOutline* outline = editor.outline();
    Maker maker(&editor.dom());
    outline->setObjectMaker(&maker);
    const int steps = editor.undoStack()->stepCount();
    outline->drop(outline->model().idAt(1), KString("no type"), 0, false);
    EXPECT_EQ(editor.undoStack()->stepCount(), steps);
    outline->drop(outline->model().idAt(1), KString("Rectangle"), 0, false);
    const std::string made = "Item as root {\n    Rectangle as a {\n        Rectangle {\n        }\n    }\n}\n";
    EXPECT_EQ(IdeTest::s(editor.sourceDocument()->text()), made);
    EXPECT_EQ(editor.undoStack()->stepCount(), steps + 1);
    EXPECT_EQ(maker.parents, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(editor.sourceDocument()->cursor().position(), int(made.find("Rectangle {")));
}

} // namespace
