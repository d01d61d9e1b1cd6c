#pragma once

// The warm compile: the build record of a project's last good compile
// (compound by compound: its segment's inputs and output, the file it came
// from, and per file the text and the loader's answers it depended on), the
// decision which compounds an edit makes dirty, and a compile that links the
// kept segments when nothing they were made from changed and compiles cold
// otherwise.

#include "compiler/cache/compile_inputs.h"
#include "compiler/common/compile_options.h"
#include "compiler/components/compile_errors.h"
#include "compiler/link/module_link.h"
#include "compiler/link/segment.h"
#include "compiler/link/segment_store.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Helium {

namespace Debug {
class Data;
}
class Compiler;
class CompilerCache;
class DebugJoinNames;
class FilesByPath;
class SegmentFileWriter;
class SegmentPack;
struct SourceUnit;

struct BuildRecord {
    // A type name a file's text asks for and what the loader resolved it to:
    // "file:<path>", another kind with its name, or "missing". Adding a file
    // a name now resolves to, or renaming one, changes the answer.
    struct Answer {
        KString name;
        KString resolved;
    };
    struct File {
        KString path;
        // Of the file's text and of its states companion's (or its absence).
        SegmentDigest textDigest{};
        std::vector<Answer> answers;
    };
    struct Compound {
        KString name; // the segment's name: file path, "#", qualified name
        KString file;
        SegmentDigest inputKey{};
        SegmentDigest interface {
        };
        // The last 16 bytes of the segment's stored form (the digest of the
        // rest): a kept or stored segment is used only if it is this one.
        SegmentDigest output{};
        std::vector<Segment::Import> imports;
    };

    KString mainPath;
    uint32_t linkDigest = 0;
    // The units loaded beside the main file's (Compiler::addExtraUnit), in
    // the order given: roots of the walk as the main file is, and an input
    // (another list decides by a whole load).
    std::vector<KString> extraUnits;
    std::vector<File> files; // the main file first, then as loaded
    std::vector<Compound> compounds; // in compile order
    // The ":module" segment's stored form: its header, the steps over the
    // whole compile and the module's tables are made from every compound, so
    // it is kept only with this record.
    std::string moduleSegment;
    // Every question the load that made this record asked its drive, with
    // its answer's digest and, for a file read, its stamp before the read;
    // none when some question could not be recorded. startedNs is the wall
    // clock before that load read anything.
    std::vector<CompileInputs::Entry> questions;
    int64_t startedNs = 0;

    const File* file(const KString& path) const;
};

// The stored form: "KBLD", version, this build's identifier, the record's
// fields with their lengths, then storedSegmentDigestOf everything before
// (the base form). A file may go on with patches of the base form, each
// appended whole: "KBLP", its length, the base form's check, what differs
// from the base form (the start time; by place, files' text digests,
// compounds' keys, interfaces and outputs, questions' flags, digests and
// stamps; the module segment), then storedSegmentDigestOf the patch. The
// record is the base form with the last patch of that base applied: each
// patch holds all that differs, so a later one replaces an earlier one.
std::string encodeBuildRecord(const BuildRecord& record);
// Where a record read in place lies (readBuildRecord's): the mapping its
// texts hold, from byte 8, and the base form's extent and check, with the
// file's identity. Another record is stored against it as a patch when
// only what a patch holds differs.
struct StoredRecordForm {
    KString held;
    size_t baseEnd = 0; // the base form's bytes before its check
    SegmentDigest baseCheck{};
    size_t fileSize = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
};
// Writes the stored form as the file at path of the cache folder (as
// writeCacheFile does: a temporary file renamed into place), a stretch at a
// time with its check made as it goes, instead of assembling it first.
// False when any step fails; the old file then stays.
// With stored (the file's form as read, still the file at path), a record
// that differs from its base form only in what a patch holds is appended
// to the file as one patch instead (patched says so), unless the file's
// patches would grow past half its base form.
bool storeBuildRecord(
    const KString& path, const BuildRecord& record, const StoredRecordForm* stored = nullptr, bool* patched = nullptr);
