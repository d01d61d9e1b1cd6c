/*
 * Runs a search while the user types and shows the hits as entries of a script-made panel. The
 * main thread reads the text, gives the request a new serial and posts it to the worker loop; the
 * worker searches the help pages or the name index and posts the results back, and the main thread
 * rebuilds the list. The serial is shared by both threads, and work whose serial is no longer
 * current is dropped. Entries and their targets are kept in two lists with the same indices, which
 * selection and activation rely on.
 */
#include "ide/editor/kivo_quick_open.h"

#include "ide/project/drives/ide_drive.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/object.h"

#include <algorithm>

using Kivo::I::CallSiteCache;

// A snapshot taken on the main thread, so that the worker need not ask the environment about the
// current project. The three project lists run in parallel, and all stay empty in help mode.
struct KivoQuickOpen::SearchRequest {
    int32_t serial = 0;
    KString text;
    std::vector<KString> projectIds;
    std::vector<KString> projectPaths; // native
    std::vector<bool> projectShared;
};

// projectIds has one element for each file group, so the same id occurs as often as its project
// has groups.
struct KivoQuickOpen::SearchResults {
    int32_t serial = 0;
    std::vector<KivoQuickOpenEnvironment::HelpResult> helpResults;
    std::vector<KString> projectIds;
    std::vector<std::vector<KString>> fileGroups;
};

KivoQuickOpen::KivoQuickOpen(int32_t mode, Item* panel, KivoQuickOpenEnvironment* environment, ParentChild* parent)
    : ParentChild(parent), m_environment(environment), m_panel(panel), m_mode(mode),
      m_connections(std::make_unique<Kivo::I::ConnectionList>()),
      m_entryConnections(std::make_unique<Kivo::I::ConnectionList>())
{
    static CallSiteCache textSite, editSite;
    m_connections->add(Kivo::I::kivoConnect(textSite, m_panel, "text", this, &KivoQuickOpen::textChanged));
    m_textEdit = Kivo::I::kivoRead<Item*>(editSite, m_panel, "textEdit");
    // Without a text field the arrow, Return and Tab keys are not handled, but searches still
    // follow the panel's text.
    if (m_textEdit.get()) {
        if (Canvas* canvas = Canvas::instance())
            canvas->input().addKeyEventFilter(m_textEdit.get(), this);
    }
    m_workerLoop.startThread();
}

KivoQuickOpen::~KivoQuickOpen()
{
    // The watcher carries pointers to this object and to the worker loop, so it is removed while
    // both still exist.
    watchProject(KString());
    // Makes a running search stale and tells a running index build to stop, so the worker can
    // finish early when asked to quit. The main loop is cleared after that, because the worker may
    // post results until it ends, and those posts point to this object.
    ++m_serial;
    m_workerLoop.quit(true);
    m_mainLoop.clear();
    m_entryConnections->clear();
    m_connections->clear();
    if (m_textEdit.get()) {
        if (Canvas* canvas = Canvas::instance())
            canvas->input().removeKeyEventFilter(m_textEdit.get(), this);
    }
}

void KivoQuickOpen::show()
{
    clearEntries();
    static CallSiteCache showSite;
    Kivo::I::kivoCall(showSite, m_panel, "show");
    // Called directly, because showing the panel with the same text as before changes nothing that
    // would start a search.
    textChanged();
}

void KivoQuickOpen::textChanged()
{
    static CallSiteCache textSite;
    const KString text = Kivo::I::kivoRead<KString>(textSite, m_panel, "text");
    // The serial moves on even for an empty text; otherwise a search still running for the former
    // text would fill the list that is cleared below.
    const int32_t serial = ++m_serial;
    if (text.isEmpty()) {
        clearEntries();
        return;
    }
    auto request = std::make_shared<SearchRequest>();
    request->serial = serial;
    request->text = text;
    if (m_mode == ProjectFiles) {
        request->projectIds.push_back(m_environment->currentProjectId());
        request->projectPaths.push_back(m_environment->currentProjectPath());
        request->projectShared.push_back(m_environment->currentProjectIsShare());
        // Shared projects are not searched by the worker, so an empty root ends any watch for
        // them.
        watchProject(request->projectShared.back() ? KString() : request->projectPaths.back());
    }
    m_workerLoop.post([this, request] { thread_search(request); });
}

