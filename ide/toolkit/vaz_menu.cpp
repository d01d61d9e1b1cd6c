#include "ide/toolkit/vaz_menu.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/log/kdebug.h"
#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/platform/x11_keyboard.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/input/key_event.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item_vg_native.h"
#include "runtime/paint/nvg_painter.h"
#include "vm/object/gc.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

bool g_dark = false;

constexpr Color highlightColor(0x2196F3u);
constexpr float fontSize = 13;
// Room after the title before the shortcut, and at the right edge (the
// chevron lives there).
constexpr float shortcutGap = 24;
constexpr float rightPadding = 20;

float textWidth(const KString& text)
{
    if (text.isEmpty())
        return 0;
    TextDocument document(text, TextFont::lookup(KString(), fontSize));
    return document.layoutRect().width();
}

float rowHeightOf(const VazMenu::Row& row)
{
    return row.separator ? VazMenu::separatorHeight : VazMenu::rowHeight;
}

bool selectable(const VazMenu::Row& row)
{
    return !row.separator && !row.hidden && row.enabled;
}

// A menu window: override-redirect (a popover style that no grab of the
// window layer's follows) sized by its item.
class MenuWindow : public VazWindow {
public:
    MenuWindow() : VazWindow(Popover | PopoverJoinsAnchor) { }
};

struct Level {
    VazMenu* menu = nullptr;
    std::unique_ptr<MenuWindow> window;
    GC::Root<Object> item;
    int highlighted = -1;
    // Screen pixels, top left, and the size in pixels.
    int x = 0, y = 0, width = 0, height = 0;
    float scale = 1;
    // The rows' tops in points; the last entry is the height.
    std::vector<float> tops;
    float widthPoints = 0;
};

struct Tracker {
    std::vector<std::unique_ptr<Level>> levels;
    bool done = false;
    VazAction* chosen = nullptr;
    VazWindowPrivate::WeakHandle owner;
    bool hasOwner = false;
    bool pressSeen = false;
    int openX = 0, openY = 0;
    bool moved = false;
    bool grabbed = false;
    // Opened from the menu bar: the title under a screen point (-1: none),
    // the title this menu belongs to and how many there are; the title the
    // pointer or an arrow moved to.
    std::function<int(int, int)> titleAt;
    int title = -1;
    int titles = 0;
    int switchTo = -1;
    bool highlightFirst = false;
};

Tracker* g_tracker = nullptr;
VazWindowPrivate::WeakHandle g_pendingOwner;
// What the menu bar asks of the next popup, and where its last one switched to.
struct BarRequest {
    std::function<int(int, int)> titleAt;
    int title = -1;
    int titles = 0;
    bool highlightFirst = false;
};
BarRequest g_pendingBar;
int g_lastSwitch = -1;

Platform::X11Display* display()
{
    VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
    return coordinator && coordinator->hasNative() ? coordinator->display() : nullptr;
}

void paintLevel(Level* level, NVGPainter& p);

void computeLayout(const VazMenu* menu, std::vector<float>& tops, float& widthPoints);

void layoutLevel(Level& level)
{
    computeLayout(level.menu, level.tops, level.widthPoints);
}

void computeLayout(const VazMenu* menu, std::vector<float>& tops, float& widthPoints)
{
    struct {
        std::vector<float>& tops;
        float widthPoints;
        const VazMenu* menu;
    } level{tops, 0, menu};
    level.tops.clear();
    float y = 4, titleMax = 0, shortcutMax = 0;
    for (const VazMenu::Row& row : level.menu->rows()) {
        level.tops.push_back(y);
        if (row.hidden)
            continue;
        y += rowHeightOf(row);
        if (!row.separator) {
            const float titleWidth = textWidth(row.title);
            const float shortcutWidth = textWidth(VazMenu::shortcutText(row.shortcut));
            titleMax = std::max(titleMax, titleWidth);
            shortcutMax = std::max(shortcutMax, shortcutWidth);
        }
    }
    level.tops.push_back(y + 4);
    level.widthPoints = std::ceil(std::max({100.0f, level.menu->minimumWidth(),
        VazMenu::checkColumn + titleMax + (shortcutMax > 0 ? shortcutGap + shortcutMax : 0) + rightPadding}));
    widthPoints = level.widthPoints;
}

// The row under a point of the level (points), -1 for none.
int rowAt(const Level& level, float y)
{
    const auto& rows = level.menu->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].hidden)
            continue;
        if (y >= level.tops[i] && y < level.tops[i] + rowHeightOf(rows[i]))
            return int(i);
    }
    return -1;
}