// Checked whole (digest, magic, version, build, every length against the
// bytes left, every patch's check and places); anything else gives nothing
// and one log line naming origin.
std::optional<BuildRecord> decodeBuildRecord(std::string_view bytes, std::string_view origin);
// The stored form in the file at path, checked as decodeBuildRecord checks
// it, read in place: the file is mapped, and the record's texts are parts
// of the mapping (which they keep while any of them lives) instead of
// copies. As the module cache's mapped payload, this relies on the cache's
// files being replaced (renamed over) or appended to, never rewritten in
// place. Nothing when the file is missing or cannot be mapped. With form,
// where the record lies (left empty when its texts are copies).
std::optional<BuildRecord> readBuildRecord(const KString& path, StoredRecordForm* form = nullptr);

// The files a loaded project consists of, each with its text digest and the
// loader's answers, walked from the compiler's main unit and its extra units
// in their order (after loadOnly or a compile), followed by the project
// style file's text.
// A file's states companion is taken as the load compiled it (no file is
// read again); the drive is asked only for the style file.
// known, when given, may answer a file's digest without digesting its text:
// given its path, its states companion's path (null when it can have none)
// and whether the load compiled a companion's text.
using KnownFileDigest =
    std::function<const SegmentDigest*(const KString& path, const KString* companion, bool companionExists)>;
// roots, when given, are where the walk starts instead of the main unit (a
// load of some files only).
std::vector<BuildRecord::File> loadedFiles(Compiler& compiler, FS::Drive* drive, const KnownFileDigest& known = {},
    const std::vector<const SourceUnit*>& roots = {});

struct WarmPlan {
    // Why nothing can be kept (empty when the record applies): no record,
    // another main file or link digest, another project style.
    KString cold;
    // Compounds whose own file's text or loader answers changed.
    std::vector<KString> dirty;
    // Files the load reached that the record has not (their compounds are
    // compiled), and the record's files it no longer reaches (their
    // compounds go).
    std::vector<KString> added;
    std::vector<KString> removed;
};
// extraUnits are the load's: another list than the record's with no file
// dirty, added or removed compiles cold (the compile order may differ).
WarmPlan planWarmCompile(const BuildRecord& last, const std::vector<BuildRecord::File>& now, const KString& mainPath,
    uint32_t linkDigest, const std::vector<KString>& extraUnits = {});

// Whether drive gives every answer of last.questions again, each file read
// decided by its stamp where it can (filesRead counts those it had to read
// and digest). False, with why, at the first answer that differs or when
// the record has no questions. With changedFiles, a file's bytes that
// differ do not end the check: the paths (UTF-8) of every such file are
// put there, and it is left empty when any other answer differs.
// With earlier, the answers a replay of the same drive got just before are
// taken instead of asking again (filesRead counts only files read here).
// A folder question answered "not a folder" is answered by the path's stamp
// when it has one: a stamp is a regular file's.
// With noticed, the drive's change notices say that no other path's answers
// changed since the record's were asked: only the questions of those paths
// (UTF-8) and the reads the record has no stamp for are asked again.
// With restamps, each file read the check found unchanged gets there (at
// its question's place in last.questions) a stamp taken before the answer
// was got: the record's own where it showed the file unchanged, else the
// one taken before the read (earlier's, for earlier's answers). startedNs
// is a moment before all of them (earlier's start, with earlier).
struct Restamps {
    int64_t startedNs = 0;
    std::vector<std::optional<FS::FileStamp>> stamps;
};
bool answersUnchanged(const BuildRecord& last, FS::Drive* drive, KString& why, size_t& filesRead,
    std::vector<std::string>* changedFiles = nullptr, const DriveAnswers* earlier = nullptr,
    const std::unordered_set<std::string>* noticed = nullptr, Restamps* restamps = nullptr);
// The record's questions given the stamps of a check that asked every one
// of them (answersUnchanged's restamps), and its start: a question without
// one keeps its own only when it was sure against the record's start (a
// stamp within the margin of that moment is none for a later one).
void restampRecord(BuildRecord& record, const Restamps& restamps);

