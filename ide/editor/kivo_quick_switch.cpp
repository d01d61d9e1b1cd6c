/*
 * Steps through recent files or projects in an overlay and opens the chosen one. The base class
 * builds the entries, keeps the selection and hides the overlay; the derived class picks the items
 * from the stored recents and knows what each one opens. A step shows the list if needed, moves
 * the selection and commits at once unless the option key is held. The targets must be filled
 * before the base builds its entries, since both are addressed by the same index.
 */
#include "ide/editor/kivo_quick_switch.h"

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/object.h"

#include <algorithm>

using Kivo::I::CallSiteCache;

KivoQuickSwitchBase::KivoQuickSwitchBase(Item* overlay, ParentChild* parent)
    : ParentChild(parent), m_overlay(overlay), m_connections(std::make_unique<Kivo::I::ConnectionList>())
{
    if (overlay) {
        if (Canvas* canvas = Canvas::instance())
            canvas->input().addKeyEventFilter(overlay, this);
    }
}

KivoQuickSwitchBase::~KivoQuickSwitchBase()
{
    m_connections->clear();
    if (m_overlay.get()) {
        if (Canvas* canvas = Canvas::instance())
            canvas->input().removeKeyEventFilter(m_overlay.get(), this);
    }
}

bool KivoQuickSwitchBase::isVisible() const
{
    return m_overlay.get() && m_overlay->visible();
}

// Called for each entry after its text and type are written and before its init; the base has
// nothing to add.
void KivoQuickSwitchBase::setupEntry(int32_t, Item*)
{
}

void KivoQuickSwitchBase::showSwitcher(const KString& title, const std::vector<std::pair<KString, KString>>& items)
{
    static CallSiteCache headingSite, deinitSite, entrySite, textSite, typeSite, initSite, selectSite, selectedSite,
        showSite;
    Kivo::I::kivoWrite(headingSite, m_overlay, "heading", title);
    // Old entries are disconnected before their deinit runs, so they cannot change the selection
    // any more.
    m_connections->clear();
    for (const GC::Root<Item>& entry : m_entries)
        Kivo::I::kivoCall(deinitSite, entry.get(), "deinit");
    m_entries.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        Item* entry = Kivo::I::kivoCallRV<Item*>(entrySite, m_overlay, "entry");
        Kivo::I::kivoWrite(textSite, entry, "text", items[i].first);
        Kivo::I::kivoWrite(typeSite, entry, "type", items[i].second);
        m_entries.emplace_back(entry);
        setupEntry(int32_t(i), entry);
        Kivo::I::kivoCall(initSite, entry, "init");
    }
    // Assigned directly, because the old index belongs to entries that are gone and setSelected
    // would use it to deselect a new one.
    m_selection = 0;
    for (const GC::Root<Item>& entry : m_entries) {
        if (entry.get())
            m_connections->add(Kivo::I::kivoConnectWithObject(
                selectSite, entry.get(), "select", this, &KivoQuickSwitchBase::entrySelected));
    }
    if (m_entries.empty()) {
        // With no entries, commit hides an overlay that is still open and activates nothing.
        commit();
        return;
    }
    Kivo::I::kivoWrite(selectedSite, m_entries[0].get(), "selected", true);
    Kivo::I::kivoCall(showSite, m_overlay, "show");
}

void KivoQuickSwitchBase::entrySelected(Object* entry)
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].get() == entry) {
            setSelected(int32_t(i));
            return;
        }
    }
}

// Does nothing while the overlay is hidden, so a commit that follows Escape opens nothing. The
// overlay is hidden before activate runs, which matters to fileOpened: it does not record files
// while the switcher is visible.
void KivoQuickSwitchBase::commit()
{
    if (!isVisible())
        return;
    m_overlay->setVisible(false);
    if (!m_entries.empty())
        activate(m_selection);
}

void KivoQuickSwitchBase::setSelected(int32_t index)
{
    static CallSiteCache selectedSite;
    if (m_selection >= 0 && m_selection < int32_t(m_entries.size()))
        Kivo::I::kivoWrite(selectedSite, m_entries[size_t(m_selection)].get(), "selected", false);
    m_selection = index;
    if (index >= 0 && index < int32_t(m_entries.size()))
        Kivo::I::kivoWrite(selectedSite, m_entries[size_t(index)].get(), "selected", true);
}

void KivoQuickSwitchBase::selectPrevious()
{
    if (!isVisible() || m_entries.empty())
        return;
    // Wraps to the end: with 4 entries, 0 is treated as 4 and gives index 3, while 2 gives 1.
    const int32_t a = m_selection <= 0 ? int32_t(m_entries.size()) : m_selection;
    setSelected(a - 1);
}

void KivoQuickSwitchBase::selectNext()
{
    if (!isVisible() || m_entries.empty())
        return;
    // Wraps to the start: with 4 entries, index 3 gives 4 % 4 = 0.
    setSelected((m_selection + 1) % int32_t(m_entries.size()));
}

bool KivoQuickSwitchBase::filterKeyEvent(Item*, KeyEvent* event)
{
    if (!event || event->key != KeyEvent::Key_Escape)
        return false;
    // Hides without activating, which cancels the switch. The release of Escape is answered with
    // true too, but changes nothing.
    if (event->type == KeyEvent::Press && m_overlay.get())
        m_overlay->setVisible(false);
    return true;
}

KivoQuickSwitch::KivoQuickSwitch(Item* overlay, KivoQuickSwitchEnvironment* environment, ParentChild* parent)
    : KivoQuickSwitchBase(overlay, parent), m_environment(environment), m_recents(QuickSwitchRecents::load())
{
}