void validate(VazMenu* menu)
{
    menu->aboutToShow.emit(menu);
    for (size_t i = 0; i < menu->rows().size(); ++i) {
        VazAction* action = menu->rows()[i].action;
        if (!action)
            continue;
        VazActionPrivate* d = action->privatePart();
        ++d->validationDepth;
        action->aboutToValidate.emit(action);
        // The receivers may have removed the row (or the action).
        if (i >= menu->rows().size() || menu->rows()[i].action != action)
            continue;
        --d->validationDepth;
        menu->syncRow(action);
    }
}

void releaseGrabs()
{
    Platform::X11Display* x = display();
    if (!x || !g_tracker || !g_tracker->grabbed)
        return;
    xcb_ungrab_pointer(x->connection(), XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(x->connection(), XCB_CURRENT_TIME);
    x->flush();
    g_tracker->grabbed = false;
}

// Pointer and keyboard grabs on the first menu window; while another client
// holds a grab, tried again every 200 ms.
void tryGrab()
{
    Platform::X11Display* x = display();
    if (!x || !g_tracker || g_tracker->grabbed || g_tracker->levels.empty())
        return;
    const uint32_t window = g_tracker->levels.front()->window->nativeWindow();
    xcb_connection_t* c = x->connection();
    const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    xcb_grab_pointer_reply_t* pointer = xcb_grab_pointer_reply(c,
        xcb_grab_pointer(
            c, 0, window, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    xcb_grab_keyboard_reply_t* keyboard = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool ok = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS && keyboard &&
        keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(pointer);
    std::free(keyboard);
    if (ok) {
        g_tracker->grabbed = true;
        return;
    }
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    x->flush();
    KDebug() << "menu: another client holds a grab; trying again in 200 ms\n";
    EventLoop::mainLoop()->postDelayed(200, [] { tryGrab(); });
}

void closeLevelsFrom(size_t index)
{
    if (!g_tracker)
        return;
    while (g_tracker->levels.size() > index) {
        std::unique_ptr<Level> level = std::move(g_tracker->levels.back());
        g_tracker->levels.pop_back();
        if (level->window)
            level->window->hide();
        if (VazWindowCoordinator* coordinator = VazWindowCoordinator::existing())
            coordinator->menuTrackingEnded();
        level->window.reset();
        VazMenu* menu = level->menu;
        level.reset();
        menu->aboutToHide.emit(menu);
        if (!g_tracker)
            return;
    }
}

void finish()
{
    if (!g_tracker || g_tracker->done)
        return;
    g_tracker->done = true;
    if (Platform::RunLoop* loop = EventLoop::nativeRunLoop())
        loop->wakeUp();
}

void repaint(Level& level)
{
    if (Object* item = level.item.get())
        static_cast<Item*>(item)->update();
    if (level.window)
        level.window->update();
}

// Lights a row of an open level (-1: none) and reports it to the menu's
// highlighted receivers; false when they closed the level.
bool setHighlighted(size_t levelIndex, int row)
{
    Level* level = g_tracker->levels[levelIndex].get();
    if (level->highlighted == row)
        return true;
    level->highlighted = row;
    repaint(*level);
    VazMenu* menu = level->menu;
    menu->highlighted.emit(row >= 0 ? menu->rows()[size_t(row)].action : nullptr);
    return g_tracker && !g_tracker->done && levelIndex < g_tracker->levels.size() &&
        g_tracker->levels[levelIndex].get() == level;
}

// The first row that can be chosen, -1 for none.
int firstSelectable(const VazMenu* menu)
{
    const auto& rows = menu->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (selectable(rows[i]))
            return int(i);
    }
    return -1;
}

// Sizes the level's item and window to its layout, the window's top left
// at the level's screen pixel position.
void applyGeometry(Level& level, int screenH)
{
    if (Object* object = level.item.get()) {
        Item* item = static_cast<Item*>(object);
        item->setWidth(level.widthPoints);
        item->setHeight(level.tops.back());
    }
    // Points, origin bottom left.
    const float s = level.scale;
    const int screenHeightPoints = int(std::lround(float(screenH) / s));
    const int px = int(std::lround(float(level.x) / s)), py = int(std::lround(float(level.y) / s));
    const int pw = int(std::lround(level.widthPoints)), ph = int(std::lround(level.tops.back()));
    level.window->setGeometry(KRecti{px, screenHeightPoints - py - ph, px + pw, screenHeightPoints - py});
}

// After the open level's rows changed: its new size, moved back onto the
// screen where it would now reach past an edge.
void resizeLevel(Level& level)
{
    layoutLevel(level);
    const float s = level.scale;
    level.width = int(std::lround(level.widthPoints * s));
    level.height = int(std::lround(level.tops.back() * s));
    Platform::X11Display* xd = display();
    if (!xd || !level.window)
        return;
    const int screenW = xd->screen()->width_in_pixels, screenH = xd->screen()->height_in_pixels;
    level.x = std::clamp(level.x, 0, std::max(0, screenW - level.width));
    level.y = std::clamp(level.y, 0, std::max(0, screenH - level.height));
    applyGeometry(level, screenH);
}

// Opens a level for the menu at screen pixel (x, y): the positioned row's
// top-left there, kept on the screen; beside is the parent row's left
// edge, used when the menu has no room to the right.
bool openLevel(VazMenu* menu, int x, int y, VazAction* positioned, int besideLeft)
{
    Platform::X11Display* xd = display();
    if (!xd)
        return false;
    validate(menu);
    if (!g_tracker)
        return false;
    auto level = std::make_unique<Level>();
    level->menu = menu;
    level->scale = float(xd->scale());
    layoutLevel(*level);
    const float s = level->scale;
    level->width = int(std::lround(level->widthPoints * s));
    level->height = int(std::lround(level->tops.back() * s));
    int rowTop = int(std::lround(level->tops.empty() ? 0 : 4 * s));
    for (size_t i = 0; positioned && i < menu->rows().size(); ++i) {
        if (menu->rows()[i].action == positioned)
            rowTop = int(std::lround(level->tops[i] * s));
    }
    const int screenW = xd->screen()->width_in_pixels, screenH = xd->screen()->height_in_pixels;
    int left = x, top = y - rowTop;
    if (left + level->width > screenW)
        left = besideLeft >= 0 ? besideLeft - level->width : screenW - level->width;
    left = std::clamp(left, 0, std::max(0, screenW - level->width));
    top = std::clamp(top, 0, std::max(0, screenH - level->height));
    level->x = left;
    level->y = top;

    level->window = std::make_unique<MenuWindow>();
    if (!level->window->nativeWindow())
        return false;
    ItemVGNative* item = static_cast<ItemVGNative*>(createComponentInstance<ItemVGNative>(nullptr, 0, 0));
    level->item = GC::Root<Object>(item);
    Level* raw = level.get();
    item->paintDelegate().connect([raw](ItemVGNative*, NVGPainter& p) { paintLevel(raw, p); });
    level->window->root()->setItem(item);
    applyGeometry(*level, screenH);
    level->window->privatePart()->present();
    g_tracker->levels.push_back(std::move(level));
    VazWindowCoordinator::instance()->menuTrackingBegan();
    return true;
}

// The level and row under a screen point; false when it is in no level.
bool hit(int x, int y, size_t& levelIndex, int& row)
{
    for (size_t i = g_tracker->levels.size(); i-- > 0;) {
        const Level& level = *g_tracker->levels[i];
        if (x >= level.x && x < level.x + level.width && y >= level.y && y < level.y + level.height) {
            levelIndex = i;
            row = rowAt(level, float(y - level.y) / level.scale);
            return true;
        }
    }
    return false;
}

void openSubmenuOf(size_t levelIndex, int row, bool highlightFirst)
{
    Level& level = *g_tracker->levels[levelIndex];
    VazMenu* submenu = level.menu->rows()[size_t(row)].submenu;
    if (!submenu)
        return;
    if (g_tracker->levels.size() > levelIndex + 1 && g_tracker->levels[levelIndex + 1]->menu == submenu)
        return;
    closeLevelsFrom(levelIndex + 1);
    const int top = level.y + int(std::lround((level.tops[size_t(row)] - 4) * level.scale));
    if (!openLevel(submenu, level.x + level.width, top + int(std::lround(4 * level.scale)), nullptr, level.x))
        return;
    if (highlightFirst && g_tracker) {
        const size_t opened = g_tracker->levels.size() - 1;
        setHighlighted(opened, firstSelectable(g_tracker->levels[opened]->menu));
    }
}

void highlight(size_t levelIndex, int row)
{
    if (row >= 0 && !selectable(g_tracker->levels[levelIndex]->menu->rows()[size_t(row)]))
        row = -1;
    if (!setHighlighted(levelIndex, row))
        return;
    Level& level = *g_tracker->levels[levelIndex];
    // Deeper levels stay only for the highlighted row's submenu.
    if (row >= 0 && level.menu->rows()[size_t(row)].submenu) {
        openSubmenuOf(levelIndex, row, false);
    } else if (row >= 0) {
        closeLevelsFrom(levelIndex + 1);
    }
}

void choose(size_t levelIndex, int row)
{
    const VazMenu::Row& r = g_tracker->levels[levelIndex]->menu->rows()[size_t(row)];
    if (!selectable(r))
        return;
    if (r.submenu) {
        openSubmenuOf(levelIndex, row, true);
        return;
    }
    g_tracker->chosen = r.action;
    finish();
}

void moveHighlight(int step)
{
    Level& level = *g_tracker->levels.back();
    const auto& rows = level.menu->rows();
    const int count = int(rows.size());
    int i = level.highlighted;
    for (int tries = 0; tries < count; ++tries) {
        i = i < 0 ? (step > 0 ? 0 : count - 1) : i + step;
        if (i < 0 || i >= count)
            return; // no wrapping
        if (selectable(rows[size_t(i)])) {
            setHighlighted(g_tracker->levels.size() - 1, i);
            return;
        }
    }
}

void handleKey(const KeyEvent& event)
{
    if (!event.isPress() || g_tracker->levels.empty())
        return;
    Level& deepest = *g_tracker->levels.back();
    switch (event.key) {
    case KeyEvent::Key_Down:
        moveHighlight(1);
        break;
    case KeyEvent::Key_Up:
        moveHighlight(-1);
        break;
    case KeyEvent::Key_Right:
        if (deepest.highlighted >= 0 && deepest.menu->rows()[size_t(deepest.highlighted)].submenu) {
            openSubmenuOf(g_tracker->levels.size() - 1, deepest.highlighted, true);
        } else if (g_tracker->titles > 0) {
            // The menu bar's next title.
            g_tracker->switchTo = (g_tracker->title + 1) % g_tracker->titles;
            finish();
        }
        break;
    case KeyEvent::Key_Left:
        if (g_tracker->levels.size() > 1) {
            closeLevelsFrom(g_tracker->levels.size() - 1);
        } else if (g_tracker->titles > 0) {
            g_tracker->switchTo = (g_tracker->title + g_tracker->titles - 1) % g_tracker->titles;
            finish();
        }
        break;
    case KeyEvent::Key_Return:
        if (deepest.highlighted >= 0)
            choose(g_tracker->levels.size() - 1, deepest.highlighted);
        break;
    case KeyEvent::Key_Escape:
        if (g_tracker->levels.size() > 1)
            closeLevelsFrom(g_tracker->levels.size() - 1);
        else
            finish();
        break;
    default:
        break;
    }
}

// The menus' input while they are open: every pointer and key event of the
// display comes here first.
bool menuInput(xcb_generic_event_t* event)
{
    if (!g_tracker || g_tracker->done)
        return false;
    const uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_MOTION_NOTIFY: {
        auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        if (std::abs(motion->root_x - g_tracker->openX) > 3 || std::abs(motion->root_y - g_tracker->openY) > 3)
            g_tracker->moved = true;
        size_t index = 0;
        int row = -1;
        if (g_tracker->titleAt) {
            const int title = g_tracker->titleAt(motion->root_x, motion->root_y);
            if (title >= 0 && title != g_tracker->title) {
                g_tracker->switchTo = title;
                finish();
                return true;
            }
        }
        if (hit(motion->root_x, motion->root_y, index, row))
            highlight(index, row);
        else if (!g_tracker->levels.empty())
            setHighlighted(g_tracker->levels.size() - 1, -1);
        return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
        if (button->detail > 3)
            return true; // wheel notches
        size_t index = 0;
        int row = -1;
        const bool inside = hit(button->root_x, button->root_y, index, row);
        if (type == XCB_BUTTON_PRESS) {
            g_tracker->pressSeen = true;
            if (!inside)
                finish(); // a press outside closes them all
            return true;
        }
        // A release on a row chooses it after a press in the menu or a drag
        // from the press that opened it.
        if (inside && row >= 0 && (g_tracker->pressSeen || g_tracker->moved))
            choose(index, row);
        return true;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
        Platform::X11Keyboard* keyboard = coordinator ? coordinator->keyboard() : nullptr;
        if (!keyboard)
            return true;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        const Platform::X11Keyboard::Key translated = keyboard->translate(key->detail);
        if (translated.modifierKey)
            return true;
        KeyEvent keyEvent =
            KeyEvent::fromKeyRecord(translated.record, type == XCB_KEY_PRESS ? KeyEvent::Press : KeyEvent::Release);
        handleKey(keyEvent);
        return true;
    }
    default:
        return false;
    }
}

void drawCheck(NVGPainter& p, float x, float y)
{
    p.beginPath();
    p.moveTo(x + 5, y + 11);
    p.lineTo(x + 8, y + 14);
    p.lineTo(x + 13, y + 7);
    p.setStrokeWidth(1.6f);
    p.stroke();
}

void drawChevron(NVGPainter& p, float x, float y)
{
    p.beginPath();
    p.moveTo(x, y + 7);
    p.lineTo(x + 4, y + 11);
    p.lineTo(x, y + 15);
    p.setStrokeWidth(1.4f);
    p.stroke();
}

void paintLevel(Level* level, NVGPainter& p)
{
    level->menu->paint(p, VazMenu::PaintLayout{level->tops, level->widthPoints}, level->highlighted);
}

} // namespace

