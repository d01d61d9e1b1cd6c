// The quick switch over a compiled overlay: Option+Tab through the recent
// files of the current project, Shift to go back, release to open, the menu
// and Escape, the first use after a crash, and the project list.
#include "core/settings/ksettings.h"
#include "ide/editor/kivo_quick_switch.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "support/child_checks.h"
#include "support/ide_test_support.h"
#include "support/script_fixture.h"
#include "vm/interpreter/native_bridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using IdeTest::check;
using IdeTest::k;
using Kivo::I::CallSiteCache;

namespace {

// Texts read back from the stored list may be wide.
std::string s(const KString& text)
{
    return IdeTest::s(text.toUtf8());
}

// Each child keeps its preferences in a folder and domain of its own.
void inChild(const std::function<void()>& body)
{
    IdeTest::inChild(body, [] {
        setenv("XDG_CONFIG_HOME", IdeTest::scratch("quick_switch_config_" + std::to_string(getpid())).c_str(), 1);
        KSettings::setApplicationId(KString(("io.kivo.quick-switch-" + std::to_string(getpid())).c_str()));
    });
}

// The IDE as the switcher sees it, set through plain fields that a test may change between two
// calls. Openings are recorded as text, "p:/B.kivo" or "project r0", and are not reported back to
// the recent list.
class Environment : public KivoQuickSwitchEnvironment {
public:
    KString current = KString("p");
    std::vector<std::string> projects{"p", "q"};
    std::vector<std::string> gone; // paths whose files no longer exist
    std::vector<std::string> shares; // projects opened from a share
    std::vector<std::string> opened;
    // True is the state during Option+Tab, where the overlay stays up until commit(). With false a
    // choice opens at once.
    bool option = true;
    bool crashed = false;
    int icons = 0;

    KString currentProjectId() override { return current; }
    bool hasProject(const KString& id) override
    {
        return std::find(projects.begin(), projects.end(), s(id)) != projects.end();
    }
    bool projectIsShare(const KString& id) override
    {
        return std::find(shares.begin(), shares.end(), s(id)) != shares.end();
    }
    KString projectDisplayName(const KString& id) override { return k("Project " + s(id)); }
    std::vector<KString> projectIds() override
    {
        std::vector<KString> out;
        for (const std::string& p : projects)
            out.push_back(k(p));
        return out;
    }
    std::pair<KString, KString> entryInfo(const KString&, const KString& path) override
    {
        if (std::find(gone.begin(), gone.end(), s(path)) != gone.end())
            return {};
        return {path, KString("file")};
    }
    void openFile(const KString& id, const KString& path) override { opened.push_back(s(id) + ":" + s(path)); }
    void openProject(const KString& id) override { opened.push_back("project " + s(id)); }
    void setupProjectIcon(const KString&, Item*) override { ++icons; }
    bool mainWindowIsKey() override { return true; }
    bool optionKeyDown() override { return option; }
    bool crashedLastSession() override { return crashed; }
};

struct Switch {
    Environment env;
    Item* overlay = nullptr;
    std::unique_ptr<KivoQuickSwitch> sw;

    using Opened = std::vector<std::pair<std::string, std::string>>;
    // Takes the files oldest first: fileOpened puts each in front, so the last pair given is the
    // current file. The list is saved before the switcher is made, which then finds it in the
    // settings.
    explicit Switch(const Opened& opened)
    {
        Object* root = IdeTest::compileScriptFixture("quick_switch");
        check(root != nullptr, "the overlay compiles");
        CallSiteCache site;
        overlay = Kivo::I::kivoRead<Item*>(site, root, "quickSwitchOverlay");
        // The list as an earlier run stored it.
        QuickSwitchRecents stored;
        for (const auto& [id, path] : opened)
            stored.fileOpened(k(id), k(path));
        stored.save();
        sw = std::make_unique<KivoQuickSwitch>(overlay, &env);
    }
    // Puts the overlay's state into one string: the heading, a colon, then the entries' texts with
    // a star behind the selected one. One comparison thus covers the heading, the order and the
    // selection.
    std::string shown()
    {
        std::string out;
        CallSiteCache headingSite;
        out = s(Kivo::I::kivoRead<KString>(headingSite, overlay, "heading")) + ":";
        for (size_t i = 0; i < sw->entries().size(); ++i) {
            CallSiteCache textSite;
            out += " " + s(Kivo::I::kivoRead<KString>(textSite, sw->entries()[i].get(), "text"));
            if (int32_t(i) == sw->selection())
                out += "*";
        }
        return out;
    }
    std::string selected()
    {
        CallSiteCache textSite;
        // Without entries there is no text to read, so the selection must not be used as an index.
        return sw->entries().empty()
            ? std::string()
            : s(Kivo::I::kivoRead<KString>(textSite, sw->entries()[size_t(sw->selection())].get(), "text"));
    }
};

} // namespace

