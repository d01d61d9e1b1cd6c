// The project settings store on a real SQLite database in a scratch folder,
// through the System members: one transaction per turn of the main loop,
// persistence across reopening and across a killed process, keys and values
// kept verbatim, asynchronous reads and writes completing their tasks, and a
// database that cannot be used reported without a crash.

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/json/json_value.h"
#include "support/stdlib_calls.h"
#include "vm/interpreter/task.h"
#include "vm/stdlib/project_settings_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace StdlibCalls;
using Ruda::TaskVoid;

namespace {

constexpr uint32_t TaskId = 11;
constexpr uint32_t JsonId = 19;

int32_t systemMember(std::string_view name, uint64_t secondType = 0)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        if (r.owner == StdlibOwner::System && r.name == name && (!secondType || r.signature[2].typeWord == secondType))
            return int32_t(i);
    }
    ADD_FAILURE() << "no member " << name;
    return -1;
}

const uint64_t StringWord = Stdlib::typeWord(Stdlib::StringType);
const uint64_t JsonWord = Stdlib::typeWord(Stdlib::JsonType);

std::string scratchFolder()
{
    const char* base = std::getenv("KIVO_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    ::mkdir(root.c_str(), 0755);
    std::string pattern = root + "/settings.XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

void runMainLoop(int ms = 0)
{
    EventLoop::nativeRunLoop()->runFor(int64_t(ms) * 1000000);
}

// Turns of the main loop until the condition holds (or about five seconds).
template <class Condition>
bool runUntil(Condition done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        runMainLoop(10);
    return done();
}

void save(const KString& key, const KString& value)
{
    call(systemMember("saveSetting", StringWord), 0, {cellOf(&key), cellOf(&value)});
}

KString get(const KString& key)
{
    return callText(systemMember("getSetting"), 0, {cellOf(&key)});
}

// The task's value property, as compiled code reads it, copied out with the
// value type's "=".
template <class T>
T taskValue(const TaskVoid& task, uint32_t typeId)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadStdlibMember", {0, 2, 1, uint64_t(uint32_t(findPropertyOfKind(5, "value")))});
    a.emit("Ret", {2, TypeDescriptor::at(typeId).assignOp[0]});
    a.finishFunction(f);
    Program program(a);
    T out{};
    program.call(f, {cellOf(&task)}, cellOf(&out));
    return out;
}

// Each test uses a database of its own in a fresh folder.
class SettingsStore : public testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        folder = scratchFolder();
        ASSERT_FALSE(folder.empty());
        ProjectSettingsStore::close();
        ProjectSettingsStore::setDataFolder(KString::fromUtf8(folder));
    }
    void TearDown() override
    {
        runMainLoop();
        ProjectSettingsStore::close();
        runMainLoop();
        ProjectSettingsStore::setDataFolder(KString());
        programs.clear();
    }
    // A call of a member answering a task. Its program (and the context the
    // call holds) stays until the end of the test, as a running script's
    // context outlives its pending tasks.
    TaskVoid callTask(int32_t index, const std::vector<uint64_t>& arguments)
    {
        Assembler a;
        a.data({0});
        const uint32_t count = uint32_t(arguments.size());
        const uint32_t destination = 2 + count;
        const size_t f = a.beginFunction(destination + 1);
        std::vector<uint64_t> cells{0};
        cells.insert(cells.end(), arguments.begin(), arguments.end());
        for (uint32_t i = 0; i < cells.size(); ++i)
            a.emit("LoadArgument", {i + 1, i});
        a.emit("CallCallable", {0, destination, 1, uint64_t(uint32_t(index)), count, 1, 0});
        a.emit("Ret", {destination, TypeDescriptor::at(TaskId).assignOp[0]});
        a.finishFunction(f);
        programs.push_back(std::make_unique<Program>(a));
        TaskVoid out;
        programs.back()->call(f, cells, cellOf(&out));
        return out;
    }
    // Rows of the database, read with a connection of the test's own.
    int rowCount()
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(
            ProjectSettingsStore::databasePath().toUtf8().toStdString().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        int count = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM settings", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return count;
    }

    std::string folder;
    std::vector<std::unique_ptr<Program>> programs;
};

} // namespace

