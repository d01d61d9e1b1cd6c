// The adapter from FreeType glyph outlines to the platform path.
#include "core/vector_path/platform/path_builder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace {

// FreeType gives whole numbers of sixty-fourths, so 96 becomes 1.5.
constexpr double unit = 1.0 / 64;

struct Walk {
    KPathBuilder path;
    // True from the first move on. FreeType reports no end of a contour, so the next move, or the
    // end of the outline, has to close the one before.
    bool open = false;
};

int ftMoveTo(const FT_Vector* to, void* user)
{
    Walk* w = static_cast<Walk*>(user);
    if (w->open)
        w->path.close();
    w->path.moveTo(to->x * unit, to->y * unit);
    w->open = true;
    // A nonzero return would make FT_Outline_Decompose stop with an error.
    return 0;
}

int ftLineTo(const FT_Vector* to, void* user)
{
    static_cast<Walk*>(user)->path.lineTo(to->x * unit, to->y * unit);
    return 0;
}

int ftConicTo(const FT_Vector* c, const FT_Vector* to, void* user)
{
    static_cast<Walk*>(user)->path.quadTo(c->x * unit, c->y * unit, to->x * unit, to->y * unit);
    return 0;
}

int ftCubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    static_cast<Walk*>(user)->path.curveTo(
        c1->x * unit, c1->y * unit, c2->x * unit, c2->y * unit, to->x * unit, to->y * unit);
    return 0;
}

} // namespace

KPathBuilder KPathBuilder::fromFreeTypeOutline(const FT_Outline_* outline)
{
    Walk walk;
    if (!outline || outline->n_points <= 0)
        return walk.path;
    // The zeroed shift and delta hand coordinates to the callbacks unscaled and unmoved.
    FT_Outline_Funcs funcs{};
    funcs.move_to = ftMoveTo;
    funcs.line_to = ftLineTo;
    funcs.conic_to = ftConicTo;
    funcs.cubic_to = ftCubicTo;
    // On an error the contours already walked are dropped and an empty path is returned.
    if (FT_Outline_Decompose(const_cast<FT_Outline*>(outline), &funcs, &walk) != 0)
        return KPathBuilder();
    if (walk.open)
        walk.path.close();
    return walk.path;
}
