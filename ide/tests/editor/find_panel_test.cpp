// The find panel over a compiled find bar: finding in the open file with
// counts and wrap-around, replacing in one undo step, regex mode, the keys
// of its fields, what closes the bar, the project search on its worker with
// its result list, and picked objects from a preview device.
#include "core/eventloop/event_loop.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_highlights.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/kivo_find_panel.h"
#include "ide/editor/picked_object_lookup.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/build_manager.h"
#include "ide/project/editing/project_source.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "support/child_checks.h"
#include "support/ide_test_support.h"
#include "support/pick_peer.h"
#include "support/script_fixture.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using IdeTest::check;
using IdeTest::inChild;
using IdeTest::k;
using IdeTest::s;
using IdeTest::same;
using Kivo::I::CallSiteCache;

namespace {

// The environment: one project folder, the code editor showing the file
// the browser opened, the deploy flags, and canned debug data or a build
// manager's.
class Environment : public KivoFindEnvironment {
public:
    // Set by Bar once the fixture is compiled. It stays null until then, and rootObject() hands it
    // out as it stands.
    Object* root = nullptr;
    KivoCodeEditor editor;
    std::string project;
    KString currentFile;
    bool share = false;
    // Starts with bit 2 set so a test can tell setting one bit from overwriting the word: opening
    // the bar gives 4 | 1 = 5, and closing it gives 4 again.
    int32_t flags = 4;
    int keyCalls = 0;
    // The build id that picks must carry while builds is null. A packet naming another one, such
    // as build-0, has to be ignored.
    KString lastBuild = KString("build-1");
    std::map<int, PickedObject> objects; // by key index
    const KivoBuildManager* builds = nullptr; // when set, picks name its last build
    // Records the keys in call order, so a test can tell how often the live inspector was pointed
    // at an object.
    std::vector<LiveObjectKey> microscope;

    Object* rootObject() override { return root; }
    KivoCodeEditor* codeEditor() override { return &editor; }
    KString editorFilePath() override { return currentFile; }
    KString currentProjectId() override { return KString("p"); }
    KString currentProjectPath() override { return k(project); }
    bool currentProjectIsShare() override { return share; }
    KString currentFilePath() override { return currentFile; }
    // Ignores the project id and reads straight from disk. A path that is not a regular file
    // returns false and leaves both the current file and the editor as they were.
    bool openFile(const KString&, const KString& path) override
    {
        const std::string file = s(path.toUtf8());
        if (!std::filesystem::is_regular_file(file))
            return false;
        // Set before openText, so whatever asks for the path while the text is being replaced
        // already gets the new file.
        currentFile = path;
        editor.openText(KString::fromUtf8(IdeTest::readFile(file)));
        return true;
    }
    // Does nothing, so an edit made in a test stays in the editor and the file on disk keeps its
    // old text.
    void flushEditorFiles() override { }
    bool mainWindowIsKey() override { return true; }
    bool simulatorWindowIsKey() override { return false; }
    void makeMainWindowKey() override { ++keyCalls; }
    int32_t deploySettingsFlags() override { return flags; }
    void setDeploySettingsFlags(int32_t value) override { flags = value; }
    bool isLastBuild(const KString& id) override
    {
        return builds ? LivePick::isLastBuild(builds, id) : id == lastBuild;
    }
    bool describePickedObject(const LiveObjectKey& key, PickedObject& object) override
    {
        if (builds)
            return LivePick::describeObject(builds, key, object);
        // The canned lookup goes by index alone and ignores the rest of the key, so indices must
        // be unique across compounds within a test. An unknown index returns false and leaves
        // object untouched.
        const auto it = objects.find(key.index);
        if (it == objects.end())
            return false;
        object = it->second;
        return true;
    }
    void setMicroscopeObject(const LiveObjectKey& key) override { microscope.push_back(key); }
};

// Drives a find panel the way the bar's own compiled code does: through properties, signals and
// key events. The panel keeps a pointer to env, so env is declared before it. Members are
// destroyed in reverse order, and the panel therefore goes first.
struct Bar {
    Environment env;
    std::unique_ptr<KivoFindPanel> panel;
    Object* bar = nullptr;
    // Packets the panel sent to the device, as text: the type, then the payload's words after the
    // first, separated by spaces.
    std::vector<std::string> packets;

