// The quick open over a compiled panel: project files in the walk's order
// with the fuzzy tier behind them, at most 20 entries, keys, a held search
// that a newer text overtakes, showing again, and the help mode's entries.
#include "ide/editor/kivo_quick_open.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "support/child_checks.h"
#include "support/ide_test_support.h"
#include "support/script_fixture.h"
#include "vm/interpreter/native_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using IdeTest::check;
using IdeTest::inChild;
using IdeTest::k;
using IdeTest::s;
using Kivo::I::CallSiteCache;

namespace {

// Stands in for the IDE around the panel. It knows one project, "p", rooted at the folder in
// project, and records openings as plain strings: "p:" plus the relative path for a file, "link:"
// plus the link for a help page. A test can then compare whole lists.
class Environment : public KivoQuickOpenEnvironment {
public:
    std::string project;
    std::vector<std::string> opened;
    std::vector<HelpResult> help;
    bool share = false;

    KString currentProjectId() override { return KString("p"); }
    KString currentProjectPath() override { return k(project); }
    bool currentProjectIsShare() override { return share; }
    bool hasProject(const KString& id) override { return id == KString("p"); }
    // The relative path as the text; folders "folder", files "file";
    // names starting with "gone" are not shown.
    std::pair<KString, KString> entryInfo(const KString&, const KString& path) override
    {
        const std::string p = s(path.toUtf8());
        const std::string name = std::filesystem::path(p).filename().string();
        if (name.rfind("gone", 0) == 0 || !std::filesystem::exists(p))
            return {};
        // Dropping project.size() + 1 characters takes off the root and its slash: under the root
        // "/t/x", the path "/t/x/pages/a" gives "pages/a". The path must therefore lie below the
        // project folder.
        return {k(p.substr(project.size() + 1)), KString(std::filesystem::is_directory(p) ? "folder" : "file")};
    }
    void openFile(const KString& id, const KString& path) override
    {
        opened.push_back(s(id) + ":" + s(path.toUtf8()).substr(project.size() + 1));
    }
    std::vector<HelpResult> searchHelp(const KString&) override { return help; }
    void openLink(const KString& link) override { opened.push_back("link:" + s(link)); }
};

// The compiled panel with a quick open over it. env is declared before open because members are
// destroyed in reverse order: the quick open, which is given &env, goes before the object it
// points to.
struct Quick {
    Environment env;
    Object* root = nullptr;
    Item* panel = nullptr;
    std::unique_ptr<KivoQuickOpen> open;

    Quick(int32_t mode, const std::string& project)
    {
        env.project = project;
        root = IdeTest::compileScriptFixture("quick_open");
        check(root != nullptr, "the panel compiles");
        CallSiteCache site;
        panel = Kivo::I::kivoRead<Item*>(site, root, "quickOpenOverlay");
        open = std::make_unique<KivoQuickOpen>(mode, panel, &env);
    }
    void type(const std::string& text)
    {
        CallSiteCache site;
        Kivo::I::kivoWrite(site, panel, "text", k(text));
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (const auto& entry : open->entries()) {
            CallSiteCache a;
            out.push_back(s(Kivo::I::kivoRead<KString>(a, entry.get(), "text").toUtf8()));
        }
        return out;
    }
    // Compares the count alone, for up to 10 seconds. A wait shows that a new search has ended
    // when n differs from the count already listed, as in the steps to 6, 1 and 2 in the first
    // test.
    bool waitFor(size_t n)
    {
        return IdeTest::spinUntil([&] { return open->entries().size() == n; }, 10000);
    }
    bool key(int32_t code)
    {
        CallSiteCache site;
        KeyEvent event;
        event.key = code;
        event.type = KeyEvent::Press;
        return open->filterKeyEvent(Kivo::I::kivoRead<Item*>(site, panel, "textEdit"), &event);
    }
};

} // namespace

