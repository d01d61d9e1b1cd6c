/*
 * Drives a real drive and its watcher thread against scratch folders on disk and checks how many
 * times each path is delivered. A test registers a recorder with the drive, changes files through
 * the drive, directly or from a child shell, then spins the main loop until the expected counts
 * arrive. It usually keeps spinning after that, so that a duplicate has time to show up. Where
 * order matters, the watcher thread is held while requests and changes pile up and is then
 * released, which puts them in one batch. Questions about the watcher's inner state run as tasks
 * on its own thread.
 */
#include "core/log/kdebug.h"
#include "ide/project/drives/drive_watcher.h"
#include "ide/project/drives/file_watcher.h"
#include "ide/project/drives/ide_drive.h"
#include "support/ide_test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using IdeTest::k;
using IdeTest::s;

namespace {

// Every delivery, by path.
struct Recorder {
    std::mutex mutex;
    std::map<std::string, int> calls;
    static void hit(FS::Drive*, KString path, void* data)
    {
        auto* self = static_cast<Recorder*>(data);
        const std::lock_guard<std::mutex> lock(self->mutex);
        ++self->calls[s(path)];
    }
    int count(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Looks the path up with find, not operator[], so asking about a path that was never
        // delivered gives 0 and adds no entry.
        const auto found = calls.find(path);
        return found == calls.end() ? 0 : found->second;
    }
    int total()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        int sum = 0;
        for (const auto& [path, n] : calls)
            sum += n;
        return sum;
    }
    // Gives equal loop, callback and data on each call. The tests rely on this when they pass a
    // fresh r.watcher() to removeWatcher to take back an earlier registration.
    FS::Watcher watcher()
    {
        EventLoop::initMainLoop();
        return FS::Watcher{EventLoop::mainLoop(), &Recorder::hit, this};
    }
};

// Sets a file's modification time that many seconds into the past.
void age(const std::string& path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // Only the seconds move, and access and modification time get the same value. A file aged by
    // 100 that is then written jumps about 100 seconds forward, so its stamp differs clearly from
    // the earlier one.
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class Watching : public ::testing::Test {
protected:
    void SetUp() override
    {
        IdeTest::useFixtureSourceRoot();
        drive = new KivoIDEDrive();
    }
    void TearDown() override
    {
        // The limit is set through a static call, not on one drive's watcher, so the 2 from the
        // limit test would otherwise carry over into later tests.
        KivoFileWatcher::setWatchLimitForTesting(0);
        drive->release();
    }
    // Waits until the watcher thread has handled everything queued so far.
    void settle()
    {
        drive->watcher()->runOnThread([](KivoFileWatcher*) {});
    }
    KString streamRoot()
    {
        KString root;
        // The result is written through a reference and read straight after, which works because
        // runOnThread returns only once the task has run. nodeCount is read the same way below.
        drive->watcher()->runOnThread([&](KivoFileWatcher* w) { root = w->streamRoot(); });
        return root;
    }
    size_t nodes()
    {
        size_t n = 0;
        drive->watcher()->runOnThread([&](KivoFileWatcher* w) { n = w->nodeCount(); });
        return n;
    }
    KivoIDEDrive* drive = nullptr;
};

} // namespace

TEST_F(Watching, TheStreamRootsAtTheDeepestCommonFolderAndPrunesBack)
{
    const std::string t = IdeTest::scratch("watch_root");
    IdeTest::writeFile(t + "/a/p/App.kivo", "Item { }");
    std::filesystem::create_directories(t + "/b/q");
    Recorder r;
    const KString app = k(t + "/a/p/App.kivo");
    const KString q = k(t + "/b/q");
    drive->addWatcher(app, r.watcher());
    settle();
    EXPECT_EQ(s(streamRoot()), t + "/a/p");
    drive->addWatcher(q, r.watcher());
    settle();
    // The folders a/p and b/q share nothing below the scratch folder, so the root climbs from a/p
    // to it.
    EXPECT_EQ(s(streamRoot()), t);
    drive->removeWatcher(app, r.watcher());
    drive->removeWatcher(q, r.watcher());
    settle();
    EXPECT_TRUE(streamRoot().isEmpty());
    // One node stays when nothing is watched, so 1 is the count of an empty tree here.
    EXPECT_EQ(nodes(), 1u);

    // Added and removed before the thread ran: cancelled in the queue.
    drive->watcher()->holdThread();
    drive->addWatcher(app, r.watcher());
    drive->removeWatcher(app, r.watcher());
    drive->watcher()->releaseThread();
    settle();
    EXPECT_EQ(nodes(), 1u);
}

