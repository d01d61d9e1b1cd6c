/*
 * Holds the table of command-line options and answers questions about it. A caller finds the row
 * for a word with findOption, checks the number of words with wordsFit and asks isBuilt whether
 * the row can be used. A tool row carries the function that does the work; a setting row carries
 * one of the setters here, which copies its words into the StartupState. The setters index their
 * words unchecked, with the option as word 0, so the count must have been checked first; false
 * from a setter means it refused the words.
 */
#include "app/option_table.h"

#include "app/tools.h"
#include "core/share/share_id.h"

#include <cstdlib>

namespace Kivo {

namespace {

// Writes the same field as setExamples and setVisualTests, so when several of these options are
// given, the setter called last decides the profile.
bool setProfile(const std::vector<KString>& words, StartupState& state)
{
    state.profileSuffix = KString::fromLiteral("darove-") + words[1];
    return true;
}

// Selects a profile of its own and turns on the debug features as well, so "-debugfeatures" is not
// needed beside it.
bool setExamples(const std::vector<KString>&, StartupState& state)
{
    state.profileSuffix = KString::fromLiteral("darove-examples");
    state.examples = true;
    state.debugFeatures = true;
    return true;
}

bool setNewProject(const std::vector<KString>& words, StartupState& state)
{
    state.newProjectPath = words[1];
    return true;
}

bool setOpen(const std::vector<KString>& words, StartupState& state)
{
    state.openTarget = words[1];
    return true;
}

// Shares openTarget with setOpen, but also marks the target as a download. A refused link leaves
// the state untouched.
bool setOpenShare(const std::vector<KString>& words, StartupState& state)
{
    // Only a share link (a bare id does not count).
    if (!isShareUrl(words[1], false))
        return false;
    state.openTarget = words[1];
    state.openAsDownload = true;
    return true;
}

// Besides storing the folder, this turns the watchdog off for the run; no other setter here
// touches it.
bool setDocumentationExport(const std::vector<KString>& words, StartupState& state)
{
    state.documentationExportFolder = words[1];
    state.watchdogEnabled = false;
    return true;
}

bool setVisualTests(const std::vector<KString>&, StartupState& state)
{
    state.profileSuffix = KString::fromLiteral("darove-vtest");
    state.visualTests = true;
    return true;
}

bool setDebugFeatures(const std::vector<KString>&, StartupState& state)
{
    state.debugFeatures = true;
    return true;
}

// Accepts the word and changes nothing. The "-ignore" and "-psn" rows need a real function because
// isBuilt treats a setting row without one as not built.
bool ignoreWord(const std::vector<KString>&, StartupState&)
{
    return true;
}

bool setStartupTiming(const std::vector<KString>&, StartupState& state)
{
    state.startupTiming = true;
    return true;
}

bool setThemeFile(const std::vector<KString>& words, StartupState& state)
{
    state.themeFile = words[1];
    return true;
}

// Stores 1 for "mac" and 2 for "win". Other words are refused and leave the style as it was.
bool setDesktopStyle(const std::vector<KString>& words, StartupState& state)
{
    if (words[1] == "mac")
        state.desktopStyle = 1;
    else if (words[1] == "win")
        state.desktopStyle = 2;
    else
        return false;
    return true;
}

// The word names the folder that contains "doc", not the documentation folder itself: "/opt/kivo"
// is stored as "/opt/kivo/doc".
bool setDocumentationRoot(const std::vector<KString>& words, StartupState& state)
{
    state.documentationRoot = words[1] + KString::fromLiteral("/doc");
    return true;
}

// Takes a name and a descriptor number. The number is checked in full before the first field is
// set, so refused words do not leave a half-filled agent state.
bool setAgent(const std::vector<KString>& words, StartupState& state)
{
    const std::string digits = words[2].toStdString();
    char* end = nullptr;
    const long descriptor = std::strtol(digits.c_str(), &end, 10);
    // Text after the number is refused, as in "12a", where end stops at the "a". Empty text needs
    // its own test, because strtol then leaves end at the terminator and returns 0, which would
    // look like descriptor 0. The shift binds tighter than the comparison, so the upper limit is
    // 1048576, itself allowed; a number too large for a long comes back as the largest one and
    // fails here too.
    if (digits.empty() || *end != '\0' || descriptor < 0 || descriptor > 1 << 20)
        return false;
    state.agent = true;
    state.agentName = words[1];
    state.agentDescriptor = int(descriptor);
    return true;
}

bool setPlayPath(const std::vector<KString>& words, StartupState& state)
{
    state.playPath = words[1];
    return true;
}

using K = OptionKind;
// Short forms for the usage column of the rows below. The two numbers after a row's kind are its
// fewest and most words, with -1 for no upper limit, and the flag after them asks for an odd
// count; wordsFit applies all three.
constexpr UsageKind F = UsageKind::Full;
constexpr UsageKind S = UsageKind::Short;

// The words of each row count the option itself. A setting row with a
// "missing" text is not built (its words are still checked): what it
// prepares waits for that piece; "-psn" and "-ignore" do nothing and work
// everywhere.
const std::vector<OptionRow> kOptions = {
    {"-help", "help", K::Tool, 1, 1, false, S, false, "-help", toolHelp, nullptr, nullptr},
    {"-vg", "vector-graph test", K::Tool, 1, 1, false, F, false, "-vg", nullptr, nullptr, "the vector-graph window"},
    {"-vmmap", "memory map report", K::Tool, 2, 2, false, F, false, "-vmmap <process id>", nullptr, nullptr,
        "the debug report upload"},
    {"-profile", "profile", K::Setting, 2, 2, false, F, false, "-profile <name>", nullptr, setProfile, nullptr},
    {"-examples", "examples", K::Setting, 1, 1, false, F, false, "-examples", nullptr, setExamples,
        "the project browser's example projects"},
    {"-version", "version", K::Tool, 1, -1, false, F, true, "-version", toolVersion, nullptr, nullptr},
    {"-new", "new project", K::Setting, 2, 2, false, F, false, "-new <folder>", nullptr, setNewProject, nullptr},
    {"-open", "open", K::Setting, 2, 2, false, F, false, "-open <share link or folder>", nullptr, setOpen, nullptr},
    {"-openshare", "open share", K::Setting, 2, 2, false, F, false, "-openshare <share link>", nullptr, setOpenShare,
        nullptr},
    {"-openglversion", "OpenGL report", K::Tool, 1, 1, false, F, true, "-openglversion", toolOpenGLVersion, nullptr,
        nullptr},
    {"-foreach", "project migration", K::Tool, 3, 3, false, F, false, "-foreach <project folder> <command>",
        toolForeach, nullptr, nullptr},
    {"-buildbundle", "bundle build", K::Tool, 1, 2, false, F, false, "-buildbundle [obj | <version suffix>]",
        toolBuildBundle, nullptr, nullptr},
    {"-stampbundle", "release stamp", K::Tool, 2, 2, false, F, false, "-stampbundle <bundle file>", toolStampBundle,
        nullptr, nullptr},
    {"-dumpdocs", "documentation dump", K::Tool, 1, -1, false, F, false, "-dumpdocs [kinds]", nullptr, nullptr,
        "the help engine"},
    {"-reset", "reset", K::Tool, 1, 1, false, F, false, "-reset", nullptr, nullptr, "the environment's reset"},
    {"-linkversion", "link version", K::Tool, 3, 3, false, F, false, "-linkversion <pack file> <version>",
        toolLinkVersion, nullptr, nullptr},
    {"-skintemplate", "skin template", K::Tool, 1, 1, false, F, false, "-skintemplate", nullptr, nullptr,
        "the simulator's device table"},
    {"-exportdocs", "documentation export", K::Setting, 2, 2, false, F, false, "-exportdocs <folder>", nullptr,
        setDocumentationExport, "the help engine"},
    {"-visualtests", "visual tests", K::Setting, 1, 1, false, F, false, "-visualtests", nullptr, setVisualTests,
        nullptr},
    {"-vibrancy", "vibrancy calibration", K::Tool, 3, 3, false, F, false, "-vibrancy <screenshot folder> <output name>",
        toolVibrancy, nullptr, nullptr},
    {"-listpack", "pack listing", K::Tool, 2, 3, false, F, false, "-listpack [-la] <pack file>", toolListPack, nullptr,
        nullptr},
    {"-pack", "pack", K::Tool, 3, 4, false, F, false, "-pack <output> <project folder> [prefix]", toolPack, nullptr,
        nullptr},
    {"-webpack", "web pack", K::Tool, 3, 4, false, F, false, "-webpack <output> <project folder> [prefix]", toolWebPack,
        nullptr, nullptr},
    {"-fullpack", "full pack", K::Tool, 3, 3, false, F, false, "-fullpack <output> <project folder>", toolFullPack,
        nullptr, nullptr},
    {"-exportpack", "pack export", K::Tool, 3, -1, true, S, true,
        "-exportpack <kivo.fs file> [-exclude <regex>] <directory/main file>", toolExportPack, nullptr, nullptr},
    {"-extractpack", "pack extraction", K::Tool, 3, 3, false, F, false, "-extractpack <pack file> <output folder>",
        toolExtractPack, nullptr, nullptr},
    {"-debugfeatures", "debug features", K::Setting, 1, 1, false, F, false, "-debugfeatures", nullptr, setDebugFeatures,
        nullptr},
    {"-ignore", "ignored", K::Setting, 1, 1, false, F, false, "-ignore", nullptr, ignoreWord, nullptr},
    {"-startuptime", "start-up timing", K::Setting, 1, 1, false, F, false, "-startuptime", nullptr, setStartupTiming,
        nullptr},
    {"-formatnumber", "number format", K::Tool, 3, 3, false, F, false, "-formatnumber <number> <pattern>",
        toolFormatNumber, nullptr, nullptr},
    {"-themefile", "theme file", K::Setting, 2, 2, false, F, false, "-themefile <file>", nullptr, setThemeFile,
        nullptr},
    {"-solvecolor", "colour solve", K::Tool, 5, -1, true, F, false,
        "-solvecolor <result> <background> <result> <background> ...", toolSolveColor, nullptr, nullptr},
    {"-checkhelp", "help check", K::Tool, 1, 1, false, F, false, "-checkhelp", nullptr, nullptr,
        "the help data builder"},
    {"-desktopstyle", "desktop look", K::Setting, 2, 2, false, F, false, "-desktopstyle mac|win", nullptr,
        setDesktopStyle, nullptr},
    {"-docroot", "documentation root", K::Setting, 2, 2, false, F, false, "-docroot <folder>", nullptr,
        setDocumentationRoot, nullptr},
    {"-simulator_agent", "simulator agent", K::Setting, 3, 3, false, S, false, "-simulator_agent <name> <descriptor>",
        nullptr, setAgent, nullptr},
    {"-spritesheet", "sprite sheet", K::Tool, 3, -1, false, F, false, "-spritesheet <output> <image> ...",
        toolSpriteSheet, nullptr, nullptr},
    {"-imgscale", "image scaling", K::Tool, 4, -1, false, F, false,
        "-imgscale <output> <input> <factor>x|<width>w|<height>h|round [quant] [crush] [noround]", toolImageScale,
        nullptr, nullptr},
    {"-poster", "poster", K::Tool, 4, -1, false, F, false, "-poster <output> <screenshot> <colour>", toolPoster,
        nullptr, nullptr},
    {"-compile", "compile check", K::Tool, 2, -1, false, F, false, "-compile <main file>", toolCompile, nullptr,
        nullptr},
    {"-psn", "process serial number", K::Setting, 1, 1, false, F, false, "-psn...", nullptr, ignoreWord, nullptr},
    {"-run", "play", K::Setting, 2, 2, false, F, false, "-run <pack file or project file>", nullptr, setPlayPath,
        nullptr},
    {"-makeico", "icon file", K::Tool, 3, -1, false, F, false, "-makeico <output> <image> ...", toolMakeIco, nullptr,
        nullptr},
    {"-makecur", "cursor file", K::Tool, 3, -1, false, F, false, "-makecur <output> <image> ...", toolMakeCur, nullptr,
        nullptr},
    {"-makepdfcur", "cursor from PDF", K::Tool, 5, 5, false, F, false,
        "-makepdfcur <output> <pdf file> <hotspot x> <hotspot y>", toolMakePdfCur, nullptr, nullptr},
};

} // namespace

// The table is constant and lives until the program ends, so references and pointers to its rows
// stay good. It is filled during static initialisation, so the static initialisers of other source
// files must not call this.
const std::vector<OptionRow>& optionTable()
{
    return kOptions;
}

// A setting row needs both a setter and an empty "missing" column: "-examples" has a setter but
// names a missing piece, so it does not count as built.
bool isBuilt(const OptionRow& row)
{
    // Setting rows prepare a start-up; those that name a missing piece wait for it.
    if (row.kind == OptionKind::Setting)
        return row.setting && !row.missing;
    // For a tool the function alone decides; the "missing" text plays no part in the answer.
    return row.tool != nullptr;
}

// Words must match a row's text in full, so "-openshare" does not stop at the "-open" row. The
// exception is "-psn", which matches by its beginning because the number is attached to it, as in
// "-psn_0_123". The result is null for an unknown word and otherwise points into the table, so the
// caller must not free it.
const OptionRow* findOption(const KString& word)
{
    for (const OptionRow& row : kOptions) {
        const KString text = KString::fromLiteral(row.text);
        if (text == "-psn" ? word.startsWith(text) : word == text)
            return &row;
    }
    return nullptr;
}

// The count includes the option itself. An odd count therefore means complete pairs after the
// option: "-solvecolor" with two pairs has 5 words and fits, while 6 words leave a colour without
// its partner and do not.
bool wordsFit(const OptionRow& row, int count)
{
    if (count < row.minWords)
        return false;
    // A negative maximum means no upper limit, so it must not be compared with the count: each
    // count would exceed -1.
    if (row.maxWords >= 0 && count > row.maxWords)
        return false;
    return !row.oddWords || count % 2 == 1;
}

} // namespace Kivo
