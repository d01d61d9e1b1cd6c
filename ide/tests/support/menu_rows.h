#pragma once

// A menu's shown rows as one line for comparisons, and an action by title.

#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"

#include <string>

namespace IdeTest {

// "," between entries, "|" for a separator, "(off)" after a disabled entry,
// and a submenu as its title followed by its rows in brackets; hidden
// actions are left out.
inline std::string menuTitles(VazMenu* menu)
{
    std::string out;
    for (const VazMenu::Row& row : menu->rows()) {
        if (row.separator) {
            out += "|";
            continue;
        }
        const std::string gap = out.empty() || out.back() == '|' ? "" : ",";
        if (row.submenu) {
            out += gap + row.submenu->title().toStdString() + (row.submenu->isEnabled() ? "" : "(off)") + "[" +
                menuTitles(row.submenu) + "]";
        } else if (row.action && !row.action->isHidden()) {
            out += gap + row.action->title().toStdString() + (row.action->isEnabled() ? "" : "(off)");
        }
    }
    return out;
}

// The first action of the menu's own rows with that title, or null.
inline VazAction* actionTitled(VazMenu* menu, const std::string& title)
{
    for (const VazMenu::Row& row : menu->rows())
        if (row.action && row.action->title().toStdString() == title)
            return row.action;
    return nullptr;
}

} // namespace IdeTest