    explicit Bar(const std::string& project)
    {
        env.project = project;
        env.root = IdeTest::compileScriptFixture("find_panel");
        check(env.root != nullptr, "the find bar compiles");
        static CallSiteCache barSite;
        bar = Kivo::I::kivoRead<Item*>(barSite, env.root, "findPanel");
        // The environment's root is filled in by now, so the panel gets the compiled bar whenever
        // it asks for rootObject().
        panel = std::make_unique<KivoFindPanel>(&env);
        panel->sendPacket.connect([this](const KCPacket& p) {
            const KString& payload = p.payload();
            std::string text = std::to_string(p.type());
            // Starts at byte 4 to leave out the payload's first word, and stops before a partial
            // word at the end. A 20-byte payload gives the words at 4, 8, 12 and 16, for example
            // "58 7 9 1 -1" with the type in front.
            for (int i = 4; i + 4 <= payload.length(); i += 4)
                text += " " + std::to_string(*reinterpret_cast<const int32_t*>(payload.constData() + i));
            packets.push_back(text);
        });
    }
    // Writes the text to disk before opening it, because openFile reads the file back. Repeated
    // loads reuse the same path, so a later one replaces the text of the earlier one.
    void load(const std::string& text, int cursor = 0)
    {
        const std::string path = env.project + "/Open.kivo";
        IdeTest::writeFile(path, text);
        env.openFile(KString(), k(path));
        // The cursor is placed after the file is opened, on the new text. It matters to tests that
        // open the bar next, as a search without a match returns there.
        TextCursor c(env.editor.sourceDocument(), cursor);
        env.editor.sourceDocument()->setCursor(c);
    }
    std::string text() const { return s(env.editor.sourceDocument()->text().toUtf8()); }
    // Sets a property of the bar itself. Tests read the counter right after this call, so the
    // search in the open file has to finish within it. The project search does not, and needs the
    // event loop to spin.
    void write(const char* name, const std::string& value)
    {
        CallSiteCache site;
        Kivo::I::kivoWrite(site, bar, name, k(value));
    }
    // Callers wrap text in std::string because of this overload: a bare literal is a pointer,
    // which C++ converts to bool in preference to building a std::string, so write("findText",
    // "ab") would land here with true.
    void write(const char* name, bool value)
    {
        CallSiteCache site;
        Kivo::I::kivoWrite(site, bar, name, value);
    }
    std::string read(const char* name)
    {
        CallSiteCache site;
        return s(Kivo::I::kivoRead<KString>(site, bar, name).toUtf8());
    }
    bool flag(const char* name)
    {
        CallSiteCache site;
        return Kivo::I::kivoRead<bool>(site, bar, name);
    }
    Item* field(const char* name)
    {
        CallSiteCache site;
        return Kivo::I::kivoRead<Item*>(site, bar, name);
    }
    // Sends a press and its release, as a real key does, on behalf of the named field. The result
    // is that of the press; what the filter says about the release is dropped.
    bool key(const char* fieldName, int32_t code, uint32_t modifiers = 0)
    {
        KeyEvent event;
        event.key = code;
        event.modifiers = modifiers;
        event.type = KeyEvent::Press;
        const bool taken = panel->filterKeyEvent(field(fieldName), &event);
        event.type = KeyEvent::Release;
        panel->filterKeyEvent(field(fieldName), &event);
        return taken;
    }
    void signal(const char* name)
    {
        CallSiteCache site;
        Kivo::I::kivoCall(site, bar, name);
    }
    // Gives one "name=count" string per list entry, in list order. The name comes from the
    // property asked for: "url" for project search results, "text" for picked objects, whose count
    // reads 0.
    std::vector<std::string> entries(const char* textName)
    {
        std::vector<std::string> out;
        for (const auto& item : panel->entries()) {
            CallSiteCache a, b;
            const std::string first = s(Kivo::I::kivoRead<KString>(a, item->entry.get(), textName).toUtf8());
            // The count is a number property read as float, so it is cut to int to print as "3"
            // and not "3.000000".
            const int n = int(Kivo::I::kivoRead<float>(b, item->entry.get(), "matches"));
            out.push_back(first + "=" + std::to_string(n));
        }
        return out;
    }
};

// A build manager building a project folder on a project drive, as the
// environment's does.
struct ProjectBuild : KivoProjectSource {
    // Both drives are held by raw pointer and given back with release() in the destructor, not
    // with delete.
    KivoIDEDrive* disk = new KivoIDEDrive();
    KivoProjectDrive* drive = nullptr;
    std::string folder;
    std::unique_ptr<KivoBuildManager> manager;

