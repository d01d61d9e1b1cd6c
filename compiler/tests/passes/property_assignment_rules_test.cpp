/*
 * Checks the rules for assigning values to properties, from the order of assignments and the
 * refusal of members to the literals that can be stored directly. Most tests parse a short source
 * through ParsedFile, pick values from its root and pass them to the static functions of the pass
 * or to the free literal and target helpers. Errors are read back from the record the compiler
 * keeps for the parsed file's unit. The flag tests need no source: they feed raw flag words from
 * tables, so a change to a flag's bit or to the order of the checks shows up as a failing row.
 */
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/literal_values.h"
#include "compiler/components/project_style.h"
#include "compiler/components/property_values.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/property_assignment_pass.h"

#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Helium;
using Pass = PropertyAssignmentPass;

// One parsed file whose root's values the tests read.
struct ParsedFile {
    // The unit is built from a reference that takes the address of code, so code has to be
    // initialised first and must stay in place while the unit is used.
    explicit ParsedFile(const std::string& source, const char* path = "a/b/Main.kivo")
        : code(KString::fromUtf8(source.data(), int(source.size()))),
          unit(KString(path), KStringRef(&code, 0, code.length()))
    {
        // Tests assert ok before they call root(), because front() on an empty list of roots is
        // undefined.
        ok = parser.parse(code, unit.path, &unit);
    }
    IR::Object* root() const { return parser.program()->roots.front(); }
    // Gives null when the value is not a script value; an index past the last property value
    // throws from at().
    const Silver::AST::Node* expression(size_t index) const
    {
        const IR::ScriptValue* value = root()->propertyValues.at(index)->value->asScriptValue();
        return value ? value->expression : nullptr;
    }

    // Members are initialised in the order of declaration, so code has to stay above unit.
    KString code;
    SourceUnit unit;
    IrProgramBuilder parser;
    bool ok = false;
};

// Target is written third in the source but comes out first, while a, b and c keep their source
// order. Comparing the whole list also proves that target is not repeated at its old place.
TEST(PropertyAssignmentRules, TargetIsAssignedFirstAndOnce)
{
    ParsedFile file("Item {\n    a: 1\n    b: 2\n    target: a\n    c: 3\n}\n");
    ASSERT_TRUE(file.ok);
    std::vector<std::string> names;
    for (const IR::PropertyValue* value : Pass::assignmentOrder(file.root()))
        names.push_back(value->name.toString().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"target", "a", "b", "c"}));
}

// Several rows set more than one refusing flag to pin which check wins. With 0x4000 and 0x400 both
// set the answer is Alias, with 0x400 and 0x800 it is Event, and a function or an invalid member
// is reported as such even when 0x1000 would make it read-only.
TEST(PropertyAssignmentRules, RefusalsFirstMatchWins)
{
    struct Case {
        uint32_t flags;
        uint16_t ownerFile;
        Pass::Refusal expected;
        const char* message;
    };
    const Case cases[] = {
        {0x1, 1, Pass::Refusal::None, ""},
        {0x1 | 0x4000 | 0x400, 1, Pass::Refusal::Alias, "Alias property is not active in this context"},
        {0x400 | 0x800, 1, Pass::Refusal::Event, "Cannot assign to an event property"},
        {0x800, 1, Pass::Refusal::Delegate, "Cannot assign to an delegate property"},
        {0x100 | 0x1000, 1, Pass::Refusal::Function, "Can't assign to functions"},
        {0x1 | 0x100000 | 0x1000, 1, Pass::Refusal::InvalidMember, ""},
        {0x1 | 0x1000, 1, Pass::Refusal::ReadOnly, "Cannot assign to a read-only property"},
        // Writable from its own file only.
        {0x1 | 0x1000 | 0x2000, 1, Pass::Refusal::None, ""},
        {0x1 | 0x1000 | 0x2000, 2, Pass::Refusal::ReadOnly, "Cannot assign to a read-only property"},
        {0x1 | 0x2000, 2, Pass::Refusal::ReadOnly, "Cannot assign to a read-only property"},
    };
    for (const Case& entry : cases) {
        // The last argument is the file doing the assignment. With 0x2000 set, owner file 1
        // matches it and the write is allowed, while owner file 2 gives ReadOnly, even without
        // 0x1000.
        const Pass::Refusal refusal = Pass::refusal(entry.flags, entry.ownerFile, 1);
        EXPECT_EQ(refusal, entry.expected) << std::hex << entry.flags;
        EXPECT_EQ(Pass::refusalMessage(refusal).toStdString(), entry.message) << std::hex << entry.flags;
    }
}

