// The Math namespace, the static random members of Int and Float, and the
// named number constants. Everything but abs of Int and of Vec2 computes in
// 64-bit floating point; angles are in degrees.

#include "core/geometry/vector2.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/stdlib_support.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Ruda::VM::Stdlib {

namespace {

// Registered as Math.PI too, so scripts and the degree conversions below share one value.
constexpr double Pi = 3.141592653589793;
// The NaN this library produces, for invalid arguments and as Math.NaN.
const double LibraryNaN = std::bit_cast<double>(uint64_t(0x7FF4000000000000ull));
constexpr double Infinity = std::numeric_limits<double>::infinity();

double degrees(double radians)
{
    return radians * 180 / Pi;
}
double radians(double degrees)
{
    return degrees * Pi / 180;
}
double arg(JSContext* call, uint32_t index)
{
    return floatAt(call, index);
}

// r in [0, 1) from the C library's generator (0 to 2147483647).
double unitRandom()
{
    // Dividing by 2147483648, one more than the largest generator value, keeps the result below 1.
    // The generator's state belongs to the whole process, so any other use of std::rand shifts the
    // sequence.
    return static_cast<double>(std::rand()) / 2147483648.0;
}

void absInt(JSContext* call)
{
    // The negation is done on unsigned values because negating the lowest Int as a signed number
    // would overflow. Here -5 becomes 5, while -2147483648 wraps back to itself.
    const uint32_t value = static_cast<uint32_t>(intAt(call, 0));
    returnInt(call, static_cast<int32_t>(int32_t(value) < 0 ? 0u - value : value));
}

void absFloat(JSContext* call)
{
    returnFloat(call, std::fabs(arg(call, 0)));
}

void absVec2(JSContext* call)
{
    using Vec2 = _Vector2<float>;
    // The argument cell holds the address of the vector, not its components. With no argument or a
    // zero cell, the result is a default-constructed Vec2.
    const auto* in = reinterpret_cast<const Vec2*>(uintptr_t(call->argumentCount ? call->arguments[0] : 0));
    const Vec2 value = in ? Vec2(std::fabs(in->x), std::fabs(in->y)) : Vec2();
    // The result is a new vector in the runtime's pool, so the input vector stays as it was; the
    // result cell receives the new address.
    void* memory = call->runtime->pool.allocate(sizeof(Vec2));
    *call->result = reinterpret_cast<uintptr_t>(new (memory) Vec2(value));
}

void acosMember(JSContext* call)
{
    const double x = arg(call, 0);
    // Only x above 1 is caught here. Below -1, std::acos itself yields a NaN, which passes through
    // degrees unchanged as a NaN. An x of 0 gives about 90.
    returnFloat(call, x > 1 ? LibraryNaN : degrees(std::acos(x)));
}

void asinMember(JSContext* call)
{
    const double x = arg(call, 0);
    returnFloat(call, x > 1 ? LibraryNaN : degrees(std::asin(x)));
}

void atanMember(JSContext* call)
{
    const double x = arg(call, 0);
    // Zero is returned as it came, which keeps the sign of -0.
    returnFloat(call, x == 0 ? x : degrees(std::atan(x)));
}

void atan2Member(JSContext* call)
{
    const double y = arg(call, 0);
    const double x = arg(call, 1);
    double result;
    // Two cases are settled before the general formula. A finite negative y with x at +Infinity
    // gives -0. When both are zero and x is -0, the sign of y picks -180 or 180. Everything else
    // is converted from std::atan2, so y = 1 and x = -1 give about 135.
    if (y < 0 && std::isfinite(y) && x == Infinity)
        result = -0.0;
    else if (y == 0 && x == 0 && std::signbit(x))
        result = std::signbit(y) ? -180.0 : 180.0;
    else
        result = degrees(std::atan2(y, x));
    returnFloat(call, result);
}

void ceilMember(JSContext* call)
{
    // Rounds toward +Infinity: 1.2 becomes 2 and -1.2 becomes -1.
    returnFloat(call, std::ceil(arg(call, 0)));
}
void cosMember(JSContext* call)
{
    returnFloat(call, std::cos(radians(arg(call, 0))));
}
void expMember(JSContext* call)
{
    returnFloat(call, std::exp(arg(call, 0)));
}
void floorMember(JSContext* call)
{
    returnFloat(call, std::floor(arg(call, 0)));
}

// One body for the three logarithms; F supplies the base. A negative x gives LibraryNaN without
// calling F. Zero of either sign is not below 0, so it reaches F and gives -Infinity.
template <double (*F)(double)>
void logarithm(JSContext* call)
{
    const double x = arg(call, 0);
    returnFloat(call, x < 0 ? LibraryNaN : F(x));
}

double naturalLog(double x)
{
    return std::log(x);
}
double binaryLog(double x)
{
    return std::log2(x);
}
double decimalLog(double x)
{
    return std::log10(x);
}

void maxMember(JSContext* call)
{
    // Starting from -Infinity lets the first number replace it, and it is also the result when
    // there are no arguments.
    double value = -Infinity;
    for (uint32_t i = 0; i < call->argumentCount; ++i) {
        const double b = arg(call, i);
        // A NaN is taken whenever it appears, and afterwards no number can replace it because
        // comparisons with NaN are false. For 1, NaN, 5 the value goes 1, NaN, NaN.
        if (value < b || std::isnan(b))
            value = b;
    }
    returnFloat(call, value);
}

void minMember(JSContext* call)
{
    double value = Infinity;
    for (uint32_t i = 0; i < call->argumentCount; ++i) {
        const double b = arg(call, i);
        // -0 and 0 compare equal, so the plain comparison would keep whichever came first. This
        // test makes min of 0 and -0 give -0 in either order.
        const bool negativeZeroBelowZero = b == 0 && std::signbit(b) && value == 0 && !std::signbit(value);
        if (value > b || std::isnan(b) || negativeZeroBelowZero)
            value = b;
    }
    returnFloat(call, value);
}

void meanMember(JSContext* call)
{
    double sum = 0;
    for (uint32_t i = 0; i < call->argumentCount; ++i) {
        const double b = arg(call, i);
        // A NaN adds nothing to the sum, but argumentCount below still includes it: 2, NaN, 4
        // gives 6 / 3 = 2. Without arguments the division is 0 / 0, which is NaN.
        if (!std::isnan(b))
            sum += b;
    }
    returnFloat(call, sum / call->argumentCount);
}

void clampMember(JSContext* call)
{
    // The arguments come in the order low, value, high.
    const double low = arg(call, 0);
    double value = arg(call, 1);
    const double high = arg(call, 2);
    if (std::isnan(value))
        value = low;
    // The low bound is tested first. For low 0, value 15 and high 10, the first test fails and the
    // second gives 10. A NaN value was already replaced by low, and a NaN bound fails its
    // comparison and so does not limit the value.
    returnFloat(call, value <= low ? low : (high <= value ? high : value));
}

bool isOddInteger(double x)
{
    // std::fmod keeps the sign of x, so this is true only for positive odd integers: 3 leaves 1,
    // but -3 leaves -1. Callers must pass a positive number.
    return std::fmod(x, 2) == 1;
}

// Handles the special cases before std::pow. The order matters: a NaN exponent wins over every
// base, and an exponent of 0 then gives 1 even for a NaN base.
double power(double base, double exponent)
{
    if (std::isnan(exponent))
        return LibraryNaN;
    if (exponent == 0)
        return 1;
    // std::pow would return 1 for these inputs, so they have to be caught before the final call.
    if ((base == 1 || base == -1) && std::isinf(exponent))
        return LibraryNaN;
    if (base == 0 && !std::signbit(base) && exponent < 0)
        return Infinity;
    if (base == 0 && std::signbit(base)) {
        // The exponent is negated because isOddInteger only recognises positive values. With base
        // -0, exponent -3 gives -Infinity and -2 gives Infinity; below, 3 gives -0 and 2 gives 0.
        if (exponent < 0)
            return isOddInteger(-exponent) ? -Infinity : Infinity;
        return isOddInteger(exponent) ? -0.0 : 0.0;
    }
    return std::pow(base, exponent);
}

void powMember(JSContext* call)
{
    returnFloat(call, power(arg(call, 0), arg(call, 1)));
}

void randomMember(JSContext* call)
{
    // One number is drawn per call, whatever the argument count. With none it is returned as is,
    // with one it is scaled by that argument, and with two it is spread between them: r = 0.5 with
    // 10 and 20 gives 15.
    const double r = unitRandom();
    if (call->argumentCount == 0)
        returnFloat(call, r);
    else if (call->argumentCount == 1)
        returnFloat(call, r * arg(call, 0));
    else
        returnFloat(call, arg(call, 0) + r * (arg(call, 1) - arg(call, 0)));
}

void roundMember(JSContext* call)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    returnFloat(call, std::round(arg(call, 0)));
}

