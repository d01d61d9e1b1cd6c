// The code editor's context menu, headless: which entries the word under
// the cursor gets, and the symbol answers of a code-suggestions double that
// answers from its own thread after a set delay (a race the thread
// sanitizer watches: answers after the menu went touch nothing).
#include "compiler/common/error.h"
#include "core/eventloop/event_loop.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_back_list.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/source/kivo_dom.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "support/menu_rows.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using IdeTest::k;
using Menu = KivoCodeEditorContextMenu;

namespace {

// Answers every request after delayMs from a thread of its own, posting the
// answer to the main loop unless the request was released first.
class DelayedSymbols {
public:
    // State of one lookup, kept alive by the handle the caller holds; cancelled tells a late
    // answer that the handle was released.
    struct Request {
        std::atomic<bool> cancelled{false};
    };
    // A std::thread that is still joinable ends the process when destroyed, so this waits for the
    // workers, up to their full delay. Functions they have posted may run later still; those hold
    // copies and a weak pointer and touch nothing of this object.
    ~DelayedSymbols()
    {
        for (std::thread& thread : threads)
            thread.join();
    }
    // The returned function keeps a pointer to this object, which must therefore outlive the calls
    // made through it. Each call returns a handle, and the answer is delivered only if that handle
    // has not been released by then.
    KivoCodeEditorHighlights::SymbolLookup lookup()
    {
        return [this](int, int, std::function<void(const Menu::SymbolInfo&)> answer) {
            ++requests;
            auto request = std::make_shared<Request>();
            // The deleter of the returned handle holds the lasting strong reference. Without that
            // capture the request would be gone as soon as this call returned, and no answer would
            // get through.
            std::weak_ptr<Request> weak = request;
            EventLoop* main = EventLoop::mainLoop();
            // The delay and the answer are copied on the calling thread, so the worker reads no
            // members that a test may be changing, and a request keeps the answer it was made
            // with.
            const int delay = delayMs;
            const Menu::SymbolInfo info = this->info;
            threads.emplace_back([weak, main, delay, info, answer = std::move(answer)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                // Whether the request still stands is decided in the posted function, on the main
                // loop, so a release made on that loop cannot fall between the check and the
                // answer.
                main->post([weak, info, answer] {
                    const std::shared_ptr<Request> alive = weak.lock();
                    // The weak pointer alone is not enough: the deleter that owns the request
                    // lives on while a weak reference to the handle remains, so the flag covers a
                    // handle already released.
                    if (alive && !alive->cancelled)
                        answer(info);
                });
            });
            // Releasing the handle cancels the request.
            return std::shared_ptr<void>(request.get(), [request](void*) { request->cancelled = true; });
        };
    }
    // In milliseconds. Even at 0 the answer goes through a thread and the main loop, so it does
    // not arrive inside the lookup call.
    int delayMs = 0;
    Menu::SymbolInfo info;
    int requests = 0;
    std::vector<std::thread> threads;
};

// An editor whose context menu records its entries instead of appearing on screen, with its symbol
// lookup answered by DelayedSymbols. atShow and atClose hold the titles when the menu opened and
// when it went, and differ only if an entry was retitled in between. Set popups back to 0 before
// waiting for another menu, since waitForMenu is satisfied by any earlier one.
struct Panel {
    Panel()
    {
        // The symbol lookup reads EventLoop::mainLoop() at each request, so the loop must exist
        // before the first right click.
        EventLoop::initMainLoop();
        // The menu counts as open until this function returns. With openFor above 0 it runs the
        // main loop meanwhile, so an answer can arrive and change a title, which ends the wait
        // early; with 0 the menu closes at once and atClose equals atShow.
        menu()->setPopup([this](VazMenu* shown, float, float) {
            ++popups;
            atShow = IdeTest::menuTitles(shown);
            // The menu stays open while the test says so.
            if (openFor > 0)
                IdeTest::spinUntil([&] { return IdeTest::menuTitles(shown) != atShow; }, openFor);
            atClose = IdeTest::menuTitles(shown);
        });
        menu()->setSymbolLookup(symbols.lookup());
    }
    Menu* menu() { return editor.contextMenu(); }
    void open(const char* text) { editor.openText(k(text)); }
    // Clicks right behind the first occurrence of marker in the source: "    Butt" lands between
    // the fourth and fifth letters of Button. A marker that also occurs earlier in the text would
    // click there instead.
    void rightClickAfter(const std::string& marker)
    {
        const KString& text = editor.sourceDocument()->text();
        menu()->codeContextMenu(text.indexOf(k(marker)) + int(k(marker).length()), 10, 10);
    }
    // Runs the main loop until the menu has closed, or the time is up.
    void waitForMenu(int ms = 5000)
    {
        // A menu that waits for an answer pops up from within this loop, so the condition is seen
        // as met after the popup has returned and atClose is set.
        IdeTest::spinUntil([this] { return popups > 0; }, ms);
    }
    // Declared before editor and so destroyed after it, because the lookup given to the menu
    // points here.
    DelayedSymbols symbols;
    KivoCodeEditor editor;
    int popups = 0;
    int openFor = 0;
    std::string atShow;
    std::string atClose;
};

TEST(CodeEditorContextMenu, QualifiedTypeNames)
{
    Panel panel;
    panel.open("Item {\n    Model.Data { }\n    x: a.B.C\n    Text { }\n}\n");
    struct Case {
        const char* after;
        const char* name;
    } cases[] = {
        {"    Mod", "Model.Data"},
        {"    Model", "Model.Data"}, // at its end
        {"    Model.", "Model.Data"}, // before the second name
        {"    Text", "Text"},
        {"Item", "Item"},
        {"a.B", "B.C"}, // after an identifier and "."
        {"x", ""},
    };
    for (const Case& c : cases) {
        const KString& text = panel.editor.sourceDocument()->text();
        // The position asked is the one behind the marker, so "a.B" asks between B and the next
        // dot; the lower-case a stays out of the type name.
        const Menu::TypeName name =
            panel.menu()->qualifiedTypeNameAt(text.indexOf(k(c.after)) + int(k(c.after).length()));
        EXPECT_EQ(name.name.toStdString(), c.name) << c.after;
    }
}

TEST(CodeEditorContextMenu, EntriesForTheWordUnderTheCursor)
{
    Panel panel;
    panel.open("Item {\n    width: 1\n    height: 3.5\n    color: #FF0000\n    visible: true\n}\n");
    struct Case {
        const char* after;
        const char* menu;
    } cases[] = {
        {"width: ", "See help for \"Int\"|Cut(off),Copy(off),Paste(off)"},
        {"height: 3", "See help for \"Float\"|Cut(off),Copy(off),Paste(off)"},
        {"color: #F", "See help for \"Color\"|Cut(off),Copy(off),Paste(off)"},
        {"visible: tr", "See help for \"Bool\"|Cut(off),Copy(off),Paste(off)"},
        {"width:", "Cut(off),Copy(off),Paste(off)"},
    };
    // Literals are recognised from the text alone: the menu shows within the click, so popups is 1
    // without waiting, and the request count after the loop is still 0. Behind "width:" the cursor
    // touches no value, which leaves just the clipboard entries.
    for (const Case& c : cases) {
        panel.popups = 0;
        panel.rightClickAfter(c.after);
        EXPECT_EQ(panel.popups, 1) << c.after;
        EXPECT_EQ(panel.atShow, c.menu) << c.after;
    }
    EXPECT_EQ(panel.symbols.requests, 0);

    // A click inside a selection keeps it and offers the clipboard only.
    TextDocument* display = panel.editor.displayDocument();
    // The selection runs from 12 to 20, so the click at 16 falls inside it. With nothing folded or
    // inserted, positions are the same in both documents and one cursor serves for both.
    TextCursor selection = display->cursorForPosition(12);
    selection.movePosition(TextCursor::SetPosition, TextCursor::KeepAnchor, 20);
    display->setCursor(selection);
    panel.editor.sourceDocument()->setCursor(selection);
    panel.menu()->codeContextMenu(16, 10, 10);
    EXPECT_EQ(panel.atShow, "Cut,Copy,Paste(off)");
    EXPECT_TRUE(panel.editor.sourceDocument()->cursor().hasSelection());
}

TEST(CodeEditorContextMenu, TypeEntriesFromTheProjectsTypes)
{
    Panel panel;
    panel.open("Item {\n    Button { }\n    Card { }\n}\n");
    // With the path set, the menu can tell a definition in the open file from one in another file.
    panel.menu()->setFilePath(k("/p/App.kivo"));
    panel.symbols.info = {false, 0, k("Item"), k("/p/App.kivo"), 0, 4};
    // Gives three kinds of answer: Item is defined in the open file, in a span that contains the
    // click; Button is built in and has no file; any other name, here Card, has a file of its own.
    panel.menu()->setTypeLookup([](const KString& name, int, Menu::TypeInfo& info) {
        info.name = name;
        if (name == KString("Item")) {
            // The file's own definition.
            info.file = KString("/p/App.kivo");
            info.kind = 2;
            info.start = 0;
            info.length = 40;
        } else if (name == KString("Button")) {
            info.builtIn = true;
        } else {
            info.file = KString("/p/Card.kivo");
            info.kind = 2;
        }
        return true;
    });
    struct Case {
        const char* after;
        const char* menu;
    } cases[] = {
        {"    Butt", "See help for \"Button\"|Cut(off),Copy(off),Paste(off)"},
        {"    Card", "Go to element \"Card\"|Cut(off),Copy(off),Paste(off)"},
        // On its own definition: the symbol request instead.
        {"Ite", "Go to definition of \"Item\"|Cut(off),Copy(off),Paste(off)"},
    };
    for (const Case& c : cases) {
        panel.popups = 0;
        panel.rightClickAfter(c.after);
        panel.waitForMenu();
        // A prefix is compared because further entries, such as the events, can follow the
        // clipboard ones on a type name.
        EXPECT_EQ(panel.atShow.substr(0, std::string(c.menu).size()), c.menu) << c.after;
    }
}

TEST(CodeEditorContextMenu, SymbolAnswersBeforeAndAfterTheMenuShows)
{
    // In time: the menu shows resolved.
    {
        Panel panel;
        panel.open("Item {\n    width: size\n}\n");
        panel.symbols.delayMs = 0;
        panel.symbols.info = {false, 0, k("size"), k("/p/Other.kivo"), 3, 4};
        panel.rightClickAfter("si");
        // Even an immediate answer needs the main loop to run, so no menu has shown when the click
        // returns.
        EXPECT_EQ(panel.popups, 0);
        panel.waitForMenu();
        EXPECT_EQ(panel.atShow, "Go to definition of \"size\"|Cut(off),Copy(off),Paste(off)");
    }
    // Late: the open menu's entry is retitled.
    {
        Panel panel;
        panel.open("Item {\n    width: size\n}\n");
        // 600 ms is longer than the menu holds back before it shows unresolved, and the 10 seconds
        // of openFor leave time for the answer to come while it is open. The second value of info
        // changes the wording: 4 gives "declaration" here, where 0 gave "definition" above.
        panel.symbols.delayMs = 600;
        panel.symbols.info = {false, 4, k("size"), k("/p/Other.kivo"), 3, 4};
        panel.openFor = 10000;
        panel.rightClickAfter("si");
        panel.waitForMenu();
        EXPECT_EQ(panel.atShow, "Resolving symbol \"size\"...(off)|Cut(off),Copy(off),Paste(off)");
        EXPECT_EQ(panel.atClose, "Go to declaration of \"size\"|Cut(off),Copy(off),Paste(off)");
    }
    // Unknown, and the menu open.
    {
        Panel panel;
        panel.open("Item {\n    width: size\n}\n");
        // info keeps its default value here, which the menu takes as a symbol that was not found.
        panel.symbols.delayMs = 600;
        panel.openFor = 10000;
        panel.rightClickAfter("si");
        panel.waitForMenu();
        EXPECT_EQ(panel.atClose, "Unknown symbol(off)|Cut(off),Copy(off),Paste(off)");
    }
    // After the menu closed (and its record went): nothing happens.
    {
        Panel panel;
        panel.open("Item {\n    width: size\n}\n");
        // openFor is 0 in this panel, so the menu closes at once while the answer is still on its
        // way.
        panel.symbols.delayMs = 600;
        panel.symbols.info = {true, 0, k("size"), KString(), 0, 0};
        panel.rightClickAfter("si");
        panel.waitForMenu();
        EXPECT_EQ(panel.atShow, "Resolving symbol \"size\"...(off)|Cut(off),Copy(off),Paste(off)");
        // The condition is never met, so the loop runs for the full second, past the 600 ms delay.
        // A late answer that was wrongly let through would get its turn here and could show a
        // second menu.
        IdeTest::spinUntil([] { return false; }, 1000);
        EXPECT_EQ(panel.popups, 1);
    }
}

} // namespace