TEST(QuickSwitch, OptionTabWalksTheRecentFilesAndReleaseOpens)
{
    inChild([] {
        // Opened C, then B, then A: A is the current file, B the previous.
        Switch t(Switch::Opened{{"p", "/C.kivo"}, {"q", "/X.kivo"}, {"p", "/B.kivo"}, {"p", "/A.kivo"}});
        // The first use selects index 1, the previous file, so one press and release goes back to
        // B. X.kivo is not listed because it belongs to q while p is current.
        t.sw->previousFile();
        check(t.shown() == "Recent: /A.kivo /B.kivo* /C.kivo", "B selected: " + t.shown());
        t.sw->previousFile();
        check(t.selected() == "/C.kivo", "a second Tab selects C");
        t.sw->previousFile();
        check(t.selected() == "/A.kivo", "a third returns to A");
        // The fourth step goes from A, at index 0, to B again, which the release then opens.
        t.sw->previousFile();
        t.sw->commit(); // Option released
        check(t.env.opened == std::vector<std::string>{"p:/B.kivo"}, "release opens the selection");
        check(!t.overlay->visible(), "and hides the overlay");

        // The stub's openFile just records, so B has not moved to the front and the order is still
        // A, B, C. One step back from index 0 wraps to C at index 2.
        t.sw->nextFile();
        check(t.selected() == "/C.kivo", "Shift wraps from the first to the last");
        KeyEvent escape;
        escape.key = KeyEvent::Key_Escape;
        check(t.sw->filterKeyEvent(t.overlay, &escape), "Escape is consumed");
        // Option is still down when Escape closes the overlay, so its release comes afterwards.
        // That commit must find nothing to open, and opened keeps the one entry from before.
        t.sw->commit();
        check(t.env.opened.size() == 1 && !t.overlay->visible(), "Escape closes and opens nothing");

        t.env.option = false; // chosen from the menu with the mouse
        t.sw->previousFile();
        check(t.env.opened.back() == "p:/B.kivo" && !t.overlay->visible(), "the menu opens at once");

        // Files that no longer exist, and other projects, are left out.
        t.env.option = true;
        t.env.gone = {"/C.kivo"};
        t.sw->previousFile();
        check(t.shown() == "Recent: /A.kivo /B.kivo*", "a removed file is skipped: " + t.shown());
    });
}

TEST(QuickSwitch, SingleOrNoFileAndTheFirstUseAfterACrash)
{
    inChild([] {
        Switch one(Switch::Opened{{"p", "/A.kivo"}});
        one.sw->previousFile();
        check(one.selected() == "/A.kivo", "a single file stays selected");
        one.sw->commit();
        check(one.env.opened == std::vector<std::string>{"p:/A.kivo"}, "and opens again");

        // The recent list is not empty here, but its one entry belongs to q while p is current, so
        // the overlay does not even show.
        Switch none(Switch::Opened{{"q", "/X.kivo"}});
        none.sw->previousFile();
        check(!none.overlay->visible() && none.env.opened.empty(), "no file of the project: nothing");

        Switch crash(Switch::Opened{{"p", "/B.kivo"}, {"p", "/A.kivo"}});
        // Set after the switcher was made, so the flag has to be read at the first use and not in
        // the constructor. That use selects index 0 instead of 1.
        crash.env.crashed = true;
        crash.sw->previousFile();
        check(crash.selected() == "/A.kivo", "after a crash the first use keeps the most recent file");
        crash.sw->previousFile();
        check(crash.selected() == "/B.kivo", "the next Tab moves on");
    });
}

TEST(QuickSwitch, ProjectListNamesEachProjectOnce)
{
    inChild([] {
        std::vector<std::pair<std::string, std::string>> opened;
        // Counting down makes r0 the newest of these, and the two files of p then go in front. The
        // stored list has 14 entries: p twice, then r0 to r11.
        for (int i = 11; i >= 0; --i)
            opened.push_back({"r" + std::to_string(i), "/F.kivo"});
        opened.push_back({"p", "/A.kivo"});
        opened.push_back({"p", "/B.kivo"});
        Switch t(opened);
        t.env.projects = {"p", "q"};
        for (int i = 0; i < 12; ++i)
            t.env.projects.push_back("r" + std::to_string(i));
        // r3 keeps its stored entry but is no longer a project. p, r0 to r2 and r4 to r9 make the
        // ten names, so r10 and r11 fall outside the bound. q has no recent file and is not named.
        t.env.projects.erase(std::find(t.env.projects.begin(), t.env.projects.end(), "r3"));
        t.sw->previousProject();
        check(t.shown() ==
                "Recent Projects: Project p Project r0* Project r1 Project r2 Project r4 Project r5 Project r6 "
                "Project r7 Project r8 Project r9",
            "each project once, newest first, at most 10, removed ones skipped: " + t.shown());
        check(t.env.icons == 10, "each entry gets its project's icon");
        t.sw->commit();
        check(t.env.opened == std::vector<std::string>{"project r0"}, "the project opens");
        check(s(t.sw->lastFile(k("p"))) == "/B.kivo", "a project's last file");
        t.sw->projectsChanged();
        // The 14 entries lose the one of r3. Showing the list had merely passed over it.
        check(t.sw->recents().entries().size() == 13, "the removed project's entry goes");
        t.sw->pathRenamed(k("/B.kivo"), k("/Renamed.kivo"));
        check(s(t.sw->lastFile(k("p"))) == "/Renamed.kivo", "renames rewrite entries");
    });
}

// A share project's files are not looked up on a disk: the switcher names
// each by the project and its last file is the newest entry as it stands.
TEST(QuickSwitch, AShareProjectsFilesAreNotLookedUp)
{
    inChild([] {
        Switch t({{"p", "/A.kivo"}, {"p", "/B.kivo"}});
        t.env.shares = {"p"};
        // Both files count as gone, which would leave them out in a local project. Being listed
        // here shows that a share's entries do not depend on entryInfo. B was opened last, so the
        // second, selected entry is A.
        t.env.gone = {"/A.kivo", "/B.kivo"};
        t.sw->previousFile();
        check(t.shown() == "Recent: Project p Project p*", "listed by the project's name: " + t.shown());
        t.sw->commit();
        check(t.env.opened == std::vector<std::string>{"p:/A.kivo"}, "the selection opens");
        check(s(t.sw->lastFile(k("p"))) == "/B.kivo", "the last file without a test");
        // The same entries now belong to a local project, so its files are looked up; as both are
        // gone, no last file is left.
        t.env.shares.clear();
        check(t.sw->lastFile(k("p")).isEmpty(), "a local project's gone files are not its last");
    });
}
