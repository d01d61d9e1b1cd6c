#pragma once

// The project command runner: the source files of one project folder and the
// named commands that rewrite them (the migrations of older projects and a few
// developer commands). A rewrite computes every file's new text first; before
// the first write of a run each file about to change is copied to a backup
// folder outside the project, then the files are written atomically. What a
// run did (files written, files that failed with their line, the backup
// folder) is its result.

#include "core/string/kstring.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

class KivoForeach {
public:
    // Replace `length` code units at `position` with `text`.
    struct SourceEdit {
        uint32_t position = 0;
        uint32_t length = 0;
        KString text;
    };

    struct Failure {
        KString path; // absolute
        KString line; // "<relative path>: <what went wrong>"
    };

    struct Result {
        // Commands run, in order.
        std::vector<KString> commands;
        // Absolute paths of the files written, in order of writing.
        std::vector<KString> written;
        // Absolute paths of the files moved to the Trash.
        std::vector<KString> removed;
        std::vector<Failure> failures;
        // Where the originals of the written files were copied; empty when
        // nothing was written.
        KString backupFolder;
        bool unknownCommand = false;
        // Compile tests whose errors did not meet their expectations.
        int failedTests = 0;

        bool ok() const { return failures.empty() && !unknownCommand && failedTests == 0; }
        void append(const Result& other);
    };

    using RenamePair = std::pair<KString, KString>;
    using RenamePairs = std::vector<RenamePair>;

    KivoForeach(const KString& path, bool recursive);

    const KString& path() const { return m_path; }
    const std::vector<KString>& componentFiles() const { return m_componentFiles; }
    const std::vector<KString>& allFiles() const { return m_allFiles; }
    const std::vector<KString>& stateFiles() const { return m_stateFiles; }
    // Lines of the walk itself (a folder met again through a link).
    const std::vector<KString>& walkNotes() const { return m_walkNotes; }

    // Runs the named command. An unknown name writes "Unknown test" to
    // standard output and changes nothing.
    Result runCommand(const KString& name);
    // True when running the command would change a file (developer
    // commands: always). False for unknown names. Writes nothing.
    bool canRunCommand(const KString& name);

    bool canRemapQIEs(const RenamePairs& pairs);
    void remapQIEs(const RenamePairs& pairs);
    // One file's text after the pairs (and, for a state file, its
    // transition conditions).
    static KString remapText(const KString& path, const KString& text, const RenamePairs& pairs);

    // The 32 command names in the order runCommand tests them.
    static const std::vector<KString>& commandNames();
    // Whether the command is built in this version.
    static bool isBuilt(const KString& name);

    // Applies edits in descending order of position.
    static KString applyEdits(const KString& text, std::vector<SourceEdit> edits);

    // Largest source file a command reads, in bytes.
    static constexpr int64_t MaxFileSize = 64 * 1024 * 1024;

    // The folder the backups of this runner go to (created on the first
    // write); tests may set it.
    void setBackupRoot(const KString& root) { m_backupRoot = root; }

    // For the commands: the text of a source file (false, with a failure
    // recorded on the run, when it cannot be read); a new text for a file,
    // written when the command ends; a failure of the run; a path relative
    // to the project folder.
    bool readSource(const KString& path, KString& text);
    void stage(const KString& path, const KString& text);
    void fail(const KString& path, const KString& what);
    void noteRemoved(const KString& path) { m_run.removed.push_back(path); }
    void noteFailedTests(int count) { m_run.failedTests += count; }
    // Forgets the new texts staged so far in this command.
    void dropStaged() { m_staged.clear(); }
    static bool exists(const KString& path);
    KString relative(const KString& absolute) const;

private:
    struct Change {
        KString path;
        KString text; // new text, UTF-16
    };

    void walk(const KString& folder, bool recursive, std::set<std::pair<uint64_t, uint64_t>>& onPath);
    bool readFile(const KString& path, KString& text);
    void commit();
    bool makeBackup(const std::vector<Change>& changes);

    KString m_path;
    KString m_realRoot;
    std::vector<KString> m_componentFiles;
    std::vector<KString> m_allFiles;
    std::vector<KString> m_stateFiles;
    std::vector<KString> m_walkNotes;

    // The run in progress.
    Result m_run;
    std::vector<Change> m_staged;
    // Current text of files already rewritten in this runner (the disk text).
    std::map<KString, KString> m_originals;
    std::set<KString> m_backedUp;
    std::set<KString> m_failedPaths;
    std::set<KString> m_byteOrderMarks;
    KString m_backupRoot;
    KString m_backupFolder;

    // While a check runs: the texts read by this runner's checks (files up
    // to CheckCacheLimit code units), and the names without one of which a
    // file is left out of the check.
    static constexpr int CheckCacheLimit = 1 << 20;
    bool m_checking = false;
    std::vector<KString> m_needles;
    struct CheckText {
        struct Stamp {
            uint64_t inode = 0;
            int64_t size = 0;
            int64_t seconds = 0;
            int64_t nanoseconds = 0;
            bool operator==(const Stamp&) const = default;
        };
        Stamp stamp;
        KString text;
        bool escapes = false;
    };
    std::map<KString, CheckText> m_checkTexts;
};

// One row of the migration table.
struct Migration {
    int32_t build = 0;
    bool runFirst = false;
    KString title;
    KString command;
};

namespace FS {
class Path;
}

namespace KivoMigrations {

const std::vector<Migration>& migrationTable();
int latestBuild();
// Writes the unsaved text of open editor files, then answers the path.
FS::Path projectForMigration(const FS::Path& project);
// Runs every row newer than the project's build: the runFirst rows, then the
// rest, each in table order. The whole project is walked.
KivoForeach::Result migrate(const FS::Path& project, int build);
bool needsMigration(const FS::Path& project, int build);
KivoForeach::Result runMigration(const FS::Path& project, const KString& command);
bool isReleaseVersion();
// The version text isReleaseVersion compares with "internal"; the executable
// sets it at start (empty, the default, counts as "internal").
void setVersionText(const KString& text);

} // namespace KivoMigrations
