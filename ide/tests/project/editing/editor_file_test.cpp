// Editor files on a project drive over the local disk, with the save timer on
// a clock the tests step and the undo database in a scratch folder.

#include "compiler/components/editor_files_hook.h"
#include "core/eventloop/event_loop.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/editor_file.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/project/editing/undo_db.h"
#include "ide/source/source_files.h"
#include "support/child_checks.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using IdeTest::k;
using IdeTest::s;

namespace {

// A text of either width as UTF-8.
std::string u(const KString& text)
{
    return s(text.toUtf8());
}

// Timers that fire only when the test moves the clock.
struct SteppedClock {
    struct Timer {
        uint64_t id;
        int64_t due;
        std::function<void()> tick;
    };
    int64_t now = 0;
    uint64_t nextId = 1;
    std::vector<Timer> timers;

    void install()
    {
        KivoEditorFile::setTimers({[this](unsigned ms, std::function<void()> tick) {
                                       timers.push_back({nextId, now + int64_t(ms), std::move(tick)});
                                       return nextId++;
                                   },
            [this](uint64_t id) {
                timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; }),
                    timers.end());
            }});
    }
    void advance(int64_t ms)
    {
        const int64_t end = now + ms;
        for (;;) {
            auto next = std::min_element(
                timers.begin(), timers.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (next == timers.end() || next->due > end)
                break;
            now = next->due;
            const Timer fired = *next;
            timers.erase(next);
            fired.tick();
        }
        now = end;
    }
};

// The local disk, counting the saves that reach it and when.
class CountingDrive : public KivoIDEDrive {
public:
    explicit CountingDrive(const SteppedClock& clock) : m_clock(clock) { }
    KResult<void> tryWriteRawFile(const KString& path, const KString& data) override
    {
        writes.push_back(m_clock.now);
        return KivoIDEDrive::tryWriteRawFile(path, data);
    }
    std::vector<int64_t> writes;

private:
    const SteppedClock& m_clock;
};

class EditorFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        IdeTest::useFixtureSourceRoot();
        EventLoop::initMainLoop();
        folder = IdeTest::scratch(
            std::string("editor_file_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        project = folder + "/Cards";
        std::filesystem::create_directories(project);
        KivoUndoDB::setDataFolder(k(folder + "/data"));
        db = std::make_unique<KivoUndoDB>();
        clock.install();
        disk = new CountingDrive(clock);
        drive = new KivoProjectDrive(KString("Cards"), FS::Path(disk, k(project)), 0);
    }
    void TearDown() override
    {
        KivoEditorFile::setTimers({});
        drive->release();
        disk->release();
        db.reset();
        KivoUndoDB::setDataFolder(KString());
    }
    FS::Path path(const std::string& name) { return FS::Path(drive, k(project + "/" + name)); }
    std::string onDisk(const std::string& name) { return IdeTest::readFile(project + "/" + name); }
    // Waits until the watcher thread has handled everything queued so far,
    // then lets its deliveries run.
    void settle(int ms = 300)
    {
        disk->watcher()->runOnThread([](KivoFileWatcher*) {});
        IdeTest::spinFor(ms);
    }
    static void type(KivoEditorFile& file, const std::string& text)
    {
        TextDocument* doc = file.document();
        doc->replace(doc->length(), doc->length(), k(text));
    }

    std::string folder;
    std::string project;
    SteppedClock clock;
    std::unique_ptr<KivoUndoDB> db;
    CountingDrive* disk = nullptr;
    KivoProjectDrive* drive = nullptr;
};

struct Signals {
    int loaded = 0, aboutToReload = 0, reloaded = 0;
    std::vector<std::string> failures, conflicts;
    void watch(KivoEditorFile& file)
    {
        file.loaded.connect([this] { ++loaded; });
        file.aboutToReload.connect([this] { ++aboutToReload; });
        file.reloaded.connect([this] { ++reloaded; });
        file.saveFailed.connect([this](KString line) { failures.push_back(s(line.toUtf8())); });
        file.conflict.connect([this](KString line) { conflicts.push_back(s(line.toUtf8())); });
    }
};

} // namespace