// The dirty compounds and, step by step, the importers (from the record) of
// every compound whose interface changed, until a step adds none: what a
// warm compile recompiles.
std::vector<KString> recompileClosure(const BuildRecord& last, std::vector<KString> dirty,
    const std::function<bool(const KString& compound)>& interfaceChanged);

struct WarmResult {
    KString module; // empty on errors
    // The main unit's component name (Compiler::unitName) with a module:
    // of this compile's compiler, else of the compile that made this
    // object's record; empty for a link from a record read from the store.
    KString mainName;
    ErrorList errors;
    // Linked from kept segments, or compiled cold (and why).
    bool linked = false;
    KString coldReason;
    std::vector<KString> dirty; // the plan's dirty compounds
    // What a compile of only the changed compounds would have recompiled
    // (the closure over changed interfaces): counted after the cold compile.
    std::vector<KString> recompile;
    size_t segmentsLinked = 0; // compound segments taken from the store
    // Of those, how many were read from their stored files (the others were
    // in memory, or taken as layouts of the stored link).
    size_t segmentsLoaded = 0;
    // The link started from the image the last link or cold compile left,
    // copying in only the segments that changed (not a whole link).
    bool linkedOverKeptImage = false;
    // A sub-compile's: the segments it compiled and took (the recompiled
    // compounds'), the compounds it compiled only for context (what those
    // import), and how many compiles it ran (one more for each step of
    // importers whose import's interface changed).
    size_t segmentsCompiled = 0;
    size_t compiledForContext = 0;
    size_t subCompiles = 0;
    // The decision: made from the record's drive answers with no load of
    // the project, and how many files it read (those whose stamps differ).
    bool decidedWithoutLoad = false;
    size_t decisionFilesRead = 0;
    // The decision asked only the paths the drive's change notices named
    // (and the reads the record has no stamp for).
    bool decidedByNotices = false;
    // The decision found only some files' bytes changed, and the
    // sub-compile loaded only those, the files their names reach and the
    // main file: how many files its last load took.
    bool subLoaded = false;
    size_t filesLoaded = 0;
    // Why a sub-load was tried and gave way to the whole load.
    KString subLoadRefusal;
};

// What a caller gives one warm compile beside its main file.
struct WarmSettings {
    // The option bits of every compile it runs (Compiler::setOptions; the
    // compiler's default unless set). The
    // record keeps them in its link digest, so a record made with other
    // options is not linked from: the compile goes cold and makes a new one.
    uint32_t options = CompileOptionBits::EnumFromInteger;
    // Asked for (an empty data), it is filled as a cold compile fills it.
    // A compile with debug data makes a record of its own (its link digest
    // says so), and the object keeps its module, segments and a copy of its
    // records: a later compile with debug data whose sources are unchanged
    // gets that module and a copy of the records; an edit links as without
    // debug data, its records joined from the kept ones and the
    // sub-compile's (joinDebugRecords). Nothing of it is stored.
    Debug::Data* debugData = nullptr;
    // Units loaded beside the main file's (Compiler::addExtraUnit), in
    // this order, by every compile the warm compile runs: roots of the
    // record beside the main file. A record of another list is decided by a
    // whole load.
    std::vector<KString> extraUnits;
    // Bit 0 set, every compile stops at its next step and the result has no
    // module and no errors; the last good record and segments stay.
    std::shared_ptr<std::atomic<uint8_t>> cancel;
};

class WarmCompile {
public:
    // stores: write the record and the segments beside the module cache, and
    // read them there when this object has none.
    explicit WarmCompile(bool stores = true);
    ~WarmCompile();

