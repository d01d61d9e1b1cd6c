/*
 * Keeps three things in step: the match highlighted in the code editor, the counter and error in
 * the script panel, and a result list of files or picked objects. Opening the bar or changing its
 * text searches the open document from the saved cursor, then posts a project search to a worker
 * loop, whose batches come back through the main loop. Raising m_searchId makes all earlier
 * searches stale, both running ones and batches still queued. m_suppress marks the edits and file
 * switches the panel makes itself, which would otherwise close the bar. Picks from the device
 * arrive through onPacket and replace the list.
 */
#include "ide/editor/kivo_find_panel.h"

#include "core/fs/path.h"
#include "core/text/text_document.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/project_search.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/object.h"

#include <algorithm>

using Kivo::I::CallSiteCache;

// A snapshot taken when the search is posted, so thread_search never has to read the script panel
// from the worker thread.
struct KivoFindPanel::SearchRequest {
    int32_t searchId = 0;
    KString text;
    bool regex = false;
    // Empty when there is nothing to walk; thread_search then answers with one empty batch.
    std::string root;
};

struct KivoFindPanel::SearchResults {
    // Copied from the request; addResults compares it with m_searchId to drop batches of an older
    // search.
    int32_t searchId = 0;
    std::vector<ProjectSearch::FileMatch> files;
};

namespace {

KString decimal(int64_t n)
{
    return KString::number(n);
}

} // namespace

KivoFindPanel::SearchItem::SearchItem(int32_t index, Object* entry)
    : index(index), entry(entry), connections(std::make_unique<Kivo::I::ConnectionList>())
{
}

KivoFindPanel::SearchItem::~SearchItem()
{
    // Disconnected before "deinit" runs, so a signal the entry emits while it shuts down can't
    // call back into the panel.
    connections->clear();
    static CallSiteCache deinitSite;
    if (entry.get())
        Kivo::I::kivoCall(deinitSite, entry.get(), "deinit");
}

// Looks up the script objects by name, installs this panel as key filter on the fields it finds,
// connects the panel's signals and only then starts the worker. A missing field or canvas is
// skipped, and the destructor makes the same checks when it removes the filters.
KivoFindPanel::KivoFindPanel(KivoFindEnvironment* environment, ParentChild* parent)
    : ParentChild(parent), m_environment(environment), m_connections(std::make_unique<Kivo::I::ConnectionList>())
{
    // Gives the first search a defined start at position 0 if no editor cursor has been saved yet.
    m_savedCursor.setValues(0, 0, -1.0f);
    Object* root = environment->rootObject();
    static CallSiteCache panelSite, mainFocusSite, textSite, replaceSite;
    m_panel = Kivo::I::kivoRead<Item*>(panelSite, root, "findPanel");
    m_mainFocus = Kivo::I::kivoRead<Item*>(mainFocusSite, root, "mainFocus");
    m_textEdit = Kivo::I::kivoRead<Item*>(textSite, m_panel, "textEdit");
    m_replaceEdit = Kivo::I::kivoRead<Item*>(replaceSite, m_panel, "replaceEdit");
    if (Canvas* canvas = Canvas::instance()) {
        for (Item* item : {m_textEdit.get(), m_replaceEdit.get(), m_mainFocus.get()}) {
            if (item)
                canvas->input().addKeyEventFilter(item, this);
        }
    }
    if (m_panel.get()) {
        static CallSiteCache cancelSite, textChangeSite, regexSite, oneSite, allSite, skipSite;
        m_connections->add(Kivo::I::kivoConnect(cancelSite, m_panel, "cancel", this, &KivoFindPanel::closeFind));
        m_connections->add(
            Kivo::I::kivoConnect(textChangeSite, m_panel, "findText", this, &KivoFindPanel::onFindTextChanged));
        // "regex" shares the handler of "findText", so switching it reruns both the editor search
        // and the project search.
        m_connections->add(Kivo::I::kivoConnect(regexSite, m_panel, "regex", this, &KivoFindPanel::onFindTextChanged));
        m_connections->add(Kivo::I::kivoConnect(oneSite, m_panel, "replaceOne", this, &KivoFindPanel::replaceOne));
        m_connections->add(Kivo::I::kivoConnect(allSite, m_panel, "replaceAll", this, &KivoFindPanel::replaceAll));
        m_connections->add(Kivo::I::kivoConnect(skipSite, m_panel, "replaceSkip", this, &KivoFindPanel::replaceSkip));
    }
    m_workerLoop.startThread();
}

