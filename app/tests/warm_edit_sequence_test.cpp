// Warm compiles against cold ones over edits: a property's type changed on
// every fixture project (in this object and in a fresh one reading only the
// stored record and segments), and seeded sequences of edits (body edits,
// property types, added properties, methods and enumeration values, added
// and renamed files, broken edits and their undoing)
// through one warm compile object, each step's module and errors compared
// with a cold compile of the same sources.
//
// KIVO_EDIT_SEQUENCE_STEPS and KIVO_EDIT_SEQUENCE_SEED make the sequences
// longer or seeded otherwise for a local run, KIVO_EDIT_SEQUENCE_ALL runs
// them on every fixture project, KIVO_EDIT_SEQUENCE_EXTRAS gives the
// fixture projects' compiles their component files as extra units;
// KIVO_EDIT_SEQUENCE_VERBOSE prints each step.
#include "app/tests/support/compile_test_support.h"
#include "app/tests/support/compound_segments.h"
#include "app/tests/support/source_edits.h"
#include "bench/support/generated_project.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/components/compiler.h"
#include "compiler/driver/warm_compile.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using KivoTest::changeType;
using KivoTest::componentSources;
using KivoTest::drivePath;
using KivoTest::errorTexts;
using KivoTest::identifierChar;
using KivoTest::loneDigit;
using KivoTest::moduleBody;
using KivoTest::numberProperties;
using KivoTest::readText;
using KivoTest::TypeSpot;
using KivoTest::writeText;

namespace fs = std::filesystem;

// A compile of the sources as they stand, with no record or store.
struct Cold {
    std::string body;
    std::vector<std::string> errors;
};
Cold coldCompile(const fs::path& main, const std::vector<KString>& extraUnits = {})
{
    Helium::Compiler compiler;
    for (const KString& extra : extraUnits)
        compiler.addExtraUnit(extra);
    const KString module = compiler.compile(drivePath(main));
    return {moduleBody(module), errorTexts(compiler.errors())};
}

// Whether the value after a property's ": " is an integer literal alone on
// its line.
bool integerValue(const std::string& text, size_t typeAt)
{
    const size_t colon = text.find(": ", typeAt);
    const size_t end = text.find('\n', typeAt);
    if (colon == std::string::npos || end == std::string::npos || colon > end)
        return false;
    size_t i = colon + 2;
    if (i < end && text[i] == '-')
        ++i;
    if (i == end)
        return false;
    for (; i < end; ++i) {
        if (!std::isdigit(uint8_t(text[i])))
            return false;
    }
    return true;
}

// Every occurrence of word standing as a whole identifier replaced.
std::string replaceWord(const std::string& text, const std::string& word, const std::string& by)
{
    std::string out;
    size_t last = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) {
        if ((at > 0 && identifierChar(text[at - 1])) ||
            (at + word.size() < text.size() && identifierChar(text[at + word.size()])))
            continue;
        out.append(text, last, at - last);
        out += by;
        last = at + word.size();
    }
    out.append(text, last, std::string::npos);
    return out;
}

// A scratch folder whose cache folder XDG_CACHE_HOME names meanwhile, so
// that stored records and segments stay the test's own.
class WarmEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        KivoIDEDrive::shared()->retain();
        root = KivoTest::scratchFolder("warm_edit_sequence");
        ASSERT_FALSE(root.empty());
        const char* old = std::getenv("XDG_CACHE_HOME");
        m_had = old != nullptr;
        m_saved = old ? old : "";
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_had)
            setenv("XDG_CACHE_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        KivoIDEDrive::shared()->release();
        if (!root.empty())
            fs::remove_all(root);
    }
    std::string root;

private:
    bool m_had = false;
    std::string m_saved;
};

