// The code editor panel over the interface module's items, without a
// window: every name the panel uses is offered by the compiled module, and
// the panel works through them (the view in the editor stack, the text
// item's document as the display document, the gutter and the mode written
// back, the items' scroll and split kept in the view state).
#include "compiler/components/compiler.h"
#include "core/text/text_document.h"
#include "ide/editor/basic_code_editor.h"
#include "ide/editor/code_editor_back_list.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/completion_popup.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/items/ide_item_module.h"
#include "ide/items/kivo_ide_stack.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/shell_item_module.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "support/test_canvas_root.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/models/native_model.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

using IdeTest::k;
using IdeTest::s;

namespace {

// Failures counted in this process. IN_CHILD turns the count into the child's exit code, 0 for
// none and 1 for one or more, so a case passes only if its whole body ran without adding to it.
int g_failures = 0;
// Records a failure and returns, so one run reports as many mismatches as it can reach. Code that
// would dereference a missing object has to test for it and leave by itself, since a failed check
// does not stop the case.
void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        ++g_failures;
    }
}

// The type registries are process-wide: each case compiles in a child.
#define IN_CHILD(body)                                                                                                 \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            body;                                                                                                      \
            std::fflush(stderr);                                                                                       \
            std::_Exit(g_failures ? 1 : 0);                                                                            \
        },                                                                                                             \
        ::testing::ExitedWithCode(0), "")

// The fixture's root beside the interface module's components, compiled
// with the environment's item types; its root object.
struct Project {
    // The three pointers are filled in order, and each stays null when its step or an earlier one
    // fails. A non-null root therefore means that the module and the context were made too.
    KivoModule* module = nullptr;
    Context* context = nullptr;
    Object* root = nullptr;
};

// Builds a scratch project from the fixture's App.kivo and the checkout's CodeEditor folder,
// compiles it and instantiates its root context. A module or context that cannot be made is not
// reported here: the caller sees a null root and has to check for it.
Project compileProject(const std::string& name)
{
    namespace fs = std::filesystem;
    const std::string folder = IdeTest::scratch(name);
    // Creates the project folder and its CodeEditor subfolder in one call, and accepts folders
    // that already exist. Together with overwrite_existing on the copies, this lets a scratch
    // folder with files already in it be used again.
    fs::create_directories(folder + "/CodeEditor");
    fs::copy_file(std::string(KIVO_FIXTURES_DIR) + "/editor_window/App.kivo", folder + "/App.kivo",
        fs::copy_options::overwrite_existing);
    // Copies the interface sources from the checkout itself, so the names are checked against the
    // module as it stands there. The folder has to stay flat: copy_file throws on an entry that is
    // a subdirectory.
    for (const auto& entry : fs::directory_iterator(std::string(KIVO_CHECKOUT_DIR) + "/ide/ui/CodeEditor"))
        fs::copy_file(entry.path(), folder + "/CodeEditor/" + entry.path().filename().string(),
            fs::copy_options::overwrite_existing);
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    Helium::Compiler compiler;
    // App.kivo and the CodeEditor components are compiled against these two native libraries, the
    // environment's items and the shell's items, so both are added before compile is called.
    compiler.addNativeLibrary(registerIdeItemTypes());
    compiler.addNativeLibrary(shellItemModule());
    const FS::Path main = KivoProjectDrive::forLocalPath(k(folder)).child(KString("App.kivo"));
    const KString image = compiler.compile(main);
    Project project;
    // A compile error fails the case even when an image came out, because the errors are recorded
    // before the image is looked at. With a usable image the case still goes on, and its later
    // checks are reported as well.
    for (const Helium::Error& error : compiler.errors())
        check(false, "compile: " + s(error.toString()));
    if (image.isEmpty())
        return project;
    project.module = KivoModule::create(image, main.drive(), {}, nullptr);
    if (!project.module)
        return project;
    const CompiledContextRecord record = project.module->rootRecord();
    KResult<Context*> context = Context::tryCreate(project.module, &record);
    if (!context.ok())
        return project;
    project.context = context.value();
    project.root = project.context->rootObject();
    return project;
}