KivoFindPanel::~KivoFindPanel()
{
    // The worker first: a search still running reads searchId.
    ++m_searchId;
    m_workerLoop.quit(true);
    // Batches the worker posted capture this, so they have to go after the worker has stopped
    // adding them and before the members they use are destroyed.
    m_mainLoop.clear();
    m_connections->clear();
    if (Canvas* canvas = Canvas::instance()) {
        for (Item* item : {m_textEdit.get(), m_replaceEdit.get(), m_mainFocus.get()}) {
            if (item)
                canvas->input().removeKeyEventFilter(item, this);
        }
    }
    // The entries are dropped here without clearResults, so no packet is emitted during
    // destruction; the pointer is reset first because it points into m_entries.
    m_hovered = nullptr;
    m_entries.clear();
}

// Builds a fresh matcher from the panel's current text and regex switch. It also writes the
// matcher's error to the panel on every call, so the message shown belongs to the latest pattern
// and not to an earlier one.
FindMatcher KivoFindPanel::matcher()
{
    static CallSiteCache textSite, regexSite;
    const KString text = Kivo::I::kivoRead<KString>(textSite, m_panel, "findText");
    const bool regex = Kivo::I::kivoRead<bool>(regexSite, m_panel, "regex");
    FindMatcher m(text, regex);
    writeError(m.error());
    return m;
}

void KivoFindPanel::writeError(const KString& error)
{
    static CallSiteCache errorSite;
    Kivo::I::kivoWrite(errorSite, m_panel, "findError", error);
}

// Does nothing if the mode is already right, so callers may repeat a call. m_findMode is set
// before anything else because startFindInEditor returns early without it and showMatch picks the
// highlight mode from it. Listeners of findModeChanged run last and see the finished state.
void KivoFindPanel::setFindMode(bool on, bool makeKey)
{
    if (m_findMode == on)
        return;
    m_findMode = on;
    static CallSiteCache modeSite;
    Kivo::I::kivoWrite(modeSite, m_environment->rootObject(), "findMode", on);
    const int32_t flags = m_environment->deploySettingsFlags();
    // Sets or clears just the find mode bit; the other deploy flags keep their values.
    m_environment->setDeploySettingsFlags(on ? (flags | LivePick::FindModeFlag) : (flags & ~LivePick::FindModeFlag));
    if (on) {
        selectAllOf(m_textEdit.get());
        if (m_textEdit.get())
            m_textEdit->takeFocus();
        startFindInEditor();
        searchFiles();
        if (makeKey)
            m_environment->makeMainWindowKey();
    } else {
        if (KivoCodeEditor* editor = m_environment->codeEditor()) {
            const TextCursor cursor = editor->sourceDocument()->cursor();
            editor->revealCursor(cursor);
        }
        // With a negative position setHighlight returns before it touches the document's cursor,
        // so it doesn't move the selection the last match left behind.
        setHighlight(-1, -1, 0);
        // Closing has to outdate the project search too, or a batch still under way would refill
        // the list that is cleared next.
        ++m_searchId;
        clearResults();
    }
    findModeChanged.emit();
}

void KivoFindPanel::openFind(bool makeKey)
{
    static CallSiteCache replaceModeSite;
    // Written before setFindMode, which returns at once if the bar is already open; the replace
    // row is thus switched off in both cases.
    Kivo::I::kivoWrite(replaceModeSite, m_panel, "replaceMode", false);
    setFindMode(true, makeKey);
}

void KivoFindPanel::selectAllOf(Object* field)
{
    // The type check is what makes the cast below valid, since the field is only known as an
    // Object here.
    if (!field || !TextEdit::isTextField(field))
        return;
    static_cast<TextEdit*>(field)->selectAll();
}

// Tells whether positions in the editor's document are positions in the current file. A true
// result also means that codeEditor() is not null, which the callers rely on when they dereference
// it without a check.
bool KivoFindPanel::editorShowsCurrentFile()
{
    if (!m_environment->codeEditor())
        return false;
    const KString path = m_environment->editorFilePath();
    return !path.isEmpty() && path == m_environment->currentFilePath();
}

