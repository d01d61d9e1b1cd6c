/*
 * Lists the source migrations by build number and runs those newer than a project's recorded
 * build. Rows hold just the name of a command, which KivoForeach carries out over the project
 * folder. migrate and needsMigration apply the same test to the table, one to run the commands and
 * the other to ask whether any has work to do, while runMigration runs a given command without
 * consulting it. The version text at the end is separate state, empty until setVersionText is
 * called.
 */
#include "compiler/components/editor_files_hook.h"
#include "core/fs/path.h"
#include "ide/source/foreach.h"

#include <algorithm>

namespace KivoMigrations {

const std::vector<Migration>& migrationTable()
{
    static const std::vector<Migration> table = [] {
        struct Row {
            int32_t build;
            bool runFirst;
            const char* title;
            const char* command;
        };
        // Rows are run from top to bottom within a pass, so position matters as well as the build
        // number. The row with build 0 passes the row.build > build test just for a negative
        // build.
        static const Row rows[] = {
            {9564, false, "Remap 'grey' to 'gray'", "remapgreycolors"},
            {8487, false, "Remap Grid.spacing and Grid.distribution", "remapgridcompat"},
            {7561, false, "Remap Model.User to Model.Data", "remapmodeluser"},
            {7417, true, "Remap multiline string literals", "remapmultilinestrings"},
            {7068, false, "Remap state machine positions", "remapstatemachinepositions"},
            {6788, false, "Remap Gesture.ButtonTap to Gesture.Tap", "remapgesturebuttontap"},
            {6336, false, "Remove .kundo files", "removeundofiles"},
            {6332, false, "Remove .kcache files", "removecachefiles"},
            {6026, false, "Rename border.* properties to border*", "remapbordergroupproperty"},
            {5344, false, "Remap NavigationView to StackView", "remapnavigationview"},
            {5180, false, "Remap Easing curve names", "remapeasingnames"},
            {5156, false, "Remap anchor conditional position", "remapanchorconditionals"},
            {5124, false, "Remap DropShadow to Effect.DropShadow", "remapdropshadow"},
            {4852, false, "Remap GradientRectangle to Rectangle", "remapgradientrectangle"},
            {4743, false, "Rename Item.child() and Item.childCount()", "remapitemchild"},
            {4628, false, "Rename Gesture.Button to Gesture.ButtonTap", "remapgesturebutton"},
            {4439, false, "Rename ScrollArea to ScrollView", "remapscrollarea"},
            {4403, false, "Rename Apple.BlurPanel to Apple.BlurLayer", "remapappleblurpanel"},
            {4399, false, "Remap unscoped enum names", "remapunscopedenumnames"},
            {4231, false, "Remap legacy state machines", "remaplegacystatemachines"},
            {4219, false, "Remap reserved state names", "remapreservedstatenames"},
            {4207, false, "Remap hidden design files", "remapstatedesignfiles"},
            {4185, false, "Remap state easings", "remapstateeasings"},
            {0, false, "Remap SVG color names", "remapsvgcolors"},
        };
        std::vector<Migration> result;
        for (const Row& row : rows)
            result.push_back({row.build, row.runFirst, KString::fromUtf8(std::string(row.title)),
                KString::fromLiteral(row.command)});
        return result;
    }();
    return table;
}

int latestBuild()
{
    // Taking the maximum keeps the result independent of row order; an empty table would give 0.
    static const int latest = [] {
        int value = 0;
        for (const Migration& row : migrationTable())
            value = std::max(value, int(row.build));
        return value;
    }();
    return latest;
}

FS::Path projectForMigration(const FS::Path& project)
{
    // The path comes back unchanged; the call matters for the flush that happens before the caller
    // uses it.
    Helium::flushEditorFiles();
    return project;
}

KivoForeach::Result migrate(const FS::Path& project, int build)
{
    // The whole project, subfolders included: a page in a folder is as old
    // as the project record says.
    KivoForeach runner(project.path(), true);
    KivoForeach::Result result;
    // The first pass runs the runFirst rows and the second the rest. For build 7000, pass 0 runs
    // 7417, then pass 1 runs 9564, 8487, 7561 and 7068. A row equal to the project's build is not
    // run again.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Migration& row : migrationTable()) {
            if (row.runFirst != (pass == 0) || row.build <= build)
                continue;
            result.append(runner.runCommand(row.command));
        }
    }
    return result;
}

bool needsMigration(const FS::Path& project, int build)
{
    KivoForeach runner(project.path(), true);
    // One pass is enough, since the answer does not depend on the order of the rows.
    for (const Migration& row : migrationTable()) {
        if (row.build > build && runner.canRunCommand(row.command))
            return true;
    }
    return false;
}

KivoForeach::Result runMigration(const FS::Path& project, const KString& command)
{
    KivoForeach runner(project.path(), true);
    return runner.runCommand(command);
}

namespace {

KString& versionText()
{
    static KString text;
    return text;
}

} // namespace

void setVersionText(const KString& text)
{
    versionText() = text;
}

bool isReleaseVersion()
{
    const KString& text = versionText();
    // A version text that was never set counts as no release.
    return !text.isEmpty() && !(text == "internal");
}

} // namespace KivoMigrations
