// The script standard library against its peers, both sides in this binary:
//   settings: 1,000 System.saveSetting in one turn (then its commit) and
//     1,000 System.getSetting, against the same statements through the SQLite
//     C API inside one transaction. Goal <= 1.2x.
//   strings: indexOf, split and replace of String on a 1 MB text, against
//     Lua 5.4's string.find (plain), a string.find loop that builds the
//     pieces table, and string.gsub. Goal <= 1.5x.
// The members are reached as the interpreter reaches them: the record found
// by name in the native member table, its implementation called with a call
// context. Before timing, each pair must agree on the answer. After the run,
// prints the ratio of the medians: Kivo time / peer time.

#include "bench/support/bench_report.h"
#include "core/eventloop/event_loop.h"
#include "core/string/kstring.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/project_settings_store.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Ruda::VM;

namespace {

// Number of keys on both sides, key-0 to key-999; keys and peerKeys must go on producing the same
// names.
constexpr int kSettings = 1000;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "kivo_bench_stdlib: %s\n", message.c_str());
    std::exit(1);
}

// Searches the table from the start and returns the first record that fits. A secondType of 0
// accepts any overload; otherwise signature[2] must have that type word. A missing member ends the
// program, so callers always get a valid reference.
const NativeMember& member(StdlibOwner owner, uint32_t receiverType, std::string_view name, uint64_t secondType = 0)
{
    // Creating the runtime registers the native tables, so this comes before the table is read.
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        if (r.owner == owner && r.receiverType == receiverType && r.name == name &&
            (!secondType || r.signature[2].typeWord == secondType))
            return r;
    }
    fail("no member " + std::string(name));
}

// One native call as the interpreter makes it; the pool is rewound after.
uint64_t invoke(const NativeMember& record, void* self, std::vector<uint64_t>& arguments)
{
    // The callers that need it, kivoGet and kivoSplit, hold the pool mark themselves, because a
    // result such as the array from split must still be readable after this function returns.
    Runtime* runtime = Runtime::instance();
    // Starts at zero, so an implementation that writes no result yields 0, which kivoSplit treats
    // as a null array.
    uint64_t result = 0;
    JSContext js(runtime);
    js.self = static_cast<Object*>(self);
    js.arguments = arguments.data();
    js.argumentCount = uint32_t(arguments.size());
    js.result = &result;
    record.implementation(&js);
    return result;
}

// The cell carries the address, not a copy, so the value must outlive the call that receives it.
uint64_t cellOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

// --- settings ---

std::string& folder()
{
    // Runs once, on the first call. The settings store and the peer database both live in this
    // folder, so both write to the same file system.
    static std::string path = [] {
        std::string pattern = "/tmp/kivo_bench_stdlib.XXXXXX";
        // mkdtemp replaces the X characters in the string itself, so pattern holds the real path
        // afterwards.
        if (!::mkdtemp(pattern.data()))
            fail("no scratch folder");
        return pattern;
    }();
    return path;
}

std::vector<KString> keys()
{
    std::vector<KString> out;
    for (int i = 0; i < kSettings; ++i)
        out.push_back(KString::fromUtf8("key-" + std::to_string(i)));
    return out;
}

// One iteration is one turn: 1,000 saves and one commit. The keys repeat, so later iterations
// overwrite existing settings.
void kivoSave(benchmark::State& state)
{
    // The type word selects the overload that takes a string value. The lookup happens before the
    // loop and is not timed.
    const NativeMember& save = member(StdlibOwner::System, 0, "saveSetting", Stdlib::typeWord(Stdlib::StringType));
    const std::vector<KString> names = keys();
    const KString value = KString::fromLiteral("a value of moderate length, 42");
    for (auto _ : state) {
        for (const KString& key : names) {
            std::vector<uint64_t> arguments{cellOf(&key), cellOf(&value)};
            invoke(save, nullptr, arguments);
        }
        // The commit closure of the turn.
        if (!ProjectSettingsStore::commit())
            fail("the commit failed");
    }
}