// The least the panel needs around it: the compiled root object, no debug flags and a previous run
// that did not crash. Each case declares it before the panel, so it is destroyed after the panel.
class Environment : public KivoCodeEditor::Environment {
public:
    explicit Environment(Object* root) : root(root) { }
    Object* rootObject() override { return root; }
    uint64_t debugFlags() override { return 0; }
    bool previousRunCrashed() override { return crashed; }
    Object* root;
    bool crashed = false;
};

enum Kind {
    Property,
    Event,
    Function
};
// One expected member. For kNames the owner is a key that checkModuleNames matches against its
// owners array. For names checked directly, such as those of "arrow", "bar" or "row", it only
// labels the failure message.
struct Name {
    const char* owner; // root, main, panel, stateEditor, codeEditor, text, outline
    const char* name;
    Kind kind;
};

// Every script name the panel reads, writes, calls or connects, by owner.
const Name kNames[] = {
    {"root", "codeEditor", Function},
    {"root", "kivoEditor", Function},
    {"root", "codeEditorOutline", Function},
    {"main", "panel", Property},
    {"main", "stateEditor", Property},
    {"main", "auxStack", Property},
    {"main", "editorStack", Property},
    {"main", "backModel", Property},
    {"main", "mode", Property},
    {"main", "split", Property},
    {"main", "splitPerc", Property},
    {"main", "saveLayout", Event},
    {"main", "hasStates", Property},
    {"main", "auxLabel", Property},
    {"main", "auxMode", Property},
    {"main", "stateEditorFocused", Property},
    {"panel", "panelStack", Property},
    {"panel", "mode", Property},
    {"panel", "transitionTab", Property},
    {"panel", "outlineTab", Property},
    {"panel", "inspectTab", Property},
    {"panel", "propertiesTab", Property},
    {"stateEditor", "closeSplit", Event},
    {"codeEditor", "textObject", Property},
    {"codeEditor", "codeCompletion", Property},
    {"codeEditor", "jumpToNextError", Event},
    {"codeEditor", "latchLiveEdit", Event},
    {"codeEditor", "releaseLiveEdit", Event},
    {"codeEditor", "liveEditValue", Property},
    {"codeEditor", "contextMenu", Event},
    {"codeEditor", "textObjectMouseX", Property},
    {"codeEditor", "textObjectMouseY", Property},
    {"codeEditor", "scaledOffsetX", Property},
    {"codeEditor", "scaledOffsetY", Property},
    {"codeEditor", "artifactActivated", Event},
    {"codeEditor", "symbolHighlightMode", Property},
    {"codeEditor", "textObjectLink", Property},
    {"codeEditor", "ensureVisible", Function},
    {"codeEditor", "errorBar", Function},
    {"codeEditor", "foldArrow", Function},
    {"codeEditor", "findHighlight", Property},
    {"codeEditor", "markHighlight", Property},
    {"codeEditor", "markHighlight2", Property},
    {"codeEditor", "markHighlight3", Property},
    {"codeEditor", "markHighlight4", Property},
    {"codeEditor", "gutterText", Property},
    {"codeEditor", "gutterCharacterWidth", Property},
    {"codeEditor", "artifactHandleMode", Property},
    {"codeEditor", "artifactHandleBool", Property},
    {"codeEditor", "artifactHandleLine", Property},
    {"codeEditor", "artifactHandleColumn", Property},
    {"codeEditor", "artifactHandleColor", Property},
    {"codeEditor", "artifactHandleText", Property},
    {"codeEditor", "notice", Property},
    {"codeEditor", "noticeChoice", Property},
    {"codeEditor", "keepMine", Event},
    {"codeEditor", "loadFromDisk", Event},
    {"outline", "nodeModel", Property},
    {"outline", "listView", Property},
    {"outline", "designMode", Property},
    {"outline", "beginDrag", Event},
    {"text", "$textTapped", Event},
    {"text", "$activeFocus", Property},
    {"text", "ensureCursorVisible", Function},
};