// The index follows the disk: the project root is watched from the first
// request on, and any change below it has the next request list the folder
// again. A change of project moves the watch.
void KivoQuickOpen::watchProject(const KString& root)
{
    if (root == m_watchedRoot)
        return;
    // Built from the same loop, function and object in each call, so the value given to
    // removeWatcher equals the one given to addWatcher earlier.
    const FS::Watcher watcher{&m_workerLoop, &KivoQuickOpen::projectChanged, this};
    if (!m_watchedRoot.isEmpty())
        KivoIDEDrive::shared()->removeWatcher(m_watchedRoot, watcher);
    m_watchedRoot = root;
    if (!root.isEmpty()) {
        KivoIDEDrive::shared()->addWatcher(root, watcher);
        // Changes before the watch took hold are not reported.
        m_indexDirty = true;
    }
}

// Sets a flag and does no listing. However many changes arrive, the next search rebuilds the index
// once.
void KivoQuickOpen::projectChanged(FS::Drive*, KString, void* self)
{
    static_cast<KivoQuickOpen*>(self)->m_indexDirty = true;
}

void KivoQuickOpen::thread_search(const std::shared_ptr<SearchRequest>& request)
{
    if (m_searchHook)
        m_searchHook();
    // Quick typing of three letters after opening may queue serials 1, 2 and 3; once the current
    // serial is 3, the first two requests return without searching.
    auto stale = [this, request] { return request->serial != m_serial.load(std::memory_order_relaxed); };
    if (stale())
        return;
    auto results = std::make_shared<SearchResults>();
    results->serial = request->serial;
    if (m_mode == HelpPages) {
        results->helpResults = m_environment->searchHelp(request->text);
    } else {
        for (size_t p = 0; p < request->projectIds.size(); ++p) {
            if (request->projectShared[p] || request->projectPaths[p].isEmpty())
                continue;
            std::string root = request->projectPaths[p].toUtf8().toStdString();
            // Trailing slashes go, so that "/a/b/" and "/a/b" count as the same root and do not
            // force a rebuild. A lone "/" is kept.
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
            // The flag is cleared before the build, so a change reported during it sets the flag
            // again for the next request. Standing first in the condition, the exchange is always
            // carried out. A build that was stopped leaves the index incomplete, which by itself
            // has the next request build again.
            if (m_indexDirty.exchange(false) || m_index.root() != root || !m_index.isComplete()) {
                std::pair<KivoQuickOpen*, int32_t> owner(this, request->serial);
                m_index.build(
                    root,
                    [](void* data) {
                        // Answers true as soon as a newer serial exists, which tells build to give
                        // up.
                        auto* q = static_cast<std::pair<KivoQuickOpen*, int32_t>*>(data);
                        return q->first->m_serial.load(std::memory_order_relaxed) != q->second;
                    },
                    &owner);
            }
            // Nothing is posted for an unfinished index, and the list on screen stays as it is.
            if (!m_index.isComplete())
                return;
            const std::vector<uint32_t> hits = m_index.match(request->text.toUtf8().toStdString());
            // Consecutive hits of one folder form one group.
            uint32_t folder = UINT32_MAX;
            for (uint32_t i : hits) {
                const QuickOpenIndex::Entry& e = m_index.entries()[i];
                // Hits in folders 4, 4, 7, 4 give three groups, as a folder that returns later
                // opens a new one. The empty test makes sure back() below has a group, even if a
                // folder's number equals the starting value.
                if (e.folder != folder || results->fileGroups.empty()) {
                    results->projectIds.push_back(request->projectIds[p]);
                    results->fileGroups.emplace_back();
                    folder = e.folder;
                }
                results->fileGroups.back().push_back(KString::fromUtf8(e.path));
            }
        }
    }
    if (stale())
        return;
    m_mainLoop.post([this, results] { main_search(results); });
}

