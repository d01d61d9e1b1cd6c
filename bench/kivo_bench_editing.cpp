// Editing benchmark, each figure the median of 5 runs:
// - 10,000 undo records of 4 to 64 KiB stored and then loaded through
//   KivoUndoDB, against the same statements through SQLite's C API with the
//   same pragmas (WAL, synchronous NORMAL, a 2 s busy timeout) in this binary;
// - a 64 KiB history serialized and restored, against zlib's compress2 and
//   uncompress of the history's bytes;
// - against a cold compile of the generated 500-file project in this
//   process: a keystroke in one of its files until the build manager's
//   result (buildChanged), and asking an unchanged build record's questions
//   again (what every edit of a build file costs before it builds).
// Both sides must give the same result before they are timed.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/generated_project.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/string/kstring_codec.h"
#include "core/text/text_document.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/build_compiler.h"
#include "ide/project/editing/build_manager.h"
#include "ide/project/editing/editor_file.h"
#include "ide/project/editing/project_source.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/project/editing/undo_db.h"
#include "ide/project/editing/unsaved_text_drive.h"
#include "ide/tests/support/fixed_project_source.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

// The name handed to the mismatch and reportRatio calls below, so failed checks and reported
// ratios carry the same label.
constexpr const char* Bench = "kivo_bench_editing";

// mkdtemp creates the folder and writes the unique suffix over the six X characters in place,
// which is why the template is built in a writable string and the path is read from that same
// string afterwards. The caller owns the folder and removes it with remove_all.
std::filesystem::path scratchFolder(const char* pattern)
{
    std::string name = std::string("/tmp/") + pattern + ".XXXXXX";
    if (!mkdtemp(name.data()))
        KivoBench::mismatch(Bench, "no temporary folder");
    return std::filesystem::path(name);
}

// ---- The undo database against SQLite's C API ----

class NamedDrive : public FS::Drive {
public:
    // The same text that PlainUndoTable binds for its Project column.
    KString root() override { return KString("Bench"); }
};

// Records that compress about as histories do: runs of text with some noise.
std::vector<KString> makeRecords(int count)
{
    // The fixed seed makes the sizes and bytes the same in each process, since the standard
    // defines the output of mt19937 exactly. Figures of two runs of the benchmark are therefore
    // about the same records.
    std::mt19937 random(7);
    std::vector<KString> records;
    records.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The remainder lies in 0 to 61,440, so sizes run from 4,096 to 65,536 bytes, both ends
        // included.
        const size_t size = 4096 + random() % (60 * 1024 + 1);
        std::string bytes(size, '\0');
        // About one byte in eight is noise. The others repeat a letter for 16 positions: bytes 0
        // to 15 give 'a', 16 to 31 give 'b', and after 26 letters, at byte 416, the run starts
        // again at 'a'.
        for (size_t b = 0; b < size; ++b)
            bytes[b] = char(random() % 8 == 0 ? random() : 'a' + (b / 16) % 26);
        records.push_back(KString(bytes.data(), int(bytes.size())));
    }
    return records;
}

// Distinct numbers give distinct paths, such as /Bench/F0.kivo for 0, so within a run no store
// replaces an earlier record and the table ends with one row for each record.
KString filePath(int i)
{
    return KString::fromLatin1("/Bench/F" + std::to_string(i) + ".kivo");
}