// A file is written 5 s after the first unsaved edit, not 5 s after the
// last: 12 s of typing writes at 5 s and again 5 s after the next keystroke.
// Its own writes wake the watcher and change nothing.
TEST_F(EditorFiles, TypingWritesFiveSecondsAfterTheFirstUnsavedEdit)
{
    IdeTest::writeFile(project + "/App.kivo", "Item {}");
    KivoEditorFile file;
    Signals signals;
    signals.watch(file);
    file.open(path("App.kivo"));
    settle(0);
    EXPECT_EQ(signals.loaded, 1);
    EXPECT_EQ(u(file.text()), "Item {}");
    std::vector<FS::Path> changed;
    auto handle = KivoEditorFile::fileChanged.connect([&](FS::Path p) { changed.push_back(p); });
    for (int ms = 0; ms < 12000; ms += 100) {
        type(file, "x");
        clock.advance(100);
    }
    EXPECT_EQ(disk->writes, (std::vector<int64_t>{5000, 10000}));
    EXPECT_EQ(changed.size(), 120u);
    EXPECT_EQ(changed.front(), path("App.kivo"));
    EXPECT_TRUE(file.savePending());
    EXPECT_EQ(onDisk("App.kivo"), "Item {}" + std::string(100, 'x'));
    settle();
    EXPECT_EQ(signals.aboutToReload, 0);
    file.flush();
    EXPECT_EQ(onDisk("App.kivo"), "Item {}" + std::string(120, 'x'));
    settle();
    EXPECT_EQ(signals.aboutToReload, 0);
    handle.disconnect();
}

