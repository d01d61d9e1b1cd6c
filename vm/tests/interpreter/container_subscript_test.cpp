#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Ruda::VM;
using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

constexpr uint64_t Copy = WordCopyOperator;

class ContainerSubscripts : public testing::Test {
protected:
    void SetUp() override { Runtime::instance(); }
};

uint64_t addressOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

ArrayVoid intArray(std::vector<int32_t> values)
{
    return ArrayVoid::adopt(new ArrayInterfaceT<int32_t>(std::move(values)));
}

std::vector<int32_t> itemsOf(const ArrayVoid& array)
{
    return static_cast<ArrayInterfaceT<int32_t>*>(array.get())->items();
}

uint32_t binaryIndex(std::string_view name)
{
    for (uint32_t i = 0; i < IntrinsicOperators::BinaryIntrinsics; ++i) {
        if (IntrinsicOperators::binary()[i].name == name)
            return i;
    }
    return 0;
}

// f(container, key) = container[key], the default made by defaultId.
size_t assembleLoad(Assembler& a, const char* opcode, uint32_t defaultId, uint32_t keyOp = 0)
{
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit(opcode, {0, 3, 1, 2, defaultId, keyOp});
    a.emit("Ret", {3, Copy});
    a.finishFunction(f);
    return f;
}

// f(container, key, value): container[key] = value.
size_t assembleStore(Assembler& a, const char* opcode, uint32_t valueOp = 0, uint32_t keyOp = 0)
{
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("LoadArgument", {3, 2});
    a.emit(opcode, {0, 1, 2, 3, valueOp, keyOp});
    a.emit("Ret", {0, Copy});
    a.finishFunction(f);
    return f;
}

} // namespace