// Checks that an object's meta object has the member and that it is of the expected kind. A null
// object is recorded as a failure for each name asked of it, so callers may pass the result of a
// lookup without testing it first.
void checkName(Object* object, const Name& name)
{
    const std::string at = std::string(name.owner) + "." + name.name;
    if (!object) {
        check(false, at + ": no " + name.owner + " object");
        return;
    }
    // Functions and events are found by the same lookup as plain properties; the flags tell them
    // apart. A property is what carries neither flag, so a name that turned from a property into
    // an event fails here even though it is still found.
    const MetaObject::PropertyData* member = object->metaObject()->findProperty(KString(name.name));
    if (!member) {
        check(false, at + ": missing");
        return;
    }
    const bool method = member->flags & MetaObject::PropertyData::Method;
    const bool event = member->flags & MetaObject::PropertyData::Event;
    if (name.kind == Function)
        check(method, at + ": not a function");
    else if (name.kind == Event)
        check(event, at + ": not an event");
    else
        check(!method && !event, at + ": not a property");
}

} // namespace

static void checkModuleNames()
{
    {
        Project project = compileProject("editor-module-names");
        check(project.root != nullptr, "a root object");
        if (project.root) {
            Environment environment(project.root);
            KivoCodeEditor panel(&environment);
            // This array and owners run in parallel: the object at an index is the one named at
            // the same index. A new owner in kNames has to be added to both at the same position,
            // since a name whose owner matches no entry is passed over without a failure.
            Object* objects[] = {project.root, panel.editorObject(), panel.panelObject(), panel.stateEditorItem(),
                panel.codeEditorItem(), panel.textItem(), panel.outlineItem()};
            const char* owners[] = {"root", "main", "panel", "stateEditor", "codeEditor", "text", "outline"};
            for (const Name& name : kNames) {
                for (size_t i = 0; i < std::size(owners); ++i) {
                    if (std::string(owners[i]) == name.owner)
                        checkName(objects[i], name);
                }
            }
            // The items the code view's functions make offer their names.
            Kivo::I::CallSiteCache arrowSite, barSite;
            // The arrow does not exist until the script function makes it, so its names cannot be
            // part of kNames. The same goes for the error bar below. Each call site cache in these
            // cases is used for a single member name.
            Object* arrow = Kivo::I::kivoCallRV<Item*>(arrowSite, panel.codeEditorItem(), "foldArrow");
            for (const Name& name : {Name{"arrow", "expanded", Property}, Name{"arrow", "enabled", Property},
                     Name{"arrow", "activated", Event}})
                checkName(arrow, name);
            Object* bar = Kivo::I::kivoCallRV<Item*>(barSite, panel.codeEditorItem(), "errorBar");
            for (const Name& name :
                {Name{"bar", "warning", Property}, Name{"bar", "line", Property}, Name{"bar", "column", Property},
                    Name{"bar", "hasFix", Property}, Name{"bar", "lineWidth", Property}, Name{"bar", "text", Property},
                    Name{"bar", "init", Function}, Name{"bar", "deinit", Function}, Name{"bar", "fix", Event}})
                checkName(bar, name);
            // The outline's rows: the list makes a row object for each
            // row, which the outline fills and connects; ten rewritten
            // rows reach the script in one flush.
            panel.openFileText(KString("Item as root {\n    Rectangle as r { }\n}\n"));
            // The outline gets a size, and two polish passes run, before its row objects are
            // looked up. The checks below depend on the list having made a row object by then.
            static_cast<Item*>(panel.outlineItem())->setSize(0, 200, 400);
            Object::flushPolish();
            Object::flushPolish();
            KivoOutlineRowModel& rows = panel.outline()->model();
            // The size is tested before idAt(1) is used. With a row count other than two the
            // vector stays empty, and the check below reports it instead of the lookup running
            // past the end. Row 0 is Item and row 1 is Rectangle.
            const std::vector<Object*> bound =
                rows.size() == 2 ? rows.rowObjects(rows.idAt(1)) : std::vector<Object*>();
            check(bound.size() == 1, "a row object for the second row");
            if (bound.size() == 1) {
                Object* row = bound.front();
                const Name rowNames[] = {{"row", "nesting", Property}, {"row", "isElement", Property},
                    {"row", "isFor", Property}, {"row", "isWith", Property}, {"row", "isHighlighted", Property},
                    {"row", "isGroup", Property}, {"row", "type", Property}, {"row", "id", Property},
                    {"row", "isEntered", Property}, {"row", "isDrag", Property}, {"row", "selected", Event},
                    {"row", "activated", Event}, {"row", "properties", Event}, {"row", "canShowProperties", Event},
                    {"row", "contextMenu", Event}, {"row", "idChanged", Event}, {"row", "canDropEntry", Event},
                    {"row", "dropEntry", Event}, {"row", "drop", Event}, {"row", "beginEdit", Function}};
                for (const Name& name : rowNames)
                    checkName(row, name);
                // Finding the names shows only that the row offers them; reading two back shows
                // that the outline filled them in. For "Rectangle as r" the type is "Rectangle"
                // and the id is "r".
                Kivo::I::CallSiteCache typeSite, idSite;
                const KString type = Kivo::I::kivoRead<KString>(typeSite, row, "type");
                check(type == KString("Rectangle"), "the row's type written: " + type.toStdString());
                check(s(Kivo::I::kivoRead<KString>(idSite, row, "id")) == "r", "the row's id written");
            }
            // One Item with nine children gives ten rows: row 0 for the Item and rows 1 to 9 for
            // the rectangles. The ids are collected after the flushes and compared with those
            // after the rewrite.
            std::string text = "Item {\n";
            for (int i = 0; i < 9; ++i)
                text += "    Rectangle { }\n";
            text += "}\n";
            panel.openFileText(k(text));
            Object::flushPolish();
            Object::flushPolish();
            std::vector<OpaqueId> ids;
            for (int32_t i = 0; i < rows.size(); ++i)
                ids.push_back(rows.idAt(i));
            // A typed character that changes no row writes none.
            int writes = rows.rowWriteCount();
            // The space goes in front of "Item", so the source changes while the outline's content
            // does not. The write count must stay where it was after the flush.
            TextCursor typed(panel.sourceDocument(), 0);
            typed.insertText(KString(" "));
            Object::flushPolish();
            check(rows.rowWriteCount() == writes, "a typed space writes no row");
            // One edit that changes nine rows: those are written, in one
            // flush, and every row keeps its id.
            const int flushes = rows.flushCount();
            writes = rows.rowWriteCount();
            TextDocument* source = panel.sourceDocument();
            // The leading space repeats the one typed above, so the Item line is the same before
            // and after the replacement. Only the nine child lines differ, Text for Rectangle, and
            // the Item row has nothing to be rewritten for.
            std::string retyped = " Item {\n";
            for (int i = 0; i < 9; ++i)
                retyped += "    Text { }\n";
            retyped += "}\n";
            source->replace(0, source->text().length(), k(retyped));
            Object::flushPolish();
            check(rows.flushCount() == flushes + 1, "one flush for a refresh");
            // Writes are counted per row object, not per row, so the expected number is summed
            // from the objects that exist. The sum starts at row 1 to leave out the unchanged
            // Item. With one object for each of the nine rows it would be 9; requiring more than
            // zero keeps the check from passing with no objects at all.
            int rowObjects = 0;
            for (int32_t i = 1; i < rows.size(); ++i)
                rowObjects += int(rows.rowObjects(rows.idAt(i)).size());
            check(rows.size() == 10 && rows.rowWriteCount() == writes + rowObjects && rowObjects > 0,
                "every row object of the nine rewritten rows written once");
            // The size comparison comes first and guards the indexing into ids; the loop stops at
            // the first id that differs. A row whose type changed from Rectangle to Text must
            // still be the same row.
            bool kept = rows.size() == int32_t(ids.size());
            for (int32_t i = 0; kept && i < rows.size(); ++i)
                kept = rows.idAt(i) == ids[size_t(i)];
            check(kept, "the rows keep their ids");
            Kivo::I::CallSiteCache findSite;
            Object* find = Kivo::I::kivoRead<Item*>(findSite, panel.codeEditorItem(), "findHighlight");
            for (const Name& name : {Name{"find", "setHighlight", Function}, Name{"find", "mark", Function},
                     Name{"find", "text", Property}})
                checkName(find, name);
        }
    }
}