TEST_F(Watching, AnotherProcesssWriteReachesTheMainLoop)
{
    const std::string t = IdeTest::scratch("watch_outside");
    const std::string file = t + "/App.kivo";
    IdeTest::writeFile(file, "Item { }");
    age(file, 100);
    Recorder r;
    drive->addWatcher(k(file), r.watcher());
    settle();
    // The write comes from a child process, so the drive has no save of its own to note and the
    // change must be noticed through the file system.
    ASSERT_EQ(std::system(("sh -c 'printf x >> " + file + "'").c_str()), 0);
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.count(file) == 1; }, 3000));
    IdeTest::spinFor(300);
    // The total also catches a stray delivery under another path, which count(file) would miss.
    EXPECT_EQ(r.total(), 1);
}

TEST_F(Watching, OwnSavesAreReportedOncePerBatch)
{
    const std::string t = IdeTest::scratch("watch_saves");
    const std::string file = t + "/App.kivo";
    IdeTest::writeFile(file, "Item { }");
    Recorder r;
    drive->addWatcher(k(file), r.watcher());
    settle();
    // Two saves within one second, each handled before the next.
    ASSERT_TRUE(drive->tryWriteRawFile(k(file), KString("Item { id: a }")).ok());
    // Waiting here keeps the saves in separate batches. Without it the second could join the
    // first, and the count would stop at 1.
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.count(file) == 1; }, 2000));
    // Both texts are 14 bytes long, so the file's size cannot tell this save from the one before.
    ASSERT_TRUE(drive->tryWriteRawFile(k(file), KString("Item { id: b }")).ok());
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.count(file) == 2; }, 2000));
    // Two saves in one batch.
    drive->watcher()->holdThread();
    ASSERT_TRUE(drive->tryWriteRawFile(k(file), KString("Item { id: c }")).ok());
    ASSERT_TRUE(drive->tryWriteRawFile(k(file), KString("Item { id: d }")).ok());
    drive->watcher()->releaseThread();
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.count(file) == 3; }, 2000));
    IdeTest::spinFor(1500);
    EXPECT_EQ(r.count(file), 3);
}

TEST_F(Watching, FoldersReportThemselvesAndWhatTheyLose)
{
    const std::string t = IdeTest::scratch("watch_folders");
    IdeTest::writeFile(t + "/w/sub/f.kivo", "Item { }");
    IdeTest::writeFile(t + "/v/other.txt", "a");
    age(t + "/v/other.txt", 100);
    Recorder r;
    drive->addWatcher(k(t + "/w"), r.watcher());
    drive->addWatcher(k(t + "/w/sub/f.kivo"), r.watcher());
    drive->addWatcher(k(t + "/v"), r.watcher());
    settle();

    // An unwatched file changes inside a watched folder.
    ASSERT_EQ(std::system(("sh -c 'printf b >> " + t + "/v/other.txt'").c_str()), 0);
    // The delivery names the watched folder, not other.txt, which nobody asked about.
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.count(t + "/v") == 1; }, 3000));

    std::filesystem::remove_all(t + "/w");
    // Accepts one or more so that the wait ends even if the deletion is reported twice; the exact
    // counts are checked after the extra spin.
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.count(t + "/w") >= 1 && r.count(t + "/w/sub/f.kivo") >= 1; }, 3000));
    std::vector<KString> reported;
    // Listens to the signal directly on the watcher's thread, so whatever the rescan finds is in
    // the list when the call returns, without going through the main loop.
    drive->watcher()->runOnThread([&](KivoFileWatcher* w) {
        auto connection = w->changed.connect([&reported](KString path) { reported.push_back(path); });
        w->rescan();
        // The slot refers to a local list, so it must be gone before that list is.
        connection.disconnect();
    });
    EXPECT_TRUE(reported.empty()) << "nothing changed since the deletion was reported";
    IdeTest::spinFor(1200);
    EXPECT_EQ(r.count(t + "/w"), 1);
    EXPECT_EQ(r.count(t + "/w/sub/f.kivo"), 1);
}

