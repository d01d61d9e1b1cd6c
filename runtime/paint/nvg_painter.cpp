/*
 * Turns path, paint and text calls into draw records kept in an NVGPainterContext, and turns each
 * flushed batch of records into one paint operation of the frame. Path points are transformed by
 * the current state as they are added; fill and stroke then append a record, and flush hands over
 * the records made since the last flush. The state stack, the path and the records live in the
 * context, not in the painter, so a second painter started on the same context resets the stack
 * and path of the first. Text goes through the canvas painter instead, with a flush before and
 * after it to keep the drawing order.
 */
#include "runtime/paint/nvg_painter.h"

#include "core/log/kdebug.h"
#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "core/vector_path/platform/path_builder.h"
#include "core/vector_path/vector_path.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/frame_recorder.h"
#include "runtime/paint/gl_nvg_context.h"
#include "runtime/paint/nvg_painter_context.h"
#include "runtime/paint/nvg_path_cache.h"
#include "runtime/paint/painted_item.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace {

constexpr double PiD = 3.14159265358979323846;
// The handle length, as a fraction of the radius, with which one cubic approximates a quarter
// circle: 4/3 * (sqrt(2) - 1).
constexpr float Kappa = 0.5522848f;

bool finite(float v)
{
    return std::isfinite(v);
}

// T applied first, then S; the result replaces S.
void premultiply(float* s, const float* t)
{
    // A transform {a, b, c, d, e, f} maps x to a*x + c*y + e and y to b*x + d*y + f. The product
    // is built in r first because its terms still read the old s. With s scaling by 2 and t moving
    // x by 10, the new e is 20.
    const float r[6] = {t[0] * s[0] + t[1] * s[2], t[0] * s[1] + t[1] * s[3], t[2] * s[0] + t[3] * s[2],
        t[2] * s[1] + t[3] * s[3], t[4] * s[0] + t[5] * s[2] + s[4], t[4] * s[1] + t[5] * s[3] + s[5]};
    std::copy(r, r + 6, s);
}

void transformPoint(const float* t, float x, float y, float* ox, float* oy)
{
    *ox = t[0] * x + t[2] * y + t[4];
    *oy = t[1] * x + t[3] * y + t[5];
}

NVGPainter::Paint colorPaint(float r, float g, float b, float a)
{
    // Equal inner and outer colours make the gradient a solid colour, so solid and gradient paints
    // share one record format.
    NVGPainter::Paint paint;
    const float c[4] = {r, g, b, a};
    std::copy(c, c + 4, paint.innerColor);
    std::copy(c, c + 4, paint.outerColor);
    return paint;
}

// Whether a transform keeps the plane: its perspective and depth terms are
// those of a 2D affine matrix.
bool isAffine2D(const Matrix4& m)
{
    if (m.type() < 5)
        return true;
    // The data is column by column: 3, 7 and 11 are the perspective terms, 2 and 6 let x and y
    // change depth, 8 and 9 let depth change x and y. Depth scale and offset (10 and 14) are not
    // tested, so an item's depth does not make it non-affine.
    const float* e = m.data();
    if (e[2] != 0 || e[3] != 0 || e[6] != 0 || e[7] != 0 || e[8] != 0 || e[9] != 0 || e[11] != 0)
        return false;
    // Allows a relative error of about 1e-5: 1.000005 passes and 1.00002 does not. NaN fails the
    // comparison and counts as non-affine.
    return std::fabs(e[15] - 1) * 100000 <= std::min(1.0f, std::fabs(e[15]));
}

// The non-affine fallback note, at most once a second with the number of
// painters that took it since the last line.
void noteNonAffineFallback()
{
    using Clock = std::chrono::steady_clock;
    // These statics are shared by the painters of the whole process. The first call logs at once;
    // if 59 more come within the second, they are only counted, and the next one after it reports
    // 60.
    static Clock::time_point last;
    static bool logged = false;
    static int64_t pending = 0;
    pending++;
    const Clock::time_point now = Clock::now();
    if (logged && now - last < std::chrono::seconds(1))
        return;
    KDebug() << "Using fallback for non-affine vector transform (" << pending << (pending == 1 ? " time)" : " times)");
    logged = true;
    last = now;
    pending = 0;
}

} // namespace

NVGPainter::State::State()
{
    stroke.feather = 0;
}

// --- life ---

namespace {

// A painter with no canvas records into a context of its own, which no
// frame ever draws.
NVGPainterContext* contextOf(const CanvasPainter& painter)
{
    if (painter.canvas)
        return painter.canvas->vectorContext();
    // One context serves the painters that have no canvas, and it lasts until the program ends.
    static NVGPainterContext detached;
    return &detached;
}

} // namespace

NVGPainter::NVGPainter(const CanvasPainter& painter) : d(contextOf(painter))
{
    CanvasPaintScript* frame = painter.script();
    // This must come before begin(), which takes the current record count as the start of the
    // painter's own batch. Painters of the same frame skip it and append to the records already
    // there.
    if (d->frame != frame) {
        // A new frame: the previous one's records went with it.
        d->endFrame();
        d->bind(frame);
    }
    d->painter = &painter;
    d->setItem(painter.item);
    const ItemPaintData* data = painter.state;
    bool affine = true;
    float ratio = 1;
    if (data) {
        const ItemWorldData* target = data->target;
        const float s = target ? target->scale : 1.0f;
        affine = isAffine2D(data->transform);
        // With an affine transform, begin() puts the item's placement into the state, so points
        // are already in target units and only pixels per unit remain. Otherwise points stay in
        // item units and the item's own scale has to be counted too: a target scale of 2 and an
        // item scale of 3 give 2 in the first case and 6 in the second.
        ratio = affine ? s : data->pixelScale() * s;
    }
    begin(data, ratio, affine);
}

// Without a canvas painter there is no frame to add operations to: flush() then only counts, and
// the records stay in the context. Having no item either, font() returns null.
NVGPainter::NVGPainter(NVGPainterContext* context, float ratio) : d(context)
{
    d->painter = nullptr;
    d->setItem(nullptr);
    begin(nullptr, ratio, true);
}

NVGPainter::~NVGPainter()
{
    // The flush comes first because it still reads the painter, the item and the clip flag. They
    // are cleared afterwards since the context outlives this painter and must not keep pointers to
    // it or pass the clip on to the next one.
    flush();
    d->painter = nullptr;
    d->currentItem = nullptr;
    d->paintData = nullptr;
    d->clipToItem = false;
}

