/*
 * Moves the environment's layout, theme and editor font between KSettings and plain structs. read
 * starts from a default IdeSettings and overwrites a field when its stored value passes that
 * field's check, so a bad preference costs that one field alone. The write functions store what
 * they are given without checking it; the checks come at the next read. darkAtStart touches no
 * settings: it decides from three flags, and its caller stores the outcome.
 */
#include "ide/shell/ide_settings.h"

#include "core/log/kdebug.h"
#include "core/settings/ksettings.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

// One read's settings handle and its optional list of complaints. size and flag leave their target
// untouched when the key is absent or its value is refused, so the target must already hold the
// default.
struct Reader {
    KSettings settings;
    std::vector<KString>* complaints;

    void complain(const char* key, const KString& why)
    {
        const KString line = KString::fromLiteral("Preferences: \"") + KString::fromCString(key) +
            KString::fromLiteral("\" ") + why + KString::fromLiteral("; the default is used");
        KDebug::error(line.toUtf8().toStdString().c_str());
        if (complaints)
            complaints->push_back(line);
    }

    void size(const char* key, float& value)
    {
        if (!settings.contains(key))
            return;
        // NaN stands for a value that does not read as a number. It would pass both range
        // comparisons unnoticed, hence the test of its own. 0 and 4096 are accepted; -1, 4096.5
        // and infinity are refused.
        const double stored = settings.doubleValue(key, std::numeric_limits<double>::quiet_NaN());
        if (std::isnan(stored) || stored < 0 || stored > IdeSettingsStore::maxPanelSize) {
            complain(key, KString::fromLiteral("is not a size from 0 to 4096"));
            return;
        }
        value = float(stored);
    }

    // Reads the key twice with opposite defaults: a value that is not a bool comes back as each
    // default in turn, so the two answers differ and it is refused.
    void flag(const char* key, bool& value)
    {
        if (!settings.contains(key))
            return;
        // A stored bool answers the same whatever the default.
        const bool whenFalse = settings.boolValue(key, false);
        if (whenFalse != settings.boolValue(key, true)) {
            complain(key, KString::fromLiteral("is not a bool"));
            return;
        }
        value = whenFalse;
    }
};

} // namespace

namespace IdeSettingsStore {

IdeSettings read(std::vector<KString>* complaints)
{
    IdeSettings result;
    Reader reader{KSettings(), complaints};
    if (reader.settings.contains("editor/fontname")) {
        const KString name = reader.settings.stringValue("editor/fontname", KString());
        // The limit counts UTF-8 bytes, not characters: 200 letters of two bytes each make 400 and
        // are refused. A name of spaces alone counts as empty.
        const int bytes = int(name.toUtf8().toStdString().size());
        if (name.trimmed().isEmpty() || bytes > maxFontNameBytes)
            reader.complain("editor/fontname", KString::fromLiteral("is not a font name of 1 to 256 bytes"));
        else
            result.font.name = name;
    }
    if (reader.settings.contains("editor/fontsize")) {
        // A value that does not read as an int becomes INT_MIN, which fails the range check below
        // like a size of 7 would.
        const int size = reader.settings.intValue("editor/fontsize", INT_MIN);
        if (size < minFontSize || size > maxFontSize)
            reader.complain("editor/fontsize", KString::fromLiteral("is not a font size from 8 to 64"));
        else
            result.font.size = size;
    }
    reader.flag("editor/systemdark", result.systemDark);
    reader.flag("editor/dark", result.dark);
    reader.size("ide/leftPanelWidth", result.layout.leftPanelWidth);
    reader.size("ide/rightPanelWidth", result.layout.rightPanelWidth);
    reader.size("ide/consoleHeight", result.layout.consoleHeight);
    reader.size("ide/customPanelHeight", result.layout.customPanelHeight);
    reader.size("ide/toolboxPanelHeight", result.layout.toolboxPanelHeight);
    reader.flag("ide/toolboxCollapsed", result.layout.toolboxCollapsed);
    reader.flag("ide/collapsibleSidePanels", result.layout.collapsibleSidePanels);
    reader.flag("ide/leftPanelPinned", result.layout.leftPanelPinned);
    reader.flag("ide/rightPanelPinned", result.layout.rightPanelPinned);
    reader.flag("simulation/ontop", result.simulatorOnTop);
    return result;
}

// The keys must stay the same as those in read. One handle writes the whole layout, including
// values that did not change.
void writeLayout(const IdeLayout& layout)
{
    KSettings settings;
    settings.setDouble("ide/leftPanelWidth", layout.leftPanelWidth);
    settings.setDouble("ide/rightPanelWidth", layout.rightPanelWidth);
    settings.setDouble("ide/consoleHeight", layout.consoleHeight);
    settings.setDouble("ide/customPanelHeight", layout.customPanelHeight);
    settings.setDouble("ide/toolboxPanelHeight", layout.toolboxPanelHeight);
    settings.setBool("ide/toolboxCollapsed", layout.toolboxCollapsed);
    settings.setBool("ide/collapsibleSidePanels", layout.collapsibleSidePanels);
    settings.setBool("ide/leftPanelPinned", layout.leftPanelPinned);
    settings.setBool("ide/rightPanelPinned", layout.rightPanelPinned);
}

void writeFont(const EditorFont& font)
{
    KSettings settings;
    settings.setString("editor/fontname", font.name);
    settings.setInt("editor/fontsize", font.size);
}

void writeDark(bool dark, bool systemDark)
{
    KSettings settings;
    settings.setBool("editor/dark", dark);
    settings.setBool("editor/systemdark", systemDark);
}

// Example: dark was stored while the system was light. If the system is still light, the answer is
// {true, false} and the choice stays; if the system is now dark, it is {true, true}, and the new
// pair has to be stored or the next start would see the same difference again.
DarkStart darkAtStart(bool storedDark, bool storedSystemDark, bool systemDark)
{
    if (storedSystemDark != systemDark)
        return {systemDark, true};
    return {storedDark, false};
}

} // namespace IdeSettingsStore
