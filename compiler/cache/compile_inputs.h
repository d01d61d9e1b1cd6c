#pragma once

#include "core/fs/drive.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Helium {

// A file whose stamp is the recorded one is unchanged without reading it,
// unless it was changed within RacyMarginNs of startedNs (or later), where
// startedNs is a moment before the recorded read: a write in the same tick
// of the file system's clock as the recorded one leaves the stamp as it was.
constexpr int64_t RacyMarginNs = 1000000000;
// The wall clock in nanoseconds, as the file system stamps its files.
int64_t wallClockNs();
bool stampShowsUnchanged(const FS::FileStamp& recorded, const std::optional<FS::FileStamp>& now, int64_t startedNs);

// A folder listing's names, and the folder's stamp taken before they were
// read (FS::Drive::stampedEntryList) when the drive gave one.
struct ListedNames {
    std::vector<KString> names;
    std::optional<FS::FileStamp> stamp;
};

// What a replay of questions got from its drive: each file's stamp as asked
// (by UTF-8 path), and the answer of each question it asked (by
// DriveAnswers::key). A decision of the same process that asks the same
// drive the same questions takes them instead of asking again: they are
// what the drive said a moment before.
struct DriveAnswers {
    DriveAnswers() = default;
    // The stamps' keys lie in manifest: the answers stay where they are.
    DriveAnswers(const DriveAnswers&) = delete;
    DriveAnswers& operator=(const DriveAnswers&) = delete;
    // The manifest text the replay read (its own copy), which holds the
    // stamps' paths: a replay of 1,000 files makes no string per file. A
    // caller that sets it before the replay gives it to an empty one.
    std::string manifest;
    // A file's stamp, taken before any of its bytes were read; the
    // recorded digest (a view of manifest) when the stamp showed the file
    // unchanged unread; and whether its answer was read after the stamp
    // (and so goes with it).
    struct Stamp {
        std::optional<FS::FileStamp> stamp;
        std::string_view sureDigest;
        bool readAfter = false;
    };
    // Their nodes lie in a buffer of the answers' own: a replay of 1,000
    // files allocates no node and frees none.
    std::pmr::monotonic_buffer_resource stampNodes;
    std::pmr::unordered_map<std::string_view, Stamp> stamps{&stampNodes};
    std::unordered_map<std::string, std::string> answers;
    // The names of each folder listing it asked or took from the manifest
    // by the folder's stamp (by key, as answers): a recording drive given
    // these answers lists that folder from them, so a load right after the
    // replay does not read the folder again.
    std::unordered_map<std::string, std::shared_ptr<const ListedNames>> listings;
    // Each line of a stamped manifest the replay read, in order, its texts
    // views of manifest: a manifest written after the compile copies a line
    // whose question, answer and stamp are still the same instead of
    // writing it again (CompileInputs::stampedManifestParts). Empty after a
    // refused or unstamped manifest.
    struct Line {
        char query = 0;
        bool ascii = false; // the path is ASCII
        bool hasStamp = false; // a file's or a listing's recorded stamp
        bool asciiNames = false; // a listing's names are all ASCII
        uint32_t flags = 0;
        std::string_view path;
        std::string_view digest; // recorded with a stamp
        FS::FileStamp stamp;
        // A listing's recorded names: how many, and where they begin
        // among those the replay read (within the replay).
        uint32_t firstName = 0;
        uint32_t nameCount = 0;
        // The line's bytes in manifest, its line end included.
        uint32_t begin = 0;
        uint32_t end = 0;
    };
    std::vector<Line> lines;
    // Whether a file read again (its stamp no longer the recorded one) no
    // longer has its recorded digest: the answers then make another key
    // than the recorded questions' own.
    bool bytesChanged = false;
    // A moment before the replay asked anything (taken by the replay unless
    // the caller set an earlier one): every stamp above was taken after it.
    int64_t startedNs = 0;
    // How many files (and folders) the replay read (listed) again, no sure
    // stamp recorded, whose stamp before the read is sure against
    // startedNs: a manifest written with those stamps lets the next replay
    // leave them unread.
    size_t stampsGained = 0;
    // Query letter, flags, a space and the path, into key (cleared first).
    static void key(std::string& key, char query, uint32_t flags, std::string_view path);
};

// A question's path or digest: bytes of its own, or a part of a string
// buffer it holds (a mapped build record's), which stays alive while any
// text cut from it lives: a record's 3,000 texts then cost no copy each.
class QuestionText {
public:
    QuestionText() = default;
    QuestionText(std::string text) : m_own(std::move(text)) { }
    QuestionText(const char* text) : m_own(text) { }
    // part lies in holder's units.
    QuestionText(std::string_view part, const KString& holder) : m_part(part), m_holder(holder) { }
    // The same put here in place, for an entry just made.
    void hold(std::string_view part, const KString& holder)
    {
        m_own.clear();
        m_part = part;
        m_holder = holder;
    }

