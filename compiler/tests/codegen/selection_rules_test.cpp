// The selection rules statement by statement: one table of IR shapes with the
// record each must give and the operand fields that matter.

#include "compiler/codegen/block_order.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "support/isel_programs.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Ruda::IR;
using Ruda::InstructionSelection;
using Ruda::VM::Opcode;
using Ruda::VM::readField;

namespace {

// One expected operand, found at a byte offset from the start of the matched instruction. A width
// other than 1 or 4 is read as 8 bytes.
struct FieldCheck {
    uint32_t offset;
    uint32_t width; // 1, 4 or 8
    // For width 4 the loop narrows this to int32 before comparing, so a 32-bit pattern may be
    // written signed or unsigned: 0xFFFFFFFF and -1 are the same expectation.
    int64_t value;
};

// A row of the table. The statement made by build must lead to an instruction with the given
// opcode, and the first such instruction must hold the listed fields.
struct Rule {
    const char* name;
    // Receives an empty block and must leave it open, because the loop appends the ret itself.
    std::function<void(IselTest::Program&, Function*, BasicBlock*)> build;
    Opcode opcode;
    // An empty list checks only that the opcode occurs.
    std::vector<FieldCheck> fields;
};

// Makes a property access whose address 0x1230 and index 9 are fixed, so that rows can look for
// those two numbers in the encoded operands. A static property passes a null base.
Member* member(Function* f, Expr* base, const Typed& type, bool isStatic = false)
{
    Member* m = f->member(base, KString::fromLiteral("p"), true, {3, 1, 1, 1});
    m->memberKind = 3;
    m->staticAccess = isStatic;
    m->property = reinterpret_cast<const void*>(uintptr_t(0x1230));
    m->propertyIndex = 9;
    m->setType(type);
    return m;
}

Temp* typedTemp(Function* f, const Typed& type)
{
    return f->newTempExpr(type, true);
}

// The operand temp is created here, so whether it is numbered before or after the destination
// depends on when the caller makes the destination.
Expr* unop(Function* f, uint32_t op, uint32_t operandType)
{
    Temp* t = f->newTempExpr(Typed::value(operandType), true);
    return f->unop(op, t);
}

// Wraps a builtin as the target of a New, the shape in which the rows hand constructions to the
// selector.
New* construct(Function* f, Builtin* b)
{
    New* n = f->make<New>();
    n->target = b;
    n->loc = {1, 1, 1, 1};
    return n;
}

Builtin* builtin(Function* f, uint32_t code)
{
    Builtin* b = f->make<Builtin>();
    b->code = code;
    return b;
}

const EnumType* someEnum()
{
    return reinterpret_cast<const EnumType*>(uintptr_t(0x1000)); // only its address is compared
}

// Each row is built, ordered and selected in a program of its own. Temps made through a fresh
// program count from 1 in order of creation, which is how the small operand numbers in the rows
// come about.
TEST(SelectionRules, OneStatementEach)
{
    // Declared ahead of the table so that it is destroyed after it; the array types that the rows
    // capture by reference are built in this pool.
    MemoryPool typesPool;
    const Typed arrayOfInt = Typed::array(&typesPool, Typed::value(Ruda::ValueType::Int));
    const Typed arrayOfString = Typed::array(&typesPool, Typed::value(Ruda::ValueType::String));
    const Typed object = Typed::object(nullptr);
    const std::vector<Rule> rules = {
        {"(int) of a Bool",
            [](auto&, Function* f, BasicBlock* b) {
                // The destination gets a statement of its own to fix the numbering: it is temp 1
                // and the operand temp 2, as bytes 8 and 12 expect. The next rows create both
                // inside one call, where C++ leaves the argument order open, and so check byte 16
                // alone.
                Temp* t = f->newTempExpr(Typed::value(Ruda::ValueType::Int));
                b->move(t, unop(f, 1, 1));
            },
            Opcode::Unop, {{16, 4, 7}, {8, 4, 1}, {12, 4, 2}}},
        {"(int) of a UInt",
            [](auto&, Function* f, BasicBlock* b) {
                b->move(f->newTempExpr(Typed::value(Ruda::ValueType::Int)), unop(f, 1, 3));
            },
            Opcode::Unop, {{16, 4, 8}}},
        {"(int) of a Float",
            [](auto&, Function* f, BasicBlock* b) {
                // The cast code is 1 in all three rows and only the operand type changes: operand
                // types 1, 3 and 5 must give 7, 8 and 9 at byte 16.
                b->move(f->newTempExpr(Typed::value(Ruda::ValueType::Int)), unop(f, 1, 5));
            },
            Opcode::Unop, {{16, 4, 9}}},
        {"minus an Int",
            [](auto&, Function* f, BasicBlock* b) {
                b->move(f->newTempExpr(Typed::value(Ruda::ValueType::Int)), unop(f, 9, 2));
            },
            Opcode::Unop, {{16, 4, 28}}},
        {"minus a Float",
            [](auto&, Function* f, BasicBlock* b) {
                // Operator 9 again, but the operand type moves the operation from 28 for an Int to
                // 29 for a Float.
                b->move(f->newTempExpr(Typed::value(Ruda::ValueType::Double)), unop(f, 9, 5));
            },
            Opcode::Unop, {{16, 4, 29}}},
        {"Json subscript by Int",
            [](auto& p, Function* f, BasicBlock* b) {
                // Destination, Json and index are made in this order, giving temps 1, 2 and 3 for
                // bytes 16, 20 and 24.
                Temp* t = p.temp(f, 19);
                Temp* json = p.temp(f, 19);
                b->move(t, f->subscript(json, p.temp(f, 2)));
            },
            Opcode::LoadSubscriptJsonArray, {{16, 4, 1}, {20, 4, 2}, {24, 4, 3}}},
        {"Json subscript by String",
            [](auto& p, Function* f, BasicBlock* b) {
                // The same shape with a String index takes a different opcode. Its temps are made
                // inside nested arguments, so their numbers are not checked.
                b->move(p.temp(f, 19), f->subscript(p.temp(f, 19), p.temp(f, 6)));
            },
            Opcode::LoadSubscriptJson, {}},
        {"Json subscript store by Int",
            [](auto& p, Function* f, BasicBlock* b) {
                Temp* json = p.temp(f, 19);
                // For a store the Json is temp 1, the index 2 and the value, created last, 3.
                Temp* index = p.temp(f, 2);
                b->move(f->subscript(json, index), p.temp(f, 19));
            },
            Opcode::StoreSubscriptJsonArray, {{16, 4, 1}, {20, 4, 2}, {24, 4, 3}}},
        {"static property read",
            [](auto& p, Function* f, BasicBlock* b) {
                // The only temp is the destination, hence 1 at byte 20. The operation at byte 16
                // is asked from TypeValues, so the row follows a renumbering of the operations.
                b->move(p.temp(f, 2), member(f, nullptr, Typed::value(Ruda::ValueType::Int), true));
            },
            Opcode::LoadKivoStatic,
            {{16, 4, Ruda::TypeValues::defaultOperation(Typed::value(Ruda::ValueType::Int))}, {20, 4, 1},
                {24, 8, 0x1230}, {32, 4, 9}}},
        {"member read through a base",
            [](auto& p, Function* f, BasicBlock* b) {
                // Making the base first gives it number 1 and the destination 2, so byte 20 is the
                // destination and byte 24 the base.
                Temp* base = p.temp(f, 8);
                b->move(p.temp(f, 2), member(f, base, Typed::value(Ruda::ValueType::Int)));
            },
            Opcode::LoadKivoMember, {{20, 4, 2}, {24, 4, 1}, {32, 8, 0x1230}}},
        {"member store of a named object",
            [](auto& p, Function* f, BasicBlock* b) {
                // The base is a resolved name and not a temp. Its target 0x51 must appear as an
                // operand beside the property's 0x1230, and byte 16 holds the stored value, the
                // one temp.
                ResolvedName* name = f->make<ResolvedName>();
                name->resolution = 2;
                name->target = reinterpret_cast<const void*>(uintptr_t(0x51));
                b->move(member(f, name, Typed::value(Ruda::ValueType::Int), true), p.temp(f, 2));
            },
            Opcode::StoreKivoObjMember, {{16, 4, 1}, {24, 8, 0x51}, {32, 8, 0x1230}}},
        {"return without a value", [](auto&, Function*, BasicBlock*) {}, Opcode::Ret, {{8, 4, 0}, {12, 4, 31}}},
        {"copy into an Array frame variable",
            [&](auto&, Function* f, BasicBlock* b) {
                Temp* value = typedTemp(f, arrayOfInt);
                // The 0 and 16 given to loc come back at bytes 8 and 16. The type is passed to
                // copy as well, and byte 28 must hold the copy operation for exactly that Array
                // type.
                b->copy(f->loc(nullptr, 0, 16, arrayOfInt), value, arrayOfInt);
            },
            Opcode::StoreLocPointer,
            {{8, 4, 0}, {16, 8, 16}, {24, 4, 1}, {28, 4, Ruda::TypeValues::copyOperation(arrayOfInt)}}},
        {"managed frame variable read",
            [](auto& p, Function* f, BasicBlock* b) {
                // Both expected 1s have their own source: one is the second argument of loc, the
                // other the destination temp. The 8 at byte 16 is the third argument of loc.
                b->move(p.temp(f, 6), f->loc(nullptr, 1, 8, Typed::value(Ruda::ValueType::String)));
            },
            Opcode::LoadLocPointer, {{8, 4, 1}, {12, 4, 1}, {16, 8, 8}}},
        {"optional argument",
            [](auto& p, Function* f, BasicBlock* b) {
                Argument* a = f->argument(3, nullptr, Typed::value(Ruda::ValueType::Int));
                // Set after creation, because f->argument takes no such parameter; this is what
                // the row adds to an ordinary argument read.
                a->optional = 1;
                b->move(p.temp(f, 2), a);
            },
            Opcode::LoadOptArgument, {{12, 4, 1}, {16, 4, 3}}},
        {"state test",
            [](auto& p, Function* f, BasicBlock* b) {
                ResolvedName* name = f->make<ResolvedName>();
                name->resolution = 3;
                name->target = reinterpret_cast<const void*>(uintptr_t(0x71));
                // A test needs two things from the name: the target, expected at byte 24, and this
                // index, expected at byte 32.
                name->index = 4;
                b->move(p.temp(f, 1), name);
            },
            Opcode::TestState, {{16, 4, 1}, {24, 8, 0x71}, {32, 4, 4}}},
        {"property reference of a named object",
            [](auto& p, Function* f, BasicBlock* b) {
                ResolvedName* name = f->make<ResolvedName>();
                name->resolution = 2;
                name->target = reinterpret_cast<const void*>(uintptr_t(0x91));
                Builtin* ref = builtin(f, BuiltinCode::PropertyReference);
                // The reference is built around a complete member expression. The checks look for
                // the property's address 0x1230, while the 0x91 of the object is not among them.
                ref->first = member(f, name, Typed::value(Ruda::ValueType::Int));
                b->move(p.temp(f, 9), construct(f, ref));
            },
            Opcode::LoadKivoPropRef, {{16, 4, 1}, {20, 4, 0}, {24, 8, 0x1230}}},
        {"dynamic colour with a zero top byte",
            [](auto& p, Function* f, BasicBlock* b) {
                Builtin* c = builtin(f, BuiltinCode::DynamicColor);
                // With a top byte of 0x00 the operand must carry 0xFF there and keep the low three
                // bytes: 0x00123456 becomes 0xFF123456.
                c->integer = 0x00123456;
                c->first = f->string(KString::fromLiteral("accent"));
                b->move(p.temp(f, 23), construct(f, c));
            },
            Opcode::LoadDynamicColor, {{16, 8, 0xFF123456}}},
        {"dynamic colour with a full top byte",
            [](auto& p, Function* f, BasicBlock* b) {
                Builtin* c = builtin(f, BuiltinCode::DynamicColor);
                // The opposite case: a top byte of 0xFF must come out as 0x00. The value is
                // negative as an int32, so the 8-byte check would also catch sign bits spilling
                // into the upper half.
                c->integer = int32_t(0xFF123456u);
                b->move(p.temp(f, 23), construct(f, c));
            },
            Opcode::LoadDynamicColor, {{16, 8, 0x00123456}}},
        {"for-each over a range",
            [](auto& p, Function* f, BasicBlock* b) {
                Builtin* each = builtin(f, BuiltinCode::ForEachExpression);
                // The source is created before the destination, so it is temp 1 at byte 20 and the
                // new expression is temp 2 at byte 16.
                each->first = p.temp(f, 28);
                b->move(p.temp(f, 30), construct(f, each));
            },
            Opcode::NewRangeFExpr, {{16, 4, 2}, {20, 4, 1}}},
        {"for-each over an Array of String",
            [&](auto& p, Function* f, BasicBlock* b) {
                Builtin* each = builtin(f, BuiltinCode::ForEachExpression);
                // The element type travels in the instruction: byte 24 must be 6, the id this
                // table uses for String temps.
                each->first = typedTemp(f, arrayOfString);
                b->move(p.temp(f, 30), construct(f, each));
            },
            Opcode::NewArrayFExpr, {{24, 4, 6}}},
        {"default value of Int",
            [](auto& p, Function* f, BasicBlock* b) {
                Builtin* c = builtin(f, BuiltinCode::Construct);
                // A Construct without an operand asks for the default value, so the instruction
                // needs only a destination and the default operation of the type.
                c->typeOperand = Typed::value(Ruda::ValueType::Int);
                b->move(p.temp(f, 2), construct(f, c));
            },
            Opcode::Nullop,
            {{8, 4, 1}, {12, 4, Ruda::TypeValues::defaultOperation(Typed::value(Ruda::ValueType::Int))}}},
        {"enum from a string",
            [](auto& p, Function* f, BasicBlock* b) {
                Builtin* c = builtin(f, BuiltinCode::Construct);
                c->typeOperand = Typed::enumeration(nullptr);
                // Giving the Construct a String operand turns it into a parse: the String is temp
                // 1 at byte 12 and the enum result temp 2 at byte 8.
                c->first = p.temp(f, 6);
                b->move(p.temp(f, 3), construct(f, c));
            },
            Opcode::EnumFromString, {{8, 4, 2}, {12, 4, 1}}},
        {"JSON empty object",
            [](auto& p, Function* f, BasicBlock* b) {
                b->move(p.temp(f, 19), construct(f, builtin(f, BuiltinCode::JsonObject)));
            },
            Opcode::Nullop, {{12, 4, 2}}},
        {"component with three arguments",
            [](auto& p, Function* f, BasicBlock* b) {
                Temp* x = p.temp(f, 8);
                Temp* y = p.temp(f, 2);
                ResolvedName* component = f->make<ResolvedName>();
                component->resolution = 4;
                component->target = reinterpret_cast<const void*>(uintptr_t(0x300));
                // Built by hand, since construct accepts only a Builtin target and adds no
                // arguments.
                New* n = f->make<New>();
                n->target = component;
                // x is passed twice and also receives the result, so three arguments come from two
                // temps; byte 32 must still be 3.
                n->arguments = p.arguments(f, {x, y, x});
                b->move(x, n);
            },
            Opcode::NewKivoComponent, {{16, 4, 1}, {24, 8, 0x300}, {32, 4, 3}, {36, 4, 2}}},
        {"equality of enums",
            [](auto&, Function* f, BasicBlock* b) {
                // Enums are compared through the pointer-sized opcode. Both sides are the same
                // temp, so the row says nothing about operand order.
                Temp* x = typedTemp(f, Typed::enumeration(someEnum()));
                b->move(f->newTempExpr(Typed::value(Ruda::ValueType::Bool)), f->binop(BinopCode::Equal, x, x));
            },
            Opcode::Binop_Eq_ptr, {{16, 4, 1}}},
        {"null compared with an object",
            [&](auto&, Function* f, BasicBlock* b) {
                // The expected opcode is computed from the operator id for Equal on objects. An id
                // from 0 to 43 means opcode 164 plus the id, so 5 would mean 169; any other id
                // means the general BinopConstLeft. Byte 24 must hold the id in both cases.
                Temp* o = typedTemp(f, object);
                b->move(f->newTempExpr(Typed::value(Ruda::ValueType::Bool)),
                    f->binop(BinopCode::Equal, f->constant(TypeKind::Null), o));
            },
            Ruda::binaryOperatorId(BinopCode::Equal, object) >= 0 &&
                    Ruda::binaryOperatorId(BinopCode::Equal, object) < 44
                ? static_cast<Opcode>(164 + Ruda::binaryOperatorId(BinopCode::Equal, object))
                : Opcode::BinopConstLeft,
            {{12, 4, 1}, {24, 4, Ruda::binaryOperatorId(BinopCode::Equal, object)}}},
        {"equality of Strings",
            [](auto& p, Function* f, BasicBlock* b) {
                Temp* s = p.temp(f, 6);
                // String equality stays on the general Binop and names its operation at byte 20,
                // unlike the sum in the next row, which has an opcode of its own.
                b->move(p.temp(f, 1), f->binop(BinopCode::Equal, s, s));
            },
            Opcode::Binop, {{20, 4, Ruda::TypeValues::equalOperation(Typed::value(Ruda::ValueType::String))}}},
        {"sum of Strings",
            [](auto& p, Function* f, BasicBlock* b) {
                Temp* s = p.temp(f, 6);
                b->move(s, f->binop(BinopCode::Add, s, s));
            },
            Opcode::Binop_Add_string, {}},
        {"power of Floats",
            [](auto& p, Function* f, BasicBlock* b) {
                Temp* s = p.temp(f, 5);
                b->move(s, f->binop(BinopCode::Pow, s, s));
            },
            Opcode::Binop_Pow_f64, {}},
        {"shift right of an Int by a constant",
            [](auto& p, Function* f, BasicBlock* b) {
                Temp* s = p.temp(f, 2);
                // The constant is an operand of the instruction, so byte 16 must equal its value,
                // 2.
                b->move(s, f->binop(BinopCode::Shr, s, p.intConst(f, 2)));
            },
            Opcode::BinopConstRight_Shr_i32, {{16, 4, 2}}},
        {"compound assignment to a static property",
            [](auto& p, Function* f, BasicBlock* b) {
                // The third argument makes the move a compound assignment: the property is both
                // read and written by one instruction.
                b->move(member(f, nullptr, Typed::value(Ruda::ValueType::Int), true), p.temp(f, 2), BinopCode::Add);
            },
            Opcode::InplaceKivoStaticOp, {{16, 4, 1}, {24, 8, 0x1230}, {44, 4, 4}}},
        {"compound assignment to a subscript",
            [&](auto& p, Function* f, BasicBlock* b) {
                Temp* a = typedTemp(f, arrayOfInt);
                Temp* i = p.temp(f, 2);
                // Array and index are temps 1 and 2. The index also serves as the right-hand
                // value, which is why 2 is expected at both byte 16 and byte 24.
                Subscript* s = f->subscript(a, i);
                // The subscript is given its element type by hand before it is used as a compound
                // target.
                s->setType(Typed::value(Ruda::ValueType::Int));
                b->move(s, i, BinopCode::Mul);
            },
            Opcode::InplaceSubscriptOp, {{16, 4, 2}, {20, 4, 1}, {24, 4, 2}, {32, 4, 11}}},
        {"call of a static member",
            [](auto& p, Function* f, BasicBlock* b) {
                Call* c = f->call(
                    member(f, nullptr, Typed::value(Ruda::ValueType::Int), true), p.arguments(f, {p.temp(f, 2)}));
                // exp drops the result, so byte 16 is expected to be 0; the next row keeps the
                // result and expects its temp there.
                b->exp(c);
            },
            Opcode::CallKivoStatic, {{16, 4, 0}, {20, 4, 0}, {24, 8, 0x1230}, {44, 4, 1}, {48, 4, 0}}},
        {"call of a standard-library callable",
            [](auto& p, Function* f, BasicBlock* b) {
                // Static because the callable type keeps the address of the record, and selection
                // reads the type after this lambda has returned.
                static LibraryRecord record{KString::fromLiteral("Math.max"), 12};
                ResolvedName* name = f->make<ResolvedName>();
                name->setType(Typed::callable(&record));
                b->move(p.temp(f, 2), f->call(name, nullptr));
            },
            Opcode::CallCallable, {{16, 4, 1}, {20, 4, 0}, {24, 4, 12}}},
    };
    for (const Rule& rule : rules) {
        IselTest::Program p;
        Function* f = p.function("rule");
        BasicBlock* b = f->newBlock();
        // build must run before ret, which closes the block behind the statement under test.
        rule.build(p, f, b);
        b->ret();
        // Blocks are put in order before selection, even for these functions of a single block.
        Ruda::Codegen::orderFunctionBlocks(f);
        FrozenImageWriter image;
        Ruda::SelectionContext context;
        context.image = &image;
        InstructionSelection s(context);
        s.selectFunction(f);
        // Not fatal, so a rule with errors still goes on to report whether its opcode was found.
        EXPECT_TRUE(s.errors().empty()) << rule.name;
        const uint8_t* found = nullptr;
        // Steps from one instruction start to the next, because operands could hold a byte that
        // looks like the wanted opcode. The search ends at the first match.
        for (const uint8_t* at = s.code().data(); at < s.code().data() + s.code().size();
             at = Ruda::nextInstruction(at)) {
            if (Ruda::opcodeOf(at) == int(rule.opcode)) {
                found = at;
                break;
            }
        }
        // Fatal, as the field reads below would go through a null pointer. It ends the whole test,
        // so the rows after a missing opcode are not run.
        ASSERT_NE(found, nullptr) << rule.name << ": no " << Ruda::VM::opcodeName(uint32_t(rule.opcode));
        for (const FieldCheck& c : rule.fields) {
            // Four-byte fields are read as signed and widened, so an operation id of -1 compares
            // as -1 and not as 4294967295.
            const int64_t value = c.width == 1 ? readField<uint8_t>(found, c.offset)
                : c.width == 4                 ? int64_t(readField<int32_t>(found, c.offset))
                                               : int64_t(readField<uint64_t>(found, c.offset));
            EXPECT_EQ(value, c.width == 4 ? int64_t(int32_t(c.value)) : c.value)
                << rule.name << " at byte " << c.offset;
        }
    }
}

} // namespace