// The same database, schema, pragmas and statements as KivoUndoDB, written
// against the C API directly.
class PlainUndoTable {
public:
    // Opens the file, creating it if needed, and leaves both statements prepared, so store and
    // load only bind, step and reset.
    explicit PlainUndoTable(const std::string& file)
    {
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            KivoBench::mismatch(Bench, "SQLite cannot open the peer's database");
        // A statement that meets a lock waits up to 2,000 ms for it before it gives SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 2000);
        for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA quick_check(1)",
                 "CREATE TABLE IF NOT EXISTS UndoData(Project, File, Data)",
                 "CREATE UNIQUE INDEX IF NOT EXISTS UndoData_index ON UndoData(Project, File)"})
            sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        // The length -1 makes SQLite read the text up to its terminating null.
        sqlite3_prepare_v2(m_db, "SELECT data FROM UndoData WHERE Project = ? AND File = ?", -1, &m_select, nullptr);
        sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO UndoData VALUES(?, ?, ?)", -1, &m_insert, nullptr);
    }
    ~PlainUndoTable()
    {
        // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while
        // prepared statements remain and leaves the connection open. Finalizing a null statement
        // does nothing.
        sqlite3_finalize(m_select);
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    // Writes one row and tells whether the insert ran to its end. No transaction is opened around
    // the calls, so each store commits on its own, and 10,000 stores are 10,000 commits.
    bool store(const std::string& file, const KString& record)
    {
        // Parameters are numbered from 1, and 5 is the byte length of the project text.
        sqlite3_bind_text(m_insert, 1, "Bench", 5, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 2, file.data(), int(file.size()), SQLITE_TRANSIENT);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying up to 64 KiB. The record
        // must stay unchanged until the binding is cleared, which happens before this method
        // returns.
        sqlite3_bind_blob(m_insert, 3, record.constData(), record.length(), SQLITE_STATIC);
        // An insert returns no rows, so success is SQLITE_DONE. The code is kept here because the
        // statement is reset before the result is returned.
        const int rc = sqlite3_step(m_insert);
        // A stepped statement takes no new bindings until it is reset. Resetting alone keeps the
        // old bindings, so the clear that follows is what drops the pointer to the caller's
        // record.
        sqlite3_reset(m_insert);
        sqlite3_clear_bindings(m_insert);
        return rc == SQLITE_DONE;
    }
    // Gives the stored bytes, or an empty string when no row matches. A missing record therefore
    // shows up as a difference in the caller's comparison.
    KString load(const std::string& file)
    {
        sqlite3_bind_text(m_select, 1, "Bench", 5, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_select, 2, file.data(), int(file.size()), SQLITE_TRANSIENT);
        KString record;
        // The unique index allows one row at most for a project and file, so a single step is
        // enough.
        if (sqlite3_step(m_select) == SQLITE_ROW) {
            // The blob pointer belongs to SQLite and ends with the next step, reset or finalize of
            // the statement, so the record has to be built before the reset below.
            record =
                KString(static_cast<const char*>(sqlite3_column_blob(m_select, 0)), sqlite3_column_bytes(m_select, 0));
        }
        sqlite3_reset(m_select);
        sqlite3_clear_bindings(m_select);
        return record;
    }

private:
    // Owned by this object, as are the two statements, which belong to this connection and cannot
    // outlive it.
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

// In WAL mode SQLite keeps a log and a shared-memory file beside the database. They go with it so
// that a run cannot start from the log of the run before. Removing a file that does not exist is
// no error, which the first run relies on.
void removeDatabase(const std::filesystem::path& file)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix);
}

// Gives the median seconds for each side to open a new database, store all records and load them
// all again. The sides alternate within each run, so a slow spell of the machine is less likely to
// fall on one of them alone.
void undoDatabase(double& ours, double& peer)
{
    constexpr int Count = 10000;
    const std::vector<KString> records = makeRecords(Count);
    const std::filesystem::path folder = scratchFolder("kivo-bench-undo");
    // Set before the first KivoUndoDB is made, so that it works in the scratch folder and ourFile
    // names the database to be removed between runs.
    KivoUndoDB::setDataFolder(KString::fromUtf8(folder.string()));
    const std::filesystem::path ourFile = folder / KivoUndoDB::FileName;
    const std::filesystem::path peerFile = folder / "peer.db";
    // Held through the raw pointer until release() below. The paths of the store and load loops
    // are made on it, so it has to last past the final run.
    auto* drive = new NamedDrive();
    // The peer's keys are converted once, before any clock starts.
    std::vector<std::string> names;
    for (int i = 0; i < Count; ++i)
        names.push_back(filePath(i).toStdString());

    std::vector<double> ourRuns, peerRuns;
    for (int run = 0; run < 5; ++run) {
        // The previous run's KivoUndoDB was destroyed at the end of its block, so the database is
        // closed when its files are removed.
        removeDatabase(ourFile);
        {
            const Clock::time_point start = Clock::now();
            KivoUndoDB db;
            for (int i = 0; i < Count; ++i) {
                if (!db.store(FS::Path(drive, filePath(i)), records[size_t(i)]))
                    KivoBench::mismatch(Bench, "KivoUndoDB did not store a record");
            }
            // Adding up the lengths uses the result of each load, so the loop has an outcome and
            // not just calls.
            size_t loaded = 0;
            for (int i = 0; i < Count; ++i)
                loaded += size_t(db.load(FS::Path(drive, filePath(i))).length());
            // The time is taken before the comparison and before the database closes, so neither
            // counts.
            ourRuns.push_back(seconds(start));
            if (run == 0) {
                // One run is enough for the comparison, as each run stores the same records. It
                // reads all of them back a second time, byte for byte, after the clock has been
                // read.
                for (int i = 0; i < Count; ++i) {
                    if (db.load(FS::Path(drive, filePath(i))) != records[size_t(i)])
                        KivoBench::mismatch(Bench, "KivoUndoDB gave another record back");
                }
            }
            (void)loaded;
        }
        removeDatabase(peerFile);
        {
            const Clock::time_point start = Clock::now();
            PlainUndoTable table(peerFile.string());
            for (int i = 0; i < Count; ++i) {
                if (!table.store(names[size_t(i)], records[size_t(i)]))
                    KivoBench::mismatch(Bench, "SQLite did not store a record");
            }
            size_t loaded = 0;
            for (int i = 0; i < Count; ++i)
                loaded += size_t(table.load(names[size_t(i)]).length());
            peerRuns.push_back(seconds(start));
            if (run == 0) {
                for (int i = 0; i < Count; ++i) {
                    if (table.load(names[size_t(i)]) != records[size_t(i)])
                        KivoBench::mismatch(Bench, "SQLite gave another record back");
                }
            }
            (void)loaded;
        }
    }
    // Both databases are closed by now. The data folder setting is put back before the folder it
    // named is deleted.
    drive->release();
    KivoUndoDB::setDataFolder(KString());
    std::filesystem::remove_all(folder);
    ours = median(ourRuns);
    peer = median(peerRuns);
}