void roundToMember(JSContext* call)
{
    const double step = arg(call, 1);
    // Rounds to the nearest multiple of step: 7 with step 5 is round(1.4) * 5 = 5. A step of 0
    // gives NaN, since the quotient is infinite or NaN and is then multiplied by 0.
    returnFloat(call, std::round(arg(call, 0) / step) * step);
}

void sinMember(JSContext* call)
{
    returnFloat(call, std::sin(radians(arg(call, 0))));
}
void sqrtMember(JSContext* call)
{
    returnFloat(call, std::sqrt(arg(call, 0)));
}

void tanMember(JSContext* call)
{
    const double x = arg(call, 0);
    returnFloat(call, x == 0 ? x : std::tan(radians(x)));
}

void mapRangeMember(JSContext* call)
{
    const double inLow = arg(call, 1);
    const double outLow = arg(call, 3);
    // Arguments are value, input low, input high, output low, output high. Value 5 in 0 to 10,
    // mapped to 100 to 200, has f = 0.5 and gives 150. The limits on f hold the result within the
    // output range. If both input ends equal the value, f is NaN, passes both tests and makes the
    // result NaN.
    double f = (arg(call, 0) - inLow) / (arg(call, 2) - inLow);
    if (f <= 0)
        f = 0;
    else if (f > 1)
        f = 1;
    returnFloat(call, outLow + (arg(call, 4) - outLow) * f);
}