// The member flags alone do not settle the form. For a list (0x2) the element type chooses between
// objects and values, and 0x80000 gives a constraint only if the owner is constrained; otherwise
// the value is plain. Adding 0x100 to an object reference also turns it into a plain value.
TEST(PropertyAssignmentRules, FormsByMemberFlags)
{
    struct Case {
        uint32_t flags;
        uint32_t elementType;
        bool constrainedOwner;
        Pass::Form expected;
    };
    const Case cases[] = {
        {0x2, 8, false, Pass::Form::ObjectList},
        {0x2, 2, false, Pass::Form::ValueList},
        {0x1 | 0x40, 0, false, Pass::Form::ObjectReference},
        {0x1 | 0x40 | 0x100, 0, false, Pass::Form::PlainValue},
        {0x1 | 0x80000, 0, true, Pass::Form::Constraint},
        {0x1 | 0x80000, 0, false, Pass::Form::PlainValue},
        {0x1, 0, true, Pass::Form::PlainValue},
        {0x10000, 0, false, Pass::Form::Expression},
        {0x0, 0, false, Pass::Form::Unknown},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(Pass::formOf(entry.flags, entry.elementType, entry.constrainedOwner), entry.expected)
            << std::hex << entry.flags << " " << entry.constrainedOwner;
}

// An empty result from recordStorage means the cell was free and now belongs to that value. A
// later write to the same key gets a message with the position of the first value, not of its
// property name.
TEST(PropertyAssignmentRules, SecondWriteToOneStorageNamesTheFirstValue)
{
    ParsedFile file("Item {\n    a: 1\n      b: 2\n}\n");
    ASSERT_TRUE(file.ok);
    ElementCompoundUnit unit(nullptr);
    const IR::Value* first = file.root()->propertyValues[0]->value;
    const IR::Value* second = file.root()->propertyValues[1]->value;
    EXPECT_TRUE(Pass::recordStorage(unit, 0x40, first).isEmpty());
    EXPECT_TRUE(Pass::recordStorage(unit, 0x48, second).isEmpty());
    const std::string expected = "Property aliases previous assignment at " +
        std::to_string(first->valueRange().startLine) + ":" + std::to_string(first->valueRange().startColumn);
    EXPECT_EQ(Pass::recordStorage(unit, 0x40, second).toStdString(), expected);
    EXPECT_EQ(expected, "Property aliases previous assignment at 2:8");
    // The first writer stays the one named.
    EXPECT_EQ(Pass::recordStorage(unit, 0x40, second).toStdString(), expected);
    // Through the table's growth too: many cells of one compound keep theirs.
    for (uint64_t key = 0x50; key < 0x50 + 8 * 200; key += 8)
        EXPECT_TRUE(Pass::recordStorage(unit, key, key % 16 ? first : second).isEmpty());
    // The 200 keys run from 0x50 in steps of 8, so they never meet 0x40 or 0x48. Each must now be
    // found occupied, which would fail if growing the table lost an entry.
    for (uint64_t key = 0x50; key < 0x50 + 8 * 200; key += 8)
        EXPECT_FALSE(Pass::recordStorage(unit, key, first).isEmpty());
    // The two cells recorded before the growth must still name their own first writers, 2:8 and
    // 3:10.
    EXPECT_EQ(Pass::recordStorage(unit, 0x40, second).toStdString(), expected);
    EXPECT_EQ(Pass::recordStorage(unit, 0x48, first).toStdString(), "Property aliases previous assignment at 3:10");
}

// The three v@ lines are gathered into one property value, so w sits at index 1 rather than 3. The
// report still gives one error for each conditional value.
TEST(PropertyAssignmentRules, ConditionalValuesAreRefusedOncePerValue)
{
    ParsedFile file("Item {\n    v@a: 1\n    v@b: 2\n    v@c: 3\n    w: 4\n}\n");
    ASSERT_TRUE(file.ok);
    const IR::PropertyValue& conditional = *file.root()->propertyValues[0];
    const IR::PropertyValue& plain = *file.root()->propertyValues[1];
    EXPECT_TRUE(isConditionalAssignment(conditional));
    EXPECT_FALSE(isConditionalAssignment(plain));
    Compiler compiler;
    EXPECT_EQ(reportConditionalValues(compiler, conditional, KString("Conditional list properties not supported")), 3);
    const ErrorList& errors = compiler.unitRecord(&file.unit).errors;
    ASSERT_EQ(errors.size(), 3u);
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].line(), int(i) + 2);
        EXPECT_EQ(errors[i].message().toStdString(), "Conditional list properties not supported");
    }
}

