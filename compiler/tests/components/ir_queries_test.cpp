/*
 * Checks the small questions the compiler asks about its IR: what a parsed literal or array holds,
 * which target a type resolves to, how types are spelled in quotes, and which property name is
 * closest to a mistyped one. The literal, array and target tests parse a one-object source with
 * IrProgramBuilder and query its first root, while the others build their meta-objects, types and
 * records by hand. Registered classes and the ForEach hook outlast a single test, so the test that
 * sets the hook also clears it.
 */
#include "compiler/common/suggestion.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/quoted_names.h"
#include "compiler/components/source_unit.h"
#include "vm/object/component_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Helium;

// One literal and the answers expected for it. `value` is checked for the rows that are no number
// too, where intValue gives 0.
struct LiteralCase {
    const char* text;
    bool number;
    bool integer;
    int32_t value;
};

// A minus sign belongs to the literal only when it touches the digits, so "-5" is a number and "-
// 5" is not. intValue clamps to the int32 range and drops the fraction: 2147483648 becomes
// INT32_MAX and 1.5 becomes 1. A number that is not an integer literal therefore still has an int
// value.
TEST(IrQueries, NumberAndIntegerLiterals)
{
    const LiteralCase cases[] = {
        {"-5", true, true, -5},
        {"- 5", false, false, 0},
        {"2147483648", true, false, INT32_MAX},
        {"-2147483648", true, false, INT32_MIN},
        {"2147483647", true, true, 2147483647},
        {"1.5", true, false, 1},
        {"\"5\"", false, false, 0},
    };
    for (const LiteralCase& entry : cases) {
        const std::string source = std::string("Item { v: ") + entry.text + " }\n";
        const KString code = KString::fromUtf8(source.data(), int(source.size()));
        // The unit gets a reference made from the address of `code`, so `code` is declared first
        // and outlives it.
        SourceUnit unit(KString("L.kivo"), KStringRef(&code, 0, code.length()));
        IrProgramBuilder parser;
        // Guards the front() calls below, which are undefined on an empty list. A failure here
        // ends the whole test, not just this case.
        ASSERT_TRUE(parser.parse(code, unit.path, &unit)) << entry.text;
        const IR::Value* value = parser.program()->roots.front()->propertyValues.front()->value;
        EXPECT_EQ(IR::isNumberLiteral(value), entry.number) << entry.text;
        EXPECT_EQ(IR::isIntegerLiteral(value), entry.integer) << entry.text;
        EXPECT_EQ(IR::intValue(value), entry.value) << entry.text;
    }
}

// One string is enough to make isIntegerArray false, whereas integerArray skips it and still
// returns the integers in order: [1, "a", -2] gives {1, -2}.
TEST(IrQueries, IntegerArrays)
{
    const std::string source = "Item { v: [1, \"a\", -2] }\n";
    const KString code = KString::fromUtf8(source.data(), int(source.size()));
    SourceUnit unit(KString("A.kivo"), KStringRef(&code, 0, code.length()));
    IrProgramBuilder parser;
    ASSERT_TRUE(parser.parse(code, unit.path, &unit));
    const Silver::AST::Node* expression =
        IR::scriptExpression(parser.program()->roots.front()->propertyValues.front()->value);
    EXPECT_FALSE(IR::isIntegerArray(expression));
    EXPECT_EQ(IR::integerArray(expression), (std::vector<int32_t>{1, -2}));
}

struct SuggestionCase {
    std::vector<const char*> properties;
    const char* name;
    const char* expected;
};