// Every fixture project with an Int or Float property: its type changed
// (in a component file other than the main one where there is one). A fresh
// object, as a new process, reads only the stored record and segments of
// the sources before the edit; the object that compiled them follows; a
// third links what they stored. Each gives the cold module of the edited
// sources, or its errors.
TEST_F(WarmEdits, EveryFixturePropertyTypeChangeGivesTheColdBytesOrErrors)
{
    int changed = 0, withErrors = 0, noProperty = 0, subCompiled = 0;
    std::map<std::string, int> reasons;
    for (const fs::path& fixture : KivoTest::runFixturesCompiledHere()) {
        const std::string name = fixture.filename().string();
        const fs::path project = fs::path(root) / name;
        fs::copy(fixture, project, fs::copy_options::recursive);
        const fs::path main = project / "App.kivo";
        auto warm = std::make_unique<Helium::WarmCompile>(true);
        if (warm->compile(drivePath(main)).module.isEmpty())
            continue;
        const bool edited = KivoTest::changePropertyType(project, main);
        if (!edited) {
            ++noProperty;
            continue;
        }
        ++changed;
        const Cold cold = coldCompile(main);
        withErrors += cold.body.empty() ? 1 : 0;
        {
            Helium::WarmCompile fresh(true);
            const Helium::WarmResult result = fresh.compile(drivePath(main));
            EXPECT_EQ(moduleBody(result.module), cold.body) << name << ", a fresh object";
            EXPECT_EQ(errorTexts(result.errors), cold.errors) << name << ", a fresh object";
            if (result.linked)
                ++subCompiled;
            else
                ++reasons[result.coldReason.toUtf8().toStdString()];
        }
        const Helium::WarmResult result = warm->compile(drivePath(main));
        EXPECT_EQ(moduleBody(result.module), cold.body) << name;
        EXPECT_EQ(errorTexts(result.errors), cold.errors) << name;
        if (!cold.body.empty()) {
            Helium::WarmCompile fresh(true);
            const Helium::WarmResult again = fresh.compile(drivePath(main));
            EXPECT_EQ(moduleBody(again.module), cold.body) << name << ", linked from the stored segments";
            EXPECT_TRUE(again.linked) << name << ": " << again.coldReason.toUtf8().toStdString();
        }
        warm.reset();
        fs::remove_all(project);
    }
    std::string why;
    for (const auto& [reason, count] : reasons)
        why += std::to_string(count) + " x " + reason + "\n";
    std::printf("fixture property types changed: %d (%d with errors), sub-compiled %d; no Int or Float property: %d; "
                "cold:\n%s",
        changed, withErrors, subCompiled, noProperty, why.c_str());
    EXPECT_GT(changed, 0);
    // Every change that compiles is sub-compiled (the fresh object's).
    EXPECT_EQ(subCompiled, changed - withErrors) << why;
}

// The project's files by path and text: undoing an edit writes back the
// files it changed and removes those it added.
using Snapshot = std::map<fs::path, std::string>;
Snapshot snapshotOf(const fs::path& project)
{
    Snapshot files;
    for (const auto& file : fs::recursive_directory_iterator(project)) {
        if (file.is_regular_file())
            files[file.path()] = readText(file.path());
    }
    return files;
}
void restore(const fs::path& project, const Snapshot& files)
{
    for (const auto& [path, text] : snapshotOf(project)) {
        if (!files.count(path))
            fs::remove(path);
    }
    for (const auto& [path, text] : files) {
        if (!fs::exists(path) || readText(path) != text)
            writeText(path, text);
    }
}

// One seeded sequence of edits on a project. Each step edits the sources,
// then the warm object (now and then replaced by a fresh one, as a new
// process reading the stored record and segments) compiles, and its module
// bytes and errors are compared with a cold compile's; undoing a broken
// edit is a hit. counts: on good sources a body edit compiles one segment
// and a component's property type two (the generated project's components
// import no compound; Main imports each), one of Main's own one.
struct SequenceOutcome {
    int steps = 0;
    int linked = 0;
    int subLoaded = 0; // of those linked, loaded only the edit's files
    int withErrors = 0;
    int fresh = 0;
    std::map<std::string, int> kinds;
    // Of each kind, the steps on good sources linked (no cold compile).
    std::map<std::string, int> linkedKinds;
};

