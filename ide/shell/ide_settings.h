#pragma once

// The environment's persisted layout, appearance and editor font: their
// preference keys, defaults and checks. A stored value of the wrong kind, a
// width or height that is NaN, negative or over 4096, a font size outside 8
// to 64, or a font name that is empty or over 256 bytes is replaced by its
// default, with one line naming the key.

#include "core/string/kstring.h"

#include <vector>

// The code editor's font record.
struct EditorFont {
    KString name = KString::fromLiteral("Source Code Pro Medium");
    int size = 16;
    bool operator==(const EditorFont& other) const { return name == other.name && size == other.size; }
};

struct IdeLayout {
    float leftPanelWidth = 250;
    float rightPanelWidth = 250;
    float consoleHeight = 240;
    float customPanelHeight = 240;
    float toolboxPanelHeight = 240;
    bool toolboxCollapsed = false;
    bool collapsibleSidePanels = false;
    bool leftPanelPinned = false;
    bool rightPanelPinned = false;
};

struct IdeSettings {
    IdeLayout layout;
    EditorFont font;
    bool dark = false;
    bool systemDark = false;
    bool simulatorOnTop = true;
};

namespace IdeSettingsStore {

constexpr float maxPanelSize = 4096;
constexpr int minFontSize = 8;
constexpr int maxFontSize = 64;
constexpr int maxFontNameBytes = 256;

// Reads every setting; each replaced value adds its line to complaints (and
// to the debug log).
IdeSettings read(std::vector<KString>* complaints = nullptr);
void writeLayout(const IdeLayout& layout);
void writeFont(const EditorFont& font);
void writeDark(bool dark, bool systemDark);

// The theme at start: when the system's appearance changed while the
// environment was not running (the stored system state differs from now),
// the environment follows the system and stores both anew; otherwise the
// stored theme stays.
struct DarkStart {
    bool dark = false;
    bool store = false;
};
DarkStart darkAtStart(bool storedDark, bool storedSystemDark, bool systemDark);

} // namespace IdeSettingsStore