struct VazMenu::RowText {
    KString title;
    VazShortcut shortcut;
    TextFont font;
    std::unique_ptr<TextDocument> titleDocument;
    std::unique_ptr<TextDocument> shortcutDocument;
};

VazMenu::VazMenu(const KString& title, ParentChild* parent) : ParentChild(parent), m_title(title)
{
}

VazMenu::~VazMenu()
{
    // An open level of this menu closes them all.
    if (g_tracker) {
        for (size_t i = 0; i < g_tracker->levels.size(); ++i) {
            if (g_tracker->levels[i]->menu == this) {
                closeLevelsFrom(i);
                finish();
                break;
            }
        }
    }
    if (m_parentMenu)
        m_parentMenu->removeRows([this](const Row& r) { return r.submenu == this; });
    for (Row& row : m_rows) {
        if (row.action)
            row.action->privatePart()->menus.erase(this);
        // The submenus go with the base; their rows go with these.
        if (row.submenu)
            row.submenu->m_parentMenu = nullptr;
    }
    m_rows.clear();
    aboutToShow.clear();
    aboutToHide.clear();
    highlighted.clear();
}

void VazMenu::setTitle(const KString& title)
{
    m_title = title;
    if (m_parentMenu)
        m_parentMenu->submenuChanged(this);
}

