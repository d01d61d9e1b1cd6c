// The static types of the IR: constructors, equality, text and predicates.

#include "compiler/codegen/ir_types.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

using namespace Ruda::IR;

namespace {

// Turns the printed type into a std::string, so that EXPECT_EQ compares contents with the expected
// literal and prints both on failure. The context may be left out. It matters for object types,
// which print their class name only when one is passed.
std::string text(const Typed& t, const CompilerContext* context = nullptr)
{
    return t.text(context).toStdString();
}

// Builds a signature inside the pool, so the pointer is good only while that pool lives. Every
// formal counts as required and the optional list starts empty; tests that need something else
// change the returned object afterwards.
FunctionSignature* signature(MemoryPool& pool, const Typed& result, std::vector<Typed> formals)
{
    FunctionSignature* s = pool.make<FunctionSignature>();
    s->result = result;
    s->formals = std::move(formals);
    // Reads the size from the member because the parameter has just been moved from; counting the
    // parameter here would normally give zero.
    s->requiredCount = uint32_t(s->formals.size());
    return s;
}

TEST(IrTypes, ConstructorsAndText)
{
    MemoryPool pool;
    const Typed i = Typed::value(Ruda::ValueType::Int);
    const Typed s = Typed::value(Ruda::ValueType::String);
    // Expected text for each type. Float and Double share one spelling. An undefined inner type
    // leaves out the brackets, giving "ref" and "Task", and an undefined result leaves out the
    // arrow, giving "function()". A kind number outside the known ones, such as 99, prints as
    // "undefined".
    struct Row {
        Typed type;
        const char* text;
    } rows[] = {
        {Typed(), "undefined"},
        {Typed::value(Ruda::ValueType::Float), "Float"},
        {Typed::value(Ruda::ValueType::Double), "Float"},
        {Typed::array(&pool, i), "Array<Int>"},
        {Typed::dictionary(&pool, s, i), "Dictionary<String, Int>"},
        {Typed::propRef(&pool, Typed::value(Ruda::ValueType::Double)), "ref<Float>"},
        {Typed::propRef(&pool, Typed()), "ref"},
        {Typed::task(&pool, i), "Task<Int>"},
        {Typed::task(&pool, Typed()), "Task"},
        {Typed::closure(signature(pool, Typed::value(Ruda::ValueType::Bool), {i, s})), "function(Int,String)->Bool"},
        {Typed::closure(signature(pool, Typed(), {})), "function()"},
        {Typed::model(signature(pool, Typed::value(Ruda::ValueType::Json), {i})), "System.Model(Int)->Json"},
        {Typed::element(signature(pool, Typed::value(Ruda::ValueType::String), {})), "element()->String"},
        {Typed(TypeKind::Null), "null"},
        {Typed(TypeKind::NullArray), "null[]"},
        {Typed(TypeKind::Error), "error"},
        {Typed(TypeKind::Namespace), "namespace"},
        {Typed(TypeKind::Callable), "callable"},
        {Typed(TypeKind::Var), "var"},
        {Typed(99), "undefined"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(text(row.type), row.text) << row.text;
    EXPECT_EQ(Typed::value(Ruda::ValueType::Float).a, 5u);

    FunctionSignature* withOptional = signature(pool, Typed(), {i});
    // An optional formal prints after the required ones, with the word "optional", its type and
    // its name, whereas required formals show the type alone. The signature's result is undefined,
    // so no arrow follows the closing bracket.
    withOptional->optionals.push_back({KString::fromLiteral("flag"), Typed::value(Ruda::ValueType::Bool), 0});
    EXPECT_EQ(text(Typed::closure(withOptional)), "function(Int,optional Bool flag)");

    MetaObject* meta = MetaObject::createNative(nullptr, KString::fromLiteral("IrTypesThing"));
    const CompilerContext context;
    // The same type gives two texts: the generic "Object" without a context, the class name with
    // one.
    EXPECT_EQ(text(Typed::object(meta)), "Object");
    EXPECT_EQ(text(Typed::object(meta), &context), "IrTypesThing");
}

TEST(IrTypes, Equality)
{
    MemoryPool pool;
    const Typed i = Typed::value(Ruda::ValueType::Int);
    const Typed s = Typed::value(Ruda::ValueType::String);
    EXPECT_EQ(Typed::value(Ruda::ValueType::Float), Typed::value(Ruda::ValueType::Double));
    // The three dictionary checks vary one side at a time: first only the key differs, then
    // nothing, then only the value. Each call builds its type anew, so equality has to look at key
    // and value.
    EXPECT_NE(Typed::dictionary(&pool, s, i), Typed::dictionary(&pool, i, i));
    EXPECT_EQ(Typed::dictionary(&pool, s, i), Typed::dictionary(&pool, s, i));
    EXPECT_NE(Typed::dictionary(&pool, s, i), Typed::dictionary(&pool, s, s));
    // Two separately built nested arrays are equal, so the comparison must follow the element type
    // through both levels.
    EXPECT_EQ(Typed::array(&pool, Typed::array(&pool, i)), Typed::array(&pool, Typed::array(&pool, i)));
    // The same element type under different kinds is not enough for equality.
    EXPECT_NE(Typed::array(&pool, i), Typed::task(&pool, i));
    // The flag word of a Value type takes no part.
    EXPECT_EQ(Typed::value(Ruda::ValueType::Int, 0x41), i);

    MetaObject* a = MetaObject::createNative(nullptr, KString::fromLiteral("IrTypesSame"));
    MetaObject* b = MetaObject::createNative(nullptr, KString::fromLiteral("IrTypesSame"));
    // Both classes carry the same name, yet their object types differ: identity of the meta object
    // decides, not its name.
    EXPECT_NE(Typed::object(a), Typed::object(b));
    EXPECT_EQ(Typed::object(a), Typed::object(a));

    // Closures compare structurally, models by their signature object.
    FunctionSignature* x = signature(pool, i, {s});
    FunctionSignature* y = signature(pool, i, {s});
    EXPECT_EQ(Typed::closure(x), Typed::closure(y));
    EXPECT_NE(Typed::model(x), Typed::model(y));
    // Must come after the equality check above, since it changes y in place. The formals and
    // result still match x; only the required count differs, 0 against 1.
    y->requiredCount = 0;
    EXPECT_NE(Typed::closure(x), Typed::closure(y));
    // A fresh signature is needed because y no longer equals x. Here the required count stays 1
    // and only the optional list differs, which alone must make the closures unequal.
    FunctionSignature* z = signature(pool, i, {s});
    z->optionals.push_back({KString::fromLiteral("n"), i, 1});
    EXPECT_NE(Typed::closure(x), Typed::closure(z));
}

TEST(IrTypes, Predicates)
{
    MemoryPool pool;
    // The index is -1 for a type that can't be a dictionary key, such as Json or an undefined
    // type. Bool has index 0, so a test for a usable key has to compare with -1 and not treat zero
    // as failure.
    EXPECT_EQ(Typed::value(Ruda::ValueType::Double).dictionaryKeyIndex(), 4);
    EXPECT_EQ(Typed::value(Ruda::ValueType::Color).dictionaryKeyIndex(), 11);
    EXPECT_EQ(Typed::value(Ruda::ValueType::Json).dictionaryKeyIndex(), -1);
    EXPECT_EQ(Typed::value(Ruda::ValueType::Bool).dictionaryKeyIndex(), 0);
    EXPECT_EQ(Typed::value(Ruda::ValueType::Date).dictionaryKeyIndex(), 9);
    EXPECT_EQ(Typed::value(Ruda::ValueType::Id).dictionaryKeyIndex(), 13);
    EXPECT_EQ(Typed::value(Ruda::ValueType::ForEachExpression).dictionaryKeyIndex(), -1);
    EXPECT_EQ(Typed().dictionaryKeyIndex(), -1);
    EXPECT_EQ(Typed(TypeKind::Enum).dictionaryKeyIndex(), 2); // enums are UInt keys

    const Typed arrayOfInt = Typed::array(&pool, Typed::value(Ruda::ValueType::Int));
    struct Row {
        const char* name;
        Typed type;
        // The initialisers below fill these flags by position, so a new flag or a changed order
        // needs every row updated; swapped booleans would still compile. The json flag of an array
        // depends on its element: Array<Int> has it and Array<Color> does not, though both have a
        // length.
        bool complete, valueKind, pointer, number, primitive, hasLength, scalar, json, toBool;
    } rows[] = {
        {"Undefined", Typed(), false, true, false, false, false, false, false, false, false},
        {"Int", Typed::value(Ruda::ValueType::Int), true, true, false, true, true, false, true, true, true},
        {"String", Typed::value(Ruda::ValueType::String), true, true, false, false, false, true, true, true, true},
        {"Color", Typed::value(Ruda::ValueType::Color), true, true, false, false, false, false, true, false, false},
        {"Array<Int>", arrayOfInt, true, true, true, false, false, true, false, true, false},
        {"Array<Color>", Typed::array(&pool, Typed::value(Ruda::ValueType::Color)), true, true, true, false, false,
            true, false, false, false},
        {"PropRef", Typed::propRef(&pool, Typed()), false, false, true, false, false, false, false, false, false},
        {"Null", Typed(TypeKind::Null), false, true, false, false, false, false, false, true, true},
        {"Var", Typed(TypeKind::Var), false, false, false, false, false, false, false, false, false},
        {"Object", Typed::object(nullptr), true, true, true, false, false, false, true, false, true},
    };
    for (const Row& r : rows) {
        // Adds the row's name to any failure in this block, since the checks themselves don't say
        // which type they ran on.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.type.isComplete(), r.complete);
        EXPECT_EQ(r.type.isValueKind(), r.valueKind);
        EXPECT_EQ(r.type.hasPointerStorage(), r.pointer);
        EXPECT_EQ(r.type.isNumberType(), r.number);
        EXPECT_EQ(r.type.isPrimitive(), r.primitive);
        EXPECT_EQ(r.type.hasLength(), r.hasLength);
        EXPECT_EQ(r.type.isScalar(), r.scalar);
        EXPECT_EQ(r.type.isJsonMember(), r.json);
        EXPECT_EQ(r.type.isConvertibleToBool(), r.toBool);
    }
    EXPECT_TRUE(Typed(TypeKind::NullArray).isCompleteOrNull());
    EXPECT_TRUE(Typed::value(Ruda::ValueType::Json).acceptsNull());
    EXPECT_FALSE(Typed::value(Ruda::ValueType::String).acceptsNull());
    // Only Bool is changed by the promotion, to Int; String comes back as it was.
    EXPECT_EQ(Typed::value(Ruda::ValueType::Bool).promoteBool(), Typed::value(Ruda::ValueType::Int));
    EXPECT_EQ(Typed::value(Ruda::ValueType::String).promoteBool(), Typed::value(Ruda::ValueType::String));
    EXPECT_TRUE(Typed(TypeKind::Callable).isCallable());
    EXPECT_TRUE(Typed::value(Ruda::ValueType::Object).needsMarking());
    EXPECT_FALSE(Typed::value(Ruda::ValueType::Int).needsMarking());
    // Marking an array depends on its element: an array of objects needs it, an array of Int does
    // not, even though the latter has managed storage too.
    EXPECT_TRUE(Typed::array(&pool, Typed::object(nullptr)).needsMarking());
    EXPECT_FALSE(arrayOfInt.needsMarking());
    EXPECT_TRUE(Typed::dictionary(&pool, Typed::value(Ruda::ValueType::String), Typed::object(nullptr)).needsMarking());
    EXPECT_TRUE(arrayOfInt.hasManagedStorage());
    EXPECT_TRUE(Typed::value(Ruda::ValueType::Painter).hasMutableMembers()); // Canvas.Painter
    EXPECT_FALSE(Typed::value(Ruda::ValueType::Int).hasMutableMembers());

    EnumType* plain = TypeRegistry::createEnum(&rows, KString::fromLiteral("IrTypes.Plain"));
    EnumType* flags = TypeRegistry::createFlagEnum(&pool, KString::fromLiteral("IrTypes.Flags"));
    // Only the flag enum converts to a bool; the plain one does not.
    EXPECT_FALSE(Typed::enumeration(plain).isConvertibleToBool());
    EXPECT_TRUE(Typed::enumeration(flags).isConvertibleToBool());
    EXPECT_EQ(text(Typed::enumeration(flags)), "IrTypes.Flags");

    // Indexed by the numeric value of the type kind, with the expected runtime id in each slot.
    // Adding or reordering kinds up to Var means changing this table in step, or the loop compares
    // against the wrong slot or reads past the end.
    const uint32_t runtimeIds[] = {0, 0, 3, 8, 10, 11, 13, 14, 9, 8, 8, 0, 0, 0, 0, 0, 0};
    for (int32_t k = 0; k <= TypeKind::Var; ++k) {
        Typed t(k);
        if (k == TypeKind::Value)
            t.a = 0;
        EXPECT_EQ(t.valueTypeId(), runtimeIds[k]) << k;
    }
}

} // namespace