void NVGPainter::begin(const ItemPaintData* data, float ratio, bool affine)
{
    d->states.clear();
    d->states.emplace_back();
    d->path.clear();
    // Changed and empty together mean there is nothing to draw; recordDraw returns early on that
    // pair. Unchanged and empty means that the last recorded path is to be used again.
    d->pathChanged = true;
    d->firstUnflushed = int32_t(d->records.size());
    if (data && data->target) {
        if (affine) {
            // Takes the projection back out of the item's transform, which leaves item units to
            // target units. Only the 2D part goes into the state, so later transforms and path
            // points build on the item's placement.
            const Matrix4 m = data->target->inverseProjection * data->transform;
            const float* e = m.data();
            const float t[6] = {e[0], e[1], e[4], e[5], e[12], e[13]};
            std::copy(t, t + 6, d->states.back().transform);
        } else {
            // The state keeps its initial transform here, and the full transform is left to the
            // operation's paint state.
            noteNonAffineFallback();
        }
    }
    // Zero, negative, NaN and infinite ratios become 1 before parameters are chosen from them.
    if (!(ratio > 0) || !finite(ratio))
        ratio = 1;
    d->paramsFor(ratio);
    d->paintData = data;
}

FrameRecorder* NVGPainter::canvas() const
{
    return d->canvas;
}
const ItemPaintData* NVGPainter::paintData() const
{
    return d->paintData;
}
NVGPainter::State& NVGPainter::state() const
{
    // The reference points into the state vector, so it must not be held across save(), which may
    // move the storage.
    return d->states.back();
}
void NVGPainter::clipToItem()
{
    d->clipToItem = true;
}

// --- state stack ---

void NVGPainter::save()
{
    // The copy takes transform, paints, stroke settings and font with it. The path is not part of
    // the state, so it survives save() and restore().
    d->states.push_back(d->states.back());
}

void NVGPainter::restore()
{
    // The last state stays whatever the number of calls, because state() relies on there being
    // one.
    if (d->states.size() > 1)
        d->states.pop_back();
}

void NVGPainter::reset()
{
    d->states.back() = State();
}

// --- transforms ---

void NVGPainter::transform(float a, float b, float c, float dd, float e, float f)
{
    const float t[6] = {a, b, c, dd, e, f};
    // One non-finite value drops the whole call and leaves the transform as it was; a NaN let in
    // here would make every later point of this state useless.
    if (!std::all_of(t, t + 6, [](float v) { return std::isfinite(v); }))
        return;
    // The new transform acts on points before the existing one: translate(10, 0) after scale(2, 2)
    // moves the drawing by 20.
    premultiply(state().transform, t);
}

void NVGPainter::translate(float x, float y)
{
    transform(1, 0, 0, 1, x, y);
}

void NVGPainter::rotate(float degrees)
{
    const double r = double(degrees) * PiD / 180.0;
    const float c = float(std::cos(r));
    const float s = float(std::sin(r));
    // A positive angle turns the x axis towards the y axis, so 90 degrees takes (1, 0) to (0, 1).
    transform(c, s, -s, c, 0, 0);
}

void NVGPainter::scale(float sx, float sy)
{
    transform(sx, 0, 0, sy, 0, 0);
}

void NVGPainter::scale(float sx, float sy, float cx, float cy)
{
    // Points meet these three in reverse order: the centre goes to the origin, is scaled there and
    // goes back. scale(2, 2, 10, 10) takes x = 15 to 5, then 10, then 20, and leaves x = 10 in
    // place.
    translate(cx, cy);
    scale(sx, sy);
    translate(-cx, -cy);
}

void NVGPainter::skewX(float a)
{
    // The angle is in radians, unlike the degrees that rotate() takes; x grows by tan(a) * y.
    transform(1, 0, std::tan(a), 1, 0, 0);
}
void NVGPainter::skewY(float a)
{
    transform(1, std::tan(a), 0, 1, 0, 0);
}

void NVGPainter::resetTransform()
{
    // This also removes the item's placement that begin() put into the state, so the coordinates
    // that follow are target units.
    const float id[6] = {1, 0, 0, 1, 0, 0};
    std::copy(id, id + 6, state().transform);
}

void NVGPainter::currentTransform(float out[6]) const
{
    std::copy(state().transform, state().transform + 6, out);
}

void NVGPainter::orientAlong(float x1, float y1, float x2, float y2)
{
    // Puts the origin on the first point with the x axis running towards the second. From (0, 0)
    // to (0, 5) the angle is 90; two equal points give 0 and so no turn.
    double angle = std::atan2(double(y2 - y1), double(x2 - x1)) * 180.0 / PiD;
    if (angle < 0)
        angle += 360;
    translate(x1, y1);
    rotate(float(angle));
}

void NVGPainter::orientAcross(float x1, float y1, float x2, float y2)
{
    double angle = std::atan2(double(y2 - y1), double(x2 - x1)) * 180.0 / PiD;
    if (angle < 0)
        angle += 360;
    translate(x1, y1);
    // A quarter turn less than orientAlong, which makes the y axis, not the x axis, run from the
    // first point to the second.
    rotate(float(angle - 90));
}

// --- paths ---

namespace {

// Appends commands to the current path: points are transformed by the
// state's transform; a command with a non-finite operand is dropped.
void appendCommands(NVGPainterContext* d, const float* values, int32_t count)
{
    // The check covers the whole batch before the path is touched, so a shape sent in one call,
    // such as rect(), is added complete or not at all.
    if (!std::all_of(values, values + count, [](float v) { return std::isfinite(v); }))
        return;
    d->pathChanged = true;
    const int32_t code = int32_t(values[0]);
    if (code != NVGPainter::Close && code != NVGPainter::WindingCommand && count >= 3) {
        // Kept as passed in, before the transform, because quadTo and arcTo combine it with their
        // own untransformed arguments.
        d->lastX = values[count - 2];
        d->lastY = values[count - 1];
    }
    // Points are stored already transformed, so a later change of the transform affects only what
    // is added after it. One path can mix parts placed differently.
    const float* t = d->states.back().transform;
    int32_t i = 0;
    while (i < count) {
        const int32_t cmd = int32_t(values[i]);
        d->path.push_back(values[i]);
        int32_t pairs = 0;
        switch (cmd) {
        case NVGPainter::MoveTo:
        case NVGPainter::LineTo:
            pairs = 1;
            break;
        case NVGPainter::BezierTo:
            pairs = 3;
            break;
        case NVGPainter::WindingCommand:
            // The winding value is no coordinate and is copied as it is. Each command has its own
            // length: 3 values for a move or line, 7 for a curve, 2 for a winding and 1 for a
            // close.
            d->path.push_back(values[i + 1]);
            i += 2;
            continue;
        default:
            i += 1;
            continue;
        }
        for (int32_t p = 0; p < pairs; p++) {
            float x, y;
            transformPoint(t, values[i + 1 + 2 * p], values[i + 2 + 2 * p], &x, &y);
            d->path.push_back(x);
            d->path.push_back(y);
        }
        i += 1 + 2 * pairs;
    }
}

} // namespace

