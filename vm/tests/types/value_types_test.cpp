// The places that name value types agree with the one table of them: the
// records built from it, the lower libraries' own spellings, and the native
// types the containers keep in frame slots.

#include "core/log/debugger_variant.h"
#include "core/log/value_type.h"
#include "vm/containers/container_ops.h"
#include "vm/containers/container_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace {

using Ruda::idOf;
using Ruda::ValueType;
using Ruda::VM::TypeDescriptor;

TEST(ValueTypes, NamesRoundTripThroughTheRecords)
{
    for (const Ruda::ValueTypeInfo& row : Ruda::valueTypeRows) {
        const TypeDescriptor& record = TypeDescriptor::at(row.type);
        const uint32_t id = idOf(row.type);
        EXPECT_EQ(record.id, id);
        EXPECT_EQ(std::string_view(record.name.text), row.name) << id;
        EXPECT_EQ(std::string_view(record.shortName.text), row.shortName) << id;
        const uint32_t found = TypeDescriptor::findByName(KString(std::string(row.name).c_str()));
        if (record.flags & TypeDescriptor::TypeNamed) {
            EXPECT_EQ(found, id) << row.name;
        } else if (id != 0) { // 0 is also "not found"
            EXPECT_NE(found, id) << row.name; // "Float" (32-bit) resolves to the language's Float
        }
        if (record.parentId != 0) {
            const std::string_view parent = Ruda::valueTypeName(ValueType(record.parentId));
            EXPECT_EQ(row.name, std::string(parent) + "." + std::string(row.shortName)) << id;
        }
    }
}

template <class T>
constexpr bool isStandIn = false;
template <ValueType Type>
constexpr bool isStandIn<Ruda::VM::StandInValue<Type>> = true;

TEST(ValueTypes, FrameSizesAreThoseTheVmUses)
{
    Ruda::VM::Runtime::instance(); // runs every record's set-up
    ASSERT_TRUE(TypeDescriptor::isSetUp());
    for (const Ruda::ValueTypeInfo& row : Ruda::valueTypeRows)
        EXPECT_EQ(TypeDescriptor::at(row.type).frameSize, row.frameSize) << row.name;

        // A slot of a container value type holds its native value; the word types
        // sit in an 8-byte register cell. Stand-ins are left out: their size is not
        // that of the type that will replace them.
#define KIVO_CHECK_SLOT(Type, T, label)                                                                                \
    if (!isStandIn<T>) {                                                                                               \
        EXPECT_LE(std::max<size_t>(sizeof(T), 8), Ruda::valueTypeFrameSize(ValueType::Type)) << label;                 \
    }
    KIVO_CONTAINER_VALUE_TYPES(KIVO_CHECK_SLOT)
#undef KIVO_CHECK_SLOT
}

TEST(ValueTypes, OtherSpellingsNameTheSameTypes)
{
    // Each spelling, with the script name of the type it must be.
    const struct {
        uint32_t id;
        std::string_view name;
    } spellings[] = {
        {DebuggerVariant::Empty, "undefined"},
        {DebuggerVariant::Bool, "Bool"},
        {DebuggerVariant::Int, "Int"},
        {DebuggerVariant::UInt, "UInt"},
        {DebuggerVariant::Double, "Float"},
        {DebuggerVariant::String, "String"},
        {DebuggerVariant::Url, "Url"},
        {DebuggerVariant::ObjectKind, "Object"},
        {DebuggerVariant::Closure, "closure"},
        {DebuggerVariant::Json, "Json"},
        {DebuggerVariant::Color, "Color"},
        {DebuggerVariant::TransitionTrace, "VadorTransitionTrace"},
        {Ruda::VM::Stdlib::BoolType, "Bool"},
        {Ruda::VM::Stdlib::IntType, "Int"},
        {Ruda::VM::Stdlib::UIntType, "UInt"},
        {Ruda::VM::Stdlib::FloatType, "Float"},
        {Ruda::VM::Stdlib::StringType, "String"},
        {Ruda::VM::Stdlib::UrlType, "Url"},
        {Ruda::VM::Stdlib::TaskType, "Task"},
        {Ruda::VM::Stdlib::ArrayType, "Array"},
        {Ruda::VM::Stdlib::JsonType, "Json"},
        {Ruda::VM::Stdlib::ColorType, "Color"},
        {Ruda::VM::Stdlib::Vec2Type, "Vec2"},
        {Ruda::VM::Stdlib::RangeType, "System.Range"},
    };
    for (const auto& spelling : spellings) {
        ASSERT_LT(spelling.id, Ruda::ValueTypeCount) << spelling.name;
        EXPECT_EQ(Ruda::valueTypeName(ValueType(spelling.id)), spelling.name) << spelling.id;
        // Where the name is the language's, it is the type the name resolves to.
        if (TypeDescriptor::at(spelling.id).flags & TypeDescriptor::TypeNamed) {
            EXPECT_EQ(TypeDescriptor::findByName(KString(std::string(spelling.name).c_str())), spelling.id);
        }
    }
    // The debugger's 32-bit float shares the name but is not the language's Float.
    EXPECT_EQ(Ruda::valueTypeName(ValueType(DebuggerVariant::Float)), "Float");
    EXPECT_EQ(TypeDescriptor::at(DebuggerVariant::Float).flags & TypeDescriptor::TypeNamed, 0u);
}

TEST(ValueTypes, KeyIndexesFollowTheKeyTypeList)
{
    // The key list numbers its rows 0, 1, 2, ... as every dictionaryOps table
    // is indexed.
    int expected = 0;
#define KIVO_CHECK_KEY(index, Type, T) EXPECT_EQ(index, expected++) << #Type;
    KIVO_DICTIONARY_KEY_TYPES(KIVO_CHECK_KEY)
#undef KIVO_CHECK_KEY
    EXPECT_EQ(expected, Ruda::VM::ContainerTables::KeyTypes);
    for (const Ruda::ValueTypeInfo& row : Ruda::valueTypeRows) {
        const int key = TypeDescriptor::keyIndex(idOf(row.type));
        EXPECT_TRUE(key >= -1 && key < expected) << row.name;
    }
}

} // namespace
