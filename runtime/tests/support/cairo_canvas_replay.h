/*
 * Replays recorded canvas commands on a cairo context in a single pass. Each command is a code
 * word followed by its argument words; path commands extend cairo's current path and draws paint
 * it without consuming it. Fill and stroke colours live in a local stack, while widths, caps,
 * joins and transforms live in cairo's own state, so Push and Pop must move both together. The
 * caller's context keeps whatever path and state the last command leaves.
 */
#pragma once

// A script canvas's recording executed by cairo, as the oracle of its replay
// on the vector painter: the same paths (rectangles, rounded rectangles and
// circles with the painter's own points and orientation), the same state
// stack of colours, widths, caps, joins and transforms, and the painter's
// rule that a draw owns its path (a second draw without new commands reuses
// it, a new command after a draw starts a fresh path). Text is skipped.

#include "core/color/color.h"
#include "vm/types/canvas_painter_value.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace KivoTest {

inline void cairoReplay(cairo_t* cr, const Ruda::VM::CanvasRecording& recording)
{
    using R = Ruda::VM::CanvasRecording;
    struct Paints {
        Color fill;
        Color stroke;
    };
    // The bottom entry holds the initial colours and is never popped, so back() is valid
    // throughout.
    std::vector<Paints> stack(1);
    const std::vector<uint64_t>& c = recording.commands;
    auto fl = [&](size_t i) { return double(R::floatOf(c[i])); };
    auto source = [&](Color colour) {
        const Color resolved(colour.resolved());
        cairo_set_source_rgba(cr, resolved.redF(), resolved.greenF(), resolved.blueF(), resolved.alphaF());
    };
    // Whether the current path was taken by a draw since its last command.
    bool drawn = false;
    // Every command that adds to the path calls this first. The old path is dropped here and not
    // at the draw, so Fill followed by Stroke paints the same shape. State commands do not call it
    // and leave the path alone.
    auto building = [&] {
        if (drawn)
            cairo_new_path(cr);
        drawn = false;
    };
    auto draw = [&](bool stroke, Color colour) {
        source(colour);
        if (stroke)
            cairo_stroke_preserve(cr);
        else
            cairo_fill_preserve(cr);
        drawn = true;
    };
    // Set explicitly because the context may arrive with other values; cairo's own default width,
    // for one, is 2.
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Control point distance, as a share of the radius, at which a cubic curve approximates a
    // quarter circle.
    const double kappa = 0.5522848;
    size_t i = 0;
    while (i < c.size()) {
        const auto code = uint32_t(c[i]);
        const int count = R::argumentCount(code);
        // A negative count or arguments running past the end stop the replay, since the start of
        // the next command could no longer be found.
        if (count < 0 || i + 1 + size_t(count) > c.size())
            break;
        const size_t a = i + 1;
        // Moved on before the switch, so a code without a case still has its arguments skipped.
        i = a + size_t(count);
        switch (code) {
        case R::BeginPath:
            cairo_new_path(cr);
            drawn = false;
            break;
        case R::Translate:
            cairo_translate(cr, fl(a), fl(a + 1));
            break;
        case R::Rotate:
            cairo_rotate(cr, fl(a) * M_PI / 180);
            break;
        case R::MoveTo:
            building();
            cairo_move_to(cr, fl(a), fl(a + 1));
            break;
        case R::LineTo:
            building();
            cairo_line_to(cr, fl(a), fl(a + 1));
            break;
        case R::BezierTo:
            building();
            cairo_curve_to(cr, fl(a), fl(a + 1), fl(a + 2), fl(a + 3), fl(a + 4), fl(a + 5));
            break;
        case R::ClosePath:
            building();
            cairo_close_path(cr);
            break;
        case R::Fill:
            draw(false, stack.back().fill);
            break;
        // The colour comes with the command and leaves the stored fill colour as it was.
        case R::FillColor:
            draw(false, Color(c[a]));
            break;
        case R::Stroke:
            draw(true, stack.back().stroke);
            break;
        case R::StrokeColor:
            draw(true, Color(c[a]));
            break;
        case R::Rect: {
            building();
            const double x = fl(a), y = fl(a + 1), w = fl(a + 2), h = fl(a + 3);
            // Runs down the left edge first. Under the winding rule the direction decides whether
            // overlapping shapes add up or cancel out, so it has to stay the same as in the other
            // closed shapes.
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x, y + h);
            cairo_line_to(cr, x + w, y + h);
            cairo_line_to(cr, x + w, y);
            cairo_close_path(cr);
            break;
        }
        case R::RoundRect: {
            building();
            const double x = fl(a), y = fl(a + 1), w = fl(a + 2), h = fl(a + 3), r = fl(a + 4);
            if (r < 0.1) {
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x, y + h);
                cairo_line_to(cr, x + w, y + h);
                cairo_line_to(cr, x + w, y);
                cairo_close_path(cr);
                break;
            }
            // The radius is limited to half of each side and takes that side's sign, so negative
            // sizes still curve inwards: w = -40 with r = 30 gives rx = -20.
            const double rx = std::copysign(std::fmin(r, std::fabs(w) * 0.5), w);
            const double ry = std::copysign(std::fmin(r, std::fabs(h) * 0.5), h);
            // Here control points are measured from the corner, not from the arc's centre, hence
            // the complement of kappa.
            const double k = 1 - kappa;
            cairo_move_to(cr, x, y + ry);
            cairo_line_to(cr, x, y + h - ry);
            cairo_curve_to(cr, x, y + h - ry * k, x + rx * k, y + h, x + rx, y + h);
            cairo_line_to(cr, x + w - rx, y + h);
            cairo_curve_to(cr, x + w - rx * k, y + h, x + w, y + h - ry * k, x + w, y + h - ry);
            cairo_line_to(cr, x + w, y + ry);
            cairo_curve_to(cr, x + w, y + ry * k, x + w - rx * k, y, x + w - rx, y);
            cairo_line_to(cr, x + rx, y);
            cairo_curve_to(cr, x + rx * k, y, x, y + ry * k, x, y + ry);
            cairo_close_path(cr);
            break;
        }
        case R::Circle: {
            building();
            const double cx = fl(a), cy = fl(a + 1), r = fl(a + 2), k = r * kappa;
            cairo_move_to(cr, cx - r, cy);
            cairo_curve_to(cr, cx - r, cy + k, cx - k, cy + r, cx, cy + r);
            cairo_curve_to(cr, cx + k, cy + r, cx + r, cy + k, cx + r, cy);
            cairo_curve_to(cr, cx + r, cy - k, cx + k, cy - r, cx, cy - r);
            cairo_curve_to(cr, cx - k, cy - r, cx - r, cy - k, cx - r, cy);
            cairo_close_path(cr);
            break;
        }
        case R::Arc: {
            building();
            // Degrees; direction 2 sweeps toward increasing angles.
            const double a0 = fl(a + 3) * M_PI / 180, a1 = fl(a + 4) * M_PI / 180;
            // With a current point, cairo first joins it to the arc's start by a line. Any
            // direction other than 2 sweeps toward decreasing angles.
            if (R::intOf(c[a + 5]) == 2)
                cairo_arc(cr, fl(a), fl(a + 1), fl(a + 2), a0, a1);
            else
                cairo_arc_negative(cr, fl(a), fl(a + 1), fl(a + 2), a0, a1);
            break;
        }
        case R::SetFillColor:
            stack.back().fill = Color(c[a]);
            break;
        case R::SetStrokeColor:
            stack.back().stroke = Color(c[a]);
            break;
        case R::SetLineWidth:
            cairo_set_line_width(cr, fl(a));
            break;
        case R::SetLineCap: {
            const int32_t cap = R::intOf(c[a]);
            cairo_set_line_cap(cr,
                cap == 1       ? CAIRO_LINE_CAP_ROUND
                    : cap == 2 ? CAIRO_LINE_CAP_SQUARE
                               : CAIRO_LINE_CAP_BUTT);
            break;
        }
        case R::SetLineJoin: {
            const int32_t join = R::intOf(c[a]);
            cairo_set_line_join(cr,
                join == 1       ? CAIRO_LINE_JOIN_ROUND
                    : join == 3 ? CAIRO_LINE_JOIN_BEVEL
                                : CAIRO_LINE_JOIN_MITER);
            break;
        }
        case R::Push:
            // Neither side's saved state holds the path.
            cairo_save(cr);
            stack.push_back(stack.back());
            break;
        case R::Pop:
            // A Pop without a Push is ignored; an unmatched cairo_restore would put the context
            // into an error state and stop all later drawing.
            if (stack.size() > 1) {
                cairo_restore(cr);
                stack.pop_back();
            }
            break;
        default:
            break;
        }
    }
}

} // namespace KivoTest
