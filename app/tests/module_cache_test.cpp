// The on-disk module cache on the compile path: a module is reused only
// while every file, listing and existence answer the compile read is the
// same; an edit anywhere it looked (a file the main file uses, a new
// companion file in a folder it listed) compiles again, and a damaged,
// foreign or stale entry is never used.
#include "app/tests/support/kivo_compile_command.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/stored_digest.h"
#include "compiler/components/compiler.h"
#include "compiler/driver/warm_compile.h"
#include "compiler/tests/support/stamped_map_drive.h"
#include "core/file/kfile.h"
#include "core/log/kdebug.h"
#include "core/string/kstring_codec.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using KivoTest::readText;
using KivoTest::writeText;

const char* const Main = "Item {\n    Card { }\n}\n";
const char* const Card = "Item {\n    width: 10\n}\n";
const char* const EditedCard = "Item {\n    width: 20\n}\n";
const char* const CardStates = "System.Vador.Machine {\n    elementName: \"Card\"\n"
                               "    State { id: 1\n name: \"A\" }\n}\n";

// Module bytes past the first word, the compile serial each compile of a
// process numbers anew.
std::string body(const KString& module)
{
    if (module.length() < 4)
        return std::string();
    return std::string(module.constData() + 4, size_t(module.length() - 4));
}

class ModuleCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CACHE_HOME");
        m_hadCache = old != nullptr;
        m_savedCache = old ? old : "";
        m_root = KivoTest::scratchFolder("module_cache");
        ASSERT_FALSE(m_root.empty());
        setenv("XDG_CACHE_HOME", (m_root + "/cache").c_str(), 1);
        m_project = std::filesystem::path(m_root) / "project";
        std::filesystem::create_directories(m_project);
        writeText(m_project / "App.kivo", Main);
        writeText(m_project / "Card.kivo", Card);
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
    }
    void TearDown() override
    {
        if (m_hadCache)
            setenv("XDG_CACHE_HOME", m_savedCache.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        std::filesystem::remove_all(m_root);
    }

    KString mainPath() const { return KString::fromUtf8((m_project / "App.kivo").string()); }
    std::string cacheFile() const
    {
        return Helium::binaryCachePath(Helium::moduleCacheNameKey(mainPath())).toUtf8().toStdString();
    }

    // A compile of the project as it stands, without any cache.
    KString cold()
    {
        FS::Drive* drive = KivoIDEDrive::shared();
        drive->retain();
        KString module;
        {
            Helium::Compiler compiler;
            module = compiler.compile(FS::Path(drive, mainPath()));
        }
        drive->release();
        return module;
    }

    // A compile through the module cache; compiles counts the compiles run.
    KString cached()
    {
        FS::Drive* drive = KivoIDEDrive::shared();
        drive->retain();
        const KString module =
            Helium::compileThroughModuleCache(FS::Path(drive, mainPath()), "test", [this](const FS::Path& path) {
                ++compiles;
                Helium::Compiler compiler;
                return compiler.compile(path);
            });
        drive->release();
        return module;
    }

    // A card with a body to edit, another file and a main file naming both,
    // older than the stamp margin when this returns; the card's text.
    std::string writeCardAndOther()
    {
        const std::string card = "Item {\n    function f() -> Int {\n        return 1\n    }\n}\n";
        writeText(m_project / "Card.kivo", card);
        writeText(m_project / "Other.kivo", "Item {\n    width: 5\n}\n");
        writeText(m_project / "App.kivo", "Item {\n    Card { }\n    Other { }\n}\n");
        std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
        return card;
    }

    // A compile through the module cache by a warm compile that configure
    // sets up and runs, as a new process makes it; compiles counts the runs.
    KString warmThroughTheCache(const std::function<Helium::WarmResult(Helium::WarmCompile&, const FS::Path&)>& run)
    {
        FS::Drive* drive = KivoIDEDrive::shared();
        drive->retain();
        const KString module =
            Helium::compileThroughModuleCache(FS::Path(drive, mainPath()), "test", [&](const FS::Path& path) {
                ++compiles;
                Helium::WarmCompile warm;
                warm.setFollowsChanges(false);
                return run(warm, path).module;
            });
        drive->release();
        return module;
    }

    std::string m_root;
    std::filesystem::path m_project;
    int compiles = 0;

private:
    bool m_hadCache = false;
    std::string m_savedCache;
};

TEST_F(ModuleCache, ReusesTheModuleOnlyWhileNothingItReadChanged)
{
    const KString first = cached();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(compiles, 1);
    EXPECT_EQ(body(first), body(cold()));
    ASSERT_TRUE(std::filesystem::exists(cacheFile()));

    // Unchanged: the stored module, byte for byte, and no compile.
    const KString again = cached();
    EXPECT_EQ(compiles, 1);
    EXPECT_EQ(
        std::string(again.constData(), size_t(again.length())), std::string(first.constData(), size_t(first.length())));

    // An edit of the file the main file uses: its dependant compiles again
    // and gets the bytes a cold compile of the edited project gives.
    writeText(m_project / "Card.kivo", EditedCard);
    const KString edited = cached();
    EXPECT_EQ(compiles, 2);
    EXPECT_NE(body(edited), body(first));
    EXPECT_EQ(body(edited), body(cold()));
    (void)cached();
    EXPECT_EQ(compiles, 2);

    // A file that was not there before, in a folder the compile listed: the
    // answer to the listing changed, so the module is not reused.
    writeText(m_project / "Card.states.kivo", CardStates);
    const KString withStates = cached();
    EXPECT_EQ(compiles, 3);
    EXPECT_EQ(body(withStates), body(cold()));
    std::filesystem::remove(m_project / "Card.states.kivo");
    (void)cached();
    EXPECT_EQ(compiles, 4);
}

TEST_F(ModuleCache, AFailedCompileStoresNothingAndAStaleModuleIsNeverAnswered)
{
    ASSERT_FALSE(cached().isEmpty());
    const std::string stored = readText(cacheFile());
    writeText(m_project / "Card.kivo", "Item {\n    width: \n");
    EXPECT_TRUE(cached().isEmpty());
    EXPECT_EQ(compiles, 2);
    EXPECT_EQ(readText(cacheFile()), stored);
    // The text of the stored module again: its entry answers.
    writeText(m_project / "Card.kivo", Card);
    EXPECT_FALSE(cached().isEmpty());
    EXPECT_EQ(compiles, 2);
}