// Writes of one turn share a transaction that commits when the main loop
// runs; reads in the same turn see them. Keys and values that look like SQL
// or hold quotes and non-ASCII text come back verbatim; a key saved twice
// keeps one row; everything survives closing and reopening the database.
TEST_F(SettingsStore, SavesReadsAndPersistsVerbatim)
{
    EXPECT_EQ(get(text("never saved")), KString());
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"score", "10"},
        {"it's", "a \"quoted\" value"},
        {"x'); DROP TABLE settings; --", "'; DELETE FROM settings WHERE '1'='1"},
        {"%_*?", "\\ \\\\ %"},
        {"cl\u00e9 \u4e2d", "\u00e9t\u00e9 \U0001F600"},
        {"", "empty key"},
        {"empty value", ""},
    };
    for (const auto& [key, value] : rows)
        save(text(key), text(value));
    // A NUL inside a key or value is kept: texts are bound with their lengths.
    const KString withNul = KString::fromUtf8(std::string("nul\0inside", 10));
    save(withNul, withNul);
    save(text("score"), text("11"));
    EXPECT_TRUE(ProjectSettingsStore::transactionOpen());
    EXPECT_EQ(get(text("score")), text("11"));
    runMainLoop();
    EXPECT_FALSE(ProjectSettingsStore::transactionOpen());
    EXPECT_EQ(rowCount(), int(rows.size()) + 1);

    ProjectSettingsStore::close();
    EXPECT_EQ(get(text("score")), text("11"));
    EXPECT_EQ(get(withNul), withNul);
    EXPECT_EQ(get(text("nul")), KString());
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(get(text(rows[i].first)), text(rows[i].second)) << rows[i].first;

    // Json values are kept as their text; an undefined one as the empty text.
    const JsonValue json = JsonValue::parse(KString("{\"a\":[1,2],\"b\":\"\u00e9\"}"));
    const JsonValue undefined;
    const KString jsonKey = text("json"), undefinedKey = text("undefined");
    call(systemMember("saveSetting", JsonWord), 0, {cellOf(&jsonKey), cellOf(&json)});
    call(systemMember("saveSetting", JsonWord), 0, {cellOf(&undefinedKey), cellOf(&undefined)});
    EXPECT_EQ(get(jsonKey), json.toJson(0));
    EXPECT_EQ(get(undefinedKey), KString());
    JsonValue back;
    call(systemMember("getSettingJson"), 0, {cellOf(&jsonKey)}, {}, TypeDescriptor::at(JsonId).assignOp[0],
        cellOf(&back));
    EXPECT_EQ(back.toJson(0), json.toJson(0));

    // clearAll empties the store, in the transaction of its turn.
    EXPECT_TRUE(ProjectSettingsStore::clearAll());
    EXPECT_EQ(get(text("score")), KString());
    runMainLoop();
    EXPECT_EQ(rowCount(), 0);
}

// The asynchronous members complete their tasks on the main loop. A save
// made while the main connection holds this turn's transaction waits for the
// commit instead of being lost.
TEST_F(SettingsStore, AsynchronousMembersCompleteTheirTasks)
{
    const KString key = text("async key \u00e9"), value = text("async value"), missing = text("missing");
    const TaskVoid unknown = callTask(systemMember("getSettingAsync"), {cellOf(&missing)});
    EXPECT_FALSE(unknown.isDone());
    ASSERT_TRUE(runUntil([&] { return unknown.isDone(); }));
    EXPECT_EQ(taskValue<KString>(unknown, 6), KString());

    save(text("sync"), text("first"));
    ASSERT_TRUE(ProjectSettingsStore::transactionOpen());
    const TaskVoid saved = callTask(systemMember("saveSettingAsync", StringWord), {cellOf(&key), cellOf(&value)});
    ASSERT_TRUE(runUntil([&] { return saved.isDone(); }));
    EXPECT_EQ(get(key), value);
    EXPECT_EQ(get(text("sync")), text("first"));

    const JsonValue json = JsonValue::parse(KString("[1,{\"k\":true}]"));
    const KString jsonKey = text("async json");
    const TaskVoid savedJson = callTask(systemMember("saveSettingAsync", JsonWord), {cellOf(&jsonKey), cellOf(&json)});
    ASSERT_TRUE(runUntil([&] { return savedJson.isDone(); }));
    const TaskVoid readJson = callTask(systemMember("getSettingJsonAsync"), {cellOf(&jsonKey)});
    const TaskVoid readText = callTask(systemMember("getSettingAsync"), {cellOf(&key)});
    ASSERT_TRUE(runUntil([&] { return readJson.isDone() && readText.isDone(); }));
    EXPECT_EQ(taskValue<JsonValue>(readJson, JsonId).toJson(0), json.toJson(0));
    EXPECT_EQ(taskValue<KString>(readText, 6), value);
}

