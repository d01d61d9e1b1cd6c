/*
 * Pins the numeric behaviour of the easing curves, from closed formulas to decay, bounce and
 * spring motion. Nearly all checks go through a stateless query: a start, an end, a duration, a
 * curve and an elapsed time give a value and a status. A status of -1 means still running;
 * otherwise the motion is over and the status is the leftover time in milliseconds. The helpers
 * build curves and reach their float parameters through the meta object's property offsets, so a
 * changed parameter shows in the next query. Expected numbers are tied to single or double
 * precision, so reordered arithmetic can break them.
 */
#include "core/motion/easing_functions.h"
#include "core/motion/spring_simulation.h"
#include "runtime/animation/easing_formulas.h"
#include "runtime/animation/easing_physics.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

template <class T>
std::shared_ptr<T> make()
{
    return std::make_shared<T>();
}

// The default range of 0 to 100 makes values read as percentages, and 400 ms puts the quarter
// points on whole milliseconds.
EasingValue at(const EasingCurve& curve, int32_t ms, double from = 0, double to = 100, int32_t duration = 400)
{
    return EasingCurve::valueAt({from, to, duration, &curve}, ms);
}

// Copies the bytes so that a comparison demands the identical float, where a tolerant one would
// accept its neighbours.
uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

float floatMember(EasingCurve& curve, const char* name)
{
    const MetaObject::PropertyData* data = curve.metaObject()->findProperty(KString(name));
    EXPECT_NE(data, nullptr) << name;
    // The expectation above doesn't stop the function, and a fatal assertion can't be used in one
    // that returns a value, so a missing property has to leave here before its offset is read.
    if (!data)
        return 0;
    float v;
    // The offset counts from the start of the curve object, and the named property must be a
    // four-byte float.
    std::memcpy(&v, reinterpret_cast<const char*>(&curve) + data->offset, 4);
    return v;
}

// Sets a parameter cell's value (the curves read their cells afresh).
void setFloat(EasingCurve& curve, const char* name, float v)
{
    // A failed assertion leaves only this helper; the calling test goes on with the parameter
    // unchanged.
    const MetaObject::PropertyData* data = curve.metaObject()->findProperty(KString(name));
    ASSERT_NE(data, nullptr) << name;
    std::memcpy(reinterpret_cast<char*>(&curve) + data->offset, &v, 4);
}

} // namespace