// Answers false when the wanted list is already open; it is then left alone, so repeated steps
// continue from the current selection. Otherwise the list is rebuilt and the selection starts at
// 0.
bool KivoQuickSwitch::showList(int32_t mode)
{
    m_listTouched = true;
    if (isVisible() && m_listMode == mode)
        return false;
    m_listMode = mode;
    m_targets.clear();
    std::vector<std::pair<KString, KString>> items;
    if (mode != FileList) {
        std::vector<KString> seen;
        for (const KString& entry : m_recents.entries()) {
            const auto [id, path] = QuickSwitchRecents::split(entry);
            // Recents hold files, so a project can occur many times; its first occurrence sets its
            // place. Files of projects a, a, b give the list a, b.
            if (id.isEmpty() || std::find(seen.begin(), seen.end(), id) != seen.end())
                continue;
            // Noted before the project is looked up, so a missing one is looked up once and not
            // for each of its files.
            seen.push_back(id);
            if (!m_environment->hasProject(id))
                continue;
            m_targets.emplace_back(id, KString());
            items.emplace_back(m_environment->projectDisplayName(id), KString());
            if (items.size() == 10)
                break;
        }
        showSwitcher(KString("Recent Projects"), items);
        return true;
    }
    const KString current = m_environment->currentProjectId();
    for (const KString& entry : m_recents.entries()) {
        const auto [id, path] = QuickSwitchRecents::split(entry);
        // The file list is limited to the current project.
        if (id.isEmpty() || path.isEmpty() || !m_environment->hasProject(id) || id != current)
            continue;
        std::pair<KString, KString> item;
        // A shared project is shown by its name and with an empty kind, without asking the browser
        // about the path.
        if (m_environment->projectIsShare(id)) {
            item = {m_environment->projectDisplayName(id), KString()};
        } else {
            item = m_environment->entryInfo(id, path);
            // Skips groups and entries the browser does not show. This happens before either list
            // grows, so targets and items keep the same indices.
            if (item.second.isEmpty() || item.second == KString("group"))
                continue;
        }
        m_targets.emplace_back(id, path);
        items.push_back(item);
        if (items.size() == 10)
            break;
    }
    showSwitcher(KString("Recent"), items);
    return true;
}

void KivoQuickSwitch::step(int32_t mode, bool forward)
{
    // An open overlay can still be stepped when the main window is not the key window.
    if (!isVisible() && !m_environment->mainWindowIsKey())
        return;
    bool move = true;
    if (mode == FileList && m_environment->crashedLastSession()) {
        // Read before showList, which sets the flag. After a crash, the first step with nothing
        // opened or listed yet shows the list and stays on entry 0; later steps move as usual.
        move = m_listTouched;
        showList(FileList);
    } else {
        showList(mode);
    }
    if (move) {
        if (forward)
            selectNext();
        else
            selectPrevious();
    }
    // Without the option key a step is a complete switch. With it held, the overlay stays open for
    // more steps until commit is called.
    if (!m_environment->optionKeyDown())
        commit();
}

void KivoQuickSwitch::previousFile()
{
    // Going to the previous file means moving forward in the list: a fresh list goes from entry 0
    // to entry 1, or stays on 0 if it has just one.
    step(FileList, true);
}
void KivoQuickSwitch::nextFile()
{
    // Moves backward, so on a fresh list it wraps from entry 0 to the last.
    step(FileList, false);
}
void KivoQuickSwitch::previousProject()
{
    step(ProjectList, true);
}
void KivoQuickSwitch::nextProject()
{
    step(ProjectList, false);
}

void KivoQuickSwitch::activate(int32_t index)
{
    if (index < 0 || index >= int32_t(m_targets.size()))
        return;
    // Copied, because opening may lead to calls that rebuild the targets.
    const auto target = m_targets[size_t(index)];
    if (m_listMode == FileList) {
        m_environment->openFile(target.first, target.second);
    } else if (m_environment->hasProject(target.first)) {
        m_environment->openProject(target.first);
    }
}

void KivoQuickSwitch::setupEntry(int32_t index, Item* entry)
{
    // Icons are for the project list alone. The index is valid here because showList fills the
    // targets before the entries are made.
    if (m_listMode == FileList || index < 0 || index >= int32_t(m_targets.size()))
        return;
    static CallSiteCache iconSite;
    Item* icon = Kivo::I::kivoRead<Item*>(iconSite, entry, "projectIcon");
    if (!icon)
        return;
    m_environment->setupProjectIcon(m_targets[size_t(index)].first, icon);
    icon->setVisible(true);
}

void KivoQuickSwitch::fileOpened(const KString& id, const KString& path)
{
    if (id.isEmpty() || path.isEmpty())
        return;
    // Set even when the file is not recorded below, so a step after a crash then moves normally.
    m_listTouched = true;
    if (isVisible())
        return;
    m_recents.fileOpened(id, path);
    saveRecents();
}

void KivoQuickSwitch::pathRenamed(const KString& from, const KString& to)
{
    m_listTouched = true;
    // Closes an open list, whose targets still hold the paths from before the rename; the next
    // step builds a new one.
    commit();
    m_recents.pathRenamed(from, to);
}

void KivoQuickSwitch::projectsChanged()
{
    if (m_recents.keepProjects(m_environment->projectIds()))
        saveRecents();
}

// Answers the first recent path of the project that the browser still shows. For a shared project
// the first path is taken unchecked. An unknown project, or one with no such path, gives an empty
// string.
KString KivoQuickSwitch::lastFile(const KString& id)
{
    if (!m_environment->hasProject(id))
        return KString();
    for (const KString& path : m_recents.pathsOf(id)) {
        if (m_environment->projectIsShare(id) || !m_environment->entryInfo(id, path).second.isEmpty())
            return path;
    }
    return KString();
}
