/*
 * Keeps one process-wide table of draw routines, built on first use from placeholders that draw
 * nothing and log once each. Installing overwrites just the entries that are given, so partial
 * installs add up and an entry is never null once the table exists. Readers get a reference to
 * that same table and see later installs through it.
 */
#include "runtime/paint/canvas_draw_callbacks.h"

#include "core/log/kdebug.h"

namespace {

// The stand-in of one routine: draws nothing, says so once.
template <int Index>
void missingRoutine(GLStateCache*, const ItemPaintData&, void*)
{
    // The order must match the indices in makeMissing(): missingRoutine<6> reports itself as
    // vertexColorMesh, and a name moved here alone would blame the wrong routine.
    static constexpr const char* names[] = {"antialiasedRect", "aliasedRect", "noOverlapBegin", "noOverlapEndFirst",
        "noOverlapEndQuad", "noOverlapEndLast", "vertexColorMesh", "sprite", "textGlyphs"};
    // Each instantiation has its own flag, so one missing routine does not silence the others.
    static bool logged = false;
    if (!logged) {
        logged = true;
        KDebug() << "Canvas: no GL routine installed for " << names[Index] << "; its operations draw nothing\n";
    }
}

CanvasDrawCallbacks makeMissing()
{
    CanvasDrawCallbacks table;
    table.antialiasedRect = &missingRoutine<0>;
    table.aliasedRect = &missingRoutine<1>;
    table.noOverlapBegin = &missingRoutine<2>;
    table.noOverlapEndFirst = &missingRoutine<3>;
    table.noOverlapEndQuad = &missingRoutine<4>;
    table.noOverlapEndLast = &missingRoutine<5>;
    table.vertexColorMesh = &missingRoutine<6>;
    table.sprite = &missingRoutine<7>;
    table.textGlyphs = &missingRoutine<8>;
    return table;
}

CanvasDrawCallbacks& table()
{
    static CanvasDrawCallbacks callbacks = makeMissing();
    return callbacks;
}

void keep(PaintDrawCallback& entry, PaintDrawCallback given)
{
    if (given)
        entry = given;
}

} // namespace

const CanvasDrawCallbacks& CanvasDrawCallbacks::current()
{
    return table();
}

void CanvasDrawCallbacks::install(const CanvasDrawCallbacks& given)
{
    CanvasDrawCallbacks& t = table();
    keep(t.antialiasedRect, given.antialiasedRect);
    keep(t.aliasedRect, given.aliasedRect);
    keep(t.noOverlapBegin, given.noOverlapBegin);
    keep(t.noOverlapEndFirst, given.noOverlapEndFirst);
    keep(t.noOverlapEndQuad, given.noOverlapEndQuad);
    keep(t.noOverlapEndLast, given.noOverlapEndLast);
    keep(t.sprite, given.sprite);
    keep(t.textGlyphs, given.textGlyphs);
    keep(t.vertexColorMesh, given.vertexColorMesh);
}
