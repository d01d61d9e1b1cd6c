#pragma once

// The environment's main menu: the application menu's own entries, File,
// Edit, View (with its Font submenu), the hidden Internal menu with the debug
// switches, Preview (with its Language submenu), Window and Help (with its
// hidden Cheats submenu), plus the shortcut actions that sit in no menu.
// Entries whose part of the environment this build does not hold (the deploy
// panel, the quick switcher, the find panel, the build manager) stay
// disabled; the others act on the controller.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"
#include "ide/shell/ide_settings.h"

#include <cstdint>
#include <string>
#include <vector>

class KivoIDE;
class VazAction;
class VazMenu;

class KivoIdeMenus : public DelegateReceiver {
public:
    explicit KivoIdeMenus(KivoIDE* ide);
    ~KivoIdeMenus();
    KivoIdeMenus(const KivoIdeMenus&) = delete;
    KivoIdeMenus& operator=(const KivoIdeMenus&) = delete;

    // Builds every menu and restores the switches from the preferences.
    void build();
    // The entries that follow the current project.
    void projectChanged();
    // The theme's, layout's and simulator's checks at start.
    void setDarkChecked(bool dark);
    void setCollapseChecked(bool collapse);
    void setSimulatorOnTop(bool onTop);

    // Each menu of the bar as it would open now: every row validated, one
    // line per row, submenus indented below their row ("title [shortcut]"
    // followed by " disabled", " checked", " hidden" when so; "-" for a
    // separator). The Font, Open Recent and Language submenus are listed
    // without their rows, which depend on the machine and the project.
    std::string walk();

    // The Help menu shows its Cheats submenu when it opens with this true
    // (the Alt key held); tests and the walk set it.
    void setOptionHeld(bool held) { m_optionHeld = held; }

    // The Font menu's entries: the installed fixed-pitch faces.
    static std::vector<std::string> fontNames();
    // The Cheats menu's clipboard text.
    static KString cheatsTestText();
    // The preference key of a debug switch's bit ("internal/..."), empty for
    // an unassigned bit.
    static std::string debugSwitchKey(int bit);

    // What the debug switches drive in the environment itself: the canvas
    // roots' drawing options, the high-resolution cursors, the minimum
    // window size, the preview settings, the focus display, the memory
    // report, the root's warnings, the demo clock, the text cursor and the
    // log file.
    void applyDebugFlags();

private:
    void buildFile();
    void buildEdit();
    void buildView();
    void buildInternal();
    void buildPreview();
    void buildWindow();
    void buildHelp();
    void buildFontMenu(VazMenu* menu);
    // Shows a font in the editor without storing it (when it differs).
    void preview(const EditorFont& font);
    void fillLanguageMenu(VazMenu* menu);
    void setupCheatsMenu(VazMenu* menu);
    void editTriggered(VazAction* action);
    void editValidate(VazAction* action);
    void walkMenu(VazMenu* menu, int depth, std::string& out);

    KivoIDE* m_ide;
    bool m_optionHeld = false;
    bool m_fontMenuBuilt = false;
    bool m_cheatsBuilt = false;
    EditorFont m_savedFont;
    std::vector<VazAction*> m_fontActions;
    std::vector<VazAction*> m_editActions;
    VazAction* m_closeProject = nullptr;
    VazAction* m_closeWindow = nullptr;
    VazAction* m_darkTheme = nullptr;
    VazAction* m_collapseSides = nullptr;
    VazAction* m_fullScreen = nullptr;
    VazAction* m_zoomIn = nullptr;
    VazAction* m_zoomOut = nullptr;
    VazAction* m_simulator = nullptr;
    VazAction* m_simulatorOnTop = nullptr;
    VazAction* m_allowIncompatible = nullptr;
    VazAction* m_previousProject = nullptr;
    VazAction* m_nextProject = nullptr;
    VazMenu* m_internal = nullptr;
    VazMenu* m_fontMenu = nullptr;
    VazMenu* m_recent = nullptr;
    VazMenu* m_language = nullptr;
    VazMenu* m_cheats = nullptr;
    VazMenu* m_help = nullptr;
    VazMenu* m_view = nullptr;
    // The one-second memory report's timer (0: off).
    uint64_t m_memoryTimer = 0;
};