    explicit ProjectBuild(const std::string& folder) : folder(folder)
    {
        drive = new KivoProjectDrive(k("pick"), FS::Path(disk, k(folder)),
            KivoProjectDrive::CoreModule | KivoProjectDrive::AppleModule | KivoProjectDrive::MaterialModule);
        // The manager gets this object as its source and asks it for paths, which are built on
        // drive. The drive therefore has to exist before the manager does.
        manager = std::make_unique<KivoBuildManager>(nullptr, this);
        manager->openFileChanged();
    }
    ~ProjectBuild() override
    {
        // The manager goes first, explicitly: left to the member's own destructor it would outlive
        // the two release() calls below and could still ask for paths on a released drive. The
        // project drive sits on a path of the disk drive, so the disk goes last.
        manager.reset();
        drive->release();
        disk->release();
    }
    FS::Path currentProjectRoot() override { return FS::Path(drive, k(folder)); }
    // Lists the .kivo files directly in the folder, without going into subfolders.
    // project.kivometa does not match, since its last five characters are "ometa", and neither
    // does a file named just ".kivo".
    std::vector<FS::Path> componentFiles() override
    {
        std::vector<FS::Path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 5 && name.substr(name.size() - 5) == ".kivo")
                files.push_back(FS::Path(drive, k(folder + "/" + name)));
        }
        // directory_iterator gives no fixed order, so the paths are sorted to hand the manager the
        // same list on each run.
        std::sort(
            files.begin(), files.end(), [](const FS::Path& a, const FS::Path& b) { return s(a.path()) < s(b.path()); });
        return files;
    }
    // Always the main file, so the folder must hold an App.kivo.
    FS::Path currentFile() override { return FS::Path(drive, k(folder + "/App.kivo")); }
    bool built()
    {
        // Not building is also the state before a build has begun, so the debug data must be there
        // as well. Gives false when that has not happened within the limit.
        return IdeTest::spinUntil([this] { return !manager->isBuilding() && manager->debugData(); }, 60000);
    }
};

// An object without a meta object gives an empty name, which matches none of the type names the
// tests compare with.
std::string typeOf(const Helium::Debug::Compound::Object* object)
{
    const MetaObject* meta = object->leafMetaObject();
    return meta ? s(meta->name().toUtf8()) : std::string();
}

} // namespace