void KivoFindPanel::setHighlight(int32_t position, int32_t length, int32_t mode)
{
    // Recorded even without an editor, so highlight() reports the last request in any case.
    m_highlight = {position, length, mode};
    KivoCodeEditor* editor = m_environment->codeEditor();
    if (!editor)
        return;
    // The editor shows the highlight, with the folds over it opened and the
    // match scrolled into view, or hides it and closes them again.
    editor->setHighlight(position, position < 0 ? -1 : std::max(length, 0), mode);
    if (position < 0)
        return;
    // The editor's cursor selects the match.
    TextDocument* document = editor->sourceDocument();
    // Clamped to the document: position 10 with length 4 selects 10 to 14, but in a document of 12
    // characters it selects 10 to 12. A position beyond the end gives an empty selection at the
    // end.
    const int end = std::min(position + std::max(length, 0), document->length());
    TextCursor cursor = document->cursorForPosition(end);
    cursor.setValues(end, std::min(position, end), -1.0f);
    document->setCursor(cursor);
}

// Makes the editor's present cursor the anchor of the search. It must run again after another file
// is opened, as activateEntry does, because the saved cursor belongs to one document. The
// direction used last is kept.
void KivoFindPanel::startFindInEditor()
{
    if (!m_findMode)
        return;
    if (KivoCodeEditor* editor = m_environment->codeEditor()) {
        m_savedCursor = editor->sourceDocument()->cursor();
        m_savedOffset = editor->scaledOffset();
    }
    resetMatch();
    if (m_backwards == 1)
        findPrevious(true);
    else
        findNext(true);
}

// Returns to the state without a match: no position, counter "0 of 0" (blank for an empty text),
// no highlight and the cursor back where the search began. The next find then starts from the
// saved cursor, since m_searchPos is -1.
void KivoFindPanel::resetMatch()
{
    m_searchPos = m_currentMatch = -1;
    static CallSiteCache textSite, countSite, matchesSite;
    const KString text = Kivo::I::kivoRead<KString>(textSite, m_panel, "findText");
    Kivo::I::kivoWrite(countSite, m_panel, "findCount", text.isEmpty() ? KString() : KString("0 of 0"));
    Kivo::I::kivoWrite(matchesSite, m_panel, "matches", false);
    updateCurrentFileMatches(0);
    if (editorShowsCurrentFile()) {
        KivoCodeEditor* editor = m_environment->codeEditor();
        // A cursor saved in another document would be meaningless here, so it is put back only if
        // it belongs to the one now shown.
        if (m_findMode && m_savedCursor.document() == editor->sourceDocument())
            editor->sourceDocument()->setCursor(m_savedCursor);
        setHighlight(-1, -1, 0);
    }
}

// Passing true makes forward the direction that Return and later text changes follow; false leaves
// the direction alone, as for a single step against it.
void KivoFindPanel::findNext(bool resetDirection)
{
    if (resetDirection)
        m_backwards = 0;
    const FindMatcher m = matcher();
    if (!editorShowsCurrentFile() || !m.canSearch()) {
        resetMatch();
        return;
    }
    const KString& text = m_environment->codeEditor()->sourceDocument()->text();
    // The first search starts at the saved selection, so a selected word finds itself. Later ones
    // start one past the last hit's start: after a hit at 10 the search goes on from 11.
    const int start = m_searchPos == -1 ? m_savedCursor.selectionStart() : m_searchPos + 1;
    FindMatcher::Match d = m.next(text, start);
    // Wraps to the top of the document. A search that began at 0 has already covered everything
    // and isn't repeated.
    if (!d.isValid() && start > 0)
        d = m.next(text, 0);
    if (!d.isValid()) {
        resetMatch();
        return;
    }
    m_searchPos = d.start;
    showMatch(d);
}