TEST(CodeEditorPanel, TheModuleOffersEveryNameThePanelUses)
{
    IN_CHILD(checkModuleNames());
}

// A row object's handlers reach the outline while it lives and do nothing
// once the panel (and with it the outline) is gone.
static void checkRowsOutliveTheOutline()
{
    {
        Project project = compileProject("editor-outline-rows");
        if (!project.root) {
            check(false, "a root object");
            return;
        }
        Environment environment(project.root);
        // Held by pointer so that the panel can be destroyed in the middle of the case while the
        // project and its row object live on.
        auto panel = std::make_unique<KivoCodeEditor>(&environment);
        panel->openFileText(KString("Item as root {\n    Rectangle as r { }\n}\n"));
        static_cast<Item*>(panel->outlineItem())->setSize(0, 200, 400);
        Object::flushPolish();
        Object::flushPolish();
        KivoOutlineRowModel& rows = panel->outline()->model();
        const std::vector<Object*> bound = rows.size() == 2 ? rows.rowObjects(rows.idAt(1)) : std::vector<Object*>();
        check(bound.size() == 1, "a row object for the second row");
        if (bound.size() != 1)
            return;
        // The vector holds bare pointers. The root keeps the row object from being collected, so
        // it can still be written to after the panel is gone.
        GC::Root<Object> row(bound.front());
        int entered = 0;
        // Counts only signals that carry an object. Setting "isEntered" back to false therefore
        // does not raise the count, should the outline signal that with a null object, and 1 stays
        // the expected value to the end.
        panel->outline()->entered.connect([&](const KivoDom::Object& object) { entered += object.isNull() ? 0 : 1; });
        Kivo::I::CallSiteCache enteredSite;
        Kivo::I::kivoWrite(enteredSite, row.get(), "isEntered", true);
        check(entered == 1, "the pointer over the row reaches the outline");
        // The flag goes back to false while the panel is still there, so that writing true after
        // the reset is a real change of value. Writing true over true would prove little about the
        // handler. The rows reference belongs to the outline and must not be used past the reset.
        Kivo::I::kivoWrite(enteredSite, row.get(), "isEntered", false);
        panel.reset();
        Kivo::I::kivoWrite(enteredSite, row.get(), "isEntered", true);
        Object::flushPolish();
        check(entered == 1, "nothing reaches a destroyed outline");
    }
}