    WarmResult compile(const FS::Path& mainFile);
    WarmResult compile(const FS::Path& mainFile, const WarmSettings& settings);
    // For a caller that keeps no compile but its result (the command line):
    // a cold compile that did not load the project first (no record) parses
    // with the compiler's own cache and releases the trees and IR before the
    // link, as a plain compile there does; the segments are stored but not
    // kept in this object.
    void setReleasesUnits(bool on) { m_releasesUnits = on; }
    // Whether a decision from the record's answers makes the drive's change
    // notices for the next decision (on unless turned off). A caller that
    // compiles once (the command line) turns it off: making them takes a
    // path for each of the record's questions, which no later decision reads.
    void setFollowsChanges(bool on) { m_followsChanges = on; }
    // For a caller whose process ends after this object's compile and that
    // never destroys the object (the command line): what a compile releases
    // after the link (the kept link's layouts, tables and names) is left to
    // the process's end, which gives the pages back at once, instead of
    // freed piece by piece before the module is handed out. Such a caller
    // compiles once: the record's questions are handed to its recording
    // drive instead of copied, and the record is left without them.
    void setLeavesMemoryToExit(bool on) { m_leavesMemoryToExit = on; }
    // Frees what the last compile replaced: the debug records kept before
    // it, its sub-compile's own, and the sub-compile's compiler. A caller
    // that hands the result on calls it after, off the result's path; else
    // the next compile (or the object's end) frees them.
    void releaseReplaced();
    // Makes the drive's change notices over the last record's paths now,
    // when none follow them yet (and the object follows changes), instead
    // of at the next decision, and asks every answer of the record once
    // after them: a caller that hands the result on calls it after, so that
    // the first edit after a cold compile neither waits for the notices nor
    // asks every answer. When an answer is not the record's any more, the
    // next decision asks them all, and the notices cover the record once a
    // compile after them is good. asked is the drive the compile's
    // recording drive asked through (the one a decision asks).
    void followChanges(FS::Drive* asked);

