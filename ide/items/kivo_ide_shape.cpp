/*
 * Draws one of eight fixed vector glyphs, chosen by number, in a single colour. The size table,
 * the list of enum names and the switch in paintVector all go by the same number, so a new glyph
 * needs an entry in each, and the range checks against 8 must grow with them. A change of shape
 * takes the new implicit size from the table and asks for a repaint. Painting resolves the colour,
 * sets it as fill and stroke, and calls the glyph's helper. The resize handles follow the item's
 * real length; the other glyphs are drawn in fixed coordinates, whatever size the item has.
 */
#include "ide/items/kivo_ide_shape.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/item_paint_data.h"
#include "runtime/paint/nvg_painter.h"
#include "vm/handles/native_members.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <cmath>

namespace {

struct NaturalSize {
    float width, height;
};
constexpr NaturalSize kSizes[] = {
    {0, 0}, {224, 30}, {247, 33}, {15, 11}, {16.5f, 10}, {27, 12}, {34, 15}, {110, 24}, {24, 110}};

Color withAlphaTimes(Color color, float k)
{
    return color.withAlphaF(std::clamp(color.alphaF() * k, 0.0f, 1.0f));
}

// The top edge spans the full 224 units and curves in to a body between about 7.67 and 216.33. A d
// above 0 lifts that edge to y = -d, past the item's top; the rest of the outline stays where it
// is.
void notch(NVGPainter& vg, float d)
{
    vg.beginPath();
    vg.moveTo(216.33333f, 8.66667f);
    vg.bezierTo(216.33333f, 18.26465f, 209.26465f, 30, 193, 30);
    vg.lineTo(30.99999f, 30);
    vg.bezierTo(14.73535f, 30, 7.66666f, 18.26465f, 7.66666f, 9);
    vg.bezierTo(7.66666f, 4.38167f, 7.66666f, -d, 0, -d);
    vg.lineTo(224, -d);
    vg.bezierTo(216.33333f, -d, 216.33333f, 4.38167f, 216.33333f, 8.66667f);
    vg.closePath();
    vg.fill();
}

void wifi(NVGPainter& vg)
{
    // Two arcs and a wedge form one path, so a single fill and a single stroke cover all three.
    // The stroke adds half a unit around the path: the tip at y = 10 reaches 10.5, still inside
    // the natural height of 11.
    vg.beginPath();
    vg.moveTo(1, 3.49085f);
    vg.bezierTo(2.72605f, 1.94210f, 5.00758f, 1, 7.50915f, 1);
    vg.bezierTo(10.01072f, 1, 12.29225f, 1.94210f, 14.01830f, 3.49085f);
    vg.lineTo(13.13292f, 4.37623f);
    vg.bezierTo(11.63434f, 3.05298f, 9.66552f, 2.25f, 7.50915f, 2.25f);
    vg.bezierTo(5.35278f, 2.25f, 3.38396f, 3.05298f, 1.88538f, 4.37623f);
    vg.lineTo(1, 3.49085f);
    vg.closePath();
    vg.moveTo(3.39229f, 5.88314f);
    vg.bezierTo(4.50232f, 4.94533f, 5.93721f, 4.38f, 7.50415f, 4.38f);
    vg.bezierTo(9.07364f, 4.38f, 10.51065f, 4.94717f, 11.62143f, 5.88772f);
    vg.lineTo(10.73925f, 6.76990f);
    vg.bezierTo(9.85701f, 6.05103f, 8.73091f, 5.62f, 7.50415f, 5.62f);
    vg.bezierTo(6.27994f, 5.62f, 5.15598f, 6.04923f, 4.27456f, 6.76541f);
    vg.lineTo(3.39229f, 5.88314f);
    vg.closePath();
    vg.moveTo(5.88591f, 8.37676f);
    vg.bezierTo(6.34784f, 8.06020f, 6.90686f, 7.875f, 7.50915f, 7.875f);
    vg.bezierTo(8.11143f, 7.875f, 8.67046f, 8.06020f, 9.13239f, 8.37676f);
    vg.lineTo(7.50915f, 10);
    vg.lineTo(5.88591f, 8.37676f);
    vg.closePath();
    vg.setStrokeWidth(1);
    vg.setLineJoin(NVGPainter::LineJoin::Round);
    vg.fill();
    vg.stroke();
}

// A rounded rectangle of radius 0.75 from the top edge, 0.75 right of its
// left side, clockwise; each corner's control points 0.414214 from it.
void signalBar(NVGPainter& vg, float x0, float x1, float y0, float y1)
{
    // Only adds a closed subpath; the caller begins the path and fills it. For x1 = 16.5 the top
    // right corner starts at x = 15.75, has its first control point at 16.164 and ends on the side
    // at 16.5.
    constexpr float r = 0.75f, c = 0.414214f;
    vg.moveTo(x0 + r, y0);
    vg.lineTo(x1 - r, y0);
    vg.bezierTo(x1 - r + c, y0, x1, y0 + r - c, x1, y0 + r);
    vg.lineTo(x1, y1 - r);
    vg.bezierTo(x1, y1 - r + c, x1 - r + c, y1, x1 - r, y1);
    vg.lineTo(x0 + r, y1);
    vg.bezierTo(x0 + r - c, y1, x0, y1 - r + c, x0, y1 - r);
    vg.lineTo(x0, y0 + r);
    vg.bezierTo(x0, y0 + r - c, x0 + r - c, y0, x0 + r, y0);
    vg.closePath();
}

void signal(NVGPainter& vg)
{
    // Four bars 3 wide with gaps of 1.5 share the bottom line y = 10. From the right they are 10,
    // 8, 6 and 4.5 high, and the last one ends at the natural width of 16.5.
    vg.beginPath();
    signalBar(vg, 13.5f, 16.5f, 0, 10);
    signalBar(vg, 9, 12, 2, 10);
    signalBar(vg, 4.5f, 7.5f, 4, 10);
    signalBar(vg, 0, 3, 5.5f, 10);
    vg.fill();
}

void battery(NVGPainter& vg, Color color)
{
    vg.beginPath();
    vg.moveTo(3.20486f, 1);
    vg.bezierTo(2.26432f, 1, 1.89541f, 1.07124f, 1.51474f, 1.27482f);
    vg.bezierTo(1.19447f, 1.44611f, 0.94611f, 1.69447f, 0.77482f, 2.01474f);
    vg.bezierTo(0.57124f, 2.39541f, 0.5f, 2.76432f, 0.5f, 3.70486f);
    vg.lineTo(0.5f, 8.79514f);
    vg.bezierTo(0.5f, 9.73568f, 0.57124f, 10.10459f, 0.77482f, 10.48526f);
    vg.bezierTo(0.94611f, 10.80553f, 1.19447f, 11.05389f, 1.51474f, 11.22518f);
    vg.bezierTo(1.89541f, 11.42876f, 2.26432f, 11.5f, 3.20486f, 11.5f);
    vg.lineTo(22.07382f, 11.5f);
    vg.bezierTo(22.86148f, 11.5f, 23.5f, 10.86148f, 23.5f, 10.07382f);
    vg.lineTo(23.5f, 3.70486f);
    vg.bezierTo(23.5f, 2.76432f, 23.42876f, 2.39541f, 23.22518f, 2.01474f);
    vg.bezierTo(23.05389f, 1.69447f, 22.80553f, 1.44611f, 22.48526f, 1.27482f);
    vg.bezierTo(22.10459f, 1.07124f, 21.73568f, 1, 20.79514f, 1);
    vg.lineTo(3.20486f, 1);
    vg.closePath();
    // The stroke reaches half a unit to each side of the outline, so the shell covers x from 0 to
    // 24. That leaves half a unit before the cap at 24.5 and half a unit around the inner body,
    // which starts at 1.5.
    vg.setStrokeWidth(1);
    vg.setStrokeColor(withAlphaTimes(color, 0.47f));
    vg.stroke();

    vg.beginPath();
    vg.moveTo(24.5f, 4.12803f);
    vg.bezierTo(25.37389f, 4.43691f, 26, 5.27034f, 26, 6.25f);
    vg.bezierTo(26, 7.22966f, 25.37389f, 8.06309f, 24.5f, 8.37197f);
    vg.lineTo(24.5f, 4.12803f);
    vg.closePath();
    vg.setFillColor(withAlphaTimes(color, 0.58f));
    vg.fill();

    // The inner body has a fixed width, so the glyph shows a full charge.
    vg.beginPath();
    vg.roundedRect(1.5f, 2, 21, 8.5f, 1);
    vg.setFillColor(color);
    vg.fill();
}

// Sends a point (x, y) to (2cx - x, 2cy - y). The turn stays in the painter's transform, so the
// caller wraps it in save and restore.
void rotatedAbout(NVGPainter& vg, float cx, float cy)
{
    vg.translate(cx, cy);
    vg.rotate(180);
    vg.translate(-cx, -cy);
}

void androidIndicators(NVGPainter& vg, Color color)
{
    // Both wedges are written with the apex up and turned to point down. The different centres
    // make the tips meet: 2 * 7.647 - 0.588 and 2 * 9.706 - 4.706 both give 14.706. The faint
    // large wedge goes first, so the solid small one lies on top of it.
    vg.save();
    rotatedAbout(vg, 8.823529f, 7.647059f);
    vg.beginPath();
    vg.moveTo(8.82353f, 0.58824f);
    vg.lineTo(17.64706f, 11.47059f);
    vg.bezierTo(17.64706f, 11.47059f, 13.23529f, 14.70588f, 8.82353f, 14.70588f);
    vg.bezierTo(4.41176f, 14.70588f, 0, 11.47059f, 0, 11.47059f);
    vg.lineTo(8.82353f, 0.58824f);
    vg.closePath();
    vg.setFillColor(withAlphaTimes(color, 0.3f));
    vg.fill();
    vg.restore();

    vg.save();
    rotatedAbout(vg, 8.823529f, 9.705882f);
    vg.beginPath();
    vg.moveTo(8.82353f, 4.70588f);
    vg.lineTo(15, 12.41422f);
    vg.bezierTo(15, 12.41422f, 11.91177f, 14.70588f, 8.82353f, 14.70588f);
    vg.bezierTo(5.73529f, 14.70588f, 2.64706f, 12.41422f, 2.64706f, 12.41422f);
    vg.lineTo(8.82353f, 4.70588f);
    vg.closePath();
    vg.setFillColor(color);
    vg.fill();
    vg.restore();

    vg.beginPath();
    vg.moveTo(26.76471f, 1.47059f);
    vg.lineTo(26.76471f, 0);
    vg.lineTo(31.47059f, 0);
    vg.lineTo(31.47059f, 1.47059f);
    vg.lineTo(33.82353f, 1.47059f);
    vg.lineTo(33.82353f, 14.70588f);
    vg.lineTo(24.41176f, 14.70588f);
    vg.lineTo(24.41176f, 1.47059f);
    vg.lineTo(26.76471f, 1.47059f);
    vg.closePath();
    vg.setFillColor(color);
    vg.fill();
}

// A bar 8 deep along the top edge, its lower corners rounded, and an arrow
// pointing away from it with its tip 24 from the edge; under 40 long the
// 40-unit handle is scaled down.
void sizeHandle(NVGPainter& vg, float length)
{
    // A length of 20 gives a scale of 0.5: the handle is laid out 40 long, then drawn 20 long and
    // 12 deep. A negative length scales to nothing. The scale is left in the transform for the
    // caller's restore to undo.
    if (length < 40) {
        const float s = std::max(length, 0.0f) / 40;
        vg.scale(s, s);
        length = 40;
    }
    const float e = length / 2;
    vg.beginPath();
    vg.moveTo(0, 0);
    vg.lineTo(length, 0);
    // Centred on the top edge, this quarter circle runs from (length, 0) to (length - 8, 8); the
    // second arc mirrors it on the left and ends at the starting corner.
    vg.arc(NVGPainter::Clockwise, length - 8, 0, 8, 0, 90);
    vg.lineTo(e + 5, 8);
    vg.lineTo(e + 5, 15);
    vg.lineTo(e + 13, 15);
    vg.lineTo(e, 24);
    vg.lineTo(e - 13, 15);
    vg.lineTo(e - 5, 15);
    vg.lineTo(e - 5, 8);
    vg.lineTo(8, 8);
    vg.arc(NVGPainter::Clockwise, 8, 0, 8, 90, 180);
    vg.closePath();
    vg.fill();
}

} // namespace