// The back trail's rows reach the main object's "backModel"; the script's
// "select" of a row goes back to its file and cuts the trail after it.
static void checkBackTrail()
{
    // The trail's rows reach the model from a closure posted to the main loop.
    EventLoop::initMainLoop();
    Project project = compileProject("editor-back-trail");
    if (!project.root) {
        check(false, "a root object");
        return;
    }
    Environment environment(project.root);
    KivoCodeEditor panel(&environment);
    KivoCodeEditorBackList* list = panel.backList();
    // Stands in for the surroundings of the back list. openFile notes the path and tells the list
    // that the file was opened, which closes the loop from a selected row back to the trail. Its
    // list pointer has to be set before a row is selected.
    struct Browser final : KivoCodeEditorBackList::Environment {
        KivoCodeEditorBackList::Selection microscopeSelection() override { return {}; }
        void setMicroscopeSelection(const KivoCodeEditorBackList::Selection&) override { }
        bool openFile(const FS::Path& path) override
        {
            opened = path.path().toStdString();
            list->fileOpened(path);
            return true;
        }
        void focusEditorStack() override { }
        KivoCodeEditorBackList* list = nullptr;
        std::string opened;
    } browser;
    browser.list = list;
    list->setEnvironment(&browser);
    // Opening A and then going to elements in B and C leaves a trail of three entries, with A as
    // row 0.
    list->fileOpened(FS::Path(nullptr, k("/p/A.kivo")));
    list->goToElement(FS::Path(nullptr, k("/p/B.kivo")), {});
    list->goToElement(FS::Path(nullptr, k("/p/C.kivo")), {});
    Kivo::I::CallSiteCache backSite;
    NativeModel* model = NativeModel::fromObject(
        Kivo::I::kivoReadObject(backSite, panel.editorObject(), "backModel", NativeModel::staticMetaObject()));
    check(model != nullptr, "the main object's backModel is a native model");
    if (!model)
        return;
    // The result of the wait is not used: if the rows do not arrive within the limit, the check on
    // the next line records the failure.
    IdeTest::spinUntil([&] { return model->rowCount() == 3; }, 5000);
    check(model->rowCount() == 3, "three rows published");
    // The selection goes through the model, as the script's does, and names the row by the list's
    // id. It leads to openFile with A, and the trail A, B, C shrinks to A alone, hence the size of
    // 1.
    model->select(list->rowId(0));
    check(browser.opened == "/p/A.kivo", "selecting the first row opens its file");
    check(list->size() == 1, "the trail after it goes");
}

