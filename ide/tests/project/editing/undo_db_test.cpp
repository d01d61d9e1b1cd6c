// The undo database: rows kept in step with files and projects (checked with
// the sqlite3 command-line tool), damaged and unwritable databases, and a
// writer killed in the middle of its stores.

#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "ide/project/editing/undo_db.h"
#include "support/ide_test_support.h"
#include "support/undo_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using IdeTest::k;
using IdeTest::s;

namespace {

class NamedDrive : public FS::Drive {
public:
    explicit NamedDrive(const KString& name) : m_name(name) { }
    KString root() override { return m_name; }

private:
    KString m_name;
};

// A path on a fresh drive of that name; the path holds the drive.
FS::Path onProject(const std::string& project, const std::string& file)
{
    auto* drive = new NamedDrive(KString::fromUtf8(project));
    FS::Path path(drive, KString::fromUtf8(file));
    drive->release();
    return path;
}

FS::Path on(const FS::Path& other, const std::string& file)
{
    return FS::Path(other.drive(), KString::fromUtf8(file));
}

// Standard output of a shell command.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class UndoDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        home =
            IdeTest::scratch(std::string("undo_db_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        folder = home + "/kivo";
        KivoUndoDB::setDataFolder(k(folder));
        file = folder + "/kivo-undo.db";
    }
    void TearDown() override { KivoUndoDB::setDataFolder(KString()); }

    // The rows as the sqlite3 tool lists them: "project|file|data" lines.
    std::string rows()
    {
        return run(
            "sqlite3 '" + file + "' \"SELECT Project, File, CAST(Data AS TEXT) FROM UndoData ORDER BY Project, File\"");
    }

    std::string home;
    std::string folder;
    std::string file;
};

} // namespace

TEST_F(UndoDatabase, RowsFollowStoresRenamesAndDeletions)
{
    const FS::Path app = onProject("Cards", "/p/App.kivo");
    const FS::Path other = onProject("Deck", "/d/App.kivo");
    {
        KivoUndoDB db;
        ASSERT_TRUE(db.isOpen());
        EXPECT_EQ(KivoUndoDB::instance(), &db);
        EXPECT_TRUE(db.store(app, KString("one")));
        EXPECT_TRUE(db.store(app, KString("two")));
        EXPECT_TRUE(db.store(on(app, "/p/Card.kivo"), KString("card")));
        EXPECT_TRUE(db.store(other, KString("deck")));
        // A drive without a name keeps nothing.
        EXPECT_FALSE(db.store(onProject("", "/m/App.kivo"), KString("memory")));
        EXPECT_TRUE(db.load(onProject("", "/m/App.kivo")).isEmpty());
        // A wide string is not a record.
        EXPECT_FALSE(db.store(app, KString::fromUtf8(std::string("\xc4\x80"))));
    }
    EXPECT_EQ(KivoUndoDB::instance(), nullptr);
    EXPECT_EQ(rows(), "Cards|/p/App.kivo|two\nCards|/p/Card.kivo|card\nDeck|/d/App.kivo|deck\n");
    EXPECT_EQ(run("sqlite3 '" + file + "' 'PRAGMA journal_mode'"), "wal\n");

    KivoUndoDB db;
    EXPECT_EQ(s(db.load(app)), "two");
    EXPECT_TRUE(db.load(on(app, "/p/None.kivo")).isEmpty());
    // A rename over a stored row replaces it; the other project's row of the
    // same path stays.
    db.rename(app, on(app, "/p/Card.kivo"));
    EXPECT_EQ(rows(), "Cards|/p/Card.kivo|two\nDeck|/d/App.kivo|deck\n");
    db.deleteFile(on(app, "/p/Card.kivo"));
    EXPECT_EQ(rows(), "Deck|/d/App.kivo|deck\n");
    db.store(app, KString("again"));
    db.deleteProject(KString("Cards"));
    EXPECT_EQ(rows(), "Deck|/d/App.kivo|deck\n");
}

// Names are bound, never written into the statement: quotes, commas and
// parentheses match exactly.
TEST_F(UndoDatabase, PurgeKeepsTheListedProjectsExactly)
{
    KivoUndoDB db;
    for (const char* project : {"a'b", "c,d", "(e)", "a", "b"})
        ASSERT_TRUE(db.store(onProject(project, "/App.kivo"), KString(project)));
    db.purge({KString("a'b"), KString("c,d")});
    EXPECT_EQ(rows(), "a'b|/App.kivo|a'b\nc,d|/App.kivo|c,d\n");
    db.purge({});
    EXPECT_EQ(rows(), "");
}

