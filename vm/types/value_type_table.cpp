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
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"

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

// Values a script register holds itself: numbers, Bool, colours and object
// references. A register holds the address of any other value.
template <class T>
constexpr bool heldInRegister = std::is_arithmetic_v<T> || std::is_same_v<T, Object*> || std::is_same_v<T, Color>;

// The dispatchers of one type: full, item, compact and list cells.
struct Dispatchers {
    HandleOps::Dispatcher full;
    HandleOps::Dispatcher item;
    HandleOps::Dispatcher compact;
    HandleOps::Dispatcher list;
    bool boxed = true; // register cells hold the value's address (as op 7 stores it)
};

template <class T>
constexpr Dispatchers cellsOf()
{
    return {&handleDispatch<T, CellLayout::Full>, &handleDispatch<T, CellLayout::Item>,
        &handleDispatch<T, CellLayout::Compact>, &HandleOps::nullDispatcher, !heldInRegister<T>};
}

// Types whose cells come with their own subsystems or with the containers:
// dispatchers that implement nothing yet, so that the ids keep their order.
constexpr Dispatchers placeholders()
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
UnaryOperator textOperator(uint32_t id)
{
    switch (id) {
    case 1:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooledText(js, KString::fromLiteral((*in & 1) ? "true" : "false"));
        };
    case 2:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooledText(js, KString::number(double(static_cast<int32_t>(*in)), 'g', 16));
        };
    case 3:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            *out = pooledText(js, KString::number(double(static_cast<uint32_t>(*in)), 'g', 16));
        };
    case 4:
    case 5:
        return [](JSContext* js, uint64_t* out, const uint64_t* in) {
            const double value = std::bit_cast<double>(*in);
            *out = pooledText(js, KString::number(value, 'g', floatPrecision(value)));
        };
    case 6:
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

void setUpValue(TypeDescriptor* self)
{
    static const uint64_t frameSizes[TypeDescriptor::Count] = {0, 8, 8, 8, 8, 8, 24, 24, 8, 0, 24, 8, 32, 8, 8, 48, 24,
        24, 16, 16, 16, 16, 24, 8, 8, 16, 16, 16, 8, 8, 16, 16, 16, 24, 16, 16, 48, 16, 16, 0, 104, 8, 32, 24, 24, 24,
        16, 32, 8};
    const uint32_t id = self->id;
    self->frameSize = frameSizes[id];
    self->arrayFrameSize = 8;
    const bool word = id == 1 || id == 2 || id == 3 || id == 4 || id == 5 || id == 8 || id == 23;
    if (word)
        self->assignOp[0] = 31;
    self->assignOp[1] = 32;
    if (id == 8)
        self->markOp = 0;
    if (id == 1 || id == 2 || id == 3 || id == 8) {
        self->equalOp = uint32_t(Opcode::Binop_Eq_ptr) - TypedBinopBase;
        self->notEqualOp = 43;
    } else if (id == 4 || id == 5) {
        self->equalOp = 40;
        self->notEqualOp = 41;
    } else if (id == 6) {
        self->equalOp = IntrinsicOperators::appendBinary(
            {0, "==", [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = sameText(a, b); }});
        self->notEqualOp = IntrinsicOperators::appendBinary(
            {0, "!=", [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = !sameText(a, b); }});
    } else if (id == 23) {
        // A colour sits in its slot: the whole 64-bit value (palette reference included).
        self->equalOp = IntrinsicOperators::appendBinary({0, "==",
            [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = Color(*a) == Color(*b); }});
        self->notEqualOp = IntrinsicOperators::appendBinary({0, "!=",
            [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = !(Color(*a) == Color(*b)); }});
    }
    if (id == 35)
        setUpEventConnection(self);
    if (id == 28)
        Stdlib::registerRangeProperties();
    setUpValueBoxes(self);
    if (id == 10)
        setUpClosure(self);
    setUpTaskBoxes(self);
    setUpContainers(self);
    if (UnaryOperator text = textOperator(id))
        self->toStringOp = IntrinsicOperators::appendUnary({0, "(string)", text});
    setUpConversions(self);
    // The type's script members follow its own set-up.
    Stdlib::registerValueTypeMembers(self);
}

struct Row {
    uint32_t id;
    const char* name;
    const char* shortName;
    uint32_t parent;
    uint32_t flags;
    uint8_t accessible;
    uint64_t cell;
    uint64_t compact;
    uint64_t list;
    Dispatchers dispatchers;
};