TEST(FindPanel, FindsInTheOpenFileWithCountsAndWrapAround)
{
    inChild([] {
        Bar t(IdeTest::scratch("find_panel_find"));
        t.load("xAbyab");
        t.panel->openFind(false);
        same(t.env.flags, 5, "opening sets bit 0 of the deploy flags, keeping the others");
        same(t.env.keyCalls, 0, "openFind(false) leaves the key window alone");
        // No capital, so case is ignored: the hits in xAbyab are at 1 and 4.
        t.write("findText", std::string("ab"));
        same(t.read("findCount"), std::string("1 of 2"), "ab in xAbyab");
        check(t.flag("matches"), "matches");
        same(t.panel->highlight().position, 1, "highlight at the first match");
        same(t.panel->highlight().mode, 2, "highlight mode while the bar is open");
        const auto& shown = t.env.editor.highlights()->findHighlight();
        // The highlight carries the text as the file spells it, "Ab", and not the "ab" that was
        // typed. The numbers are column 1 and mode 2.
        same(s(shown.text.toUtf8()) + " " + std::to_string(shown.column) + " " + std::to_string(shown.mode),
            std::string("Ab 1 2"), "the editor shows the highlight");
        t.panel->findNext(true);
        same(t.read("findCount"), std::string("2 of 2"), "next");
        // Nothing follows the hit at 4, so the search starts over and lands on the one at 1.
        t.panel->findNext(true);
        same(t.read("findCount"), std::string("1 of 2"), "next wraps to the first");
        t.panel->findPrevious(true);
        same(t.read("findCount"), std::string("2 of 2"), "previous wraps to the last");
        t.write("findText", std::string("Ab"));
        same(t.read("findCount"), std::string("1 of 1"), "a capital matches exactly");

        t.load("aaaa");
        t.panel->closeFind();
        same(t.env.flags, 4, "closing clears bit 0");
        same(t.panel->highlight().position, -1, "closing clears the highlight");
        same(t.env.editor.highlights()->findHighlight().line, -1, "in the editor too");
        t.panel->openFind(true);
        same(t.env.keyCalls, 1, "openFind(true) makes the main window key");
        t.write("findText", std::string("aa"));
        // The hits start at 0, 1 and 2. Replace all would take fewer, since its hits may not
        // overlap.
        same(t.read("findCount"), std::string("1 of 3"), "aa in aaaa counts overlapping hits");

        // No match: the cursor returns to where the bar opened.
        t.panel->closeFind();
        t.load("one two three", 4);
        // Opening the bar saves the cursor, here 4, as the place to return to.
        t.panel->openFind(false);
        t.write("findText", std::string("thr"));
        // "three" starts at 8 and three letters are matched, so the cursor sits at the selection's
        // end, 8 + 3 = 11.
        same(t.env.editor.sourceDocument()->cursor().position(), 11, "the match is selected");
        t.write("findText", std::string("a.b"));
        same(t.read("findCount"), std::string("0 of 0"), "a.b is literal");
        same(t.env.editor.sourceDocument()->cursor().position(), 4, "no match: back to the saved cursor");
        t.write("findText", std::string(""));
        // With nothing to search for the counter is blank, unlike the "0 of 0" of a search that
        // found nothing.
        same(t.read("findCount"), std::string(""), "empty text: empty counter");
    });
}

TEST(FindPanel, ReplacesInOneUndoStepAndKnowsWhatClosesTheBar)
{
    inChild([] {
        Bar t(IdeTest::scratch("find_panel_replace"));
        t.load("banana");
        t.panel->openFind(false);
        t.write("findText", std::string("a"));
        CallSiteCache replaceSite;
        // Written to the field directly, because write() reaches only properties of the bar. The
        // text stays in the field, so the replacements further down also put in "b".
        Kivo::I::kivoWrite(replaceSite, t.field("replaceEdit"), "text", k("b"));
        check(t.key("replaceEdit", KeyEvent::Key_Return), "Return in the replace field is consumed");
        same(t.text(), std::string("banana"), "Return in the replace field replaces nothing");
        t.signal("replaceAll");
        same(t.text(), std::string("bbnbnb"), "replace all");
        // The editor's text has just changed, which closes the bar when the user types. The panel
        // has to tell its own edits from those.
        check(t.panel->isFindMode(), "the panel's own edits keep the bar open");
        // A single undo must take back all three replacements, at 1, 3 and 5.
        t.env.editor.undoStack()->undo();
        same(t.text(), std::string("banana"), "one undo step");

        t.load("aaa");
        t.write("findText", std::string("aa"));
        t.signal("replaceAll");
        // The hit at 0 uses up the first two letters, so the one at 1 is skipped although the
        // counter includes it. The last "a" is left over, giving "ba".
        same(t.text(), std::string("ba"), "overlapping hits: left to right, none overlapping");

        t.load("abab");
        t.write("findText", std::string("ab"));
        t.signal("replaceOne");
        // The hit at 0 becomes "b", and the "ab" that is left now starts at 1.
        same(t.text(), std::string("bab"), "replace one");
        same(t.read("findCount"), std::string("1 of 1"), "the next match is shown");

        // A match inside a fold opens it.
        t.load("Item {\n    Column {\n        target: 1\n    }\n}\n");
        KivoCodeEditor& editor = t.env.editor;
        // Arrow 1 belongs to the Column block, which holds the word searched for next. Folding it
        // hides the word from the display document, while the source document keeps it.
        check(editor.activateFoldArrow(1, editor.foldArrows().at(1).serial), "the inner block folds");
        // Makes sure the fold really happened. Without this, the equality checked after the search
        // would hold even if the search had opened nothing.
        check(editor.displayDocument()->text() != editor.sourceDocument()->text(), "folded");
        t.write("findText", std::string("target"));
        same(t.read("findCount"), std::string("1 of 1"), "found inside the fold");
        check(editor.displayDocument()->text() == editor.sourceDocument()->text(), "the fold opened");

        // Tab moves to the replace field in replace mode, Backtab back.
        t.write("replaceMode", true);
        // This and the next check look at whether the key was taken, not at which field has the
        // focus afterwards.
        check(t.key("textEdit", KeyEvent::Key_Tab), "Tab is consumed");
        check(t.key("replaceEdit", KeyEvent::Key_Backtab), "Backtab is consumed");

        check(t.key("textEdit", KeyEvent::Key_Escape), "Escape is consumed");
        check(!t.panel->isFindMode(), "Escape closes");
        t.panel->openFind(false);
        // Called directly, standing for a change the user typed.
        t.panel->onEditorTextChanged();
        check(!t.panel->isFindMode(), "typing in the editor closes");
        t.panel->openFind(false);
        t.signal("cancel");
        check(!t.panel->isFindMode(), "cancel closes");
        check(!t.key("textEdit", KeyEvent::Key_A), "other keys pass");
    });
}