TEST_F(UndoDatabase, ADamagedDatabaseIsKeptAsideAndAFreshOneMade)
{
    const FS::Path app = onProject("Cards", "/App.kivo");
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const std::vector<Case> cases = {
        {"not a database", [&] { IdeTest::writeFile(file, std::string(8192, 'x')); }},
        {"a page overwritten",
            [&] {
                {
                    KivoUndoDB db;
                    for (int i = 0; i < 200; ++i)
                        db.store(on(app, "/f" + std::to_string(i)), KString(2000, 'r'));
                }
                // Checkpointed into the main file at close: scribble over
                // the pages after the first.
                const int fd = ::open(file.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                const std::string junk(4096 * 3, '\x7f');
                ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 4096), ssize_t(junk.size()));
                ::close(fd);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        c.damage();
        IdeTest::writeFile(file + "-wal", "");
        testing::internal::CaptureStderr();
        {
            KivoUndoDB db;
            EXPECT_TRUE(db.isOpen());
            EXPECT_TRUE(db.store(app, KString("fresh")));
            EXPECT_EQ(s(db.load(app)), "fresh");
        }
        const std::string err = testing::internal::GetCapturedStderr();
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("kivo-undo.db.corrupt-", 0) == 0)
                kept.push_back(name);
        }
        // The database with its -wal (and -shm, when SQLite had made one).
        std::sort(kept.begin(), kept.end());
        ASSERT_GE(kept.size(), 2u) << err;
        const std::string base = kept[0];
        EXPECT_NE(std::find(kept.begin(), kept.end(), base + "-wal"), kept.end());
        for (const std::string& name : kept) {
            EXPECT_TRUE(name == base || name == base + "-wal" || name == base + "-shm") << name;
        }
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("kept as " + folder + "/" + kept[0]), std::string::npos) << err;
        EXPECT_EQ(run("sqlite3 '" + file + "' 'PRAGMA integrity_check'"), "ok\n");
    }
}

// A folder that cannot be made turns the history off with one line; the
// operations do nothing.
TEST_F(UndoDatabase, AnUnwritableFolderTurnsTheHistoryOff)
{
    IdeTest::writeFile(home + "/file", "x");
    KivoUndoDB::setDataFolder(k(home + "/file/kivo"));
    testing::internal::CaptureStderr();
    KivoUndoDB db;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("Undo history is off: cannot open " + home + "/file/kivo/kivo-undo.db"), std::string::npos)
        << err;
    const FS::Path app = onProject("Cards", "/App.kivo");
    EXPECT_FALSE(db.store(app, KString("x")));
    EXPECT_TRUE(db.load(app).isEmpty());
    db.rename(app, on(app, "/B.kivo"));
    db.deleteFile(app);
    db.deleteProject(KString("Cards"));
    db.purge({});
}

// A writer killed at a random moment, 20 times over one database: each time
// the database checks "ok" and every record the writer acknowledged (after
// its store returned) loads byte for byte in this process.
TEST_F(UndoDatabase, AKilledWriterLosesNoAcknowledgedRecord)
{
    std::mt19937 random(94);
    std::vector<uint32_t> acknowledged;
    for (int round = 0; round < 20; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const uint32_t first = uint32_t(round) * 100000u;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::setenv("XDG_DATA_HOME", home.c_str(), 1);
            const std::string start = std::to_string(first);
            ::execl(KIVO_UNDO_WRITER, KIVO_UNDO_WRITER, "Cards", start.c_str(), "100000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        ::usleep(useconds_t(std::uniform_int_distribution<int>(50, 400)(random)) * 1000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own, status " << status;
        std::string acks;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            acks.append(buffer, size_t(n));
        ::close(fds[0]);
        for (size_t at = 0; at + 4 <= acks.size(); at += 4) {
            uint32_t index;
            std::memcpy(&index, acks.data() + at, 4);
            acknowledged.push_back(index);
        }

        ASSERT_EQ(run("sqlite3 '" + file + "' 'PRAGMA integrity_check'"), "ok\n") << "round " << round;
        KivoUndoDB db;
        ASSERT_TRUE(db.isOpen());
        const FS::Path base = onProject("Cards", "/");
        for (uint32_t index : acknowledged) {
            const KString loaded = db.load(on(base, UndoWriter::fileName(index)));
            ASSERT_EQ(s(loaded), UndoWriter::record(index)) << "record " << index << ", round " << round;
        }
    }
    // The writer got somewhere each time (a 50 ms start is enough for it).
    EXPECT_GT(acknowledged.size(), 20u);
}