// In the first four pairs both candidates are one edit away from "color", so the tie rules decide:
// closeness in length outranks a shared first unit, and the earlier candidate stays if neither
// helps the later one. Names starting with "$" or "__" are passed over, which is why "zzzzz" beats
// "$color".
TEST(IrQueries, ClosestPropertyNameTies)
{
    const SuggestionCase cases[] = {
        // The later candidate shares the first unit and the earlier does not.
        {{"aolor", "colxr"}, "color", "colxr"},
        // The later one does not share it and is no closer in length.
        {{"cplor", "xolor"}, "color", "cplor"},
        // Strictly closer in length wins, even without the first unit.
        {{"colr", "xolor"}, "color", "xolor"},
        {{"cxlor", "colr"}, "color", "cxlor"},
        {{"$color", "__color", "zzzzz"}, "color", "zzzzz"},
        {{"width"}, "", ""},
    };
    for (const SuggestionCase& entry : cases) {
        // Registered classes stay with the type registry for the process.
        MetaObject* meta = MetaObject::createNative(nullptr, KString("Probe"));
        // The native listing gives the newest name first: enter them backwards
        // so that the candidates are met in the order written here.
        for (auto at = entry.properties.rbegin(); at != entry.properties.rend(); ++at)
            meta->addProperty(KString(*at), MetaObject::PropertyData());
        std::vector<std::string> listed;
        for (const auto& [name, data] : meta->properties())
            listed.push_back(name.toStdString());
        // The expected results depend on which candidate is met first, so the listing order is
        // confirmed before the suggestion is checked.
        ASSERT_EQ(listed, std::vector<std::string>(entry.properties.begin(), entry.properties.end()));
        EXPECT_EQ(closestPropertyName(meta, KString(entry.name), 0, MetaObject::AnyComponent), KString(entry.expected))
            << entry.name << " -> " << entry.expected;
    }
}

} // namespace

namespace {

TEST(Suggestions, CopyKeepsAndMoveTakesTheArguments)
{
    Helium::Suggestion method(3, KString("update"), KString("int"));
    method.arguments = {KString("value"), KString("arg2")};
    const Helium::Suggestion copy = method;
    EXPECT_EQ(copy.arguments, method.arguments);
    EXPECT_EQ(copy.detail, KString("int"));
    // `method` is still read after this move: its argument vector must be left empty, while `text`
    // must keep its value.
    Helium::Suggestion moved = std::move(method);
    EXPECT_EQ(moved.arguments.size(), 2u);
    EXPECT_TRUE(method.arguments.empty());
    EXPECT_EQ(method.text, KString("update"));
    // The 5 passed as uint32_t ends up in `snippet`, not in `kind`, which this constructor sets to
    // 12 by itself.
    const Helium::Suggestion snippet(uint32_t(5), KString("element"));
    EXPECT_EQ(snippet.kind, 12);
    EXPECT_EQ(snippet.snippet, 5u);
}

} // namespace