TEST(FindPanel, RegexModeReplacesGroupsAndReportsBadPatterns)
{
    inChild([] {
        Bar t(IdeTest::scratch("find_panel_regex"));
        t.load("width: 10\nheight: 20\n");
        t.panel->openFind(false);
        // The mode is switched before the pattern is written, so the pattern is never searched for
        // as literal text.
        t.write("regex", true);
        t.write("findText", std::string("(\\w+): (\\d+)"));
        same(t.read("findCount"), std::string("1 of 2"), "two matches");
        CallSiteCache replaceSite;
        Kivo::I::kivoWrite(replaceSite, t.field("replaceEdit"), "text", k("\\2: \\1"));
        t.signal("replaceAll");
        same(t.text(), std::string("10: width\n20: height\n"), "groups swapped");
        // Both lines were rewritten by the one replace all, so one undo must restore both.
        t.env.editor.undoStack()->undo();
        same(t.text(), std::string("width: 10\nheight: 20\n"), "one undo step");
        const char* bad[][2] = {
            {"(a)\\1", "Invalid escape sequence"}, {"(", "Missing )"}, {"a{1001}", "Invalid repetition size"}};
        for (const auto& c : bad) {
            // Each pattern is written over the one before, so the error shown has to change with
            // the text and not stay at the first one reported.
            t.write("findText", std::string(c[0]));
            same(t.read("findError"), std::string(c[1]), c[0]);
            same(t.read("findCount"), std::string("0 of 0"), std::string("nothing searched for ") + c[0]);
        }
        // The last bad pattern is still in the field at this point. The error must be gone once
        // the mode is literal and a plain text is in place.
        t.write("regex", false);
        t.write("findText", std::string("h"));
        same(t.read("findError"), std::string(""), "literal mode has no error");
    });
}

