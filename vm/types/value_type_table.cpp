#include "vm/containers/container_types.def"
#include "vm/interpreter/event_connection.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/closure_setup.h"
#include "vm/types/container_setup.h"
#include "vm/types/conversion_setup.h"
#include "vm/types/task_setup.h"
#include "vm/types/type_descriptor.h"
#include "vm/types/value_boxes.h"

#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/http/http_response.h"
#include "core/json/json_value.h"
#include "core/time/kdatetime.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/for_each_expression.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/map_view_place.h"
#include "vm/types/media_time_range.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace Ruda::VM {

namespace {

TypeDescriptor g_records[TypeDescriptor::Count];
bool g_setUp = false;

// The records in buckets by their name's length and first unit, each
// bucket in id order: a lookup by name compares the few texts of one
// bucket instead of passing every record. Made with the records.
constexpr unsigned NameBuckets = 256;
static_assert(TypeDescriptor::Count <= 0xFFFF, "record numbers are 16-bit");
uint16_t g_nameOrder[TypeDescriptor::Count];
uint16_t g_nameBucketStart[NameBuckets + 1];

constexpr unsigned nameBucket(uint32_t length, unsigned first)
{
    return ((length & 15u) << 4) | (first & 15u);
}

// Values a script register holds itself: numbers, Bool, colours and object
// references. A register holds the address of any other value.
template <class T>
constexpr bool heldInRegister = std::is_arithmetic_v<T> || std::is_same_v<T, Object*> || std::is_same_v<T, Color>;

// The cell type of the rows whose cells come with their own subsystems or
// with the containers (cellsOf<NoCells> below).
struct NoCells { };

// By id: whether a register holds the type's value itself.
constexpr bool heldInRegisterById[] = {
#define KIVO_VALUE_TYPE(                                                                                               \
    Id, Enumerator, Name, ShortName, Parent, Flags, Accessible, Cell, Compact, List, Frame, CellType)                  \
    heldInRegister<CellType>,
#include "core/log/value_types.def"
#undef KIVO_VALUE_TYPE
};

// The dispatchers of one type: full, item, compact and list cells.
struct Dispatchers {
    HandleOps::Dispatcher full;
    HandleOps::Dispatcher item;
    HandleOps::Dispatcher compact;
    HandleOps::Dispatcher list;
    bool boxed = true; // register cells hold the value's address (as op 7 stores it)
    const std::type_info* cellType = nullptr;
};

template <class T>
constexpr Dispatchers cellsOf()
{
    return {&handleDispatch<T, CellLayout::Full>, &handleDispatch<T, CellLayout::Item>,
        &handleDispatch<T, CellLayout::Compact>, &HandleOps::nullDispatcher, !heldInRegister<T>, &typeid(T)};
}

// Types whose cells come with their own subsystems or with the containers:
// dispatchers that implement nothing yet, so that the ids keep their order.
template <>
constexpr Dispatchers cellsOf<NoCells>()
{
    return {
        &HandleOps::nullDispatcher, &HandleOps::nullDispatcher, &HandleOps::nullDispatcher, &HandleOps::nullDispatcher};
}

void setUpUndefined(TypeDescriptor* self)
{
    self->newOp[0] = 0; // "null": zero the slot
    self->assignOp[0] = 31; // "=": copy an 8-byte word
    setUpTaskBoxes(self);
}

uint64_t pooledText(JSContext* context, KString text)
{
    return reinterpret_cast<uintptr_t>(context->runtime->pool.make<KString>(std::move(text)));
}

// Significant digits of a float or double's text: 6 below 10, then one more
// per decade from 8 up to 16.
int floatPrecision(double value)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 10) || std::isinf(magnitude))
        return 6;
    return std::min(16, static_cast<int>(std::floor(std::log10(magnitude))) + 7);
}

// The text forms of the word types, by id: "(string)" entries.
UnaryOperator textOperator(ValueType type)
{
    switch (type) {
    case ValueType::Bool:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooledText(js, KString::fromLiteral((*in & 1) ? "true" : "false"));
        };
    case ValueType::Int:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooledText(js, KString::number(double(static_cast<int32_t>(*in)), 'g', 16));
        };
    case ValueType::UInt:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooledText(js, KString::number(double(static_cast<uint32_t>(*in)), 'g', 16));
        };
    case ValueType::Float:
    case ValueType::Double:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            const double value = std::bit_cast<double>(*in);
            *out = pooledText(js, KString::number(value, 'g', floatPrecision(value)));
        };
    case ValueType::String:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            const auto* text = reinterpret_cast<const KString*>(*in);
            *out = pooledText(js, text ? *text : KString());
        };
    default:
        return nullptr;
    }
}

