#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/parent_child.h"
#include "core/log/kc_packet.h"
#include "core/string/kstring.h"
#include "core/text/text_cursor.h"
#include "ide/editor/find_environment.h"
#include "ide/editor/find_matcher.h"
#include "ide/editor/live_object_pick.h"
#include "runtime/input/key_event_filter.h"
#include "vm/object/gc.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Item;
class Object;
namespace Kivo::I {
class ConnectionList;
}

// The native side of the find bar: finds and replaces in the file the code
// editor shows, searches the project's component files on a worker thread
// while the bar is open, and lists the objects the user picks in a running
// preview. Both lists share one result list. It works through the script
// UI's names only: "findPanel" of the root (its "textEdit", "replaceEdit",
// "findText", "findCount", "matches", "replaceMode", "mode", "regex",
// "findError", the signals "cancel", "replaceOne", "replaceAll",
// "replaceSkip" and the entry factories "fileEntry" and "entry"), and the
// root's "mainFocus" and "findMode".
class KivoFindPanel : public ParentChild, public KeyEventFilter, public DelegateReceiver {
public:
    struct FileItem;
    struct PickedItem;
    // An entry of the result list; owns its script entry object and calls
    // its "deinit" when dropped.
    struct SearchItem {
        SearchItem(int32_t index, Object* entry);
        virtual ~SearchItem();
        SearchItem(const SearchItem&) = delete;
        SearchItem& operator=(const SearchItem&) = delete;
        virtual FileItem* asFileItem() { return nullptr; }
        virtual PickedItem* asPickedItem() { return nullptr; }
        int32_t index;
        GC::Root<Object> entry;
        std::unique_ptr<Kivo::I::ConnectionList> connections;
    };
    struct FileItem : SearchItem {
        FileItem(int32_t index, Object* entry, const KString& path) : SearchItem(index, entry), path(path) { }
        FileItem* asFileItem() override { return this; }
        KString path; // native
    };
    struct PickedItem : SearchItem {
        PickedItem(int32_t index, Object* entry) : SearchItem(index, entry) { }
        PickedItem* asPickedItem() override { return this; }
        KString path; // native
        int32_t offset = 0;
        int32_t headLength = 0;
        LiveObjectKey key;
    };
    // The match the editor shows: position, length and mode (2 while the
    // bar is open, else 0); -1, -1, 0 when none.
    struct Highlight {
        int32_t position = -1;
        int32_t length = -1;
        int32_t mode = 0;
    };

    // Packets for the preview device (connected to the deploy panel's send).
    delegate<void(const KCPacket&)> sendPacket;
    // Emitted at the end of every change of find mode.
    delegate<void()> findModeChanged;

    KivoFindPanel(KivoFindEnvironment* environment, ParentChild* parent = nullptr);
    ~KivoFindPanel() override;
    KivoFindPanel(const KivoFindPanel&) = delete;
    KivoFindPanel& operator=(const KivoFindPanel&) = delete;

    void setFindMode(bool on, bool makeKey);
    void closeFind() { setFindMode(false, true); }
    bool isFindMode() const { return m_findMode; }
    void openFind(bool makeKey);
    void findNext(bool resetDirection);
    void findPrevious(bool setDirection);
    void replaceOne();
    void replaceAll();
    void replaceSkip() { findNext(false); }

    // The Edit menu's Find submenu.
    void menuFind();
    void menuFindAndReplace();
    void menuFindNext();
    void menuFindPrevious();
    bool menuFindEnabled();
    bool menuFindAndReplaceEnabled() { return menuFindEnabled(); }
    bool menuFindNextEnabled() { return menuFindEnabled(); }
    bool menuFindPreviousEnabled() { return menuFindEnabled(); }

    bool filterKeyEvent(Item* item, KeyEvent* event) override;
    void onPacket(const KCPacket& packet);
    void onCurrentFileChanged();
    void onEditorTextChanged();
    void onFindTextChanged();

    // Project search and the result list.
    void searchFiles();
    void clearResults();
    void activateEntry(int32_t index);
    void updateCurrentFileMatches(int32_t count);
    const std::vector<std::unique_ptr<SearchItem>>& entries() const { return m_entries; }
    int32_t selected() const { return m_selected; }
    int32_t currentMatch() const { return m_currentMatch; }
    const Highlight& highlight() const { return m_highlight; }

    // Tests: runs on the worker after each counted file.
    void setSearchHook(std::function<void()> hook) { m_searchHook = std::move(hook); }

private:
    struct SearchRequest;
    struct SearchResults;

    void startFind();
    void startFindInEditor();
    void resetMatch();
    void showMatch(const FindMatcher::Match& match);
    bool editorShowsCurrentFile();
    FindMatcher matcher();
    void setHighlight(int32_t position, int32_t length, int32_t mode);
    void thread_search(const std::shared_ptr<const SearchRequest>& request);
    void addResults(const std::shared_ptr<const SearchResults>& results);
    void showPickedObjects(const KCPacket& packet);
    void onEntryHover(Object* entry);
    void hoverPicked(PickedItem* item);
    void unhoverPicked(PickedItem* item);
    void selectAllOf(Object* field);
    void writeError(const KString& error);

    KivoFindEnvironment* m_environment;
    GC::Root<Object> m_panel;
    GC::Root<Item> m_textEdit;
    GC::Root<Item> m_replaceEdit;
    GC::Root<Item> m_mainFocus;
    bool m_findMode = false;
    TextCursor m_savedCursor;
    std::pair<float, float> m_savedOffset{0.0f, 0.0f};
    int32_t m_searchPos = -1;
    int32_t m_currentMatch = -1;
    int32_t m_backwards = 0;
    PickedItem* m_hovered = nullptr;
    LiveObjectKey m_hoveredKey;
    std::atomic<int32_t> m_searchId{0};
    int32_t m_selected = -1;
    bool m_suppress = false;
    std::vector<std::unique_ptr<SearchItem>> m_entries;
    Highlight m_highlight;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
    std::function<void()> m_searchHook;
    EventLoop m_mainLoop{EventLoop::Attached};
    EventLoop m_workerLoop;
};