TEST(FindPanel, ProjectSearchFillsTheListAndNeverShowsStaleEntries)
{
    inChild([] {
        const std::string root = IdeTest::scratch("find_panel_project");
        // Three hits, as "hit" has no capital and so also matches "Hit".
        IdeTest::writeFile(root + "/App.kivo", "Item { hit: 1 // hit\n  Hit {} }\n");
        // This file and the two after it contain the word but must stay out of the list: two by
        // the ending of their names, the third by the __editor word it starts with.
        IdeTest::writeFile(root + "/App.states.kivo", "hit\n");
        IdeTest::writeFile(root + "/project.style.kivo", "hit\n");
        IdeTest::writeFile(root + "/Tool.kivo", "__editor Palette\nhit\n");
        IdeTest::writeFile(root + "/pages/Home.kivo", "Text { text: \"hit\" }\n");
        IdeTest::writeFile(root + "/pages/Other.kivo", "other\n");
        Bar t(root);
        // The open file has no hit, so both entries must come from the search through the project.
        // It also leaves the list without a selected entry, which the Up key below relies on.
        t.env.openFile(KString(), k(root + "/pages/Other.kivo"));
        t.panel->openFind(false);
        t.write("findText", std::string("hit"));
        // The results come from the worker, so the event loop has to run before they appear in the
        // list.
        check(IdeTest::spinUntil([&] { return t.panel->entries().size() == 2; }, 10000), "two files listed");
        // A file in the project folder shows as its bare name, "App", while one in a subfolder
        // keeps its path and ending.
        same(t.entries("url"), (std::vector<std::string>{"App=3", "pages/Home.kivo=1"}), "walk order, counts");

        // Up and Down with no selection activate the last and first entries.
        t.key("textEdit", KeyEvent::Key_Up);
        same(t.panel->selected(), 1, "Up from none: the last");
        same(s(t.env.currentFile), root + "/pages/Home.kivo", "the entry's file is open");
        check(t.panel->isFindMode(), "opening the entry's file keeps the bar open");
        same(t.read("findCount"), std::string("1 of 1"), "its first match is shown");
        // From entry 1, the last, Down goes to entry 0. That opens App.kivo, which the replacement
        // below then works on.
        t.key("textEdit", KeyEvent::Key_Down);
        same(t.panel->selected(), 0, "Down wraps to the first");
        // After a replace the open file's entry follows.
        CallSiteCache replaceSite;
        Kivo::I::kivoWrite(replaceSite, t.field("replaceEdit"), "text", k("x"));
        t.signal("replaceOne");
        // One of App's three hits became "x", so two remain.
        same(t.entries("url")[0], std::string("App=2"), "the open file's count follows");

        // A worker held between files: the text changes meanwhile, and the
        // old search's entries never show.
        std::mutex mutex;
        std::condition_variable cv;
        bool held = false, release = false;
        // The hook runs on the worker. The first call marks itself as held and blocks until
        // release is set; later calls see held and return at once, so no second search gets stuck.
        t.panel->setSearchHook([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (held)
                return;
            held = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
        t.write("findText", std::string("hi"));
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return held; });
        }
        // The hook is removed before the next text is written, so the new search runs freely while
        // the old one is still blocked.
        t.panel->setSearchHook({});
        t.write("findText", std::string("text"));
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex, so the worker cannot check the flag, miss the change and then
            // sleep through the notification.
            release = true;
        }
        cv.notify_all();
        // The old text "hi" is in both App.kivo and Home.kivo and would list two entries, while
        // "text" is in Home.kivo alone. One entry therefore tells the new search from the old.
        check(IdeTest::spinUntil([&] { return t.panel->entries().size() == 1; }, 10000), "the new search lists");
        // Gives the released worker time to deliver late results, which would show up in the check
        // below.
        IdeTest::spinFor(200);
        same(t.entries("url"), (std::vector<std::string>{"pages/Home.kivo=2"}), "no entry of the old text");

        t.panel->closeFind();
        check(t.panel->entries().empty(), "closing drops the list");
        t.env.share = true;
        t.panel->openFind(false);
        // The list is empty right after opening in any case, so the loop runs for a while first to
        // let a wrongly started search show itself.
        IdeTest::spinFor(200);
        check(t.panel->entries().empty(), "a share project is not searched");
        check(!t.panel->menuFindEnabled(), "the Find menu is disabled for a share project");
    });
}