TEST_F(EditorFiles, AnOutsideEditReloadsTheDocument)
{
    IdeTest::writeFile(project + "/App.kivo", "Item {}");
    KivoEditorFile file;
    Signals signals;
    signals.watch(file);
    file.open(path("App.kivo"));
    type(file, " // one");
    file.flush();
    ASSERT_TRUE(file.undoStack()->canUndo());
    const OpaqueId revision = file.revision();
    settle();
    int changed = 0;
    auto handle = KivoEditorFile::fileChanged.connect([&](FS::Path p) { changed += p == path("App.kivo"); });
    IdeTest::writeFile(project + "/App.kivo", "Rectangle {}");
    ASSERT_TRUE(IdeTest::spinUntil([&] { return signals.reloaded == 1; }, 5000));
    EXPECT_EQ(signals.aboutToReload, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_NE(file.revision(), revision);
    EXPECT_EQ(u(file.document()->text()), "Rectangle {}");
    EXPECT_FALSE(file.savePending());
    // The reload is one undo step: Undo brings the editor's text back, to be
    // saved like an edit; Redo takes the file's again.
    file.undoStack()->undo();
    EXPECT_EQ(u(file.document()->text()), "Item {} // one");
    EXPECT_TRUE(file.savePending());
    file.undoStack()->undo();
    EXPECT_EQ(u(file.document()->text()), "Item {}");
    file.undoStack()->redo();
    file.undoStack()->redo();
    EXPECT_EQ(u(file.document()->text()), "Rectangle {}");
    handle.disconnect();
}

// The code editor's stack holds a component and its states file: one history,
// stored under the component's path only, restored when both open again.
TEST_F(EditorFiles, AComponentAndItsStatesFileShareOneHistory)
{
    IdeTest::writeFile(project + "/Card.kivo", "Item {}");
    IdeTest::writeFile(project + "/Card.states.kivo", "States {}");
    {
        TextDocument a, b;
        TextUndoStack stack(std::vector<TextDocument*>{&a, &b});
        KivoEditorFile card(&stack, 0);
        KivoEditorFile states(&stack, 1);
        KivoEditorFile::open({{&card, path("Card.kivo")}, {&states, path("Card.states.kivo")}});
        EXPECT_EQ(states.undoPath(), path("Card.kivo"));
        type(card, " // a");
        stack.breakMerge();
        type(states, " // b");
        KivoEditorFile::flushAll();
        EXPECT_EQ(onDisk("Card.states.kivo"), "States {} // b");
        EXPECT_FALSE(db->load(path("Card.kivo")).isEmpty());
        EXPECT_TRUE(db->load(path("Card.states.kivo")).isEmpty());
    }
    TextDocument a, b;
    TextUndoStack stack(std::vector<TextDocument*>{&a, &b});
    KivoEditorFile card(&stack, 0);
    KivoEditorFile states(&stack, 1);
    KivoEditorFile::open({{&card, path("Card.kivo")}, {&states, path("Card.states.kivo")}});
    ASSERT_TRUE(stack.canUndo());
    EXPECT_EQ(stack.undo(), 2u);
    EXPECT_EQ(u(b.text()), "States {}");
    EXPECT_EQ(stack.undo(), 1u);
    EXPECT_EQ(u(a.text()), "Item {}");
}

// contents and modifiedFiles see unsaved text until a flush.
TEST_F(EditorFiles, UnsavedTextIsSeenUntilFlushed)
{
    IdeTest::writeFile(project + "/App.kivo", "Item {}");
    IdeTest::writeFile(project + "/Other.kivo", "Other {}");
    KivoEditorFile app;
    KivoEditorFile other;
    app.open(path("App.kivo"));
    other.open(path("Other.kivo"));
    type(app, " // edited");
    EXPECT_EQ(u(KivoEditorFile::contents(path("App.kivo"))), "Item {} // edited");
    EXPECT_EQ(u(KivoEditorFile::contents(path("Other.kivo"))), "Other {}");
    IdeTest::writeFile(project + "/Closed.kivo", "Closed {}");
    EXPECT_EQ(u(KivoEditorFile::contents(path("Closed.kivo"))), "Closed {}");
    auto modified = KivoEditorFile::modifiedFiles(drive);
    ASSERT_EQ(modified.size(), 1u);
    EXPECT_EQ(modified[0].first, path("App.kivo"));
    EXPECT_EQ(u(modified[0].second), "Item {} // edited");
    EXPECT_TRUE(KivoEditorFile::modifiedFiles(disk).empty());
    KivoEditorFile::flushAll();
    EXPECT_TRUE(KivoEditorFile::modifiedFiles(drive).empty());
    EXPECT_EQ(onDisk("App.kivo"), "Item {} // edited");

    // The rewrites read and write an open file through its editor; the
    // compiler's flush request writes it.
    EXPECT_EQ(u(*SourceFiles::read(path("App.kivo"))), "Item {} // edited");
    ASSERT_TRUE(SourceFiles::write(path("App.kivo"), k("Item { id: rewritten }")));
    EXPECT_EQ(u(app.document()->text()), "Item { id: rewritten }");
    EXPECT_TRUE(app.savePending());
    EXPECT_TRUE(app.undoStack()->canUndo());
    Helium::flushEditorFiles();
    EXPECT_EQ(onDisk("App.kivo"), "Item { id: rewritten }");
}

// Quitting the application writes a pending save. The quit signal is the
// whole process's (it also stops the shared drive's watcher for good), so it
// is sent in a child.
TEST_F(EditorFiles, QuittingWritesAPendingSave)
{
    IdeTest::inChild([this] {
        IdeTest::writeFile(project + "/Other.kivo", "Other {}");
        KivoEditorFile other;
        other.open(path("Other.kivo"));
        type(other, " // at quit");
        IdeTest::check(other.savePending(), "the edit waits for its save");
        EventLoop::aboutToQuit.emit();
        IdeTest::check(onDisk("Other.kivo") == "Other {} // at quit", "quitting writes it");
    });
}

TEST_F(EditorFiles, AUtf16FileIsWrittenBackAsUtf8WithoutItsMark)
{
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("I\0t\0e\0m\0 \0\xE4\0", 12);
    IdeTest::writeFile(project + "/App.kivo", utf16);
    KivoEditorFile file;
    file.open(path("App.kivo"));
    EXPECT_FALSE(file.isReadOnly());
    EXPECT_EQ(u(file.document()->text()), "Item \xC3\xA4");
    type(file, "!");
    file.flush();
    EXPECT_EQ(onDisk("App.kivo"), "Item \xC3\xA4!");
}

// The history survives closing and reopening; a record read back is checked
// like any outside data: each of the peer's hostile records gives an empty
// history, and the next change replaces it.
TEST_F(EditorFiles, TheHistorySurvivesAndHostileRecordsAreRefused)
{
    IdeTest::writeFile(project + "/App.kivo", "Item {}");
    {
        KivoEditorFile file;
        file.open(path("App.kivo"));
        type(file, " // x");
        file.flush();
    }
    {
        KivoEditorFile file;
        file.open(path("App.kivo"));
        ASSERT_TRUE(file.undoStack()->canUndo());
        file.undoStack()->undo();
        EXPECT_EQ(u(file.document()->text()), "Item {}");
        file.flush();
    }
    const std::string records = folder + "/hostile";
    const std::string command =
        "python3 " KIVO_SOURCE_TEST_SUPPORT_DIR "/undo_record.py hostile " + project + "/App.kivo " + records + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(records)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ASSERT_TRUE(db->store(path("App.kivo"), k(IdeTest::readFile(entry.path().string()))));
        KivoEditorFile file;
        file.open(path("App.kivo"));
        if (name == "good.bin") {
            EXPECT_TRUE(file.undoStack()->canUndo());
            continue;
        }
        ++cases;
        EXPECT_FALSE(file.undoStack()->canUndo());
        EXPECT_EQ(u(file.document()->text()), "Item {}");
        // Marked modified, so the flush replaces the bad record.
        file.flush();
        EXPECT_NE(s(db->load(path("App.kivo"))), IdeTest::readFile(entry.path().string()));
    }
    EXPECT_GT(cases, 5);
}