TEST(QuickOpen, ListsProjectEntriesInWalkOrderThenFuzzyMatches)
{
    inChild([] {
        const std::string root = IdeTest::scratch("quick_open_panel");
        IdeTest::writeFile(root + "/App.kivo", "");
        IdeTest::writeFile(root + "/assets/a.png", "");
        IdeTest::writeFile(root + "/assets/gone.png", "");
        IdeTest::writeFile(root + "/mediaStore/clip.mp4", "");
        IdeTest::writeFile(root + "/pages/HomePage.kivo", "");
        IdeTest::writeFile(root + "/hmpg.txt", "");
        Quick q(KivoQuickOpen::ProjectFiles, root);
        q.type("a");
        // clip.mp4 is not among the six although its folder mediaStore has an a: the letter is
        // missing from the file's own name.
        check(q.waitFor(6), "six entries for a");
        check(q.texts() ==
                std::vector<std::string>{
                    "App.kivo", "assets", "mediaStore", "pages", "assets/a.png", "pages/HomePage.kivo"},
            "App.kivo before the folder assets, then inside it; rejected entries left out");
        CallSiteCache selectedSite;
        check(Kivo::I::kivoRead<bool>(selectedSite, q.open->entries()[0].get(), "selected"), "the first is selected");
        check(q.key(KeyEvent::Key_Up) && q.open->selection() == 5, "Up from the first wraps to the last");
        check(q.key(KeyEvent::Key_Down) && q.open->selection() == 0, "Down from the last wraps to the first");
        check(!q.key(KeyEvent::Key_Backtab), "Backtab is not consumed");
        q.type("store");
        check(q.waitFor(1) && q.texts() == std::vector<std::string>{"mediaStore"}, "a folder's own name matches");
        // "hmpg" stands literally in hmpg.txt. In HomePage its letters merely follow in order,
        // with others between them, so that file comes from the fuzzy tier.
        q.type("hmpg");
        check(q.waitFor(2) && q.texts() == std::vector<std::string>{"hmpg.txt", "pages/HomePage.kivo"},
            "HomePage.kivo after every substring hit");
        q.key(KeyEvent::Key_Down);
        check(q.key(KeyEvent::Key_Return), "Return is consumed");
        check(q.env.opened == std::vector<std::string>{"p:pages/HomePage.kivo"}, "Return opens the selection");
        check(!q.panel->visible(), "and hides the panel");

        // The drive's watcher keeps the index: files made or removed on disk
        // show in a search after its report, without show.
        auto searchUntil = [&](const std::function<bool()>& done) {
            // Tries again for about 30 seconds, since the watcher reports at no fixed time.
            // Clearing the text empties the list at once, so the 20 entries of an earlier round
            // cannot satisfy the wait, and it makes writing "item" a change of text again.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < end) {
                q.type("");
                q.type("item");
                if (IdeTest::spinUntil([&] { return q.open->entries().size() == 20 && done(); }, 2000))
                    return true;
            }
            return false;
        };
        // At most 20.
        for (int i = 0; i < 30; ++i)
            IdeTest::writeFile(root + "/many/item" + std::to_string(i) + ".kivo", "");
        check(searchUntil([] { return true; }), "at most 20 entries");
        IdeTest::writeFile(root + "/itemNew.kivo", "");
        // More than 20 names match, yet the new file is listed: it lies in the root and the walk
        // gives it before the folder many. Reading texts()[0] is allowed because the count was
        // compared with 20 first.
        check(searchUntil([&] { return q.texts()[0] == "itemNew.kivo"; }), "a new file is found");
        std::filesystem::remove(root + "/itemNew.kivo");
        check(searchUntil([&] { return q.texts()[0] != "itemNew.kivo"; }), "a removed file is not");
        q.open->show();
        check(q.waitFor(20) && q.texts()[0] == "many/item0.kivo", "show searches the text again");
        // A project opened from a share is never listed.
        int shown = 0;
        // The signal is counted because an empty list alone would not tell a search that found
        // nothing from one that has yet to bring its result.
        q.open->resultsShown.connect([&] { ++shown; });
        q.env.share = true;
        q.type("App");
        check(IdeTest::spinUntil([&] { return shown > 0; }, 10000) && q.open->entries().empty(),
            "a share project finds nothing");
        q.env.share = false;
        q.type("");
        check(q.open->entries().empty(), "an empty text clears at once");
        q.type("zzzz");
        // The list is already empty and "zzzz" leaves it so. With no change of count to wait for,
        // a fixed time lets the search end.
        IdeTest::spinFor(200);
        q.env.opened.clear();
        check(q.key(KeyEvent::Key_Return) && q.env.opened.empty() && !q.panel->visible(),
            "Return on an empty list hides the panel and opens nothing");
    });
}

TEST(QuickOpen, ANewerTextOvertakesAHeldSearch)
{
    inChild([] {
        const std::string root = IdeTest::scratch("quick_open_held");
        IdeTest::writeFile(root + "/Alpha.kivo", "");
        IdeTest::writeFile(root + "/Beta.kivo", "");
        Quick q(KivoQuickOpen::ProjectFiles, root);
        std::mutex mutex;
        std::condition_variable cv;
        bool held = false, release = false;
        // The hook stops the first search and lets later ones pass, as held is set by then. It has
        // to run on another thread than the typing, which would otherwise block here and could not
        // set release.
        q.open->setSearchHook([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (held)
                return;
            held = true;
            cv.notify_all();
            // The wait gives up the mutex while it sleeps, so the second search can lock it, see
            // held and return.
            cv.wait(lock, [&] { return release; });
        });
        q.type("a");
        {
            // The second text waits until the first search is inside the hook; typed earlier, it
            // might replace a search that had not begun.
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return held; });
        }
        q.type("al");
        {
            // Set under the mutex, so the change cannot fall between the waiter's test and its
            // sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        cv.notify_all();
        check(q.waitFor(1), "the newer text's result");
        // "a" matches both files, "al" just Alpha.kivo. The pause gives the released first search
        // time to bring its two entries, should they still get through.
        IdeTest::spinFor(200);
        check(q.texts() == std::vector<std::string>{"Alpha.kivo"}, "never the first text's results");
    });
}

TEST(QuickOpen, HelpModeShowsGuidesAndReferences)
{
    inChild([] {
        Quick q(KivoQuickOpen::HelpPages, IdeTest::scratch("quick_open_help"));
        // The first field decides the kind: 0 is expected as a guide, with "Guide: " before the
        // title, and 3 as a reference under its bare title.
        q.env.help = {{0, k("Layouts"), k("help:guide/layouts")}, {3, k("Rectangle"), k("help:ref/Rectangle")}};
        q.type("la");
        check(q.waitFor(2), "two help results");
        check(q.texts() == std::vector<std::string>{"Guide: Layouts", "Rectangle"}, "texts");
        CallSiteCache typeSite, typeSite2;
        check(s(Kivo::I::kivoRead<KString>(typeSite, q.open->entries()[0].get(), "type")) == "help_guide" &&
                s(Kivo::I::kivoRead<KString>(typeSite2, q.open->entries()[1].get(), "type")) == "help_reference",
            "types");
        q.key(KeyEvent::Key_Down);
        q.key(KeyEvent::Key_Tab);
        check(q.env.opened == std::vector<std::string>{"link:help:ref/Rectangle"}, "Tab opens the link");
    });
}