TEST(CodeEditorPanel, TheBackTrailReachesItsModel)
{
    IN_CHILD(checkBackTrail());
}

TEST(CodeEditorPanel, RowObjectsOutliveTheOutline)
{
    IN_CHILD(checkRowsOutliveTheOutline());
}

// The panel through its items: the code view is the editor stack's page,
// typing into the text item's document reaches the source, the gutter and
// the mode reach the items, and the items' split, split position and
// scroll reach the view state.
static void checkPanelThroughItems()
{
    {
        Project project = compileProject("editor-panel-items");
        if (!project.root) {
            check(false, "a root object");
        } else {
            Environment environment(project.root);
            KivoCodeEditor panel(&environment);
            panel.setup();
            Kivo::I::CallSiteCache stackSite;
            // The property is read as a plain Item and cast without a check at run time, so
            // "editorStack" has to hold a KivoIDEStack. The null test and the count come first in
            // the condition below and guard the access to the first page.
            auto* stack =
                static_cast<KivoIDEStack*>(Kivo::I::kivoRead<Item*>(stackSite, panel.editorObject(), "editorStack"));
            check(stack && stack->count() == 1 && stack->addedItems()[0] == panel.codeEditorItem(),
                "the code view is the editor stack's page");
            check(panel.textItem() && panel.displayDocument() == panel.textItem()->document(),
                "the display document is the text item's");

            panel.openFileText(KString("Item {\n    width: 10\n}\n"));
            Kivo::I::CallSiteCache gutterSite, widthSite, modeSite;
            // The text has three line breaks, and the empty line after the last one is numbered
            // too, which makes four. The line typed in below adds a fourth break and so a fifth
            // number.
            check(s(Kivo::I::kivoRead<KString>(gutterSite, panel.codeEditorItem(), "gutterText")) == "1\n2\n3\n4\n",
                "the gutter of the opened file");
            // A file whose mode was never chosen opens in code mode.
            check(Kivo::I::kivoRead<float>(modeSite, panel.editorObject(), "mode") == 0, "code mode");

            // Typing into the shown document edits the source.
            TextDocument* display = panel.displayDocument();
            // The cursor starts at the end of the display document, so the typed text has to turn
            // up at the end of the source as well.
            TextCursor cursor(display, display->length());
            cursor.insertText(KString("// end\n"));
            check(s(panel.sourceDocument()->text()) == "Item {\n    width: 10\n}\n// end\n", "typed into the source");
            check(s(Kivo::I::kivoRead<KString>(gutterSite, panel.codeEditorItem(), "gutterText")) == "1\n2\n3\n4\n5\n",
                "the gutter after typing");

            // Cmd-] on the main object switches to visual mode through "mode".
            KeyEvent event;
            event.modifiers = 2;
            event.keyCharacters = KString("]");
            check(panel.filterKey(KivoCodeEditor::KeyTarget::MainObject, event), "Cmd-] taken");
            // The mode is checked in both places: the main object's property, which read 0 after
            // the file was opened, and the edit mode kept by the undo stack.
            check(Kivo::I::kivoRead<float>(modeSite, panel.editorObject(), "mode") == 1, "visual mode written");
            check(panel.undoStack()->editMode() == 1, "visual mode stored");

            // The items' split and scroll go into the view state.
            Kivo::I::CallSiteCache splitSite, percentSite, layoutSite, xSite, ySite;
            Kivo::I::kivoWrite(splitSite, panel.editorObject(), "split", true);
            check(panel.undoStack()->splitMode(), "split stored");
            // Unlike "split", which is stored as soon as it is written, this value is not taken
            // over at once. The stored position stays at 0.75, which differs from the 0.5 written
            // here, and "saveLayout" is not raised in this case.
            Kivo::I::kivoWrite(percentSite, panel.editorObject(), "splitPerc", 0.5f);
            check(panel.undoStack()->splitPercent() == 0.75f, "the split position waits for saveLayout");
            // The two offsets arrive as separate writes but are stored as a pair, so the check
            // also shows that writing y does not lose the x written before it. Both values are
            // exact as floats, which makes the comparison for equality sound.
            Kivo::I::kivoWrite(xSite, panel.codeEditorItem(), "scaledOffsetX", 3.0f);
            Kivo::I::kivoWrite(ySite, panel.codeEditorItem(), "scaledOffsetY", 40.0f);
            check(panel.scaledOffset() == std::make_pair(3.0f, 40.0f), "scroll stored");
        }
    }
}