void build(const Row& row)
{
    TypeDescriptor& r = g_records[row.id];
    r.id = row.id;
    r.parentId = row.parent;
    r.name = {static_cast<uint32_t>(std::strlen(row.name)) << 2, row.name};
    r.shortName = {static_cast<uint32_t>(std::strlen(row.shortName)) << 2, row.shortName};
    r.flags = row.flags;
    r.accessible = row.accessible;
    if (row.cell) {
        r.cellSize = row.cell;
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
    r.setUp = row.id == 0 ? &setUpUndefined : (row.id == 9 || row.id == 39) ? nullptr : &setUpValue;
}

bool initValueTypeTable()
{
    const Dispatchers none = placeholders();
    const Row rows[TypeDescriptor::Count] = {
        {0, "undefined", "undefined", 0, 0, 0, 0, 0, 0, none},
        {1, "Bool", "Bool", 0, 3, 1, 24, 4, 32, cellsOf<bool>()},
        {2, "Int", "Int", 0, 7, 1, 32, 8, 32, cellsOf<int32_t>()},
        {3, "UInt", "UInt", 0, 3, 1, 32, 8, 32, cellsOf<uint32_t>()},
        {4, "Float", "Float", 0, 6, 1, 32, 8, 32, cellsOf<float>()},
        {5, "Float", "Float", 0, 7, 1, 32, 16, 32, cellsOf<double>()},
        {6, "String", "String", 0, 7, 1, 32, 16, 32, cellsOf<KString>()},
        {7, "Url", "Url", 0, 7, 1, 32, 16, 32, cellsOf<KUrl>()},
        {8, "Object", "Object", 0, 0, 1, 32, 16, 32, cellsOf<Object*>()},
        {9, "PropertyReference", "PropertyReference", 0, 0, 0, 0, 0, 0, none},
        {10, "closure", "closure", 0, 0, 1, 32, 16, 32, none},
        {11, "Task", "Task", 0, 1, 1, 32, 16, 32, none},
        {12, "Continuation", "Continuation", 0, 0, 0, 0, 0, 0, none},
        {13, "Array", "Array", 0, 0, 1, 32, 16, 32, none},
        {14, "Dictionary", "Dictionary", 0, 0, 1, 32, 16, 32, none},
        {15, "DebuggerVariant", "DebuggerVariant", 0, 0, 1, 32, 16, 32, none},
        {16, "DateTime", "DateTime", 0, 5, 1, 48, 32, 32, cellsOf<KDateTime>()},
        {17, "DateTime.Date", "Date", 16, 5, 1, 32, 16, 32, cellsOf<KDateTime::Date>()},
        {18, "DateTime.TimeZone", "TimeZone", 16, 1, 1, 32, 16, 32, cellsOf<KDateTime::TimeZone>()},
        {19, "Json", "Json", 0, 1, 1, 32, 16, 32, cellsOf<JsonValue>()},
        {20, "Regex", "Regex", 0, 1, 1, 32, 16, 32, none},
        {21, "Regex.Match", "Match", 20, 1, 1, 32, 16, 32, none},
        {22, "Regex.Group", "Group", 20, 1, 1, 32, 16, 32, none},
        {23, "Color", "Color", 0, 3, 1, 32, 16, 32, cellsOf<Color>()},
        {24, "Vec2", "Vec2", 0, 1, 1, 32, 16, 32, cellsOf<_Vector2<float>>()},
        {25, "Rect", "Rect", 0, 1, 1, 32, 16, 32, cellsOf<KRect>()},
        {26, "Http.Request", "Request", 0, 1, 1, 32, 16, 32, none},
        {27, "Http.Response", "Response", 0, 1, 1, 32, 16, 32, cellsOf<HttpResponse>()},
        {28, "System.Range", "Range", 0, 0, 1, 32, 16, 32, none},
        {29, "Id", "Id", 0, 1, 1, 32, 16, 32, cellsOf<OpaqueId>()},
        {30, "System.ForEach.Expression", "Expression", 0, 0, 1, 32, 16, 32, none},
        {31, "Gesture.SingleTouch.Event", "Event", 0, 1, 1, 32, 16, 32, none},
        {32, "Gesture.MultiTouch.Event", "Event", 0, 1, 1, 32, 16, 32, none},
        {33, "Gesture.MultiTouch.Point", "Point", 0, 1, 1, 32, 16, 32, none},
        {34, "Gesture.$Wheel.Event", "Event", 0, 1, 1, 32, 16, 32, none},
        {35, "System.EventConnection", "EventConnection", 0, 1, 1, 32, 16, 32, none},
        {36, "Keys.Event", "Event", 0, 1, 1, 32, 16, 32, none},
        {37, "Input.Keyboard.Event", "Event", 0, 1, 1, 32, 16, 32, none},
        {38, "Canvas.Painter", "Painter", 0, 9, 1, 32, 16, 32, none},
        {39, "VadorTransitionTrace", "VadorTransitionTrace", 0, 0, 0, 0, 0, 0, none},
        {40, "MapView.Place", "Place", 0, 1, 1, 32, 16, 32, none},
        {41, "MapView.FindPlaceResponse", "FindPlaceResponse", 0, 1, 1, 32, 16, 32, none},
        {42, "ScrollView.ScrollEvent", "ScrollEvent", 0, 1, 1, 32, 16, 32, none},
        {43, "ScrollView.ScrollToEvent", "ScrollToEvent", 0, 1, 1, 32, 16, 32, none},
        {44, "Item.FocusEvent", "FocusEvent", 0, 1, 1, 32, 16, 32, none},
        {45, "Input.KeyNavigation.NavigateEvent", "NavigateEvent", 0, 1, 1, 32, 16, 32, none},
        {46, "Text.FontInfo", "FontInfo", 0, 1, 1, 32, 16, 32, none},
        {47, "Gesture.Pan.Event", "Event", 0, 1, 1, 32, 16, 32, none},
        {48, "Video.TimeRange", "TimeRange", 0, 1, 1, 32, 16, 32, none},
    };
    for (const Row& row : rows)
        build(row);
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
    for (const TypeDescriptor& r : g_records) {
        if ((r.flags & TypeNamed) && name == r.name.text)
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
    static const int table[29] = {
        0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, 8, 9, 10, -1, -1, -1, -1, 11, 12, -1, -1, -1, -1, 13};
    return id >= 1 && id <= 29 ? table[id - 1] : -1;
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