// ---- The history record against zlib ----

void historyRecord(double& ours, double& peer, double& serializing)
{
    // Builds 700 lines of 99 equal letters and a newline, 70,000 characters in all, so that every
    // line is exactly 100 characters long.
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += std::string(99, char('a' + i % 26)) + "\n";
    TextDocument document(KString::fromLatin1(text), TextFont());
    TextUndoStack stack(&document);
    // Each pass deletes the current first line, 54,000 characters over 540 passes, which leaves
    // 160 lines. breakMerge comes before each deletion so that neighbouring deletions stay
    // separate steps; the check for 540 steps below depends on that.
    for (int i = 0; i < 540; ++i) {
        stack.breakMerge();
        document.replace(0, 100, KString());
    }
    const KString bytes = stack.serialize();
    const std::string recordBytes(bytes.constData(), size_t(bytes.length()));
    // Reads bytes 8 to 11 as a big-endian length: 00 00 01 2C gives 1 * 256 + 44 = 300. The cast
    // to uint8_t comes first because a plain char of 0x80 or more may be negative and would spread
    // its sign over the higher bits.
    const uint32_t historyLength = uint32_t(uint8_t(recordBytes[8])) << 24 | uint32_t(uint8_t(recordBytes[9])) << 16 |
        uint32_t(uint8_t(recordBytes[10])) << 8 | uint32_t(uint8_t(recordBytes[11]));
    // The compressed history starts at byte 12, right after its length. Uncompressed, it is the
    // block that zlib has to pack and unpack, so both sides work on the same content.
    const std::string block = KStringCodec::uncompress(std::string_view(recordBytes).substr(12, historyLength));
    // Blocks from 60,000 bytes up are accepted. A change to the record's format or to the edits
    // above can bring the block below that.
    if (block.size() < 60000)
        KivoBench::mismatch(Bench, "the history is smaller than 64 KiB");
    TextUndoStack restored(&document);
    std::vector<double> ourRuns, peerRuns, serializeRuns;
    // compressBound gives the largest size compress2 can need for this input, so the output always
    // fits. Both buffers are made once, outside the timed parts.
    std::vector<unsigned char> compressed(compressBound(uLong(block.size())));
    std::vector<unsigned char> back(block.size());
    // A single pass is short, so each run takes the median of 51 passes, and the results are the
    // medians of five such medians. The three series are the full round trip, serializing alone
    // and zlib.
    for (int run = 0; run < 5; ++run) {
        std::vector<double> times;
        for (int i = 0; i < 51; ++i) {
            const Clock::time_point start = Clock::now();
            restored.restore(stack.serialize());
            times.push_back(seconds(start));
        }
        // Checked once a run, after the timed passes: all 540 steps must be there and the position
        // must stand behind the last.
        if (restored.stepCount() != 540 || restored.position() != 540)
            KivoBench::mismatch(Bench, "the restored history differs");
        ourRuns.push_back(median(times));
        times.clear();
        for (int i = 0; i < 51; ++i) {
            const Clock::time_point start = Clock::now();
            const KString written = stack.serialize();
            times.push_back(seconds(start));
            if (written.isEmpty())
                KivoBench::mismatch(Bench, "no history written");
        }
        serializeRuns.push_back(median(times));
        times.clear();
        for (int i = 0; i < 51; ++i) {
            const Clock::time_point start = Clock::now();
            // compress2 reads this as the room available and overwrites it with the compressed
            // length, so it has to be set anew on each pass. backSize works the same way for
            // uncompress.
            uLongf size = uLongf(compressed.size());
            compress2(compressed.data(), &size, reinterpret_cast<const Bytef*>(block.data()), uLong(block.size()),
                Z_DEFAULT_COMPRESSION);
            uLongf backSize = uLongf(back.size());
            uncompress(back.data(), &backSize, compressed.data(), size);
            times.push_back(seconds(start));
            // Compared after the time is taken, so the check does not add to zlib's figure.
            if (backSize != block.size() || std::memcmp(back.data(), block.data(), block.size()) != 0)
                KivoBench::mismatch(Bench, "zlib did not give the block back");
        }
        peerRuns.push_back(median(times));
    }
    ours = median(ourRuns);
    peer = median(peerRuns);
    serializing = median(serializeRuns);
}