TEST(FindPanel, PickedObjectsListHighlightAndOpen)
{
    inChild([] {
        const std::string root = IdeTest::scratch("find_panel_pick");
        IdeTest::writeFile(root + "/App.kivo", "Column {\n  Button { }\n}\n");
        IdeTest::writeFile(root + "/Button.kivo", "Rectangle {\n  Text { }\n}\n");
        Bar t(root);
        using P = KivoFindEnvironment::PickedObject;
        // text and button background in Button.kivo, the instance and the
        // column in App.kivo, in the device's order.
        t.env.objects[1] = P{k("Text"), k(root + "/Button.kivo"), 7, 15, 4, 2, 3, false};
        t.env.objects[2] = P{k("Rectangle"), k(root + "/Button.kivo"), 7, 0, 9, 1, 1, false};
        t.env.objects[3] = P{k("Button"), k(root + "/App.kivo"), 3, 11, 6, 2, 3, false};
        t.env.objects[4] = P{k("Column"), k(root + "/App.kivo"), 3, 0, 6, 1, 1, false};
        t.panel->openFind(false);
        // The payload is the build id, the number of objects, then three words per object:
        // compound, a second number that is 9 throughout, and the index.
        KCPacket pick(LivePick::PickedObjects);
        pick << KString("build-1") << int32_t(4);
        for (int i = 1; i <= 4; ++i)
            pick << int32_t(i < 3 ? 7 : 3) << int32_t(9) << int32_t(i);
        t.panel->onPacket(pick);
        // The compounds arrive as 7, 7, 3, 3, which makes two runs, and the first object of a run
        // names its entry.
        same(t.entries("text"), (std::vector<std::string>{"Text=0", "Button=0"}), "one entry per run of a compound");
        CallSiteCache locationSite;
        // "Button" here is the declaring file without its ending, not the object's type, which is
        // Text.
        same(s(Kivo::I::kivoRead<KString>(locationSite, t.panel->entries()[0]->entry.get(), "location")),
            std::string("Button:2:3"), "location");
        CallSiteCache modeSite;
        same(int(Kivo::I::kivoRead<float>(modeSite, t.bar, "mode")), 1, "the list shows picked objects");

        // Moving from one entry to the next: un-highlight, then highlight.
        CallSiteCache enteredA, enteredB, enteredC;
        Kivo::I::kivoWrite(enteredA, t.panel->entries()[0]->entry.get(), "mouseEntered", true);
        Kivo::I::kivoWrite(enteredB, t.panel->entries()[1]->entry.get(), "mouseEntered", true);
        Kivo::I::kivoWrite(enteredC, t.panel->entries()[0]->entry.get(), "mouseEntered", false);
        // The last word is -1 to highlight and 0 to remove it. Entering entry 1 first clears entry
        // 0, then marks its own object. The late leave event of entry 0 sends nothing, as that
        // entry is no longer the highlighted one.
        same(t.packets, (std::vector<std::string>{"58 7 9 1 -1", "58 7 9 1 0", "58 3 9 3 -1"}), "highlights");

        t.panel->activateEntry(1);
        same(s(t.env.currentFile), root + "/App.kivo", "activating opens the declaring file");
        same(t.panel->highlight().position, 11, "its head is highlighted");
        same(t.panel->highlight().length, 6, "");
        // Moving the mouse over entries did not reach the inspector; the one call comes from
        // activating the entry.
        same(int(t.env.microscope.size()), 1, "the live inspector shows it");

        // Another build's pick is ignored.
        KCPacket other(LivePick::PickedObjects);
        // Compound 3 and index 4 are known here, so the build id is the one reason to ignore this
        // packet.
        other << KString("build-0") << int32_t(1) << int32_t(3) << int32_t(9) << int32_t(4);
        t.panel->onPacket(other);
        same(int(t.panel->entries().size()), 2, "another build id is ignored");
        t.panel->closeFind();
        // Entry 1 was still under the mouse, so its object is the one whose highlight is taken
        // off.
        same(t.packets.back(), std::string("58 3 9 3 0"), "clearing the list removes the device highlight");
    });
}

// Packet 15 from the device opens the bar without making the main window
// key, and closes it; a packet cut before its word changes nothing.
TEST(FindPanel, TheDeviceOpensAndClosesTheBar)
{
    inChild([] {
        Bar t(IdeTest::scratch("find_panel_device"));
        t.load("abc");
        KCPacket open(LivePick::PickFindMode);
        open << true;
        t.panel->onPacket(open);
        check(t.panel->isFindMode(), "true opens the bar");
        same(t.env.keyCalls, 0, "without taking the key window");
        same(t.env.flags & 1, 1, "bit 0 of the flags is set");
        // The payload is empty. Reading the missing word as false would close the bar, which the
        // next check rules out.
        t.panel->onPacket(KCPacket(LivePick::PickFindMode));
        check(t.panel->isFindMode(), "a packet without its word is ignored");
        KCPacket close(LivePick::PickFindMode);
        close << false;
        t.panel->onPacket(close);
        check(!t.panel->isFindMode(), "false closes it");
        same(t.env.flags & 1, 0, "and clears bit 0");
    });
}