void intRandom(JSContext* call)
{
    const int32_t a = intAt(call, 0);
    const int32_t b = intAt(call, 1);
    // The subtraction is unsigned so that bounds far apart wrap instead of overflowing a signed
    // integer.
    const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
    // Truncation drops the fraction toward zero. With a = 1 and b = 4, span is 3, and a draw of
    // 0.9 gives 3.7 and so 3; b itself is not reached.
    const double value = std::trunc(a + unitRandom() * span);
    returnInt(call, static_cast<int32_t>(static_cast<int64_t>(value)));
}

void floatRandom(JSContext* call)
{
    const double a = arg(call, 0);
    // The bounds may come in either order: for 5 and 1 the difference is -4, and the result runs
    // from 5 down toward 1.
    returnFloat(call, a + unitRandom() * (arg(call, 1) - a));
}

constexpr uint64_t Int = typeWord(IntType);
constexpr uint64_t Float = typeWord(FloatType);
constexpr uint64_t Vec2 = typeWord(Vec2Type);

// The first entry of types is the result, the others are the arguments in order. Entries that
// share a name, such as the three of "abs", are separate records told apart by signature.
void addMath(std::string_view name, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*), uint32_t flags = NativeMember::Const)
{
    NativeMember record;
    record.owner = StdlibOwner::Math;
    record.name = name;
    record.flags = flags;
    record.signature = signature(types);
    record.implementation = implementation;
    nativeMemberTable().append(record);
}

// Makes "random" a static member of the given number type. The result and both bounds have that
// same type.
void addRandom(uint32_t ownerType, uint64_t type, void (*implementation)(JSContext*))
{
    NativeMember record;
    record.owner = StdlibOwner::TypeMembers;
    record.staticOwnerType = ownerType;
    record.name = "random";
    record.flags = NativeMember::Const;
    record.signature = signature({{type, 0}, {type, 0}, {type, 0}});
    record.implementation = implementation;
    nativeMemberTable().append(record);
}

// The value travels as a double whatever valueType says; a double holds every 32-bit integer
// exactly, so the Int and UInt limits lose nothing.
void addConstant(StdlibOwner owner, uint32_t ownerType, std::string_view name, std::string_view qualifiedName,
    uint32_t valueType, double value)
{
    constantTable().append(NativeConstant{owner, ownerType, name, qualifiedName, valueType, value});
}

} // namespace