void VazMenu::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (m_parentMenu)
        m_parentMenu->submenuChanged(this);
}

void VazMenu::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    if (m_parentMenu)
        m_parentMenu->submenuChanged(this);
}

void VazMenu::submenuChanged(VazMenu* submenu)
{
    for (Row& row : m_rows) {
        if (row.submenu != submenu)
            continue;
        row.title = submenu->m_title;
        row.enabled = submenu->m_enabled;
        row.hidden = submenu->m_hidden;
    }
    rowsChanged(true);
}

void VazMenu::rowsChanged(bool relayout)
{
    if (!g_tracker)
        return;
    for (auto& level : g_tracker->levels) {
        if (level->menu != this)
            continue;
        if (relayout) {
            level->highlighted = -1;
            resizeLevel(*level);
        }
        repaint(*level);
    }
}

void VazMenu::clear()
{
    // Owned actions and submenus are deleted (each takes its rows along);
    // copies, as each deletion edits the list.
    const std::vector<ParentChild*> owned = children();
    for (ParentChild* child : owned) {
        const auto& now = children();
        if (std::find(now.begin(), now.end(), child) == now.end())
            continue;
        if (dynamic_cast<VazAction*>(child) || dynamic_cast<VazMenu*>(child))
            delete child;
    }
    for (Row& row : m_rows) {
        if (row.action)
            row.action->privatePart()->menus.erase(this);
        if (row.submenu)
            row.submenu->m_parentMenu = nullptr;
    }
    if (g_tracker && g_tracker->chosen) {
        for (const Row& row : m_rows) {
            if (row.action == g_tracker->chosen)
                g_tracker->chosen = nullptr;
        }
    }
    m_rows.clear();
    m_insertAt = 0;
    m_fixedTail = false;
    rowsChanged(true);
}