namespace {

// The microscope and browser as the back list sees them.
class Browser : public KivoCodeEditorBackList::Environment {
public:
    KivoCodeEditorBackList::Selection microscopeSelection() override { return {}; }
    void setMicroscopeSelection(const KivoCodeEditorBackList::Selection&) override { }
    // Records the path and reports success, so a test can see which file the menu chose.
    bool openFile(const FS::Path& path) override
    {
        opened = path.path().toStdString();
        return true;
    }
    void focusEditorStack() override { }
    std::string opened;
};

TEST(CodeEditorContextMenu, TheCompilerWinsWhenTheTypeLookupNamesAnotherFile)
{
    // The last build's record of the Card object in App.kivo: its type
    // compiled from /p/Card.kivo.
    const std::string app = "Item {\n    Card { }\n}\n";
    // Source 1 holds the same text as the editor, so the recorded positions apply to it. The root
    // compound comes from App.kivo and card from Card.kivo; the object ties them together,
    // standing in root at offset 11, where the name Card begins, with card as its type.
    auto data = std::make_shared<Helium::Debug::Data>(KString("build:test"));
    data->addSourceFile(1, k("/p/App.kivo"));
    data->setSourceText(1, k(app));
    data->addSourceFile(2, k("/p/Card.kivo"));
    Helium::Debug::Compound* card = data->newCompound();
    card->id = 2;
    card->fileId = 2;
    data->addCompound(card);
    Helium::Debug::Compound* root = data->newCompound();
    root->id = 1;
    root->fileId = 1;
    data->addCompound(root);
    Helium::Debug::Compound::Object* object = data->newObject(root, KString("card"), 0, 8, card);
    object->fileId = 1;
    object->offset = uint32_t(app.find("Card"));
    object->length = 9;
    object->typeNameLength = 4;

    Panel panel;
    Browser browser;
    panel.editor.backList()->setEnvironment(&browser);
    panel.editor.openText(k(app));
    panel.editor.buildChanged(data, {}, k("/p/App.kivo"));
    panel.menu()->setFilePath(k("/p/App.kivo"));
    struct Case {
        std::string lookup;
        bool message;
    } cases[] = {{"/p/Card.kivo", false}, {"/elsewhere/Card.kivo", true}};
    // Both rows must lead to the file the build recorded. The first lookup agrees with it and logs
    // nothing; the second names another folder, which costs a log line but does not change the
    // choice.
    for (const Case& c : cases) {
        Menu::TypeInfo info;
        info.name = k("Card");
        info.kind = 2;
        info.file = k(c.lookup);
        testing::internal::CaptureStderr();
        // One letter into Card, so the position lies inside the recorded type name of four
        // characters. The stderr capture encloses just this call, so other output cannot affect
        // the check.
        panel.menu()->goToSymbol(info, int(app.find("Card")) + 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(browser.opened, "/p/Card.kivo");
        EXPECT_EQ(err.find("Internal error: Type lookup and compiler disagree. Compiler wins.") != std::string::npos,
            c.message)
            << err;
    }
}

} // namespace

namespace {

// Scans the type registry for a class by name and returns null when there is none. Both
// registration calls run again on each use, so they have to stand repetition. An index may yield
// no class, hence the test before its name is read.
const MetaObject* classNamed(const char* name)
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    for (uint32_t i = 0; i < TypeRegistry::classCount(); ++i)
        if (TypeRegistry::classAt(i) && TypeRegistry::classAt(i)->name() == k(name))
            return TypeRegistry::classAt(i);
    return nullptr;
}

// The "Events" submenu on an object's type name: an item's signals, then the
// attached gesture's; a class without signals, or none known, disables it.
TEST(CodeEditorContextMenu, EventsOfTheObjectOnItsTypeName)
{
    Panel panel;
    panel.open("Item {\n    Rectangle { }\n    Plain { }\n    Unknown { }\n}\n");
    const MetaObject* rectangle = classNamed("Rectangle");
    ASSERT_TRUE(rectangle);
    // Plain gets the class of Object itself, which has no signals, and Unknown is rejected; both
    // must end with a disabled submenu, though by different ways.
    panel.menu()->setTypeLookup([rectangle](const KString& name, int, Menu::TypeInfo& info) {
        info.name = name;
        info.builtIn = true;
        if (name == k("Rectangle"))
            info.metaObject = rectangle;
        else if (name == k("Plain"))
            info.metaObject = Object::staticMetaObject();
        return name != k("Unknown");
    });
    struct Case {
        const char* after;
        const char* menu;
    } cases[] = {
        {"    Rect",
            "See help for \"Rectangle\"|Cut(off),Copy(off),Paste(off)|Events[preferredFocusDelegate,"
            "focusChangedEvent|Gesture.tapped,Gesture.longPressed]"},
        {"    Plain", "See help for \"Plain\"|Cut(off),Copy(off),Paste(off)|Events(off)[]"},
        // The unknown name's symbol request found nothing before the menu showed.
        {"    Unknown", "|Cut(off),Copy(off),Paste(off)|Events(off)[]"},
        // Off the type name: no submenu.
        {"    Rectangle {", "Cut(off),Copy(off),Paste(off)"},
    };
    // In the expected text the brackets hold the submenu and | stands for a separator, as between
    // the item's own signals and those of the gesture.
    for (const Case& c : cases) {
        panel.popups = 0;
        panel.rightClickAfter(c.after);
        panel.waitForMenu();
        EXPECT_EQ(panel.atShow, c.menu) << c.after;
    }

    // The last build's class of the object wins over the type lookup's.
    const std::string text = panel.editor.sourceDocument()->text().toStdString();
    auto data = std::make_shared<Helium::Debug::Data>(KString("build:test"));
    data->addSourceFile(1, k("/p/App.kivo"));
    data->setSourceText(1, k(text));
    Helium::Debug::Compound* root = data->newCompound();
    root->id = 1;
    root->fileId = 1;
    data->addCompound(root);
    // The record says Plain was built as a Rectangle, which contradicts the type lookup, so the
    // result shows which source was used. The span covers "Plain { }", nine characters, the first
    // five being the name.
    Helium::Debug::Compound::Object* plain = data->newObject(root, KString("plain"), 0, 8, rectangle);
    plain->fileId = 1;
    plain->offset = uint32_t(text.find("Plain"));
    plain->length = 9;
    plain->typeNameLength = 5;
    panel.editor.buildChanged(data, {}, k("/p/App.kivo"));
    const KivoDom::Object object = panel.editor.outline()->objectAt(int(text.find("Plain")), 1);
    EXPECT_EQ(panel.menu()->metaObjectForObject(object), rectangle);
    // After an edit the build's spans may name another object.
    panel.editor.sourceDocument()->cursorForPosition(0).insertText(k(" "));
    // The inserted space moves the name one to the right, hence the + 1. The text no longer
    // matches the build's, so the type lookup's class is used again.
    EXPECT_EQ(panel.menu()->metaObjectForObject(panel.editor.outline()->objectAt(int(text.find("Plain")) + 1, 1)),
        Object::staticMetaObject());
}

// An editor in code mode holding File, with a type lookup that answers from the registered
// built-in classes. In File the Rectangle has a tapped handler and the Text has none, which gives
// a handler to go to and an object to create one in.
struct Handlers {
    Handlers()
    {
        panel.editor.setMode(KivoCodeEditor::CodeMode);
        panel.open(File);
        panel.menu()->setTypeLookup([](const KString& name, int, Menu::TypeInfo& info) {
            info.name = name;
            info.builtIn = true;
            info.metaObject = classNamed(name.toStdString().c_str());
            return info.metaObject != nullptr;
        });
    }
    // Searches the current text for the first occurrence of the type name, so the result is still
    // right after an edit has moved the offsets.
    KivoDom::Object objectNamed(const char* type)
    {
        const KString& text = panel.editor.sourceDocument()->text();
        return panel.editor.outline()->objectAt(text.indexOf(k(type)), 1);
    }
    std::string text() const { return panel.editor.sourceDocument()->text().toStdString(); }
    // Nine characters are just enough for "width = 2", the first statement in the existing
    // handler.
    std::string afterCursor() const
    {
        TextDocument* source = panel.editor.sourceDocument();
        return source->text().mid(source->cursor().position(), 9).toStdString();
    }
    static constexpr const char* File = "Item {\n    Rectangle {\n        width: 4\n"
                                        "        on Gesture.tapped(point) {\n            width = 2\n        }\n"
                                        "    }\n    Text {\n        text: \"hi\"\n    }\n}\n";
    Panel panel;
};

// Choosing an event with a handler moves into its body; one without gets
// exactly one empty handler, as one undo step, with the cursor inside it.
TEST(CodeEditorContextMenu, EventsGoToOrCreateTheHandler)
{
    Handlers file;
    EXPECT_TRUE(file.panel.menu()->goToHandler(file.objectNamed("Rectangle"), k("Gesture.tapped")));
    EXPECT_EQ(file.text(), Handlers::File);
    EXPECT_EQ(file.afterCursor(), "width = 2");

    // A missing one, through the submenu's entry.
    const int steps = file.panel.editor.undoStack()->stepCount();
    // The menu is filled but not shown, so its action can be triggered directly. Rows may lack an
    // action, which the loop checks before reading a title.
    VazMenu events;
    file.panel.menu()->buildEventsMenu(&events, file.objectNamed("Text"));
    VazAction* longPressed = nullptr;
    for (const VazMenu::Row& row : events.rows())
        if (row.action && row.action->title() == k("Gesture.longPressed"))
            longPressed = row.action;
    ASSERT_TRUE(longPressed);
    longPressed->trigger();
    const std::string inserted = "Item {\n    Rectangle {\n        width: 4\n        on Gesture.tapped(point) {\n"
                                 "            width = 2\n        }\n    }\n    Text {\n        text: \"hi\"\n"
                                 "        on Gesture.longPressed(point) {}\n    }\n}\n";
    EXPECT_EQ(file.text(), inserted);
    EXPECT_EQ(file.panel.editor.undoStack()->stepCount(), steps + 1);
    EXPECT_EQ(file.afterCursor().substr(0, 1), "}");
    // Choosing it again moves there without a second one.
    file.panel.editor.sourceDocument()->setCursor(file.panel.editor.sourceDocument()->cursorForPosition(0));
    // The action was made before the handler existed, so it must look for one when triggered. The
    // cursor went to 0 first, so finding it at the brace proves that this trigger moved it.
    longPressed->trigger();
    EXPECT_EQ(file.text(), inserted);
    EXPECT_EQ(file.afterCursor().substr(0, 1), "}");
    // A single undo brings File back, so the second trigger left no step of its own.
    file.panel.editor.undoStack()->undo();
    EXPECT_EQ(file.text(), Handlers::File);

    // No such signal: nothing happens.
    EXPECT_FALSE(file.panel.menu()->goToHandler(file.objectNamed("Text"), k("noSuchSignal")));
    EXPECT_EQ(file.text(), Handlers::File);
}

} // namespace