// Every kind over 400 ms from 0 to 100 at 0, 25, 50, 75 and 100 %: the values
// of single-precision arithmetic, and `to` with leftover 0 at the end.
TEST(EasingCurves, FormulaTable)
{
    EasingCurves::ensureMetaObjects();
    struct Case {
        const char* kind;
        std::shared_ptr<EasingCurve> curve;
        float values[4];
    };
    // Each row holds the values at 0, 100, 200 and 300 ms. QuadIn at 100 ms is 0.25 squared times
    // 100, so 6.25. The Back rows leave the range on purpose, and Smooth starts a tiny residue
    // above 0.
    Case cases[] = {
        {"Linear", make<EasingLinear>(), {0.0f, 25.0f, 50.0f, 75.0f}},
        {"QuadIn", make<EasingInQuad>(), {0.0f, 6.25f, 25.0f, 56.25f}},
        {"QuadOut", make<EasingOutQuad>(), {0.0f, 43.75f, 75.0f, 93.75f}},
        {"Quad", make<EasingInOutQuad>(), {0.0f, 12.5f, 50.0f, 87.5f}},
        {"CubicIn", make<EasingInCubic>(), {0.0f, 1.5625f, 12.5f, 42.1875f}},
        {"CubicOut", make<EasingOutCubic>(), {0.0f, 57.8125f, 87.5f, 98.4375f}},
        {"Cubic", make<EasingInOutCubic>(), {0.0f, 6.25f, 50.0f, 93.75f}},
        {"QuartIn", make<EasingInQuart>(), {0.0f, 0.390625f, 6.25f, 31.640625f}},
        {"QuartOut", make<EasingOutQuart>(), {0.0f, 68.359375f, 93.75f, 99.609375f}},
        {"Quart", make<EasingInOutQuart>(), {0.0f, 3.125f, 50.0f, 96.875f}},
        {"QuintIn", make<EasingInQuint>(), {0.0f, 0.09765625f, 3.125f, 23.73046875f}},
        {"QuintOut", make<EasingOutQuint>(), {0.0f, 76.26953125f, 96.875f, 99.90234375f}},
        {"Quint", make<EasingInOutQuint>(), {0.0f, 1.5625f, 50.0f, 98.4375f}},
        {"SineIn", make<EasingInSine>(), {0.0f, 7.612049579620361f, 29.289323806762695f, 61.731658935546875f}},
        {"SineOut", make<EasingOutSine>(), {0.0f, 38.26834487915039f, 70.71067810058594f, 92.38794708251953f}},
        {"Sine", make<EasingInOutSine>(), {0.0f, 14.644661903381348f, 50.0f, 85.35533905029297f}},
        {"ExpoIn", make<EasingInExpo>(), {0.0f, 0.4524271488189697f, 3.0250000953674316f, 17.577669143676758f}},
        {"ExpoOut", make<EasingOutExpo>(), {0.0f, 82.40464782714844f, 96.97187805175781f, 99.5470199584961f}},
        {"Expo", make<EasingInOutExpo>(), {0.0f, 1.5125000476837158f, 50.02499771118164f, 98.48672485351562f}},
        {"BackIn", make<EasingInBack>(), {0.0f, -6.413656234741211f, -8.769750595092773f, 18.259031295776367f}},
        {"BackOut", make<EasingOutBack>(), {0.0f, 81.740966796875f, 108.7697525024414f, 106.41365051269531f}},
        {"Back", make<EasingInOutBack>(), {0.0f, -9.968185424804688f, 50.0f, 109.96818542480469f}},
        {"Smooth", make<EasingSmooth>(), {1.1175416148034856e-06f, 10.583463668823242f, 50.0f, 89.41654205322266f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        for (int i = 0; i < 4; ++i) {
            const EasingValue v = at(*c.curve, i * 100);
            EXPECT_EQ(v.status, -1);
            EXPECT_FLOAT_EQ(float(v.value), c.values[i]) << "at " << i * 25 << " %";
            // Single precision: the value is a float widened.
            EXPECT_EQ(double(float(v.value)), v.value);
        }
        const EasingValue end = at(*c.curve, 400);
        EXPECT_EQ(end.status, 0);
        // Compared exactly, so the end has to be `to` itself and not a rounded formula result.
        EXPECT_EQ(end.value, 100);
        // 437 ms is 37 past the 400 ms duration, and that surplus is the status.
        EXPECT_EQ(at(*c.curve, 437).status, 37);
        EXPECT_EQ(at(*c.curve, 5, 0, 100, 0).status, 5); // a duration of 0 finishes at once
        EXPECT_EQ(c.curve->duration({0, 100, 400, c.curve.get()}), 400);
    }
    // The physical kinds and "Easing" complete the 26 nested names, in order.
    const auto& names = EasingCurve::staticMetaObject()->nestedNames();
    // The table's 23 kinds are followed by the three physical ones at indexes 23 to 25.
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names[0].meta, EasingLinear::staticMetaObject());
    EXPECT_EQ(names[23].meta, EasingDecay::staticMetaObject());
    EXPECT_EQ(names[24].meta, EasingSpring::staticMetaObject());
    EXPECT_EQ(names[25].meta, EasingBounce::staticMetaObject());
    EXPECT_NE(EasingInBack::staticMetaObject()->findProperty(KString("overshoot")), nullptr);
}

TEST(EasingCurves, DefaultsAndLinearPrecision)
{
    auto back = make<EasingInBack>();
    EXPECT_EQ(bitsOf(floatMember(*back, "overshoot")), 0x3FD9CD60u);
    auto decay = make<EasingDecay>();
    EXPECT_EQ(bitsOf(floatMember(*decay, "friction")), 0x4120CE2Du);
    auto spring = make<EasingSpring>();
    EXPECT_EQ(floatMember(*spring, "tension"), 200);
    EXPECT_EQ(floatMember(*spring, "mass"), 1);
    auto bounce = make<EasingBounce>();
    EXPECT_EQ(floatMember(*bounce, "gravity"), 5);
    EXPECT_EQ(floatMember(*bounce, "elasticity"), 0.5f);

    // No curve: double precision; "Easing.Linear": single.
    const EasingValue plain = EasingCurve::valueAt({0, 1, 3, nullptr}, 1);
    // A third differs between float and double, so these exact comparisons tell the two precisions
    // apart.
    EXPECT_EQ(plain.value, 1.0 / 3.0);
    auto linear = make<EasingLinear>();
    EXPECT_EQ(at(*linear, 1, 0, 1, 3).value, double(1.0f / 3.0f));
    EXPECT_EQ(EasingCurve::valueAt({0, 1, 3, nullptr}, 7).status, 4);
}

TEST(EasingCurves, FormulaEdges)
{
    auto expoIn = make<EasingInExpo>();
    // ExpoIn subtracts 0.001 from 2^(10(t - 1)). Just after the start that is 0.0009766 - 0.001,
    // about -0.0000234, or -0.00234 on this range, so the curve dips below its start.
    EXPECT_NEAR(at(*expoIn, 1, 0, 100, 1000000).value, -0.00234, 0.00001);
    auto expoOut = make<EasingOutExpo>();
    // The mirrored effect: 1.001 * (1 - 2^-10) is about 1.0000225, so the curve passes `to`
    // slightly just before it ends.
    EXPECT_NEAR(at(*expoOut, 999999, 0, 100, 1000000).value, 100.00225, 0.0001);

    auto backIn = make<EasingInBack>();
    auto backOut = make<EasingOutBack>();
    EXPECT_LT(at(*backIn, 50).value, 0);
    EXPECT_GT(at(*backOut, 300).value, 100);
    // Overshoot 0: cubics.
    backIn->setOvershoot(0);
    backOut->setOvershoot(0);
    // 0.25 cubed gives 1.5625, and 1 - 0.75 cubed gives 57.8125, the same numbers as the cubic
    // rows in the table.
    EXPECT_FLOAT_EQ(float(at(*backIn, 100).value), 1.5625f);
    EXPECT_FLOAT_EQ(float(at(*backOut, 100).value), 57.8125f);

    auto smooth = make<EasingSmooth>();
    EXPECT_EQ(at(*smooth, 200).value, 50);
}

// Influences outside [0, 1], NaN and infinite times end the bisection.
TEST(EasingCurves, BezierIsBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(bezierEase(nan, 10, 20, 0.5f, 0, 0.5f, 1), 10);
    EXPECT_EQ(bezierEase(inf, 10, 20, 0.5f, 0, 0.5f, 1), 20);
    EXPECT_EQ(bezierEase(-inf, 10, 20, 0.5f, 0, 0.5f, 1), 10);
    // Such influences can make the time curve run backwards, so only a finite result is asked for.
    EXPECT_TRUE(std::isfinite(bezierEase(0.3f, 0, 1, 7, 0, -5, 1)));
    bezierEase(0.3f, 0, 1, nan, 0, nan, 1); // returns
    EXPECT_FLOAT_EQ(smoothEase(0.5f, 0, 100, 0, 0, 0.5, 0.5), 50);
    // The four control values weigh 1, 3, 3 and 1 eighths at the middle: (0 + 3 + 6 + 3) / 8 =
    // 1.5.
    EXPECT_EQ(cubicBezier(0.5f, 0, 1, 2, 3), 1.5f);
}

TEST(EasingCurves, Decay)
{
    auto decay = make<EasingDecay>();
    // The reported duration matches ln(100) / friction, about 458 ms, when 1 % of the distance is
    // left. The motion itself runs on until 917 ms.
    EXPECT_EQ(decay->duration({0, 100, 0, decay.get()}), 458);
    // Finished once within 0.01 of `to` and past 688 ms (the decay factor
    // below 0.001): for a distance of at most 1 and none at all, at 688.
    EXPECT_EQ(at(*decay, 916, 0, 100).status, -1);
    // The distance left is 100 * exp(-0.010050336 * ms), which falls under 0.01 at about 916.4 ms.
    EXPECT_EQ(at(*decay, 917, 0, 100).status, 0);
    for (double from : {99.0, 100.0}) {
        SCOPED_TRACE(from);
        EXPECT_EQ(at(*decay, 687, from, 100).status, -1);
        const EasingValue done = at(*decay, 688, from, 100);
        EXPECT_EQ(done.status, 0);
        EXPECT_EQ(done.value, 100);
    }
    EXPECT_NEAR(at(*decay, 100, 0, 100).value, 100 * (1 - std::exp(-0.1 * double(10.050336f))), 1e-9);

    EXPECT_EQ(decayDuration(10.050336f), 458);
    EXPECT_EQ(decayDuration(1e-300), std::numeric_limits<int32_t>::max());
    // Friction counts per second and velocity per millisecond: 100 * 10 / 1000 = 1. The next check
    // is the inverse.
    EXPECT_DOUBLE_EQ(decayVelocity(0, 100, 10), 1);
    EXPECT_DOUBLE_EQ(decayDistance(1, 10), 100);
    // Finishes within 0.5 of the target; a faster minimum velocity wins.
    const EasingValue near = decayValueAt(528, {0, 100, 0, nullptr}, 0, 10.050335853501);
    // At 528 ms about 0.496 is left, at 527 ms about 0.501, so the limit of 0.5 falls between
    // them.
    EXPECT_EQ(near.status, 0);
    EXPECT_EQ(near.value, 100);
    EXPECT_EQ(decayValueAt(527, {0, 100, 0, nullptr}, 0, 10.050335853501).status, -1);
    EXPECT_GT(
        decayValueAt(10, {0, 100, 0, nullptr}, 5, 10.05).value, decayValueAt(10, {0, 100, 0, nullptr}, 0, 10.05).value);
}

TEST(EasingCurves, Bounce)
{
    auto bounce = make<EasingBounce>();
    // The fall takes 200 ms, and at elasticity 0.5 the rebounds last 200, 100, 50 ms and so on,
    // which sums to 600.
    EXPECT_EQ(bounce->duration({0, 100, 0, bounce.get()}), 600);
    const EasingValue fall = at(*bounce, 100);
    // Gravity 5 acts as 0.005 per millisecond squared, so 25 is covered after 100 ms and the full
    // 100 after 200 ms.
    EXPECT_DOUBLE_EQ(fall.value, 0.5 * 0.005 * 100 * 100);
    EXPECT_EQ(at(*bounce, 200).value, 100); // the first impact
    EXPECT_LT(at(*bounce, 300).value, 100); // in the air again
    EXPECT_EQ(at(*bounce, 600).status, 0);
    EXPECT_EQ(at(*bounce, 650).status, 50);
    // Downwards too.
    EXPECT_DOUBLE_EQ(at(*bounce, 100, 100, 0).value, 100 - 25);

    // Elasticity 0 falls once and rests.
    setFloat(*bounce, "elasticity", 0);
    EXPECT_EQ(bounce->duration({0, 100, 0, bounce.get()}), 200);
    EXPECT_EQ(at(*bounce, 200).status, 0);
    // Elasticity 1 bounces without end: the duration saturates.
    setFloat(*bounce, "elasticity", 1);
    EXPECT_EQ(bounce->duration({0, 100, 0, bounce.get()}), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(at(*bounce, 100000).status, -1);
    // No distance: finished at once with all the time as leftover.
    EXPECT_EQ(at(*bounce, 37, 50, 50).status, 37);
}

TEST(EasingCurves, Spring)
{
    auto spring = make<EasingSpring>();
    EXPECT_EQ(spring->duration({0, 100, 0, spring.get()}), 1374);
    double highest = 0;
    int32_t rest = -1;
    // Samples in 16 ms steps until the first finished status; if none comes within 5000 ms, `rest`
    // stays -1 and the assertion after the loop fails.
    for (int32_t ms = 0; ms <= 5000 && rest < 0; ms += 16) {
        const EasingValue v = at(*spring, ms);
        highest = std::max(highest, v.value);
        if (v.status >= 0) {
            rest = ms;
        } else if (ms > 1000) {
            EXPECT_NEAR(v.value, 100, 5);
        }
    }
    EXPECT_GT(highest, 100);
    ASSERT_GT(rest, 0);
    // The last running sample must already be close to `to`, or the motion would visibly jump when
    // it finishes.
    EXPECT_NEAR(at(*spring, rest - 16).value, 100, 0.5);
    // Without a distance the spring reports no leftover even 50 ms in, unlike the bounce, which
    // returns all the time.
    EXPECT_EQ(at(*spring, 50, 30, 30).status, 0);

    // Friction is capped at critical damping, 2 * sqrt(200 * 1), about 28.28: 10 passes unchanged
    // and 100 is cut down.
    EXPECT_DOUBLE_EQ(criticalFriction(200, 10, 1), 10);
    EXPECT_DOUBLE_EQ(criticalFriction(200, 100, 1), 2 * std::sqrt(200.0));
    EXPECT_EQ(springDuration(200, 1e-300, 1), std::numeric_limits<int32_t>::max());

    // One Runge-Kutta step of a unit spring without friction.
    SpringSimulation simulation(1, 0, 1, 0, 0, 0);
    SpringSimulation::State s{1, 0};
    simulation.rk4Step(s, 0, 0.001);
    // The exact solution from position 1 at rest is cos(t) and -sin(t). A fourth-order step errs
    // by the order of the step to the fifth power, here 1e-15.
    EXPECT_NEAR(s.x, std::cos(0.001), 1e-15);
    EXPECT_NEAR(s.v, -std::sin(0.001), 1e-15);
}

// Parameters that would divide by zero or give no number end the motion at
// once with `to` instead of writing NaN.
TEST(EasingCurves, UnusableParameters)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN fails every ordered comparison, so a plain "<= 0" check would catch the first two values
    // but let it through.
    for (float bad : {0.0f, -2.0f, nan}) {
        SCOPED_TRACE(bad);
        auto decay = make<EasingDecay>();
        setFloat(*decay, "friction", bad);
        EXPECT_EQ(at(*decay, 10).status, 0);
        EXPECT_EQ(at(*decay, 10).value, 100);
        auto bounce = make<EasingBounce>();
        setFloat(*bounce, "gravity", bad);
        EXPECT_EQ(at(*bounce, 10).value, 100);
        EXPECT_EQ(bounce->duration({0, 100, 0, bounce.get()}), 0);
        auto spring = make<EasingSpring>();
        setFloat(*spring, "mass", bad);
        EXPECT_EQ(at(*spring, 10).status, 0);
        // A second spring keeps the default mass, so that the friction alone is unusable here.
        auto friction = make<EasingSpring>();
        setFloat(*friction, "friction", bad);
        EXPECT_EQ(at(*friction, 10).value, 100);
    }
}