TEST_F(ModuleCache, RefusesDamagedForeignAndUnmatchedEntries)
{
    struct Case {
        const char* what;
        size_t at; // the byte changed
        bool logs; // "Discarding corrupted binary cache"
    };
    const Case cases[] = {
        {"another build", 0, false},
        {"another content key", 40, false},
        {"a changed digest", 72, true},
        {"a changed payload byte", 104 + 20, true},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(cached().isEmpty()) << c.what;
        const int before = compiles;
        std::string file = readText(cacheFile());
        ASSERT_GT(file.size(), c.at) << c.what;
        file[c.at] = char(file[c.at] ^ 0x21);
        writeText(cacheFile(), file);
        testing::internal::CaptureStdout();
        const KString module = cached();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(compiles, before + 1) << c.what;
        EXPECT_EQ(body(module), body(cold())) << c.what;
        EXPECT_EQ(out.find("Discarding corrupted binary cache") != std::string::npos, c.logs) << c.what << out;
        // Rewritten: the next compile is answered from it.
        (void)cached();
        EXPECT_EQ(compiles, before + 1) << c.what;
    }
    // Without its manifest the entry is not looked at; the compile rewrites both.
    std::filesystem::remove(
        Helium::binaryCacheSideFile(Helium::moduleCacheNameKey(mainPath()), KString(".inputs")).toUtf8().toStdString());
    compiles = 0;
    (void)cached();
    (void)cached();
    EXPECT_EQ(compiles, 1);
}

// The manifest holds each file's stamp: once the files are older than the
// racy margin, a hit reads none of them, and an edit that keeps the size
// and the modification time is still seen (by its change time).
TEST_F(ModuleCache, AHitReadsNoFileWhoseStampShowsItUnchanged)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
    ASSERT_FALSE(cached().isEmpty());
    EXPECT_EQ(compiles, 1);
    auto readsOfAHit = [this] {
        auto* recorder = new Helium::RecordingDrive(KivoIDEDrive::shared());
        const KString module =
            Helium::compileThroughModuleCache(FS::Path(recorder, mainPath()), "test", [this](const FS::Path& path) {
                ++compiles;
                Helium::Compiler compiler;
                return compiler.compile(path);
            });
        int reads = 0;
        const Helium::CompileInputs asked = recorder->inputs();
        for (const Helium::CompileInputs::Entry& entry : asked.entries())
            reads += entry.query == Helium::CompileInputs::Query::Bytes ? 1 : 0;
        recorder->release();
        EXPECT_FALSE(module.isEmpty());
        return reads;
    };
    EXPECT_EQ(readsOfAHit(), 0);
    EXPECT_EQ(compiles, 1);

    const std::string card = (m_project / "Card.kivo").string();
    struct stat before { };
    ASSERT_EQ(::stat(card.c_str(), &before), 0);
    writeText(card, "Item {\n    width: 70\n}\n");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, card.c_str(), times, 0), 0);
    EXPECT_GT(readsOfAHit(), 0);
    EXPECT_EQ(compiles, 2);
    EXPECT_EQ(body(cached()), body(cold()));
    EXPECT_EQ(compiles, 2);
}

// Stamps, folder questions and listings asked of the inner drive, by path.
class StampCountingDrive : public Helium::RecordingDrive {
public:
    using RecordingDrive::RecordingDrive;
    std::optional<FS::FileStamp> stamp(const KString& path) override
    {
        ++stamps[path.toUtf8().toStdString()];
        return RecordingDrive::stamp(path);
    }
    bool isDir(const KString& path) override
    {
        ++folderQuestions[path.toUtf8().toStdString()];
        return RecordingDrive::isDir(path);
    }
    std::vector<KString> entryList(const KString& path, unsigned flags) override
    {
        ++listings[path.toUtf8().toStdString()];
        return RecordingDrive::entryList(path, flags);
    }
    StampedListing stampedEntryList(const KString& path, unsigned flags) override
    {
        ++listings[path.toUtf8().toStdString()];
        return RecordingDrive::stampedEntryList(path, flags);
    }
    std::map<std::string, int> stamps, folderQuestions, listings;
};

// A body edit through the module cache and the warm compile: the cache's
// replay and the warm compile's decision ask the same questions, so the
// decision takes the replay's answers and a file the edit does not load is
// stamped once; the module is still the cold compile's.
TEST_F(ModuleCache, AnEditStampsEachFileOnceOnItsWayToTheWarmCompile)
{
    const std::string card = "Item {\n    function f() -> Int {\n        return 1\n    }\n}\n";
    writeText(m_project / "Card.kivo", card);
    writeText(m_project / "Card.states.kivo", CardStates);
    writeText(m_project / "Other.kivo", "Item {\n    width: 5\n}\n");
    writeText(m_project / "App.kivo", "Item {\n    Card { }\n    Other { }\n}\n");
    std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
    Helium::WarmCompile warm(false);
    bool subLoaded = false;
    auto throughTheCache = [&](StampCountingDrive* drive) {
        return Helium::compileThroughModuleCache(FS::Path(drive, mainPath()), "test", [&](const FS::Path& path) {
            ++compiles;
            Helium::WarmResult result = warm.compile(path);
            subLoaded = result.subLoaded;
            return result.module;
        });
    };
    auto* first = new StampCountingDrive(KivoIDEDrive::shared());
    ASSERT_FALSE(throughTheCache(first).isEmpty());
    first->release();
    writeText(m_project / "Card.kivo", std::string(card).replace(card.find("1\n"), 1, "2"));
    auto* counting = new StampCountingDrive(KivoIDEDrive::shared());
    const KString module = throughTheCache(counting);
    const std::map<std::string, int> stamps = counting->stamps;
    const std::map<std::string, int> folderQuestions = counting->folderQuestions;
    const std::map<std::string, int> listings = counting->listings;
    counting->release();
    EXPECT_EQ(compiles, 2);
    EXPECT_TRUE(subLoaded);
    EXPECT_EQ(body(module), body(cold()));
    // Once by the replay, whose answers the decision takes, and once more
    // by the edit's load for the files it reads (the edited file, its
    // companion, the main file).
    const std::map<std::string, int> expected = {
        {"App.kivo", 2}, {"Card.kivo", 2}, {"Card.states.kivo", 2}, {"Other.kivo", 1}};
    for (const auto& [file, times] : expected) {
        const auto found = stamps.find((m_project / file).string());
        EXPECT_EQ(found == stamps.end() ? 0 : found->second, times) << file;
    }
    // A file with a stamp is no folder: the replay answers the load's
    // folder question of a file the edit does not load without asking.
    EXPECT_EQ(folderQuestions.count((m_project / "Other.kivo").string()), 0u);
    // The project folder, unchanged since long before the first compile,
    // is not listed: the replay takes its names from the manifest by the
    // folder's stamp, the edit's load takes them from the replay, and the
    // record it writes holds their digest, so the next compile of the same
    // sources is a hit.
    EXPECT_TRUE(listings.empty());
    auto* again = new StampCountingDrive(KivoIDEDrive::shared());
    EXPECT_EQ(body(throughTheCache(again)), body(module));
    again->release();
    EXPECT_EQ(compiles, 2);
}