// ---- A keystroke and a replay against a cold compile ----

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Runs the current thread's loop until done() holds, and gives false once the deadline has
    // passed. steady progress of the loop is needed here, because results that arrive through it
    // could not be delivered while this thread merely waited.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto runLoop = Platform::RunLoop::current();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        // The loop runs in bounded slices, and done() is asked again between them.
        runLoop->runFor(1'000'000);
    }
    return true;
}

// Medians in seconds; the report multiplies them by 1e3 for milliseconds.
struct BuildFigures {
    double cold = 0, keystroke = 0, replay = 0, compile = 0;
};

BuildFigures keystrokeAndReplay()
{
    constexpr int Files = 500;
    const std::filesystem::path folder = scratchFolder("kivo-bench-editing");
    BenchProject::writeProject(folder, Files, "App.kivo");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the project is used.
    std::ofstream(folder / "project.kivometa") << "Project {\n    main: \"App.kivo\"\n}\n";

    auto* drive =
        new KivoProjectDrive(KString("bench"), FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(folder.string())), 0);
    IdeTest::FixedProjectSource source;
    source.root = FS::Path(drive, KString::fromUtf8(folder.string()));
    source.files.push_back(FS::Path(drive, KString::fromUtf8((folder / "App.kivo").string())));
    for (int f = 0; f < Files; ++f)
        source.files.push_back(
            FS::Path(drive, KString::fromUtf8((folder / ("C" + std::to_string(f) + ".kivo")).string())));
    // App.kivo is entry 0, so C0.kivo is entry 1 and entry 251 is C250.kivo.
    const FS::Path edited = source.files[251];
    source.current = source.files.front();

    // Saves only when asked.
    KivoEditorFile::setTimers({[](unsigned, std::function<void()>) { return uint64_t(1); }, [](uint64_t) {}});
    // Declared outside the block, so the figures outlast the manager and the editor file, which
    // have to be gone before the timers are reset and the drive is released.
    BuildFigures figures;
    {
        KivoBuildManager manager(nullptr, &source);
        int results = 0;
        unsigned elapsed = 0;
        Helium::CompileInputs record;
        // Each finished build raises the count and replaces the time and the inputs, so after a
        // wait these describe the latest build.
        manager.builder().finished.connect(
            [&](const KString&, const std::vector<Helium::Error>&, const std::shared_ptr<Helium::Debug::Data>&,
                unsigned ms, const Helium::CompileInputs& inputs) {
                ++results;
                elapsed = ms;
                record = inputs;
            });
        manager.openFileChanged();
        // The first build is waited for, up to 600,000 ms or ten minutes, but not timed. The
        // keystrokes below then start from a project that has been built once.
        if (!spinUntil([&] { return results == 1 && !manager.isBuilding(); }, 600000) || !manager.isValidBuild())
            KivoBench::mismatch(Bench, "the 500-file project does not build");
        KivoEditorFile file;
        file.open(edited);
        const int at = file.text().indexOf(KString("width: 200"));
        if (at < 0)
            KivoBench::mismatch(Bench, "the generated file has no width to edit");

        std::vector<double> colds, keystrokes, replays, compiles;
        for (int run = 0; run < 5; ++run) {
            // A keystroke: "200" and "201" in turn, to the build's result.
            const int before = results;
            // The zero time point means that no result has been shown yet.
            Clock::time_point shown{};
            // Takes the time of the first buildChanged at which the manager has debug data.
            // Signals without debug data are passed over, and later ones do not move the time.
            DelegateReceiver::Handle watch = manager.buildChanged.connect([&] {
                if (manager.debugData() && shown == Clock::time_point{})
                    shown = Clock::now();
            });
            const Clock::time_point start = Clock::now();
            // "width: " is 7 characters, so the digits of 200 stand at 7, 8 and 9 after the match
            // and only the last is replaced. Run 0 makes 201, run 1 makes 200 again, and so on:
            // each run really changes the text, and its length stays the same, so the position
            // found once remains right.
            file.document()->replace(at + 9, at + 10, KString(run % 2 == 0 ? "1" : "0"));
            if (!spinUntil([&] { return results > before && !manager.isBuilding(); }, 600000))
                KivoBench::mismatch(Bench, "the keystroke built nothing");
            // The handler refers to variables of this pass, so it is disconnected before they go.
            watch.disconnect();
            // Ends at the signal, not at the end of the wait, so the last slice of the run loop is
            // not counted.
            keystrokes.push_back(std::chrono::duration<double>(shown - start).count());
            compiles.push_back(elapsed / 1e3);
            if (!manager.isValidBuild())
                KivoBench::mismatch(Bench, "the keystroke's build failed");
            // Compares the source text kept in the build's debug data with the editor's text. The
            // edit is only in the buffer, so a build that had read the file from disk would fail
            // here.
            const auto data = manager.debugData();
            const KString compiled = data->sourceText(data->sourceFileId(edited.path()));
            if (compiled != file.text())
                KivoBench::mismatch(Bench, "the build did not compile the editor's text");

            // The same project and text, compiled cold.
            auto* overlay = new KivoUnsavedTextDrive(drive, KivoEditorFile::modifiedFiles(drive));
            const Clock::time_point coldStart = Clock::now();
            {
                // A new compiler with no cache set, so nothing is carried over from the build
                // manager. The files of the project are added as extra units, and the overlay
                // supplies the edited text.
                Helium::Compiler compiler;
                compiler.setOptions(KivoBuildCompiler::compileOptions(0));
                for (const FS::Path& extra : source.files)
                    compiler.addExtraUnit(extra.path());
                Helium::Debug::Data debug(KString("cold"));
                const KString module = compiler.compile(FS::Path(overlay, source.files.front().path()), &debug);
                colds.push_back(seconds(coldStart));
                if (module.isEmpty() || !compiler.errors().empty())
                    KivoBench::mismatch(Bench, "the cold compile failed");
                if (debug.sourceText(debug.sourceFileId(edited.path())) != compiled)
                    KivoBench::mismatch(Bench, "the cold compile read another text");
            }

            // The build's questions asked again, nothing changed since.
            const std::string manifest = record.manifest();
            const std::string key = record.key(std::string());
            const Clock::time_point replayStart = Clock::now();
            const std::optional<Helium::CompileInputs> now =
                Helium::CompileInputs::replay(manifest, overlay, folder.string());
            // The overlay is released only after the replay, which asks its questions through it.
            replays.push_back(seconds(replayStart));
            overlay->release();
            // An equal key means that the questions got the same answers. No result at all counts
            // as a mismatch too.
            if (!now || now->key(std::string()) != key)
                KivoBench::mismatch(Bench, "an unchanged record answered differently");
        }
        figures.cold = median(colds);
        figures.keystroke = median(keystrokes);
        figures.replay = median(replays);
        figures.compile = median(compiles);
        std::printf("record of %zu questions\n", record.entries().size());
        file.flush();
    }
    KivoEditorFile::setTimers({});
    drive->release();
    std::filesystem::remove_all(folder);
    return figures;
}

