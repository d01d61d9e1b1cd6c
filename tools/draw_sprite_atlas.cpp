// Draws the canvas's built-in sprite atlas: 26 small images in one 1024 x 1024
// RGBA PNG at 2 pixels per point, each inside its pixel rectangle (the same
// rectangles as runtime/paint/sprite_atlas.cpp). Not run by the build: the
// PNG is checked in as runtime/paint/builtin_sprites.png after a person has
// looked at it.
//
//   g++ -std=c++20 -O2 tools/draw_sprite_atlas.cpp $(pkg-config --cflags --libs cairo) -o draw_sprite_atlas
//   ./draw_sprite_atlas runtime/paint/builtin_sprites.png

#include <cairo.h>

#include <cmath>
#include <cstdio>

namespace {

struct Box {
    double x0, y0, x1, y1;
    double w() const { return x1 - x0; }
    double h() const { return y1 - y0; }
    double cx() const { return (x0 + x1) / 2; }
    double cy() const { return (y0 + y1) / 2; }
};

void rgba(cairo_t* cr, unsigned rgb, double alpha = 1)
{
    cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void clipTo(cairo_t* cr, const Box& b)
{
    cairo_reset_clip(cr);
    cairo_rectangle(cr, b.x0, b.y0, b.w(), b.h());
    cairo_clip(cr);
}

const unsigned Blue = 0x007AFF;
const unsigned LightBlue = 0x5AC8FA;
const unsigned DarkGrey = 0x3A3A3C;
const unsigned Grey = 0x8E8E93;

void disc(cairo_t* cr, const Box& b, unsigned rgb, double inset = 0)
{
    cairo_arc(cr, b.cx(), b.cy(), std::fmin(b.w(), b.h()) / 2 - inset, 0, 2 * M_PI);
    rgba(cr, rgb);
    cairo_fill(cr);
}

void roundedSquare(cairo_t* cr, const Box& b, unsigned rgb)
{
    roundedRect(cr, b.x0 + 1, b.y0 + 1, b.w() - 2, b.h() - 2, 8);
    rgba(cr, rgb);
    cairo_fill(cr);
}

// A check-box cell (ids 16 to 25): a box face with an optional border, or a
// mark alone (a check or a minus) in an ink.
enum class Mark {
    None,
    Check,
    Minus
};
struct CheckCell {
    unsigned face; // 0: no box
    unsigned border; // 0: none
    Mark mark;
    unsigned ink;
};

void checkCell(cairo_t* cr, const Box& b, const CheckCell& c)
{
    const double x = b.x0, y = b.y0, s = b.w();
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (c.face) {
        roundedRect(cr, x + 2, y + 2, s - 4, s - 4, 5);
        rgba(cr, c.face);
        cairo_fill_preserve(cr);
        if (c.border) {
            rgba(cr, c.border);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        } else {
            cairo_new_path(cr);
        }
    }
    if (c.mark == Mark::None)
        return;
    rgba(cr, c.ink);
    cairo_set_line_width(cr, 3);
    if (c.mark == Mark::Check) {
        cairo_move_to(cr, x + s * 0.26, y + s * 0.52);
        cairo_line_to(cr, x + s * 0.43, y + s * 0.69);
        cairo_line_to(cr, x + s * 0.75, y + s * 0.32);
    } else {
        cairo_move_to(cr, x + s * 0.28, y + s * 0.5);
        cairo_line_to(cr, x + s * 0.72, y + s * 0.5);
    }
    cairo_stroke(cr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 1024);
    cairo_t* cr = cairo_create(surface);

    // 1: the cursor loupe's mask, a filled black disc.
    Box b{2, 2, 240, 240};
    clipTo(cr, b);
    disc(cr, b, 0x000000, 1);

    // 2: the cursor loupe's image, a faint ring with a light rim.
    b = {244, 2, 482, 240};
    clipTo(cr, b);
    cairo_arc(cr, b.cx(), b.cy(), b.w() / 2 - 4, 0, 2 * M_PI);
    rgba(cr, 0x000000, 0.25);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    cairo_arc(cr, b.cx(), b.cy(), b.w() / 2 - 8, 0, 2 * M_PI);
    rgba(cr, 0xFFFFFF, 0.6);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);

    // 3: the selection loupe's mask, a filled black rounded rectangle.
    b = {486, 2, 763, 112};
    clipTo(cr, b);
    roundedRect(cr, b.x0 + 1, b.y0 + 1, b.w() - 2, b.h() - 2, 24);
    rgba(cr, 0x000000);
    cairo_fill(cr);

    // 4: the selection loupe's image: a faint callout with a pointer below.
    b = {486, 116, 763, 226};
    clipTo(cr, b);
    {
        const double x = b.x0 + 3, y = b.y0 + 3, w = b.w() - 6, h = b.h() - 22, r = 22;
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_line_to(cr, b.cx() + 16, y + h);
        cairo_line_to(cr, b.cx(), b.y1 - 3);
        cairo_line_to(cr, b.cx() - 16, y + h);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        rgba(cr, 0xFFFFFF, 0.35);
        cairo_fill_preserve(cr);
        rgba(cr, 0x000000, 0.3);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    }

    // 5: a small blue dot with a white rim; 6: a blue disc.
    b = {767, 2, 789, 24};
    clipTo(cr, b);
    disc(cr, b, 0xFFFFFF, 1);
    disc(cr, b, Blue, 4);
    b = {793, 2, 837, 46};
    clipTo(cr, b);
    disc(cr, b, Blue, 1);

    // 7: a blue map pin: a round head over a point.
    b = {793, 50, 833, 98};
    clipTo(cr, b);
    {
        const double cx = b.cx(), cy = b.y0 + 18, r = 16;
        cairo_move_to(cr, cx, b.y1 - 2);
        cairo_arc(cr, cx, cy, r, M_PI * 0.8, M_PI * 2.2);
        cairo_close_path(cr);
        rgba(cr, Blue);
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 6, 0, 2 * M_PI);
        rgba(cr, 0xFFFFFF);
        cairo_fill(cr);
    }