// Each compile a process of its own that leaves its warm compile to the
// exit (as the command line does), so that the record's questions are
// handed to the module cache rather than copied: the manifest written after
// an edit still names every file, so the same sources are a hit and an edit
// of any other file is not, and each module is the cold compile's.
TEST_F(ModuleCache, AnEditThatHandsOverItsRecordsQuestionsWritesTheWholeManifest)
{
    const std::string card = writeCardAndOther();
    bool linked = false;
    auto newProcess = [&] {
        return warmThroughTheCache([&](Helium::WarmCompile& warm, const FS::Path& path) {
            warm.setLeavesMemoryToExit(true);
            Helium::WarmResult result = warm.compile(path);
            linked = result.linked;
            return result;
        });
    };
    ASSERT_EQ(body(newProcess()), body(cold()));
    writeText(m_project / "Card.kivo", std::string(card).replace(card.find("1\n"), 1, "2"));
    EXPECT_EQ(body(newProcess()), body(cold()));
    EXPECT_TRUE(linked);
    EXPECT_EQ(compiles, 2);
    EXPECT_EQ(body(newProcess()), body(cold()));
    EXPECT_EQ(compiles, 2);
    writeText(m_project / "Other.kivo", "Item {\n    width: 6\n}\n");
    EXPECT_EQ(body(newProcess()), body(cold()));
    EXPECT_EQ(compiles, 3);
}

// The project folder's listing in a new process's body edit: taken from
// the manifest by the folder's stamp while the folder is unchanged since a
// margin before the recorded compile; listed again after a name is added,
// removed or renamed, when the folder changed within the margin of the
// recorded compile, and while a link is among its entries. Each module is
// the cold compile's.
TEST_F(ModuleCache, TheProjectFolderIsListedAgainUnlessItsStampShowsItUnchanged)
{
    const std::string card = "Item {\n    function f() -> Int {\n        return 1\n    }\n}\n";
    const std::filesystem::path spare = m_project / "Spare.kivo";
    const std::filesystem::path states = m_project / "Card.states.kivo";
    auto touchFolder = [&] {
        writeText(m_project / "Gone.kivo", "");
        std::filesystem::remove(m_project / "Gone.kivo");
    };
    struct Case {
        const char* what;
        std::function<void()> setUp; // before the margin passes
        std::function<void()> justBefore; // just before the first compile
        std::function<void()> change; // with the body edit
        bool listed;
    };
    const Case cases[] = {
        {"unchanged", {}, {}, {}, false},
        {"a file added", {}, {}, [&] { writeText(states, CardStates); }, true},
        {"a file removed", {}, {}, [&] { std::filesystem::remove(spare); }, true},
        {"a file renamed", {}, {}, [&] { std::filesystem::rename(spare, states); }, true},
        {"the folder changed within the margin", {}, touchFolder, {}, true},
        {"a link among the entries",
            [&] { std::filesystem::create_symlink(m_project / "Other.kivo", m_project / "Alias.kivo"); }, {}, {}, true},
    };
    // A new process's compile through the cache, as the command line makes
    // it, on drive.
    auto newProcess = [&](FS::Drive* drive) {
        return Helium::compileThroughModuleCache(FS::Path(drive, mainPath()), "test", [&](const FS::Path& path) {
            ++compiles;
            Helium::WarmCompile warm;
            warm.setFollowsChanges(false);
            warm.setLeavesMemoryToExit(true);
            return warm.compile(path).module;
        });
    };
    // An edit of the card's body in a process of its own; whether it listed
    // the project folder.
    int edits = 0;
    auto edit = [&](const std::function<void()>& change, bool& listed) {
        ++edits;
        writeText(m_project / "Card.kivo", std::string(card).replace(card.find("1\n"), 1, std::to_string(edits + 1)));
        if (change)
            change();
        auto* counting = new StampCountingDrive(KivoIDEDrive::shared());
        const KString module = newProcess(counting);
        listed = counting->listings.count(m_project.string()) > 0;
        counting->release();
        return module;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_project);
        std::filesystem::remove_all(m_root + "/cache");
        std::filesystem::create_directories(m_project);
        writeText(m_project / "Card.kivo", card);
        writeText(m_project / "Other.kivo", "Item {\n    width: 5\n}\n");
        writeText(m_project / "App.kivo", "Item {\n    Card { }\n    Other { }\n}\n");
        writeText(spare, CardStates);
        // Names kept as UTF-8 with their lengths: one not ASCII, with a
        // space and a line end.
        writeText(m_project / "Notiz \xc3\xa4\n.txt", "x");
        if (c.setUp)
            c.setUp();
        std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
        if (c.justBefore)
            c.justBefore();
        auto* first = KivoIDEDrive::shared();
        ASSERT_EQ(body(newProcess(first)), body(cold()));
        bool listed = false;
        const KString edited = edit(c.change, listed);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(body(edited), body(cold()));
        if (!c.listed) {
            // The edit's manifest keeps the names: the next edit lists
            // nothing either, and the same sources again are a hit.
            const KString again = edit({}, listed);
            EXPECT_EQ(body(again), body(cold()));
            EXPECT_FALSE(listed);
            const int before = compiles;
            EXPECT_EQ(body(newProcess(first)), body(cold()));
            EXPECT_EQ(compiles, before);
        }
    }
}