// The mirror of findNext: after a hit at 10 it goes on from 9. Passing true makes backwards the
// lasting direction, false leaves it alone.
void KivoFindPanel::findPrevious(bool setDirection)
{
    if (setDirection)
        m_backwards = 1;
    const FindMatcher m = matcher();
    if (!editorShowsCurrentFile() || !m.canSearch()) {
        resetMatch();
        return;
    }
    const KString& text = m_environment->codeEditor()->sourceDocument()->text();
    const int start = m_searchPos == -1 ? m_savedCursor.selectionStart() : m_searchPos - 1;
    FindMatcher::Match d = start < 0 ? FindMatcher::Match() : m.previous(text, start);
    if (!d.isValid() && start != -1)
        d = m.previous(text, -1);
    if (!d.isValid()) {
        resetMatch();
        return;
    }
    m_searchPos = d.start;
    showMatch(d);
}

// Publishes a hit found by findNext or findPrevious. Its rank comes from listing all matches in
// the document and looking for the same start: with hits at 3, 10 and 25, a match at 10 shows "2
// of 3". The full list is built again on each step, so the count follows edits to the text.
void KivoFindPanel::showMatch(const FindMatcher::Match& match)
{
    // replaceOne and replaceAll refuse to work while this is -1, so text is replaced only after a
    // match has been shown.
    m_currentMatch = match.start;
    const FindMatcher m = matcher();
    const std::vector<FindMatcher::Match> all = m.all(m_environment->codeEditor()->sourceDocument()->text());
    int ordinal = 1;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].start == match.start) {
            ordinal = int(i) + 1;
            break;
        }
    }
    const int count = int(all.size());
    static CallSiteCache countSite, matchesSite;
    KString counter = decimal(ordinal);
    counter += KString(" of ");
    counter += decimal(count);
    Kivo::I::kivoWrite(countSite, m_panel, "findCount", counter);
    Kivo::I::kivoWrite(matchesSite, m_panel, "matches", count != 0);
    updateCurrentFileMatches(count);
    setHighlight(match.start, match.length, m_findMode ? 2 : 0);
}

void KivoFindPanel::onFindTextChanged()
{
    if (!m_findMode)
        return;
    // Forgetting the last hit restarts from the saved cursor, so while the user types, the search
    // stays anchored where it began and doesn't move on with each letter.
    m_searchPos = -1;
    if (m_backwards == 1)
        findPrevious(true);
    else
        findNext(true);
    searchFiles();
}

void KivoFindPanel::replaceOne()
{
    const FindMatcher m = matcher();
    KivoCodeEditor* editor = m_environment->codeEditor();
    if (!m.canSearch() || m_currentMatch == -1 || !editor)
        return;
    static CallSiteCache replaceSite;
    const KString replace = Kivo::I::kivoRead<KString>(replaceSite, m_replaceEdit, "text");
    TextDocument* document = editor->sourceDocument();
    const KString text = document->text();
    // The match shown now, as the matcher sees it at that position.
    FindMatcher::Match match = m.next(text, m_currentMatch);
    // If the matcher doesn't find a match exactly there, a plain search falls back to the length
    // of its text. A regular expression has no fixed length, so 0 is used and nothing is removed.
    if (!match.isValid() || match.start != m_currentMatch)
        match = {m_currentMatch, m.isRegex() ? 0 : m.text().length()};
    const KString replacement = m.replacement(text, match, replace);
    // The insertion changes the editor's text, and onEditorTextChanged would close the bar in the
    // middle of the replacement if this were not set.
    m_suppress = true;
    {
        // The inner block ends the group while m_suppress is still set, so whatever the end of the
        // group triggers is covered as well.
        KivoCodeEditor::EditGroup group(editor);
        TextCursor cursor = document->cursorForPosition(match.start);
        cursor.setValues(std::min(match.start + match.length, document->length()), match.start, -1.0f);
        cursor.insertText(replacement);
    }
    m_suppress = false;
    if (m_backwards == 1) {
        m_searchPos = m_searchPos > 0 ? m_searchPos - 1 : document->length();
        findPrevious(true);
    } else {
        m_searchPos = m_searchPos + replacement.length();
        findNext(true);
    }
}