// String equality compares the texts; a null cell is the empty string.
bool sameText(const uint64_t* a, const uint64_t* b)
{
    static const KString empty;
    const auto* x = reinterpret_cast<const KString*>(*a);
    const auto* y = reinterpret_cast<const KString*>(*b);
    return (x ? *x : empty) == (y ? *y : empty);
}

// *out is the address of a string variable: the operand's text is appended
// to it. A growing variable keeps its private buffer, so a loop of appends
// copies each piece once instead of the whole text on every turn.
void appendText(JSContext*, uint64_t* out, const uint64_t* operand)
{
    auto* target = reinterpret_cast<KString*>(*out);
    const auto* text = reinterpret_cast<const KString*>(*operand);
    if (!target || !text)
        return;
    if (text == target) {
        const KString copy = *text; // appending a string to itself
        *target += copy;
        return;
    }
    *target += *text;
}

void setUpValue(TypeDescriptor* self)
{
    const ValueType type = ValueType(self->id);
    self->frameSize = valueTypeFrameSize(type);
    self->arrayFrameSize = 8;
    if (heldInRegisterById[self->id])
        self->assignOp[0] = 31;
    self->assignOp[1] = 32;
    if (type == ValueType::Object) {
        self->markOp = 0;
        // No object: the default of every object type, named apart from the
        // null of numbers so that code reading an element names its kind.
        self->newOp[0] = IntrinsicOperators::appendNullary(
            {0, "null object", [](JSContext*, uint64_t* out) { *out = 0; }}, NullaryRole::Makes);
    }
    if (type == ValueType::Bool || type == ValueType::Int || type == ValueType::UInt || type == ValueType::Object) {
        self->equalOp = uint32_t(Opcode::Binop_Eq_ptr) - TypedBinopBase;
        self->notEqualOp = 43;
    } else if (type == ValueType::Float || type == ValueType::Double) {
        self->equalOp = 40;
        self->notEqualOp = 41;
    } else if (type == ValueType::String) {
        self->equalOp = IntrinsicOperators::appendBinary(
            {0, "==", [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = sameText(a, b); }});
        self->notEqualOp = IntrinsicOperators::appendBinary(
            {0, "!=", [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = !sameText(a, b); }});
        self->appendOp = IntrinsicOperators::appendUnary({0, "+=", &appendText});
    } else if (type == ValueType::Color) {
        // A colour sits in its slot: the whole 64-bit value (palette reference included).
        self->equalOp = IntrinsicOperators::appendBinary({0, "==",
            [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = Color(*a) == Color(*b); }});
        self->notEqualOp = IntrinsicOperators::appendBinary({0, "!=",
            [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = !(Color(*a) == Color(*b)); }});
    }
    if (type == ValueType::EventConnection)
        setUpEventConnection(self);
    if (type == ValueType::Range)
        Stdlib::registerRangeProperties();
    setUpValueBoxes(self);
    if (type == ValueType::Closure)
        setUpClosure(self);
    setUpTaskBoxes(self);
    setUpContainers(self);
    if (UnaryOperator text = textOperator(type))
        self->toStringOp = IntrinsicOperators::appendUnary({0, "(string)", text});
    setUpConversions(self);
    // The type's script members follow its own set-up.
    Stdlib::registerValueTypeMembers(self);
}

struct Row {
    ValueType type;
    const char* name;
    const char* shortName;
    ValueType parent;
    uint32_t flags;
    uint8_t accessible;
    uint64_t cell;
    uint64_t compact;
    uint64_t list;
    Dispatchers dispatchers;
};

void build(const Row& row)
{
    TypeDescriptor& r = g_records[idOf(row.type)];
    r.id = idOf(row.type);
    r.parentId = idOf(row.parent);
    r.name = {static_cast<uint32_t>(std::strlen(row.name)) << 2, row.name};
    r.shortName = {static_cast<uint32_t>(std::strlen(row.shortName)) << 2, row.shortName};
    r.flags = row.flags;
    r.accessible = row.accessible;
    if (row.cell) {
        r.cellSize = row.cell;
        r.cellType = row.dispatchers.cellType;
        r.fullCellOps = HandleOps::registerDispatcher(row.dispatchers.full);
        r.itemCellOps = HandleOps::registerDispatcher(row.dispatchers.item);
        r.compactCellSize = row.compact;
        r.compactCellOps = HandleOps::registerDispatcher(row.dispatchers.compact);
        r.listCellSize = row.list;
        r.listCellOps = HandleOps::registerDispatcher(row.dispatchers.list);
        if (row.dispatchers.boxed) {
            for (uint32_t id : {r.fullCellOps, r.itemCellOps, r.compactCellOps})
                HandleOps::markBoxedValues(id);
        }
        // A list cell takes and gives whole arrays, and a register holds an
        // array's address.
        HandleOps::markBoxedValues(r.listCellOps);
    }
    switch (row.type) {
    case ValueType::Undefined:
        r.setUp = &setUpUndefined;
        break;
    case ValueType::PropertyReference:
    case ValueType::VadorTransitionTrace:
        r.setUp = nullptr;
        break;
    default:
        r.setUp = &setUpValue;
        break;
    }
}