// A body edit in a new process links over the module cache's payload,
// whose check runs beside the edit's compile: a damaged payload is refused
// there, and the edit links the kept segments to the cold compile's bytes.
TEST_F(ModuleCache, ABodyEditInANewProcessRefusesADamagedPayload)
{
    const std::string card = writeCardAndOther();
    Helium::WarmResult last;
    auto newProcess = [&] {
        return warmThroughTheCache([&](Helium::WarmCompile& warm, const FS::Path& path) {
            warm.setReleasesUnits(true);
            last = warm.compile(path);
            return last;
        });
    };
    auto edit = [&](char digit) {
        std::string text = card;
        text[card.find("1\n")] = digit;
        writeText(m_project / "Card.kivo", text);
    };
    ASSERT_EQ(body(newProcess()), body(cold()));
    edit('2');
    EXPECT_EQ(body(newProcess()), body(cold()));
    EXPECT_TRUE(last.subLoaded);
    EXPECT_TRUE(last.linkedOverKeptImage);
    for (const bool damaged : {false, true}) {
        std::string stored;
        {
            std::ifstream in(cacheFile(), std::ios::binary);
            stored.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_GT(stored.size(), 200u);
        if (damaged) {
            stored[stored.size() - 100] ^= 0x10;
            std::ofstream(cacheFile(), std::ios::binary | std::ios::trunc) << stored;
        }
        edit(damaged ? '4' : '3');
        const int before = compiles;
        EXPECT_EQ(body(newProcess()), body(cold())) << damaged;
        EXPECT_EQ(compiles, before + 1);
        EXPECT_TRUE(last.subLoaded) << damaged;
        EXPECT_EQ(last.linkedOverKeptImage, !damaged);
    }
}

// Reads of the inner drive, by path (from any thread).
class ReadCountingDrive : public Helium::RecordingDrive {
public:
    using RecordingDrive::RecordingDrive;
    KString rawFile(const KString& path) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++reads[path.toUtf8().toStdString()];
        }
        return RecordingDrive::rawFile(path);
    }
    std::map<std::string, int> reads;

private:
    std::mutex m_mutex;
};

// A project compiled just after it was written has no sure stamps; a hit
// after the margin reads its files again and writes the manifest with the
// stamps taken before those reads (a hit over stamped files writes
// nothing), so that an edit in a new process then reads only what the edit
// loads, and its module is the cold compile's.
TEST_F(ModuleCache, AProjectCompiledJustAfterItWasWrittenGainsItsStampsOnTheNextHit)
{
    writeText(m_project / "App.kivo", "Item {\n    Card { }\n    Other { }\n}\n");
    const std::string cardText = "Item {\n    function f() -> Int {\n        return 1\n    }\n}\n";
    writeText(m_project / "Card.kivo", cardText);
    writeText(m_project / "Other.kivo", "Item {\n    width: 5\n}\n");
    const std::string other = (m_project / "Other.kivo").string();
    const std::string card = (m_project / "Card.kivo").string();
    // Each compile as a new process makes it: a warm compile of its own,
    // which reads the stored record.
    auto throughTheCache = [&](ReadCountingDrive* drive) {
        Helium::WarmCompile warm;
        return Helium::compileThroughModuleCache(FS::Path(drive, mainPath()), "test", [&](const FS::Path& path) {
            ++compiles;
            return warm.compile(path).module;
        });
    };
    auto compileCounting = [&] {
        auto* drive = new ReadCountingDrive(KivoIDEDrive::shared());
        const KString module = throughTheCache(drive);
        std::map<std::string, int> reads = drive->reads;
        drive->release();
        EXPECT_FALSE(module.isEmpty());
        return std::make_pair(module, reads);
    };
    const std::string manifestFile =
        Helium::binaryCacheSideFile(Helium::moduleCacheNameKey(mainPath()), KString(".inputs")).toUtf8().toStdString();
    // The files a replay of the stored manifest reads.
    auto replayReads = [&] {
        auto* drive = new ReadCountingDrive(KivoIDEDrive::shared());
        EXPECT_TRUE(Helium::CompileInputs::replay(readText(manifestFile), drive, m_project.string()).has_value());
        std::map<std::string, int> reads = drive->reads;
        drive->release();
        return reads;
    };
    auto inodeOf = [](const std::string& path) {
        struct stat info { };
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };

    (void)compileCounting();
    EXPECT_EQ(compiles, 1);
    EXPECT_EQ(replayReads().count(other), 1u);
    std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
    const ino_t before = inodeOf(manifestFile);
    (void)compileCounting();
    EXPECT_EQ(compiles, 1);
    EXPECT_NE(inodeOf(manifestFile), before);
    EXPECT_TRUE(replayReads().empty());
    const ino_t gained = inodeOf(manifestFile);
    (void)compileCounting();
    EXPECT_EQ(compiles, 1);
    EXPECT_EQ(inodeOf(manifestFile), gained);

    // A body edit: the edit loads the edited file and the main file.
    writeText(card, std::string(cardText).replace(cardText.find("1\n"), 1, "2"));
    const auto [edited, reads] = compileCounting();
    EXPECT_EQ(compiles, 2);
    for (const auto& [path, times] : reads)
        EXPECT_TRUE(path == card || path == mainPath().toUtf8().toStdString()) << path << " read " << times << " times";
    EXPECT_EQ(reads.count(card), 1u);
    EXPECT_EQ(body(edited), body(cold()));
    // The edit's manifest keeps the sure stamps of the files it did not load.
    EXPECT_EQ(replayReads().count(other), 0u);
}

// The replay says when a file read again (its stamp not the recorded one)
// no longer has its recorded digest: no stored module can then be the
// answer, and the cache's entry is not read. A file whose stamp alone
// changed, or a manifest without stamps, says nothing of the kind.
TEST_F(ModuleCache, TheReplaySaysWhetherAFileReadAgainHasOtherBytes)
{
    const std::string card = (m_project / "Card.kivo").string();
    const std::string digest = KStringCodec::md5Hex(std::string_view(Card));
    const FS::FileStamp otherStamp{1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        std::string manifest;
        bool changed;
    };
    auto stamped = [&](const std::string& recorded) {
        Helium::CompileInputs inputs;
        inputs.add(
            Helium::CompileInputs::Entry{Helium::CompileInputs::Query::Bytes, 0, card, recorded, otherStamp, nullptr});
        return inputs.stampedManifest(0);
    };
    Helium::CompileInputs plain;
    plain.add(Helium::CompileInputs::Query::Bytes, 0, KString::fromUtf8(card), "0");
    const Case cases[] = {
        {"other bytes", stamped(std::string(32, '0')), true},
        {"the same bytes", stamped(digest), false},
        {"no stamps", plain.manifest(), false},
    };
    FS::Drive* drive = KivoIDEDrive::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Helium::DriveAnswers learnt;
        // Given a text that goes with the call: the answers keep their own.
        ASSERT_TRUE(
            Helium::CompileInputs::replay(std::string(c.manifest), drive, m_project.string(), &learnt).has_value());
        EXPECT_EQ(learnt.bytesChanged, c.changed);
        // Asked to stop at a change, a replay still answers every question
        // but makes inputs only where no file's bytes changed.
        Helium::DriveAnswers until;
        EXPECT_EQ(
            Helium::CompileInputs::replay(c.manifest, drive, m_project.string(), &until, true).has_value(), !c.changed);
        EXPECT_EQ(until.bytesChanged, c.changed);
        EXPECT_EQ(until.stamps.size(), learnt.stamps.size());
        const bool hasStamps = c.manifest != plain.manifest();
        const auto stamp = learnt.stamps.find(card);
        ASSERT_EQ(stamp != learnt.stamps.end(), hasStamps);
        if (hasStamps) {
            EXPECT_TRUE(stamp->second.stamp.has_value());
        }
    }
    // A second replay into the same answers replaces the text the first
    // one's stamps lie in: they go with it.
    Helium::DriveAnswers reused;
    ASSERT_TRUE(Helium::CompileInputs::replay(cases[0].manifest, drive, m_project.string(), &reused).has_value());
    ASSERT_TRUE(Helium::CompileInputs::replay(plain.manifest(), drive, m_project.string(), &reused).has_value());
    EXPECT_TRUE(reused.stamps.empty());
}