// The plain compile the build compiler ran before, a function of its own so
// that callgrind can collect inside it alone (the build compiler's own
// compiles run in KivoBuildCompilerPrivate::run on its worker).
[[gnu::noinline]] KString plainBuildCompileToProfile(
    Helium::Compiler& compiler, const FS::Path& mainFile, Helium::Debug::Data& debug)
{
    return compiler.compile(mainFile, &debug);
}

// Times are medians in seconds, and a way that did not run keeps 0. Each Linked count is read
// against the number of edits or builds beside it.
struct BuildCompilerFigures {
    double plain = 0, withDebugData = 0, warm = 0, warmExtras = 0, unchangedWithDebugData = 0;
    size_t warmLinked = 0, edits = 0, extrasLinked = 0, extrasEdits = 0, unchangedLinked = 0, unchangedBuilds = 0;
    size_t debugLinked = 0, debugEdits = 0;
    // Each round's times (seconds), to tell a slow edit from a loaded machine.
    std::vector<double> plainRounds, debugRounds;
};

// A body edit of one file of the 500-file project, in an unsaved buffer,
// compiled three ways in interleaved rounds: the plain compile the build
// compiler ran before it kept a warm compile (a compiler with a parsed-unit
// cache and debug data over the unsaved texts), the build compiler with
// debug data and the project's component files as extra units (the
// environment's build) and the build compiler without
// (warm), and without with the project's component files as extra units, as
// the build manager passes them ("extras"). Each is timed from compile() to
// finished; the warm modules are checked against a cold compile of the same
// texts and extra units. Last in each round the build compiler with debug
// data builds the same buffers again ("unchanged": the kept module and a
// copy of the kept debug records). only, when given ("plain", "debug", "warm" or
// "extras"), runs that way alone, for profiles.
BuildCompilerFigures buildCompilerBodyEdits(const int Rounds = 9, const std::string& only = std::string())
{
    constexpr int Files = 500;
    // Without a chosen way all of them run; otherwise only the one whose name matches exactly.
    auto runs = [&](const char* way) { return only.empty() || only == way; };
    const std::filesystem::path folder = scratchFolder("kivo-bench-build-compiler");
    const std::vector<std::string> texts = BenchProject::writeProject(folder, Files, "Main.kivo");
    const FS::Path mainFile(KivoIDEDrive::shared(), KString::fromUtf8((folder / "Main.kivo").string()));
    const FS::Path editedFile(KivoIDEDrive::shared(), KString::fromUtf8((folder / "C250.kivo").string()));
    const std::string original = texts[250];
    // Finds the " + 1" that ends a block just before "return total", so the edit stays inside a
    // function body.
    const size_t at = original.find(" + 1\n        }\n        return total");
    if (at == std::string::npos)
        KivoBench::mismatch(Bench, "the generated file has no function body to edit");
    // Each round starts from the original text and swaps 4 characters for 4: " + 3" in even
    // rounds, " + 2" in odd ones. Round 0 thus differs from the " + 1" on disk, and each later
    // round from the one before, so no edit repeats the previous text.
    auto unsavedFor = [&](int round) {
        std::string text = original;
        text.replace(at, 4, round % 2 ? " + 2" : " + 3");
        return KivoBuildCompiler::UnsavedFiles{{editedFile, KString::fromUtf8(text)}};
    };
    // Files older than the racy margin, as an edited project's are.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    // One build compiler for each way, so that a way is warmed only by its own earlier compiles
    // although the rounds interleave them.
    KivoBuildCompiler withDebug(0), warm(KivoBuildCompiler::WithoutDebugData),
        warmExtras(KivoBuildCompiler::WithoutDebugData);
    // Every component file and the main file, in name order, as the
    // project's list gives them.
    std::vector<FS::Path> extras;
    {
        // The order is that of strings, not of numbers: C0, C1, C10, C100, C101 and so on, with
        // Main.kivo last because M sorts after C. This gives 501 entries.
        std::vector<std::string> names;
        for (int f = 0; f < Files; ++f)
            names.push_back("C" + std::to_string(f) + ".kivo");
        names.push_back("Main.kivo");
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            extras.emplace_back(KivoIDEDrive::shared(), KString::fromUtf8((folder / name).string()));
    }
    // Runs one build to its end and gives its seconds. The handler is connected before compile()
    // so that the result cannot be missed, and disconnected before the locals it refers to go.
    auto timed = [&](KivoBuildCompiler& builder, const KivoBuildCompiler::UnsavedFiles& unsaved,
                     const std::vector<FS::Path>& extraFiles = {}) {
        bool done = false;
        bool failed = false;
        auto connection = builder.finished.connect(
            [&](const KString&, const std::vector<Helium::Error>& errors, const std::shared_ptr<Helium::Debug::Data>&,
                unsigned, const Helium::CompileInputs&) {
                done = true;
                failed = !errors.empty();
            });
        const Clock::time_point start = Clock::now();
        builder.compile(unsaved, mainFile, extraFiles);
        if (!spinUntil([&] { return done; }, 600000) || failed)
            KivoBench::mismatch(Bench, "the build compiler's compile failed");
        connection.disconnect();
        return seconds(start);
    };
    // Lives across the rounds, so parsed units carry over from one plain compile to the next,
    // while the compiler, the debug data and the drives are made anew each time.
    Helium::CompilerCache plainCache;
    auto plainCompile = [&](const KivoBuildCompiler::UnsavedFiles& unsaved) {
        // Making the drives counts as part of the plain compile, and so does taking them down at
        // the end.
        const Clock::time_point start = Clock::now();
        auto* overlay = new KivoUnsavedTextDrive(KivoIDEDrive::shared(), unsaved);
        auto* recorder = new Helium::RecordingDrive(overlay);
        // Gives up this function's own hold on the overlay. From here on it is reached through the
        // recorder, which is released after the compiler and the debug data are gone.
        overlay->release();
        KString module;
        {
            const KivoIDEDrive::LoadScope load(KivoIDEDrive::shared());
            Helium::Debug::Data debug(KString("plain"));
            Helium::Compiler compiler;
            compiler.setOptions(KivoBuildCompiler::compileOptions(0));
            compiler.setCompilerCache(&plainCache);
            module = plainBuildCompileToProfile(compiler, FS::Path(recorder, mainFile.path()), debug);
            if (module.isEmpty() || !compiler.errors().empty())
                KivoBench::mismatch(Bench, "the plain compile failed");
        }
        recorder->release();
        return seconds(start);
    };
    // The first compile of each: cold, records and caches made.
    if (runs("plain"))
        plainCompile({});
    // The first build gets no unsaved files, so it compiles the texts on disk.
    if (runs("debug"))
        timed(withDebug, {}, extras);
    if (runs("warm"))
        timed(warm, {});
    if (runs("extras"))
        timed(warmExtras, {}, extras);
    // The warm module against a cold compile of the same texts and extra
    // units, byte for byte past the compile serial.
    auto checkCold = [&](const KivoBuildCompiler& builder, const KivoBuildCompiler::UnsavedFiles& unsaved,
                         const std::vector<FS::Path>& extraFiles) {
        // Compares with lastResult(), so this has to run right after the builder's compile of the
        // same unsaved texts and extra units.
        auto* overlay = new KivoUnsavedTextDrive(KivoIDEDrive::shared(), unsaved);
        Helium::Compiler compiler;
        // The options must be those the builder was made with, or the two modules could differ for
        // that reason alone.
        compiler.setOptions(KivoBuildCompiler::compileOptions(KivoBuildCompiler::WithoutDebugData));
        for (const FS::Path& extra : extraFiles)
            compiler.addExtraUnit(extra.path());
        const KString cold = compiler.compile(FS::Path(overlay, mainFile.path()));
        overlay->release();
        const KString& module = builder.lastResult().module;
        // Lengths must agree and cover at least the 4 leading bytes that are skipped. That lower
        // limit also keeps the length - 4 below from going negative.
        if (cold.length() != module.length() || cold.length() < 4 ||
            std::memcmp(cold.constData() + 4, module.constData() + 4, size_t(cold.length() - 4)) != 0)
            KivoBench::mismatch(Bench, "the warm build gave other module bytes than a cold compile");
    };
    // The same with debug data: the module of a cold compile with debug data.
    auto checkColdDebug = [&](const KivoBuildCompiler& builder, const KivoBuildCompiler::UnsavedFiles& unsaved) {
        auto* overlay = new KivoUnsavedTextDrive(KivoIDEDrive::shared(), unsaved);
        // Unlike the check above, this passes debug data and the options for it, and it takes the
        // extra units from the enclosing list.
        Helium::Debug::Data debug;
        Helium::Compiler compiler;
        compiler.setOptions(KivoBuildCompiler::compileOptions(0));
        for (const FS::Path& extra : extras)
            compiler.addExtraUnit(extra.path());
        const KString cold = compiler.compile(FS::Path(overlay, mainFile.path()), &debug);
        overlay->release();
        const KString& module = builder.lastResult().module;
        if (cold.length() != module.length() || cold.length() < 4 ||
            std::memcmp(cold.constData() + 4, module.constData() + 4, size_t(cold.length() - 4)) != 0)
            KivoBench::mismatch(Bench, "the build with debug data gave other module bytes than a cold compile");
    };
    std::vector<double> plains, debugs, warms, warmsWithExtras, unchangedDebugs;
    BuildCompilerFigures figures;
    // With 0 rounds only the first compiles above run, which gives a profile of their share. The
    // ways take turns within a round, so a change in the machine's load touches all of them.
    for (int round = 0; round < Rounds; ++round) {
        const KivoBuildCompiler::UnsavedFiles unsaved = unsavedFor(round);
        if (runs("plain"))
            plains.push_back(plainCompile(unsaved));
        if (runs("debug")) {
            debugs.push_back(timed(withDebug, unsaved, extras));
            ++figures.debugEdits;
            // Read straight after the timed build, because lastResult() describes only the latest
            // one.
            if (withDebug.lastResult().linked)
                ++figures.debugLinked;
            // The first round checks the first warm edit, the last one the state after all edits.
            // The cold compile runs outside the timed part.
            if (round == 0 || round + 1 == Rounds)
                checkColdDebug(withDebug, unsaved);
        }
        if (runs("warm")) {
            warms.push_back(timed(warm, unsaved));
            ++figures.edits;
            if (warm.lastResult().linked)
                ++figures.warmLinked;
            if (round + 1 == Rounds)
                checkCold(warm, unsaved, {});
        }
        if (runs("extras")) {
            warmsWithExtras.push_back(timed(warmExtras, unsaved, extras));
            ++figures.extrasEdits;
            if (warmExtras.lastResult().linked)
                ++figures.extrasLinked;
            // Checked before the timed rounds go on, and at the end.
            if (round == 0 || round + 1 == Rounds)
                checkCold(warmExtras, unsaved, extras);
        }
        // Comes after the other ways of the round but builds the same texts that withDebug built
        // last, so nothing has changed for it.
        if (runs("debug")) {
            unchangedDebugs.push_back(timed(withDebug, unsaved, extras));
            ++figures.unchangedBuilds;
            if (withDebug.lastResult().linked)
                ++figures.unchangedLinked;
        }
    }
    // A way that was not chosen, or a call with 0 rounds, has no times; this keeps median from
    // being asked about an empty list.
    auto medianOf = [](const std::vector<double>& times) { return times.empty() ? 0.0 : median(times); };
    figures.plainRounds = plains;
    figures.debugRounds = debugs;
    figures.plain = medianOf(plains);
    figures.withDebugData = medianOf(debugs);
    figures.warm = medianOf(warms);
    figures.warmExtras = medianOf(warmsWithExtras);
    figures.unchangedWithDebugData = medianOf(unchangedDebugs);
    std::filesystem::remove_all(folder);
    return figures;
}
} // namespace