    // 8: the map attribution wordmark.
    b = {841, 2, 963, 40};
    clipTo(cr, b);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 26);
    {
        cairo_text_extents_t e;
        cairo_text_extents(cr, "Kivo Maps", &e);
        const double scale = std::fmin(1.0, (b.w() - 6) / e.width);
        cairo_save(cr);
        cairo_translate(cr, b.cx() - e.width * scale / 2 - e.x_bearing * scale, b.cy() + 9 * scale);
        cairo_scale(cr, scale, scale);
        cairo_move_to(cr, 0, 0);
        cairo_text_path(cr, "Kivo Maps");
        cairo_restore(cr);
        rgba(cr, 0x1C1C1E, 0.8);
        cairo_fill(cr);
    }

    // 9: a magnifier glyph.
    b = {967, 2, 993, 28};
    clipTo(cr, b);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, b.x0 + 11, b.y0 + 11, 7, 0, 2 * M_PI);
    rgba(cr, Grey);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_move_to(cr, b.x0 + 16, b.y0 + 16);
    cairo_line_to(cr, b.x1 - 3, b.y1 - 3);
    cairo_stroke(cr);

    // 10: a white knob with a soft shadow.
    b = {837, 50, 923, 136};
    clipTo(cr, b);
    {
        cairo_pattern_t* shadow = cairo_pattern_create_radial(b.cx(), b.cy() + 3, 30, b.cx(), b.cy() + 3, 43);
        cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.3);
        cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
        cairo_set_source(cr, shadow);
        cairo_paint(cr);
        cairo_pattern_destroy(shadow);
        cairo_arc(cr, b.cx(), b.cy(), 31, 0, 2 * M_PI);
        rgba(cr, 0xFFFFFF);
        cairo_fill_preserve(cr);
        rgba(cr, 0x000000, 0.08);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }

    // 11: a one-pixel-high ramp from transparent to white and back.
    b = {486, 230, 742, 231};
    clipTo(cr, b);
    {
        cairo_pattern_t* ramp = cairo_pattern_create_linear(b.x0, 0, b.x1, 0);
        cairo_pattern_add_color_stop_rgba(ramp, 0, 1, 1, 1, 0);
        cairo_pattern_add_color_stop_rgba(ramp, 0.5, 1, 1, 1, 1);
        cairo_pattern_add_color_stop_rgba(ramp, 1, 1, 1, 1, 0);
        cairo_set_source(cr, ramp);
        cairo_paint(cr);
        cairo_pattern_destroy(ramp);
    }

    // 12 to 15: rounded squares.
    const Box squares[4] = {{793, 102, 829, 138}, {793, 142, 829, 178}, {793, 182, 829, 218}, {927, 50, 963, 86}};
    const unsigned squareColors[4] = {Blue, LightBlue, DarkGrey, Grey};
    for (int i = 0; i < 4; ++i) {
        clipTo(cr, squares[i]);
        roundedSquare(cr, squares[i], squareColors[i]);
    }

    // 16 to 25, the check box's: the dark appearance's marks for a mixed and
    // a checked box (16, 17); the light appearance's boxes filled, filled and
    // pressed, outlined, outlined and pressed (18 to 21); its marks for a
    // mixed box in a key window and in another window, then the same for a
    // checked box (22 to 25).
    const Box cells[10] = {{927, 90, 955, 118}, {967, 50, 995, 78}, {967, 82, 995, 110}, {837, 140, 865, 168},
        {837, 172, 865, 200}, {837, 204, 865, 232}, {869, 140, 897, 168}, {869, 172, 897, 200}, {869, 204, 897, 232},
        {901, 140, 929, 168}};
    const unsigned Ink = 0x3C3C43;
    const CheckCell kinds[10] = {{0, 0, Mark::Minus, 0xFFFFFF}, {0, 0, Mark::Check, 0xFFFFFF}, {Blue, 0, Mark::None, 0},
        {0x0062CC, 0, Mark::None, 0}, {0xFFFFFF, 0xC7C7CC, Mark::None, 0}, {0xE5E5EA, 0xAEAEB2, Mark::None, 0},
        {0, 0, Mark::Minus, 0xFFFFFF}, {0, 0, Mark::Minus, Ink}, {0, 0, Mark::Check, 0xFFFFFF},
        {0, 0, Mark::Check, Ink}};
    for (int i = 0; i < 10; ++i) {
        clipTo(cr, cells[i]);
        checkCell(cr, cells[i], kinds[i]);
    }

    // 26: a soft shadow corner: dark inside the bottom right, fading out
    // towards the top and the left.
    b = {2, 244, 402, 644};
    clipTo(cr, b);
    {
        cairo_pattern_t* corner = cairo_pattern_create_radial(b.x1, b.y1, 0, b.x1, b.y1, b.w());
        cairo_pattern_add_color_stop_rgba(corner, 0, 0, 0, 0, 0.5);
        cairo_pattern_add_color_stop_rgba(corner, 0.5, 0, 0, 0, 0.45);
        cairo_pattern_add_color_stop_rgba(corner, 0.75, 0, 0, 0, 0.15);
        cairo_pattern_add_color_stop_rgba(corner, 1, 0, 0, 0, 0);
        cairo_set_source(cr, corner);
        cairo_paint(cr);
        cairo_pattern_destroy(corner);
    }

    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