void kivoGet(benchmark::State& state)
{
    const NativeMember& get = member(StdlibOwner::System, 0, "getSetting");
    const std::vector<KString> names = keys();
    Runtime* runtime = Runtime::instance();
    for (auto _ : state) {
        // One mark per iteration, taken before the reads and rewound after the commit, so the
        // values read do not pile up in the pool over many iterations.
        const MemoryPool::Mark mark = runtime->pool.mark();
        for (const KString& key : names) {
            std::vector<uint64_t> arguments{cellOf(&key)};
            benchmark::DoNotOptimize(invoke(get, nullptr, arguments));
        }
        // The end of the turn.
        ProjectSettingsStore::commit();
        runtime->pool.rewindTo(mark);
    }
}

// Keeps one connection and two prepared statements for the whole process, so the timed loops do
// not include parsing the SQL of the reads and writes.
struct Peer {
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    Peer()
    {
        const std::string path = folder() + "/peer.db";
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            fail("peer database");
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS settings(key, value)", nullptr, nullptr, nullptr);
        // The unique index is what makes INSERT OR REPLACE replace a row. Without it each save
        // would add another row for the same key.
        sqlite3_exec(
            db, "CREATE UNIQUE INDEX IF NOT EXISTS settingskeys_index ON settings(key)", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?", -1, &read, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings VALUES(?, ?)", -1, &write, nullptr);
    }
    ~Peer()
    {
        // The statements go first: sqlite3_close refuses to close a connection that still has
        // prepared statements.
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        sqlite3_close(db);
    }
};

// Created on first use, which both SQLite benchmarks do before their timed loop.
Peer& peer()
{
    static Peer p;
    return p;
}

std::vector<std::string> peerKeys()
{
    std::vector<std::string> out;
    for (int i = 0; i < kSettings; ++i)
        out.push_back("key-" + std::to_string(i));
    return out;
}