// A native class with one member of each kind the refusals tell apart. Kept
// for the whole process, as every registered class is.
const MetaObject* refusalClass()
{
    // The static is initialised on the first call only, so the tests share one class and the name
    // is not created twice.
    static MetaObject* meta = [] {
        MetaObject* made = MetaObject::createNative(nullptr, KString("AssignRulesItem"));
        const std::pair<const char*, uint32_t> members[] = {
            {"width", 0x1},
            {"label", 0x1 | 0x1000},
            {"clicked", 0x400},
            {"done", 0x800},
            {"shadow", 0x1 | 0x4000},
        };
        // Each property gets its own 8-byte cell: width at 16, label at 24, and so on up to shadow
        // at 48.
        uint64_t offset = 16;
        for (const auto& [name, flags] : members) {
            MetaObject::PropertyData data;
            data.flags = flags;
            data.typeWord = 2 << 4;
            data.offset = offset;
            offset += 8;
            made->addProperty(KString(name), data);
        }
        // Added as a method and not as a property, so that assigning to it takes the function
        // refusal instead of the unknown-property report.
        made->addMethod(KString("update"), 5);
        return made;
    }();
    return meta;
}

// The source holds one line for each way to fail and ends with the one member that can be
// assigned. An unknown name is reported where the name starts, 2:5, but a refused member where its
// value starts: label begins in column 5 and its value in column 12.
TEST(PropertyAssignmentRules, MembersAreLookedUpAndRefusedAtTheValue)
{
    ParsedFile file("Item {\n    widht: 1\n    label: 2\n    clicked: 3\n    done: 4\n    update: 5\n"
                    "    shadow: 6\n    width: 7\n}\n");
    ASSERT_TRUE(file.ok);
    Compiler compiler;
    const std::vector<IR::PropertyValue*>& values = file.root()->propertyValues;
    std::vector<bool> assigned;
    // A null result marks a member that cannot be assigned; the errors themselves go to the record
    // of the file's unit and are compared below.
    for (const IR::PropertyValue* value : values)
        assigned.push_back(Pass::assignableMember(compiler, refusalClass(), *value, 1, 1, false) != nullptr);
    EXPECT_EQ(assigned, (std::vector<bool>{false, false, false, false, false, false, true}));
    std::vector<std::string> reports;
    for (const Error& error : compiler.unitRecord(&file.unit).errors)
        reports.push_back(
            std::to_string(error.line()) + ":" + std::to_string(error.column()) + ": " + error.message().toStdString());
    EXPECT_EQ(reports,
        (std::vector<std::string>{
            "2:5: Unknown property; did you mean 'width'?",
            "3:12: Cannot assign to a read-only property",
            "4:14: Cannot assign to an event property",
            "5:11: Cannot assign to an delegate property",
            "6:13: Can't assign to functions",
            "7:13: Alias property is not active in this context",
        }));
}

// With the last argument true, an unknown member still yields null but adds no error. Null
// therefore does not tell a caller whether something was reported.
TEST(PropertyAssignmentRules, PlaceholderInstancesReportNoUnknownMembers)
{
    ParsedFile file("Item {\n    missing: 1\n    label: 2\n}\n");
    ASSERT_TRUE(file.ok);
    Compiler compiler;
    for (const IR::PropertyValue* value : file.root()->propertyValues)
        EXPECT_EQ(Pass::assignableMember(compiler, refusalClass(), *value, 1, 1, true), nullptr);
    // A refusal is still a fault of the source, placeholder or not.
    const ErrorList& errors = compiler.unitRecord(&file.unit).errors;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message().toStdString(), "Cannot assign to a read-only property");
}