VazAction* VazMenu::addAction(const KString& title, const VazShortcut& shortcut)
{
    VazAction* action = new VazAction(title, shortcut, this);
    addAction(action);
    return action;
}

void VazMenu::addAction(VazAction* action)
{
    if (!action)
        return;
    Row row;
    row.action = action;
    insertRow(row);
    action->privatePart()->menus.insert(this);
    syncRow(action);
}

void VazMenu::removeAction(VazAction* action)
{
    actionDestroyed(action);
    if (action)
        action->privatePart()->menus.erase(this);
}

void VazMenu::addSeparator()
{
    Row row;
    row.separator = true;
    insertRow(row);
}

VazMenu* VazMenu::addMenu(const KString& title)
{
    VazMenu* submenu = new VazMenu(title, this);
    submenu->m_parentMenu = this;
    Row row;
    row.submenu = submenu;
    row.title = title;
    insertRow(row);
    return submenu;
}

void VazMenu::insertRow(const Row& row)
{
    if (!m_fixedTail) {
        m_rows.push_back(row);
        m_insertAt = m_rows.size();
    } else {
        m_rows.insert(m_rows.begin() + long(std::min(m_insertAt, m_rows.size())), row);
        ++m_insertAt;
    }
    rowsChanged(true);
}

VazMenu* VazMenu::mainMenu()
{
    static VazMenu* menu = new VazMenu();
    return menu;
}