// Runs all ways for the default nine rounds and reports four ratios to the plain compile, each
// with the limit 0.1. A plain compile of 300 ms, for example, allows 30 ms.
void reportBuildCompiler()
{
    const BuildCompilerFigures figures = buildCompilerBodyEdits();
    std::printf("500 files, a body edit in an unsaved buffer: plain compile with debug data %.1f ms, the build "
                "compiler with debug data and the project's files as extra units %.1f ms (%zu of %zu edits linked "
                "warm), without debug data or extra units %.1f ms (%zu of %zu edits linked warm)\n",
        figures.plain * 1e3, figures.withDebugData * 1e3, figures.debugLinked, figures.debugEdits, figures.warm * 1e3,
        figures.warmLinked, figures.edits);
    // The rounds are paired by index, so the two lists must be equally long.
    if (figures.plainRounds.size() == figures.debugRounds.size()) {
        std::printf("each round, the edit with debug data against that round's plain compile:");
        for (size_t r = 0; r < figures.debugRounds.size(); ++r)
            std::printf(" %.1f/%.1f ms (%.3fx)", figures.debugRounds[r] * 1e3, figures.plainRounds[r] * 1e3,
                figures.debugRounds[r] / figures.plainRounds[r]);
        std::printf("\n");
    }
    KivoBench::reportRatio(Bench, "build_compiler_body_edit_500_files_debug_data", "plain_compile",
        figures.withDebugData / figures.plain, "<=", 0.1);
    KivoBench::reportRatio(
        Bench, "build_compiler_body_edit_500_files_warm", "plain_compile", figures.warm / figures.plain, "<=", 0.1);
    std::printf("the same without debug data, with the project's files as extra units: %.1f ms (%zu of %zu edits "
                "linked warm)\n",
        figures.warmExtras * 1e3, figures.extrasLinked, figures.extrasEdits);
    KivoBench::reportRatio(Bench, "build_compiler_body_edit_500_files_warm_extra_units", "plain_compile",
        figures.warmExtras / figures.plain, "<=", 0.1);
    std::printf("the build compiler with debug data building the same buffers again: %.1f ms (%zu of %zu linked)\n",
        figures.unchangedWithDebugData * 1e3, figures.unchangedLinked, figures.unchangedBuilds);
    KivoBench::reportRatio(Bench, "build_compiler_unchanged_500_files_debug_data", "plain_compile",
        figures.unchangedWithDebugData / figures.plain, "<=", 0.1);
}

