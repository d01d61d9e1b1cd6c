#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/parent_child.h"
#include "core/fs/drive.h"
#include "core/string/kstring.h"
#include "ide/editor/quick_open_index.h"
#include "runtime/input/key_event_filter.h"
#include "vm/object/gc.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Item;
class Object;
namespace Kivo::I {
class ConnectionList;
}

// What the quick open needs of the environment: the project browser, the
// help engine and the link opener. searchHelp runs on the quick open's
// worker thread; everything else on the main thread.
class KivoQuickOpenEnvironment {
public:
    struct HelpResult {
        int32_t kind = 0; // 0 a guide page, else a reference page
        KString title;
        KString link;
    };
    virtual ~KivoQuickOpenEnvironment() = default;
    virtual KString currentProjectId() = 0;
    // The native root folder; empty when no project is current.
    virtual KString currentProjectPath() = 0;
    virtual bool currentProjectIsShare() = 0;
    virtual bool hasProject(const KString& id) = 0;
    // The browser's text and kind of an entry (kind empty: not shown).
    virtual std::pair<KString, KString> entryInfo(const KString& id, const KString& path) = 0;
    virtual void openFile(const KString& id, const KString& path) = 0;
    virtual std::vector<HelpResult> searchHelp(const KString& text) = 0;
    virtual void openLink(const KString& link) = 0;
};

// The quick open overlay: a text field over a list. While the user types,
// mode 0 lists the current project's files and folders whose names hold the
// text (then, to fill 20 entries, fuzzy matches of their names), mode 1 the
// help pages the help engine finds. Searches run on a worker thread of its
// own; each change of the text makes older requests stale. The panel's
// script names: "text", "textEdit", "visible", "show" and "entry"; each
// entry's "text", "type", "selected", "init", "deinit", "select" and
// "activated".
class KivoQuickOpen : public ParentChild, public KeyEventFilter, public DelegateReceiver {
public:
    static constexpr int32_t ProjectFiles = 0;
    static constexpr int32_t HelpPages = 1;

    KivoQuickOpen(int32_t mode, Item* panel, KivoQuickOpenEnvironment* environment, ParentChild* parent = nullptr);
    ~KivoQuickOpen() override;
    KivoQuickOpen(const KivoQuickOpen&) = delete;
    KivoQuickOpen& operator=(const KivoQuickOpen&) = delete;

    // Emitted after a search's results replaced the list.
    delegate<void()> resultsShown;

    // Clears the list, shows the panel and searches its text again.
    void show();
    Item* panel() const { return m_panel.get(); }
    bool filterKeyEvent(Item* item, KeyEvent* event) override;

    const std::vector<GC::Root<Object>>& entries() const { return m_entries; }
    int32_t selection() const { return m_selection; }
    // Tests: runs on the worker before each request.
    void setSearchHook(std::function<void()> hook) { m_searchHook = std::move(hook); }

private:
    struct SearchRequest;
    struct SearchResults;

    void textChanged();
    void clearEntries();
    void setSelected(int32_t index);
    void entrySelected(Object* entry);
    void entryActivated(Object* entry);
    void activateSelected();
    void thread_search(const std::shared_ptr<SearchRequest>& request);
    void watchProject(const KString& root);
    static void projectChanged(FS::Drive* drive, KString path, void* self);
    void main_search(const std::shared_ptr<SearchResults>& results);

    KivoQuickOpenEnvironment* m_environment;
    GC::Root<Item> m_panel;
    GC::Root<Item> m_textEdit;
    std::vector<GC::Root<Object>> m_entries;
    std::vector<std::pair<KString, KString>> m_targets;
    std::atomic<int32_t> m_serial{0};
    int32_t m_selection = -1;
    int32_t m_mode;
    // Worker-side: the name index, and whether the project's folder changed
    // on disk since it was listed (the drive's watcher of the project root,
    // which reports any change below it, sets it on the worker's loop).
    QuickOpenIndex m_index;
    std::atomic<bool> m_indexDirty{true};
    KString m_watchedRoot; // main thread
    std::function<void()> m_searchHook;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
    std::unique_ptr<Kivo::I::ConnectionList> m_entryConnections;
    EventLoop m_mainLoop{EventLoop::Attached};
    EventLoop m_workerLoop;
};
