#pragma once

// Menus drawn by the toolkit. An open menu is an override-redirect window
// showing one vector-drawn item: rows 22 points high (separators 9), an
// 18-point check column, the title, the shortcut right-aligned, chevrons for
// submenus, disabled rows at 40 % alpha, the highlighted row in #2196F3.
// popup runs a nested run of the main loop, with the pointer and keyboard
// grabbed, until the menu closes.

#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/string/kstring.h"
#include "ide/toolkit/vaz_shortcut.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class NVGPainter;
class TextFont;
class VazAction;
class VazWindow;

class VazMenu : public ParentChild, public DelegateReceiver {
public:
    explicit VazMenu(const KString& title = KString(), ParentChild* parent = nullptr);
    ~VazMenu() override;

    KString title() const { return m_title; }
    // Also the title of the parent's row for this submenu.
    void setTitle(const KString& title);
    // A submenu's row in its parent follows these (a menu without a parent
    // only keeps them); both true and false at start.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // The menu this one is a submenu of (addMenu), else null.
    VazMenu* parentMenu() const { return m_parentMenu; }
    // The open menu is at least this wide (points; 0 at start).
    float minimumWidth() const { return m_minimumWidth; }
    void setMinimumWidth(float width) { m_minimumWidth = width; }

    // A new action owned by the menu, as its last row.
    VazAction* addAction(const KString& title, const VazShortcut& shortcut = VazShortcut());
    // Adds a row for an action owned elsewhere.
    void addAction(VazAction* action);
    void removeAction(VazAction* action);
    void addSeparator();
    // A new submenu owned by the menu, as its last row.
    VazMenu* addMenu(const KString& title);
    // Deletes the actions and submenus the menu owns and drops every other
    // row (separators and rows of actions owned elsewhere): the next row
    // goes first again.
    void clear();
    // Emitted as the menu opens, before its rows are validated.
    delegate<void(VazMenu*)> aboutToShow;
    // Emitted as an open level of the menu closed.
    delegate<void(VazMenu*)> aboutToHide;
    // Emitted as the highlight moves to another row of the open menu: the
    // row's action, or null for a submenu's row or when no row is lit.
    delegate<void(VazAction*)> highlighted;

    struct Row {
        VazAction* action = nullptr;
        VazMenu* submenu = nullptr;
        bool separator = false;
        // The action's state as the last sync or validation left it.
        KString title;
        VazShortcut shortcut;
        bool enabled = true;
        bool hidden = false;
        bool checked = false;
    };
    const std::vector<Row>& rows() const { return m_rows; }

    // Opens the menu at a point of the window's content (points from the top
    // left) and returns when it closed: the positioned action's row (else the
    // menu's first row) has its top-left corner at the point, kept on the
    // screen. True when a row was chosen (its action was triggered first).
    bool popup(VazWindow* window, float x, float y, VazAction* positioned = nullptr);
    // Opens the menu at a point of the screen (X11 pixels, top left); the
    // menu bar opens its menus so.
    bool popupAtScreen(int x, int y, VazAction* positioned = nullptr);
    // The menu bar's popup: highlightFirst highlights the first enabled row;
    // titleAt names the bar title under a screen point (-1 for none). Answers
    // the title the pointer or Left and Right moved to, or -1 when the menu
    // closed for good (chosen tells whether a row was chosen).
    int popupFromBar(int x, int y, bool highlightFirst, std::function<int(int, int)> titleAt, int title, int titles,
        bool* chosen = nullptr);
    // Closes every open menu (popup returns).
    static void closeAll();
    // The rows' tops (points; the last entry is the height) and the width of
    // the open menu, and its drawing (highlighted: a row index or -1).
    struct PaintLayout {
        std::vector<float> tops;
        float width = 0;
    };
    PaintLayout paintLayout() const;
    void paint(NVGPainter& painter, const PaintLayout& layout, int highlighted) const;
    // The X windows of the open menus, outermost first.
    static std::vector<uint32_t> openWindows();
    // Whether a menu is open now.
    static bool isTracking();

    // The process-wide menus: the main menu (its submenus are the menu bar's
    // titles after the application menu) and the application menu ("Kivo").
    static VazMenu* mainMenu();
    static VazMenu* applicationMenu();
    // A new menu of the menu bar.
    static VazMenu* addMainMenu(const KString& title);
    // The application menu's own rows, after those added to it: "Hide Kivo"
    // (Command+H: every window of ours iconified) and "Quit Kivo" (Command+Q:
    // the application quits). Once; the application object calls it.
    static void buildApplicationMenu();
    // The name the application menu and its Hide and Quit rows carry:
    // "Kivo", or an exported application's own name.
    static void setApplicationName(const KString& name);

    // Light or dark rows for every menu.
    static void setDark(bool dark);
    static bool isDark();

    // The shortcut as a menu row shows it: "Ctrl+Shift+S" (Command is
    // "Ctrl", Option "Alt"; a Control beside Command is "Ctrl" and Command
    // "Super").
    static KString shortcutText(const VazShortcut& shortcut);

    // From the action layer: its state changed; it is going away.
    void syncRow(VazAction* action);
    void actionDestroyed(VazAction* action);
    // An action is being destroyed: an open menu that chose it triggers
    // nothing (its menu may be gone already).
    static void forgetChosen(VazAction* action);

    // The text widths are measured once per row set; drawing in tests.
    static constexpr float rowHeight = 22;
    static constexpr float separatorHeight = 9;
    static constexpr float checkColumn = 18;

private:
    void insertRow(const Row& row);
    void removeRows(const std::function<bool(const Row&)>& which);
    // A submenu's title or state changed: its row follows.
    void submenuChanged(VazMenu* submenu);
    // Open levels of the menu: rows changed (laid out again) or only their look.
    void rowsChanged(bool relayout);
    // The rows' laid-out texts, kept between frames: each entry is laid out
    // again only when its row's title or shortcut, or the painter's font,
    // differs from what it was made from.
    struct RowText;
    const RowText& rowText(size_t index, const TextFont* font) const;
    mutable std::vector<std::unique_ptr<RowText>> m_texts;
    KString m_title;
    VazMenu* m_parentMenu = nullptr;
    bool m_enabled = true;
    bool m_hidden = false;
    float m_minimumWidth = 0;
    std::vector<Row> m_rows;
    // Rows added through this interface go before the application menu's
    // own rows (those come after this index).
    size_t m_insertAt = 0;
    bool m_fixedTail = false;
};