VazMenu* VazMenu::applicationMenu()
{
    static VazMenu* menu = new VazMenu(KString("Kivo"));
    return menu;
}

VazMenu* VazMenu::addMainMenu(const KString& title)
{
    return mainMenu()->addMenu(title);
}

namespace {

VazAction* g_hideAction = nullptr;
VazAction* g_quitAction = nullptr;

} // namespace

void VazMenu::setApplicationName(const KString& name)
{
    if (name.isEmpty())
        return;
    buildApplicationMenu();
    applicationMenu()->setTitle(name);
    if (g_hideAction)
        g_hideAction->setTitle(KString::fromLiteral("Hide ") + name);
    if (g_quitAction)
        g_quitAction->setTitle(KString::fromLiteral("Quit ") + name);
}

void VazMenu::buildApplicationMenu()
{
    VazMenu* menu = applicationMenu();
    if (menu->m_fixedTail)
        return;
    // Appended after what was added so far; later additions go before them.
    const size_t before = menu->m_rows.size();
    menu->addSeparator();
    VazAction* hide = menu->addAction(KString("Hide Kivo"), VazShortcut(VazShortcut::Command, KChar('h')));
    hide->triggered.connect([](VazAction*) {
        if (VazWindowCoordinator* coordinator = VazWindowCoordinator::existing()) {
            const std::vector<VazWindow*> windows = coordinator->windows();
            for (VazWindow* window : windows) {
                if (window->isVisible() && !(window->styleFlags() & VazWindow::Popover))
                    window->minimize();
            }
        }
    });
    menu->addSeparator();
    VazAction* quit = menu->addAction(KString("Quit Kivo"), VazShortcut(VazShortcut::Command, KChar('q')));
    quit->triggered.connect([](VazAction*) { VazApplication::quit(); });
    menu->m_fixedTail = true;
    menu->m_insertAt = before;
    g_hideAction = hide;
    g_quitAction = quit;
}

void VazMenu::syncRow(VazAction* action)
{
    bool resized = false;
    for (Row& row : m_rows) {
        if (row.action != action)
            continue;
        // A new title, shortcut or visibility changes the open level's size.
        resized = resized || row.hidden != action->isHidden() || !(row.title == action->title()) ||
            !(row.shortcut == action->shortcut());
        row.enabled = action->isEnabled();
        row.hidden = action->isHidden();
        row.checked = action->isChecked();
        row.title = action->title();
        row.shortcut = action->shortcut();
    }
    if (g_tracker) {
        for (auto& level : g_tracker->levels) {
            if (level->menu != this)
                continue;
            if (resized)
                resizeLevel(*level);
            const int lit = level->highlighted;
            if (lit >= 0 && size_t(lit) < m_rows.size() && !selectable(m_rows[size_t(lit)]))
                level->highlighted = -1;
            repaint(*level);
        }
    }
}

void VazMenu::actionDestroyed(VazAction* action)
{
    if (action == g_hideAction)
        g_hideAction = nullptr;
    if (action == g_quitAction)
        g_quitAction = nullptr;
    if (g_tracker && g_tracker->chosen == action)
        g_tracker->chosen = nullptr;
    removeRows([action](const Row& r) { return r.action == action; });
}

void VazMenu::forgetChosen(VazAction* action)
{
    if (g_tracker && g_tracker->chosen == action)
        g_tracker->chosen = nullptr;
}

void VazMenu::removeRows(const std::function<bool(const Row&)>& which)
{
    size_t before = 0;
    for (size_t i = 0; i < m_rows.size() && i < m_insertAt; ++i)
        before += which(m_rows[i]);
    const auto removed = std::remove_if(m_rows.begin(), m_rows.end(), which);
    if (removed == m_rows.end())
        return;
    m_rows.erase(removed, m_rows.end());
    m_insertAt = m_fixedTail ? m_insertAt - before : m_rows.size();
    rowsChanged(true);
}