void KivoFindPanel::replaceAll()
{
    const FindMatcher m = matcher();
    KivoCodeEditor* editor = m_environment->codeEditor();
    if (!m.canSearch() || m_currentMatch == -1 || !editor)
        return;
    static CallSiteCache replaceSite;
    const KString replace = Kivo::I::kivoRead<KString>(replaceSite, m_replaceEdit, "text");
    TextDocument* document = editor->sourceDocument();
    // Non-overlapping hits, replaced from the last so earlier offsets hold.
    const std::vector<FindMatcher::Edit> edits = m.replaceAllEdits(document->text(), replace);
    m_suppress = true;
    {
        KivoCodeEditor::EditGroup group(editor);
        for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
            TextCursor cursor = document->cursorForPosition(it->match.start);
            cursor.setValues(it->match.start + it->match.length, it->match.start, -1.0f);
            cursor.insertText(it->text);
        }
    }
    m_suppress = false;
    // Refreshes counter and highlight without changing the direction; if no match is left,
    // findNext ends in resetMatch.
    findNext(false);
}

// The other Find menu items use this same test: a project must be open and must not come from a
// share.
bool KivoFindPanel::menuFindEnabled()
{
    return !m_environment->currentProjectPath().isEmpty() && !m_environment->currentProjectIsShare();
}

// Works from the main window or the simulator window, whereas the other Find commands need the
// main window. With the bar already open it just selects the search text for overtyping and keeps
// the current match.
void KivoFindPanel::menuFind()
{
    if (!m_environment->mainWindowIsKey() && !m_environment->simulatorWindowIsKey())
        return;
    static CallSiteCache replaceModeSite;
    Kivo::I::kivoWrite(replaceModeSite, m_panel, "replaceMode", false);
    if (m_findMode)
        selectAllOf(m_textEdit.get());
    else
        startFind();
    if (m_textEdit.get())
        m_textEdit->takeFocus();
}

void KivoFindPanel::startFind()
{
    if (m_findMode) {
        findNext(true);
        return;
    }
    // A selection becomes the search text: one from 5 to 9 is read as 4 characters from 5. This
    // happens before find mode is on, so onFindTextChanged ignores the write and the search runs
    // once, from setFindMode.
    if (editorShowsCurrentFile()) {
        const TextCursor cursor = m_environment->codeEditor()->sourceDocument()->cursor();
        if (cursor.hasSelection()) {
            static CallSiteCache textSite;
            const KString& text = m_environment->codeEditor()->sourceDocument()->text();
            Kivo::I::kivoWrite(textSite, m_panel, "findText",
                text.mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()));
        }
    }
    // Set before setFindMode, because startFindInEditor chooses its direction from it.
    m_backwards = 0;
    setFindMode(true, true);
}

void KivoFindPanel::menuFindAndReplace()
{
    if (!m_environment->mainWindowIsKey())
        return;
    menuFind();
    static CallSiteCache replaceModeSite;
    // Has to follow menuFind, which writes false to the same property.
    Kivo::I::kivoWrite(replaceModeSite, m_panel, "replaceMode", true);
}

void KivoFindPanel::menuFindNext()
{
    if (m_environment->mainWindowIsKey())
        findNext(true);
}

void KivoFindPanel::menuFindPrevious()
{
    if (m_environment->mainWindowIsKey())
        findPrevious(true);
}

// Handles keys for the two text fields; keys of other items pass through. For a handled key the
// release is consumed as well as the press, though only the press acts.
bool KivoFindPanel::filterKeyEvent(Item* item, KeyEvent* event)
{
    if (!event || !item || (item != m_textEdit.get() && item != m_replaceEdit.get()))
        return false;
    const bool press = event->type == KeyEvent::Press;
    const int count = int(m_entries.size());
    switch (event->key) {
    case KeyEvent::Key_Escape:
        if (press)
            closeFind();
        return true;
    case KeyEvent::Key_Return:
        if (press && item == m_textEdit.get()) {
            // Return repeats the current direction and Shift reverses it for one step. Searching
            // forwards, plain Return gives false == false and goes on to the next match; searching
            // backwards, it gives false == true and goes to the previous one. Passing false keeps
            // the direction itself unchanged.
            if (event->isShift() == (m_backwards == 1))
                findNext(false);
            else
                findPrevious(false);
        }
        return true;
    case KeyEvent::Key_Up:
        // Wraps at the top: with three entries, both no selection (-1) and entry 0 lead to entry
        // 2.
        if (press && count > 0)
            activateEntry(m_selected <= 0 ? count - 1 : m_selected - 1);
        return true;
    case KeyEvent::Key_Down:
        // With no selection -1 + 1 gives entry 0, and with three entries (2 + 1) % 3 returns to 0.
        if (press && count > 0)
            activateEntry((m_selected + 1) % count);
        return true;
    case KeyEvent::Key_Tab:
    case KeyEvent::Key_Backtab: {
        if (!press)
            return true;
        static CallSiteCache replaceModeSite;
        const bool replaceMode = Kivo::I::kivoRead<bool>(replaceModeSite, m_panel, "replaceMode");
        // Both keys do the same. In replace mode they swap between the two fields; otherwise focus
        // stays in the find field and its text is selected again.
        Item* target = replaceMode && item == m_textEdit.get() ? m_replaceEdit.get() : m_textEdit.get();
        if (target) {
            target->takeFocus();
            selectAllOf(target);
        }
        return true;
    }
    default:
        return false;
    }
}