namespace {

TEST(IrQueries, TypeTargetsFollowTheResolutionKind)
{
    const std::string source = "Item { }\n";
    const KString code = KString::fromUtf8(source.data(), int(source.size()));
    SourceUnit unit(KString("K.kivo"), KStringRef(&code, 0, code.length()));
    IrProgramBuilder parser;
    ASSERT_TRUE(parser.parse(code, unit.path, &unit));
    IR::Object* root = parser.program()->roots.front();
    Helium::Compiler compiler;
    // Held by reference because the queries find this same record through the root's type
    // reference. Changing `kind` below changes their answers without another parse.
    Helium::TypeRecord& record = compiler.typeRecord(root->typeReference);
    IR::Object definition;
    // `kind` decides which query hands out `target`: with 5 it is componentTarget and the other
    // two give null, with 1 builtinTypeEntry returns the same address.
    record.kind = 5;
    record.target = &definition;
    EXPECT_EQ(IR::componentTarget(root, compiler), &definition);
    EXPECT_EQ(IR::compositeTarget(root, compiler), nullptr);
    EXPECT_EQ(IR::builtinTypeEntry(root, compiler), nullptr);
    record.kind = 1;
    EXPECT_EQ(IR::builtinTypeEntry(root, compiler), &definition);
    EXPECT_EQ(IR::componentTarget(&definition, compiler), nullptr);

    // A foreach answers the run time's ForEach record once one is registered.
    IR::Object forEach;
    forEach.kind = IR::Object::ForEach;
    EXPECT_EQ(IR::builtinTypeEntry(&forEach, compiler), nullptr);
    // Static because the hook is a lambda without captures, which can name only objects that need
    // no capture.
    static ComponentType forEachType;
    IR::setForEachEntryHook([]() -> const ComponentType* { return &forEachType; });
    EXPECT_EQ(IR::builtinTypeEntry(&forEach, compiler), &forEachType);
    // Left set, the hook would change what later tests see. The check after it also shows that the
    // earlier answer is not remembered.
    IR::setForEachEntryHook(nullptr);
    EXPECT_EQ(IR::builtinTypeEntry(&forEach, compiler), nullptr);
}

TEST(IrQueries, QuotedTypeNames)
{
    EXPECT_EQ(Helium::quotedValueTypeName(2), KString("'Int'"));
    EXPECT_EQ(Helium::quotedValueTypeName(17), KString("'DateTime.Date'"));
    EXPECT_EQ(Helium::quotedValueTypeName(999), KString("'Invalid'"));

    MetaObject::PropertyData property;
    // The type index sits above the low four bits of the type word: 23 << 4 is 368, which reads
    // back as 23.
    property.typeWord = uint64_t(23) << 4;
    EXPECT_EQ(Helium::quotedPropertyType(property), KString("'Color'"));
    // Registered classes stay for the process: the meta-object does too.
    static MetaObject* const gauge = MetaObject::createNative(nullptr, KString("Gauge"));
    // Static so that the class is registered once per process, even when the test is repeated.
    static const uint32_t index = TypeRegistry::registerClass(gauge);
    // With ObjectValue set, the index refers to a registered class instead of a value type, and
    // the name comes from its meta-object.
    property.typeWord = uint64_t(index) << 4 | 8;
    property.flags = MetaObject::PropertyData::ObjectValue;
    EXPECT_EQ(Helium::quotedPropertyType(property), KString("'Gauge'"));

    using Ruda::IR::Typed;
    struct Case {
        Typed type;
        const char* text;
    };
    // Several types share one spelling: UInt reads as 'Int' and Url as 'String'. An object type
    // reads as 'Script' here, although quotedPropertyType names the same class 'Gauge'.
    const Case cases[] = {
        {Typed::value(Ruda::ValueType::Int), "'Int'"},
        {Typed::value(Ruda::ValueType::UInt), "'Int'"},
        {Typed::value(Ruda::ValueType::Double), "'Float'"},
        {Typed::value(Ruda::ValueType::String), "'String'"},
        {Typed::value(Ruda::ValueType::Url), "'String'"},
        {Typed::value(Ruda::ValueType::Bool), "'Bool'"},
        {Typed::object(gauge), "'Script'"},
        {Typed(Ruda::IR::TypeKind::Error), "'Invalid'"},
        {Typed(), "'Invalid'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Helium::quotedExpressionType(c.type), KString(c.text)) << c.text;
}

} // namespace

namespace {

TEST(IrQueries, MetaObjectPointers)
{
    Helium::Compiler compiler;
    // Registered classes stay with the type registry for the process.
    MetaObject* native = MetaObject::createNative(nullptr, KString("Native"));
    EXPECT_TRUE(Helium::makeMetaObjectPointer(nullptr, compiler).isNull());
    const Helium::MetaObjectPointer pointer = Helium::makeMetaObjectPointer(native, compiler);
    EXPECT_FALSE(pointer.isModuleOffset());
    // A native meta-object is referred to by its own address, widened to 64 bits, and not by an
    // offset into the module.
    EXPECT_EQ(pointer.word, uint64_t(reinterpret_cast<uintptr_t>(native)));
    // A property flagged as a value has no object type to point at, so the result is a null
    // pointer.
    MetaObject::PropertyData value;
    value.flags = MetaObject::PropertyData::ValueProperty;
    EXPECT_TRUE(Helium::objectTypePointer(&value, compiler).isNull());
}

} // namespace