KString VazMenu::shortcutText(const VazShortcut& shortcut)
{
    if (shortcut.isEmpty())
        return KString();
    const unsigned m = shortcut.modifiers();
    KString text;
    const bool both = (m & VazShortcut::Command) && (m & VazShortcut::Control);
    if (both)
        text += KString("Super+");
    if (m & (VazShortcut::Command | VazShortcut::Control))
        text += KString("Ctrl+");
    if (m & VazShortcut::Option)
        text += KString("Alt+");
    if (m & VazShortcut::Shift)
        text += KString("Shift+");
    KString key;
    const uint16_t c = shortcut.key().ucs;
    if (c >= 0xF704 && c <= 0xF716)
        key = KString("F") + KString::number(unsigned(c - 0xF704 + 1));
    else if (c >= 0xF700 && c <= 0xF703)
        // The arrow keys' characters, as the key dispatch gives them: up,
        // down, left, right.
        key = KString(KChar(uint16_t(c == 0xF700 ? 0x2191 : c == 0xF701 ? 0x2193 : c == 0xF702 ? 0x2190 : 0x2192)));
    else if (c == ' ')
        key = KString("Space");
    else if (c == '\t')
        key = KString("Tab");
    else if (c >= 'a' && c <= 'z')
        key = KString(KChar(uint16_t(c - 32)));
    else if (shortcut.hasKeyCode() && c >= 0xF700)
        key = VazShortcut::keyName(shortcut.keyCode());
    else
        key = KString(shortcut.key());
    return text + key;
}

bool VazMenu::popup(VazWindow* window, float x, float y, VazAction* positioned)
{
    Platform::X11Display* xd = display();
    if (!window || !xd || !window->nativeWindow())
        return false;
    // The window's content on the screen, in X11 pixels.
    const KRecti g = window->geometry();
    const float s = float(xd->scale());
    const int screenH = xd->screen()->height_in_pixels;
    const int left = int(std::lround(float(g.x0) * s));
    const int top = screenH - int(std::lround(float(g.y1) * s));
    g_pendingOwner = window->privatePart()->weakHandle;
    window->cancelInput();
    return popupAtScreen(left + int(std::lround(x * s)), top + int(std::lround(y * s)), positioned);
}

bool VazMenu::popupAtScreen(int x, int y, VazAction* positioned)
{
    if (g_tracker || !display()) {
        g_pendingOwner.reset();
        return false;
    }
    Tracker tracker;
    tracker.openX = x;
    tracker.openY = y;
    tracker.titleAt = std::move(g_pendingBar.titleAt);
    tracker.title = g_pendingBar.title;
    tracker.titles = g_pendingBar.titles;
    g_tracker = &tracker;
    VazWindowPrivate::menuInputHook = &menuInput;
    // The window the menu belongs to: its destruction closes the menu.
    if (g_pendingOwner) {
        tracker.owner = std::move(g_pendingOwner);
        tracker.hasOwner = true;
    } else if (VazWindow* key = VazWindow::keyWindow()) {
        key->cancelInput();
        tracker.owner = key->privatePart()->weakHandle;
        tracker.hasOwner = true;
    }
    if (openLevel(this, x, y, positioned, -1)) {
        if (g_pendingBar.highlightFirst && g_tracker)
            setHighlighted(0, firstSelectable(this));
        tryGrab();
        Platform::RunLoop* loop = EventLoop::nativeRunLoop();
        // A nested run of the main loop; the owner's destruction ends it too.
        while (!tracker.done && !(tracker.hasOwner && !*tracker.owner))
            loop->runFor(50'000'000);
    }
    releaseGrabs();
    closeLevelsFrom(0);
    VazWindowPrivate::menuInputHook = nullptr;
    VazAction* chosen = tracker.chosen;
    g_lastSwitch = tracker.switchTo;
    g_pendingBar = BarRequest();
    g_tracker = nullptr;
    if (!chosen)
        return false;
    chosen->trigger();
    return true;
}

int VazMenu::popupFromBar(
    int x, int y, bool highlightFirst, std::function<int(int, int)> titleAt, int title, int titles, bool* chosen)
{
    g_pendingBar.titleAt = std::move(titleAt);
    g_pendingBar.title = title;
    g_pendingBar.titles = titles;
    g_pendingBar.highlightFirst = highlightFirst;
    g_lastSwitch = -1;
    const bool result = popupAtScreen(x, y);
    if (chosen)
        *chosen = result;
    return g_lastSwitch;
}