void registerNumberConstants()
{
    constexpr StdlibOwner M = StdlibOwner::Math;
    constexpr StdlibOwner T = StdlibOwner::TypeMembers;
    addConstant(M, 0, "E", "Math.E", FloatType, 2.718281828459045);
    addConstant(M, 0, "LN2", "Math.LN2", FloatType, 0.6931471805599453);
    addConstant(M, 0, "LN10", "Math.LN10", FloatType, 2.302585092994046);
    addConstant(M, 0, "LOG2E", "Math.LOG2E", FloatType, 1.4426950408889634);
    addConstant(M, 0, "LOG10E", "Math.LOG10E", FloatType, 0.4342944819032518);
    addConstant(M, 0, "PI", "Math.PI", FloatType, Pi);
    addConstant(M, 0, "PHI", "Math.PHI", FloatType, 1.618033988749895);
    addConstant(M, 0, "SQRT1_2", "Math.SQRT1_2", FloatType, 0.7071067811865476);
    addConstant(M, 0, "SQRT2", "Math.SQRT2", FloatType, 1.4142135623730951);
    addConstant(M, 0, "Infinity", "Math.Infinity", FloatType, Infinity);
    addConstant(M, 0, "NaN", "Math.NaN", FloatType, LibraryNaN);
    addConstant(T, IntType, "Max", "Int.Max", IntType, 2147483647.0);
    addConstant(T, IntType, "Min", "Int.Min", IntType, -2147483648.0);
    addConstant(T, UIntType, "Max", "UInt.Max", UIntType, 4294967295.0);
    addConstant(T, UIntType, "Min", "UInt.Min", UIntType, 0.0);
    addConstant(T, FloatType, "Max", "Float.Max", FloatType, std::numeric_limits<double>::max());
    // The most negative finite number, not the smallest positive one.
    addConstant(T, FloatType, "Min", "Float.Min", FloatType, -std::numeric_limits<double>::max());
}

void registerIntRandom()
{
    addRandom(IntType, Int, intRandom);
}
void registerFloatRandom()
{
    addRandom(FloatType, Float, floatRandom);
}

void registerMathMembers()
{
    const uint32_t Any = Argument::AnyNumber;
    addMath("abs", {{Int, 0}, {Int, 0}}, absInt);
    addMath("abs", {{Float, 0}, {Float, 0}}, absFloat);
    addMath("abs", {{Vec2, 0}, {Vec2, 0}}, absVec2);
    addMath("acos", {{Float, 0}, {Float, 0}}, acosMember);
    addMath("asin", {{Float, 0}, {Float, 0}}, asinMember);
    addMath("atan", {{Float, 0}, {Float, 0}}, atanMember);
    addMath("atan2", {{Float, 0}, {Float, 0}, {Float, 0}}, atan2Member);
    addMath("ceil", {{Float, 0}, {Float, 0}}, ceilMember);
    addMath("cos", {{Float, 0}, {Float, 0}}, cosMember);
    addMath("exp", {{Float, 0}, {Float, 0}}, expMember);
    addMath("floor", {{Float, 0}, {Float, 0}}, floorMember);
    addMath("log", {{Float, 0}, {Float, 0}}, logarithm<naturalLog>);
    addMath("log2", {{Float, 0}, {Float, 0}}, logarithm<binaryLog>);
    addMath("log10", {{Float, 0}, {Float, 0}}, logarithm<decimalLog>);
    // Argument::Rest on the last entry goes with implementations that loop over argumentCount
    // instead of reading fixed positions.
    addMath("max", {{0, Any}, {0, Any}, {0, Any | Argument::Rest}}, maxMember);
    addMath("min", {{0, Any}, {0, Any}, {0, Any | Argument::Rest}}, minMember);
    addMath("mean", {{Float, 0}, {0, Any}, {0, Any | Argument::Rest}}, meanMember);
    addMath("clamp", {{Float, 0}, {Float, 0}, {Float, 0}, {Float, 0}}, clampMember);
    addMath("pow", {{Float, 0}, {Float, 0}, {Float, 0}}, powMember);
    addMath("random", {{Float, 0}, {Float, Argument::Optional}, {Float, Argument::Optional}}, randomMember);
    addMath("round", {{Float, 0}, {Float, 0}}, roundMember);
    addMath(
        "$roundTo", {{Float, 0}, {Float, 0}, {Float, 0}}, roundToMember, NativeMember::Const | NativeMember::Hidden);
    addMath("sin", {{Float, 0}, {Float, 0}}, sinMember);
    addMath("sqrt", {{Float, 0}, {Float, 0}}, sqrtMember);
    addMath("tan", {{Float, 0}, {Float, 0}}, tanMember);
    addMath("mapRange", {{Float, 0}, {Float, 0}, {Float, 0}, {Float, 0}, {Float, 0}, {Float, 0}}, mapRangeMember);
}

} // namespace Ruda::VM::Stdlib