TEST_F(Watching, AQueueOverflowEndsInOneRescan)
{
    const std::string t = IdeTest::scratch("watch_overflow");
    std::vector<std::string> files;
    for (int i = 0; i < 50; ++i) {
        files.push_back(t + "/o/f" + std::to_string(i) + ".json");
        IdeTest::writeFile(files.back(), "{}");
        age(files.back(), 100);
    }
    Recorder r;
    drive->addWatcher(k(t + "/o"), r.watcher());
    for (const std::string& file : files)
        drive->addWatcher(k(file), r.watcher());
    settle();

    drive->watcher()->holdThread();
    // Each file gets 400 writes. Going round the 50 files keeps neighbouring events different,
    // since inotify merges an event with an identical one just before it. The loop must cause more
    // events than the queue holds, or there is no overflow to test.
    for (int i = 0; i < 20000; ++i) {
        const int fd = ::open(files[size_t(i % 50)].c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    drive->watcher()->releaseThread();
    // 51 is one delivery for each of the 50 files and one for their folder.
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.total() >= 51; }, 5000));
    IdeTest::spinFor(1500);
    for (const std::string& file : files)
        EXPECT_EQ(r.count(file), 1) << file;
    EXPECT_EQ(r.count(t + "/o"), 1);
    uint64_t events = 0, overflows = 0;
    drive->watcher()->runOnThread([&](KivoFileWatcher* w) {
        events = w->stats().events;
        overflows = w->stats().overflows;
    });
    EXPECT_EQ(overflows, 1u);
    const int queued = std::atoi(IdeTest::readFile("/proc/sys/fs/inotify/max_queued_events").c_str());
    // The overflow marker is itself counted as an event, so it is taken off first: with a queue
    // limit of 16384, 16385 events less 1 overflow match it.
    EXPECT_EQ(events - overflows, uint64_t(queued));
}

TEST_F(Watching, FoldersBeyondTheWatchLimitArePolled)
{
    // Set before the first watcher is added, so that it already holds when the thread asks for its
    // watches.
    KivoFileWatcher::setWatchLimitForTesting(2);
    const std::string t = IdeTest::scratch("watch_limit");
    for (const char* name : {"l1", "l2", "l3"}) {
        IdeTest::writeFile(t + "/" + name + "/App.kivo", "Item { }");
        age(t + "/" + name + "/App.kivo", 100);
    }
    Recorder r;
    // Counted from before the watches are added: the watcher's thread may
    // log a refusal as soon as its watch is asked for.
    const unsigned long long errorsBefore = KDebug::errorCount();
    for (const char* name : {"l1", "l2", "l3"})
        drive->addWatcher(k(t + "/" + name + "/App.kivo"), r.watcher());
    settle();
    size_t watches = 0;
    drive->watcher()->runOnThread([&](KivoFileWatcher* w) { watches = w->watchCount(); });
    EXPECT_EQ(watches, 2u);
    // Two watches and two refusals make four folders, one more than the three that hold the files,
    // so the expected number is not 3 - 2.
    EXPECT_EQ(KDebug::errorCount() - errorsBefore, 2u) << "one line per folder left to polling";
    for (const char* name : {"l1", "l2", "l3"})
        ASSERT_EQ(std::system(("sh -c 'printf x >> " + t + "/" + name + "/App.kivo'").c_str()), 0);
    // The wait is longer than in the other tests because a polled folder's change is seen only
    // when its turn to be examined comes.
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.total() == 3; }, 15000));
    for (const char* name : {"l1", "l2", "l3"})
        EXPECT_EQ(r.count(t + "/" + name + "/App.kivo"), 1) << name;
}

TEST_F(Watching, AChangeBeforeTheThreadLooksIsReported)
{
    const std::string t = IdeTest::scratch("watch_baseline");
    const std::string file = t + "/picture.png";
    IdeTest::writeFile(file, "one");
    Recorder r;
    drive->watcher()->holdThread();
    // What the file looked like must be recorded when the watcher is added, not when the thread
    // gets to it. The thread first runs after the second write, and by then would find 11 bytes,
    // with nothing to compare against the original 3.
    drive->addWatcher(k(file), r.watcher());
    IdeTest::writeFile(file, "two, longer");
    drive->watcher()->releaseThread();
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.count(file) == 1; }, 3000));
    IdeTest::spinFor(1200);
    EXPECT_EQ(r.count(file), 1);
}