    const BuildRecord* lastRecord() const { return m_last ? &*m_last : nullptr; }
    // mainPath's stored record read from its file (recordPath), on any
    // thread, for a caller that reads it beside work of its own before the
    // compile: the next compile that would read the file takes it instead
    // (takeRecordRead), when it is of the same path.
    struct RecordRead {
        KString path;
        bool found = false;
        std::optional<BuildRecord> record;
        StoredRecordForm form;
    };
    static RecordRead readRecord(const KString& mainPath);
    void takeRecordRead(RecordRead read) { m_recordRead = std::move(read); }
    // "$XDG_CACHE_HOME/kivo/kivo-build-<name key>.record".
    static KString recordPath(const KString& mainPath);
    // The last link beside it (a process that keeps nothing writes it):
    // "$XDG_CACHE_HOME/kivo/kivo-build-<name key>.link".
    static KString linkPath(const KString& mainPath);
    // The layout form that link file names, a file of its own (an edit
    // that keeps the layouts writes only the link file):
    // "$XDG_CACHE_HOME/kivo/kivo-build-<name key>.layout".
    static KString layoutPath(const KString& mainPath);
    // The stored segments of mainPath's last cold compile, one pack file
    // (segment_pack.h); an edit's segments are stored one file each.
    static KString packPath(const KString& mainPath);

private:
    WarmResult compileOnce(const FS::Path& mainFile, const WarmSettings& settings);
    // The paths this compile's decision asks, from the drive's change
    // notices (made first, over the record's paths, when none follow them):
    // null when it asks every answer.
    const std::unordered_set<std::string>* takeNotices(FS::Drive* asked);
    // Makes m_notices over the last record's paths: false when the drive
    // follows none.
    bool startNotices(FS::Drive* asked);
    // After a compile: a good one has asked every answer of the record it
    // leaves after the notices were made, which then cover them.
    void afterDecision(const WarmResult& result);
    // Gives the caller's recording drive the questions of m_last, which the
    // decision found unchanged: taken over from the record when the object
    // leaves its memory to the process's end (no later compile reads them).
    void giveQuestions(RecordingDrive& outer);
    // Gives a compiler this compile's options, cancel token and extra units.
    void prepare(Compiler& compiler) const;
    std::optional<KString> linkKept(const BuildRecord& record, WarmResult& result);
    // The linked image as module bytes; with the record linked, a caller
    // that keeps nothing stores the link's layout beside it (after
    // startModule, if it has not run). alongside runs here, before the
    // layout and the module are stored.
    KString linkedBytes(
        const LinkedModule& linked, const BuildRecord* record = nullptr, const std::function<void()>& alongside = {});
    // For a caller that keeps nothing and stores, right after the link (of
    // m_link) of mainPath's record: the image becomes the module, whose
    // digest and payload write start at once, beside the rest of the
    // compile; linkedBytes hands it out and has the layout follow the digest
    // (linked stays valid, without its image, until then).
    void startModule(const LinkedModule& linked, const KString& mainPath);
    // The kept (in memory, else stored) segment of a compound of the record
    // whose output digest is the record's, or null.
    // With index, the compound's place in the link: the kept link's
    // segment there when it was linked from that output (a layout only,
    // when seeded from the stored link).
    std::shared_ptr<const Segment> keptSegment(
        const BuildRecord::Compound& compound, size_t index = SIZE_MAX, WarmResult* result = nullptr);
    // The kept link of the module segment and the compounds (record entries
    // in the link order, or the recompiled segment at that place): linked
    // again from the kept or stored image when it can be, else whole from
    // every segment. Null with result.coldReason on a refusal.
    const LinkedModule* linkRecord(const KString& mainPath, std::shared_ptr<const Segment> module,
        const std::vector<const BuildRecord::Compound*>& compounds,
        const std::vector<std::shared_ptr<const Segment>>& recompiled, WarmResult& result);
    // The stored link layout of the main file seeded into m_link over the
    // module cache's payload, when none is kept, the file is whole and this
    // build's and the payload is the module it laid out; otherwise one line
    // (a damaged or foreign file is removed).
    void seedStoredLink(const KString& mainPath);
    // The same read of the layout and payload, and their seed, begun on a
    // thread of its own (when seedStoredLink would read them), which
    // seedStoredLink then joins and takes the seeded link from;
    // dropStoredLinkRead waits for one that nothing joined.
    void startStoredLinkRead(const KString& mainPath);
    void dropStoredLinkRead();
    // The link layout file written for the record just linked (a caller
    // that keeps no compile): each compound's output digest, the link's
    // layout form and the MD5 of module, the bytes linked (which the module
    // cache stores: it binds the file to that payload).
    // With written, the module is the module cache's payload the link was
    // seeded over with only those stretches written. With digest, that is
    // the module's digest, made already (binaryCacheModuleOf).
    void storeLink(const BuildRecord& record, const std::vector<SegmentDigest>& outputs, const std::string& form,
        const KString& module, const std::vector<std::pair<uint64_t, uint64_t>>* written = nullptr,
        const std::string* digest = nullptr);
    // Compiles only the recompiled compounds (the dirty ones, those of the
    // files the record has not and, step by step, the importers of those
    // whose interface changed or which went) and links their segments with
    // the kept ones in the compile order (a whole load's, or the record's
    // for a sub-load): the module, or nothing with
    // result.coldReason saying why a cold compile must make it. On success
    // m_last is the new record. loaded, when given, is a compiler that
    // loaded the project as loadedFile (mainFile through the deciding load's
    // drive; Compiler::loadForCompile) with this object's parsed-unit cache:
    // the first compile goes on from its load.
    std::optional<KString> subCompile(const FS::Path& mainFile, const std::vector<BuildRecord::File>& files,
        const WarmPlan& plan, WarmResult& result, std::unique_ptr<Compiler> loaded = nullptr,
        const FS::Path& loadedFile = FS::Path(), bool subLoad = false);
    // A kept segment to link at place (1 for the first compound): its pieces
    // carry the place of the compile that made it, which the link orders
    // them by, so one that a file added or removed moved is kept anew as a
    // copy placed there (its stored form and output digest stay).
    std::shared_ptr<const Segment> placedAt(std::shared_ptr<const Segment> segment, uint32_t place);
    // The sub-compile of an edit the drive's answers show to be the bytes of
    // changedFiles (UTF-8 paths of the record's files or their states
    // companions) and nothing else: it loads only the dirty files, what
    // their names reach and the main file, and takes the other files'
    // answers, the compile order and the drive questions from the record
    // (mainFile is asked through recorder). Nothing, with
    // result.coldReason, when a cold compile must make the module; nothing
    // with an empty reason when the whole project must be loaded to decide.
    std::optional<KString> subLoadCompile(const FS::Path& mainFile, RecordingDrive* recorder,
        const std::vector<std::string>& changedFiles, WarmResult& result);
    // Keeps (and with stores writes) a segment the record entry describes,
    // unless lastOutputs says the last record had this very one.
    // shared, when given, is the segment itself, kept as it is; writer,
    // when given, writes the file on its own thread.
    void keepSegment(const Segment& segment, const BuildRecord::Compound& entry, std::string stored,
        const std::map<std::string, SegmentDigest>& lastOutputs, std::shared_ptr<const Segment> shared = nullptr,
        SegmentFileWriter* writer = nullptr);