void KivoFindPanel::onCurrentFileChanged()
{
    // activateEntry sets m_suppress while it opens a file, so choosing a result doesn't close the
    // list it came from.
    if (!m_suppress)
        closeFind();
}

void KivoFindPanel::onEditorTextChanged()
{
    if (!m_suppress)
        closeFind();
}

// --- project search ---

void KivoFindPanel::searchFiles()
{
    // Done before the request is posted, because the worker is given just the folder, the text and
    // the regex switch, not the editor's document.
    m_environment->flushEditorFiles();
    // Raised before the early returns, so that emptying the search text also stops the search for
    // the old text.
    ++m_searchId;
    clearResults();
    static CallSiteCache textSite, regexSite;
    const KString text = Kivo::I::kivoRead<KString>(textSite, m_panel, "findText");
    if (text.isEmpty())
        return;
    const KString root = m_environment->currentProjectPath();
    if (root.isEmpty())
        return;
    auto request = std::make_shared<SearchRequest>();
    request->searchId = m_searchId.load();
    request->text = text;
    request->regex = Kivo::I::kivoRead<bool>(regexSite, m_panel, "regex");
    // A project opened from a share is never searched: one empty batch.
    if (!m_environment->currentProjectIsShare())
        request->root = root.toUtf8().toStdString();
    m_workerLoop.post([this, request] { thread_search(request); });
}

// Runs on the worker thread. Results go back by posting to the main loop, because m_entries and
// the script objects are used on that side alone; the only search state read directly here is the
// atomic m_searchId.
void KivoFindPanel::thread_search(const std::shared_ptr<const SearchRequest>& request)
{
    const int32_t id = request->searchId;
    auto post = [this, id](std::vector<ProjectSearch::FileMatch> files) {
        auto results = std::make_shared<SearchResults>();
        results->searchId = id;
        results->files = std::move(files);
        m_mainLoop.post([this, results] { addResults(results); });
    };
    if (request->root.empty()) {
        post({});
        return;
    }
    const ProjectSearch::Needle needle(request->text, request->regex);
    ProjectSearch::Walk walk;
    walk.root = request->root;
    walk.needle = &needle;
    // Relaxed order is enough, since the id guards no other data. A change noticed late costs some
    // extra work, and addResults checks the id again before it uses a batch.
    walk.isStale = [this, id] { return m_searchId.load(std::memory_order_relaxed) != id; };
    walk.post = post;
    walk.afterFile = m_searchHook;
    ProjectSearch::run(walk);
}