// A replay that reads a file again keeps the stamp it took before the
// read: written with it, the next replay leaves the file unread only when
// the stamp was older than the margin before the replay. A file stamped
// within the margin is read again, so that a write in the same tick of the
// clock (the same stamp, other bytes) is still seen; a file the drive
// gives no stamp gets none.
TEST(CompileInputs, AFileReadAgainKeepsTheStampTakenBeforeItsRead)
{
    const std::string folder = "/p";
    const std::string card = folder + "/Card.kivo";
    const std::string digest = KStringCodec::md5Hex(std::string_view(Card));
    const std::string editedDigest = KStringCodec::md5Hex(std::string_view(EditedCard));
    ASSERT_EQ(std::strlen(Card), std::strlen(EditedCard));
    const auto wallClock = Helium::wallClockNs;
    struct Case {
        const char* what;
        bool stamping;
        int64_t writtenAgoNs; // before the first replay
        bool gained;
    };
    const Case cases[] = {
        {"written long before", true, 10 * Helium::RacyMarginNs, true},
        {"written just before", true, 0, false},
        {"written within the margin", true, Helium::RacyMarginNs / 2, false},
        {"no stamp", false, 10 * Helium::RacyMarginNs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* drive = new StampedMapDrive;
        drive->stamping = c.stamping;
        drive->nowNs = wallClock() - c.writtenAgoNs;
        drive->write(card, Card);
        // The manifest of a compile that read the file without a sure stamp.
        Helium::CompileInputs recorded;
        recorded.add(Helium::CompileInputs::Query::Bytes, 0, KString::fromUtf8(card), digest);
        Helium::DriveAnswers first;
        const std::optional<Helium::CompileInputs> replayed =
            Helium::CompileInputs::replay(recorded.stampedManifest(wallClock()), drive, folder, &first);
        ASSERT_TRUE(replayed.has_value());
        EXPECT_EQ(drive->reads[card], 1);
        EXPECT_EQ(first.stampsGained, c.gained ? 1u : 0u);
        ASSERT_EQ(replayed->entries().size(), 1u);
        EXPECT_EQ(replayed->entries()[0].stamp.has_value(), c.stamping);
        EXPECT_EQ(replayed->entries()[0].digest, digest);
        const std::string rewritten = replayed->stampedManifest(first.startedNs);

        Helium::DriveAnswers second;
        const std::optional<Helium::CompileInputs> again =
            Helium::CompileInputs::replay(rewritten, drive, folder, &second);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(drive->reads[card], c.gained ? 1 : 2);
        EXPECT_EQ(again->entries()[0].digest, digest);

        // Other bytes in the same tick as the stamp (a file stamped long
        // before is written at a later tick): the next replay reads them.
        if (c.gained)
            drive->nowNs = wallClock();
        drive->write(card, EditedCard);
        Helium::DriveAnswers third;
        const std::optional<Helium::CompileInputs> edited =
            Helium::CompileInputs::replay(rewritten, drive, folder, &third);
        ASSERT_TRUE(edited.has_value());
        EXPECT_EQ(edited->entries()[0].digest, editedDigest);
        EXPECT_EQ(third.bytesChanged, c.stamping);
        drive->release();
    }
}

// A stamped manifest's numbers are written in full at every width: a
// digit lost or doubled at a width's edge would make every file's stamp
// differ and read all of them again.
TEST(CompileInputs, AStampedManifestWritesEachNumberInFull)
{
    const uint64_t numbers[] = {0, 7, 9, 10, 99, 100, 101, 999, 1000, 65536, 99999999, 100000000, 100000099,
        9999999999999999ull, 10000000000000000ull, 1767225600123456789ull, 9999999999999999999ull,
        10000000000000000000ull, UINT64_MAX};
    for (const uint64_t n : numbers) {
        SCOPED_TRACE(n);
        const FS::FileStamp stamp{n, n / 3, n % 1000, int64_t(n >> 1), int64_t(n >> 2)};
        Helium::CompileInputs inputs;
        inputs.add(Helium::CompileInputs::Entry{Helium::CompileInputs::Query::Bytes, 5, "/p/a", "ab", stamp, nullptr});
        const std::string expected = "kivo-compile-inputs 3 " + std::to_string(n >> 3) + "\nr5 4 /p/a 2:ab " +
            std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " + std::to_string(stamp.size) + " " +
            std::to_string(uint64_t(stamp.modifiedNs)) + " " + std::to_string(uint64_t(stamp.changedNs)) + "\n";
        EXPECT_EQ(inputs.stampedManifest(int64_t(n >> 3)), expected);
        // Read back as written, the line last (its last number among the
        // text's last bytes) or with another after it.
        for (const std::string& text : {expected, expected + "e0 4 /p/b\n"}) {
            auto* drive = new StampedMapDrive;
            Helium::DriveAnswers replayed;
            ASSERT_TRUE(Helium::CompileInputs::replay(text, drive, "/p", &replayed));
            ASSERT_FALSE(replayed.lines.empty());
            EXPECT_EQ(replayed.lines[0].stamp, stamp);
            drive->release();
        }
    }
}

// A listing taken from the manifest by the folder's stamp gives the names
// as recorded (ASCII ones before and after one that is not among them),
// and they outlive the answers and the text the replay read.
TEST(CompileInputs, AListingTakenByItsStampGivesTheRecordedNames)
{
    class FolderStampedDrive : public StampedMapDrive {
    public:
        std::optional<FS::FileStamp> folderStamp(const KString& path) override
        {
            return path == KString("/p") ? std::optional<FS::FileStamp>(folder) : std::nullopt;
        }
        FS::FileStamp folder{1, 2, 0, 1000, 1000};
    };
    const std::vector<std::vector<KString>> cases = {
        {KString("a.kivo"), KString("bb.kivo"), KString("c")},
        {KString("a.kivo"), KString::fromUtf8(std::string("\xc3\xbc.kivo")), KString("Zed.kivo"),
            KString::fromUtf8(std::string("\xe2\x82\xac")), KString("z")},
        {KString::fromUtf8(std::string("\xe2\x82\xac.kivo"))},
    };
    for (const std::vector<KString>& names : cases) {
        SCOPED_TRACE(names.size());
        auto* drive = new FolderStampedDrive;
        Helium::CompileInputs recorded;
        recorded.add(Helium::CompileInputs::Entry{Helium::CompileInputs::Query::Listing, 7, "/p", std::string(32, 'l'),
            std::nullopt, std::make_shared<const Helium::ListedNames>(Helium::ListedNames{names, drive->folder})});
        std::shared_ptr<const Helium::ListedNames> listed;
        {
            auto learnt = std::make_unique<Helium::DriveAnswers>();
            ASSERT_TRUE(Helium::CompileInputs::replay(
                recorded.stampedManifest(Helium::wallClockNs()), drive, "/p", learnt.get()));
            ASSERT_EQ(learnt->listings.size(), 1u);
            listed = learnt->listings.begin()->second;
        }
        EXPECT_EQ(listed->names, names);
        EXPECT_EQ(listed->stamp, drive->folder);
        drive->release();
    }
}

// A manifest written after a replay copies each line of the replayed one
// whose question, answer and stamp are still the same and writes the rest:
// joined, its parts are the manifest written whole, and only the lines
// that changed (or every line after a question that moved) are new.
TEST(CompileInputs, AManifestCopiesTheLinesOfItsBaseThatStayTheSame)
{
    using Entry = Helium::CompileInputs::Entry;
    using Query = Helium::CompileInputs::Query;
    const FS::FileStamp old{1, 10, 100, 1000, 1000};
    const auto stampOf = [&](uint64_t inode) {
        FS::FileStamp stamp = old;
        stamp.inode = inode;
        return stamp;
    };
    const auto listing = [&](std::vector<KString> names) {
        return std::make_shared<const Helium::ListedNames>(Helium::ListedNames{std::move(names), stampOf(2)});
    };
    const std::vector<Entry> base = {
        {Query::Exists, 0, "/p/Main.kivo", "1", std::nullopt, nullptr},
        {Query::Bytes, 0, "/p/Main.kivo", std::string(32, 'm'), stampOf(3), nullptr},
        {Query::Listing, 7, "/p", std::string(32, 'l'), std::nullopt,
            listing({KString("a.kivo"), KString("b.kivo"), KString::fromUtf8(std::string("\xc3\xbc.kivo"))})},
        {Query::Folder, 0, "/p/a.kivo", "0", std::nullopt, nullptr},
        {Query::Bytes, 0, "/p/a.kivo", std::string(32, 'a'), stampOf(4), nullptr},
        {Query::Bytes, 0, "/p/b.kivo", std::string(32, 'b'), std::nullopt, nullptr},
        {Query::Bytes, 0, "/p/\xc3\xbc.kivo", std::string(32, 'u'), stampOf(5), nullptr},
    };
    const auto inputsOf = [](const std::vector<Entry>& entries) {
        Helium::CompileInputs inputs;
        for (const Entry& entry : entries)
            inputs.add(entry);
        return inputs;
    };
    auto* drive = new StampedMapDrive;
    Helium::DriveAnswers replayed;
    ASSERT_TRUE(Helium::CompileInputs::replay(inputsOf(base).stampedManifest(500), drive, "/p", &replayed));
    ASSERT_EQ(replayed.lines.size(), base.size());

    struct Case {
        const char* what;
        std::function<void(std::vector<Entry>&)> change;
        size_t newLines;
    };
    const Case cases[] = {
        {"nothing", [](std::vector<Entry>&) {}, 0},
        {"an answer the manifest does not keep", [](std::vector<Entry>& e) { e[0].digest = "0"; }, 0},
        {"a file's bytes and stamp",
            [&](std::vector<Entry>& e) {
                e[4].digest = std::string(32, 'A');
                e[4].stamp->modifiedNs = 2000;
            },
            1},
        {"a file's stamp alone", [&](std::vector<Entry>& e) { e[6].stamp->changedNs = 2000; }, 1},
        {"a stamp dropped", [](std::vector<Entry>& e) { e[1].stamp.reset(); }, 1},
        {"a stamp gained", [&](std::vector<Entry>& e) { e[5].stamp = stampOf(6); }, 1},
        {"a listing's names",
            [&](std::vector<Entry>& e) {
                e[2].digest = std::string(32, 'L');
                e[2].listed = listing({KString("a.kivo"), KString("b.kivo")});
            },
            1},
        {"a listing's stamp dropped", [&](std::vector<Entry>& e) { e[2].listed = nullptr; }, 1},
        {"a question's flags", [](std::vector<Entry>& e) { e[3].flags = 1; }, 1},
        {"a question's path", [](std::vector<Entry>& e) { e[5].path = "/p/c.kivo"; }, 1},
        {"a question added inside",
            [](std::vector<Entry>& e) {
                e.insert(e.begin() + 3, Entry{Query::Exists, 0, "/p/x", "0", {}, nullptr});
            },
            5},
        {"a question added at the end",
            [](std::vector<Entry>& e) {
                e.push_back(Entry{Query::Exists, 0, "/p/x", "0", {}, nullptr});
            },
            1},
        {"the last question gone", [](std::vector<Entry>& e) { e.pop_back(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> entries = base;
        c.change(entries);
        const Helium::CompileInputs inputs = inputsOf(entries);
        std::string own;
        const std::vector<std::string_view> parts = inputs.stampedManifestParts(900, &replayed, own);
        std::string joined;
        for (const std::string_view part : parts)
            joined += part;
        EXPECT_EQ(joined, inputs.stampedManifest(900));
        // The first line, with the moment, is always new.
        EXPECT_EQ(size_t(std::count(own.begin(), own.end(), '\n')), 1 + c.newLines);
    }

    // A refused manifest leaves no lines to copy, even of the questions read
    // before its damage.
    std::string damaged = inputsOf(base).stampedManifest(500);
    damaged[damaged.rfind("r0")] = 'q';
    ASSERT_FALSE(Helium::CompileInputs::replay(damaged, drive, "/p", &replayed));
    EXPECT_TRUE(replayed.lines.empty());
    drive->release();
}

// The key is a function of every field of every question, in order, and of
// the setup: any change, also one past the first kilobytes digested or in a
// field longer than the key's buffer, or a field boundary moved, gives
// another key.
TEST(CompileInputs, TheKeyTellsEveryQuestionsFieldsApart)
{
    using Entry = Helium::CompileInputs::Entry;
    using Query = Helium::CompileInputs::Query;
    const std::string longPath = "/p/" + std::string(20000, 'x');
    std::vector<Entry> base;
    for (int i = 0; i < 300; ++i)
        base.push_back(Entry{Query::Bytes, 0, "/p/C" + std::to_string(i) + ".kivo", std::string(32, 'a'), {}, nullptr});
    base.push_back(Entry{Query::Exists, 1, longPath, "1", {}, nullptr});
    base.push_back(Entry{Query::Listing, 7, "/p", "ab", {}, nullptr});
    const auto keyOf = [](const std::vector<Entry>& entries, const std::string& setup = "kivo -compile") {
        Helium::CompileInputs inputs;
        for (const Entry& entry : entries)
            inputs.add(entry);
        return inputs.key(setup);
    };
    const std::string key = keyOf(base);
    // The digest of each field length-prefixed, whichever way the key's
    // writer takes a question (in place, or the long path in pieces).
    {
        std::string text = "kivo-compile-inputs 1\n13:kivo -compile";
        for (const Entry& entry : base)
            text += char(entry.query) + std::to_string(entry.flags) + ":" + std::to_string(entry.path.size()) + ":" +
                entry.path.str() + std::to_string(entry.digest.size()) + ":" + entry.digest.str();
        Helium::StoredDigest digest;
        digest.add(text);
        EXPECT_EQ(key, Helium::segmentDigestHex(digest.finish()));
    }
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(keyOf(base), key);
    EXPECT_NE(keyOf(base, "kivo -compile -debug"), key);
    const auto lastTo = [](Helium::QuestionText& text, char c) {
        std::string changed = text.str();
        changed.back() = c;
        text = changed;
    };
    const std::vector<std::function<void(std::vector<Entry>&)>> changes = {
        [](std::vector<Entry>& e) { e[0].query = Query::Exists; },
        [](std::vector<Entry>& e) { e[0].flags = 2; },
        [&](std::vector<Entry>& e) { lastTo(e[250].path, 'x'); },
        [&](std::vector<Entry>& e) { lastTo(e[299].digest, 'b'); },
        [&](std::vector<Entry>& e) { lastTo(e[300].path, 'y'); },
        [](std::vector<Entry>& e) { e[301].digest = "ac"; },
        [](std::vector<Entry>& e) { e.pop_back(); },
        [](std::vector<Entry>& e) { std::swap(e[3], e[4]); },
        // A character moved from the path into the digest.
        [](std::vector<Entry>& e) {
            e[301].path = "/";
            e[301].digest = "pab";
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        std::vector<Entry> changed = base;
        changes[i](changed);
        EXPECT_NE(keyOf(changed), key) << "change " << i;
    }
    // The flags' digits and the path's length: flags 1 before a path of 20
    // bytes against flags 12 before an empty path, the rest shifted to match.
    const std::string rest(17, 'x');
    EXPECT_NE(keyOf({Entry{Query::Exists, 1, "19:" + rest, "", {}, nullptr}}),
        keyOf({Entry{Query::Exists, 12, "", rest + "0:", {}, nullptr}}));
}

TEST(CompileInputs, ADamagedManifestIsNoManifest)
{
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    const std::string good = "kivo-compile-inputs 1\ne0 4 /tmp\nl7 4 /tmp\nr0 10 /tmp/a/b.c\n";
    ASSERT_TRUE(Helium::CompileInputs::replay(good, drive, "/tmp").has_value());
    const std::string stamped = "kivo-compile-inputs 3 12\ne0 4 /tmp\nr0 10 /tmp/a/b.c 3:abc 1 2 3 4 5\nr0 6 /tmp/c\n";
    ASSERT_TRUE(Helium::CompileInputs::replay(stamped, drive, "/tmp").has_value());
    // The widest numbers a stamp holds are read (twenty digits, 2^64 - 1).
    const std::string widest = "kivo-compile-inputs 3 18446744073709551615\nr0 10 /tmp/a/b.c 3:abc "
                               "18446744073709551615 10000000000000000000 9999999999999999999 0 5\n";
    ASSERT_TRUE(Helium::CompileInputs::replay(widest, drive, "/tmp").has_value());
    // A listing kept with its folder's stamp: its digest, the stamp, the
    // names and their check.
    const std::string names = KStringCodec::md5Hex(std::string_view("a.kivo\0b\0", 9));
    const auto listing = [&](const std::string& count, const std::string& listed) {
        Helium::StoredDigest check;
        check.add(names);
        check.add(listed);
        return "kivo-compile-inputs 3 12\nl7 4 /tmp 32:" + names + " 1 2 3 4 5 " + count + " " +
            Helium::segmentDigestHex(check.finish()) + listed + "\n";
    };
    ASSERT_TRUE(Helium::CompileInputs::replay(listing("2", " 6:a.kivo 1:b"), drive, "/tmp").has_value());
    ASSERT_TRUE(Helium::CompileInputs::replay(listing("0", ""), drive, "/tmp").has_value());
    std::string flipped = listing("2", " 6:a.kivo 1:b");
    flipped[flipped.size() - 2] = 'c';
    const unsigned long long errors = KDebug::errorCount();
    EXPECT_FALSE(Helium::CompileInputs::replay(flipped, drive, "/tmp").has_value());
    EXPECT_EQ(KDebug::errorCount() - errors, 1u) << "one line for names their check does not describe";
    for (const std::string& text : {listing("3", " 6:a.kivo 1:b"), listing("1", " 6:a.kivo 1:b"),
             listing("2", " 6:a.kivo 9:b"), listing("2", " 6:a.kivo 0: 1:b"), listing("2", " 6:a.kivo 2:b/"),
             listing("2", " 6:a.kivo 2:.."), listing("2", std::string(" 6:a.kivo 2:b\0", 14)), listing("2", ""),
             listing("2", " 6:a.kivo 1:b 1:c"), listing("2", " 6:a.kivo 1:\xff"),
             std::string("kivo-compile-inputs 3 12\nl7 4 /tmp 32:") + names + " 1 2 3 4 2 6:a.kivo 1:b\n",
             // A stamped manifest of the format before names were kept.
             std::string("kivo-compile-inputs 2 12\ne0 4 /tmp\n")})
        EXPECT_FALSE(Helium::CompileInputs::replay(text, drive, "/tmp").has_value()) << text;
    for (const std::string& text : {std::string(), std::string("kivo-compile-inputs 1\n"),
             std::string("kivo-compile-inputs 3\ne0 4 /tmp\n"), std::string("kivo-compile-inputs 1\nx0 4 /tmp\n"),
             std::string("kivo-compile-inputs 1\ne0 9 /tmp\n"), std::string("kivo-compile-inputs 1\ne0 4 /tmp"),
             std::string("kivo-compile-inputs 1\ne0 99999999999 /tmp\n"),
             std::string("kivo-compile-inputs 1\nl4294967296 4 /tmp\n"),
             std::string("kivo-compile-inputs 1\ne 4 /tmp\n"),
             // Stamped: no moment, a stamp cut short, a digest past the end,
             // a number beyond 64 bits, a stamp on a plain manifest's line.
             std::string("kivo-compile-inputs 3 \ne0 4 /tmp\n"),
             std::string("kivo-compile-inputs 3 12\nr0 4 /tmp 3:abc 1 2 3 4\n"),
             std::string("kivo-compile-inputs 3 12\nr0 4 /tmp 99:abc 1 2 3 4 5\n"),
             std::string("kivo-compile-inputs 3 12\nr0 4 /tmp 3:abc 1 2 3 4 99999999999999999999\n"),
             std::string("kivo-compile-inputs 3 12\nr0 4 /tmp 3:abc 18446744073709551616 2 3 4 5\n"),
             std::string("kivo-compile-inputs 3 000000000000000000012\ne0 4 /tmp\n"),
             std::string("kivo-compile-inputs 1\nr0 4 /tmp 3:abc 1 2 3 4 5\n"),
             // Paths that are not the project folder's.
             std::string("kivo-compile-inputs 1\nr0 9 /dev/zero\n"), std::string("kivo-compile-inputs 1\ne0 4 /tm\n"),
             std::string("kivo-compile-inputs 1\ne0 5 /tmpx\n"),
             std::string("kivo-compile-inputs 1\ne0 12 /tmp/../etc\n"),
             std::string("kivo-compile-inputs 1\ne0 7 /tmp/./\n"), std::string("kivo-compile-inputs 1\ne0 6 /tmp//\n"),
             std::string("kivo-compile-inputs 1\ne0 5 /tmp/\n"), std::string("kivo-compile-inputs 1\ne0 6 /tmp/\xff\n"),
             std::string("kivo-compile-inputs 1\ne0 6 /tmp/\0\n", 29)})
        EXPECT_FALSE(Helium::CompileInputs::replay(text, drive, "/tmp").has_value()) << text;
    drive->release();

    struct Case {
        const char* folder;
        const char* path;
        bool below;
    };
    const Case cases[] = {
        {"/p", "/p", true},
        {"/p/", "/p/a", true},
        {"/p", "/p/a/b", true},
        {"/", "/a", true},
        {"", "a/b", true},
        {"", "/a", false},
        {"", "../a", false},
        {"/p", "/pa", false},
        {"/p", "/p/a/../../x", false},
        {"/p", "/p/a//b", false},
        {"/p", "/q/a", false},
        {"a", "a/b", true},
        {"a", "ab", false},
        {"/p", "/p/.", false},
        {"/p", "/p/..", false},
        {"/p", "/p/.x/..y", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Helium::CompileInputs::isBelow(c.folder, c.path), c.below) << c.folder << " " << c.path;
}

// A manifest that names a FIFO, a device or paths outside the project, or a
// FIFO in the place of the manifest or of the module, never holds the
// compile: the cache misses and a fresh compile answers, as without a cache.
TEST_F(ModuleCache, FifosDevicesAndForeignPathsAreNeverRead)
{
    ASSERT_FALSE(cached().isEmpty());
    const std::string fifo = (m_project / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string manifestPath =
        Helium::binaryCacheSideFile(Helium::moduleCacheNameKey(mainPath()), KString(".inputs")).toUtf8().toStdString();
    auto line = [](char query, const std::string& path) {
        return std::string(1, query) + "0 " + std::to_string(path.size()) + " " + path + "\n";
    };
    const std::string header = "kivo-compile-inputs 1\n";
    const std::string mainFile = mainPath().toUtf8().toStdString();
    const std::string manifests[] = {
        header + line('r', fifo),
        header + line('e', fifo) + line('r', mainFile),
        header + line('r', "/dev/zero"),
        header + line('r', m_project.string() + "/../project/App.kivo"),
    };
    for (const std::string& manifest : manifests) {
        writeText(manifestPath, manifest);
        const int before = compiles;
        EXPECT_EQ(body(cached()), body(cold())) << manifest;
        EXPECT_EQ(compiles, before + 1) << manifest;
    }
    // FIFOs in the places of the manifest and of the module.
    for (const std::string& place : {manifestPath, cacheFile()}) {
        std::filesystem::remove(place);
        ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
        const int before = compiles;
        EXPECT_EQ(body(cached()), body(cold())) << place;
        EXPECT_EQ(compiles, before + 1) << place;
        std::filesystem::remove(place);
        (void)cached();
    }
    // The drive itself: a FIFO is no file of the project.
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    EXPECT_FALSE(drive->rawFileExists(KString::fromUtf8(fifo)));
    EXPECT_TRUE(drive->rawFile(KString::fromUtf8(fifo)).isEmpty());
    EXPECT_TRUE(drive->rawFileExists(mainPath()));
    drive->release();
}

// The user's path: `kivo -compile` twice answers the second time from the
// cache, and a broken edit is reported, never hidden by the stored module.
TEST_F(ModuleCache, CompileCheckThroughTheCache)
{
    const std::string main = (m_project / "App.kivo").string();
    const std::string command = KivoTest::kivoCompileCommand(main, m_root + "/cache");
    const KivoTest::ProcessOutput compileOk{"Compile OK\n", 0};
    EXPECT_EQ(KivoTest::runProcess(command), compileOk);
    const std::string stored = readText(cacheFile());
    EXPECT_GT(stored.size(), 104u);
    EXPECT_EQ(KivoTest::runProcess(command), compileOk);
    EXPECT_EQ(readText(cacheFile()), stored);
    // A manifest naming a FIFO of the project: the check compiles afresh
    // rather than waiting for a writer (the time limit says it did not).
    const std::string fifo = (m_project / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeText(
        Helium::binaryCacheSideFile(Helium::moduleCacheNameKey(mainPath()), KString(".inputs")).toUtf8().toStdString(),
        "kivo-compile-inputs 1\nr0 " + std::to_string(fifo.size()) + " " + fifo + "\n");
    EXPECT_EQ(KivoTest::runProcess(KivoTest::kivoCompileCommand(main, m_root + "/cache", "timeout 60 ")), compileOk);
    writeText(m_project / "Card.kivo", "Item {\n    width: \n");
    const auto [output, status] = KivoTest::runProcess(command);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.rfind("Compile FAIL\n", 0), 0u) << output;
}

} // namespace
