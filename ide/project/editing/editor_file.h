#pragma once

// One text document bound to one file of a drive: loaded from it, saved back
// 5 seconds after the first unsaved edit (and on every flush), reloaded when
// the file changes outside the editor, its undo history kept in the undo
// database. Every editor file is in one process-wide list, through which the
// environment saves everything at once, reads unsaved texts and hands them
// to builds. A save that fails keeps the edits and says so once; an outside
// change that meets unsaved edits is a conflict the user settles; a clean file
// changed outside reloads as one undo step, so Undo brings the editor's text
// back; a file deleted on its drive keeps its text and is written again by
// the next save; a file too large to edit or not in UTF-8 (or UTF-16 with its
// mark) opens read-only. Main thread only.

#include "core/eventloop/delegate.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "core/text/text_document.h"
#include "core/text/text_document_notifier.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TextUndoStack;

class KivoEditorFile : public TextDocumentNotifier, public DelegateReceiver {
public:
    // A file is written this long after its first unsaved edit.
    static constexpr unsigned SaveDelayMs = 5000;
    // Files larger than this open read-only, unread.
    static constexpr uint32_t MaxEditableBytes = 256u << 20;

    // The save timer: start answers an id (not 0) for a closure that runs once
    // after ms milliseconds unless stopped. By default the main loop's timers;
    // tests install a clock they step.
    struct Timers {
        std::function<uint64_t(unsigned ms, std::function<void()> tick)> start;
        std::function<void(uint64_t id)> stop;
    };
    static void setTimers(Timers timers);

    // With an undo stack of its own (mode 1, one new document).
    KivoEditorFile();
    // Entry documentIndex of a stack an editor owns.
    KivoEditorFile(TextUndoStack* stack, int32_t documentIndex);
    ~KivoEditorFile() override;
    KivoEditorFile(const KivoEditorFile&) = delete;
    KivoEditorFile& operator=(const KivoEditorFile&) = delete;

    delegate<void()> loaded;
    delegate<void()> aboutToReload;
    delegate<void()> reloaded;
    // One line: "App.kivo: cannot save: Read-only file system (edits kept)";
    // once until a save succeeds again.
    delegate<void(KString)> saveFailed;
    // One line: the file changed on its drive while edits were unsaved. The
    // editor's text stays and nothing is written until resolveConflict.
    delegate<void(KString)> conflict;
    // hasConflict or isDeletedOnDisk changed.
    delegate<void()> diskStateChanged;
    // A file's text changed, in an editor or outside it.
    static delegate<void(FS::Path)> fileChanged;

    void open(const FS::Path& path);
    // Files that share the first file's undo stack, opened as one unit; their
    // history is kept under the first file's path.
    static void open(const std::vector<std::pair<KivoEditorFile*, FS::Path>>& files);

    void save(const KString& text);
    void flush();
    static void flushAll();
    // The unsaved text of an open file, else the file's text from its drive.
    static KString contents(const FS::Path& path);
    // The files of a drive with unsaved text, and their texts, in list order.
    static std::vector<std::pair<FS::Path, KString>> modifiedFiles(FS::Drive* drive);

    // After a conflict: keep the editor's text (written at the next flush) or
    // take the file's (one undo step: Undo brings the editor's text back).
    void resolveConflict(bool keepEditorText);

    void setText(const KString& text);
    const KString& text() const { return m_text; }
    const FS::Path& path() const { return m_path; }
    const FS::Path& undoPath() const { return m_undoPath; }
    OpaqueId revision() const { return m_revision; }
    TextUndoStack* undoStack() const { return m_undoStack; }
    TextDocument* document() const;
    bool savePending() const { return m_savePending; }
    bool loading() const { return m_loading; }
    bool hasConflict() const { return m_conflict; }
    // The file went from its drive while open; cleared when it is written
    // again or shows up again.
    bool isDeletedOnDisk() const { return m_deleted; }
    // The line the editor shows about the file on its drive: the conflict,
    // the deletion, else empty.
    KString diskNotice() const;
    // Why the file is read-only (one line), empty when it is editable.
    const KString& readOnlyReason() const { return m_readOnlyReason; }
    bool isReadOnly() const { return !m_readOnlyReason.isEmpty(); }

    void contentsChanged(TextDocument* document) override;

    // The next file of the process-wide list (newest first), or null.
    KivoEditorFile* next() const { return m_next; }

    // The watcher's callback (main loop): the file changed on its drive.
    void fileChangedOnDrive();

private:
    void link();
    void unlink();
    void readFromDrive();
    void reload();
    void startSaveTimer();
    void stopSaveTimer();
    void setDeleted(bool deleted);
    KString displayName() const;

    KivoEditorFile* m_next = nullptr;
    KivoEditorFile* m_previous = nullptr;
    OpaqueId m_revision;
    FS::Path m_path;
    FS::Path m_undoPath;
    TextUndoStack* m_undoStack = nullptr;
    int32_t m_documentIndex = 0;
    bool m_ownsUndoStack = false;
    KString m_savedBytes;
    KString m_text;
    bool m_savePending = false;
    bool m_loading = false;
    uint64_t m_saveTimer = 0;
    bool m_watching = false;
    bool m_conflict = false;
    bool m_deleted = false;
    bool m_saveFailedReported = false;
    KString m_readOnlyReason;
};