struct KivoIDEShapeMembers {
    static void build(MetaObject* m)
    {
        using T = KivoIDEShape;
        NativeMembers::Members<T> members(m);
        m->addEnum(KivoIDEShape::shapeEnum());
        members.cell("color", &T::m_color, MemberFlag::ValueProperty);
        members.cell(
            "shape", &T::m_shape, NativeMembers::enumType(KivoIDEShape::shapeEnum()), MemberFlag::ValueProperty);
    }
};

MetaObject* KivoIDEShape::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoIDEShape::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("IDEShape"));
        KivoIDEShapeMembers::build(m);
        return m;
    }();
    return meta;
}

EnumType* KivoIDEShape::shapeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("IDEShape.Shape"));
        // The position in this list becomes the enum value, so the order must match Shape in the
        // header.
        const char* names[] = {"None", "IPhoneXNotch", "IPhoneXRNotch", "IPhoneWiFi", "IPhoneSignal", "IPhoneBattery",
            "AndroidIndicators", "DesignScrollSizeHandle", "DesignScrollSizeHandleH"};
        for (int32_t i = 0; i < int32_t(std::size(names)); ++i)
            e->addValue(KString::fromLiteral(names[i]), i);
        return e;
    }();
    return type;
}

float KivoIDEShape::naturalSize(int32_t shape, int axis)
{
    // The property can hold any integer, so this check keeps the table lookup in bounds.
    if (shape < 1 || shape > 8)
        return 0;
    return axis == 0 ? kSizes[shape].width : kSizes[shape].height;
}