    bool m_stores;
    bool m_releasesUnits = false;
    bool m_followsChanges = true;
    bool m_leavesMemoryToExit = false;
    // The settings of the compile that runs (options, cancel token and
    // extra units).
    uint32_t m_options = CompileOptionBits::EnumFromInteger;
    std::shared_ptr<std::atomic<uint8_t>> m_cancel;
    // The module of the compile with debug data that made m_last, a copy of
    // its records (none when m_last was made without), and the segments of
    // that module with where its link placed them, which the records name.
    std::unique_ptr<Debug::Data> m_keptDebug;
    KString m_keptDebugModule;
    std::vector<std::shared_ptr<const Segment>> m_keptDebugSegments;
    std::vector<std::vector<uint64_t>> m_keptDebugPieces;
    std::vector<uint32_t> m_keptDebugUnitBases;
    // The records joins in place left in m_keptDebug's pool out of its lists
    // (each edit's replaced share), since a join last made a new data.
    size_t m_keptDebugDropped = 0;
    // The new link's names as the last join in place made them: the next
    // edit's link mostly names the same segments and files.
    std::unique_ptr<DebugJoinNames> m_debugJoinNames;
    // What the last edit's records replaced, until releaseReplaced().
    std::vector<std::unique_ptr<Debug::Data>> m_replacedDebug;
    // The caller's debug data while a compile with debug data runs.
    Debug::Data* m_debug = nullptr;
    // The records the deciding load filled, for the sub-compile that goes
    // on from it.
    std::unique_ptr<Debug::Data> m_loadedDebug;
    // Whether this compile writes and reads stored records and segments: a
    // compile with debug data keeps them in memory only.
    bool storing() const { return m_stores && !m_debug; }
    // With debug data: the kept module and a copy of the kept records into
    // m_debug, as a compile of unchanged sources gives them.
    void giveKeptDebugData(WarmResult& result);
    // With debug data, after the sub-compile's link: the kept records and
    // those the sub-compile made into fresh (loading every file, or only
    // those it needed) for the files of its recompiled compounds, joined for
    // the link's placement into joined; false with result.coldReason when
    // they do not join.
    // joined is the kept records changed in place after a sub-load (see
    // m_keptDebugDropped), else a new data.
    bool joinSubCompileDebugData(const Compiler& compiler, Debug::Data& fresh, bool loadedEveryFile,
        const std::set<std::string>& freshFiles, const LinkedModule& linked, std::unique_ptr<Debug::Data>& joined,
        WarmResult& result);
    // Keeps joined (with the module and the link's placement) for the next
    // edit, and copies it into m_debug.
    // The records it replaces and fresh (the sub-compile's) wait for
    // releaseReplaced().
    void keepDebugData(std::unique_ptr<Debug::Data> joined, std::unique_ptr<Debug::Data> fresh, const KString& module,
        std::vector<std::shared_ptr<const Segment>> segments, std::vector<std::vector<uint64_t>> pieces,
        std::vector<uint32_t> unitBases);
    std::vector<KString> m_extraUnits;
    // The drive's change notices over the paths of the record's questions
    // (m_followed, UTF-8). While they cover the record (every change since
    // its answers were last asked is in them or in m_askAgain), a decision
    // asks only the noticed paths; a noticed path is asked until a good
    // compile has asked it. m_noticesRefused: the questions of a record the
    // drive gave no notices for (not asked again).
    std::unique_ptr<FS::ChangeNotices> m_notices;
    std::unordered_set<std::string> m_followed;
    bool m_noticesCover = false;
    std::unordered_set<std::string> m_askAgain;
    bool m_decidedUnderNotices = false;
    const void* m_noticesRefused = nullptr;
    // The parsed units of this object's compiles: the probe's load and the
    // compile share them, and unchanged files are parsed once.
    std::unique_ptr<CompilerCache> m_units;
    SegmentStore m_store;
    // The pack of the last record's project, opened once a compile first
    // asks for a stored segment (m_packOpened), dropped at each compile's
    // start (a cold compile replaces it).
    std::unique_ptr<SegmentPack> m_pack;
    bool m_packOpened = false;
    SegmentPack* lastPack();
    // The last link of kept segments, linked again from its image when only
    // segments of the same layout changed.
    KeptLink m_link;
    // The output digest of each compound segment m_link holds, in its
    // order (the module's segment first, without one): empty when it holds
    // none.
    std::vector<SegmentDigest> m_linkedOutputs;
    bool m_linkSeedTried = false;
    // Whether m_link was seeded over the module cache's payload and has
    // not linked from anything else since.
    bool m_linkOverPayload = false;
    // The layout form m_link was seeded from and its digest: while the
    // link keeps that form, the layout file holding it stays as it is and
    // the new link file names it again. It lies in the layout file's
    // mapping, which m_seededFile keeps.
    std::shared_ptr<const void> m_seededFile;
    std::string_view m_seededForm;
    SegmentDigest m_seededFormDigest{};
    // A copy of the link's image for the caller, written into the buffer
    // of the module handed out two edits before when nobody else holds it
    // any more: an edit then writes pages that are already resident
    // instead of a fresh 7 MB, which the allocator often places in a heap
    // of its own that it unmaps again at the free.
    KString handOutCopy(std::string_view image);
    // After a cold compile that keeps its segments: the kept link seeded
    // from that compile's link (its form, its segments and a copy of its
    // module), and a spare buffer for the first edit's module.
    void keepColdLink(
        std::string_view form, std::vector<std::shared_ptr<const Segment>> segments, const KString& module);
    // The module last handed out by a copy, and the one before it (the
    // next copy's buffer once its caller let it go).
    KString m_handedOut;
    KString m_spareModule;
    // The module startModule handed out, until linkedBytes takes it.
    struct StartedModule;
    std::unique_ptr<StartedModule> m_started;
    struct StoredLinkRead;
    struct StoredLinkReading;
    std::unique_ptr<StoredLinkReading> m_linkReading;
    // The output digest of each segment m_store keeps, by its key's digits.
    std::map<std::string, SegmentDigest> m_keptOutputs;
    std::optional<BuildRecord> m_last;
    // A read of the record file the caller made for the next compile.
    std::optional<RecordRead> m_recordRead;
    // The record file as the last read of it found it, while its base form
    // is what m_last's patches are made against.
    std::optional<StoredRecordForm> m_lastStored;
    // The main unit's name of the compile that made m_last (none for a
    // record read from the store).
    KString m_mainName;
    // The deciding load's drive questions and when it started, for the
    // record a sub-compile writes.
    std::vector<CompileInputs::Entry> m_questions;
    int64_t m_startedNs = 0;
    // The files a sub-load's decision found edited (UTF-8 paths).
    std::set<std::string, std::less<>> m_subLoadEdited;
    RecordingDrive* m_subLoadRecorder = nullptr;
    size_t m_subLoadFirstQuestion = 0;
    // The record's files by path, as the sub-load's decision found them.
    const FilesByPath* m_subLoadFiles = nullptr;
    // The last sub-compile's compiler, until releaseReplaced(); last, so
    // that it goes before the parsed units and segments it reads.
    std::unique_ptr<Compiler> m_replacedCompiler;
};

} // namespace Helium