enum class EditKind {
    Body,
    PropertyType,
    AddedProperty,
    AddedMethod,
    AddedEnumValue,
    AddedFile,
    Rename,
    Broken,
    Undo
};
const char* kindName(EditKind kind)
{
    switch (kind) {
    case EditKind::Body:
        return "body";
    case EditKind::PropertyType:
        return "property type";
    case EditKind::AddedProperty:
        return "added property";
    case EditKind::AddedMethod:
        return "added method";
    case EditKind::AddedEnumValue:
        return "added enum value";
    case EditKind::AddedFile:
        return "added file";
    case EditKind::Rename:
        return "rename";
    case EditKind::Broken:
        return "broken";
    case EditKind::Undo:
        return "undo";
    }
    return "?";
}

// Body edits and property types most, then the others alike. The added
// members and enumeration values change what other compounds' records name
// across the pieces placed between (another file's method, list or enum
// naming the edited compound).
constexpr size_t KindRolls = 13;
EditKind weightedKind(size_t roll)
{
    static const EditKind kinds[KindRolls] = {EditKind::Body, EditKind::Body, EditKind::Body, EditKind::PropertyType,
        EditKind::PropertyType, EditKind::PropertyType, EditKind::AddedProperty, EditKind::AddedMethod,
        EditKind::AddedEnumValue, EditKind::AddedFile, EditKind::Rename, EditKind::Broken, EditKind::Undo};
    return kinds[roll];
}