void KivoFindPanel::addResults(const std::shared_ptr<const SearchResults>& results)
{
    // A batch may have been queued before a newer search started or the bar closed, so the
    // worker's own check isn't sufficient.
    if (results->searchId != m_searchId.load())
        return;
    const KString rootText = m_environment->currentProjectPath();
    static CallSiteCache modeSite;
    // Mode 0 is the file list and 1 the picked objects. It is written for an empty batch too.
    Kivo::I::kivoWrite(modeSite, m_panel, "mode", int32_t(0));
    for (const ProjectSearch::FileMatch& file : results->files) {
        const KString path = KString::fromUtf8(file.path);
        KString display = FS::pathRelativeTo(rootText, path);
        if (display.isEmpty())
            continue;
        // Files in the project's top folder lose the extension: "Main.kivo" shows as "Main", while
        // "ui/Main.kivo" stays whole. The 5 is the length of ".kivo".
        if (display.endsWith(KString(".kivo")) && display.indexOf(KChar('/')) < 0)
            display = display.left(display.length() - 5);
        static CallSiteCache entrySite, indexSite, urlSite, matchesSite, activatedSite, initSite;
        Object* entry = Kivo::I::kivoCallRV<Item*>(entrySite, m_panel, "fileEntry");
        // The index equals the position in m_entries and stays right because the list only grows
        // or is cleared as a whole. activateEntry and onEntryHover use it to find the item again.
        const int32_t index = int32_t(m_entries.size());
        Kivo::I::kivoWrite(indexSite, entry, "index", index);
        Kivo::I::kivoWrite(urlSite, entry, "url", display);
        Kivo::I::kivoWrite(matchesSite, entry, "matches", file.matches);
        auto item = std::make_unique<FileItem>(index, entry, path);
        if (entry)
            item->connections->add(
                Kivo::I::kivoConnect(activatedSite, entry, "activated", this, &KivoFindPanel::activateEntry));
        m_entries.push_back(std::move(item));
        // Called after the item is in the list, so a signal sent during "init" already finds it
        // under its index.
        Kivo::I::kivoCall(initSite, entry, "init");
    }
}

void KivoFindPanel::clearResults()
{
    // Must come before the entries are destroyed: m_hovered points to one of them, and the device
    // still has to be told to drop its highlight.
    unhoverPicked(nullptr);
    m_entries.clear();
    m_selected = -1;
}

// Moves the selection and opens what the entry stands for. An index of -1 only deselects, the
// entry already selected is left alone, and an index out of range is ignored.
void KivoFindPanel::activateEntry(int32_t index)
{
    if (index == m_selected)
        return;
    if (index < -1 || index >= int32_t(m_entries.size()))
        return;
    static CallSiteCache selectedSite;
    if (m_selected != -1)
        Kivo::I::kivoWrite(selectedSite, m_entries[size_t(m_selected)]->entry.get(), "selected", false);
    m_selected = index;
    if (index == -1)
        return;
    SearchItem* item = m_entries[size_t(index)].get();
    Kivo::I::kivoWrite(selectedSite, item->entry.get(), "selected", true);
    // Opening a file can report a file change; without this flag onCurrentFileChanged would close
    // the bar and clear m_entries, destroying the item still in use below.
    m_suppress = true;
    if (FileItem* file = item->asFileItem()) {
        m_environment->openFile(m_environment->currentProjectId(), file->path);
        // Runs after the file is open, so the saved cursor and the first match belong to the new
        // document.
        startFindInEditor();
    } else if (PickedItem* picked = item->asPickedItem()) {
        m_environment->setMicroscopeObject(picked->key);
        if (m_environment->openFile(m_environment->currentProjectId(), picked->path))
            setHighlight(picked->offset, picked->headLength, m_findMode ? 2 : 0);
        else
            setHighlight(-1, -1, 0);
    }
    m_suppress = false;
}

// Keeps the list's number for the open file equal to the editor's counter, as edits may have
// changed it since the worker counted. Picked objects have no such number and are passed over.
void KivoFindPanel::updateCurrentFileMatches(int32_t count)
{
    const KString current = m_environment->currentFilePath();
    static CallSiteCache matchesSite;
    for (const auto& item : m_entries) {
        FileItem* file = item->asFileItem();
        if (file && file->path == current)
            Kivo::I::kivoWrite(matchesSite, file->entry.get(), "matches", count);
    }
}

// --- picked objects ---

void KivoFindPanel::onPacket(const KCPacket& packet)
{
    if (packet.type() == LivePick::PickedObjects) {
        showPickedObjects(packet);
    } else if (packet.type() == LivePick::PickFindMode) {
        // The device opens the bar without taking the key window from the
        // simulator or another application; a cut packet does nothing.
        bool open = false;
        if (!LivePick::readFindMode(packet, open))
            return;
        if (open)
            openFind(false);
        else
            closeFind();
    }
}