TEST_F(Watching, SavesBeforeTheThreadTakesItsWatchAreReportedOnce)
{
    const std::string t = IdeTest::scratch("watch_early_save");
    const std::string file = t + "/App.kivo";
    const std::string folder = t + "/pages";
    std::filesystem::create_directories(folder);
    Recorder r;
    // Asked for and saved while the thread cannot take the watches: a new
    // watched file, and a new file in a watched folder.
    drive->watcher()->holdThread();
    drive->addWatcher(k(file), r.watcher());
    drive->addWatcher(k(folder), r.watcher());
    // Neither file exists when its watch is asked for. The first save is expected under the file's
    // own path, the second under the folder's, as Page.kivo itself is not watched.
    ASSERT_TRUE(drive->tryWriteRawFile(k(file), KString("Item { }")).ok());
    ASSERT_TRUE(drive->tryWriteRawFile(k(folder + "/Page.kivo"), KString("Item { }")).ok());
    drive->watcher()->releaseThread();
    ASSERT_TRUE(IdeTest::spinUntil([&] { return r.count(file) == 1 && r.count(folder) == 1; }, 3000));
    IdeTest::spinFor(1200);
    EXPECT_EQ(r.count(file), 1);
    EXPECT_EQ(r.count(folder), 1);
}

// A note of the drive's own save against what an examination already
// reported: made before the thread's watcher existed (generation 0), in the
// generation that reported the file as it is, or before a later save; a
// save that created the file after the examination found it missing, before
// any event told (or with no event at all: no inotify instance left); and a
// note taken after a later examination saw the reported file unchanged (the
// save's folder event handled before the note was made).
TEST_F(Watching, WriteNotesReportWhatNoExaminationShowed)
{
    const std::string t = IdeTest::scratch("watch_notes");
    struct Row {
        const char* name;
        bool noteBeforeWatcher;
        bool saveAgain;
        bool createdAfterExamination;
        bool examinedAgain;
        // Signals expected for the path over the whole row, from watch, rescan and written
        // together.
        int reports;
    } rows[] = {
        {"before the watcher", true, false, false, false, 1},
        {"same generation, same file", false, false, false, false, 1},
        {"same generation, saved again", false, true, false, false, 2},
        {"created after the examination", false, false, true, false, 1},
        {"examined again before the note", false, false, false, true, 1},
        {"examined again, then saved again", false, true, false, true, 2},
    };
    for (const Row& row : rows) {
        const std::string file = t + "/" + row.name + ".kivo";
        const KString path = k(file);
        int reports = 0;
        // The whole row runs as one task on the watcher's thread, so the thread cannot handle a
        // folder event between two steps and change the count.
        drive->watcher()->runOnThread([&](KivoFileWatcher* w) {
            auto connection = w->changed.connect([&](KString changed) { reports += changed == path ? 1 : 0; });
            // Taken while the file is still missing. If the file is written before watch, watch
            // finds a difference and reports it; if it is written after, watch has nothing to
            // report and the note must do it.
            const KivoFileWatcher::Baseline missing = KivoFileWatcher::baselineOf(path);
            if (!row.createdAfterExamination)
                IdeTest::writeFile(file, "one");
            w->watch({path}, {missing});
            if (row.createdAfterExamination)
                IdeTest::writeFile(file, "one");
            if (row.examinedAgain)
                w->rescan();
            // Read after the rescan but before the second save, so the note carries a generation
            // older than that save. In "same generation, saved again", watch reports "one" and
            // written reports the longer text, which makes 2; without the second save written adds
            // nothing and the count stays 1.
            const uint64_t generation = row.noteBeforeWatcher ? 0 : w->generation();
            if (row.saveAgain)
                IdeTest::writeFile(file, "two, longer");
            w->written(path, generation);
            w->unwatch({path});
            connection.disconnect();
        });
        EXPECT_EQ(reports, row.reports) << row.name;
    }
}