void VazMenu::closeAll()
{
    finish();
}

std::vector<uint32_t> VazMenu::openWindows()
{
    std::vector<uint32_t> ids;
    if (g_tracker) {
        for (const auto& level : g_tracker->levels)
            ids.push_back(level->window ? level->window->nativeWindow() : 0);
    }
    return ids;
}

VazMenu::PaintLayout VazMenu::paintLayout() const
{
    PaintLayout layout;
    computeLayout(this, layout.tops, layout.width);
    return layout;
}

const VazMenu::RowText& VazMenu::rowText(size_t index, const TextFont* font) const
{
    if (m_texts.size() != m_rows.size())
        m_texts.resize(m_rows.size());
    std::unique_ptr<RowText>& entry = m_texts[index];
    const Row& row = m_rows[index];
    const TextFont wanted = font ? *font : TextFont::lookup(KString(), fontSize);
    if (entry && entry->title == row.title && entry->shortcut == row.shortcut && entry->font == wanted)
        return *entry;
    if (!entry)
        entry = std::make_unique<RowText>();
    entry->title = row.title;
    entry->shortcut = row.shortcut;
    entry->font = wanted;
    entry->titleDocument.reset();
    entry->shortcutDocument.reset();
    if (!row.title.isEmpty())
        entry->titleDocument = std::make_unique<TextDocument>(row.title, wanted);
    const KString shortcut = shortcutText(row.shortcut);
    if (!shortcut.isEmpty())
        entry->shortcutDocument = std::make_unique<TextDocument>(shortcut, wanted);
    return *entry;
}

void VazMenu::paint(NVGPainter& p, const PaintLayout& layout, int highlighted) const
{
    const std::vector<float>& tops = layout.tops;
    const float w = layout.width, h = tops.back();
    const Color background = g_dark ? Color(0x2B2B2Bu) : Color(0xFFFFFFu);
    const Color text = g_dark ? Color(0xF0F0F0u) : Color(0x1A1A1Au);
    const Color border = g_dark ? Color(0x4A4A4Au) : Color(0xBDBDBDu);
    p.beginPath();
    p.rect(0, 0, w, h);
    p.setFillColor(background);
    p.fill();
    p.beginPath();
    p.rect(0.5f, 0.5f, w - 1, h - 1);
    p.setStrokeColor(border);
    p.setStrokeWidth(1);
    p.stroke();
    p.setFontSize(fontSize);
    const std::shared_ptr<TextFont> font = p.font();
    // The text's block, placed as drawText places it.
    auto drawAt = [&p](TextDocument* document, int32_t alignment, float x, float y) {
        if (!document)
            return;
        const KRect box = document->layoutRect();
        float dx = 0, dy = 0;
        NVGPainter::alignmentOffset(alignment, box.width(), box.height(), &dx, &dy);
        p.drawDocument(*document, x + dx, y + dy);
    };
    for (size_t i = 0; i < m_rows.size() && i + 1 < tops.size(); ++i) {
        const Row& row = m_rows[i];
        if (row.hidden)
            continue;
        const float top = tops[i];
        if (row.separator) {
            p.beginPath();
            p.rect(1, top + 4, w - 2, 1);
            p.setFillColor(border);
            p.fill();
            continue;
        }
        const bool lit = int(i) == highlighted && row.enabled;
        if (lit) {
            p.beginPath();
            p.rect(1, top, w - 2, VazMenu::rowHeight);
            p.setFillColor(highlightColor);
            p.fill();
        }
        Color ink = lit ? Color(0xFFFFFFu) : text;
        if (!row.enabled)
            ink = ink.withAlphaF(0.4f);
        p.setFillColor(ink);
        p.setStrokeColor(ink);
        if (font) {
            const RowText& texts = rowText(i, font.get());
            drawAt(texts.titleDocument.get(), NVGPainter::Left | NVGPainter::VerticalCenter, VazMenu::checkColumn,
                top + VazMenu::rowHeight / 2);
            drawAt(texts.shortcutDocument.get(), NVGPainter::Right | NVGPainter::VerticalCenter, w - 10,
                top + VazMenu::rowHeight / 2);
        }
        if (row.checked)
            drawCheck(p, 2, top);
        if (row.submenu)
            drawChevron(p, w - 12, top);
    }
}

bool VazMenu::isTracking()
{
    return g_tracker != nullptr;
}

void VazMenu::setDark(bool dark)
{
    g_dark = dark;
}

bool VazMenu::isDark()
{
    return g_dark;
}