// A pick against a real build of a two-file project, sent by the device
// peer: the text and the background declared in the button's file, the
// button instance and the root declared in the main file give two entries,
// each naming its type (the instance its component's) and where it is
// declared; activating one highlights
// the head of its declaration. Unknown compounds and indices are skipped.
TEST(FindPanel, PicksNameTheirDeclarationsInTheLastBuild)
{
    inChild([] {
        IdeTest::useFixtureSourceRoot();
        EventLoop::initMainLoop();
        const std::string root = IdeTest::scratch("find_panel_build_pick");
        IdeTest::writeFile(root + "/App.kivo", "Item {\n    Button { }\n}\n");
        IdeTest::writeFile(root + "/Button.kivo", "Item {\n    Rectangle { }\n    Text { }\n}\n");
        IdeTest::writeFile(root + "/project.kivometa", "Project {\n    main: \"App.kivo\"\n}\n");
        Bar t(root);
        ProjectBuild build(root);
        check(build.built(), "the project builds");
        // Held for the rest of the test, because the compound and object pointers taken below
        // point into this data.
        const std::shared_ptr<Helium::Debug::Data> data = build.manager->debugData();
        // A failed check does not leave the test body, so the pointer is tested again before it is
        // used.
        if (!data)
            return;
        t.env.builds = build.manager.get();

        // The keys as the device numbers them: the main file's compound and
        // running indices through the button's nested compound.
        const Helium::Debug::Compound* app = nullptr;
        for (const auto& [id, compound] : data->compounds()) {
            const Helium::Debug::SourceFile* file = compound->sourceFile();
            // A path match alone is not enough: the compound must also be flagged as the unit for
            // the whole file.
            if (file && s(file->path.toUtf8()) == root + "/App.kivo" &&
                (compound->flags & Helium::Debug::Compound::FileUnit))
                app = compound;
        }
        check(app != nullptr, "the main file's compound");
        if (!app)
            return;
        // -1 means not found, and the check after the loop catches an index that was never filled
        // in.
        int rootIndex = -1, instance = -1, background = -1, text = -1;
        for (const Helium::Debug::Compound::Object* object : app->objects) {
            if (!object->nested) {
                rootIndex = object->index;
                continue;
            }
            instance = object->index;
            for (const Helium::Debug::Compound::Object* inner : object->nested->objects) {
                // Inner indices count from the start of the nested compound, so the instance's own
                // index is added to get the running index in the main file. With the instance at 1
                // and an inner index of 2, the key would carry 3.
                if (typeOf(inner) == "Rectangle")
                    background = object->index + inner->index;
                if (typeOf(inner) == "Text")
                    text = object->index + inner->index;
            }
        }
        check(rootIndex >= 0 && instance >= 0 && background >= 0 && text >= 0, "the objects' indices");
        // All keys name the main file's compound, even for objects declared in Button.kivo. The
        // panel has to find the declaring file from the index.
        auto key = [&](int index) { return std::to_string(app->id) + ",5," + std::to_string(index); };
        const std::string id = s(data->name());
        t.panel->openFind(false);
        t.panel->onPacket(IdeTest::packetFromHex(LivePick::PickedObjects,
            IdeTest::pickPeer("pick " + id + " 6 " + key(text) + " " + key(background) + " 99999,5,0 " + key(instance) +
                " " + key(100000) + " " + key(rootIndex))));
        std::vector<std::string> listed;
        for (const auto& item : t.panel->entries()) {
            CallSiteCache textSite, locationSite;
            listed.push_back(s(Kivo::I::kivoRead<KString>(textSite, item->entry.get(), "text").toUtf8()) + " " +
                s(Kivo::I::kivoRead<KString>(locationSite, item->entry.get(), "location").toUtf8()));
        }
        same(listed, (std::vector<std::string>{"Text Button:3:5", "Button App:2:5"}),
            "one entry per declaring compound, with its type and declaration");

        t.panel->activateEntry(1);
        same(s(t.env.currentFile.toUtf8()), root + "/App.kivo", "the instance opens the main file");
        // The first line takes 7 characters with its newline and the indent 4, so Button starts at
        // 11.
        same(t.panel->highlight().position, 11, "at the instance's head");
        same(t.panel->highlight().length, 6, "the written type name");
        t.panel->activateEntry(0);
        same(s(t.env.currentFile.toUtf8()), root + "/Button.kivo", "the text opens the button's file");
        same(t.panel->highlight().position, 29, "");
        same(t.panel->highlight().length, 4, "");

        // A pick of the build before is ignored.
        t.panel->onPacket(
            IdeTest::packetFromHex(LivePick::PickedObjects, IdeTest::pickPeer("pick build:0 1 " + key(rootIndex))));
        same(int(t.panel->entries().size()), 2, "another build's pick is ignored");
    });
}
