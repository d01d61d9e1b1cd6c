/*
 * Describes the gradient classes to the object system and turns a linear gradient's stops into a
 * colour ramp. The start and end coordinates have defaults that follow the orientation, and a
 * change to a stop, a coordinate or the orientation ends in a repaint request. No ramp is kept
 * here: buildRamp refills the caller's ramp from the current stops on each call.
 */
#include "runtime/items/gradient.h"

#include "runtime/items/gradient_color_ramp.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/paint/rectangle_mesh.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/register_types.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <cmath>

namespace {

void repaintAllRoots()
{
    // The change handlers do not look for the items that use the gradient; they ask the current
    // frame clock for a paint. With no current clock the request is dropped.
    if (FrameClock* canvas = FrameClock::current())
        canvas->requestPaint();
}

// The orientation's default coordinates: x1, y1, x2, y2.
void orientationDefaults(int32_t orientation, float out[4])
{
    // Any value other than Horizontal counts as vertical, even one outside the enum. Coordinates
    // are fractions of the painted size: on an ellipse of 200 by 100 the vertical default runs
    // from (100, 0) to (100, 100).
    if (orientation != Gradient::Linear::Horizontal) {
        out[0] = 0.5f, out[1] = 0, out[2] = 0.5f, out[3] = 1;
    } else {
        out[0] = 0, out[1] = 0.5f, out[2] = 1, out[3] = 0.5f;
    }
}

} // namespace

// The meta-object builders (friend, for the cells' offsets).
struct GradientMembers {
    // The function-local static registers the dispatcher once; later calls return the same number.
    static uint32_t listOps()
    {
        // A list of objects reads as an array.
        static const uint32_t ops = HandleOps::registerDispatcher(
            &declaredMemberDispatch<&Ruda::VM::listDispatch<Object*, 0>>, Ruda::idOf(Ruda::ValueType::Array));
        return ops;
    }
    static MetaObject* gradient()
    {
        return MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Gradient"));
    }
    static MetaObject* stopBase()
    {
        return MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("$GradientStop"));
    }
    // Both stop kinds expose the same two cells, which live in GradientStop. They differ only in
    // class, and buildRamp uses that to choose the unit of the position.
    template <class P>
    static MetaObject* stopKind(const char* name)
    {
        MetaObject* m = MetaObject::createNative(GradientStop::staticMetaObject(), KString(name));
        NativeMembers::Members<P> members(m);
        members.cell("stop", &GradientStop::m_stop, NativeMembers::DefaultCellFlags);
        members.cell("color", &GradientStop::m_color, NativeMembers::DefaultCellFlags);
        return m;
    }
    static MetaObject* linear()
    {
        using L = Gradient::Linear;
        MetaObject* m = MetaObject::createNative(Gradient::staticMetaObject(), KString::fromLiteral("Gradient.Linear"));
        m->addEnum(L::orientationEnum());
        NativeMembers::Members<L> members(m);
        constexpr uint32_t flags = NativeMembers::DefaultCellFlags;
        members.cell("orientation", &L::m_orientation, NativeMembers::enumType(L::orientationEnum()), flags);
        members.cell("x1", &L::m_x1, flags);
        members.cell("y1", &L::m_y1, flags);
        members.cell("x2", &L::m_x2, flags);
        members.cell("y2", &L::m_y2, flags);
        const uint64_t stopType = NativeMembers::objectTypeWordOf(GradientStop::staticMetaObject());
        m->addProperty(KString::fromLiteral("stops"),
            NativeMembers::cell(NativeMembers::offsetOnProbe<L>(&L::m_stops), listOps(), stopType,
                MemberFlag::List | MemberFlag::ObjectValue));
        // The property has to be added before this line, because the result of findProperty is
        // dereferenced without a test.
        m->setDefaultPropertyIndex(m->findProperty(KString::fromLiteral("stops"))->index);
        return m;
    }
};

// Each meta-object is built on the first call and then kept. Building a derived one calls its
// base's staticMetaObject, so the base exists first whichever class is asked for first.
#define KIVO_GRADIENT_META(Class, expression)                                                                          \
    MetaObject* Class::classMetaObject() const                                                                         \
    {                                                                                                                  \
        return staticMetaObject();                                                                                     \
    }                                                                                                                  \
    MetaObject* Class::staticMetaObject()                                                                              \
    {                                                                                                                  \
        static MetaObject* meta = expression;                                                                          \
        return meta;                                                                                                   \
    }
