// "Item.FocusEvent" as scripts see it: its properties read through the
// registries as compiled code reads them, its enumeration, copies and
// comparisons.

#include "support/value_type_calls.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/focus_event.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ruda::VM;
using namespace TestBytecode;

namespace {

// Index of the event type, used both for its properties and for its TypeDescriptor.
constexpr uint32_t FocusEventType = 44;

// Takes a pointer, unlike a helper that takes the value, so the same function gives the cell of an
// event and the expected cell of an Object pointer. Null becomes 0.
uint64_t cellOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

TEST(FocusEventMembers, TypeFromAndToReadThroughTheRegistry)
{
    Runtime::instance();
    // Plain aligned storage stands in for two items. The test needs nothing but distinct
    // addresses; no Object is constructed here, so these pointers must not be dereferenced.
    alignas(8) static char objects[2][32];
    Object* first = reinterpret_cast<Object*>(objects[0]);
    Object* second = reinterpret_cast<Object*>(objects[1]);
    const FocusEvent events[] = {
        {FocusEvent::FocusIn, second, first},
        {FocusEvent::FocusOut, second, first},
        {FocusEvent::FocusChange, nullptr, second},
        {FocusEvent::FocusChange, first, nullptr},
    };
    const int32_t type = findTypeProperty(FocusEventType, "type");
    const int32_t from = findTypeProperty(FocusEventType, "from");
    const int32_t to = findTypeProperty(FocusEventType, "to");
    for (const FocusEvent& event : events) {
        EXPECT_EQ(loadStdlibProperty(type, cellOf(&event)), uint64_t(event.type));
        // An object property loads as the pointer itself, so a null "from" or "to" reads as 0.
        EXPECT_EQ(loadStdlibProperty(from, cellOf(&event)), cellOf(event.from));
        EXPECT_EQ(loadStdlibProperty(to, cellOf(&event)), cellOf(event.to));
    }
    // A cell without a value reads as the default event.
    EXPECT_EQ(loadStdlibProperty(type, 0), uint64_t(FocusEvent::FocusIn));
    EXPECT_EQ(loadStdlibProperty(from, 0), 0u);

    // "type" has the type of the enumeration "Item.FocusEvent.Type".
    const NativeProperty& record = propertyTable()[type];
    EnumType* enumeration = nullptr;
    // The type word of an enumeration is derived from its index in the registry, so the test finds
    // the entry by its full name and computes the word instead of fixing a number.
    for (EnumType* e : TypeRegistry::enums()) {
        if (e->fullName() == KString("Item.FocusEvent.Type"))
            enumeration = e;
    }
    ASSERT_NE(enumeration, nullptr);
    EXPECT_EQ(record.typeWord, MetaObject::enumTypeId(enumeration->index()));
    const std::vector<std::pair<KString, int32_t>> values = enumeration->entries();
    // Fatal on a mismatch, because the lines below index the three entries.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], std::make_pair(KString("FocusIn"), 0));
    EXPECT_EQ(values[1], std::make_pair(KString("FocusOut"), 1));
    EXPECT_EQ(values[2], std::make_pair(KString("FocusChange"), 2));
}

// Events are values: boxes copy them whole and compare every field.
TEST(FocusEventMembers, CopiesAndComparisons)
{
    Runtime* runtime = Runtime::instance();
    JSContext js(runtime);
    alignas(8) static char object[32];
    // The initializers are type, to, from: the object is the "to" of this event. Clearing b.to
    // further down makes a difference for that reason.
    const FocusEvent a{FocusEvent::FocusOut, reinterpret_cast<Object*>(object), nullptr};
    FocusEvent b;
    const TypeDescriptor& d = TypeDescriptor::at(FocusEventType);
    // Operators receive pointers to cells, and a cell of this type holds the address of an event.
    // There are two steps to the value, and the assignment fills b while the target cell keeps
    // pointing at it.
    const uint64_t source = cellOf(&a);
    uint64_t target = cellOf(&b);
    IntrinsicOperators::unary()[d.assignOp[0]].function(&js, &target, &source);
    EXPECT_EQ(b, a);
    auto equal = [&](const FocusEvent& x, const FocusEvent& y) {
        // 7 is neither result of a comparison, so an operator that wrote nothing would fail the
        // checks for 1 and for 0.
        uint64_t out = 7;
        const uint64_t left = cellOf(&x), right = cellOf(&y);
        IntrinsicOperators::binary()[d.equalOp].function(&js, &out, &left, &right);
        return out;
    };
    EXPECT_EQ(equal(a, b), 1u);
    b.to = nullptr;
    EXPECT_EQ(equal(a, b), 0u);
    // Copies a again so that the type is the one field that differs in the next comparison.
    b = a;
    b.type = FocusEvent::FocusIn;
    EXPECT_EQ(equal(a, b), 0u);
    // Printed types other than 1 and 2 print as FocusIn.
    FocusEvent odd;
    // 9 is outside the enumeration. Both object fields keep their defaults, which print as null.
    odd.type = static_cast<FocusEvent::Type>(9);
    EXPECT_EQ(odd.toString().toStdString(), "Item.FocusEvent(type: .FocusIn, from: null, to: null)");
}

} // namespace