TEST(CodeEditorPanel, WorksThroughItsItems)
{
    IN_CHILD(checkPanelThroughItems());
}

// The completion list belongs to the focused text: it shows while the text
// has the focus and goes, with its request, when the text loses it.
static void checkCompletionGoesWithTheFocus()
{
    Project project = compileProject("editor-completion-focus");
    if (!project.root) {
        check(false, "a root object");
        return;
    }
    Environment environment(project.root);
    KivoCodeEditor panel(&environment);
    panel.setup();
    panel.openFileText(KString("Rectangle {\n    \n}\n"));
    auto* top = static_cast<Item*>(project.root);
    TestCanvasRoot window(top);
    top->activateWindowFocus();
    panel.textItem()->takeFocus();
    check(panel.textItem()->activeFocus(), "the text has the focus");
    KivoBasicCodeEditor* basic = panel.basicEditor();
    // Answers yes at all times, so that whether the list shows does not hang on another condition.
    basic->setCompletionAllowed([] { return true; });
    TextDocument* source = panel.sourceDocument();
    // "Rectangle {" and its line break take positions 0 to 11 and the indent takes 12 to 15.
    // Position 16 is thus the end of the empty line inside the braces, where a member can be
    // typed.
    source->setCursor(source->cursorForPosition(16));
    basic->startCompletion(1);
    // The list may come up some time after the request, so the loop is run until it shows or the
    // limit is reached. The checks after it need a list that was shown, or its going away would
    // mean nothing.
    check(IdeTest::spinUntil([basic] { return basic->popup()->isShown(); }, 20000), "the list shows");
    // The window focus is taken away rather than given to another item. The text loses its active
    // focus through that alone, and the popup, the completion state and the pending request must
    // all have ended by the time the call returns.
    top->deactivateWindowFocus();
    check(!panel.textItem()->activeFocus(), "the text lost the focus");
    check(!basic->popup()->isShown(), "the list went with the focus");
    check(basic->completionState() == 0 && !basic->suggestions()->isPending(), "completion ended");
}

TEST(CodeEditorPanel, CompletionGoesWithTheFocus)
{
    IN_CHILD(checkCompletionGoesWithTheFocus());
}