// Another connection holding the database locked makes a write wait for it
// (the busy timeout) rather than drop it.
TEST_F(SettingsStore, WriteWaitsForAnotherConnectionsLock)
{
    save(text("k"), text("before"));
    runMainLoop();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(ProjectSettingsStore::databasePath().toUtf8().toStdString().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    save(text("k"), text("after"));
    release.join();
    sqlite3_close(other);
    runMainLoop();
    ProjectSettingsStore::close();
    EXPECT_EQ(get(text("k")), text("after"));
}

// A file that is not a database and a folder that cannot hold one: reads give
// the empty string, writes report their failure, asynchronous calls still
// complete; nothing crashes.
TEST_F(SettingsStore, UnusableDatabaseIsReportedNotFatal)
{
    {
        std::ofstream garbage(ProjectSettingsStore::databasePath().toUtf8().toStdString(), std::ios::binary);
        garbage << std::string(4096, '\x7f') << "this is not an SQLite database";
    }
    const std::string notAFolder = folder + "/plain-file";
    std::ofstream(notAFolder) << "x";
    for (const std::string& place : {folder, notAFolder + "/inside"}) {
        ProjectSettingsStore::close();
        ProjectSettingsStore::setDataFolder(KString::fromUtf8(place));
        testing::internal::CaptureStderr();
        save(text("k"), text("v"));
        EXPECT_EQ(get(text("k")), KString());
        EXPECT_FALSE(ProjectSettingsStore::clearAll());
        const KString key = text("k");
        const TaskVoid read = callTask(systemMember("getSettingAsync"), {cellOf(&key)});
        const TaskVoid write = callTask(systemMember("saveSettingAsync", StringWord), {cellOf(&key), cellOf(&key)});
        EXPECT_TRUE(runUntil([&] { return read.isDone() && write.isDone(); })) << place;
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("cannot be used"), std::string::npos) << place << printed;
        EXPECT_NE(printed.find("a setting was not saved"), std::string::npos) << place << printed;
        EXPECT_EQ(taskValue<KString>(read, 6), KString());
    }
}

// The child's part of the next test: saves in one turn, lets the commit run,
// saves again in the next turn, then reports and waits to be killed before
// that commit. Runs only when the parent starts it.
TEST(SettingsStoreChild, SaveThenWaitToBeKilled)
{
    const char* report = std::getenv("KIVO_SETTINGS_CHILD_FD");
    if (!report)
        GTEST_SKIP() << "started by SettingsStore.KilledBeforeTheCommitKeepsTheCommittedValue";
    EventLoop::initMainLoop();
    save(text("k"), text("first"));
    runMainLoop();
    save(text("k"), text("second"));
    const int fd = std::atoi(report);
    [[maybe_unused]] const ssize_t n = ::write(fd, "r", 1);
    for (;;)
        ::pause();
}

// A process killed with an uncommitted turn leaves the last committed value;
// the child finds the database through XDG_DATA_HOME.
TEST_F(SettingsStore, KilledBeforeTheCommitKeepsTheCommittedValue)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        ::setenv("KIVO_SETTINGS_CHILD_FD", std::to_string(fds[1]).c_str(), 1);
        ::execl("/proc/self/exe", "kivo_vm_tests", "--gtest_filter=SettingsStoreChild.SaveThenWaitToBeKilled",
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char byte = 0;
    const ssize_t n = ::read(fds[0], &byte, 1);
    ::close(fds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(n, 1) << "the child did not report";
    EXPECT_TRUE(WIFSIGNALED(status));

    ProjectSettingsStore::setDataFolder(KString::fromUtf8(folder + "/kivo"));
    EXPECT_EQ(get(text("k")), text("first"));
}