void NVGPainter::beginPath()
{
    d->path.clear();
    // Without this flag a fill right after beginPath would draw the previous path again instead of
    // nothing.
    d->pathChanged = true;
}

void NVGPainter::moveTo(float x, float y)
{
    const float v[3] = {float(MoveTo), x, y};
    appendCommands(d, v, 3);
}

void NVGPainter::lineTo(float x, float y)
{
    const float v[3] = {float(LineTo), x, y};
    appendCommands(d, v, 3);
}

void NVGPainter::bezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    const float v[7] = {float(BezierTo), c1x, c1y, c2x, c2y, x, y};
    appendCommands(d, v, 7);
}

void NVGPainter::quadTo(float cx, float cy, float x, float y)
{
    const float x0 = d->lastX;
    const float y0 = d->lastY;
    // Raises the quadratic to the cubic with the same shape: each control point lies two thirds of
    // the way from an end point to the quadratic's control. With x from 0 to 6 and control 3, the
    // cubic's controls are 2 and 4.
    const float v[7] = {float(BezierTo), x0 + 2.0f / 3.0f * (cx - x0), y0 + 2.0f / 3.0f * (cy - y0),
        x + 2.0f / 3.0f * (cx - x), y + 2.0f / 3.0f * (cy - y), x, y};
    appendCommands(d, v, 7);
}

void NVGPainter::closePath()
{
    const float v[1] = {float(Close)};
    appendCommands(d, v, 1);
}

void NVGPainter::pathWinding(int32_t winding)
{
    const float v[2] = {float(WindingCommand), float(winding)};
    appendCommands(d, v, 2);
}

namespace {

// An arc in radians from a0 to a1, all its commands at once.
void arcRadians(NVGPainterContext* d, int32_t dir, float cx, float cy, float r, float a0, float a1)
{
    const float Pi = float(PiD);
    if (!finite(cx) || !finite(cy) || !finite(r) || !finite(a0) || !finite(a1))
        return;
    // On a path that already has commands the arc is joined with a line to its start; otherwise it
    // begins with a move.
    const bool hasCommands = !d->path.empty();
    // The sweep is brought into the direction's sign and limited to one full turn. Clockwise from
    // 270 to 0 degrees starts as -270 and becomes 90; a difference of 360 or more draws the whole
    // circle.
    float da = a1 - a0;
    if (dir == NVGPainter::Clockwise) {
        if (std::fabs(da) >= Pi * 2)
            da = Pi * 2;
        else
            while (da < 0.0f)
                da += Pi * 2;
    } else {
        if (std::fabs(da) >= Pi * 2)
            da = -Pi * 2;
        else
            while (da > 0.0f)
                da -= Pi * 2;
    }
    // One cubic for about each quarter turn, rounded: 90 degrees take 1 and a full circle 4. The
    // limit of 5 also sizes the values array, which has room for one start point and five curves.
    const int ndivs = std::clamp(int(std::fabs(da) / (Pi * 0.5f) + 0.5f), 1, 5);
    const float hda = (da / float(ndivs)) / 2.0f;
    // The handle length for half of one piece's angle; a quarter gives 0.5523, the same as Kappa.
    // A zero sweep divides 0 by 0 here, and the resulting NaN makes appendCommands drop the arc.
    float kappa = std::fabs(4.0f / 3.0f * (1.0f - std::cos(hda)) / std::sin(hda));
    if (dir == NVGPainter::CounterClockwise)
        kappa = -kappa;

    float values[3 + 5 * 7];
    int32_t n = 0;
    float px = 0, py = 0, ptanx = 0, ptany = 0;
    for (int i = 0; i <= ndivs; i++) {
        const float a = a0 + da * (float(i) / float(ndivs));
        const float dx = std::cos(a);
        const float dy = std::sin(a);
        const float x = cx + dx * r;
        const float y = cy + dy * r;
        // The tangent at this point, as long as a handle. A curve leaves the previous point along
        // its tangent and reaches this one against its own, so neighbouring pieces meet smoothly.
        const float tanx = -dy * r * kappa;
        const float tany = dx * r * kappa;
        if (i == 0) {
            values[n++] = float(hasCommands ? NVGPainter::LineTo : NVGPainter::MoveTo);
            values[n++] = x;
            values[n++] = y;
        } else {
            values[n++] = float(NVGPainter::BezierTo);
            values[n++] = px + ptanx;
            values[n++] = py + ptany;
            values[n++] = x - tanx;
            values[n++] = y - tany;
            values[n++] = x;
            values[n++] = y;
        }
        px = x;
        py = y;
        ptanx = tanx;
        ptany = tany;
    }
    appendCommands(d, values, n);
}

float distPointSegment(float x, float y, float px, float py, float qx, float qy)
{
    const float pqx = qx - px;
    const float pqy = qy - py;
    float dx = x - px;
    float dy = y - py;
    const float dd = pqx * pqx + pqy * pqy;
    float t = pqx * dx + pqy * dy;
    // When both ends coincide dd and t are 0, and the result is the distance to that one point.
    // The value returned is squared, which is why arcTo compares it with tol * tol.
    if (dd > 0)
        t /= dd;
    t = std::clamp(t, 0.0f, 1.0f);
    dx = px + t * pqx - x;
    dy = py + t * pqy - y;
    return dx * dx + dy * dy;
}

bool near(float x1, float y1, float x2, float y2, float tol)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return dx * dx + dy * dy < tol * tol;
}

void normalizeVector(float& x, float& y)
{
    const float len = std::sqrt(x * x + y * y);
    // A vector too short to give a direction is left unchanged instead of being divided by nearly
    // zero.
    if (len > 1e-6f) {
        x /= len;
        y /= len;
    }
}

} // namespace