// Reads in range give the element; out of range and negative indices keep
// the default; a null register reads as the null array.
TEST_F(ContainerSubscripts, ArrayReadsKeepTheDefaultOutOfRange)
{
    Assembler a;
    a.data({0});
    const size_t load = assembleLoad(a, "LoadSubscriptArray", 0);
    Program program(a);
    ArrayVoid array = intArray({10, 20});
    struct Case {
        int32_t index;
        uint64_t expected;
    } cases[] = {{0, 10}, {1, 20}, {2, 0}, {-1, 0}, {INT32_MAX, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(program.call(load, {addressOf(&array), uint32_t(c.index)}, 99), c.expected) << c.index;
    EXPECT_EQ(program.call(load, {0, 0}, 99), 0u);
}

// Writes: at the end appends, past the end grows with defaults, a negative
// index changes nothing and does not copy a shared array; a null register
// does nothing.
TEST_F(ContainerSubscripts, ArrayWritesGrowAndRefuseNegativeIndices)
{
    Assembler a;
    a.data({0});
    const size_t store = assembleStore(a, "StoreSubscriptArray");
    Program program(a);
    ArrayVoid array = intArray({1, 2});
    ArrayVoid other = array;
    program.call(store, {addressOf(&array), uint32_t(-1), 7});
    EXPECT_EQ(array.get(), other.get());
    program.call(store, {addressOf(&array), 2, 3});
    EXPECT_NE(array.get(), other.get());
    program.call(store, {addressOf(&array), 5, 6});
    EXPECT_EQ(itemsOf(array), (std::vector<int32_t>{1, 2, 3, 0, 0, 6}));
    EXPECT_EQ(itemsOf(other), (std::vector<int32_t>{1, 2}));
    program.call(store, {0, 0, 1});
}

// x[i] op= y: reads (the default when out of range), applies the operator,
// writes back at the same index.
TEST_F(ContainerSubscripts, InPlaceOperatorOnArrayElements)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("LoadArgument", {3, 2});
    a.emit("InplaceSubscriptOp", {0, 3, 1, 2, 0, binaryIndex("add.i32")});
    a.emit("Ret", {0, Copy});
    a.finishFunction(f);
    Program program(a);
    ArrayVoid array = intArray({1, 2});
    program.call(f, {addressOf(&array), 1, 40});
    program.call(f, {addressOf(&array), 3, 5});
    program.call(f, {addressOf(&array), uint32_t(-2), 5});
    EXPECT_EQ(itemsOf(array), (std::vector<int32_t>{1, 42, 0, 5}));
    program.call(f, {0, 0, 1});
}

// Dictionaries of String keys: a stored entry reads back, an absent key
// keeps the default, a write through a shared reference copies first; the
// default here is a pooled empty String, compared inside the function.
TEST_F(ContainerSubscripts, DictionaryLoadsAndStores)
{
    Assembler a;
    a.data({0});
    // The String keys are named by their type's default maker.
    const uint32_t text = TypeDescriptor::at(Ruda::ValueType::String).newOp[0];
    const size_t store = assembleStore(a, "StoreSubscriptDict", 0, text);
    const size_t load = assembleLoad(a, "LoadSubscriptDict", 0, text);
    Program program(a);
    DictionaryVoid dictionary =
        DictionaryVoid::adopt(DictionaryConcrete<KString, int32_t>::emptyInstance()->sharedEmpty());
    DictionaryVoid shared = dictionary;
    const KString one("one"), two("two");
    program.call(store, {addressOf(&dictionary), addressOf(&one), 1});
    program.call(store, {addressOf(&dictionary), addressOf(&two), 2});
    EXPECT_EQ(dictionary.count(), 2);
    EXPECT_EQ(shared.count(), 0);
    EXPECT_EQ(program.call(load, {addressOf(&dictionary), addressOf(&two)}, 9), 2u);
    const KString three("three");
    EXPECT_EQ(program.call(load, {addressOf(&dictionary), addressOf(&three)}, 9), 0u);
    EXPECT_EQ(program.call(load, {0, addressOf(&one)}, 9), 0u);
    program.call(store, {0, addressOf(&one), 1});
}

// Array and dictionary assignment (unary 32 and 33) and the JSON form of an
// array (26) through Unop; assigning the null array to a typed array clears
// it and keeps it typed.
TEST_F(ContainerSubscripts, AssignmentAndJsonOperators)
{
    Assembler a;
    a.data({0});
    auto unop = [&](uint32_t index) {
        const size_t f = a.beginFunction(3);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadArgument", {2, 1});
        a.emit("Unop", {1, 2, index});
        a.emit("Ret", {0, Copy});
        a.finishFunction(f);
        return f;
    };
    const size_t assignArray = unop(32), assignDictionary = unop(33);
    Program program(a);
    ArrayVoid source = intArray({4, 5});
    ArrayVoid target;
    program.call(assignArray, {addressOf(&target), addressOf(&source)});
    EXPECT_EQ(target.get(), source.get());
    ArrayVoid null;
    program.call(assignArray, {addressOf(&target), addressOf(&null)});
    EXPECT_EQ(target.count(), 0);
    EXPECT_FALSE(target.isNull());
    EXPECT_EQ(source.count(), 2);

    DictionaryVoid full = DictionaryVoid::adopt(new DictionaryConcrete<int32_t, int32_t>());
    uint64_t key = 1, value = 2;
    full.set(&key, &value);
    DictionaryVoid nullDictionary;
    program.call(assignDictionary, {addressOf(&full), addressOf(&nullDictionary)});
    using IntDictionary = DictionaryConcrete<int32_t, int32_t>;
    EXPECT_EQ(full.get(), IntDictionary::emptyInstance());

    JSContext js(Runtime::instance());
    uint64_t out = 0, operand = addressOf(&source);
    IntrinsicOperators::unary()[26].function(&js, &out, &operand);
    const KString json = reinterpret_cast<const JsonValue*>(out)->toJson();
    EXPECT_EQ(json, KString("[4,5]"));
}

// sortBy with script comparisons that are not strict weak orders stays
// inside the array and ends with a permutation of its elements, also when
// the comparison appends to the array being sorted.
TEST_F(ContainerSubscripts, SortByWithInconsistentComparisons)
{
    ArrayVoid array;
    Assembler a;
    a.data({0});
    auto comparator = [&](const char* body) {
        const size_t info = a.data({0});
        const size_t f = a.beginFunction(5);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadArgument", {2, 1});
        if (std::string_view(body) == "le") {
            a.emit("Binop_Le_i32", {3, 1, 2});
        } else if (std::string_view(body) == "true") {
            a.emit("LoadBool", {3, 1});
        } else {
            // Appends to the array being sorted, then answers a <= b.
            a.emit("LoadUIntPtr", {4, addressOf(&array)});
            a.emit("LoadInt", {5, 1000});
            a.emit("StoreSubscriptArray", {0, 4, 5, 1});
            a.emit("Binop_Le_i32", {3, 1, 2});
        }
        a.emit("Ret", {3, Copy});
        a.finishFunction(f);
        a.write<uint64_t>(info, f);
        return info;
    };
    const size_t le = comparator("le"), always = comparator("true"), appending = comparator("append");
    Program program(a);
    std::vector<int32_t> original;
    for (int i = 0; i < 200; ++i)
        original.push_back((i * 37) % 23);
    for (size_t info : {le, always, appending}) {
        array = intArray(original);
        const FunctionObject lessThan{nullptr, program.self(), addressOf(program.image() + info)};
        array->sortBy(array, lessThan);
        std::vector<int32_t> sorted = itemsOf(array), expected = original;
        ASSERT_EQ(sorted.size(), original.size());
        if (info == le) {
            EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
        }
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
}
