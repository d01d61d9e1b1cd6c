/*
 * Keeps the text of open documents in step with their files on a drive, in both directions. Edits
 * come in through contentsChanged and save, wait in m_text under one timer, and reach the drive in
 * flush; outside changes come in through the watcher and fileChangedOnDrive, which reloads the
 * text or raises a conflict. m_savedBytes, the last bytes read or written, tells the two
 * directions apart. m_loading marks text set by the code here, so that it isn't taken for an edit.
 * The compiler and the project-wide rewrites reach the open files through hooks that walk the
 * shared list.
 */
#include "ide/project/editing/editor_file.h"

#include "compiler/components/editor_files_hook.h"
#include "core/eventloop/event_loop.h"
#include "core/log/kdebug.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/project/editing/undo_db.h"
#include "ide/source/source_files.h"

#include <optional>
#include <string>

delegate<void(FS::Path)> KivoEditorFile::fileChanged;

namespace {

// Head of the list threaded through m_next and m_previous. It has no lock, so it belongs to the
// main thread.
KivoEditorFile* g_head = nullptr;

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

KivoEditorFile::Timers& timers()
{
    // Allocated once and never freed, so a file destroyed during static teardown can still reach
    // its timers.
    static KivoEditorFile::Timers* installed = new KivoEditorFile::Timers;
    return *installed;
}

// The compiler asks for unsaved texts to be written before it reads project
// files; only the main thread may touch the editor files.
void flushFromCompiler()
{
    if (EventLoop::isMainThread())
        KivoEditorFile::flushAll();
}

// The open file with that path text (on any drive), or null.
KivoEditorFile* openFileWithPathText(const KString& path)
{
    for (KivoEditorFile* file = g_head; file; file = file->next()) {
        // Only the path text is compared, so when two drives hold the same path the most recently
        // created editor file wins.
        if (!file->path().isNull() && file->path().path() == path)
            return file;
    }
    return nullptr;
}

// The project-wide rewrites read an open file's unsaved text and hand their
// result to its editor, which records it as an edit and saves it.
void installSourceFileHooks()
{
    SourceFiles::setHooks({[](const KString& path) -> std::optional<KString> {
                               if (KivoEditorFile* file = openFileWithPathText(path))
                                   return file->text();
                               // No value means that no editor has the file, which differs from an
                               // open file whose text is empty.
                               return std::nullopt;
                           },
        [](const KString& path, const KString& text) {
            KivoEditorFile* file = openFileWithPathText(path);
            if (!file)
                return false;
            // A read-only file still answers true: the result says an editor has the file, not
            // that the text was taken.
            if (file->isReadOnly())
                KDebug::error(utf8(file->readOnlyReason()) + "; the rewrite is left out");
            else
                file->setText(text);
            return true;
        }});
}

void watcherCallback(FS::Drive*, KString, void* userData)
{
    static_cast<KivoEditorFile*>(userData)->fileChangedOnDrive();
}

// Adding and removing both build the watcher here, so the two calls carry the same callback and
// file pointer.
FS::Watcher watcherFor(KivoEditorFile* file)
{
    return FS::Watcher{EventLoop::mainLoop(), &watcherCallback, file};
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isUtf8(const unsigned char* bytes, int count)
{
    int i = 0;
    while (i < count) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t value;
        // C0 and C1 could only start overlong forms of values below 0x80, so the range begins at
        // C2.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        // The sequence must fit in what is left: with 2 bytes remaining and extra 2, the third
        // byte would lie past the end.
        if (count - i <= extra)
            return false;
        for (int j = 1; j <= extra; ++j) {
            if ((bytes[i + j] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (bytes[i + j] & 0x3F);
        }
        // E0 80 80 decodes to 0 and is refused here as overlong. Two-byte forms need no check,
        // because a lead of C2 or more already gives at least 0x80.
        if ((extra == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (extra == 3 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

bool startsWithUtf16Mark(const KString& bytes)
{
    // The casts matter where char is signed: 0xFF would otherwise compare as -1.
    return bytes.length() >= 2 && !bytes.isUtf16() && static_cast<unsigned char>(bytes.constData()[0]) == 0xFF &&
        static_cast<unsigned char>(bytes.constData()[1]) == 0xFE;
}

} // namespace

// Install before any save timer runs, since a running timer's id would be stopped through the new
// functions.
void KivoEditorFile::setTimers(Timers installed)
{
    timers() = std::move(installed);
}

KivoEditorFile::KivoEditorFile() : m_undoStack(new TextUndoStack(1)), m_documentIndex(0), m_ownsUndoStack(true)
{
    link();
}

KivoEditorFile::KivoEditorFile(TextUndoStack* stack, int32_t documentIndex)
    : m_undoStack(stack), m_documentIndex(documentIndex)
{
    link();
}

KivoEditorFile::~KivoEditorFile()
{
    stopSaveTimer();
    if (m_watching)
        m_path.removeWatcher(watcherFor(this));
    // The notifier comes off before the stack is deleted, because the document is reached through
    // the stack. A borrowed stack must therefore still be alive here.
    if (TextDocument* doc = document())
        doc->removeNotifier(this);
    if (m_ownsUndoStack)
        delete m_undoStack;
    unlink();
}

void KivoEditorFile::link()
{
    // The hooks work through the list and not through one file, so the first file installs them
    // for the whole process.
    static bool hookSet = false;
    if (!hookSet) {
        hookSet = true;
        Helium::setFlushEditorFilesHook(&flushFromCompiler);
        installSourceFileHooks();
    }
    m_next = g_head;
    if (g_head)
        g_head->m_previous = this;
    g_head = this;
    // Edits still inside the save delay are written when the application quits.
    EventLoop::aboutToQuit.connect(this, &KivoEditorFile::flush);
    if (TextDocument* doc = document())
        doc->addNotifier(this);
}

void KivoEditorFile::unlink()
{
    if (m_previous)
        m_previous->m_next = m_next;
    else if (g_head == this)
        g_head = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_next = m_previous = nullptr;
}

TextDocument* KivoEditorFile::document() const
{
    return m_undoStack ? m_undoStack->document(m_documentIndex) : nullptr;
}

KString KivoEditorFile::displayName() const
{
    return m_path.fileName();
}

void KivoEditorFile::readFromDrive()
{
    m_readOnlyReason = KString();
    m_savedBytes = KString();
    m_text = KString();
    if (m_path.isNull())
        return;
    const uint32_t size = m_path.size();
    // The size is checked before the read, so an oversized file is never loaded. The limit is
    // 268,435,456 bytes, and a file of exactly that size still opens.
    if (size > MaxEditableBytes) {
        m_readOnlyReason =
            KString::fromUtf8(utf8(displayName()) + ": " + std::to_string(size) + " bytes, too large to edit");
        return;
    }
    m_savedBytes = m_path.rawFile();
    if (m_savedBytes.isUtf16())
        m_savedBytes = m_savedBytes.toUtf8();
    // No bytes from a file with a nonzero size means the read failed; a file that is really empty
    // goes on and stays editable.
    if (m_savedBytes.isEmpty() && size > 0) {
        m_readOnlyReason = KString::fromUtf8(utf8(displayName()) + ": cannot be read, opened read-only");
        return;
    }
    m_text = m_savedBytes.isEmpty() ? KString("") : KString::decodeText(m_savedBytes);
    // The decoded text is still shown, but a save would write it as UTF-8 and replace the original
    // bytes, hence read-only. A UTF-16 mark is exempt because FF can't occur in UTF-8.
    if (!startsWithUtf16Mark(m_savedBytes) &&
        !isUtf8(reinterpret_cast<const unsigned char*>(m_savedBytes.constData()), m_savedBytes.length()))
        m_readOnlyReason = KString::fromUtf8(utf8(displayName()) + ": not UTF-8, opened read-only");
}

void KivoEditorFile::open(const FS::Path& path)
{
    open({{this, path}});
}

void KivoEditorFile::open(const std::vector<std::pair<KivoEditorFile*, FS::Path>>& files)
{
    if (files.empty())
        return;
    // Pending edits go out while each file still has its old path and undo path.
    for (const auto& entry : files)
        entry.first->flush();
    // Every file is marked before any document changes, and stays marked until the history is
    // restored, so neither step starts a save.
    for (const auto& entry : files) {
        entry.first->m_loading = true;
        entry.first->m_revision = OpaqueId::generate();
    }
    for (const auto& [file, path] : files) {
        if (file->m_watching) {
            file->m_path.removeWatcher(watcherFor(file));
            file->m_watching = false;
        }
        file->stopSaveTimer();
        file->m_path = path;
        file->m_savePending = false;
        file->m_conflict = false;
        file->m_deleted = false;
        file->m_saveFailedReported = false;
        if (!path.isNull() && EventLoop::mainLoop()) {
            path.addWatcher(watcherFor(file));
            file->m_watching = true;
        }
        file->readFromDrive();
        if (file->isReadOnly())
            KDebug::error(utf8(file->m_readOnlyReason));
    }
    // Only the first file's stack is bracketed and restored, so all the files must share it.
    TextUndoStack* stack = files.front().first->m_undoStack;
    stack->beginLoad();
    for (const auto& entry : files) {
        TextDocument* doc = entry.first->document();
        doc->setText(entry.first->m_text);
        doc->setCursor(doc->cursorAtStart());
    }
    stack->endLoad();
    const FS::Path& first = files.front().second;
    for (const auto& entry : files)
        entry.first->m_undoPath = first;
    if (!first.isNull() && KivoUndoDB::instance())
        stack->restore(KivoUndoDB::instance()->load(first));
    // All marks are cleared before the first signal, so a receiver finds the whole group loaded
    // and its own edits count as edits.
    for (const auto& entry : files)
        entry.first->m_loading = false;
    for (const auto& entry : files)
        entry.first->loaded.emit();
}

void KivoEditorFile::contentsChanged(TextDocument* changed)
{
    if (m_loading || changed != document())
        return;
    save(changed->text());
}

void KivoEditorFile::save(const KString& text)
{
    // The text is kept even for a read-only file, so text() follows the document, but nothing
    // becomes pending.
    m_text = text;
    if (isReadOnly())
        return;
    m_savePending = true;
    // A running timer isn't restarted, so steady typing can't put off the write: edits at 0 s and
    // 4 s are both written at 5 s.
    if (!m_saveTimer && !m_conflict)
        startSaveTimer();
    fileChanged.emit(m_path);
}

void KivoEditorFile::setText(const KString& text)
{
    // m_text isn't set here; it follows when the document notifies contentsChanged.
    if (TextDocument* doc = document())
        doc->setText(text);
}

// With neither installed timers nor a main loop the id stays 0, and the text waits for an explicit
// flush.
void KivoEditorFile::startSaveTimer()
{
    const Timers& installed = timers();
    if (installed.start) {
        m_saveTimer = installed.start(SaveDelayMs, [this] { flush(); });
    } else if (EventLoop* loop = EventLoop::mainLoop()) {
        m_saveTimer = loop->startTimer(SaveDelayMs, [this] { flush(); });
    }
}

void KivoEditorFile::stopSaveTimer()
{
    if (!m_saveTimer)
        return;
    const uint64_t id = m_saveTimer;
    // When flush runs from the tick itself, this id belongs to a timer that has already fired, so
    // stop has to accept such an id.
    m_saveTimer = 0;
    const Timers& installed = timers();
    if (installed.start) {
        if (installed.stop)
            installed.stop(id);
    } else if (EventLoop* loop = EventLoop::mainLoop()) {
        loop->stopTimer(id);
    }
}

void KivoEditorFile::flush()
{
    stopSaveTimer();
    if (m_savePending && !m_path.isNull() && !m_conflict && !isReadOnly()) {
        const KString bytes = m_text.toUtf8();
        const KResult<void> written = m_path.tryWriteRawFile(bytes);
        if (written.ok()) {
            // The watcher also reports this write; matching bytes let fileChangedOnDrive ignore it
            // instead of reloading.
            m_savedBytes = bytes;
            m_savePending = false;
            m_saveFailedReported = false;
            setDeleted(false);
        } else if (!m_saveFailedReported) {
            // The text stays pending and is tried again at the next flush.
            m_saveFailedReported = true;
            const KString line = written.error().message() + KString(" (edits kept)");
            KDebug::error(utf8(line));
            saveFailed.emit(line);
        }
    }
    // The history is stored apart from the text, so it can be written even when no save is
    // pending.
    if (m_undoStack && m_undoStack->isModified() && !m_path.isNull() && m_path.rawFileExists()) {
        const KString record = m_undoStack->serialize();
        if (!m_undoPath.isNull() && KivoUndoDB::instance())
            KivoUndoDB::instance()->store(m_undoPath, record);
    }
}

void KivoEditorFile::flushAll()
{
    for (KivoEditorFile* file = g_head; file;) {
        KivoEditorFile* next = file->m_next;
        file->flush();
        file = next;
    }
}

KString KivoEditorFile::contents(const FS::Path& path)
{
    for (KivoEditorFile* file = g_head; file; file = file->m_next) {
        // An open file answers from memory, even when it has no unsaved edits.
        if (file->m_path == path)
            return file->m_text;
    }
    if (path.isNull())
        return KString();
    return KString::decodeText(path.rawFile());
}

std::vector<std::pair<FS::Path, KString>> KivoEditorFile::modifiedFiles(FS::Drive* drive)
{
    std::vector<std::pair<FS::Path, KString>> files;
    for (KivoEditorFile* file = g_head; file; file = file->m_next) {
        // Texts held back by a conflict or a failed save are still pending, so they are listed
        // too.
        if (file->m_savePending && file->m_path.drive() == drive)
            files.emplace_back(file->m_path, file->m_text);
    }
    return files;
}

void KivoEditorFile::fileChangedOnDrive()
{
    if (m_path.isNull() || m_loading)
        return;
    // With the saved bytes cleared, a file that comes back with its old content still counts as
    // changed.
    if (!m_path.rawFileExists()) {
        // Deleted while open: the text stays, and the next edit (or a pending
        // save) writes the file again.
        m_savedBytes = KString();
        setDeleted(true);
        return;
    }
    setDeleted(false);
    KString bytes;
    // A file over the limit isn't read or compared; it goes on as changed, and a reload then makes
    // it read-only.
    if (m_path.size() <= MaxEditableBytes) {
        bytes = m_path.rawFile();
        if (bytes == m_savedBytes)
            return;
    }
    // Further outside changes during a conflict end here without a second report.
    if (m_savePending || m_conflict) {
        stopSaveTimer();
        if (!m_conflict) {
            m_conflict = true;
            const KString line = KString::fromUtf8(utf8(displayName()) +
                ": changed on disk while edits were unsaved; the editor's text is kept and not saved until you choose");
            KDebug::error(utf8(line));
            conflict.emit(line);
            diskStateChanged.emit();
        }
        return;
    }
    // Receivers are told while the old text and revision are still in place.
    aboutToReload.emit();
    m_revision = OpaqueId::generate();
    readFromDrive();
    if (isReadOnly())
        KDebug::error(utf8(m_readOnlyReason));
    m_loading = true;
    reload();
    m_loading = false;
    reloaded.emit();
    fileChanged.emit(m_path);
}

void KivoEditorFile::reload()
{
    TextDocument* doc = document();
    if (!doc)
        return;
    if (m_undoStack->mode() != 1) {
        doc->setText(m_text);
        doc->setCursor(doc->cursorAtStart());
        return;
    }
    // One undo step over the changed middle: the history stays, and Undo
    // brings back the text the editor had.
    m_undoStack->replaceWholeText(doc, m_text);
}

void KivoEditorFile::resolveConflict(bool keepEditorText)
{
    if (!m_conflict)
        return;
    m_conflict = false;
    diskStateChanged.emit();
    if (keepEditorText) {
        // The edits are still pending, so a full new delay starts, and the write replaces what is
        // on the drive.
        if (m_savePending)
            startSaveTimer();
        return;
    }
    // Dropped before the reload, or the next flush would treat the file's own text as unsaved.
    m_savePending = false;
    aboutToReload.emit();
    m_revision = OpaqueId::generate();
    readFromDrive();
    m_loading = true;
    reload();
    m_loading = false;
    reloaded.emit();
    fileChanged.emit(m_path);
}

void KivoEditorFile::setDeleted(bool deleted)
{
    // Each successful save calls this with false, so an unchanged state must not signal.
    if (deleted == m_deleted)
        return;
    m_deleted = deleted;
    if (deleted)
        KDebug::error(utf8(diskNotice()));
    diskStateChanged.emit();
}

KString KivoEditorFile::diskNotice() const
{
    // A conflict outranks a deletion when both are set, since it blocks saving until it is
    // settled.
    if (m_conflict)
        return KString::fromUtf8(utf8(displayName()) + ": changed on disk while edits were unsaved");
    if (m_deleted)
        return KString::fromUtf8(
            utf8(displayName()) + ": deleted on disk; the text is kept and the next save writes it again");
    return KString();
}