    std::string_view view() const { return m_holder.isNull() ? std::string_view(m_own) : m_part; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    friend bool operator==(const QuestionText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const QuestionText& a, const char* b) { return a.view() == std::string_view(b); }

private:
    std::string m_own;
    std::string_view m_part;
    KString m_holder;
};

// What a compile learnt from its drive: every question it asked (a file's
// bytes, whether a path is a file or a folder, a folder's listing) with a
// digest of the answer. A compile is a function of its options and of these
// answers, so two compiles whose questions got the same answers make the
// same module; the key says so in 32 hexadecimal digits.
class CompileInputs {
public:
    enum class Query : char {
        Exists = 'e', // rawFileExists
        Bytes = 'r', // rawFile
        Folder = 'd', // isDir
        Listing = 'l', // entryList, with its filter
    };
    struct Entry {
        Query query = Query::Exists;
        uint32_t flags = 0;
        QuestionText path; // UTF-8
        QuestionText digest; // of the answer
        // Of a Bytes question: the file's stamp taken before its bytes were
        // read (not part of the key or the manifest).
        std::optional<FS::FileStamp> stamp;
        // Of a Listing question: the names and the folder's stamp, when the
        // drive gave one (not part of the key; a stamped manifest keeps them).
        std::shared_ptr<const ListedNames> listed;
    };

    void add(Query query, uint32_t flags, const KString& path, std::string digest);
    void add(Entry entry) { m_entries.push_back(std::move(entry)); }
    // Each of entries, in their order, taken over.
    void add(std::vector<Entry>&& entries);
    // A question the record cannot ask again (any other drive operation):
    // such a compile must not be cached.
    void markIncomplete(const char* operation);
    bool complete() const { return m_incomplete.empty(); }
    const std::string& incompleteOperation() const { return m_incomplete; }
    const std::vector<Entry>& entries() const { return m_entries; }

    // MD5 over setup (what else the compile depends on: its options) and
    // every question with its answer, as 32 lower-case hexadecimal digits.
    std::string key(const std::string& setup) const;

    // The questions without their answers.
    std::string manifest() const;
    // The questions, and for each file read with a stamp its stamp and
    // digest, as stored beside the module cache file: a replay then takes
    // such a file's recorded digest unread while the stamp shows it
    // unchanged since startedNs (a moment before every answer was got).
    // A listing with a folder stamp is kept with its digest and names, which
    // a replay takes unlisted by the same rule.
    std::string stampedManifest(int64_t startedNs) const;
    // The same text in parts, to be written one after the other: a line of
    // base's manifest (DriveAnswers::lines) at the same place whose
    // question, answer and stamp are this one's is a view of it, and the
    // rest is written into own. A body edit's manifest is its base's with a
    // line or two new. Once a question is not the base line's at its place,
    // every line after it is written.
    std::vector<std::string_view> stampedManifestParts(
        int64_t startedNs, const DriveAnswers* base, std::string& own) const;
    // Asks the questions of a manifest again on drive (a stamped one's
    // files by their stamps first). Nothing when the text
    // is no manifest (missing, damaged or of another format), or when it
    // names a path that is not the project folder or below it (no "." or
    // ".." segments): such a manifest is not this project's, and no question
    // of it is asked.
    // With learnt, what the drive answered is put there (the manifest
    // copied into it unless it is learnt's own). With untilChanged too, a
    // replay that finds a file's bytes changed (learnt->bytesChanged) still
    // asks every question but gives no inputs: their key is no stored one.
    // Each file read of the inputs has the stamp the replay took before
    // reading it (or the recorded one that showed it unchanged), so that
    // their stampedManifest, with a moment before the replay, is sound.
    static std::optional<CompileInputs> replay(const std::string& manifest, FS::Drive* drive,
        const std::string& projectFolder, DriveAnswers* learnt = nullptr, bool untilChanged = false);
    // Whether path (UTF-8) is folder or lies below it, segment by segment.
    static bool isBelow(std::string_view folder, std::string_view path);

    // The answer's digest of each question, as recording and replay make it.
    static std::string answer(FS::Drive* drive, Query query, uint32_t flags, const KString& path);

private:
    std::vector<Entry> m_entries;
    std::string m_incomplete;
};

// A file's bytes as RecordingDrive::readApart read them: the stamp taken
// before the read and the digest of the bytes.
struct RecordingDriveRead {
    KString bytes;
    std::optional<FS::FileStamp> stamp;
    std::string digest;
};

// A drive that answers from another and records every question and answer
// into its CompileInputs. Questions it cannot record are still answered and
// make the record incomplete.
class RecordingDrive : public FS::Drive {
public:
    explicit RecordingDrive(FS::Drive* inner);