void NVGPainter::arc(int32_t direction, float cx, float cy, float r, float a0, float a1)
{
    arcRadians(d, direction, cx, cy, r, float(double(a0) * PiD / 180.0), float(double(a1) * PiD / 180.0));
}

void NVGPainter::arcTo(float x1, float y1, float x2, float y2, float radius)
{
    if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2) || !finite(radius))
        return;
    // With no path there is no current point to start from, so nothing is added; the flag stops a
    // following fill from reusing the last recorded path.
    if (d->path.empty()) {
        d->pathChanged = true;
        return;
    }
    const float x0 = d->lastX;
    const float y0 = d->lastY;
    const float tol = d->params ? d->params->distanceTolerance : 0.01f;
    // With coinciding points, a corner lying on the straight line or a tiny radius there is no arc
    // to fit, so a plain line to the corner takes its place.
    if (near(x0, y0, x1, y1, tol) || near(x1, y1, x2, y2, tol) ||
        distPointSegment(x1, y1, x0, y0, x2, y2) < tol * tol || radius < tol) {
        lineTo(x1, y1);
        return;
    }
    float dx0 = x0 - x1, dy0 = y0 - y1;
    float dx1 = x2 - x1, dy1 = y2 - y1;
    normalizeVector(dx0, dy0);
    normalizeVector(dx1, dy1);
    const float a = std::acos(std::clamp(dx0 * dx1 + dy0 * dy1, -1.0f, 1.0f));
    // The distance from the corner to the two points where the circle touches the lines; at a
    // right angle it equals the radius. The negated comparison below also sends NaN to the plain
    // line.
    const float dist = radius / std::tan(a / 2.0f);
    if (!(dist <= 10000.0f)) {
        lineTo(x1, y1);
        return;
    }
    float cx, cy, a0, a1;
    int32_t dir;
    // The sign of the cross product tells which way the path turns, and with it the centre's side.
    // From (0, 0) by (10, 0) to (10, 10) with radius 4, it is positive: centre (6, 4), clockwise
    // from -90 to 0 degrees, from (6, 0) to (10, 4).
    if (dx1 * dy0 - dx0 * dy1 > 0.0f) {
        cx = x1 + dx0 * dist + dy0 * radius;
        cy = y1 + dy0 * dist + -dx0 * radius;
        a0 = std::atan2(dx0, -dy0);
        a1 = std::atan2(-dx1, dy1);
        dir = Clockwise;
    } else {
        cx = x1 + dx0 * dist + -dy0 * radius;
        cy = y1 + dy0 * dist + dx0 * radius;
        a0 = std::atan2(-dx0, dy0);
        a1 = std::atan2(dx1, -dy1);
        dir = CounterClockwise;
    }
    // The path is not empty here, so arcRadians adds the line from the current point to the start
    // of the arc.
    arcRadians(d, dir, cx, cy, radius, a0, a1);
}

void NVGPainter::rect(float x, float y, float w, float h)
{
    // Goes down the left side first and back up the right. For positive sizes contourArea counts
    // that direction as positive, which is solid; ellipse() and roundedRect() go the same way
    // round.
    const float v[] = {float(MoveTo), x, y, float(LineTo), x, y + h, float(LineTo), x + w, y + h, float(LineTo), x + w,
        y, float(Close)};
    appendCommands(d, v, int32_t(std::size(v)));
}

void NVGPainter::roundedRect(float x, float y, float w, float h, float r)
{
    if (!finite(r))
        return;
    if (r < 0.1f) {
        rect(x, y, w, h);
        return;
    }
    // Each radius is held to half its side, so opposite corners at most meet, and takes the side's
    // sign, so that a negative width or height still rounds inwards.
    const float rx = std::min(r, std::fabs(w) * 0.5f) * (w < 0 ? -1.0f : 1.0f);
    const float ry = std::min(r, std::fabs(h) * 0.5f) * (h < 0 ? -1.0f : 1.0f);
    // Measures the curve handles from the corner instead of from the arc's ends: with a radius of
    // 10 they lie about 4.48 from the corner.
    const float k = 1 - Kappa;
    const float v[] = {float(MoveTo), x, y + ry, float(LineTo), x, y + h - ry, float(BezierTo), x, y + h - ry * k,
        x + rx * k, y + h, x + rx, y + h, float(LineTo), x + w - rx, y + h, float(BezierTo), x + w - rx * k, y + h,
        x + w, y + h - ry * k, x + w, y + h - ry, float(LineTo), x + w, y + ry, float(BezierTo), x + w, y + ry * k,
        x + w - rx * k, y, x + w - rx, y, float(LineTo), x + rx, y, float(BezierTo), x + rx * k, y, x, y + ry * k, x,
        y + ry, float(Close)};
    appendCommands(d, v, int32_t(std::size(v)));
}

void NVGPainter::ellipse(float cx, float cy, float rx, float ry)
{
    // Four quarter curves from the leftmost point through y + ry, the right and y - ry. The radii
    // are used as given, without a check of their sign.
    const float v[] = {float(MoveTo), cx - rx, cy, float(BezierTo), cx - rx, cy + ry * Kappa, cx - rx * Kappa, cy + ry,
        cx, cy + ry, float(BezierTo), cx + rx * Kappa, cy + ry, cx + rx, cy + ry * Kappa, cx + rx, cy, float(BezierTo),
        cx + rx, cy - ry * Kappa, cx + rx * Kappa, cy - ry, cx, cy - ry, float(BezierTo), cx - rx * Kappa, cy - ry,
        cx - rx, cy - ry * Kappa, cx - rx, cy, float(Close)};
    appendCommands(d, v, int32_t(std::size(v)));
}

void NVGPainter::line(float x1, float y1, float x2, float y2)
{
    moveTo(x1, y1);
    lineTo(x2, y2);
}