// The project's component files in name order, as the environment lists
// them for its build's extra units (the main file among them).
std::vector<KString> componentFiles(const fs::path& project)
{
    std::vector<std::string> paths;
    for (const auto& file : fs::recursive_directory_iterator(project)) {
        const std::string name = file.path().filename().string();
        if (file.is_regular_file() && file.path().extension() == ".kivo" && !name.ends_with(".states.kivo") &&
            !name.starts_with("project."))
            paths.push_back(file.path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<KString> files;
    for (const std::string& path : paths)
        files.push_back(drivePath(path).path());
    return files;
}

// extras: every compile, warm and cold, takes the project's component
// files as they stand as extra units.
SequenceOutcome runSequence(
    const fs::path& project, const fs::path& main, uint32_t seed, int steps, bool counts, bool extras = false)
{
    SequenceOutcome outcome;
    std::mt19937 random(seed);
    const auto pick = [&](size_t n) { return size_t(random() % n); };
    auto warm = std::make_unique<Helium::WarmCompile>(true);
    bool releasing = false; // the object keeps nothing, as the command line
    Helium::WarmSettings settings;
    if (extras)
        settings.extraUnits = componentFiles(project);
    const Helium::WarmResult first = warm->compile(drivePath(main), settings);
    EXPECT_FALSE(first.module.isEmpty()) << project;
    std::vector<Snapshot> undo;
    bool lastGood = !first.module.isEmpty();
    int added = 0;
    int renamed = 0;
    EditKind lastKind = EditKind::Undo;
    bool goodBeforeLast = false;
    for (int step = 0; step < steps; ++step) {
        const Snapshot before = snapshotOf(project);
        std::vector<fs::path> sources = componentSources(project);
        // A broken project is mended by undoing, most of the time.
        EditKind kind = !lastGood && !undo.empty() && pick(3) != 0 ? EditKind::Undo : weightedKind(pick(KindRolls));
        std::string what;
        fs::path editedFile;
        bool done = false;
        for (int attempt = 0; attempt < 8 && !done; ++attempt) {
            const fs::path source = sources[pick(sources.size())];
            std::string text = readText(source);
            const std::string stem = source.stem().string();
            switch (kind) {
            case EditKind::Body: {
                std::vector<size_t> functions;
                for (size_t at = text.find("function "); at != std::string::npos; at = text.find("function ", at + 1))
                    functions.push_back(at);
                if (functions.empty())
                    break;
                const size_t function = functions[pick(functions.size())];
                const size_t digit = loneDigit(text, function + 9, text.find("\n    }", function));
                if (digit == std::string::npos)
                    break;
                text[digit] = text[digit] == '9' ? '0' : char(text[digit] + 1);
                writeText(source, text);
                editedFile = source;
                what = source.filename().string();
                done = true;
                break;
            }
            case EditKind::PropertyType: {
                const std::vector<TypeSpot> spots = numberProperties(text);
                if (spots.empty())
                    break;
                const TypeSpot spot = spots[pick(spots.size())];
                // Float to Int only where the value is an integer, so that
                // most steps compile.
                if (text.compare(spot.at, spot.length, "Float") == 0 && !integerValue(text, spot.at))
                    break;
                changeType(text, spot);
                writeText(source, text);
                editedFile = source;
                what = source.filename().string();
                done = true;
                break;
            }
            case EditKind::AddedProperty:
            case EditKind::AddedMethod: {
                const size_t open = text.find("{\n");
                if (open == std::string::npos)
                    break;
                const std::string n = std::to_string(added++);
                text.insert(open + 2,
                    kind == EditKind::AddedProperty
                        ? "    property Int added" + n + ": " + n + "\n"
                        : "    function added" + n + "() -> Int {\n        return " + n + "\n    }\n");
                writeText(source, text);
                editedFile = source;
                what = source.filename().string();
                done = true;
                break;
            }
            case EditKind::AddedEnumValue: {
                // A first value, so that the others' numbers move too.
                std::vector<size_t> enums;
                for (size_t at = text.find("enum "); at != std::string::npos; at = text.find("enum ", at + 1)) {
                    if (at == 0 || !identifierChar(text[at - 1]))
                        enums.push_back(at);
                }
                if (enums.empty())
                    break;
                const size_t enumAt = enums[pick(enums.size())];
                const size_t open = text.find('{', enumAt);
                if (open == std::string::npos || text.find('\n', enumAt) < open)
                    break;
                text.insert(open + 1, " case Added" + std::to_string(added++) + ";");
                writeText(source, text);
                editedFile = source;
                what = source.filename().string();
                done = true;
                break;
            }
            case EditKind::AddedFile: {
                // A file a name in the importer now resolves to first:
                // "<importer>.<name>.kivo", a copy of the named file with a
                // new property.
                if (source == main)
                    break;
                const std::string importer = main.stem().string();
                const fs::path nearer = project / (importer + "." + stem + ".kivo");
                if (fs::exists(nearer) || stem.find('.') != std::string::npos)
                    break;
                const size_t open = text.find("{\n");
                if (open == std::string::npos)
                    break;
                text.insert(open + 2, "    property Int added" + std::to_string(added++) + ": 1\n");
                writeText(nearer, text);
                const fs::path companion = source.parent_path() / (stem + ".states.kivo");
                if (fs::exists(companion)) {
                    writeText(project / (importer + "." + stem + ".states.kivo"),
                        replaceWord(readText(companion), stem, importer + "." + stem));
                }
                what = nearer.filename().string();
                done = true;
                break;
            }
            case EditKind::Rename: {
                // A component file renamed with its states companion, and
                // its name changed in every file.
                if (source == main || stem.find('.') != std::string::npos)
                    break;
                // From the name before any rename: a long sequence would
                // otherwise grow the name past what a file system allows.
                std::string base = stem;
                if (base.rfind("Renamed", 0) == 0) {
                    size_t digits = 7;
                    while (digits < base.size() && std::isdigit(uint8_t(base[digits])))
                        ++digits;
                    if (digits > 7 && digits < base.size())
                        base = base.substr(digits);
                }
                const std::string name = "Renamed" + std::to_string(renamed++) + base;
                const fs::path companion = source.parent_path() / (stem + ".states.kivo");
                fs::rename(source, source.parent_path() / (name + ".kivo"));
                if (fs::exists(companion))
                    fs::rename(companion, source.parent_path() / (name + ".states.kivo"));
                for (const auto& file : fs::recursive_directory_iterator(project)) {
                    if (file.is_regular_file() && file.path().extension() == ".kivo") {
                        const std::string old = readText(file.path());
                        const std::string now = replaceWord(old, stem, name);
                        if (now != old)
                            writeText(file.path(), now);
                    }
                }
                what = stem + " -> " + name;
                done = true;
                break;
            }
            case EditKind::Broken: {
                const size_t open = text.find("{\n");
                if (open == std::string::npos)
                    break;
                text.insert(open + 2, "    property Int broken: \"two\"\n");
                writeText(source, text);
                what = source.filename().string();
                done = true;
                break;
            }
            case EditKind::Undo:
                if (undo.empty())
                    break;
                restore(project, undo.back());
                undo.pop_back();
                done = true;
                break;
            }
            // An edit this project has no place for: another kind.
            if (!done && attempt % 2 == 1)
                kind = EditKind(pick(size_t(EditKind::Broken) + 1));
        }
        if (!done)
            continue;
        if (kind != EditKind::Undo)
            undo.push_back(before);
        const std::string label = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " (" +
            kindName(kind) + (what.empty() ? "" : " " + what) + ")";
        // Counts hold for a file of the last good compile (an added file
        // may no longer be named after a rename).
        const Helium::BuildRecord* record = warm->lastRecord();
        const bool inProject = record && record->file(KString::fromUtf8(editedFile.string()));
        // The compounds of other files importing the edited file's: Main
        // alone, but for a component a nearer file shadows for Main, which
        // only the extra units still load.
        size_t importers = 0;
        if (record) {
            const KString prefix = KString::fromUtf8(editedFile.string() + "#");
            for (const Helium::BuildRecord::Compound& compound : record->compounds) {
                if (compound.file == KString::fromUtf8(editedFile.string()))
                    continue;
                for (const Helium::Segment::Import& import : compound.imports) {
                    if (import.name.startsWith(prefix)) {
                        ++importers;
                        break;
                    }
                }
            }
        }
        if (pick(6) == 0) {
            warm = std::make_unique<Helium::WarmCompile>(true);
            // Half of them keep nothing, as the command line: each compile
            // stores its link's layout and its module in the module cache,
            // and the next links over that.
            releasing = pick(2) == 0;
            if (releasing)
                warm->setReleasesUnits(true);
            ++outcome.fresh;
        }
        if (extras)
            settings.extraUnits = componentFiles(project);
        const Helium::WarmResult result = warm->compile(drivePath(main), settings);
        if (releasing && !result.module.isEmpty())
            (void)Helium::storeBinaryCache(Helium::moduleCacheNameKey(KString::fromUtf8(main.string())),
                KString::fromLatin1(std::string(32, 's')), result.module);
        const Cold cold = coldCompile(main, settings.extraUnits);
        EXPECT_EQ(moduleBody(result.module), cold.body) << label;
        EXPECT_EQ(errorTexts(result.errors), cold.errors) << label;
        if (std::getenv("KIVO_EDIT_SEQUENCE_VERBOSE"))
            std::printf("%s: %s, %zu compiled%s\n", label.c_str(),
                result.linked ? "linked" : result.coldReason.toUtf8().toStdString().c_str(), result.segmentsCompiled,
                cold.errors.empty() ? "" : (", " + cold.errors.front()).c_str());
        if (counts && lastGood && inProject && !cold.body.empty()) {
            if (kind == EditKind::Body) {
                EXPECT_TRUE(result.linked) << label << ": " << result.coldReason.toUtf8().toStdString();
                EXPECT_EQ(result.segmentsCompiled, 1u) << label;
            }
            // A component's property type: the component and Main, which
            // imports it (unless a nearer file shadows it there); one of
            // Main's own (an added one): Main alone.
            if (kind == EditKind::PropertyType) {
                EXPECT_TRUE(result.linked) << label << ": " << result.coldReason.toUtf8().toStdString();
                EXPECT_EQ(result.segmentsCompiled, editedFile == main ? 1u : 1u + importers) << label;
            }
        }
        // Undoing a broken edit made on good sources goes back to the last
        // good record's sources: a hit, nothing compiled.
        if (kind == EditKind::Undo && lastKind == EditKind::Broken && goodBeforeLast) {
            EXPECT_TRUE(result.linked) << label << ": " << result.coldReason.toUtf8().toStdString();
            EXPECT_EQ(result.segmentsCompiled, 0u) << label;
        }
        goodBeforeLast = lastGood;
        lastKind = kind;
        ++outcome.steps;
        ++outcome.kinds[kindName(kind)];
        outcome.linked += result.linked ? 1 : 0;
        outcome.subLoaded += result.subLoaded ? 1 : 0;
        outcome.linkedKinds[kindName(kind)] += result.linked ? 1 : 0;
        outcome.withErrors += cold.body.empty() ? 1 : 0;
        lastGood = !cold.body.empty();
    }
    return outcome;
}

int stepsWanted(int ci)
{
    const char* steps = std::getenv("KIVO_EDIT_SEQUENCE_STEPS");
    return steps && std::atoi(steps) > 0 ? std::atoi(steps) : ci;
}
uint32_t seedWanted()
{
    const char* seed = std::getenv("KIVO_EDIT_SEQUENCE_SEED");
    return seed ? uint32_t(std::strtoul(seed, nullptr, 10)) : 75u;
}

void report(const char* project, const SequenceOutcome& outcome)
{
    std::string kinds;
    for (const auto& [kind, count] : outcome.kinds) {
        const auto linked = outcome.linkedKinds.find(kind);
        kinds += " " + kind + " " + std::to_string(count) + " (" +
            std::to_string(linked == outcome.linkedKinds.end() ? 0 : linked->second) + " linked)";
    }
    std::printf("%s: %d steps (%s ), %d linked (%d loading only the edit's files), %d with errors, %d fresh objects\n",
        project, outcome.steps, kinds.c_str(), outcome.linked, outcome.subLoaded, outcome.withErrors, outcome.fresh);
}

TEST_F(WarmEdits, ASeededEditSequenceOfAGeneratedProjectGivesTheColdBytesAtEachStep)
{
    const fs::path project = fs::path(root) / "project";
    fs::create_directories(project);
    for (const auto& [file, text] : BenchProject::projectFiles(20, 20, 4))
        writeText(project / file, text);
    const SequenceOutcome outcome = runSequence(project, project / "Main.kivo", seedWanted(), stepsWanted(30), true);
    report("generated, 20 files", outcome);
    EXPECT_GT(outcome.linked, 0);
}

// The same with the project's component files as extra units, as the
// environment's build gives them: added and renamed files change the list.
TEST_F(WarmEdits, ASeededEditSequenceWithTheProjectsFilesAsExtraUnitsGivesTheColdBytesAtEachStep)
{
    const fs::path project = fs::path(root) / "project";
    fs::create_directories(project);
    for (const auto& [file, text] : BenchProject::projectFiles(20, 20, 4))
        writeText(project / file, text);
    writeText(project / "Loose.kivo", BenchProject::componentFile("Loose", 6, 2).kivo);
    writeText(project / "Loose.states.kivo", BenchProject::componentFile("Loose", 6, 2).states);
    const SequenceOutcome outcome =
        runSequence(project, project / "Main.kivo", seedWanted(), stepsWanted(30), true, true);
    report("generated, 20 files and one only the extra units name", outcome);
    EXPECT_GT(outcome.linked, 0);
}

// Five projects of several component files; with KIVO_EDIT_SEQUENCE_ALL
// set, every fixture project that compiles here.
TEST_F(WarmEdits, ASeededEditSequenceOfFixtureProjectsGivesTheColdBytesAtEachStep)
{
    std::vector<std::string> names = {
        "static_members", "nested_property_objects", "aliases", "method_calls", "type_words_across_files"};
    if (std::getenv("KIVO_EDIT_SEQUENCE_ALL")) {
        names.clear();
        for (const auto& entry : fs::directory_iterator(fs::path(KIVO_FIXTURES_DIR) / "run")) {
            if (KivoTest::fixtureCompilesHere(entry.path()) && !fs::exists(entry.path() / "expected-errors.txt"))
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
    }
    for (const std::string& name : names) {
        const fs::path fixture = fs::path(KIVO_FIXTURES_DIR) / "run" / name;
        ASSERT_TRUE(KivoTest::fixtureCompilesHere(fixture)) << name;
        const fs::path project = fs::path(root) / name;
        fs::copy(fixture, project, fs::copy_options::recursive);
        const SequenceOutcome outcome = runSequence(project, project / "App.kivo", seedWanted(), stepsWanted(30) / 3,
            false, std::getenv("KIVO_EDIT_SEQUENCE_EXTRAS") != nullptr);
        report(name.c_str(), outcome);
        fs::remove_all(project);
    }
}

} // namespace