// A save that fails keeps the edits pending, says so once and is tried again
// at the next flush. As root the test drops its effective user id, so that
// the folder refuses the write.
TEST_F(EditorFiles, AFailedSaveKeepsTheEditsAndSaysSoOnce)
{
    IdeTest::writeFile(project + "/App.kivo", "Item {}");
    ::chmod(project.c_str(), 0555);
    ::chmod((project + "/App.kivo").c_str(), 0444);
    KivoEditorFile file;
    Signals signals;
    signals.watch(file);
    file.open(path("App.kivo"));
    type(file, " // kept");
    const uid_t user = ::geteuid();
    ASSERT_TRUE(user != 0 || ::seteuid(65534) == 0);
    testing::internal::CaptureStderr();
    file.flush();
    type(file, " // still");
    clock.advance(5000);
    file.flush();
    const std::string err = testing::internal::GetCapturedStderr();
    if (user == 0) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ASSERT_EQ(signals.failures.size(), 1u) << err;
    EXPECT_EQ(signals.failures[0].rfind("App.kivo: cannot save: ", 0), 0u) << signals.failures[0];
    EXPECT_EQ(signals.failures[0].substr(signals.failures[0].size() - 13), " (edits kept)") << signals.failures[0];
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(file.savePending());
    EXPECT_EQ(onDisk("App.kivo"), "Item {}");
    ::chmod(project.c_str(), 0755);
    ::chmod((project + "/App.kivo").c_str(), 0644);
    file.flush();
    EXPECT_FALSE(file.savePending());
    EXPECT_EQ(onDisk("App.kivo"), "Item {} // kept // still");
}