// The last part of a name is normally left out of the steps, so "a.b.c" gives two property steps;
// wholeName keeps it, as "a.b" shows. Neighbouring type parts join into one step, "Keys.Mod" being
// T2. A type run at the very end is not a step: it is signalled through endsInTypeRun, whichever
// way wholeName is set.
TEST(PropertyAssignmentRules, TargetNamesSplitIntoTypeRunsAndProperties)
{
    struct Case {
        const char* name;
        bool wholeName;
        const char* steps; // "T2" a type run of two parts, "p" one property part
        bool endsInTypeRun;
    };
    const Case cases[] = {
        {"a", false, "", false},
        {"a.b.c", false, "p p", false},
        {"Keys.Mod.enabled", false, "T2", false},
        {"a.Keys.enabled", false, "p T1", false},
        {"a.Keys", false, "p", true},
        {"a.Keys", true, "p", true},
        {"a.b", true, "p p", false},
    };
    for (const Case& entry : cases) {
        ParsedFile file(std::string("Item { ") + entry.name + ": 1 }\n");
        ASSERT_TRUE(file.ok) << entry.name;
        bool endsInTypeRun = false;
        std::string steps;
        // The range expression is evaluated once, before the first pass of the loop, so
        // endsInTypeRun is set even when there are no steps.
        for (const TargetStep& step :
            targetSteps(file.root()->propertyValues[0]->name, entry.wholeName, &endsInTypeRun)) {
            if (!steps.empty())
                steps += " ";
            steps += step.typeRun ? "T" + std::to_string(step.count) : std::string("p");
        }
        EXPECT_EQ(steps, entry.steps) << entry.name;
        EXPECT_EQ(endsInTypeRun, entry.endsInTypeRun) << entry.name;
    }
}

