// Shapes and pictures at 1280 x 800 on llvmpipe: 3,000 ellipses (a third
// bordered, a third with two-stop gradients, half translucent), 1,000 arcs
// of widths 2 to 12, 500 images of five 256 x 256 pictures in Stretch, Fit,
// Cover, Tile and tinted, and 200 blended sprite frames. Recording alone and
// the whole frame (recording, execution, glFinish) against cairo drawing
// the same into an ARGB32 surface, sampling pictures bilinearly as GL does
// and clipping each sprite's group to its square. The images are compared
// first.

#include "bench/support/bench_report.h"
#include "bench/support/cairo_pixels.h"
#include "bench/support/gl_framebuffer.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/image/platform/image_codec.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/arc_ellipse.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/ellipse.h"
#include "runtime/items/gradient.h"
#include "runtime/items/image.h"
#include "runtime/items/sprite_sheet.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/gl_api.h"
#include "runtime/textures/texture_loader.h"
#include "vm/object/gc.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

namespace {

using KivoBench::cairoPixels;
using KivoBench::meanDifference;

// Builds one pseudo-random scene description and draws it twice, as a tree of items through the
// canvas and as direct cairo calls. Ours::setUp and drawCairo walk the same lists in the same
// order, because the shapes overlap and a different order would change the pixels. main sets up
// the GL side, compares one frame of each, and then lets the benchmarks reach the prepared tree
// through g_ours. Pictures are generated as premultiplied words, which cairo takes directly and
// the item side loads as PNGs from a drive in memory.
constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Ellipses = 3000, Arcs = 1000, Images = 500, Sprites = 200;
constexpr int Picture = 256;

// A fixed seed, so each run of the program draws the same scene.
uint32_t g_seed = 4321;
// A linear congruential generator modulo 2^32. The low bits of such a generator repeat after short
// periods, so the lowest eight are dropped and 24 bits are returned.
uint32_t next()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

// One of 1000 even steps from 0 to 1, both ends included.
float unit()
{
    return float(next() % 1000) / 999.0f;
}

struct Rgba {
    float r, g, b, a;
    Color color() const { return Color::fromRgbF(r, g, b, a); }
};

// Translucent alpha lies between 0.35 and 0.75. Braces evaluate their elements from left to right,
// so the draws go to r, g, b and a in a fixed order; an opaque colour takes three draws and a
// translucent one four.
Rgba randomColor(bool translucent)
{
    return {unit(), unit(), unit(), translucent ? 0.35f + 0.4f * unit() : 1.0f};
}

// A border_ of 0 means no border. The border and end colours are filled in just for bordered and
// gradient ellipses, so read them only after checking border_ or gradient.
struct EllipseSpec {
    float x, y, w, h;
    Rgba fill, border, end;
    float border_ = 0;
    bool gradient = false;
};
// The arc fits a square of side size. Its length is in degrees, clockwise from the top, and width
// is the thickness of the band inward from the outer edge.
struct ArcSpec {
    float x, y, size, length, width;
    Rgba color;
};
struct ImageSpec {
    float x, y, w, h;
    int picture, mode; // mode 0 Stretch, 1 Fit, 2 Cover, 3 Tile, 4 tinted
    Rgba tint;
};
// The whole part of frame picks a cell of the sheet, and the fraction is the weight of the cell
// after it.
struct SpriteSpec {
    float x, y, size, frame;
};

// The single description both renderers read. Its values come from one sequence of draws, so
// adding or moving a draw changes everything generated after it.
struct Scene {
    std::vector<EllipseSpec> ellipses;
    std::vector<ArcSpec> arcs;
    std::vector<ImageSpec> images;
    std::vector<SpriteSpec> sprites;
    // Picture k: premultiplied ARGB words (cairo's layout), and the sheet of
    // 4 x 2 frames of 64 x 64 pixels.
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<uint32_t> sheet;