// An outside change that meets unsaved edits: the editor's text stays, the
// timer stops and nothing is written until the user chooses.
TEST_F(EditorFiles, AnOutsideChangeDuringAPendingSaveIsAConflict)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep the editor's text" : "take the file's");
        IdeTest::writeFile(project + "/App.kivo", "Item {}");
        KivoEditorFile file;
        Signals signals;
        signals.watch(file);
        file.open(path("App.kivo"));
        settle();
        type(file, " // typed");
        IdeTest::writeFile(project + "/App.kivo", "Outside {}");
        ASSERT_TRUE(IdeTest::spinUntil([&] { return !signals.conflicts.empty(); }, 5000));
        ASSERT_EQ(signals.conflicts.size(), 1u);
        EXPECT_TRUE(file.hasConflict());
        EXPECT_EQ(s(file.diskNotice().toUtf8()), "App.kivo: changed on disk while edits were unsaved");
        EXPECT_EQ(signals.conflicts[0].find('\n'), std::string::npos);
        EXPECT_EQ(signals.conflicts[0].rfind("App.kivo: ", 0), 0u);
        EXPECT_EQ(signals.aboutToReload, 0);
        clock.advance(20000);
        file.flush();
        EXPECT_EQ(onDisk("App.kivo"), "Outside {}");
        EXPECT_EQ(u(file.document()->text()), "Item {} // typed");
        file.resolveConflict(keep);
        file.flush();
        EXPECT_EQ(onDisk("App.kivo"), keep ? "Item {} // typed" : "Outside {}");
        EXPECT_EQ(u(file.document()->text()), keep ? "Item {} // typed" : "Outside {}");
        EXPECT_EQ(signals.reloaded, keep ? 0 : 1);
        EXPECT_FALSE(file.hasConflict());
        if (!keep) {
            // Nothing is lost: the file's text came as one undo step.
            file.undoStack()->undo();
            EXPECT_EQ(u(file.document()->text()), "Item {} // typed");
        }
        settle();
    }
}

TEST_F(EditorFiles, AFileDeletedWhileOpenIsWrittenAgainByTheNextEdit)
{
    IdeTest::writeFile(project + "/App.kivo", "Item {}");
    KivoEditorFile file;
    Signals signals;
    signals.watch(file);
    file.open(path("App.kivo"));
    settle();
    std::filesystem::remove(project + "/App.kivo");
    int stateChanges = 0;
    file.diskStateChanged.connect([&] { ++stateChanges; });
    settle(1500);
    EXPECT_EQ(signals.aboutToReload, 0);
    EXPECT_EQ(u(file.document()->text()), "Item {}");
    EXPECT_TRUE(file.isDeletedOnDisk());
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(
        s(file.diskNotice().toUtf8()), "App.kivo: deleted on disk; the text is kept and the next save writes it again");
    type(file, "!");
    clock.advance(5000);
    EXPECT_EQ(onDisk("App.kivo"), "Item {}!");
    EXPECT_FALSE(file.isDeletedOnDisk());
    EXPECT_EQ(stateChanges, 2);
    EXPECT_TRUE(file.diskNotice().isEmpty());
}

// Files that cannot be edited without loss open read-only with one line and
// are never written.
TEST_F(EditorFiles, BigAndNonUtf8FilesOpenReadOnly)
{
    {
        const int fd = ::open((project + "/big.kivo").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2147483648LL), 0);
        ::close(fd);
    }
    IdeTest::writeFile(project + "/old.kivo", "caf\xE9 {}");
    struct Case {
        const char* name;
        const char* line;
        const char* text;
    };
    for (const Case& c : {Case{"big.kivo", "big.kivo: 2147483648 bytes, too large to edit", ""},
             Case{"old.kivo", "old.kivo: not UTF-8, opened read-only", "caf\xEF\xBF\xBD {}"}}) {
        SCOPED_TRACE(c.name);
        KivoEditorFile file;
        testing::internal::CaptureStderr();
        file.open(path(c.name));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string(c.line) + "\n");
        EXPECT_EQ(s(file.readOnlyReason()), c.line);
        EXPECT_EQ(u(file.document()->text()), c.text);
        type(file, "x");
        file.flush();
        EXPECT_FALSE(file.savePending());
        EXPECT_TRUE(KivoEditorFile::modifiedFiles(drive).empty());
    }
    EXPECT_TRUE(disk->writes.empty());
    EXPECT_EQ(std::filesystem::file_size(project + "/big.kivo"), 2147483648ull);
    EXPECT_EQ(onDisk("old.kivo"), "caf\xE9 {}");
}
