// The geometry of the built-in vector icons, in each icon's own points (y
// down), drawn into a vector painter that is already placed.
#include "runtime/paint/vector_icons.h"

#include "runtime/paint/nvg_painter.h"

namespace {

constexpr int32_t CCW = NVGPainter::CounterClockwise;
constexpr int32_t CW = NVGPainter::Clockwise;

// Takes the direction last and passes it on first. Angles are degrees with 0 to the right and 90
// down, and the arc joins on to the current point. In kind 2, clockwise from 180 to 360 about
// (13.25, 5.75) with radius 0.75 runs from (12.5, 5.75) over the top to (14, 5.75), where the next
// line starts.
void arc(NVGPainter& vg, float cx, float cy, float r, float a0, float a1, int32_t dir)
{
    vg.arc(dir, cx, cy, r, a0, a1);
}

// Tips and notches alternate in an 81 by 78 box. Only the closed outline is added: the caller sets
// the scale beforehand and the winding afterwards.
void star(NVGPainter& vg)
{
    vg.moveTo(40.5f, 0);
    const float points[][2] = {{50.1f, 30}, {81, 30}, {56, 48.3f}, {65.5f, 78}, {40.5f, 59.7f}, {15.5f, 78},
        {25, 48.3f}, {0, 30}, {30.9f, 30}};
    for (const auto& p : points)
        vg.lineTo(p[0], p[1]);
    vg.closePath();
}

// The left page, 13 wide and 23 high, with its spine edge at x 13.
void bookPage(NVGPainter& vg)
{
    vg.moveTo(0, 20.75f);
    vg.bezierTo(2.1666667f, 19.05f, 4.25f, 18.2f, 6.25f, 18.2f);
    vg.bezierTo(9.583333f, 18.2f, 11.833333f, 19.8f, 13, 23);
    vg.lineTo(13, 3.75f);
    vg.bezierTo(11.333333f, 1.25f, 9, 0, 6, 0);
    vg.bezierTo(4.0101743f, 0, 2.0101745f, 0.9166667f, 0, 2.75f);
    vg.lineTo(0, 20.75f);
    vg.closePath();
}

// Moves the origin to the picture's centre and leaves it there on return. The bars are filled one
// at a time because a fill has one colour and their alphas differ.
void activityIndicator(NVGPainter& vg, int kind, Color color)
{
    // Alphas out of 255 in drawing order: for kind 10 the first bar gets 98 / 255, about 0.38, and
    // the last six share 31 / 255, about 0.12. Kinds 11 and 12 use the second table.
    static const int gray[12] = {98, 86, 75, 64, 53, 42, 31, 31, 31, 31, 31, 31};
    static const int white[12] = {217, 192, 168, 143, 118, 94, 69, 69, 69, 69, 69, 69};
    const bool large = kind == 12;
    // Half the design size, 18.5 of 37 or 10 of 20, so it has to change together with
    // VectorTexture::designSize.
    const float centre = large ? 18.5f : 10;
    vg.translate(centre, centre);
    for (int i = 0; i < 12; ++i) {
        vg.save();
        // Turned between save and restore so that the angle counts from the unturned axes; without
        // that the turns would add up to 0, 30, 90, 180 and so on.
        vg.rotate(float(-30 * i));
        if (large)
            vg.roundedRect(-17.5f, -1.5f, 9, 3, 1.5f);
        else
            vg.roundedRect(-10, -1, 5, 2, 1);
        vg.restore();
        vg.setFillColor(color.withAlphaF(float(kind == 10 ? gray[i] : white[i]) / 255.0f));
        vg.fill();
    }
}

} // namespace