void KivoFindPanel::showPickedObjects(const KCPacket& packet)
{
    const LivePick::Pick pick = LivePick::readPick(packet);
    // A pick made in a build other than the last one is ignored and leaves the present list as it
    // is.
    if (!m_environment->isLastBuild(pick.buildId))
        return;
    clearResults();
    static CallSiteCache textSite, modeSite;
    // Comes before entries are added: with the bar open, a change of this text runs searchFiles,
    // which outdates a running project search and clears the list.
    Kivo::I::kivoWrite(textSite, m_panel, "findText", KString());
    Kivo::I::kivoWrite(modeSite, m_panel, "mode", int32_t(1));
    if (m_environment->currentProjectIsShare())
        return;
    bool haveLast = false;
    int32_t last = 0;
    for (const LiveObjectKey& key : pick.keys) {
        KivoFindEnvironment::PickedObject object;
        if (!m_environment->describePickedObject(key, object) || object.hiddenSource)
            continue;
        // Of a run of objects declared in one compound only the first.
        if (haveLast && object.compound == last)
            continue;
        static CallSiteCache entrySite, hoverSite, activatedSite, indexSite, textSite2, locationSite, initSite;
        Object* entry = Kivo::I::kivoCallRV<Item*>(entrySite, m_panel, "entry");
        const int32_t index = int32_t(m_entries.size());
        auto item = std::make_unique<PickedItem>(index, entry);
        item->path = object.path;
        item->offset = object.offset;
        item->headLength = object.headLength;
        item->key = key;
        // The file name without its extension (the whole path without a "/").
        KString base = object.path;
        const int slash = base.lastIndexOf(KChar('/'));
        if (slash >= 0) {
            base = base.mid(slash + 1);
            const int dot = base.lastIndexOf(KChar('.'));
            if (dot > 0)
                base = base.left(dot);
        }
        KString location = base;
        location += KChar(':');
        location += decimal(object.line);
        location += KChar(':');
        location += decimal(object.column);
        if (entry) {
            // The handler gets the entry object as well, because it has to read both the index and
            // the current hover state from it.
            item->connections->add(
                Kivo::I::kivoConnectWithObject(hoverSite, entry, "mouseEntered", this, &KivoFindPanel::onEntryHover));
            item->connections->add(
                Kivo::I::kivoConnect(activatedSite, entry, "activated", this, &KivoFindPanel::activateEntry));
        }
        Kivo::I::kivoWrite(indexSite, entry, "index", index);
        Kivo::I::kivoWrite(textSite2, entry, "text", object.typeName);
        Kivo::I::kivoWrite(locationSite, entry, "location", location);
        m_entries.push_back(std::move(item));
        Kivo::I::kivoCall(initSite, entry, "init");
        haveLast = true;
        last = object.compound;
    }
}

// Serves both entering and leaving: the signal's name is also a property that holds the present
// state. An index outside the list or one that belongs to a file entry is ignored.
void KivoFindPanel::onEntryHover(Object* entry)
{
    static CallSiteCache indexSite, enteredSite;
    const int32_t i = int32_t(Kivo::I::kivoRead<float>(indexSite, entry, "index"));
    if (i < 0 || i >= int32_t(m_entries.size()))
        return;
    PickedItem* item = m_entries[size_t(i)]->asPickedItem();
    if (!item)
        return;
    if (Kivo::I::kivoRead<bool>(enteredSite, entry, "mouseEntered"))
        hoverPicked(item);
    else
        unhoverPicked(item);
}

void KivoFindPanel::hoverPicked(PickedItem* item)
{
    // Switches the old highlight off first, so the panel keeps at most one object lit on the
    // device.
    unhoverPicked(nullptr);
    m_hovered = item;
    m_hoveredKey = item->key;
    sendPacket.emit(LivePick::highlight(m_hoveredKey, true));
}

// Null drops whatever is hovered. A given item is dropped only if it is still the hovered one, so
// when the pointer moves from one entry to the next, a late leave from the first doesn't put out
// the second.
void KivoFindPanel::unhoverPicked(PickedItem* item)
{
    if (!m_hovered || (item && item != m_hovered))
        return;
    sendPacket.emit(LivePick::highlight(m_hoveredKey, false));
    m_hovered = nullptr;
    m_hoveredKey = LiveObjectKey();
}