// "--build-compiler": the build compiler's body-edit row alone;
// "--build-compiler-profile <plain|debug|warm> <edits>": the first compile
// and that many edits one way only, untimed, for callgrind
// (--toggle-collect='*plainBuildCompileToProfile*' or
// '*KivoBuildCompilerPrivate::run*'; a run with 0 edits gives the first
// compile's share).
int main(int argc, char** argv)
{
    // Setup that each mode needs, done before the arguments are looked at.
    EventLoop::initMainLoop();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    if (argc == 2 && std::string_view(argv[1]) == "--build-compiler") {
        reportBuildCompiler();
        return 0;
    }
    // Any other arguments fall through to the full benchmark.
    if (argc == 4 && std::string_view(argv[1]) == "--build-compiler-profile") {
        // Text that is not a number reads as 0 and a negative count is raised to 0. "warm 20"
        // makes the first build and 20 edits. "debug 20" makes 40 builds after the first, since
        // each round also builds the unchanged buffers again. The figures are dropped.
        buildCompilerBodyEdits(std::max(0, std::atoi(argv[3])), argv[2]);
        return 0;
    }

    // Reused by the first two benchmarks, which overwrite both values.
    double ours = 0, peer = 0;
    undoDatabase(ours, peer);
    std::printf("10,000 records of 4 to 64 KiB stored and loaded: KivoUndoDB %.0f ms, SQLite C API %.0f ms\n",
        ours * 1e3, peer * 1e3);
    // The limit lets KivoUndoDB take up to 1.2 times as long as the direct calls: 1,200 ms where
    // they take 1,000.
    KivoBench::reportRatio(Bench, "undo_db_10000_records", "sqlite3_C_API", ours / peer, "<=", 1.2);

    double serializing = 0;
    historyRecord(ours, peer, serializing);
    std::printf("64 KiB history serialized and restored: ours %.1f us (serializing %.1f us), zlib %.1f us\n",
        ours * 1e6, serializing * 1e6, peer * 1e6);
    // The ratio uses the full round trip; the serializing time is only printed.
    KivoBench::reportRatio(Bench, "history_64KiB", "zlib_compress2_uncompress", ours / peer, "<=", 2.0);

    const BuildFigures build = keystrokeAndReplay();
    std::printf("500 files: cold compile %.1f ms, keystroke to buildChanged %.1f ms (of it the build compiler's "
                "compile %.0f ms), replay of the record %.2f ms\n",
        build.cold * 1e3, build.keystroke * 1e3, build.compile * 1e3, build.replay * 1e3);
    // With a cold compile of 400 ms, the limits are 340 ms for the keystroke and, at 0.05, 20 ms
    // for the replay.
    KivoBench::reportRatio(
        Bench, "keystroke_to_buildChanged_500_files", "cold_compile", build.keystroke / build.cold, "<=", 0.85);
    KivoBench::reportRatio(Bench, "record_replay_500_files", "cold_compile", build.replay / build.cold, "<=", 0.05);
    reportBuildCompiler();
    return 0;
}