    // The record so far.
    CompileInputs inputs() const;
    // The same, moved out: for the last holder, which asks nothing more.
    CompileInputs takeInputs();
    // How many questions it holds, and those asked after the first count.
    size_t questionCount() const;
    CompileInputs inputsSince(size_t first) const;
    // Adds questions asked for this drive's caller elsewhere (a decision
    // made from a record of them), as if asked here.
    void addAnswered(const CompileInputs& inputs);
    // The same for complete questions kept elsewhere, copied once.
    void addAnswered(const std::vector<CompileInputs::Entry>& entries);
    // The same, taking them over: the whole list when none were asked here.
    void addAnswered(std::vector<CompileInputs::Entry>&& entries);
    FS::Drive* inner() const { return m_inner; }
    // Gives, for a file about to be read and its stamp, the digest of its
    // bytes when a record shows they are unchanged: the read then digests
    // nothing. Set before the compile that reads through this drive.
    using KnownDigest = std::function<std::optional<QuestionText>(std::string_view path, const FS::FileStamp& stamp)>;
    void setKnownDigest(KnownDigest known) { m_known = std::move(known); }
    // What the drive answered a replay of this caller's questions just
    // before (DriveAnswers): a decision may take it instead of asking again,
    // and a listing the replay asked is answered from it.
    void setEarlierAnswers(std::shared_ptr<const DriveAnswers> answers) { m_earlier = std::move(answers); }
    const DriveAnswers* earlierAnswers() const { return m_earlier.get(); }
    const std::shared_ptr<const DriveAnswers>& sharedEarlierAnswers() const { return m_earlier; }

    // A read of a file as rawFile makes it, apart from the record: readApart
    // may run on any thread where the inner drive allows reads from several
    // (ConcurrentReads); record then enters the question on the record's
    // thread, where and when rawFile would have asked it. The bytes the
    // caller uses are the ones the record's stamp and digest describe.
    using Read = RecordingDriveRead;
    Read readApart(const KString& path) const;
    void record(const KString& path, const Read& read);
    // The same for isDir: the answer asked apart, entered by recordFolder.
    bool isDirApart(const KString& path) const;
    void recordFolder(const KString& path, bool folder);

    KString root() override;
    KString md5(const KString& path) override;
    uint32_t fileSize(const KString& path) override;
    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    // Asked of the inner drive, not recorded: a stamp is no answer a compile
    // depends on.
    std::optional<FS::FileStamp> stamp(const KString& path) override;
    KResult<void> tryWriteRawFile(const KString& path, const KString& data) override;
    KString contentMd5(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    void remoteFile(const KString& path, EventLoop* loop, std::function<void(const PackFile::Content&)> onContent,
        std::function<void(float)> onProgress) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    // Recorded as entryList, with the inner drive's folder stamp: a
    // recorder's listing is its inner drive's.
    StampedListing stampedEntryList(const KString& path, unsigned flags) override;
    std::optional<FS::FileStamp> folderStamp(const KString& path) override;
    std::vector<Entry> entryListWithKinds(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;
    std::vector<KString> sourceFiles(const KString& path) override;
    std::vector<KString> pathFiles(const KString& path) override;
    void addWatcher(const KString& path, const FS::Watcher& watcher) override;
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override;
    // The inner drive's, as its stamps are: no answer a compile depends on.
    std::unique_ptr<FS::ChangeNotices> followChanges(const std::vector<KString>& paths) override;
    bool changesSince(FS::ChangeNotices& notices, std::vector<KString>& paths) override;

protected:
    ~RecordingDrive() override;

private:
    void unrecorded(const char* operation);
    // A listing recorded, for entryList and stampedEntryList alike.
    StampedListing listed(const KString& path, unsigned flags);
    // Gives a listing question added from elsewhere the earlier answers'
    // names and folder stamp where its answer is theirs.
    void giveEarlierNames(CompileInputs::Entry& entry, std::string& key) const;

    FS::Drive* m_inner;
    KnownDigest m_known;
    std::shared_ptr<const DriveAnswers> m_earlier;
    mutable std::mutex m_mutex;
    CompileInputs m_inputs;
};

// Compiles a project through the on-disk module cache. The cache file of
// the main file's name key holds the module of the last compile, and a
// manifest beside it ("kivo-compilecache-<name key>.inputs") the questions
// that compile asked its drive; the content key is the CompileInputs key of
// those questions asked again now, with setup. When the cache file matches
// it, its module is the answer and compile does not run. Otherwise compile
// runs on a drive that records its questions, and a module it returns is
// stored under the key of what that compile itself read, with its manifest.
// compile gets the path to compile (on the recording drive) and returns the
// module data, empty on failure.
KString compileThroughModuleCache(
    const FS::Path& mainFile, const std::string& setup, const std::function<KString(const FS::Path&)>& compile);

// The name key of a main file's cache entry: "compile-" and 16 hexadecimal
// digits of the MD5 of its path.
KString moduleCacheNameKey(const KString& mainPath);

} // namespace Helium