void KivoQuickOpen::main_search(const std::shared_ptr<SearchResults>& results)
{
    // The serial changes on the main thread, where this also runs, so it cannot move between this
    // check and the new list.
    if (results->serial != m_serial.load())
        return;
    clearEntries();
    static CallSiteCache entrySite, textSite, typeSite, initSite;
    // Text and type are written before init, so the entry's script can use them there. Each call
    // appends to both lists, which keeps index i of one the target of the other: a link with an
    // empty second part, or a project id with a path.
    auto add = [&](const KString& text, const KString& type, const KString& first, const KString& second) {
        Object* entry = Kivo::I::kivoCallRV<Item*>(entrySite, m_panel, "entry");
        Kivo::I::kivoWrite(textSite, entry, "text", text);
        Kivo::I::kivoWrite(typeSite, entry, "type", type);
        Kivo::I::kivoCall(initSite, entry, "init");
        m_entries.emplace_back(entry);
        m_targets.emplace_back(first, second);
    };
    if (m_mode == HelpPages) {
        for (const auto& help : results->helpResults) {
            if (help.kind != 0) {
                add(help.title, KString("help_reference"), help.link, KString());
            } else {
                KString title("Guide: ");
                title += help.title;
                add(title, KString("help_guide"), help.link, KString());
            }
        }
    } else {
        for (size_t g = 0; g < results->fileGroups.size(); ++g) {
            const KString& id = results->projectIds[g];
            // The project may have been removed while the worker was searching.
            if (!m_environment->hasProject(id))
                continue;
            for (const KString& path : results->fileGroups[g]) {
                const auto [text, kind] = m_environment->entryInfo(id, path);
                if (kind.isEmpty())
                    continue;
                add(text, kind, id, path);
            }
        }
    }
    static CallSiteCache selectSite, activatedSite;
    // Connecting comes after every entry has been initialised, so a signal raised during init
    // reaches no handler.
    for (const GC::Root<Object>& entry : m_entries) {
        if (!entry.get())
            continue;
        m_entryConnections->add(
            Kivo::I::kivoConnectWithObject(selectSite, entry.get(), "select", this, &KivoQuickOpen::entrySelected));
        m_entryConnections->add(Kivo::I::kivoConnectWithObject(
            activatedSite, entry.get(), "activated", this, &KivoQuickOpen::entryActivated));
    }
    if (!m_entries.empty())
        setSelected(0);
    // Emitted for an empty result as well.
    resultsShown.emit();
}

void KivoQuickOpen::clearEntries()
{
    // Disconnecting first keeps signals sent during deinit from reaching entries that are about to
    // go.
    m_entryConnections->clear();
    static CallSiteCache deinitSite;
    for (const GC::Root<Object>& entry : m_entries)
        Kivo::I::kivoCall(deinitSite, entry.get(), "deinit");
    m_entries.clear();
    m_targets.clear();
    m_selection = -1;
}

void KivoQuickOpen::setSelected(int32_t index)
{
    static CallSiteCache selectedSite;
    if (m_selection >= 0 && m_selection < int32_t(m_entries.size()))
        Kivo::I::kivoWrite(selectedSite, m_entries[size_t(m_selection)].get(), "selected", false);
    // An index out of range is stored but marks no entry; -1 stands for no selection.
    m_selection = index;
    if (index >= 0 && index < int32_t(m_entries.size()))
        Kivo::I::kivoWrite(selectedSite, m_entries[size_t(index)].get(), "selected", true);
}

void KivoQuickOpen::entrySelected(Object* entry)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].get() == entry) {
            setSelected(int32_t(i));
            return;
        }
    }
}

void KivoQuickOpen::entryActivated(Object* entry)
{
    // Activation opens whatever is selected, so the activated entry has to be selected first.
    entrySelected(entry);
    activateSelected();
}

void KivoQuickOpen::activateSelected()
{
    static CallSiteCache visibleSite;
    Kivo::I::kivoWrite(visibleSite, m_panel, "visible", false);
    if (m_entries.empty())
        return;
    // Turns a selection of -1 into entry 0.
    const size_t i = size_t(std::max(m_selection, 0));
    // A copy, so that a list rebuilt while the target is being opened does not pull it away.
    const auto target = m_targets[i];
    if (m_mode == HelpPages)
        m_environment->openLink(target.first);
    else
        m_environment->openFile(target.first, target.second);
}

bool KivoQuickOpen::filterKeyEvent(Item* item, KeyEvent* event)
{
    if (!event || item != m_textEdit.get())
        return false;
    const bool press = event->type == KeyEvent::Press;
    const int32_t count = int32_t(m_entries.size());
    switch (event->key) {
    case KeyEvent::Key_Up:
        // Wraps upwards: with 5 entries, 0 becomes 5 - 1 = 4 and 3 becomes 2. No selection also
        // leads to the last entry.
        if (press && count > 0)
            setSelected((m_selection <= 0 ? count : m_selection) - 1);
        // Release events of the handled keys answer true as well, though the press alone acts.
        return true;
    case KeyEvent::Key_Down:
        if (press && count > 0)
            setSelected((m_selection + 1) % count);
        return true;
    case KeyEvent::Key_Return:
    case KeyEvent::Key_Tab:
        if (press)
            activateSelected();
        return true;
    default:
        return false;
    }
}