void sqliteSave(benchmark::State& state)
{
    Peer& p = peer();
    const std::vector<std::string> names = peerKeys();
    const std::string value = "a value of moderate length, 42";
    for (auto _ : state) {
        // One transaction around all 1,000 writes, so they share a single commit as the saves of
        // one turn do.
        sqlite3_exec(p.db, "BEGIN", nullptr, nullptr, nullptr);
        for (const std::string& key : names) {
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text during the call.
            sqlite3_bind_text(p.write, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(p.write, 2, value.data(), int(value.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(p.write) != SQLITE_DONE)
                fail("peer write");
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(p.write);
        }
        sqlite3_exec(p.db, "COMMIT", nullptr, nullptr, nullptr);
    }
}

void sqliteGet(benchmark::State& state)
{
    Peer& p = peer();
    const std::vector<std::string> names = peerKeys();
    for (auto _ : state) {
        sqlite3_exec(p.db, "BEGIN", nullptr, nullptr, nullptr);
        for (const std::string& key : names) {
            sqlite3_bind_text(p.read, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
            // A key without a row is passed over silently, so this loop measures real reads only
            // when sqliteSave has filled the table before.
            if (sqlite3_step(p.read) == SQLITE_ROW)
                benchmark::DoNotOptimize(std::string(
                    reinterpret_cast<const char*>(sqlite3_column_text(p.read, 0)), sqlite3_column_bytes(p.read, 0)));
            sqlite3_reset(p.read);
        }
        sqlite3_exec(p.db, "COMMIT", nullptr, nullptr, nullptr);
    }
}

// --- strings ---

// About 1 MB of comma-separated words; the needle sits at the end.
const std::string& bigText()
{
    static const std::string text = [] {
        std::string s;
        const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
        // Eight words with their commas take 46 bytes. After 22,795 rounds and one more "alpha,"
        // the text is exactly 1,048,576 bytes, so NEEDLE starts at that offset and split finds
        // 182,362 pieces.
        for (int i = 0; s.size() < 1024 * 1024; ++i) {
            s += words[i % 8];
            s += ',';
        }
        s += "NEEDLE";
        return s;
    }();
    return text;
}

const KString& bigKString()
{
    static const KString s = KString::fromUtf8(bigText());
    return s;
}

// Holds one interpreter with the text stored as a global, so a timed call pushes a reference to it
// and does not copy the megabyte again.
struct Lua {
    lua_State* state = nullptr;
    Lua()
    {
        state = luaL_newstate();
        luaL_openlibs(state);
        // find subtracts 1 because Lua counts from 1 and indexOf from 0; a missing needle would
        // raise an error, as nil has no arithmetic. split and replace return counts to compare.
        // gsub takes a pattern, so the words passed to replace must hold no pattern characters.
        // Assigning to a single local drops gsub's second result.
        const char* source = R"(
            function find(s, needle) return string.find(s, needle, 1, true) - 1 end
            function split(s, sep)
                local pieces, from = {}, 1
                while true do
                    local p = string.find(s, sep, from, true)
                    if not p then break end
                    pieces[#pieces + 1] = string.sub(s, from, p - 1)
                    from = p + #sep
                end
                pieces[#pieces + 1] = string.sub(s, from)
                return #pieces
            end
            function replace(s, from, to)
                local out = string.gsub(s, from, to)
                return #out
            end
        )";
        if (luaL_dostring(state, source) != LUA_OK)
            fail(std::string("Lua: ") + lua_tostring(state, -1));
        lua_pushlstring(state, bigText().data(), bigText().size());
        lua_setglobal(state, "text");
    }
    ~Lua() { lua_close(state); }
    // The function goes on the stack first, then the text, then the arguments, hence the + 1 in
    // the argument count. lua_call takes all of them off and the final pop removes the result, so
    // the stack is as deep after the call as before it.
    lua_Integer call(const char* function, std::initializer_list<const char*> arguments)
    {
        lua_getglobal(state, function);
        lua_getglobal(state, "text");
        for (const char* a : arguments)
            lua_pushstring(state, a);
        lua_call(state, int(arguments.size()) + 1, 1);
        const lua_Integer result = lua_tointeger(state, -1);
        lua_pop(state, 1);
        return result;
    }
};

Lua& lua()
{
    static Lua l;
    return l;
}

const uint32_t StringId = Stdlib::StringType;

int64_t kivoIndexOf()
{
    // Static, so the table is searched once, during checkAgreement, and not in the timed calls.
    static const NativeMember& indexOf = member(StdlibOwner::TypeMembers, StringId, "indexOf");
    const KString needle = KString::fromLiteral("NEEDLE");
    KString s = bigKString();
    std::vector<uint64_t> arguments{cellOf(&needle)};
    // The answer is a 32-bit integer in the low half of the cell. The casts bring back its sign:
    // 0xFFFFFFFF becomes -1.
    return int32_t(uint32_t(invoke(indexOf, &s, arguments)));
}

int64_t kivoSplit()
{
    static const NativeMember& split = member(StdlibOwner::TypeMembers, StringId, "split");
    const KString comma = KString::fromLiteral(",");
    KString s = bigKString();
    std::vector<uint64_t> arguments{cellOf(&comma)};
    Runtime* runtime = Runtime::instance();
    const MemoryPool::Mark mark = runtime->pool.mark();
    const auto* pieces = reinterpret_cast<const ArrayVoid*>(uintptr_t(invoke(split, &s, arguments)));
    // The count is read before the rewind below gives up the pool memory the call used. A null
    // array becomes -1, which no piece count from Lua can equal.
    const int64_t count = pieces ? pieces->count() : -1;
    runtime->pool.rewindTo(mark);
    return count;
}

int64_t kivoReplace()
{
    static const NativeMember& replace = member(StdlibOwner::TypeMembers, StringId, "replace");
    const KString from = KString::fromLiteral("gamma"), to = KString::fromLiteral("GAMMA!");
    // replace changes its receiver, so each call works on its own KString and bigKString stays as
    // it was for the other benchmarks.
    KString s = bigKString();
    std::vector<uint64_t> arguments{cellOf(&from), cellOf(&to)};
    invoke(replace, &s, arguments);
    // The length is counted in UTF-8 bytes to match Lua's # operator. Each of the 22,795 matches
    // adds one byte, so 1,048,582 becomes 1,071,377. The conversion is part of the measured time.
    return s.toUtf8().length();
}

// Wraps a function that returns a number as a benchmark. The function is a template argument, so
// each use gives a separate function with the signature RegisterBenchmark expects.
template <int64_t (*Work)()>
void kivoString(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Work());
}

void luaIndexOf(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lua().call("find", {"NEEDLE"}));
}

void luaSplit(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lua().call("split", {","}));
}

void luaReplace(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lua().call("replace", {"gamma", "GAMMA!"}));
}

