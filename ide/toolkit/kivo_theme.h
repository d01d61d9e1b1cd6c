#pragma once

// The environment's colour theme: whether it shows its light or its dark
// appearance, the table of dark colours (ThemeColors, which the script VM
// reads) and the fade between the two on the canvas's frame clock. Main
// thread only; the one instance lives until the process ends.

#include "core/color/color.h"
#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "vm/interpreter/canvas_hooks.h"

#include <cstdint>

class Canvas;
namespace FS {
class Drive;
}

class KivoTheme : public ParentChild {
public:
    // After every change of what color answers: each fade step, each load,
    // an immediate switch to light.
    delegate<void()> changed;
    // Once per setDark that changed the mode (not with a custom theme file).
    delegate<void()> darkChanged;

    static KivoTheme* instance();
    // The instance when it exists, else null.
    static KivoTheme* existing();

    // A theme file given at start-up, before the instance exists: its colours
    // show fully (mix 1) and every change of the file reloads them.
    static void setCustomThemePath(const KString& path);
    static KString customThemePath();

    // Where the built-in dark theme ("darkTheme.json" in the resources' lab
    // folder) is; the shell fills the hook at start. Without it a switch to
    // dark logs one line and loads an empty table.
    using DarkThemeFileHook = FS::Path (*)();
    static void setDarkThemeFileHook(DarkThemeFileHook hook);

    bool isDark() const { return m_dark; }
    static float darkModeMix();
    void setDark(bool dark, bool animated);
    bool isAnimating() const { return m_animating; }

    // The light value at mix 0, with an empty table or for a name the table
    // lacks (matched exactly); else the light value mixed toward the dark one.
    static Color color(const KString& name, Color light);
    static Color background();
    static Color headerBackground();
    static Color helpTextLinkBlue();

    // Reads a theme file into the colour table: a JSON object of colour
    // names and colour texts; the first of a name wins, values that are no
    // colour are skipped. A missing file, one over 1 MiB, a folder or text
    // that is no object gives an empty table (the last three logged once per
    // file). Then the bindings are notified and theme's changed is emitted.
    static void loadColors(FS::Drive* drive, const KString& path, KivoTheme* theme);
    static constexpr uint32_t MaxFileBytes = 1u << 20;

    // Tests: drops the instance (its watch and fade), the custom path, the
    // table and the mix, as at process start.
    static void resetForTests();

private:
    KivoTheme();
    ~KivoTheme() override;
    void startFade();
    void stopFade();
    void step(double elapsedMs);
    void loadDarkTheme();
    static Ruda::VM::FrameResult frame(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);

    bool m_dark = false;
    bool m_animating = false;
    bool m_firstTick = false;
    int32_t m_lastTickTime = 0;
    uint64_t m_watch = 0;
    Canvas* m_fadeCanvas = nullptr;
};