bool initValueTypeTable()
{
    // The flag names the rows use.
    constexpr uint32_t Named = TypeDescriptor::TypeNamed;
    constexpr uint32_t Simple = TypeDescriptor::TypeSimple;
    constexpr uint32_t Ordered = TypeDescriptor::TypeOrdered;
    constexpr uint32_t CallOnValue = TypeDescriptor::TypeCallOnValue;
    const Row rows[TypeDescriptor::Count] = {
#define KIVO_VALUE_TYPE(                                                                                               \
    Id, Enumerator, Name, ShortName, Parent, Flags, Accessible, Cell, Compact, List, Frame, CellType)                  \
    {ValueType::Enumerator, Name, ShortName, ValueType::Parent, Flags, Accessible, Cell, Compact, List,                \
        cellsOf<CellType>()},
#include "core/log/value_types.def"
#undef KIVO_VALUE_TYPE
    };
    for (const Row& row : rows)
        build(row);
    // Counted into their buckets, then placed in id order.
    uint16_t counts[NameBuckets + 1] = {};
    auto bucketOf = [](const TypeDescriptor& r) {
        const uint32_t length = r.name.lengthWord >> 2;
        return nameBucket(length, length ? static_cast<unsigned char>(r.name.text[0]) : 0u);
    };
    for (const TypeDescriptor& r : g_records)
        ++counts[bucketOf(r) + 1];
    for (unsigned b = 0; b < NameBuckets; ++b)
        counts[b + 1] = uint16_t(counts[b + 1] + counts[b]);
    std::memcpy(g_nameBucketStart, counts, sizeof counts);
    for (uint32_t id = 0; id < uint32_t(TypeDescriptor::Count); ++id)
        g_nameOrder[counts[bucketOf(g_records[id])]++] = uint16_t(id);
    return true;
}

const bool g_built = initValueTypeTable();

} // namespace

TypeDescriptor& TypeDescriptor::at(uint32_t id)
{
    return g_records[id];
}

uint32_t TypeDescriptor::findByName(const KString& name)
{
    // The first named record of that name in id order: its bucket holds
    // every record that could be it, in that order.
    const uint32_t length = uint32_t(name.length());
    const unsigned bucket = nameBucket(length, length ? name.at(0).unicode() : 0u);
    for (unsigned i = g_nameBucketStart[bucket]; i < g_nameBucketStart[bucket + 1]; ++i) {
        const TypeDescriptor& r = g_records[g_nameOrder[i]];
        if ((r.flags & TypeNamed) && (r.name.lengthWord >> 2) == length && name == r.name.text)
            return r.id;
    }
    return 0;
}

std::vector<uint32_t> TypeDescriptor::nestedTypes(uint32_t id)
{
    std::vector<uint32_t> out;
    for (const TypeDescriptor& r : g_records) {
        if ((r.flags & TypeNamed) && r.parentId == id && r.id != 0 && id != 0)
            out.push_back(r.id);
    }
    return out;
}

int TypeDescriptor::keyIndex(uint32_t id)
{
    switch (ValueType(id)) {
#define KIVO_KEY_INDEX(index, Type, T)                                                                                 \
    case ValueType::Type:                                                                                              \
        return index;
        KIVO_DICTIONARY_KEY_TYPES(KIVO_KEY_INDEX)
#undef KIVO_KEY_INDEX
    default:
        return -1;
    }
}

void TypeDescriptor::setUpAll()
{
    if (g_setUp)
        return;
    g_setUp = true;
    // The standard library's records first, whoever asks first (the compiler
    // or the runtime): native member and property indexes are compiled into
    // modules and must mean the same in every process of a build.
    Stdlib::registerStdlib();
    for (TypeDescriptor& r : g_records) {
        if (r.setUp)
            r.setUp(&r);
    }
}

bool TypeDescriptor::isSetUp()
{
    return g_setUp;
}

} // namespace Ruda::VM
