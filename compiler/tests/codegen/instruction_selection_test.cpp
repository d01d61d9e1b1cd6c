// Instruction selection on hand-built IR: golden listings of the selected
// code, the records' bytes where a listing does not show them, the broken
// shapes the selector refuses, and selection time.

#include "compiler/codegen/block_order.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/bytecode_printer.h"
#include "compiler/codegen/instruction_selection.h"
#include "support/isel_programs.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/instruction_operands.h"
#include "vm/interpreter/vme.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace Ruda::IR;
using Ruda::InstructionSelection;
using Ruda::VM::Opcode;
using Ruda::VM::readField;
namespace Op = Ruda::VM::Op;

namespace {

// A file that cannot be opened gives an empty string, so a missing golden shows up as a failed
// comparison, not as an error of its own. Binary mode keeps line ends as they are on disk.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Joins a hand-built program with the image its selection writes to. The selection holds a pointer
// to that image, so a Fixture must outlive whatever select() or context() was used for.
struct Fixture : IselTest::Program {
    FrozenImageWriter image;

    Ruda::SelectionContext context()
    {
        Ruda::SelectionContext c;
        c.image = &image;
        c.sourcePath = KString::fromLiteral("/projects/isel/App.kivo");
        return c;
    }
    std::unique_ptr<InstructionSelection> select()
    {
        auto s = std::make_unique<InstructionSelection>(context());
        // Functions are selected in the order the module lists them, into one code buffer, so a
        // later function's codeOffset lies past the earlier ones. Blocks are ordered first because
        // the selected layout, and with it which jumps can fall through, follows f->blocks.
        for (Function* f : module.functions) {
            Ruda::Codegen::orderFunctionBlocks(f);
            s->selectFunction(f);
        }
        return s;
    }
};

std::string listing(const InstructionSelection& s)
{
    std::ostringstream out;
    Ruda::dumpCode(out, s.code().data(), static_cast<uint32_t>(s.code().size()), "", nullptr);
    return out.str();
}

// With KIVO_WRITE_GOLDEN set, even to an empty value, the listing replaces the golden and nothing
// is compared. Such a run passes whatever the selector produced, so the written text has to be
// read before it is kept.
void expectGolden(const std::string& text, const std::string& name)
{
    const std::string path = std::string(KIVO_FIXTURES_DIR) + "/codegen/isel_" + name + ".txt";
    if (std::getenv("KIVO_WRITE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, readFile(path)) << name;
}

// The offsets of the records with the opcode, in code order.
std::vector<size_t> find(const InstructionSelection& s, Opcode opcode)
{
    std::vector<size_t> out;
    // Walks record by record, since the size of each one is known only from its opcode. A word
    // that is no known opcode ends the walk, as there is no size to step by.
    for (size_t at = 0; at < s.code().size();) {
        const int op = Ruda::opcodeOf(s.code().data() + at);
        if (op < 0)
            break;
        if (op == int(opcode))
            out.push_back(at);
        at += Ruda::VM::instructionSize(uint32_t(op));
    }
    return out;
}

// The instruction at record as an operand struct (a typed binary form as its
// family's untyped struct, which is how the selector writes it).
template <class Instruction>
Instruction operands(const InstructionSelection& s, size_t record)
{
    // Nothing here checks that the struct fits the record. Callers pass an offset that find()
    // returned for the matching opcode, or the start of a function that has an InitFrame.
    return readField<Instruction>(s.code().data() + record, 0);
}

// References into the image carry tag bits in their two lowest bits, so these are cleared before
// the reference is used as an offset. The offset argument counts bytes from the start of the
// record it names.
template <class T>
T dataField(Fixture& x, uint64_t reference, uint32_t offset)
{
    return readField<T>(x.image.dataPointer() + (reference & ~uint64_t(3)), offset);
}

// --- golden listings, with the bytes they do not show ---

TEST(InstructionSelection, StoreThroughScratch)
{
    Fixture x;
    Function* f = x.function("f");
    f->environment = Environment::create(&x.pool, nullptr);
    // The variable lives in the frame at offset 8, not in a register, so the constant takes two
    // steps: LoadInt puts 3 into register 0, the scratch, and StoreLoc writes register 0 to offset
    // 8.
    Variable* v = x.frameVariable(f->environment, 8, Typed::value(Ruda::ValueType::Int));
    BasicBlock* b = f->newBlock();
    b->move(f->loc(v, 0, 8, Typed::value(Ruda::ValueType::Int)), x.intConst(f, 3));
    b->ret();
    auto s = x.select();
    ASSERT_TRUE(s->errors().empty());
    expectGolden(listing(*s), "store_through_scratch");
    const size_t load = find(*s, Opcode::LoadInt).at(0);
    EXPECT_EQ(operands<Op::LoadInt>(*s, load).dst, 0u);
    EXPECT_EQ(operands<Op::LoadInt>(*s, load).value, 3);
    const size_t store = find(*s, Opcode::StoreLoc).at(0);
    EXPECT_EQ(operands<Op::StoreLoc>(*s, store).offset, 8u);
    EXPECT_EQ(operands<Op::StoreLoc>(*s, store).value, 0u);
    // The prologue: the frame's layout record (8 slot bytes, no operations)
    // and the code length word.
    const size_t frame = find(*s, Opcode::InitFrame).at(0);
    EXPECT_EQ(operands<Ruda::VM::InitFrameInstruction>(*s, frame).codeBytes, s->code().size());
    EXPECT_EQ(dataField<uint32_t>(x, operands<Op::InitFrame>(*s, frame).scopeLayout, 0), 16u);
    EXPECT_EQ(dataField<uint32_t>(x, operands<Op::InitFrame>(*s, frame).scopeLayout, 4), 0u);
}

TEST(InstructionSelection, ConstantOperands)
{
    Fixture x;
    Function* f = x.function("f");
    // Temps get registers in the order they are created, starting at 1 because register 0 is the
    // scratch. Here v is 1, a is 2, b2 is 3, u is 4 and w is 5, which are the numbers checked
    // below.
    Temp* v = x.temp(f, 2);
    Temp* a = x.temp(f, 2);
    Temp* b2 = x.temp(f, 2);
    Temp* u = x.temp(f, 3);
    Temp* w = x.temp(f, 3);
    BasicBlock* b = f->newBlock();
    b->move(a, f->binop(BinopCode::Sub, v, x.intConst(f, 1)));
    b->move(b2, f->binop(BinopCode::Sub, x.intConst(f, 1), v));
    Const* two = f->number(2);
    // The constant is given u's type by hand, so that both sides are UInt and the u32 form of the
    // shift is selected.
    two->setType(Typed::value(Ruda::ValueType::UInt));
    b->move(w, f->binop(BinopCode::Shr, u, two));
    // Both operands are Int temps, yet the f64 form of the division is expected.
    b->move(a, f->binop(BinopCode::Div, v, a));
    b->move(a, b2, BinopCode::Add);
    b->ret(a);
    auto s = x.select();
    ASSERT_TRUE(s->errors().empty());
    expectGolden(listing(*s), "constant_operands");
    // Which side the constant is on picks the opcode: v - 1 keeps v in lhs and the constant in
    // rhs, while 1 - v takes the Left form with v in rhs. Subtraction does not commute, so mixing
    // them up would change the result.
    const size_t right = find(*s, Opcode::BinopConstRight_Sub_i32).at(0);
    EXPECT_EQ(operands<Op::BinopConstRight>(*s, right).lhs, 1u);
    EXPECT_EQ(operands<Op::BinopConstRight>(*s, right).rhs, 1u);
    EXPECT_EQ(operands<Op::BinopConstRight>(*s, right).op, 8);
    const size_t left = find(*s, Opcode::BinopConstLeft_Sub_i32).at(0);
    EXPECT_EQ(operands<Op::BinopConstLeft>(*s, left).rhs, 1u);
    EXPECT_EQ(find(*s, Opcode::BinopConstRight_Shr_u32).size(), 1u);
    EXPECT_EQ(find(*s, Opcode::Binop_Div_f64).size(), 1u);
    // A move with an operator reads and writes its target: a += b2 becomes a Binop whose dst and
    // lhs are both register 2 and whose rhs is 3. This path uses the untyped opcode, so op says
    // which operation it is.
    const size_t inplace = find(*s, Opcode::Binop).at(0);
    EXPECT_EQ(operands<Op::Binop>(*s, inplace).dst, 2u);
    EXPECT_EQ(operands<Op::Binop>(*s, inplace).lhs, 2u);
    EXPECT_EQ(operands<Op::Binop>(*s, inplace).rhs, 3u);
    EXPECT_EQ(operands<Op::Binop>(*s, inplace).op, 4);
}

TEST(InstructionSelection, BindingFrameAndConstants)
{
    Fixture x;
    Function* f = x.function("binding", 0);
    std::vector<Temp*> t;
    for (uint32_t id : {2u, 1u, 3u, 5u, 2u})
        t.push_back(x.temp(f, id));
    BasicBlock* b = f->newBlock();
    // These constants do not fit the types they carry: 2.9 and -2.9 as Int, NaN as Bool and 2^32 +
    // 1 as UInt. The golden listing pins what each one turns into when it is loaded.
    b->move(t[0], x.intConst(f, 2.9));
    b->move(t[4], x.intConst(f, -2.9));
    Const* nan = f->number(std::nan(""));
    nan->setType(Typed::value(Ruda::ValueType::Bool));
    b->move(t[1], nan);
    Const* big = f->number(4294967297.0);
    big->setType(Typed::value(Ruda::ValueType::UInt));
    b->move(t[2], big);
    b->move(t[3], f->number(0.5));
    b->move(t[2], t[0]);
    b->ret(t[0]);
    auto s = x.select();
    ASSERT_TRUE(s->errors().empty());
    expectGolden(listing(*s), "binding_frame");
    // The frame word holds the register count above two flag bits. Five temps give 5 << 2 = 20,
    // and the lowest bit, set for this function of kind 0, makes it 21.
    EXPECT_EQ(operands<Op::InitFrame>(*s, 0).frameWord, (5u << 2) | 1u);
    // The move from t[0] to t[2] goes from register 1 to register 3. Registers follow creation
    // order, not the type ids in the list above.
    const size_t move = find(*s, Opcode::Move).at(0);
    EXPECT_EQ(operands<Op::Move>(*s, move).src, 1u);
    EXPECT_EQ(operands<Op::Move>(*s, move).dst, 3u);
}

TEST(InstructionSelection, BlockLayoutAndJumps)
{
    Fixture x;
    Function* f = x.function("loop");
    Temp* c = x.temp(f, 1);
    Temp* i = x.temp(f, 2);
    BasicBlock* entry = f->newBlock();
    BasicBlock* test = f->newBlock();
    BasicBlock* body = f->newBlock();
    BasicBlock* exit = f->newBlock();
    entry->move(i, x.intConst(f, 0));
    entry->jump(test);
    test->move(c, f->binop(BinopCode::Less, i, x.intConst(f, 10)));
    test->cjump(c, exit, body); // the false target follows: one CJump
    body->move(i, f->binop(BinopCode::Add, i, x.intConst(f, 1)));
    body->cjump(c, exit, test); // the false target is placed: a CJump and a Jump back
    exit->ret(i);
    auto s = x.select();
    ASSERT_TRUE(s->errors().empty());
    // The expected jumps depend on this order. Since test directly follows entry, the jump between
    // them needs no instruction, and the only Jump left is the one from body back to test.
    ASSERT_EQ(std::vector<BasicBlock*>(f->blocks.begin(), f->blocks.end()),
        (std::vector<BasicBlock*>{entry, test, body, exit}));
    expectGolden(listing(*s), "block_layout");
    const std::vector<size_t> cjumps = find(*s, Opcode::CJump);
    const std::vector<size_t> jumps = find(*s, Opcode::Jump);
    ASSERT_EQ(cjumps.size(), 2u);
    ASSERT_EQ(jumps.size(), 1u);
    // A jump target is relative to the position of the target field itself, not to the start of
    // its record or of the next one. Adding the field's offset in the code must therefore give the
    // offset of the block.
    const int64_t back = operands<Op::Jump>(*s, jumps[0]).target;
    EXPECT_LT(back, 0);
    EXPECT_EQ(int64_t(jumps[0] + offsetof(Op::Jump, target)) + back, s->blockOffset(test));
    // Both conditional jumps lead forward to exit; in code order the first comes from test and the
    // second from body.
    EXPECT_EQ(int64_t(cjumps[1] + offsetof(Op::CJump, target)) + operands<Op::CJump>(*s, cjumps[1]).target,
        s->blockOffset(exit));
    EXPECT_EQ(int64_t(cjumps[0] + offsetof(Op::CJump, target)) + operands<Op::CJump>(*s, cjumps[0]).target,
        s->blockOffset(exit));
}

TEST(InstructionSelection, CallsAndArguments)
{
    Fixture x;
    Function* f = x.function("calls");
    // The callee is created first and takes register 1, so t[0] to t[5] take registers 2 to 7.
    Temp* callee = f->newTempExpr(Typed::closure(nullptr));
    std::vector<Temp*> t;
    for (int n = 0; n < 6; ++n)
        t.push_back(x.temp(f, 2));
    BasicBlock* b = f->newBlock();
    b->exp(f->call(callee, x.arguments(f, {t[3]}))); // in place: count 1, first index 4
    b->exp(f->call(callee, x.arguments(f, {t[0], t[1]}))); // moved to 8 and 9
    b->exp(f->call(callee, nullptr));
    ArgumentList* named = x.arguments(f, {t[4], t[5]});
    // The table keeps the order in which the arguments are written, not that of their formals, so
    // the entry for formal 2 comes before the one for formal 0.
    named->formalIndex = 2;
    named->next->formalIndex = 0;
    b->exp(f->call(callee, nullptr, named));
    b->ret();
    // A function selected later keeps the outgoing registers of the earlier one.
    Function* later = x.function("later");
    later->newBlock()->ret(x.temp(later, 2));
    auto s = x.select();
    ASSERT_TRUE(s->errors().empty());
    expectGolden(listing(*s), "calls");
    const std::vector<size_t> calls = find(*s, Opcode::CallFunction);
    ASSERT_EQ(calls.size(), 4u);
    // The args operand counts from zero, one less than the register. A single argument stays where
    // it is: t[3] is register 5 and gives 4. Two arguments are moved above the temps, though t[0]
    // and t[1] are neighbours, to registers 8 and 9, which gives 7.
    EXPECT_EQ(operands<Op::CallFunction>(*s, calls[0]).argc, 1u);
    EXPECT_EQ(operands<Op::CallFunction>(*s, calls[0]).args, 4u);
    EXPECT_EQ(operands<Op::CallFunction>(*s, calls[1]).argc, 2u);
    EXPECT_EQ(operands<Op::CallFunction>(*s, calls[1]).args, 7u);
    EXPECT_EQ(operands<Op::CallFunction>(*s, calls[2]).argc, 0u);
    EXPECT_EQ(operands<Op::CallFunction>(*s, calls[2]).args, 0u);
    EXPECT_EQ(operands<Op::CallFunction>(*s, calls[2]).named, 0u);
    // Two outgoing registers above the seven temps.
    EXPECT_EQ(operands<Op::InitFrame>(*s, 0).frameWord, 9u << 2);
    // One temp of its own plus the two outgoing registers kept from the earlier function make 3.
    EXPECT_EQ(operands<Op::InitFrame>(*s, later->codeOffset).frameWord, 3u << 2);
    // The 20-byte named-argument table: {2, (2, %5), (0, %6)}.
    const uint64_t table = operands<Op::CallFunction>(*s, calls[3]).named;
    ASSERT_NE(table, 0u);
    // Here the values are registers, unlike args above: t[4] is register 6 and t[5] is register 7.
    // The leading 2 is the number of entries, and each entry is a formal index followed by a
    // register.
    const uint32_t expected[5] = {2, 2, 6, 0, 7};
    EXPECT_EQ(std::memcmp(x.image.dataPointer() + table, expected, 20), 0);
    EXPECT_EQ(x.image.size() - table, 24u); // 20 bytes, 8-aligned
}

TEST(InstructionSelection, AwaitSaveTableAndResume)
{
    Fixture x;
    // A first function of exactly 400 bytes.
    Function* first = x.function("first");
    Temp* t0 = x.temp(first, 2);
    BasicBlock* fb = first->newBlock();
    fb->move(t0, first->number(1.5));
    for (int n = 0; n < 20; ++n)
        fb->move(t0, x.intConst(first, n));
    fb->ret(t0);
    // Starting at 400 and not at 0 lets the checks below tell distances within this function from
    // offsets in the whole code.
    Function* f = x.function("task", 5);
    f->environment = Environment::create(&x.pool, nullptr);
    f->environment->flags |= Environment::Awaits;
    // In creation order the temp indexes are 0 for the task, 1 for i, 2 for the String and 3 for
    // d. The live set and the save table use these indexes, while operands use the index plus one.
    Temp* task = f->newTempExpr(Typed::task(&x.pool, Typed::value(Ruda::ValueType::Int)));
    Temp* i = x.temp(f, 2);
    x.temp(f, 6); // the String
    Temp* d = x.temp(f, 5);
    BasicBlock* b = f->newBlock();
    b->move(i, x.intConst(f, 7));
    b->move(d, f->number(2.5));
    Builtin* await = f->make<Builtin>();
    await->code = BuiltinCode::Await;
    await->first = task;
    Exp* e = b->exp(await);
    e->data = x.pool.make<Stmt::Data>();
    // The live set is filled in by hand. Only i and the String are in it; d is assigned before the
    // await but left out, so the table must have two entries and not three.
    e->data->liveIn.insert(1);
    e->data->liveIn.insert(2);
    b->ret(i);
    auto s = x.select();
    ASSERT_TRUE(s->errors().empty());
    ASSERT_EQ(f->codeOffset, 400u);
    expectGolden(listing(*s), "await");
    const size_t resume = find(*s, Opcode::Resume).at(0);
    EXPECT_EQ(resume, 520u);
    // The distance leads from the Resume back to its own function's InitFrame: 520 - 400 = 120.
    // Measured from the start of the code it would be 520.
    EXPECT_EQ(operands<Op::Resume>(*s, resume).frameDistance, 120u);
    const size_t at = find(*s, Opcode::Await).at(0);
    EXPECT_EQ(operands<Op::Await>(*s, at).task, 1u);
    EXPECT_EQ(operands<Op::Await>(*s, at).flags, 1u);
    // An environment marked Awaits sets the second flag bit of the frame word, next to the lowest
    // bit seen for bindings.
    EXPECT_EQ(operands<Op::InitFrame>(*s, 400).frameWord & 2u, 2u);
    const uint64_t table = operands<Op::Await>(*s, at).savedLayout;
    // The reference is tagged with 2 in its low bits; dataField() clears the tag before it reads.
    ASSERT_EQ(table & 2, 2u);
    const uint32_t intSize = Ruda::TypeValues::valueSize(Typed::value(Ruda::ValueType::Int));
    const uint32_t stringSize = Ruda::TypeValues::valueSize(Typed::value(Ruda::ValueType::String));
    // The table starts with the total size of the saved values and their count, 8 bytes in all.
    // Entries of 24 bytes follow, at 8 and at 32, each opening with a temp index and the value's
    // offset in the saved block. The Int is saved at 0 and the String right behind it at intSize.
    EXPECT_EQ(dataField<uint32_t>(x, table, 0), intSize + stringSize);
    EXPECT_EQ(dataField<uint32_t>(x, table, 4), 2u);
    EXPECT_EQ(dataField<uint32_t>(x, table, 8), 1u); // temp index of the Int
    EXPECT_EQ(dataField<uint32_t>(x, table, 12), 0u);
    EXPECT_EQ(dataField<uint32_t>(x, table, 32), 2u); // the String's
    EXPECT_EQ(dataField<uint32_t>(x, table, 36), intSize);
    // The entry's operations start 8 bytes into it, at 32 + 8 = 40, and the copy operation is the
    // second 4-byte word there. It must match what TypeValues gives for a String, which cannot be
    // saved as plain bytes without regard to its type.
    EXPECT_EQ(
        dataField<int32_t>(x, table, 40 + 4), Ruda::TypeValues::copyOperation(Typed::value(Ruda::ValueType::String)));
}

TEST(InstructionSelection, AwaitWithoutLiveTempsInAHandler)
{
    Fixture x;
    Function* f = x.function("handler", 9);
    Temp* task = f->newTempExpr(Typed::task(&x.pool, Typed()));
    BasicBlock* b = f->newBlock();
    Builtin* await = f->make<Builtin>();
    await->code = BuiltinCode::Await;
    await->first = task;
    // The statement gets no liveness data, unlike the one in the test above. The selector has to
    // accept that and write a zero savedLayout in place of an empty table.
    b->exp(await);
    Builtin* rollback = f->make<Builtin>();
    rollback->code = BuiltinCode::StackRollback;
    b->exp(rollback);
    Builtin* other = f->make<Builtin>();
    other->code = BuiltinCode::DeviceTest;
    b->exp(other);
    b->ret();
    auto s = x.select();
    ASSERT_TRUE(s->errors().empty());
    const size_t at = find(*s, Opcode::Await).at(0);
    EXPECT_EQ(operands<Op::Await>(*s, at).savedLayout, 0u);
    EXPECT_EQ(operands<Op::Await>(*s, at).flags, 0u);
    EXPECT_EQ(find(*s, Opcode::StackRollback).size(), 1u);
    // The exact total catches a record too many or too few, which looking up single opcodes would
    // not show.
    EXPECT_EQ(s->code().size(), 40u + 40 + 24 + 8 + 16);
}

TEST(InstructionSelection, ClosuresShareOneEntryWord)
{
    Fixture x;
    Function* main = x.function("main");
    Function* inner = x.function("inner", 11);
    inner->newBlock()->ret();
    Temp* a = main->newTempExpr(Typed::closure(nullptr));
    Temp* b2 = main->newTempExpr(Typed::closure(nullptr));
    BasicBlock* b = main->newBlock();
    // Two separate Closure nodes name the same function, so sharing has to go by the function and
    // not by the node.
    for (Temp* t : {a, b2}) {
        Closure* c = main->make<Closure>();
        c->function = inner;
        b->move(t, c);
    }
    b->ret();
    InstructionSelection s(x.context());
    for (Function* f : x.module.functions)
        s.selectFunction(f);
    // The entry word is reserved in the image before finish(), which fills it in. It is passed
    // with 2 in its low bits as a tag, and the result gives the plain offset back.
    const uint64_t entry = static_cast<uint64_t>(x.image.allocate(8) - x.image.dataPointer());
    const InstructionSelection::Result r = s.finish(entry | 2, main);
    EXPECT_EQ(r.entryWord, entry);
    // The main function was selected first and starts at offset 0 of the code, so its entry word
    // equals the offset of the code itself.
    EXPECT_EQ(x.image.readWord(entry), r.codeOffset);
    EXPECT_EQ(r.codeLength, s.code().size());
    // The code is read from the image, not from s.code(), because the operands that name cells are
    // looked at as finish() left them there.
    const char* code = x.image.dataPointer() + r.codeOffset;
    // The two loads directly follow main's InitFrame. Both must name the same cell, and that cell
    // holds the image offset at which inner starts.
    const uint64_t first = readField<Op::LoadClosure>(code, Op::InitFrame::size).function;
    EXPECT_EQ(readField<Op::LoadClosure>(code, Op::InitFrame::size + Op::LoadClosure::size).function, first);
    EXPECT_EQ(x.image.readWord(first), r.codeOffset + inner->codeOffset);
    // A function of kind 11 has no prologue.
    EXPECT_EQ(Ruda::opcodeOf(code + inner->codeOffset), int(Opcode::Ret));
}

TEST(InstructionSelection, ClosureCellsLieInTheReverseOrderOfTheirFirstLoads)
{
    // The selection keys its closures by their functions' records; the
    // cells must still follow the code (the closure loaded first gets the
    // last cell), or a module's bytes would depend on where a compile's
    // records happened to lie in memory.
    Fixture x;
    Function* main = x.function("main");
    std::vector<Function*> inner;
    for (int i = 0; i < 24; ++i) {
        inner.push_back(x.function("inner", 11));
        inner.back()->newBlock()->ret();
    }
    BasicBlock* b = main->newBlock();
    for (Function* f : inner) {
        Closure* c = main->make<Closure>();
        c->function = f;
        b->move(main->newTempExpr(Typed::closure(nullptr)), c);
    }
    b->ret();
    InstructionSelection s(x.context());
    for (Function* f : x.module.functions)
        s.selectFunction(f);
    const uint64_t entry = static_cast<uint64_t>(x.image.allocate(8) - x.image.dataPointer());
    const InstructionSelection::Result r = s.finish(entry | 2, main);
    const char* code = x.image.dataPointer() + r.codeOffset;
    // Starts at the largest value so that the first cell passes. Each later one must be strictly
    // lower, which also proves that the 24 functions have 24 different cells.
    uint64_t previous = ~uint64_t(0);
    for (size_t i = 0; i < inner.size(); ++i) {
        // The load of closure i can be found by its index, since main holds nothing but one
        // LoadClosure for each function between its InitFrame and its Ret.
        const uint64_t cell =
            readField<Op::LoadClosure>(code, uint32_t(Op::InitFrame::size + i * Op::LoadClosure::size)).function;
        EXPECT_LT(cell, previous) << "closure " << i;
        EXPECT_EQ(x.image.readWord(cell), r.codeOffset + inner[i]->codeOffset) << "closure " << i;
        previous = cell;
    }
}

TEST(InstructionSelection, LiteralRecordsNeedDebugData)
{
    Fixture x;
    Helium::Debug::Data debug;
    Function* f = x.function("f");
    f->functionLocation = {4, 30, 1, 1};
    Temp* t = x.temp(f, 2);
    BasicBlock* b = f->newBlock();
    // Only this constant has a source location, at offset 10 with length 2. The 43 below has none
    // and must leave no literal record, even with debug data.
    b->move(t, x.intConst(f, 42, {10, 2, 1, 5}));
    b->move(t, x.intConst(f, 43));
    b->ret(t);
    // The function is selected directly here, without Fixture::select(), so its blocks have to be
    // ordered by hand. Once is enough for both selections.
    Ruda::Codegen::orderFunctionBlocks(f);
    {
        // The first selection runs without debug data and ends with this scope. Its literals stay
        // empty and its location operand is 0, the value for no location.
        InstructionSelection s(x.context());
        s.selectFunction(f);
        EXPECT_TRUE(s.literals().empty());
        EXPECT_EQ(operands<Op::InitFrame>(s, 0).location, 0u);
    }
    Ruda::SelectionContext c = x.context();
    c.debug = &debug;
    InstructionSelection s(c);
    // The owner is set before the function is selected because the literal records are made during
    // selection and take it from there. The last argument comes back as owner[1].
    s.setOwner(0, 5, 6);
    s.selectFunction(f);
    const uint64_t entry = static_cast<uint64_t>(x.image.allocate(8) - x.image.dataPointer());
    const InstructionSelection::Result r = s.finish(entry | 2, f);
    ASSERT_EQ(s.literals().size(), 1u);
    const Ruda::LiteralRecord& l = s.literals().front();
    EXPECT_EQ(l.kind, Ruda::LiteralRecord::Int);
    EXPECT_EQ(l.value, 42u);
    EXPECT_EQ(l.offset, 10u);
    EXPECT_EQ(l.owner[1], 6u);
    // After finish() the position is an offset in the image, and it points at the 4-byte operand
    // itself, not at the start of the LoadInt record.
    EXPECT_EQ(readField<int32_t>(x.image.dataPointer() + l.codePosition, 0), 42);
    EXPECT_GT(r.codeLength, 0u);
    // With debug data the InitFrame carries the function's location index.
    EXPECT_EQ(readField<Op::InitFrame>(x.image.dataPointer() + r.codeOffset, 0).location, 1u);
    EXPECT_EQ(debug.locationCount(), 1u);
}

// A member names module data only as a compiled function's cell (noted for
// the link) or as a place in the static object (noted in the static words);
// a property's member, a word below 4 or an unknown member needs no note.
// Notes left out as the code is emitted must be exactly those.
TEST(InstructionSelection, MembersAreNotedOnlyWhereTheyNameAFunctionOrAStaticPlace)
{
    Fixture x;
    std::vector<uint64_t> statics;
    Ruda::SelectionContext c = x.context();
    c.staticWords = &statics;
    InstructionSelection s(c);
    // Starts a function that is emitted instruction by instruction, without IR. Since no Function
    // exists for it, finish() is later called with a null main.
    s.beginDirectFunction(BodyKind::Binding, Typed::value(Ruda::ValueType::Int));
    using Member = Ruda::VM::PropertyOperand;
    auto load = [&](Member member) { return s.emit<Op::LoadKivoObjMember>({.dst = 1, .object = 3, .member = member}); };
    // Of these four loads only the second is noted. The first has dispatcher 0 and so is a
    // property's member, the third has a word below 4, and the fourth has all bits set, which
    // stands for an unknown member.
    load({.word = 64, .dispatcher = 0});
    const size_t function = load({.word = 64, .dispatcher = 5});
    load({.word = 2, .dispatcher = 5});
    load({.word = ~uint64_t(0), .dispatcher = 5});
    // The word 40 is a place in the static object and is noted in statics, not in the image's
    // offset words. The load after it has word 0 and leaves no note.
    const size_t place = s.emit<Op::LoadKivoStatic>({.dst = 1, .member = {.word = 40, .dispatcher = 0}});
    s.emit<Op::LoadKivoStatic>({.dst = 1, .member = {.word = 0, .dispatcher = 0}});
    s.emit<Op::RetBinding>({.value = 1});
    s.endDirectFunction(1);
    const uint64_t cell = uint64_t(x.image.allocate(8) - x.image.dataPointer());
    const InstructionSelection::Result r = s.finish(cell | 2, nullptr);

    std::vector<uint64_t> noted;
    // An entry keeps the offset of its word above one low bit, so shifting right by one gives the
    // offset. Entries outside the code belong to other records of the image and are dropped, and
    // the rest are made relative to the code.
    for (const uint64_t entry : x.image.offsetWords()) {
        const uint64_t at = entry >> 1;
        if (at >= r.codeOffset && at < r.codeOffset + r.codeLength)
            noted.push_back(at - r.codeOffset);
    }
    // The frame's source word names the function's source record.
    const std::vector<uint64_t> expected{
        offsetof(Op::InitFrame, source), function + offsetof(Op::LoadKivoObjMember, member)};
    EXPECT_EQ(noted, expected);
    // Static words are offsets in the image, so the start of the code is added here, whereas the
    // noted offsets above had it subtracted.
    EXPECT_EQ(statics, std::vector<uint64_t>{r.codeOffset + place + offsetof(Op::LoadKivoStatic, member)});
}

// --- errors ---

struct BrokenShape {
    // The end of the expected error message; the loop below puts "Internal error: Unreachable " in
    // front of it.
    const char* message;
    // Adds the one broken statement to the block it is given. The loop appends the return
    // afterwards, so a builder must not end the block.
    std::function<void(Fixture&, Function*, BasicBlock*)> build;
};

// Sets the member kind by hand, so that a row can pair a kind with a use the selector has no
// instruction for: 0 for a load, 1 for a store, 2 for a call or an in-place move.
Member* memberOf(Function* f, Expr* base, uint32_t kind)
{
    Member* m = f->member(base, KString::fromLiteral("m"), true, {4, 1, 1, 1});
    m->memberKind = kind;
    return m;
}

TEST(InstructionSelection, UnreachableShapes)
{
    const std::vector<BrokenShape> shapes = {
        {"expression statement", [](Fixture& x, Function* f, BasicBlock* b) { b->exp(x.intConst(f, 1)); }},
        {"move source", [](Fixture& x, Function* f, BasicBlock* b) { b->move(x.temp(f, 2), f->make<Namespace>()); }},
        {"name type", [](Fixture& x, Function* f, BasicBlock* b) { b->move(x.temp(f, 2), f->make<ResolvedName>()); }},
        {"constant type",
            [](Fixture& x, Function* f, BasicBlock* b) {
                Const* c = f->number(1);
                // A number forced to the type String gets past the checks on the kind of node and
                // fails only when a load for its type is chosen.
                c->setType(Typed::value(Ruda::ValueType::String));
                b->move(x.temp(f, 2), c);
            }},
        {"subscript type",
            [](Fixture& x, Function* f, BasicBlock* b) {
                b->move(x.temp(f, 2), f->subscript(x.temp(f, 2), x.temp(f, 2)));
            }},
        {"load member",
            [](Fixture& x, Function* f, BasicBlock* b) { b->move(x.temp(f, 2), memberOf(f, x.temp(f, 8), 0)); }},
        {"store member",
            [](Fixture& x, Function* f, BasicBlock* b) { b->move(memberOf(f, x.temp(f, 8), 1), x.temp(f, 2)); }},
        {"copy source",
            [](Fixture& x, Function* f, BasicBlock* b) {
                // The source of a copy has to be something with a place of its own, so a constant
                // is refused here, just as the next row refuses one as the target.
                b->copy(x.temp(f, 2), x.intConst(f, 1), Typed::value(Ruda::ValueType::Int));
            }},
        {"copy target",
            [](Fixture& x, Function* f, BasicBlock* b) {
                b->copy(x.intConst(f, 1), x.temp(f, 2), Typed::value(Ruda::ValueType::Int));
            }},
        {"new",
            [](Fixture& x, Function* f, BasicBlock* b) {
                New* n = f->make<New>();
                n->target = x.intConst(f, 1);
                b->move(x.temp(f, 8), n);
            }},
        {"foreach",
            [](Fixture& x, Function* f, BasicBlock* b) {
                Builtin* each = f->make<Builtin>();
                each->code = BuiltinCode::ForEachExpression;
                each->first = x.temp(f, 2);
                New* n = f->make<New>();
                // A New whose target is a ForEachExpression is handled apart from a plain New, as
                // its different message shows. It is refused here with an Int temp as its first
                // operand.
                n->target = each;
                b->move(x.temp(f, 30), n);
            }},
        {"call member",
            [](Fixture& x, Function* f, BasicBlock* b) { b->exp(f->call(memberOf(f, x.temp(f, 8), 2), nullptr)); }},
        {"call", [](Fixture& x, Function* f, BasicBlock* b) { b->exp(f->call(x.intConst(f, 1), nullptr)); }},
        {"alu move source",
            [](Fixture& x, Function* f, BasicBlock* b) { b->move(x.temp(f, 2), x.intConst(f, 1), BinopCode::Add); }},
        {"alu move target",
            [](Fixture& x, Function* f, BasicBlock* b) { b->move(x.intConst(f, 1), x.temp(f, 2), BinopCode::Add); }},
        {"inplace member",
            [](Fixture& x, Function* f, BasicBlock* b) {
                b->move(memberOf(f, x.temp(f, 8), 2), x.temp(f, 2), BinopCode::Add);
            }},
    };
    for (const BrokenShape& shape : shapes) {
        // Each shape gets a fresh program and image, so an error or leftover bytes from one row
        // cannot affect the counts of the next.
        Fixture x;
        Function* f = x.function("broken");
        BasicBlock* b = f->newBlock();
        shape.build(x, f, b);
        b->ret();
        x.main = f;
        const uint64_t entry = static_cast<uint64_t>(x.image.allocate(8) - x.image.dataPointer()) | 2;
        // Measured after the entry word is reserved, so that only what selectModule() itself adds
        // is counted.
        const size_t imageBefore = x.image.size();
        std::vector<Ruda::SelectionError> errors;
        const auto result = Ruda::selectModule(x.context(), &x.module, f, entry, &errors);
        EXPECT_FALSE(result) << shape.message;
        // The assertion stops the test here when there is no error, because the lines below read
        // errors[0].
        ASSERT_EQ(errors.size(), 1u) << shape.message;
        EXPECT_EQ(errors[0].message.toStdString(), std::string("Internal error: Unreachable ") + shape.message);
        EXPECT_EQ(errors[0].path.toStdString(), "/projects/isel/App.kivo");
        // No code reached the module data (the prologue's path text may have).
        EXPECT_EQ(x.image.readWord(entry & ~uint64_t(3)), 0u) << shape.message;
        EXPECT_LE(x.image.size() - imageBefore, 64u) << shape.message;
    }
}

// The count is shifted left by two to make room for the flags. The largest one, 2^30 - 1, with
// flags 3 fills the word exactly: ((2^30 - 1) << 2) | 3 = 0xFFFFFFFF. The count 2^33 checks that
// the limit is tested at 64 bits, since cut to 32 bits it would be 0 and seem to fit.
TEST(InstructionSelection, FrameWordHoldsThirtyBitsOfRegisters)
{
    uint32_t word = 0;
    EXPECT_TRUE(InstructionSelection::frameWordFor((1u << 30) - 1, 3, &word));
    EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_FALSE(InstructionSelection::frameWordFor(1u << 30, 0, &word));
    EXPECT_FALSE(InstructionSelection::frameWordFor(uint64_t(1) << 33, 0, &word));
}

// --- the opcode description's readers agree ---

// A typed binary form is written as its family's struct; a struct that does
// not cover the opcode is refused however often a covering one came before.
TEST(InstructionSelection, AnOpcodeWrittenAsAnotherLayoutIsRefusedAfterACoveringOne)
{
    Fixture x;
    InstructionSelection s(x.context());
    const Opcode typed = Opcode(Ruda::VM::TypedBinopBase);
    const auto asBinop = [&] { s.emitAs(typed, Op::Binop{}); };
    const auto asLoadInt = [&] { s.emitAs(typed, Op::LoadInt{}); };
    const auto asConstRight = [&] { s.emitAs(typed, Op::BinopConstRight{}); };
    // The number beside each step is the running total of errors after it, not the errors of that
    // step. The three Binop writes leave it unchanged, and the other three each add one, even when
    // the same pair was refused before.
    const std::vector<std::pair<std::function<void()>, size_t>> steps = {
        {asLoadInt, 1}, {asBinop, 1}, {asBinop, 1}, {asLoadInt, 2}, {asConstRight, 3}, {asBinop, 3}};
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].first();
        ASSERT_EQ(s.errors().size(), steps[i].second) << "step " << i;
    }
    for (const Ruda::SelectionError& e : s.errors())
        EXPECT_EQ(e.message.toStdString(), "Internal error: an instruction emitted with another opcode's layout");
    // Only the covered writes reached the code.
    EXPECT_EQ(s.code().size(), 3 * size_t(Ruda::VM::instructionSize(uint32_t(typed))));
}

// Selections on several threads share what they learned of layouts: each
// one still writes every covered form and refuses every other.
TEST(InstructionSelection, SelectionsOnTwoThreadsCheckLayoutsAlike)
{
    const Opcode first = Opcode(Ruda::VM::TypedBinopBase);
    auto select = [first](size_t* refused, size_t* bytes) {
        // Each thread has its own image and selection, so nothing the test itself creates is
        // written by both, apart from separate elements of the result arrays.
        Fixture x;
        InstructionSelection s(x.context());
        for (uint32_t i = 0; i < 2000; ++i) {
            // The opcode repeats every 8 steps and the wrong layout comes every 5. As these have
            // no common factor, each of the eight opcodes meets both layouts over the 2000 steps.
            const Opcode typed = Opcode(uint32_t(first) + i % 8);
            if (i % 5 == 0)
                s.emitAs(typed, Op::LoadInt{});
            else
                s.emitAs(typed, Op::Binop{});
        }
        *refused = s.errors().size();
        *bytes = s.code().size();
    };
    size_t refused[2] = {0, 0};
    size_t bytes[2] = {0, 0};
    std::thread other(select, &refused[1], &bytes[1]);
    select(&refused[0], &bytes[0]);
    // The join has to come before the results are read, because the other thread writes its
    // elements through pointers.
    other.join();
    for (int side = 0; side < 2; ++side) {
        // A wrong layout at every fifth of 2000 steps gives 400 refusals and leaves 1600 records.
        // The byte count also relies on all eight opcodes having the size of the first.
        EXPECT_EQ(refused[side], 400u) << side;
        EXPECT_EQ(bytes[side], 1600 * size_t(Ruda::VM::instructionSize(uint32_t(first)))) << side;
    }
}

TEST(InstructionSelection, SelectorPrinterAndInterpreterAgreeOnEveryOpcode)
{
    Fixture x;
    InstructionSelection s(x.context());
    std::vector<size_t> offsets;
    for (uint32_t n = 0; n < Ruda::VM::OpcodeCount; ++n) {
        Ruda::InstructionRecord r;
        // Emits an empty record for each number, so the record's size and its first word depend on
        // nothing but the opcode.
        offsets.push_back(s.emit(static_cast<Opcode>(n), r, {}, false));
        EXPECT_EQ(s.code().size() - offsets.back(), Ruda::VM::instructionSize(n)) << n;
        // The first 8 bytes of a record hold the interpreter's handler, not the opcode number.
        // Mapping it back ties the selector's output to the interpreter's own table.
        EXPECT_EQ(Ruda::VM::VME::opcodeOfHandler(readField<int64_t>(s.code().data() + offsets.back(), 0)), int(n));
    }
    std::ostringstream out;
    Ruda::dumpCode(out, s.code().data(), static_cast<uint32_t>(s.code().size()), "", nullptr);
    std::istringstream lines(out.str());
    std::string line;
    uint32_t n = 0;
    while (std::getline(lines, line)) {
        // The printer gives one line for each record, so the line number is the opcode. Stopping
        // here keeps an extra line from reading past the end of offsets.
        ASSERT_LT(n, Ruda::VM::OpcodeCount);
        // For these two numbers the printer gives the bare word "Unknown" without an offset, yet
        // their records have a size, so the lines after them still match.
        if (n == 43 || n == 69) {
            EXPECT_EQ(line, "Unknown") << n;
        } else {
            char offset[32];
            std::snprintf(offset, sizeof offset, "0x%zx", offsets[n]);
            // The offset is right-aligned in 8 columns: 0x28 has four characters and gets four
            // spaces in front. The name starts at column 11, and only its own length is compared,
            // so operands after it do not matter.
            EXPECT_EQ(line.substr(0, 8), std::string(8 - std::strlen(offset), ' ') + offset) << n;
            EXPECT_EQ(line.substr(11, 30).substr(0, std::strlen(Ruda::VM::opcodeName(n))), Ruda::VM::opcodeName(n));
        }
        ++n;
    }
    // Catches a printer that stops early, which the loop alone would accept.
    EXPECT_EQ(n, Ruda::VM::OpcodeCount);
    // A number past the end of the table must give the name "Unknown" and size 0 instead of
    // reading outside it.
    EXPECT_EQ(std::string(Ruda::VM::opcodeName(300)), "Unknown");
    EXPECT_EQ(Ruda::VM::instructionSize(300), 0u);
    EXPECT_EQ(std::string(Ruda::VM::opcodeName(163)), "BinopConstRight_Ne_ptr");
}

// --- time ---

#if defined(__SANITIZE_ADDRESS__)
constexpr double Budget = 40.0;
#else
// Seconds allowed for the selection below; a build with the address sanitizer gets eight times as
// much.
constexpr double Budget = 5.0;
#endif

TEST(InstructionSelection, HundredThousandStatements)
{
    Fixture x;
    Function* f = x.function("long");
    Temp* a = x.temp(f, 2);
    Temp* b2 = x.temp(f, 2);
    BasicBlock* b = f->newBlock();
    for (int n = 0; n < 100000; ++n)
        b->move(n % 2 ? a : b2, f->binop(BinopCode::Add, a, x.intConst(f, n)));
    b->ret(a);
    // The clock starts once the IR is built. It covers everything in select(), so the ordering of
    // the blocks counts as well as the selection.
    const auto start = std::chrono::steady_clock::now();
    auto s = x.select();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, Budget);
    // A 40-byte InitFrame, 32 bytes for each statement and a 16-byte Ret make 3200056 bytes. The
    // check shows that the time was spent on selecting every statement.
    EXPECT_EQ(s->code().size(), 40u + 100000 * 32 + 16);
}

} // namespace