// Also warms up both sides: the texts, the Lua state and the static member lookups exist before
// the first measurement.
void checkAgreement()
{
    const struct {
        const char* what;
        int64_t kivo;
        int64_t peer;
    } checks[] = {
        {"indexOf", kivoIndexOf(), lua().call("find", {"NEEDLE"})},
        {"split", kivoSplit(), lua().call("split", {","})},
        {"replace", kivoReplace(), lua().call("replace", {"gamma", "GAMMA!"})},
    };
    for (const auto& c : checks) {
        if (c.kivo != c.peer)
            fail(std::string(c.what) + ": Kivo " + std::to_string(c.kivo) + ", Lua " + std::to_string(c.peer));
    }
    // The settings side: what was saved reads back.
    const KString key = KString::fromLiteral("key-7"), value = KString::fromLiteral("seven");
    // Goes to the store directly, not through the System members. The entry stays there until
    // kivoSave overwrites key-7.
    ProjectSettingsStore::write(key, value);
    ProjectSettingsStore::commit();
    if (ProjectSettingsStore::read(key) != value)
        fail("a saved setting does not read back");
}

} // namespace

int main(int argc, char** argv)
{
    EventLoop::initMainLoop();
    // The folder has to be set before the store is opened, and the store must be open before
    // checkAgreement writes to it.
    ProjectSettingsStore::setDataFolder(KString::fromUtf8(folder()));
    if (!ProjectSettingsStore::open())
        fail("the settings store does not open");
    checkAgreement();

    KivoBench::initializeWithRepetitions(argc, argv);
    // The saves are registered before the gets, because the gets read the keys the saves leave
    // behind. Running the gets alone through a filter would look up keys that were mostly never
    // written.
    benchmark::RegisterBenchmark("save/Kivo", kivoSave)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("save/SQLite", sqliteSave)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("get/Kivo", kivoGet)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("get/SQLite", sqliteGet)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("indexOf/Kivo", kivoString<&kivoIndexOf>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("indexOf/Lua", luaIndexOf)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("split/Kivo", kivoString<&kivoSplit>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("split/Lua", luaSplit)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("replace/Kivo", kivoString<&kivoReplace>)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("replace/Lua", luaReplace)->Unit(benchmark::kMicrosecond);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The names must match the registered ones exactly, since they are the keys into the
    // reporter's medians. The goal text and goalRatio state the same limit twice and have to be
    // changed together.
    const struct {
        const char* what;
        const char* ours;
        const char* peer;
        const char* goal;
        double goalRatio;
    } pairs[] = {
        {"1,000 saveSetting in one turn", "save/Kivo", "save/SQLite", "goal <= 1.2x", 1.2},
        {"1,000 getSetting", "get/Kivo", "get/SQLite", "goal <= 1.2x", 1.2},
        {"indexOf on 1 MB (string.find plain)", "indexOf/Kivo", "indexOf/Lua", "goal <= 1.5x", 1.5},
        {"split on 1 MB (string.find loop)", "split/Kivo", "split/Lua", "goal <= 1.5x", 1.5},
        {"replace on 1 MB (string.gsub)", "replace/Kivo", "replace/Lua", "goal <= 1.5x", 1.5},
    };
    std::printf("\nKivo time / peer time (medians):\n");
    for (const auto& pair : pairs) {
        const auto ours = reporter.medians.find(pair.ours);
        const auto peer = reporter.medians.find(pair.peer);
        // A pair with a side that did not run, for instance because of a benchmark filter, is left
        // out, and a zero median never becomes a divisor.
        if (ours == reporter.medians.end() || peer == reporter.medians.end() || peer->second <= 0)
            continue;
        std::printf("  %-40s %6.2fx  (%s)\n", pair.what, ours->second / peer->second, pair.goal);
        const std::string name = pair.ours;
        const std::string peerName = pair.peer;
        // Splits the names at the slash: "save/Kivo" gives the measurement "save", and
        // "save/SQLite" gives the peer "SQLite".
        KivoBench::reportRatio("kivo_bench_stdlib", name.substr(0, name.find('/')),
            peerName.substr(peerName.find('/') + 1), ours->second / peer->second, "<=", pair.goalRatio);
    }
    ProjectSettingsStore::close();
    benchmark::Shutdown();
    return 0;
}