KIVO_GRADIENT_META(Gradient, GradientMembers::gradient())
KIVO_GRADIENT_META(GradientStop, GradientMembers::stopBase())
KIVO_GRADIENT_META(Gradient::Stop, GradientMembers::stopKind<Gradient::Stop>("Gradient.Stop"))
KIVO_GRADIENT_META(Gradient::PixelStop, GradientMembers::stopKind<Gradient::PixelStop>("Gradient.PixelStop"))
KIVO_GRADIENT_META(Gradient::Linear, GradientMembers::linear())
#undef KIVO_GRADIENT_META

EnumType* Gradient::Linear::orientationEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Gradient.Linear.Orientation", {"Horizontal", "Vertical"});
    }();
    return type;
}

void GradientStop::changed(void*, uint32_t)
{
    repaintAllRoots();
}

GradientStop* Gradient::Linear::stopAt(int32_t index)
{
    Object* o = m_stops.at(this, index);
    // The list holds plain Object pointers, so the class is checked by castTo before the
    // static_cast. buildRamp skips entries that come back null.
    return static_cast<GradientStop*>(Object::castTo(o, GradientStop::staticMetaObject()));
}

void Gradient::Linear::appendStop(GradientStop* stop)
{
    Object* o = stop;
    // insert takes an array of Object pointers, here the single local o, and the current count as
    // index puts the stop at the end.
    m_stops.insert(this, stopCount(), &o, 1, 0);
}

// Finds out by address which coordinate is being read and supplies that one's default: y1 of a
// horizontal gradient reads 0.5. The order of cells must match the order in which
// orientationDefaults fills its array. A cell that is none of the four leaves out untouched.
void Gradient::Linear::coordRead(void* cell, float* out, uint32_t)
{
    float defaults[4];
    const void* cells[4] = {&m_x1, &m_y1, &m_x2, &m_y2};
    for (int i = 0; i < 4; ++i) {
        if (cell == cells[i]) {
            orientationDefaults(orientation(), defaults);
            *out = defaults[i];
            return;
        }
    }
}

void Gradient::Linear::coordChanged(void*, uint32_t)
{
    repaintAllRoots();
}

void Gradient::Linear::orientationChanged(void*, uint32_t)
{
    // Default writes: an assigned or bound coordinate keeps its value.
    float defaults[4];
    // Going from vertical to horizontal with x1 assigned 0.2 keeps that 0.2, while y1, x2 and y2
    // become 0.5, 1 and 0.5.
    orientationDefaults(orientation(), defaults);
    m_x1.setDefault(this, defaults[0]);
    m_y1.setDefault(this, defaults[1]);
    m_x2.setDefault(this, defaults[2]);
    m_y2.setDefault(this, defaults[3]);
    repaintAllRoots();
}

// Fills the ramp with one entry per usable stop, each colour resolved and then covered by the
// overlay. A negative appearance takes the colour's own resolved value instead of a numbered one.
// The fill is not resolved here, so callers pass it resolved already.
void Gradient::Linear::buildRamp(GradientColorRamp& ramp, Color fill, int appearance, Linear* gradient, Color overlay,
    float axisScale, float pixelDivisor)
{
    ramp.clear();
    auto resolve = [appearance](
                       Color c) { return Color(appearance >= 0 ? c.resolve(uint8_t(appearance)) : c.resolved()); };
    // A null gradient counts as having no stops, which leaves a ramp of just the fill at 0.
    const int32_t n = gradient ? gradient->stopCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
        GradientStop* s = gradient->stopAt(i);
        if (!s)
            continue;
        // Stop positions are fractions and PixelStop positions are lengths, so the latter are also
        // divided by pixelDivisor: with axisScale 1 and a divisor of 200, a pixel stop at 50 lands
        // at 0.25.
        float p;
        if (s->asStop())
            p = s->stop() * axisScale;
        else if (s->asPixelStop())
            p = s->stop() * axisScale / pixelDivisor;
        else
            continue;
        // NaN is replaced by 0 because it has no place in an order of positions.
        ramp.insert(std::isnan(p) ? 0 : p, RectangleMesh::over(overlay, resolve(s->color())));
    }
    // A ramp whose first entry lies past 0 begins with the fill colour: a single stop at 0.3 gives
    // entries at 0 and 0.3. A first entry at or below 0 leaves the fill out.
    if (ramp.isEmpty() || ramp.at(0).position > 0)
        ramp.insert(0, RectangleMesh::over(overlay, fill));
}