// The list item of the code view: the help line names the current entry's
// documented element (a run-time type stands for one), or its element and
// member; at most eight rows show, the list follows the selection and
// scrolls to its end when the row above the more row is selected.
static void checkCompletionListItem()
{
    Project project = compileProject("editor-completion-item");
    if (!project.root) {
        check(false, "a root object");
        return;
    }
    Environment environment(project.root);
    KivoCodeEditor panel(&environment);
    panel.setup();
    KivoCompletionPopup* popup = panel.basicEditor()->popup();
    Kivo::I::CallSiteCache itemSite;
    Item* item = Kivo::I::kivoRead<Item*>(itemSite, panel.codeEditorItem(), "codeCompletion");
    check(item != nullptr, "the code view's list item");
    if (!item)
        return;
    Kivo::I::CallSiteCache helpSite, firstSite;
    // Both helpers read the item again on each call, so every check sees the value after the
    // latest selection. The first row comes as a script number and is cast to int to be compared
    // with a row index.
    auto help = [&] { return s(Kivo::I::kivoRead<KString>(helpSite, item, "helpText")); };
    auto first = [&] { return int(Kivo::I::kivoRead<float>(firstSite, item, "firstRow")); };

    // The detail names the element that the help is about. A type's help line is that element
    // alone; a member's joins it with the member's name, giving "Rectangle.radius". "nothing" is
    // no documented member of Rectangle, so its line stays empty.
    Helium::Suggestion type(0, KString("Rectangle"));
    type.detail = KString("Rectangle");
    Helium::Suggestion member(2, KString("radius"));
    member.detail = KString("Rectangle");
    Helium::Suggestion unknown(2, KString("nothing"));
    unknown.detail = KString("Rectangle");
    popup->placeAndShow();
    popup->setSuggestions({type, member, unknown}, 4);
    // No row has been selected yet: a newly set list has its first row as the current one.
    check(help() == "Rectangle", "a type's help line: " + help());
    popup->selectRow(1);
    check(help() == "Rectangle.radius", "a member's help line: " + help());
    check(s(popup->helpLink().first) == "Rectangle" && s(popup->helpLink().second) == "radius", "the member's link");
    popup->selectRow(2);
    check(help().empty(), "no help for an unknown member");

    // Twelve preferred proposals and one held back: twelve rows and the
    // more row.
    std::vector<Helium::Suggestion> many;
    // The names run from "entry10" to "entry21". The flag marks these twelve as preferred; "later"
    // goes without it and is held back behind the more row, which makes 13 rows in all.
    for (int i = 0; i < 12; ++i) {
        Helium::Suggestion entry(2, KString::fromUtf8("entry" + std::to_string(10 + i)));
        entry.flags = 1;
        many.push_back(entry);
    }
    many.push_back(Helium::Suggestion(2, KString("later")));
    popup->setSuggestions(many, 4);
    check(popup->rows().size() == 13 && popup->hasMoreRows(), "twelve rows and the more row");
    check(first() == 0, "a new list shows its top");
    // With eight rows showing, row 10 becomes the lowest visible one when the view starts at 10 -
    // 8 + 1 = 3.
    popup->selectRow(10);
    check(first() == 3, "the list follows the selection down: " + std::to_string(first()));
    // Following the selection alone would start the view at 4, with rows 4 to 11 showing. Row 11
    // is the last proposal, so the view goes one further to 5 and row 12, the more row, shows too.
    popup->selectRow(11);
    check(first() == 5, "the row above the more row shows the more row: " + std::to_string(first()));
    // Row 2 lies above the view that starts at 5, so it becomes the top row. This also leaves the
    // view away from 0, so that the reset by the next list can be seen.
    popup->selectRow(2);
    check(first() == 2, "the list follows the selection up: " + std::to_string(first()));
    popup->setSuggestions(many, 4);
    check(first() == 0, "the next list starts at its top again");
}

TEST(CodeEditorPanel, CompletionListItem)
{
    IN_CHILD(checkCompletionListItem());
}