namespace VectorIcons {

// Kinds 1 to 8 and 13 build one path for the fill at the end; 9 to 12 fill for themselves and
// return. Kinds 10 to 13 shift the transform without restoring it, so a caller that draws more
// afterwards must save and restore around the call.
void draw(NVGPainter& vg, int kind, Color color)
{
    vg.setFillColor(color);
    switch (kind) {
    case 1:
        // Centres 9 apart with radius 3.5 span x from 0 to 25, the full design width.
        vg.circle(3.5f, 14, 3.5f);
        vg.circle(12.5f, 14, 3.5f);
        vg.circle(21.5f, 14, 3.5f);
        break;
    case 2:
        vg.circle(13, 14, 12.5f);
        vg.moveTo(12.5f, 14.5f);
        // The winding applies to the subpath begun last, so it may follow moveTo directly or come
        // after a finished shape, as in kind 4. Here it cuts the two hands, 1.5 thick, out of the
        // disc.
        vg.pathWinding(NVGPainter::Hole);
        vg.lineTo(12.5f, 5.75f);
        arc(vg, 13.25f, 5.75f, 0.75f, 180, 360, CW);
        vg.lineTo(14, 16);
        vg.lineTo(6.75f, 16);
        arc(vg, 6.75f, 15.25f, 0.75f, 90, 270, CW);
        vg.closePath();
        break;
    case 3:
        // The cut-out is a circle of radius 11 whose lower edge follows the shoulders. Taken from
        // the disc of radius 13, it leaves a rim 2 wide joined to the shoulders, and the head is a
        // solid ellipse inside it.
        vg.moveTo(5.52568f, 21.0137f);
        vg.pathWinding(NVGPainter::Hole);
        vg.bezierTo(3.94818f, 19.1099f, 3, 16.6657f, 3, 14);
        vg.bezierTo(3, 7.92487f, 7.92487f, 3, 14, 3);
        vg.bezierTo(20.0751f, 3, 25, 7.92487f, 25, 14);
        vg.bezierTo(25, 16.6657f, 24.0518f, 19.1099f, 22.4743f, 21.0137f);
        vg.bezierTo(20.5637f, 19.338f, 17.4795f, 18.25f, 14, 18.25f);
        vg.bezierTo(10.52048f, 18.25f, 7.43626f, 19.338f, 5.52568f, 21.0137f);
        vg.moveTo(1, 14);
        vg.pathWinding(NVGPainter::Solid);
        vg.bezierTo(1, 21.1797f, 6.8203f, 27, 14, 27);
        vg.bezierTo(21.1797f, 27, 27, 21.1797f, 27, 14);
        vg.bezierTo(27, 6.8203f, 21.1797f, 1, 14, 1);
        vg.bezierTo(6.8203f, 1, 1, 6.8203f, 1, 14);
        vg.ellipse(14, 11.5f, 4.25f, 4.75f);
        break;
    case 4:
        vg.roundedRect(0, 2.5f, 23, 23, 1.3f);
        for (float y : {7.25f, 13.25f, 19.25f}) {
            vg.roundedRect(8.5f, y, 11.5f, 1.5f, 1);
            vg.pathWinding(NVGPainter::Hole);
        }
        // The stars line up with the bars: at offset 0 a star is 78 * 0.057, about 4.4, high, so
        // its middle is near 5.8 + 2.2 = 8, as is the first bar's at 7.25 + 0.75.
        for (float o : {0.0f, 6.0f, 12.0f}) {
            vg.save();
            vg.translate(2.5f, o + 5.8f);
            vg.scale(0.057f, 0.057f);
            star(vg);
            vg.pathWinding(NVGPainter::Hole);
            vg.restore();
        }
        break;
    case 5:
        vg.save();
        vg.translate(0, 3);
        bookPage(vg);
        // Mirrors the page, x becoming 27 - x: the spine edge at 13 lands at 14, which leaves a
        // gap of 1 between the pages.
        vg.translate(27, 0);
        vg.scale(-1, 1);
        bookPage(vg);
        vg.restore();
        break;
    case 6:
        vg.moveTo(0.4f, 11.95f);
        vg.pathWinding(NVGPainter::Solid);
        vg.bezierTo(0.4f, 17.2243f, 4.67568f, 21.5f, 9.95f, 21.5f);
        vg.bezierTo(11.95f, 21.5f, 13.8064f, 20.8852f, 15.3405f, 19.8343f);
        vg.lineTo(21.1653f, 25.8661f);
        vg.bezierTo(21.6449f, 26.3627f, 22.4362f, 26.3765f, 22.9328f, 25.8969f);
        vg.bezierTo(23.4294f, 25.4174f, 23.4433f, 24.626f, 22.9637f, 24.1294f);
        vg.lineTo(17.2025f, 18.1635f);
        vg.bezierTo(18.6347f, 16.4933f, 19.5f, 14.3227f, 19.5f, 11.95f);
        vg.bezierTo(19.5f, 6.67568f, 15.2243f, 2.4f, 9.95f, 2.4f);
        vg.bezierTo(4.67568f, 2.4f, 0.4f, 6.67568f, 0.4f, 11.95f);
        vg.closePath();
        // The lens radius of 7.05 inside the outer 9.55 leaves a rim 2.5 wide.
        vg.moveTo(2.9f, 11.95f);
        vg.pathWinding(NVGPainter::Hole);
        vg.bezierTo(2.9f, 15.8436f, 6.05639f, 19, 9.95f, 19);
        vg.bezierTo(13.8436f, 19, 17, 15.8436f, 17, 11.95f);
        vg.bezierTo(17, 8.05639f, 13.8436f, 4.9f, 9.95f, 4.9f);
        vg.bezierTo(6.05639f, 4.9f, 2.9f, 8.05639f, 2.9f, 11.95f);
        vg.closePath();
        break;
    case 7:
        vg.moveTo(0.75f, 6.3f);
        vg.pathWinding(NVGPainter::Solid);
        vg.lineTo(0.75f, 23.7f);
        vg.bezierTo(0.75f, 24.418f, 1.33203f, 25, 2.05f, 25);
        vg.lineTo(19.45f, 25);
        vg.bezierTo(20.168f, 25, 20.75f, 24.418f, 20.75f, 23.7f);
        vg.lineTo(20.75f, 6.3f);
        vg.bezierTo(20.75f, 5.58203f, 20.168f, 5, 19.45f, 5);
        // The arrow inside the box needs no hole: the outline dips in at x 11.5, runs round the
        // arrow and comes out again at x 10, so that shape stays empty.
        vg.lineTo(11.5f, 5);
        vg.lineTo(11.5f, 15.1893f);
        vg.lineTo(14.7452f, 11.9442f);
        vg.bezierTo(15.038f, 11.6513f, 15.5129f, 11.6513f, 15.8058f, 11.9442f);
        vg.bezierTo(16.0987f, 12.2371f, 16.0987f, 12.712f, 15.8058f, 13.0048f);
        vg.lineTo(11.2803f, 17.5303f);
        vg.bezierTo(10.9874f, 17.8232f, 10.5126f, 17.8232f, 10.2197f, 17.5303f);
        vg.lineTo(5.69419f, 13.0048f);
        vg.bezierTo(5.40129f, 12.712f, 5.40129f, 12.2371f, 5.69419f, 11.9442f);
        vg.bezierTo(5.98708f, 11.6513f, 6.46195f, 11.6513f, 6.75485f, 11.9442f);
        vg.lineTo(10, 15.1893f);
        vg.lineTo(10, 5);
        vg.lineTo(2.05f, 5);
        vg.bezierTo(1.33203f, 5, 0.75f, 5.58203f, 0.75f, 6.3f);
        vg.closePath();
        // Above the box the shaft is solid instead, carrying on the empty slot at the same width
        // of 1.5.
        vg.moveTo(10, 5);
        vg.pathWinding(NVGPainter::Solid);
        vg.lineTo(11.5f, 5);
        vg.lineTo(11.5f, 1);
        vg.bezierTo(11.5f, 0.585786f, 11.1642f, 0.25f, 10.75f, 0.25f);
        vg.bezierTo(10.3358f, 0.25f, 10, 0.585786f, 10, 1);
        vg.lineTo(10, 5);
        vg.closePath();
        break;
    case 8:
        vg.circle(11, 11, 11);
        vg.pathWinding(NVGPainter::Solid);
        vg.circle(11, 11, 9.45f);
        vg.pathWinding(NVGPainter::Hole);
        vg.circle(10.9f, 5.7f, 1.35f);
        vg.pathWinding(NVGPainter::Solid);
        vg.moveTo(9.1f, 8.9f);
        vg.pathWinding(NVGPainter::Solid);
        vg.lineTo(11.2f, 8.9f);
        arc(vg, 11.2f, 9.6f, 0.7f, -90, 0, CW);
        vg.lineTo(11.9f, 15.6f);
        vg.lineTo(13.5f, 15.6f);
        arc(vg, 13.5f, 16.3f, 0.7f, -90, 90, CW);
        vg.lineTo(9.1f, 17);
        arc(vg, 9.1f, 16.3f, 0.7f, 90, 270, CW);
        vg.lineTo(10.5f, 15.6f);
        vg.lineTo(10.5f, 10.3f);
        vg.lineTo(9.1f, 10.3f);
        arc(vg, 9.1f, 9.6f, 0.7f, 90, 270, CW);
        vg.closePath();
        break;
    case 9:
        vg.save();
        // Read from the last call to the first: (0.95, 0.95) moves to the origin, turns by 45
        // degrees and lands at (1.95, 0.95). The right-angled arms become a chevron pointing
        // right, the bend's centre going from (8.05, 0.95) to about (6.97, 5.97).
        vg.translate(1.95f, 0.95f);
        vg.rotate(45);
        vg.translate(-0.95f, -0.95f);
        vg.moveTo(0.95f, 0);
        vg.lineTo(8.05f, 0);
        arc(vg, 8.05f, 0.95f, 0.95f, -90, 0, CW);
        vg.lineTo(9, 8.05f);
        arc(vg, 8.05f, 8.05f, 0.95f, 0, 180, CW);
        vg.lineTo(7.1f, 1.9f);
        vg.lineTo(0.95f, 1.9f);
        arc(vg, 0.95f, 0.95f, 0.95f, 90, 270, CW);
        vg.closePath();
        vg.fill();
        vg.restore();
        return;
    case 10:
    case 11:
    case 12:
        activityIndicator(vg, kind, color);
        return;
    case 13:
        // The turn carries the corner (0, 16) to about (0.2, 11.1), halfway down the left side, so
        // the arms form a chevron pointing left.
        vg.translate(11.5f, -0.25f);
        vg.rotate(45);
        vg.moveTo(0, 1.75f);
        arc(vg, 1, 15, 1, 180, 90, CCW);
        vg.lineTo(14.25f, 16);
        arc(vg, 14.25f, 14.5f, 1.5f, 90, -90, CCW);
        vg.lineTo(3, 13);
        arc(vg, 1.5f, 1.75f, 1.5f, 0, -180, CCW);
        vg.closePath();
        break;
    default:
        return;
    }
    vg.fill();
}

} // namespace VectorIcons
