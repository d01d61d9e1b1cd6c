/*
 * Builds the process-wide tables of binary, unary and nullary operators, and the functions behind
 * their intrinsic entries. Each operator reads 8-byte cells, computes, and writes one cell;
 * results too big for a cell are made in the runtime's pool and passed as an address. The tables
 * live in one function-local static that the first caller builds. Appending goes through a single
 * helper, which grows a table, renews the cached pointer to its first entry and reports the new
 * sizes to the verifier. An entry's position is the index compiled code uses, so existing entries
 * must keep their order.
 */
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/types/container_setup.h"

#include "core/fs/kurl.h"
#include "core/json/json_value.h"
#include "core/regex/regex.h"
#include "core/string/kstring.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/register_cells.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>

namespace Ruda::VM {

namespace {

using namespace Cells;

// Lets eq, ne, ge and le on doubles treat two NaNs as equal, where plain comparison would not. gt
// and lt don't use it, so NaN >= NaN is true while NaN > NaN is false.
inline bool bothNaN(double a, double b)
{
    return std::isnan(a) && std::isnan(b);
}
// A string cell holds the string's address; a null cell reads as the empty string.
const KString& text(uint64_t cell)
{
    // Static because a reference to it is handed out, which must stay valid after the call.
    static const KString empty;
    const auto* string = reinterpret_cast<const KString*>(cell);
    return string ? *string : empty;
}
// Reads a cell as the address of a JSON value; a null cell reads as one shared default-constructed
// value, so callers need no null check.
const JsonValue& json(uint64_t cell)
{
    static const JsonValue undefined;
    const auto* value = reinterpret_cast<const JsonValue*>(cell);
    return value ? *value : undefined;
}
// Constructs a T in the runtime's pool and answers its address as a cell word.
template <class T, class... Args>
uint64_t pooled(JSContext* context, Args&&... args)
{
    return reinterpret_cast<uintptr_t>(context->runtime->pool.make<T>(std::forward<Args>(args)...));
}

// Binary operations: the result is computed before out is written, as out
// may be one of the operands.
#define KIVO_BINARY(name, body)                                                                                        \
    [](JSContext* context, uint64_t* out, const uint64_t* left, const uint64_t* right) {                               \
        [[maybe_unused]] JSContext* js = context;                                                                      \
        const uint64_t a = *left, b = *right;                                                                          \
        *out = (body);                                                                                                 \
    }
// The operand is copied to a before out is written, so an operation may overwrite its own operand.
// The functions named directly in the unary table must look after this themselves.
#define KIVO_UNARY(body)                                                                                               \
    [](JSContext* context, uint64_t* out, const uint64_t* operand) {                                                   \
        [[maybe_unused]] JSContext* js = context;                                                                      \
        const uint64_t a = *operand;                                                                                   \
        *out = (body);                                                                                                 \
    }

// Otherwise the sign follows the dividend: -7 mod 3 is -1.
uint64_t modI32(int32_t a, int32_t b)
{
    // By 0 gives 0; by -1 is always 0 (and INT32_MIN % -1 would trap).
    return (b == 0 || b == -1) ? 0 : fromI32(a % b);
}

uint64_t rangeOf(JSContext* context, int32_t first, int32_t last)
{
    // Both bounds inclusive: first > last is the empty range.
    auto* range = static_cast<Range*>(context->runtime->pool.allocate(sizeof(Range)));
    // The pool is asked for bytes only and Range's default initialisers don't run, so both bounds
    // must be assigned.
    range->first = first;
    range->last = last;
    return reinterpret_cast<uintptr_t>(range);
}

// The half-open range [first, end): end - 1 computed in 64 bits, so that an
// end at the lowest Int gives the empty range (modulo 2^32 it would be the
// range up to the highest Int). An empty range keeps its first bound where
// the bounds can say so, else it is the lowest Int + 1 up to the lowest.
uint64_t halfOpenRangeOf(JSContext* context, int32_t first, int32_t end)
{
    // For first 2 and end 5, last is 4 and the range is 2...4. For 3 and 3 it is 3...2, which is
    // empty. Only an end of -2147483648 gives a last that doesn't fit 32 bits.
    const int64_t last = int64_t(end) - 1;
    if (last >= std::numeric_limits<int32_t>::min())
        return rangeOf(context, first, int32_t(last));
    // Here the range must be empty, so first has to exceed the lowest Int. A first of 0 is kept as
    // 0...-2147483648; only a first equal to the lowest needs raising by one.
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    return rangeOf(context, first == lowest ? lowest + 1 : first, lowest);
}

// "(bool)" of a Regex: whether its pattern compiled (a null cell is the
// default expression, which did).
void regexTruth(JSContext*, uint64_t* out, const uint64_t* operand)
{
    // The condition groups as (null or no error) ? 1 : 0, and the null test comes first so that
    // hasError is not called on a null address.
    const auto* regex = reinterpret_cast<const Regex*>(static_cast<uintptr_t>(*operand));
    *out = !regex || !regex->hasError() ? 1 : 0;
}

// "(url)": relative text resolved against the running code's source path.
uint64_t urlOf(JSContext* context, const KString& value)
{
    // Stays null when the running code has no source reference or no context; the text is then
    // taken as it is.
    const KString* source = nullptr;
    if (context->source && context->context)
        source = reinterpret_cast<const KString*>(decodeImageRef(context->context->imageBase, context->source));
    // Empty text stays empty instead of being resolved against the source path. Either way the
    // result is a new pooled string.
    return pooled<KString>(context, source && !value.isEmpty() ? KUrl::resolvePath(*source, value) : value);
}

// nullaryRoles runs parallel to nullary: the role at index i belongs to the entry at index i, so
// the two must grow together.
struct Tables {
    std::vector<BinaryEntry> binary;
    std::vector<UnaryEntry> unary;
    std::vector<NullaryEntry> nullary;
    std::vector<NullaryRole> nullaryRoles;
};

Tables& tables();

// Must run after every growth of a table: the verifier checks operator indexes against the sizes
// last given to it.
void refresh()
{
    Tables& t = tables();
    VerifierTables::setOperatorTableSizes(static_cast<uint32_t>(t.binary.size()), static_cast<uint32_t>(t.unary.size()),
        static_cast<uint32_t>(t.nullary.size()));
}

Tables buildIntrinsics()
{
    Tables t;
    // Appending within the reserved room leaves the entries where they are, so pointers to them
    // stay valid until a table outgrows it.
    t.binary.reserve(IntrinsicOperators::BinaryEntries);
    t.unary.reserve(IntrinsicOperators::UnaryEntries);
    t.nullary.reserve(IntrinsicOperators::NullaryEntries);
    t.nullaryRoles.reserve(IntrinsicOperators::NullaryEntries);
    // Position is index: add.i32 is entry 4. Signed add, sub and mul work in 64 bits so that
    // nothing overflows before narrowing, while the unsigned forms wrap (0 - 1 gives 4294967295).
    // Shift counts are masked to 0..31, since a shift by 32 or more is undefined in C++; a count
    // of 33 shifts by 1. The ptr comparisons compare cell words, not the values they point to.
    const BinaryOperator binary[IntrinsicOperators::BinaryIntrinsics] = {
        KIVO_BINARY("AND.u32", u32(a) & u32(b)),
        KIVO_BINARY("OR.u32", u32(a) | u32(b)),
        KIVO_BINARY("XOR.u32", u32(a) ^ u32(b)),
        KIVO_BINARY("ANDNOT.u32", u32(a) & ~u32(b)),
        KIVO_BINARY("add.i32", saturatedI32(int64_t(i32(a)) + i32(b))),
        KIVO_BINARY("add.u32", uint32_t(u32(a) + u32(b))),
        KIVO_BINARY("add.f64", fromF64(f64(a) + f64(b))),
        KIVO_BINARY("add.string", pooled<KString>(js, text(a) + text(b))),
        KIVO_BINARY("sub.i32", saturatedI32(int64_t(i32(a)) - i32(b))),
        KIVO_BINARY("sub.u32", uint32_t(u32(a) - u32(b))),
        KIVO_BINARY("sub.f64", fromF64(f64(a) - f64(b))),
        KIVO_BINARY("mul.i32", saturatedI32(int64_t(i32(a)) * i32(b))),
        KIVO_BINARY("mul.u32", uint32_t(u32(a) * u32(b))),
        KIVO_BINARY("mul.f64", fromF64(f64(a) * f64(b))),
        KIVO_BINARY("pow.f64", fromF64(std::pow(f64(a), f64(b)))),
        KIVO_BINARY("div.f64", fromF64(f64(a) / f64(b))),
        KIVO_BINARY("mod.i32", modI32(i32(a), i32(b))),
        KIVO_BINARY("mod.u32", u32(b) == 0 ? 0 : u32(a) % u32(b)),
        KIVO_BINARY("mod.f64", fromF64(std::fmod(f64(a), f64(b)))),
        KIVO_BINARY("range.i32", rangeOf(js, i32(a), i32(b))),
        KIVO_BINARY("hrange.i32", halfOpenRangeOf(js, i32(a), i32(b))),
        KIVO_BINARY("shl.u32", uint32_t(u32(a) << (u32(b) & 31))),
        KIVO_BINARY("shr.i32", fromI32(i32(a) >> (u32(b) & 31))),
        KIVO_BINARY("shr.u32", u32(a) >> (u32(b) & 31)),
        KIVO_BINARY("gt.i32", i32(a) > i32(b)),
        KIVO_BINARY("gt.u32", u32(a) > u32(b)),
        KIVO_BINARY("gt.f64", f64(a) > f64(b)),
        KIVO_BINARY("gt.string", KString::compare(text(a), text(b)) > 0),
        KIVO_BINARY("lt.i32", i32(a) < i32(b)),
        KIVO_BINARY("lt.u32", u32(a) < u32(b)),
        KIVO_BINARY("lt.f64", f64(a) < f64(b)),
        KIVO_BINARY("lt.string", KString::compare(text(a), text(b)) < 0),
        KIVO_BINARY("ge.i32", i32(a) >= i32(b)),
        KIVO_BINARY("ge.u32", u32(a) >= u32(b)),
        KIVO_BINARY("ge.f64", f64(a) >= f64(b) || bothNaN(f64(a), f64(b))),
        KIVO_BINARY("ge.string", KString::compare(text(a), text(b)) >= 0),
        KIVO_BINARY("le.i32", i32(a) <= i32(b)),
        KIVO_BINARY("le.u32", u32(a) <= u32(b)),
        KIVO_BINARY("le.f64", f64(a) <= f64(b) || bothNaN(f64(a), f64(b))),
        KIVO_BINARY("le.string", KString::compare(text(a), text(b)) <= 0),
        KIVO_BINARY("eq.f64", f64(a) == f64(b) || bothNaN(f64(a), f64(b))),
        KIVO_BINARY("ne.f64", !(f64(a) == f64(b) || bothNaN(f64(a), f64(b)))),
        KIVO_BINARY("eq.ptr", a == b),
        KIVO_BINARY("ne.ptr", a != b),
    };
    // The macro drops its name argument, so the names stored in the table come from here. This
    // list must follow the order of the functions above; an entry inserted in one needs the same
    // place in the other.
    static constexpr std::string_view binaryNames[IntrinsicOperators::BinaryIntrinsics] = {"AND.u32", "OR.u32",
        "XOR.u32", "ANDNOT.u32", "add.i32", "add.u32", "add.f64", "add.string", "sub.i32", "sub.u32", "sub.f64",
        "mul.i32", "mul.u32", "mul.f64", "pow.f64", "div.f64", "mod.i32", "mod.u32", "mod.f64", "range.i32",
        "hrange.i32", "shl.u32", "shr.i32", "shr.u32", "gt.i32", "gt.u32", "gt.f64", "gt.string", "lt.i32", "lt.u32",
        "lt.f64", "lt.string", "ge.i32", "ge.u32", "ge.f64", "ge.string", "le.i32", "le.u32", "le.f64", "le.string",
        "eq.f64", "ne.f64", "eq.ptr", "ne.ptr"};
    for (uint32_t i = 0; i < IntrinsicOperators::BinaryIntrinsics; ++i)
        t.binary.push_back({static_cast<int32_t>(i), binaryNames[i], binary[i]});

    // Names repeat because one conversion has an entry per operand type, so only the index tells
    // them apart. Booleans are converted by their lowest bit alone. Integer "-" subtracts in
    // unsigned arithmetic, so the lowest Int negates to itself; the double "-" flips the sign bit,
    // turning 0.0 into -0.0. The plain "=" copies the cell word, so for a reference type it copies
    // the address.
    const UnaryEntry unary[IntrinsicOperators::UnaryIntrinsics] = {
        {0, "(bool)", KIVO_UNARY(u32(a) != 0)},
        {0, "(bool)", KIVO_UNARY(u32(a) != 0)},
        {0, "(bool)", KIVO_UNARY(f64(a) != 0 && !std::isnan(f64(a)))},
        {0, "(bool)", KIVO_UNARY(!text(a).isEmpty())},
        {0, "(bool)", KIVO_UNARY(a != 0)},
        {0, "(bool)", KIVO_UNARY(json(a).toBool())},
        {0, "(bool)", &regexTruth},
        {0, "(int)", KIVO_UNARY(a & 1)},
        {0, "(int)", KIVO_UNARY(u32(a) > uint32_t(INT32_MAX) ? uint32_t(INT32_MAX) : u32(a))},
        {0, "(int)", KIVO_UNARY(fromI32(toInt32Saturated(f64(a))))},
        {0, "(int)", KIVO_UNARY(fromI32(json(a).toInt()))},
        {0, "(uint)", KIVO_UNARY(a & 1)},
        {0, "(uint)", KIVO_UNARY(i32(a) < 0 ? 0 : u32(a))},
        {0, "(uint)", KIVO_UNARY(toUInt32Saturated(f64(a)))},
        {0, "(int)", KIVO_UNARY(toUInt32Saturated(json(a).toNumber()))},
        {0, "(float)", KIVO_UNARY(fromF64((a & 1) ? 1.0 : 0.0))},
        {0, "(float)", KIVO_UNARY(fromF64(double(i32(a))))},
        {0, "(float)", KIVO_UNARY(fromF64(double(u32(a))))},
        {0, "(float)", KIVO_UNARY(fromF64(text(a).toDouble()))},
        {0, "(float)", KIVO_UNARY(fromF64(json(a).toNumber()))},
        {0, "(url)", KIVO_UNARY(urlOf(js, text(a)))},
        {0, "(json)", KIVO_UNARY(pooled<JsonValue>(js, (a & 1) != 0))},
        {0, "(json)", KIVO_UNARY(pooled<JsonValue>(js, int(i32(a))))},
        {0, "(json)", KIVO_UNARY(pooled<JsonValue>(js, unsigned(u32(a))))},
        {0, "(json)", KIVO_UNARY(pooled<JsonValue>(js, f64(a)))},
        {0, "(json)", KIVO_UNARY(pooled<JsonValue>(js, text(a)))},
        {0, "(json)", &arrayToJsonOperator},
        {0, "!", KIVO_UNARY((a & 1) ^ 1)},
        {0, "-", KIVO_UNARY(uint32_t(0u - u32(a)))},
        {0, "-", KIVO_UNARY(a ^ (uint64_t(1) << 63))},
        {0, "~", KIVO_UNARY(uint32_t(~u32(a)))},
        {0, "=", KIVO_UNARY(a)},
        {0, "=", &arrayAssignOperator},
        {0, "=", &dictionaryAssignOperator},
    };
    // Replaces the placeholder 0 in each row with the entry's index.
    for (uint32_t i = 0; i < IntrinsicOperators::UnaryIntrinsics; ++i)
        t.unary.push_back({static_cast<int32_t>(i), unary[i].name, unary[i].function});

    // Unlike the unary rows, these are inserted unchanged, so each must state its own index as its
    // kind. The two "null" entries differ: the first writes a zero word, the second makes a JSON
    // null in the pool.
    const NullaryEntry nullary[IntrinsicOperators::NullaryIntrinsics] = {
        {0, "null", [](JSContext*, uint64_t* out) { *out = 0; }},
        {1, "null", [](JSContext* js, uint64_t* out) { *out = pooled<JsonValue>(js, JsonValue::Null); }},
        {2, "object", [](JSContext* js, uint64_t* out) { *out = pooled<JsonValue>(js, JsonValue::Dictionary); }},
        {3, "array", [](JSContext* js, uint64_t* out) { *out = pooled<JsonValue>(js, JsonValue::Array); }},
    };
    t.nullary.insert(t.nullary.end(), std::begin(nullary), std::end(nullary));
    // Gives one role to each entry inserted so far; the intrinsic ones all make values.
    t.nullaryRoles.insert(t.nullaryRoles.end(), t.nullary.size(), NullaryRole::Makes);
    return t;
}

#undef KIVO_BINARY
#undef KIVO_UNARY

// Built on first use, so an initialiser in another source file may call it before this file's own
// have run.
Tables& tables()
{
    static Tables t = buildIntrinsics();
    return t;
}

// Exists for its side effect: registers the table sizes with the verifier during static
// initialisation.
const bool g_built = [] {
    refresh();
    return true;
}();

// The kind marks the entry as appended, while the answer is its real index: the first binary entry
// appended gets kind 44 and index 44, the second kind 44 and index 45. The cached pointer is
// renewed because push_back may move the table.
template <class Entry>
uint32_t append(std::vector<Entry>& table, Entry entry, uint32_t intrinsics, const Entry*& cached)
{
    entry.kind = static_cast<int32_t>(intrinsics);
    table.push_back(entry);
    cached = table.data();
    refresh();
    return static_cast<uint32_t>(table.size() - 1);
}

} // namespace

// Taken from the live tables, so the pointers are right even if something was appended before
// these initialisers ran.
const BinaryEntry* IntrinsicOperators::s_binary = tables().binary.data();
const UnaryEntry* IntrinsicOperators::s_unary = tables().unary.data();
const NullaryEntry* IntrinsicOperators::s_nullary = tables().nullary.data();

uint32_t IntrinsicOperators::appendBinary(BinaryEntry entry)
{
    return append(tables().binary, entry, BinaryIntrinsics, s_binary);
}

uint32_t IntrinsicOperators::appendUnary(UnaryEntry entry)
{
    return append(tables().unary, entry, UnaryIntrinsics, s_unary);
}

uint32_t IntrinsicOperators::appendNullary(NullaryEntry entry, NullaryRole role)
{
    // The role is added alongside the entry, which keeps both vectors the same length and the new
    // role at the index answered below.
    tables().nullaryRoles.push_back(role);
    return append(tables().nullary, entry, NullaryIntrinsics, s_nullary);
}

const NullaryRole* IntrinsicOperators::nullaryRoles()
{
    // Not cached, unlike the entry pointers: a caller that keeps it across an append may be left
    // with a dangling pointer.
    return tables().nullaryRoles.data();
}

uint32_t IntrinsicOperators::binaryCount()
{
    return static_cast<uint32_t>(tables().binary.size());
}

uint32_t IntrinsicOperators::unaryCount()
{
    return static_cast<uint32_t>(tables().unary.size());
}

uint32_t IntrinsicOperators::nullaryCount()
{
    return static_cast<uint32_t>(tables().nullary.size());
}

int32_t toInt32Saturated(double value)
{
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value))
        return 0;
    // The bounds are tested before the cast because converting an out-of-range double is
    // undefined. 3e9 gives 2147483647, while -2.7 passes both tests and becomes -2.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t toUInt32Saturated(double value)
{
    // Covers negative fractions too: -0.5 gives 0, and 3.9 goes on to the cast and gives 3.
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

double toInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (std::isinf(value))
        return value;
    // Flooring the magnitude rounds toward zero on both sides: -2.7 becomes 2.7, then 2, then -2.
    // A value such as -0.5 gives negative zero.
    return std::copysign(std::floor(std::fabs(value)), value);
}

} // namespace Ruda::VM