// Copies the bytes instead of converting the number, then widens with zeros: 10.0f becomes
// 0x41200000 with the upper 32 bits clear.
uint64_t floatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Keeps the full 64-bit pattern, so 0.5 becomes 0x3FE0000000000000.
uint64_t doubleBits(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A row is stored only if its text is a single literal that fits the type. "10 + 0" is an
// expression, and "- 5" is declined where "-5" is taken. The Int range is the same on both sides
// of zero: -2147483647 is stored, but 2147483648 and -2147483648 are not. Negative Ints are kept
// as 32 bits widened with zeros, so -5 is 0xFFFFFFFB.
TEST(LiteralValues, StoresOnlyLiteralsOfThePropertysType)
{
    struct Case {
        const char* text;
        uint32_t typeId;
        bool stored;
        uint64_t bits;
        int32_t constantKind;
    };
    const Case cases[] = {
        {"10", LiteralStore::Float, true, floatBits(10.0f), LiteralStore::FloatConstant},
        {"10 + 0", LiteralStore::Float, false, 0, 0},
        {"2.5", LiteralStore::Double, true, doubleBits(2.5), LiteralStore::DoubleConstant},
        {"-5", LiteralStore::Int, true, uint32_t(-5), LiteralStore::IntConstant},
        {"- 5", LiteralStore::Int, false, 0, 0},
        {"-2.5", LiteralStore::Float, true, floatBits(-2.5f), LiteralStore::FloatConstant},
        {"2147483648", LiteralStore::Int, false, 0, 0},
        {"-2147483648", LiteralStore::Int, false, 0, 0},
        {"-2147483647", LiteralStore::Int, true, uint32_t(-2147483647), LiteralStore::IntConstant},
        {"1.5", LiteralStore::Int, false, 0, 0},
        {"7", LiteralStore::UInt, true, 7, LiteralStore::UIntConstant},
        {"-7", LiteralStore::UInt, false, 0, 0},
        {"true", LiteralStore::Bool, true, 1, LiteralStore::BoolConstant},
        {"false", LiteralStore::Bool, true, 0, LiteralStore::BoolConstant},
        {"1", LiteralStore::Bool, false, 0, 0},
        {"\"5\"", LiteralStore::Int, false, 0, 0},
        {"5", LiteralStore::String, false, 0, 0},
        {"#ff0000", LiteralStore::Color, true, 0, LiteralStore::ColorConstant},
        {"#accent", LiteralStore::Color, true, 0x123456, LiteralStore::ColorConstant},
        {"#nosuchcolour", LiteralStore::Color, false, 0, 0},
    };
    ProjectStyle style;
    // Gives "#accent" a colour to resolve to; "#nosuchcolour" is neither in the style nor accepted
    // as a literal, so it is not stored.
    style.colors.push_back({KString("accent"), 0x123456});
    for (const Case& entry : cases) {
        ParsedFile file(std::string("Item { v: ") + entry.text + " }\n");
        ASSERT_TRUE(file.ok) << entry.text;
        LiteralContext context;
        context.style = &style;
        const auto store = literalStore(entry.typeId, file.expression(0), context);
        ASSERT_EQ(store.has_value(), entry.stored) << entry.text;
        if (!store)
            continue;
        EXPECT_EQ(store->typeId, entry.typeId) << entry.text;
        EXPECT_EQ(store->constantKind, entry.constantKind) << entry.text;
        // Rows with zero in bits, such as "#ff0000", check only the type and the constant kind.
        if (entry.bits) {
            EXPECT_EQ(store->bits, entry.bits) << entry.text;
        }
    }
}

// The same kinds of literal are stored in an ordinary context: a plain number for UInt in the
// table above, and the colour here once a default context is used. The refusals thus come from the
// two context switches and not from the text.
TEST(LiteralValues, EnumerationsAndConstantRecordsLeaveValuesToTheCodeGenerator)
{
    ParsedFile file("Item {\n    e: 3\n    c: #ff0000\n}\n");
    ASSERT_TRUE(file.ok);
    LiteralContext enumeration;
    enumeration.enumerationType = true;
    EXPECT_FALSE(literalStore(LiteralStore::UInt, file.expression(0), enumeration).has_value());
    LiteralContext constantRecord;
    constantRecord.allowColor = false;
    EXPECT_FALSE(literalStore(LiteralStore::Color, file.expression(1), constantRecord).has_value());
    EXPECT_TRUE(literalStore(LiteralStore::Color, file.expression(1), LiteralContext()).has_value());
}

TEST(LiteralValues, ConstantRecordsCarryKindLocationAndValue)
{
    ParsedFile file("Item {\n    i: -3\n    d: 0.5\n    s: \"t\"\n}\n");
    ASSERT_TRUE(file.ok);
    LiteralContext context;
    context.allowColor = false;
    const auto integer = literalStore(LiteralStore::Int, file.expression(0), context);
    const auto number = literalStore(LiteralStore::Double, file.expression(1), context);
    const auto text = literalStore(LiteralStore::String, file.expression(2), context);
    ASSERT_TRUE(integer && number && text);
    const ConstantRecord first = ConstantRecord::of(*integer, 5);
    // The kind starts at bit 1 and the location index at bit 9. For kind 2 and location 5 that is
    // 4 + 2560, or 0xA04.
    EXPECT_EQ(first.header, (2u << 1) | (5u << 9));
    // The value of -3 is its 32-bit pattern widened with zeros, not with the sign.
    EXPECT_EQ(first.value, 0xfffffffdu);
    EXPECT_EQ(ConstantRecord::of(*number, 0).value, doubleBits(0.5));
    // For a string the value is the third argument, not something taken from the literal's text.
    EXPECT_EQ(ConstantRecord::of(*text, 1, 0x42).value, 0x42u);
    // A location index that does not fit is dropped, never cut to another.
    EXPECT_EQ(ConstantRecord::of(*integer, 1u << 23).header, 2u << 1);
    // Bits 9 to 31 leave 23 bits for the location, so 8388607 is the largest index that survives
    // the shift.
    EXPECT_EQ(ConstantRecord::of(*integer, (1u << 23) - 1).header >> 9, (1u << 23) - 1);
}

// A relative path is joined to the directory of sourcePath, which is a/b once the file name is
// dropped. A text with a scheme or a leading slash is kept as it is.
TEST(LiteralValues, UrlsResolveAgainstTheSourceDirectory)
{
    ParsedFile file(
        "Item {\n    u: \"images/x.png\"\n    e: \"\"\n    w: \"http://h/y.png\"\n    s: \"/abs.png\"\n}\n");
    ASSERT_TRUE(file.ok);
    LiteralContext context;
    context.sourcePath = KString("a/b/Main.kivo");
    const std::pair<size_t, const char*> cases[] = {
        {0, "a/b/images/x.png"},
        {1, ""},
        {2, "http://h/y.png"},
        {3, "/abs.png"},
    };
    for (const auto& [index, expected] : cases) {
        const auto url = literalStore(LiteralStore::Url, file.expression(index), context);
        ASSERT_TRUE(url.has_value()) << expected;
        EXPECT_EQ(url->text.toStdString(), expected);
        // A url is stored, yet it has no constant kind, unlike the numbers and colours above.
        EXPECT_EQ(url->constantKind, LiteralStore::NoConstant);
    }
    // A String is stored as written.
    const auto text = literalStore(LiteralStore::String, file.expression(0), context);
    // The same expression and context as the first url case, so the type id alone decides whether
    // the directory is added.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text.toStdString(), "images/x.png");
}

} // namespace