void NVGPainter::addPath(const KPathBuilder& path)
{
    using Type = KPathBuilder::ElementType;
    KPathBuilder::Point start, last;
    bool open = false; // a contour with segments and no close yet
    // Ends a contour that has segments but no close, adding the line back to its start when the
    // last point is elsewhere. A lone move has nothing to close and is left alone.
    auto closeOpen = [&] {
        if (!open)
            return;
        if (!(last == start))
            lineTo(float(start.x), float(start.y));
        closePath();
        open = false;
    };
    for (const KPathBuilder::Element& e : path.elements()) {
        const KPathBuilder::Point* p = e.points;
        switch (e.type) {
        case Type::MoveTo:
            closeOpen();
            moveTo(float(p[0].x), float(p[0].y));
            // Contours from a builder are all marked solid, whatever direction they run in;
            // addOutline leaves that choice to its caller.
            pathWinding(Solid);
            start = last = p[0];
            break;
        case Type::LineTo:
            lineTo(float(p[0].x), float(p[0].y));
            last = p[0];
            open = true;
            break;
        case Type::QuadTo:
            bezierTo(float((last.x + 2 * p[0].x) / 3), float((last.y + 2 * p[0].y) / 3),
                float((2 * p[0].x + p[1].x) / 3), float((2 * p[0].y + p[1].y) / 3), float(p[1].x), float(p[1].y));
            last = p[1];
            open = true;
            break;
        case Type::CurveTo:
            bezierTo(float(p[0].x), float(p[0].y), float(p[1].x), float(p[1].y), float(p[2].x), float(p[2].y));
            last = p[2];
            open = true;
            break;
        case Type::Close:
            closePath();
            open = false;
            // Closing returns to the start of the contour, so a segment that follows without a
            // move is measured from there.
            last = start;
            break;
        }
    }
    closeOpen();
}

void NVGPainter::addOutline(const DFVectorPath& outline, int32_t winding)
{
    // A cubic is three elements: control 1, control 2 and the end point.
    const int32_t n = outline.count;
    bool open = false;
    for (int32_t i = 0; i < n; ++i) {
        const DFVectorPath::Point& p = outline.points[i];
        switch (outline.kinds[i]) {
        case DFVectorPath::MoveToElement:
            // Outline contours are closed at the next move and after the loop. Elements of a kind
            // not listed here, a close among them, fall to the default branch.
            if (open)
                closePath();
            moveTo(p.x, p.y);
            pathWinding(winding);
            open = true;
            break;
        case DFVectorPath::LineToElement:
            lineTo(p.x, p.y);
            break;
        case DFVectorPath::CurveToElement:
            // The cubic is added only when both its data elements follow; a cut-off one is
            // dropped, since reading on would take points of another element or run past the end.
            if (i + 2 < n && outline.kinds[i + 1] == DFVectorPath::CurveToDataElement &&
                outline.kinds[i + 2] == DFVectorPath::CurveToDataElement) {
                const DFVectorPath::Point& c2 = outline.points[i + 1];
                const DFVectorPath::Point& e = outline.points[i + 2];
                bezierTo(p.x, p.y, c2.x, c2.y, e.x, e.y);
                i += 2;
            }
            break;
        default:
            break; // a stray data element carries nothing on its own
        }
    }
    if (open)
        closePath();
}

