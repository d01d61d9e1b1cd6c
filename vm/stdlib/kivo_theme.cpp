/*
 * Keeps one colour table and one mixing fraction for the whole process, which colour lookups read.
 * Replacing the theme stores both before it notifies, so bindings that run again see the new
 * values.
 */
#include "vm/stdlib/kivo_theme.h"

#include "vm/stdlib/theme_handle.h"

#include <cmath>
#include <utility>

namespace {

struct Theme {
    std::map<KString, Color> colors;
    float fraction = 0;
};

Theme& theme()
{
    // Allocated once and not freed, so it remains usable while other statics are destroyed at
    // exit.
    static Theme* current = new Theme;
    return *current;
}

} // namespace

Color KivoTheme::dynamicColor(const KString& key, Color defaultColor)
{
    const Theme& t = theme();
    if (t.fraction == 0)
        return defaultColor;
    auto found = t.colors.find(key);
    if (found == t.colors.end())
        return defaultColor;
    return defaultColor.mix(found->second, t.fraction);
}

void KivoTheme::setTheme(std::map<KString, Color> colors, float fraction)
{
    theme().colors = std::move(colors);
    theme().fraction = fraction;
    ThemeHandle::notifyThemeChanged();
}

float KivoTheme::fraction()
{
    return theme().fraction;
}