float KivoIDEShape::implicitSize(int axis)
{
    return naturalSize(m_shape.read(this), axis);
}

void KivoIDEShape::shapeChanged(void*, uint32_t)
{
    const int32_t s = m_shape.read(this);
    setImplicitSize(naturalSize(s, 0), naturalSize(s, 1));
    update();
}

void KivoIDEShape::paintVector(NVGPainter& vg)
{
    const int32_t s = m_shape.read(this);
    if (s < 1 || s > 8)
        return;
    const ItemPaintData* data = vg.paintData();
    // The colour is resolved to its dark variant (1) or light variant (0) before the helpers
    // change its alpha. Without paint data the light one is used.
    const Color color(m_color.read(this).resolve(uint8_t(data && data->isDark() ? 1 : 0)));
    vg.setFillColor(color);
    vg.setStrokeColor(color);
    // One device pixel in item units, for a clipped notch.
    auto devicePixel = [&](float k) {
        // Dividing by k cancels the scale the notch is drawn under. At 2 pixels per unit and k =
        // 1.1 this gives 0.4545, which the 1.1 scale turns back into 0.5 units, one pixel. An item
        // that does not clip, or a scale that is zero or not finite, gives 0.
        const float pixels = data ? data->pixelScale() * (data->target ? data->target->scale : 1) : 1;
        return clip() && pixels > 0 && std::isfinite(pixels) ? 1 / (pixels * k) : 0.0f;
    };
    switch (s) {
    case IPhoneXNotch:
        notch(vg, devicePixel(1));
        break;
    case IPhoneXRNotch:
        vg.save();
        // The scaled notch is 246.4 wide in a natural width of 247, so a shift of 0.3 centres it.
        vg.translate(0.3f, 0);
        vg.scale(1.1f, 1.1f);
        notch(vg, devicePixel(1.1f));
        vg.restore();
        break;
    case IPhoneWiFi:
        wifi(vg);
        break;
    case IPhoneSignal:
        signal(vg);
        break;
    case IPhoneBattery:
        battery(vg, color);
        break;
    case AndroidIndicators:
        androidIndicators(vg, color);
        break;
    case DesignScrollSizeHandle:
        vg.save();
        sizeHandle(vg, width());
        vg.restore();
        break;
    case DesignScrollSizeHandleH:
        vg.save();
        // Moves the origin to the bottom left corner and turns the axes, so a handle point (x, y)
        // lands at (y, height - x). The bar then runs along the left edge and the arrow points
        // right, its tip at x = 24 from a height of 40 up.
        vg.translate(0, height());
        vg.rotate(-90);
        sizeHandle(vg, height());
        vg.restore();
        break;
    default:
        break;
    }
}