    Scene()
    {
        for (int i = 0; i < Ellipses; ++i) {
            EllipseSpec e;
            e.w = float(8 + next() % 60);
            e.h = float(8 + next() % 60);
            // Sizes reach 67 and x reaches 1209, so an ellipse ends at 1276 at the latest and
            // stays inside the frame; the same holds for y. The other shapes keep similar margins.
            e.x = float(next() % uint32_t(Width - 70));
            e.y = float(next() % uint32_t(Height - 70));
            // Opacity alternates by two and the kind below by three, so each kind occurs both
            // opaque and translucent.
            const bool translucent = i % 2 == 1;
            e.fill = randomColor(translucent);
            if (i % 3 == 1) {
                e.border_ = float(1 + next() % 4);
                e.border = randomColor(false);
            } else if (i % 3 == 2) {
                e.gradient = true;
                e.end = randomColor(translucent);
            }
            ellipses.push_back(e);
        }
        for (int i = 0; i < Arcs; ++i) {
            ArcSpec a;
            a.size = float(20 + next() % 60);
            a.x = float(next() % uint32_t(Width - 90));
            a.y = float(next() % uint32_t(Height - 90));
            // From 30 to 359 degrees, never a closed ring.
            a.length = float(30 + next() % 330);
            a.width = float(2 + next() % 11);
            a.color = randomColor(i % 2 == 1);
            arcs.push_back(a);
        }
        for (int i = 0; i < Images; ++i) {
            ImageSpec m;
            m.w = float(24 + next() % 100);
            m.h = float(24 + next() % 100);
            m.x = float(next() % uint32_t(Width - 130));
            m.y = float(next() % uint32_t(Height - 130));
            m.picture = i % 5;
            // The picture changes with each image and the mode with each five, so 25 images cover
            // every pairing and 500 cover each one 20 times.
            m.mode = (i / 5) % 5;
            m.tint = randomColor(false);
            images.push_back(m);
        }
        for (int i = 0; i < Sprites; ++i) {
            SpriteSpec s;
            s.size = float(32 + next() % 64);
            s.x = float(next() % uint32_t(Width - 100));
            s.y = float(next() % uint32_t(Height - 100));
            // The fraction stays between 0.25 and 0.75, so every sprite really blends two frames.
            s.frame = float(next() % 8) + 0.25f + 0.5f * unit();
            sprites.push_back(s);
        }
        for (int k = 0; k < 5; ++k) {
            std::vector<uint32_t> p(size_t(Picture) * Picture);
            for (int y = 0; y < Picture; ++y)
                for (int x = 0; x < Picture; ++x) {
                    const uint32_t r = uint32_t((x * (k + 1)) & 0xFF), g = uint32_t((y * (5 - k)) & 0xFF);
                    const uint32_t b = ((x / 32 + y / 32 + k) % 2) ? 0xE0u : 0x30u;
                    // Opaque but for a soft hole in picture 4 (the tints' mask).
                    uint32_t a = 0xFF;
                    if (k == 4) {
                        const float d = std::hypot(float(x) - 127.5f, float(y) - 127.5f);
                        // Transparent within 60 pixels of the centre and rising to opaque at 100:
                        // at a distance of 80 the alpha is 20 / 40 * 255, cut to 127.
                        a = d < 60 ? 0 : d < 100 ? uint32_t((d - 60) / 40 * 255) : 0xFF;
                    }
                    // Colours are scaled by alpha, since cairo's ARGB32 format expects
                    // premultiplied values, where no channel exceeds the alpha.
                    p[size_t(y) * Picture + x] =
                        (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
                }
            pictures.push_back(std::move(p));
        }
        sheet.resize(256 * 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                // The cell number, row by row from 0 to 7; drawCairo finds a cell again with f % 4
                // and f / 4.
                const int f = (y / 64) * 4 + x / 64;
                const uint32_t v = uint32_t(30 * f);
                sheet[size_t(y) * 256 + x] =
                    0xFF000000u | ((200 - v) << 16) | (((x % 64) * 4) << 8) | ((v + (y % 64) * 2) & 0xFF);
            }
    }
};

// Built at the first call and shared from then on, so that setUp and drawCairo cannot see
// different scenes.
const Scene& scene()
{
    static const Scene s;
    return s;
}

// Straight RGBA bytes of premultiplied ARGB words, for PNG encoding.
std::string pngOf(const std::vector<uint32_t>& argb, int w, int h)
{
    std::vector<uint32_t> straight(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t p = argb[i], a = p >> 24;
        // Undoes the premultiplication with rounding: a channel of 64 at alpha 128 gives (64 * 255
        // + 64) / 128 = 128. Zero alpha gives 0 instead of a division by zero.
        auto un = [a](uint32_t c) { return a ? std::min(255u, (c * 255 + a / 2) / a) : 0u; };
        // Red and blue change places: with red in the lowest byte, a little-endian machine has the
        // bytes in memory in the order R, G, B, A.
        straight[i] = (a << 24) | (un(p & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un((p >> 16) & 0xFF);
    }
    std::string out;
    ImageCodec::encodePng(straight.data(), uint32_t(w), uint32_t(h), ImageCodec::Alpha::Straight, out);
    return out;
}

// The accessor below is a plain function that ignores its context, so it finds the drive through
// this global. setUp assigns it before installing the accessor.
FS::Drive* g_drive = nullptr;
FS::Drive* benchDrive(Ruda::VM::JSContext*)
{
    return g_drive;
}

// The item side of the comparison: the GL target, the item tree and the roots that keep its
// objects alive. setUp must have succeeded before record, frame or read is used.
struct Ours {
    Canvas canvas;
    BenchFramebuffer target;
    Canvas::Root root;
    std::list<GC::Root<Object>> keep;
    PackFile pack;
    Item* top = nullptr;

    // Creates an object and roots it at once, so that a collection while the rest of the scene is
    // built cannot take it.
    template <class T>
    T* make()
    {
        T* object = static_cast<T*>(createComponentInstance<T>(nullptr, 0, 0));
        keep.emplace_back(object);
        return object;
    }
    // The item becomes a child of top, so top has to exist before the first call.
    template <class T>
    T* place(float x, float y, float w, float h)
    {
        T* item = make<T>();
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        item->setContainer(top);
        return item;
    }

    bool setUp()
    {
        // The order matters: the texture loader starts with the context that the target's set-up
        // prepares, and the short circuit skips it if that failed.
        if (!target.setUp(canvas, Width, Height) || !TextureLoader::global().startGL(&target.context))
            return false;
        const Scene& s = scene();
        // The names p0.png to p4.png are the ones the image items ask for further down. Latin-1
        // turns each byte into one character, so the binary PNG data passes through the string
        // unchanged.
        for (int k = 0; k < 5; ++k)
            pack.appendData(KString(("p" + std::to_string(k) + ".png").c_str()),
                KString::fromLatin1(pngOf(s.pictures[size_t(k)], Picture, Picture)), 0);
        pack.appendData(KString("sheet.png"), KString::fromLatin1(pngOf(s.sheet, 256, 128)), 0);
        // Made once the pack holds all six files, and before any item is given a source to load.
        g_drive = new MemoryDrive(pack.image());
        FS::Path::setModuleDriveAccessor(&benchDrive);

        top = make<Item>();
        top->setWidth(Width);
        top->setHeight(Height);
        for (const EllipseSpec& e : s.ellipses) {
            auto* item = place<KEllipse>(e.x, e.y, e.w, e.h);
            item->setColor(e.fill.color());
            if (e.border_ > 0) {
                item->setBorderWidth(e.border_);
                item->setBorderColor(e.border.color());
            }
            if (e.gradient) {
                // Two stops at 0 and 1, from the fill to the end colour. No direction is set, so
                // the gradient's default has to agree with the top-to-bottom line drawCairo uses.
                auto* g = make<Gradient::Linear>();
                for (int k = 0; k < 2; ++k) {
                    auto* stop = make<Gradient::Stop>();
                    stop->setStop(float(k));
                    stop->setColor((k ? e.end : e.fill).color());
                    g->appendStop(stop);
                }
                item->setGradient(g);
            }
        }
        for (const ArcSpec& a : s.arcs) {
            auto* item = place<ArcEllipse>(a.x, a.y, a.size, a.size);
            item->setArcLength(a.length);
            item->setBorderWidth(a.width);
            item->setColor(a.color.color());
        }
        // Indexed by ImageSpec::mode. A tinted image is a stretched one with a tint colour, hence
        // Stretch twice.
        const int32_t modes[5] = {Image::Stretch, Image::Fit, Image::Cover, Image::Tile, Image::Stretch};
        for (const ImageSpec& m : s.images) {
            auto* item = place<Image>(m.x, m.y, m.w, m.h);
            item->setFillMode(modes[m.mode]);
            if (m.mode == 4)
                item->setTintColor(m.tint.color());
            item->setSource(KUrl(KString(("p" + std::to_string(m.picture) + ".png").c_str())));
        }
        for (const SpriteSpec& p : s.sprites) {
            auto* item = place<SpriteSheet>(p.x, p.y, p.size, p.size);
            // Eight frames, four to a row, as Scene lays out the sheet.
            item->setFrames(8);
            item->setFramesWide(4);
            item->setFrame(p.frame);
            item->setSource(KUrl(KString("sheet.png")));
        }
        // The pictures have to be loaded before the first frame, or the comparison would see
        // images missing. If they are not ready in time, setUp fails and main ends with 1.
        if (!TextureLoader::global().waitForIdle(10000))
            return false;
        root.setItem(top);
        root.setSize(Width, Height);
        root.setScale(1);
        return true;
    }

    RecordedFrame record() { return canvas.recorder().recordFrame(&root, KRecti{0, 0, Width, Height}, true, nullptr); }
    void frame()
    {
        RecordedFrame f = record();
        canvas.gl().executeFrame(nullptr, f);
        // GL may return before the drawing is done. Waiting here puts the rasterization inside the
        // measured time and makes the pixels complete for read().
        GLApi::driver().glFinish();
    }
    // Rows come from the top down, as in a cairo surface, so the two images can be compared word
    // by word.
    std::vector<uint32_t> read() { return BenchFramebuffer::readTopDown(Width, Height); }
};

Ours* g_ours = nullptr;

// --- cairo ---

struct CairoPictures {
    std::vector<cairo_surface_t*> pictures;
    cairo_surface_t* sheet = nullptr;
    CairoPictures()
    {
        const Scene& s = scene();
        auto surfaceOf = [](const std::vector<uint32_t>& words, int w, int h) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            unsigned char* bytes = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            // Copied row by row because cairo chooses the stride, which need not be the width
            // times four.
            for (int y = 0; y < h; ++y)
                std::copy_n(&words[size_t(y) * size_t(w)], w, reinterpret_cast<uint32_t*>(bytes + y * stride));
            // Tells cairo that the pixels were written behind its back.
            cairo_surface_mark_dirty(surface);
            return surface;
        };
        for (const auto& p : s.pictures)
            pictures.push_back(surfaceOf(p, Picture, Picture));
        sheet = surfaceOf(s.sheet, 256, 128);
    }
};

void setSource(cairo_t* cr, const Rgba& c)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Adds a unit circle under a scaled matrix to the current path. The matrix is restored before
// anything is filled, and the path keeps its shape. It starts no new path, so two calls combine
// into one. The inset must stay below half the shorter side, or the scale drops to zero or turns
// negative.
void ellipsePath(cairo_t* cr, float x, float y, float w, float h, float inset)
{
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2 - inset, h / 2 - inset);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

void drawCairo(cairo_surface_t* surface)
{
    // Created by the first call, which is the comparison in main, so the benchmark does not time
    // it.
    static const CairoPictures pictures;
    const Scene& s = scene();
    cairo_t* cr = cairo_create(surface);
    // The benchmark draws into one surface again and again; without clearing, translucent shapes
    // would build up from one iteration to the next.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const EllipseSpec& e : s.ellipses) {
        if (e.gradient) {
            cairo_pattern_t* g = cairo_pattern_create_linear(e.x + e.w / 2, e.y, e.x + e.w / 2, e.y + e.h);
            cairo_pattern_add_color_stop_rgba(g, 0, e.fill.r, e.fill.g, e.fill.b, e.fill.a);
            cairo_pattern_add_color_stop_rgba(g, 1, e.end.r, e.end.g, e.end.b, e.end.a);
            ellipsePath(cr, e.x, e.y, e.w, e.h, 0);
            cairo_set_source(cr, g);
            cairo_fill(cr);
            cairo_pattern_destroy(g);
            continue;
        }
        // Here the inner ellipse would have no size left: a side of 8 with a border of 4 gives 8
        // >= 8.
        if (e.border_ > 0 && 2 * e.border_ >= std::min(e.w, e.h)) {
            // The band covers the whole ellipse: the border over the fill.
            ellipsePath(cr, e.x, e.y, e.w, e.h, 0);
            setSource(cr, e.fill);
            cairo_fill_preserve(cr);
            setSource(cr, e.border);
            cairo_fill(cr);
            continue;
        }
        if (e.border_ > 0) {
            // With the even-odd rule, the outer and inner ellipse together fill only the ring
            // between them. cairo joins the two arcs by a line that the implicit closing runs back
            // along, so it encloses nothing. The fill colour then goes inside the ring, not under
            // it, and the winding rule is put back first.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            ellipsePath(cr, e.x, e.y, e.w, e.h, 0);
            ellipsePath(cr, e.x, e.y, e.w, e.h, e.border_);
            setSource(cr, e.border);
            cairo_fill(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            ellipsePath(cr, e.x, e.y, e.w, e.h, e.border_);
        } else {
            ellipsePath(cr, e.x, e.y, e.w, e.h, 0);
        }
        setSource(cr, e.fill);
        cairo_fill(cr);
    }
    for (const ArcSpec& a : s.arcs) {
        // Angles start at the top, and with y pointing down they grow clockwise: a length of 90
        // ends at angle 0, on the right.
        const double r = a.size / 2.0, c0 = -M_PI / 2, c1 = c0 + a.length * M_PI / 180;
        // Without this, a leftover current point would be joined to the start of the arc by a
        // line.
        cairo_new_path(cr);
        cairo_arc(cr, a.x + r, a.y + r, r, c0, c1);
        // Returns along the inner edge in the opposite direction to close the band. A size of 20
        // with a width of 12 would give a radius of -2; it is held at 0, and the band becomes a
        // sector.
        cairo_arc_negative(cr, a.x + r, a.y + r, std::max(0.0, r - a.width), c1, c0);
        cairo_close_path(cr);
        setSource(cr, a.color);
        cairo_fill(cr);
    }
    for (const ImageSpec& m : s.images) {
        cairo_surface_t* picture = pictures.pictures[size_t(m.picture)];
        cairo_pattern_t* p = cairo_pattern_create_for_surface(picture);
        cairo_matrix_t matrix;
        // A pattern matrix maps from the surface to the picture, so the scales are picture pixels
        // per drawn pixel: an image 64 wide gets 256 / 64 = 4. These starting values are the
        // Stretch case, which the tinted mode shares.
        double x0 = m.x, y0 = m.y, w = m.w, h = m.h, sx = Picture / m.w, sy = Picture / m.h;
        if (m.mode == 1) { // Fit
            // The pictures are square, so the shorter side decides. A 100 x 50 image shows the
            // picture at 50 x 50, moved 25 to the right to centre it.
            const double scale = std::min(m.w, m.h) / double(Picture);
            w = h = Picture * scale;
            x0 = m.x + (m.w - w) / 2;
            y0 = m.y + (m.h - h) / 2;
            sx = sy = 1 / scale;
        } else if (m.mode == 2) { // Cover
            // The longer side decides: in a 100 x 50 image the picture is drawn at 100 x 100 and
            // starts 25 above the box. The box itself stays the clip and cuts off the overflow, so
            // the matrix gets its own origin here and the common one below is skipped.
            const double scale = std::max(m.w, m.h) / double(Picture);
            sx = sy = 1 / scale;
            cairo_matrix_init_scale(&matrix, sx, sy);
            cairo_matrix_translate(&matrix, -(m.x + (m.w - Picture * scale) / 2), -(m.y + (m.h - Picture * scale) / 2));
        } else if (m.mode == 3) { // Tile
            // One picture pixel to one drawn pixel, with the first tile starting at the image's
            // top left corner.
            sx = sy = 1;
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        }
        if (m.mode != 2) {
            cairo_matrix_init_scale(&matrix, sx, sy);
            cairo_matrix_translate(&matrix, -x0, -y0);
        }
        cairo_pattern_set_matrix(p, &matrix);
        cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR); // as GL samples the textures
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_clip(cr);
        if (m.mode == 4) {
            setSource(cr, m.tint);
            // A mask uses the picture's alpha alone, so the tint replaces its colours and the hole
            // in picture 4 stays open.
            cairo_mask(cr, p);
        } else {
            cairo_set_source(cr, p);
            cairo_paint(cr);
        }
        // Clips intersect, so without the reset the next image would be cut to this one's box as
        // well.
        cairo_reset_clip(cr);
        cairo_pattern_destroy(p);
    }
    for (const SpriteSpec& sp : s.sprites) {
        // The frame after the last is the first: 7.5 blends cells 7 and 0 half and half.
        const int f0 = int(sp.frame) % 8, f1 = (f0 + 1) % 8;
        const double b = sp.frame - std::floor(sp.frame);
        // The group covers the sprite's square only.
        cairo_save(cr);
        cairo_rectangle(cr, sp.x, sp.y, sp.size, sp.size);
        cairo_clip(cr);
        // The two cells are added up in a group of their own and then laid over the frame as one
        // picture. The weights 1 - b and b sum to 1, so opaque cells stay opaque; painting them
        // over each other at one half each would reach an alpha of only 0.75.
        cairo_push_group(cr);
        for (int k = 0; k < 2; ++k) {
            const int f = k ? f1 : f0;
            cairo_pattern_t* p = cairo_pattern_create_for_surface(pictures.sheet);
            cairo_matrix_t matrix;
            // Later calls on a matrix take effect first: a point is moved relative to the sprite,
            // scaled to cell pixels, then shifted to its cell. Cell 5 sits at (64, 64), and a
            // sprite 32 wide is sampled at a scale of 2.
            cairo_matrix_init_translate(&matrix, (f % 4) * 64, (f / 4) * 64);
            cairo_matrix_scale(&matrix, 64 / sp.size, 64 / sp.size);
            cairo_matrix_translate(&matrix, -sp.x, -sp.y);
            cairo_pattern_set_matrix(p, &matrix);
            cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
            cairo_set_source(cr, p);
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
            cairo_paint_with_alpha(cr, k ? b : 1 - b);
            cairo_pattern_destroy(p);
        }
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    // An error stays in a cairo context once it has happened, so one check at the end covers the
    // drawing above.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        std::fprintf(stderr, "cairo: %s\n", cairo_status_to_string(cairo_status(cr)));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

// The recorded frame is dropped without being executed, so no drawing is part of this time.
void BM_Recording(benchmark::State& state)
{
    for (auto _ : state) {
        RecordedFrame f = g_ours->record();
        benchmark::DoNotOptimize(&f);
    }
}
BENCHMARK(BM_Recording)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameLlvmpipe(benchmark::State& state)
{
    for (auto _ : state)
        g_ours->frame();
}
// Real time, because llvmpipe rasterizes on threads of its own, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_FrameLlvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cairo(benchmark::State& state)
{
    // Allocated once outside the loop, so the time covers the drawing and not the surface.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    for (auto _ : state)
        drawCairo(surface);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Static, so that g_ours stays valid until the program ends.
    static Ours ours;
    g_ours = &ours;
    if (!ours.setUp()) {
        std::fprintf(stderr, "kivo_bench_shapes_images: no GL canvas or the pictures did not load\n");
        return 1;
    }
    // Starts from transparent black, the same ground drawCairo clears its surface to.
    GLApi::driver().glClearColor(0, 0, 0, 0);
    GLApi::driver().glClear(GL_COLOR_BUFFER_BIT);
    ours.frame();
    const std::vector<uint32_t> pixels = ours.read();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    drawCairo(surface);
    const std::vector<uint32_t> theirs = cairoPixels(surface);
    const double mean = meanDifference(pixels, theirs);
    // KIVO_BENCH_DUMP=<dir>: both frames as PNGs, to look at a difference.
    if (const char* dir = std::getenv("KIVO_BENCH_DUMP")) {
        for (const auto& [name, image] : {std::pair{"ours", &pixels}, std::pair{"cairo", &theirs}}) {
            std::string png;
            ImageCodec::encodePng(image->data(), Width, Height, ImageCodec::Alpha::Premultiplied, png);
            if (FILE* f = std::fopen((std::string(dir) + "/shapes_images_" + name + ".png").c_str(), "wb")) {
                std::fwrite(png.data(), 1, png.size(), f);
                std::fclose(f);
            }
        }
    }
    cairo_surface_destroy(surface);
    std::printf("shapes and pictures: mean difference to cairo %.3f / 255\n", mean);
    // The mean is on a scale of 0 to 255. Some difference is allowed for, as the two renderers
    // need not smooth edges and sample pictures identically.
    if (mean > 4)
        KivoBench::mismatch("kivo_bench_shapes_images", "the frame differs from cairo's by " + std::to_string(mean));

    KivoBench::initializeWithRepetitions(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::RealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double recording = reporter.medians["BM_Recording"];
    const double frame = reporter.medians["BM_FrameLlvmpipe"];
    const double cairo = reporter.medians["BM_Cairo"];
    // Both ratios divide by cairo's whole drawing time, so recording / cairo is the share of it
    // that recording alone would take. The three values after them are plain milliseconds without
    // a goal.
    KivoBench::reportRatio("kivo_bench_shapes_images", "recording", "cairo_total", recording / cairo, "<=", 0.3);
    KivoBench::reportRatio("kivo_bench_shapes_images", "frame_llvmpipe", "cairo_total", frame / cairo, "<=", 1);
    KivoBench::reportRatio("kivo_bench_shapes_images", "recording_ms", "-", recording);
    KivoBench::reportRatio("kivo_bench_shapes_images", "frame_llvmpipe_ms", "-", frame);
    KivoBench::reportRatio("kivo_bench_shapes_images", "cairo_ms", "-", cairo);
}
