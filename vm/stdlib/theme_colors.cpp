/*
 * Blends the light colour a caller gives toward a dark one looked up by name. A single Theme for
 * the process holds the colour table, a flat probe index copied from it, and the mix. Replacing
 * the table rebuilds the index at once, so lookups find the two in step. The separate setters tell
 * no binding, so their caller has to notify afterwards.
 */
#include "vm/stdlib/theme_colors.h"

#include "vm/stdlib/theme_handle.h"

#include <utility>
#include <vector>

namespace {

// The table as every themed colour reads it on every fade step: open
// addressing over a power-of-two array, each slot keeping its name's hash,
// so that a lookup is one hash and, mostly, one comparison.
struct Slot {
    uint32_t hash = 0;
    bool used = false;
    KString name;
    Color color;
};

struct Theme {
    ThemeColors::Table colors;
    std::vector<Slot> slots;
    uint32_t mask = 0;
    float mix = 0;

    void index()
    {
        slots.clear();
        mask = 0;
        if (colors.empty())
            return;
        size_t size = 8;
        // Keeps at least half the slots free: 4 colours stay at 8 slots, 5 go to 16. A free slot
        // is what ends the probe in find for an absent name.
        while (size < colors.size() * 2)
            size *= 2;
        slots.assign(size, Slot());
        mask = uint32_t(size - 1);
        for (const auto& [name, color] : colors) {
            const uint32_t hash = name.hash();
            uint32_t at = hash & mask;
            // Linear probing that wraps: with mask 7, hash 15 starts at slot 7 and moves on to
            // slot 0.
            while (slots[at].used)
                at = (at + 1) & mask;
            slots[at] = Slot{hash, true, name, color};
        }
    }

    const Color* find(const KString& name) const
    {
        if (slots.empty())
            return nullptr;
        const uint32_t hash = name.hash();
        for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots[at];
            if (!slot.used)
                return nullptr;
            if (slot.hash == hash && slot.name == name)
                return &slot.color;
        }
    }
};

Theme& theme()
{
    // Never deleted, so colours can still be read while other statics are destroyed at exit.
    static Theme* current = new Theme;
    return *current;
}

} // namespace

Color ThemeColors::color(const KString& name, Color light)
{
    const Theme& t = theme();
    if (t.mix == 0 || t.colors.empty())
        return light;
    const Color* dark = t.find(name);
    return dark ? light.mix(*dark, t.mix) : light;
}

void ThemeColors::setTable(Table colors)
{
    theme().colors = std::move(colors);
    theme().index();
}

const ThemeColors::Table& ThemeColors::table()
{
    return theme().colors;
}

void ThemeColors::setMix(float mix)
{
    theme().mix = mix;
}

float ThemeColors::mix()
{
    return theme().mix;
}

void ThemeColors::notifyChanged()
{
    ThemeHandle::notifyThemeChanged();
}

void ThemeColors::setTheme(Table colors, float mix)
{
    // Notification comes last, so that re-evaluated bindings read both the new table and the new
    // mix.
    setTable(std::move(colors));
    setMix(mix);
    notifyChanged();
}