namespace {

// Twice the signed area of a contour's end points (the painter's sense:
// positive is solid).
double contourArea(const std::vector<KPathBuilder::Element>& elements, size_t first, size_t end)
{
    using Type = KPathBuilder::ElementType;
    // Only end points count, so a curve is measured by its chord. With fewer than three points the
    // area stays 0.
    std::vector<KPathBuilder::Point> points;
    for (size_t i = first; i < end; ++i) {
        const KPathBuilder::Element& e = elements[i];
        if (e.type == Type::MoveTo || e.type == Type::LineTo)
            points.push_back(e.points[0]);
        else if (e.type == Type::QuadTo)
            points.push_back(e.points[1]);
        else if (e.type == Type::CurveTo)
            points.push_back(e.points[2]);
    }
    double area = 0;
    for (size_t i = 2; i < points.size(); ++i) {
        const KPathBuilder::Point& a = points[0];
        const KPathBuilder::Point& b = points[i - 1];
        const KPathBuilder::Point& c = points[i];
        // Sums a fan of triangles from the first point. For (0, 0), (0, 20), (10, 20), (10, 0)
        // both triangles give 200, and 400 is twice the area of the rectangle.
        area += (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
    }
    return area;
}

} // namespace

void NVGPainter::dumpPath(const KPathBuilder& path, std::FILE* out)
{
    using Type = KPathBuilder::ElementType;
    const std::vector<KPathBuilder::Element>& elements = path.elements();
    std::fputs("{\n", out);
    KPathBuilder::Point start, last;
    for (size_t i = 0; i < elements.size(); ++i) {
        const KPathBuilder::Element& e = elements[i];
        const KPathBuilder::Point* p = e.points;
        switch (e.type) {
        case Type::MoveTo: {
            start = p[0];
            // The winding line is written straight after the move, so the contour's extent, up to
            // the next move, has to be found first to get its area. An area of 0 is written as
            // solid.
            size_t end = i + 1;
            while (end < elements.size() && elements[end].type != Type::MoveTo)
                ++end;
            std::fprintf(out, "    p.moveTo(%g, %g);\n", p[0].x, p[0].y);
            std::fprintf(
                out, "    p.pathWinding(NVGPainter::%s);\n", contourArea(elements, i, end) < 0 ? "Hole" : "Solid");
            last = p[0];
            break;
        }
        case Type::LineTo:
            std::fprintf(out, "    p.lineTo(%g, %g);\n", p[0].x, p[0].y);
            last = p[0];
            break;
        case Type::QuadTo:
            // Quadratics are written as cubics with the same conversion as in addPath, from the
            // end point that last tracks.
            std::fprintf(out, "    p.bezierTo(%g, %g, %g, %g, %g, %g);\n", (last.x + 2 * p[0].x) / 3,
                (last.y + 2 * p[0].y) / 3, (2 * p[0].x + p[1].x) / 3, (2 * p[0].y + p[1].y) / 3, p[1].x, p[1].y);
            last = p[1];
            break;
        case Type::CurveTo:
            std::fprintf(
                out, "    p.bezierTo(%g, %g, %g, %g, %g, %g);\n", p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            last = p[2];
            break;
        case Type::Close:
            std::fputs("    p.closePath();\n", out);
            last = start;
            break;
        }
    }
    std::fputs("}\n", out);
}

// --- paints ---

namespace {

NVGPainter::Paint resolvedPaint(Color color, const ItemPaintData* data)
{
    // The resolved value holds its alpha byte inverted, and the xor turns it back: 0x00 there
    // becomes 0xFF, fully opaque. Without paint data the non-dark variant is taken.
    const uint32_t argb = color.resolve(uint8_t(data && data->isDark() ? 1 : 0)) ^ 0xFF000000u;
    return colorPaint(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
        float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
}

Color paintColor(const NVGPainter::Paint& paint)
{
    // A gradient answers with its inner colour alone.
    return Color::fromRgbF(paint.innerColor[0], paint.innerColor[1], paint.innerColor[2], paint.innerColor[3]);
}

} // namespace

void NVGPainter::setFillColor(Color color)
{
    // The colour is resolved for the current appearance right here, so the stored paint no longer
    // depends on it.
    state().fill = resolvedPaint(color, d->paintData);
}
void NVGPainter::setStrokeColor(Color color)
{
    state().stroke = resolvedPaint(color, d->paintData);
}
Color NVGPainter::fillColor() const
{
    return paintColor(state().fill);
}
Color NVGPainter::strokeColor() const
{
    return paintColor(state().stroke);
}

void NVGPainter::setFillColor(float r, float g, float b, float a)
{
    state().fill = colorPaint(r, g, b, a);
}
void NVGPainter::setStrokeColor(float r, float g, float b, float a)
{
    state().stroke = colorPaint(r, g, b, a);
}

namespace {

// The paint with its transform followed by the state's.
NVGPainter::Paint placedPaint(const NVGPainter::Paint& paint, const float* stateTransform)
{
    NVGPainter::Paint placed = paint;
    std::copy(stateTransform, stateTransform + 6, placed.transform);
    // The paint's own transform acts first and the state's after it. The paint is therefore fixed
    // in place when it is set, and transforms made later do not move it.
    premultiply(placed.transform, paint.transform);
    return placed;
}

NVGPainter::Paint gradientPaint(const float inner[4], const float outer[4])
{
    NVGPainter::Paint paint;
    std::copy(inner, inner + 4, paint.innerColor);
    std::copy(outer, outer + 4, paint.outerColor);
    return paint;
}

} // namespace

void NVGPainter::setFillPaint(const Paint& paint)
{
    state().fill = placedPaint(paint, state().transform);
}
void NVGPainter::setStrokePaint(const Paint& paint)
{
    state().stroke = placedPaint(paint, state().transform);
}

NVGPainter::Paint NVGPainter::linearGradient(
    float sx, float sy, float ex, float ey, const float inner[4], const float outer[4])
{
    // A linear gradient is built as one soft edge of a huge box, so large that its other edges
    // stay far from the drawing.
    const float large = 1e5f;
    float dx = ex - sx;
    float dy = ey - sy;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0001f) {
        dx /= len;
        dy /= len;
    } else {
        // Points that coincide give no direction, so y is used.
        dx = 0;
        dy = 1;
    }
    Paint paint = gradientPaint(inner, outer);
    // The box's y axis runs along the gradient and its centre lies far behind the start. For y
    // from 0 to 100 the centre is at -100000 and the edge at 50; the feather of 100 spreads it
    // over 0 to 100.
    const float t[6] = {dy, -dx, dx, dy, sx - dx * large, sy - dy * large};
    std::copy(t, t + 6, paint.transform);
    paint.extent[0] = large;
    paint.extent[1] = large + len * 0.5f;
    paint.radius = 0;
    paint.feather = std::max(1.0f, len);
    return paint;
}

NVGPainter::Paint NVGPainter::radialGradient(
    float cx, float cy, float innerRadius, float outerRadius, const float inner[4], const float outer[4])
{
    Paint paint = gradientPaint(inner, outer);
    paint.transform[4] = cx;
    paint.transform[5] = cy;
    // A box whose half sizes equal its corner radius is a circle. Radii of 10 and 30 give a circle
    // of 20 with a feather of 20, so the colour changes between 10 and 30.
    const float r = (innerRadius + outerRadius) * 0.5f;
    paint.extent[0] = r;
    paint.extent[1] = r;
    paint.radius = r;
    paint.feather = std::max(1.0f, outerRadius - innerRadius);
    return paint;
}

NVGPainter::Paint NVGPainter::boxGradient(
    float x, float y, float w, float h, float r, float f, const float inner[4], const float outer[4])
{
    Paint paint = gradientPaint(inner, outer);
    // The transform puts the origin at the box's centre, because extent holds half sizes.
    paint.transform[4] = x + w * 0.5f;
    paint.transform[5] = y + h * 0.5f;
    paint.extent[0] = w * 0.5f;
    paint.extent[1] = h * 0.5f;
    paint.radius = r;
    paint.feather = std::max(1.0f, f);
    return paint;
}

NVGPainter::Rgba NVGPainter::rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

NVGPainter::Rgba NVGPainter::lerpRgba(const Rgba& c0, const Rgba& c1, float u)
{
    // Values outside 0 to 1 give one of the two end colours instead of going past it.
    u = std::clamp(u, 0.0f, 1.0f);
    const float oneMinus = 1 - u;
    Rgba out;
    for (int i = 0; i < 4; i++)
        out[size_t(i)] = c0[size_t(i)] * oneMinus + c1[size_t(i)] * u;
    return out;
}

namespace {

float hue(float h, float m1, float m2)
{
    // One turn is added or removed because hsla passes the hue shifted by a third either way, so
    // it can leave 0 to 1 by that much.
    if (h < 0)
        h += 1;
    if (h > 1)
        h -= 1;
    // Around the circle a channel rises from m1 to m2 in the first sixth, stays at m2 up to a
    // half, falls until two thirds and then rests at m1.
    if (h < 1.0f / 6.0f)
        return m1 + (m2 - m1) * h * 6.0f;
    if (h < 3.0f / 6.0f)
        return m2;
    if (h < 4.0f / 6.0f)
        return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
    return m1;
}

} // namespace

NVGPainter::Rgba NVGPainter::hsla(float h, float s, float l, uint8_t a)
{
    if (!std::isfinite(h))
        h = 0;
    // The hue is a fraction of a turn and wraps: -0.25 becomes 0.75.
    h = std::fmod(h, 1.0f);
    if (h < 0)
        h += 1;
    s = std::clamp(s, 0.0f, 1.0f);
    l = std::clamp(l, 0.0f, 1.0f);
    // m2 is the highest channel value and m1 the lowest. Hue 0 with saturation 1 and lightness 0.5
    // gives 1 and 0, which is pure red.
    const float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
    const float m1 = 2 * l - m2;
    return {std::clamp(hue(h + 1.0f / 3.0f, m1, m2), 0.0f, 1.0f), std::clamp(hue(h, m1, m2), 0.0f, 1.0f),
        std::clamp(hue(h - 1.0f / 3.0f, m1, m2), 0.0f, 1.0f), a / 255.0f};
}

// --- stroke parameters ---

void NVGPainter::setStrokeWidth(float w)
{
    // Stored as given; recordDraw scales and limits the width when a stroke is made.
    state().strokeWidth = w;
}
void NVGPainter::setMiterLimit(float m)
{
    state().miterLimit = m;
}
void NVGPainter::setLineCap(int32_t cap)
{
    state().lineCap = cap;
}
void NVGPainter::setLineJoin(int32_t join)
{
    state().lineJoin = join;
}
void NVGPainter::setStrokeAlignment(int32_t alignment)
{
    state().strokeAlignment = alignment;
}

// --- drawing ---

void NVGPainter::recordDraw(bool isStroke)
{
    // An empty path that is not marked as changed goes on: it means drawing the last recorded path
    // again, as when stroke() follows fill().
    if (d->pathChanged && d->path.empty())
        return;
    const State& s = state();
    DrawRecord record;
    record.params = d->params;
    if (isStroke) {
        const float* t = s.transform;
        // Path points are already transformed, so the width must be scaled to match. It takes the
        // mean of the scales in x and y: scale(2, 4) counts as 3.
        const float scale = (std::sqrt(t[0] * t[0] + t[2] * t[2]) + std::sqrt(t[1] * t[1] + t[3] * t[3])) * 0.5f;
        float w = s.strokeWidth * scale;
        // A NaN width draws nothing.
        if (!(w == w))
            return;
        w = std::clamp(w, 0.0f, 200.0f);
        record.paint = s.stroke;
        const float fringe = d->params ? d->params->fringeWidth : 1.0f;
        // A line thinner than the fringe is drawn as wide as the fringe but fainter: half the
        // fringe width gives a quarter of the alpha.
        if (w < fringe) {
            const float alpha = std::clamp(w / fringe, 0.0f, 1.0f);
            record.paint.innerColor[3] *= alpha * alpha;
            record.paint.outerColor[3] *= alpha * alpha;
            w = fringe;
        }
        record.strokeWidth = w;
        record.miterLimit = s.miterLimit;
        record.isStroke = 1;
        record.lineCap = uint8_t(s.lineCap);
        record.lineJoin = uint8_t(s.lineJoin);
        record.strokeAlignment = uint8_t(s.strokeAlignment);
    } else {
        record.paint = s.fill;
    }
    // The state's alpha goes into the record's copy, so the stored paint stays unchanged for the
    // next draw.
    record.paint.innerColor[3] *= s.alpha;
    record.paint.outerColor[3] *= s.alpha;
    // Only the first draw of a path stores its commands. Later ones keep a command count of 0,
    // which means the path of the record before them; record order must therefore be kept.
    if (d->pathChanged) {
        record.firstCommand = int32_t(d->commands.size());
        record.commandCount = int32_t(d->path.size());
        d->commands.insert(d->commands.end(), d->path.begin(), d->path.end());
        d->path.clear();
        d->pathChanged = false;
    }
    d->records.push_back(record);
}

void NVGPainter::fill()
{
    recordDraw(false);
}
void NVGPainter::stroke()
{
    recordDraw(true);
}

namespace {

// What the unflushed records' paths cover (in item units), grown by what a
// stroke, its joins and the anti-aliasing fringe add; empty for none.
KRect unflushedBounds(const NVGPainterContext* d)
{
    // Starts inside out, so the first point sets all four sides; if no point comes, the final test
    // still finds it inside out and returns an empty rectangle.
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    float grow = 0;
    const std::vector<NVGPainter::DrawRecord>& records = d->records;
    int32_t lastPath = -1; // the record whose commands were added last
    for (int32_t r = d->firstUnflushed; r < int32_t(records.size()); ++r) {
        const NVGPainter::DrawRecord& record = records[size_t(r)];
        const float fringe = record.params ? record.params->fringeWidth : 1.0f;
        float margin = fringe;
        if (record.isStroke)
            margin += record.strokeWidth * 0.5f * std::max(record.miterLimit, 1.0f);
        grow = std::max(grow, margin);
        // A record without commands draws the path of the one before.
        int32_t path = r;
        while (path >= 0 && records[size_t(path)].commandCount == 0)
            --path;
        // A path that was filled and then stroked belongs to two records, but its points need to
        // be read just once; the margin above is still taken from both.
        if (path < 0 || path == lastPath)
            continue;
        lastPath = path;
        const NVGPainter::DrawRecord& owner = records[size_t(path)];
        const float* c = d->commands.data() + owner.firstCommand;
        const int32_t n = owner.commandCount;
        for (int32_t i = 0; i < n;) {
            const int32_t cmd = int32_t(c[i]);
            if (cmd == NVGPainter::WindingCommand) {
                i += 2;
                continue;
            }
            const int32_t pairs = cmd == NVGPainter::MoveTo || cmd == NVGPainter::LineTo ? 1
                : cmd == NVGPainter::BezierTo                                            ? 3
                                                                                         : 0;
            // Curve control points are included because a cubic stays within the hull of its four
            // points. The result may be larger than the curve but does not cut it.
            for (int32_t p = 0; p < pairs && i + 2 + 2 * p < n; ++p) {
                const float x = c[i + 1 + 2 * p], y = c[i + 2 + 2 * p];
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
            i += 1 + 2 * pairs;
        }
    }
    if (!(x0 <= x1 && y0 <= y1))
        return KRect();
    // The largest margin is applied to the whole area. A stroke of width 4 with miter limit 10 and
    // fringe 1 needs 2 * 10 + 1 = 21.
    return KRect(x0 - grow, y0 - grow, x1 + grow, y1 + grow);
}

} // namespace

void NVGPainter::flush()
{
    const int32_t count = int32_t(d->records.size()) - d->firstUnflushed;
    if (count <= 0)
        return;
    float width = 0;
    float height = 0;
    if (d->currentItem) {
        width = PaintedItem::widthOf(d->currentItem);
        height = PaintedItem::heightOf(d->currentItem);
    }
    // Records no operation will draw leave with their commands.
    auto dropUnflushed = [this] {
        // Commands are appended in record order, so cutting at the first dropped record that owns
        // some removes exactly those of the dropped batch.
        for (size_t i = size_t(d->firstUnflushed); i < d->records.size(); ++i) {
            if (d->records[i].commandCount > 0) {
                d->commands.resize(size_t(d->records[i].firstCommand));
                break;
            }
        }
        d->records.resize(size_t(d->firstUnflushed));
    };
    // The negated test also catches a NaN size. With no area to clip to, nothing could show, so
    // the records are removed instead of becoming an operation.
    if (d->clipToItem && d->currentItem && !(width > 0 && height > 0)) {
        dropUnflushed();
    } else if (d->painter) {
        MemoryPool* arena = d->painter->frameAllocator();
        PaintOp* op = arena ? d->painter->addOp() : nullptr;
        if (op) {
            auto* payload = arena->make<GLNVGcontext::OpPayload>();
            // The payload refers to the records by context and range, without copying them, so
            // they have to stay in the context until the operation has been drawn.
            payload->context = d;
            payload->itemWidth = width;
            payload->itemHeight = height;
            payload->clipToItem = d->clipToItem ? 1 : 0;
            payload->glContext = d->mainContext;
            payload->firstRecord = d->firstUnflushed;
            payload->recordCount = count;
            op->kind = PaintOp::Draw | PaintOp::NoOpacityFold;
            // The paint state is copied, so later changes to the canvas painter do not reach this
            // operation.
            op->state = *d->painter->state;
            op->setDrawCallback(GLNVGcontext::drawOp);
            op->payload = payload;
            d->flushCount++;
            // A target that gathers bounds (a translucent group) keeps what
            // the paths cover: the item when they are clipped to it.
            KRect covered;
            if (d->clipToItem && d->currentItem)
                covered = KRect(0, 0, width, height);
            else
                covered = unflushedBounds(d);
            if (!covered.isEmpty())
                d->painter->reportBounds(covered);
        } else {
            dropUnflushed(); // no frame to draw into
        }
    } else {
        d->flushCount++;
    }
    // The next draw needs a new path, so the first record of the next batch owns its commands and
    // does not lean on a flushed record.
    d->path.clear();
    d->pathChanged = true;
    d->firstUnflushed = int32_t(d->records.size());
}

// --- text ---

void NVGPainter::setFont(const KString& name)
{
    State& s = state();
    s.fontName = name;
    // Dropping the font makes font() look it up again with the new name; setFontSize does the same
    // for the size.
    s.font.reset();
}

void NVGPainter::setFontSize(float size)
{
    State& s = state();
    s.fontSize = size;
    s.font.reset();
}

std::shared_ptr<TextFont> NVGPainter::font()
{
    State& s = state();
    if (!s.font) {
        // A script may set any size: only a drawable one is looked up.
        if (!d->currentItem || !(s.fontSize > 0) || !finite(s.fontSize))
            return nullptr;
        // Looked up on first use and kept in the state. The pointer is shared, so states saved
        // after this reuse the font.
        s.font = std::make_shared<TextFont>(
            TextFont::lookup(s.fontName, PaintedItem::fontLookupOf(d->currentItem), s.fontSize));
    }
    return s.font;
}

void NVGPainter::alignmentOffset(int32_t alignment, float w, float h, float* dx, float* dy)
{
    *dx = 0;
    // Left wins over centre and centre over right; with no horizontal flag the text starts at the
    // point, as with Left. Centring a box 80 wide gives -40. The vertical flags below work the
    // same way.
    if (!(alignment & Left)) {
        if (alignment & HorizontalCenter)
            *dx = -w / 2;
        else if (alignment & Right)
            *dx = -w;
    }
    *dy = 0;
    if (!(alignment & Top)) {
        if (alignment & VerticalCenter)
            *dy = -h / 2;
        else if (alignment & Bottom)
            *dy = -h;
    }
}

void NVGPainter::drawText(const KString& text, int32_t alignment, float x, float y)
{
    if (text.isEmpty() || !finite(x) || !finite(y))
        return;
    const std::shared_ptr<TextFont> f = font();
    if (!f)
        return;
    TextDocument document(text, *f);
    // The document is laid out before drawing because the alignment needs the size of its box.
    const KRect box = document.layoutRect();
    float dx = 0, dy = 0;
    alignmentOffset(alignment, box.width(), box.height(), &dx, &dy);
    drawDocument(document, x + dx, y + dy);
}

void NVGPainter::drawDocument(TextDocument& document, float x, float y)
{
    // The text is ordered after the vector drawing recorded so far.
    flush();
    const CanvasPainter* painter = d->painter;
    if (!painter || !painter->state || !painter->script() || !finite(x) || !finite(y))
        return;
    // A clipped painter on an item without area draws nothing, text included.
    if (d->clipToItem && d->currentItem &&
        !(PaintedItem::widthOf(d->currentItem) > 0 && PaintedItem::heightOf(d->currentItem) > 0))
        return;
    // A painter clipped to its item clips its text the same way, glyphs
    // from the atlas included.
    std::optional<CanvasPainter::ClipScope> clip;
    // Opened after the flush above, so earlier vector drawing stays outside this clip, and held to
    // the end of the function, so it also covers outlines flushed last.
    if (d->clipToItem && d->currentItem)
        clip.emplace(*painter, 0.0f, 0.0f, PaintedItem::widthOf(d->currentItem), PaintedItem::heightOf(d->currentItem));
    const ItemPaintData& data = *painter->state;
    // The back end's draw matrix, then the state transform: the text renderer
    // works in the painter's user units.
    Matrix4 base = data.transform;
    // The state's transform already includes the item's placement in this case, so only the
    // projection may be added; the full transform would place the text twice. The depth term is
    // carried over to keep the item's depth. A non-affine item has no placement in the state and
    // needs its full transform.
    if (isAffine2D(data.transform) && data.target) {
        base = data.target->projection;
        base(2, 3) = data.transform(2, 3);
    }
    const float* t = state().transform;
    // The matrix is given row by row, so the 2D terms are reordered from their column pairs.
    const Matrix4 local(t[0], t[2], 0, t[4], t[1], t[3], 0, t[5], 0, 0, 1, 0, 0, 0, 0, 1);
    painter->save();
    painter->state->transform = base * local;
    // The document receives the address of this local pointer, which is valid only during the
    // call.
    NVGPainter* self = this;
    document.paint(*painter, fillColor(), {x, y}, KRect(), 0, &self);
    // The restore has to precede the last flush, which copies the painter's state into its
    // operation; outline points already carry the state's transform.
    painter->restore();
    // Glyphs filled as outlines become an operation of the painter's own state.
    flush();
}
