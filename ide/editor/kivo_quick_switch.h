#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/string/kstring.h"
#include "ide/editor/quick_switch_recents.h"
#include "runtime/input/key_event_filter.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Item;
class Object;
namespace Kivo::I {
class ConnectionList;
}

// An overlay that works like an application switcher: a titled list of
// (text, type) entries with a selection, opened when committed, closed
// without opening by Escape. What an entry opens is the subclass's. The
// overlay's script names: "heading", "entry" and "show"; each entry's
// "text", "type", "selected", "init", "deinit" and "select".
class KivoQuickSwitchBase : public ParentChild, public KeyEventFilter, public DelegateReceiver {
public:
    KivoQuickSwitchBase(Item* overlay, ParentChild* parent);
    ~KivoQuickSwitchBase() override;
    KivoQuickSwitchBase(const KivoQuickSwitchBase&) = delete;
    KivoQuickSwitchBase& operator=(const KivoQuickSwitchBase&) = delete;

    Item* overlay() const { return m_overlay.get(); }
    bool isVisible() const;
    void showSwitcher(const KString& title, const std::vector<std::pair<KString, KString>>& items);
    // Hides a visible overlay and opens its selection.
    void commit();
    void selectPrevious();
    void selectNext();
    void setSelected(int32_t index);
    int32_t selection() const { return m_selection; }
    const std::vector<GC::Root<Item>>& entries() const { return m_entries; }
    bool filterKeyEvent(Item* item, KeyEvent* event) override;

protected:
    virtual void activate(int32_t index) = 0;
    virtual void setupEntry(int32_t index, Item* entry);

private:
    void entrySelected(Object* entry);

    GC::Root<Item> m_overlay;
    int32_t m_selection = 0;
    std::vector<GC::Root<Item>> m_entries;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
};

// What the main window's switcher needs of the environment: the project
// browser, the key window, the modifier keys and the crash flag.
class KivoQuickSwitchEnvironment {
public:
    virtual ~KivoQuickSwitchEnvironment() = default;
    virtual KString currentProjectId() = 0;
    virtual bool hasProject(const KString& id) = 0;
    virtual bool projectIsShare(const KString& id) = 0;
    virtual KString projectDisplayName(const KString& id) = 0;
    virtual std::vector<KString> projectIds() = 0;
    // The browser's text and kind of a file of a project (kind empty: gone).
    virtual std::pair<KString, KString> entryInfo(const KString& id, const KString& path) = 0;
    virtual void openFile(const KString& id, const KString& path) = 0;
    // Makes the project current and opens its last file.
    virtual void openProject(const KString& id) = 0;
    virtual void setupProjectIcon(const KString& id, Item* icon) = 0;
    virtual bool mainWindowIsKey() = 0;
    virtual bool optionKeyDown() = 0;
    // The previous run crashed and no file has been opened since.
    virtual bool crashedLastSession() = 0;
};

// The main window's switcher: the recent files of the current project
// (Option+Tab) and the recent projects (Option+grave accent), kept in the
// recent-file list under "project/previous".
class KivoQuickSwitch : public KivoQuickSwitchBase {
public:
    static constexpr int32_t FileList = 0;
    static constexpr int32_t ProjectList = 1;

    KivoQuickSwitch(Item* overlay, KivoQuickSwitchEnvironment* environment, ParentChild* parent = nullptr);

    bool showList(int32_t mode);
    void previousFile();
    void nextFile();
    void previousProject();
    void nextProject();
    void fileOpened(const KString& id, const KString& path);
    void pathRenamed(const KString& from, const KString& to);
    void projectsChanged();
    void saveRecents() { m_recents.save(); }
    std::vector<KString> recentProjectIds() const { return m_recents.projectIds(); }
    KString lastFile(const KString& id);
    const QuickSwitchRecents& recents() const { return m_recents; }

protected:
    void activate(int32_t index) override;
    void setupEntry(int32_t index, Item* entry) override;

private:
    void step(int32_t mode, bool forward);

    KivoQuickSwitchEnvironment* m_environment;
    int32_t m_listMode = FileList;
    bool m_listTouched = false;
    std::vector<std::pair<KString, KString>> m_targets;
    QuickSwitchRecents m_recents;
};
