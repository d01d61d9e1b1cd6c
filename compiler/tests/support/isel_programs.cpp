/*
 * Builds small test programs as IR and carries them through to a result on the interpreter. A
 * builder creates functions in a Program, fills their blocks, sets main, and ends by ordering the
 * blocks of each function it made, before selection sees them. The constructor of Loaded selects
 * the module into its writer, creates a module from that image, verifies main and sets up a
 * context with one object. After that, run enters main with argument words and hands back the
 * result cell. If selection or module creation fails there is no module, and run executes nothing.
 */
#include "support/isel_programs.h"

#include "compiler/codegen/block_order.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

#include <cstring>
#include <new>

namespace IselTest {

using namespace Ruda::IR;

// Both lists given to newFunction are empty; a builder that needs declared parameter types sets
// formals itself, as buildAwaiter and buildArraySum do.
Function* Program::function(const char* name, int kind)
{
    Function* f = module.newFunction(KString::fromUtf8(std::string(name)), {}, {});
    f->functionKind = kind;
    return f;
}

Const* Program::intConst(Function* f, double value, SourceLocation at)
{
    Const* c = f->number(value, at);
    // The value arrives as a double, so the type is set explicitly to make the constant an Int
    // operand beside the Int temps; the builders pass whole numbers.
    c->setType(Typed::value(Ruda::ValueType::Int));
    return c;
}

Temp* Program::temp(Function* f, uint32_t typeId)
{
    return f->newTempExpr(Typed::value(typeId), true);
}

Variable* Program::frameVariable(Environment* environment, uint32_t offset, const Typed& type)
{
    // The environment keeps the variable's address. A deque does not move its elements when it
    // grows at the end, so earlier pointers stay valid as more variables are added.
    Variable& v = variables.emplace_back();
    v.environment = environment;
    v.storage = 2;
    v.storageIndex = static_cast<int32_t>(offset);
    v.type = type;
    environment->locals.push_back(&v);
    // The frame covers the furthest 8-byte slot in whatever order variables are added: offset 16
    // gives a size of 24, and a later variable at offset 0 leaves it at 24.
    environment->frameSize = std::max(environment->frameSize, offset + 8);
    return &v;
}

ArgumentList* Program::arguments(Function* f, std::vector<Expr*> values)
{
    ArgumentList* list = nullptr;
    // Built from the back because each node takes its successor: for {a, b}, b is made first with
    // no successor, then a pointing at b. An empty vector gives a null list.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        list = f->argumentList(*it, nullptr, list);
    return list;
}

// Both functions live in one module, and main reaches fib through a closure rather than by name.
// For n = 3, fib calls itself with 2 and then 1, each giving 1, and returns 2.
void buildFib(Program& p)
{
    Function* main = p.function("main");
    Function* fib = p.function("fib");
    p.main = main;
    {
        Temp* c = main->newTempExpr(Typed::closure(nullptr));
        Temp* n = p.temp(main, 2);
        Temp* r = p.temp(main, 2);
        BasicBlock* b = main->newBlock();
        Closure* closure = main->make<Closure>();
        closure->function = fib;
        b->move(c, closure);
        b->move(n, main->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)));
        Call* call = main->call(c, p.arguments(main, {n}));
        call->setType(Typed::value(Ruda::ValueType::Int));
        b->move(r, call);
        b->ret(r);
    }
    {
        Temp* n = p.temp(fib, 2);
        Temp* small = p.temp(fib, 1);
        Temp* self = fib->newTempExpr(Typed::closure(nullptr));
        Temp* a = p.temp(fib, 2);
        Temp* b1 = p.temp(fib, 2);
        Temp* r1 = p.temp(fib, 2);
        Temp* r2 = p.temp(fib, 2);
        Temp* sum = p.temp(fib, 2);
        BasicBlock* entry = fib->newBlock();
        BasicBlock* base = fib->newBlock();
        BasicBlock* recurse = fib->newBlock();
        entry->move(n, fib->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)));
        entry->move(small, fib->binop(BinopCode::Less, n, p.intConst(fib, 2)));
        entry->cjump(small, base, recurse);
        // For n below 2 the argument is the answer, which ends the recursion: fib(0) is 0 and
        // fib(1) is 1.
        base->ret(n);
        Closure* closure = fib->make<Closure>();
        closure->function = fib;
        // The closure is loaded once for both calls, so self has to survive the first call. So
        // does n, which is read again for n - 2, while r1 has to survive the second call.
        recurse->move(self, closure);
        recurse->move(a, fib->binop(BinopCode::Sub, n, p.intConst(fib, 1)));
        Call* first = fib->call(self, p.arguments(fib, {a}));
        first->setType(Typed::value(Ruda::ValueType::Int));
        recurse->move(r1, first);
        recurse->move(b1, fib->binop(BinopCode::Sub, n, p.intConst(fib, 2)));
        Call* second = fib->call(self, p.arguments(fib, {b1}));
        second->setType(Typed::value(Ruda::ValueType::Int));
        recurse->move(r2, second);
        recurse->move(sum, fib->binop(BinopCode::Add, r1, r2));
        recurse->ret(sum);
    }
    Ruda::Codegen::orderFunctionBlocks(main);
    Ruda::Codegen::orderFunctionBlocks(fib);
}

void buildSumLoop(Program& p, uint32_t mask)
{
    Function* f = p.function("sum");
    p.main = f;
    Temp* n = p.temp(f, 2);
    Temp* i = p.temp(f, 2);
    Temp* s = p.temp(f, 2);
    Temp* more = p.temp(f, 1);
    // Without a mask, term is i itself, so the loop contains no And and no extra temp. With n = 3
    // the sum is 1 + 2 + 3 = 6; with mask 1 it is 1 + 0 + 1 = 2.
    Temp* term = mask ? p.temp(f, 2) : i;
    BasicBlock* entry = f->newBlock();
    BasicBlock* body = f->newBlock();
    BasicBlock* exit = f->newBlock();
    // The loop test is rotated to the end of the body: one conditional jump
    // back per iteration.
    entry->move(n, f->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)));
    entry->move(s, p.intConst(f, 0));
    entry->move(i, p.intConst(f, 1));
    // The body tests only at its end, so this first test is what keeps it from running once when n
    // is below 1; the result is then 0.
    entry->move(more, f->binop(BinopCode::LessEqual, i, n));
    entry->cjump(more, body, exit);
    if (mask)
        body->move(term, f->binop(BinopCode::And, i, p.intConst(f, mask)));
    // The sum takes term before i advances. When term is i, swapping this with the next move would
    // add 2 to n + 1 instead of 1 to n.
    body->move(s, f->binop(BinopCode::Add, s, term));
    body->move(i, f->binop(BinopCode::Add, i, p.intConst(f, 1)));
    body->move(more, f->binop(BinopCode::LessEqual, i, n));
    body->cjump(more, body, exit);
    exit->ret(s);
    Ruda::Codegen::orderFunctionBlocks(f);
}

void buildClosure(Program& p)
{
    Function* main = p.function("main");
    Function* inner = p.function("inner");
    p.main = main;
    Environment* outer = Environment::create(&p.pool, nullptr);
    outer->flags |= Environment::HasNestedFunctions;
    main->environment = outer;
    // The outer environment is the parent of the inner one; this link is the path by which inner
    // reaches x.
    inner->environment = Environment::create(&p.pool, outer);
    Variable* x = p.frameVariable(outer, 0, Typed::value(Ruda::ValueType::Int));
    {
        Temp* a = p.temp(main, 2);
        Temp* c = main->newTempExpr(Typed::closure(nullptr));
        Temp* five = p.temp(main, 2);
        Temp* r = p.temp(main, 2);
        BasicBlock* b = main->newBlock();
        b->move(a, main->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)));
        // x has to be stored before the call, since inner reads it from main's frame while it
        // runs. With an argument of 3, inner adds 5 to the stored 3 and main returns 8.
        b->move(main->loc(x, 0, 0, Typed::value(Ruda::ValueType::Int)), a);
        Closure* closure = main->make<Closure>();
        closure->function = inner;
        b->move(c, closure);
        b->move(five, p.intConst(main, 5));
        Call* call = main->call(c, p.arguments(main, {five}));
        call->setType(Typed::value(Ruda::ValueType::Int));
        b->move(r, call);
        b->ret(r);
    }
    {
        Temp* captured = p.temp(inner, 2);
        Temp* a = p.temp(inner, 2);
        Temp* sum = p.temp(inner, 2);
        BasicBlock* b = inner->newBlock();
        // The 1 goes one environment outward, from inner's own to the one that holds x; main,
        // which owns x, passes 0 in the same place.
        b->move(captured, inner->loc(x, 1, 0, Typed::value(Ruda::ValueType::Int)));
        b->move(a, inner->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)));
        b->move(sum, inner->binop(BinopCode::Add, captured, a));
        b->ret(sum);
    }
    Ruda::Codegen::orderFunctionBlocks(main);
    Ruda::Codegen::orderFunctionBlocks(inner);
}

void buildAppends(Program& p, const KString& text)
{
    Function* f = p.function("appends");
    p.main = f;
    Temp* n = p.temp(f, 2);
    Temp* i = p.temp(f, 2);
    Temp* s = p.temp(f, 6);
    Temp* piece = p.temp(f, 6);
    Temp* more = p.temp(f, 1);
    BasicBlock* entry = f->newBlock();
    BasicBlock* test = f->newBlock();
    BasicBlock* body = f->newBlock();
    BasicBlock* exit = f->newBlock();
    entry->move(n, f->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)));
    entry->move(s, f->string(KString()));
    entry->move(piece, f->string(text));
    entry->move(i, p.intConst(f, 0));
    // Unlike buildSumLoop, the test has a block of its own ahead of the body, so each pass takes a
    // conditional jump and a jump back. With n = 3 the body runs for i = 0, 1 and 2; with n = 0 it
    // is never entered.
    entry->jump(test);
    test->move(more, f->binop(BinopCode::Less, i, n));
    test->cjump(more, body, exit);
    body->move(s, f->binop(BinopCode::Add, s, piece));
    body->move(i, f->binop(BinopCode::Add, i, p.intConst(f, 1)));
    body->jump(test);
    exit->ret(s);
    Ruda::Codegen::orderFunctionBlocks(f);
}

void buildAwaiter(Program& p)
{
    Function* f = p.function("waiter", 9);
    p.main = f;
    f->environment = Environment::create(&p.pool, nullptr);
    f->environment->flags |= Environment::Awaits;
    Temp* task = f->newTempExpr(Typed::task(&p.pool, Typed()));
    Temp* out = f->temp(
        f->newTemp(Typed::value(Ruda::ValueType::String), 1), true); // holds the caller's String: saved as a word
    Temp* text = p.temp(f, 6); // saved as a String of its own
    Temp* joined = p.temp(f, 6);
    BasicBlock* b = f->newBlock();
    // The declared types follow the order of the arguments read below: the task, out, then text.
    f->formals = {
        Typed::task(&p.pool, Typed()), Typed::value(Ruda::ValueType::String), Typed::value(Ruda::ValueType::String)};
    b->move(task, f->argument(0, nullptr, Typed::task(&p.pool, Typed())));
    b->move(out, f->argument(1, nullptr, Typed::value(Ruda::ValueType::String)));
    b->move(text, f->argument(2, nullptr, Typed::value(Ruda::ValueType::String)));
    Builtin* await = f->make<Builtin>();
    await->code = BuiltinCode::Await;
    await->first = task;
    Exp* e = b->exp(await);
    e->data = p.pool.make<Stmt::Data>();
    // The live set is filled in by hand with zero-based indexes, hence the number minus one. Only
    // out and text are read after the await: task is used up by the await itself, and joined is
    // first written after it. A temp added to the code after the await that gets its value before
    // it belongs here too.
    e->data->liveIn.insert(out->number - 1);
    e->data->liveIn.insert(text->number - 1);
    b->move(joined, f->binop(BinopCode::Add, out, text));
    // The concatenation goes into joined first and is then copied to the String that out stands
    // for. The function returns no value, so the caller sees the outcome only through that String.
    b->copy(out, joined, Typed::value(Ruda::ValueType::String));
    b->ret();
    Ruda::Codegen::orderFunctionBlocks(f);
}

void buildNativeCall(Program& p, int32_t memberIndex)
{
    Function* f = p.function("main");
    p.main = f;
    // The callable type below keeps a pointer to this record, and the deque keeps its address
    // stable when further records are added.
    LibraryRecord& record = p.libraryRecords.emplace_back();
    record.qualifiedName = KString::fromLiteral("Int.scaled");
    record.tableIndex = memberIndex;
    Temp* x = p.temp(f, 2);
    Temp* factor = p.temp(f, 2);
    Temp* offset = p.temp(f, 2);
    Temp* r = p.temp(f, 2);
    BasicBlock* b = f->newBlock();
    b->move(x, f->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)));
    b->move(factor, p.intConst(f, 7));
    b->move(offset, p.intConst(f, 100));
    Member* scaled = f->member(x, KString::fromLiteral("scaled"), false);
    scaled->memberKind = 1;
    scaled->setType(Typed::callable(&record));
    // The call takes two lists, one for the positional factor and one for the named offset. The
    // receiver x is in neither; it is the base of the member expression.
    ArgumentList* named = p.arguments(f, {offset});
    named->formalIndex = 9;
    Call* call = f->call(scaled, p.arguments(f, {factor}), named);
    call->setType(Typed::value(Ruda::ValueType::Int));
    b->move(r, call);
    b->ret(r);
    Ruda::Codegen::orderFunctionBlocks(f);
}

// Uses the rotated loop of buildSumLoop, but counts from 0. For the elements 4, 5, 6 and n = 2 it
// returns 9. The loop is bounded by n alone and does not ask the array for its length.
void buildArraySum(Program& p)
{
    Function* f = p.function("arraySum");
    p.main = f;
    const Typed arrayOfInt = Typed::array(&p.pool, Typed::value(Ruda::ValueType::Int));
    Temp* array = f->newTempExpr(arrayOfInt, true);
    Temp* n = p.temp(f, 2);
    Temp* i = p.temp(f, 2);
    Temp* s = p.temp(f, 2);
    Temp* x = p.temp(f, 2);
    Temp* more = p.temp(f, 1);
    BasicBlock* entry = f->newBlock();
    BasicBlock* body = f->newBlock();
    BasicBlock* exit = f->newBlock();
    f->formals = {arrayOfInt, Typed::value(Ruda::ValueType::Int)};
    entry->move(array, f->argument(0, nullptr, arrayOfInt));
    entry->move(n, f->argument(1, nullptr, Typed::value(Ruda::ValueType::Int)));
    entry->move(s, p.intConst(f, 0));
    entry->move(i, p.intConst(f, 0));
    entry->move(more, f->binop(BinopCode::Less, i, n));
    entry->cjump(more, body, exit);
    // One subscript node serves all passes, as i is read anew each time the body runs; i must
    // therefore advance only after the element has been loaded.
    Subscript* element = f->subscript(array, i);
    element->setType(Typed::value(Ruda::ValueType::Int));
    body->move(x, element);
    body->move(s, f->binop(BinopCode::Add, s, x));
    body->move(i, f->binop(BinopCode::Add, i, p.intConst(f, 1)));
    body->move(more, f->binop(BinopCode::Less, i, n));
    body->cjump(more, body, exit);
    exit->ret(s);
    Ruda::Codegen::orderFunctionBlocks(f);
}

namespace {
// The bytes of the context header and the object, rounded up to whole 8-byte words, plus one spare
// word: 100 bytes would give 13 + 1 = 14 words.
constexpr size_t BlockWords = (Context::HeaderSize + sizeof(Object) + 7) / 8 + 1;
}

// The block is zero-filled, so context fields that are not set below read as zero. Each early
// return leaves m_module null, which is what ok() reports; an empty verdict means acceptance only
// when ok() is true.
Loaded::Loaded(Program& program) : m_block(new uint64_t[BlockWords]())
{
    m_writer.setModuleName(KString::fromLiteral("/projects/isel/App.kivo"));
    const uint64_t entry = static_cast<uint64_t>(m_writer.allocate(8) - m_writer.dataPointer()) | 2;
    Ruda::SelectionContext context;
    context.image = &m_writer;
    context.sourcePath = KString::fromLiteral("/projects/isel/App.kivo");
    const std::optional<Ruda::InstructionSelection::Result> result =
        Ruda::selectModule(context, &program.module, program.main, entry, &m_errors);
    if (!result)
        return;
    m_result = *result;
    for (const uint8_t* at = code(); at < code() + m_result.codeLength; at = Ruda::nextInstruction(at)) {
        ++m_instructions;
        // An instruction that does not advance would keep the walk in place for ever; it is
        // counted once and ends the loop.
        if (Ruda::nextInstruction(at) == at)
            break;
    }
    // The function list and its declarations, as a finished module has.
    m_writer.writeTypeHooks();
    m_module = KivoModule::create(m_writer.image());
    if (!m_module)
        return;
    // An offset from the image base: where the selected code starts in the image plus where main
    // starts within that code. The verifier and run both use it.
    m_mainCode = m_result.codeOffset + program.main->codeOffset;
    Ruda::VM::ModuleTypes types = m_module->types() ? *m_module->types() : Ruda::VM::ModuleTypes{};
    const KResult<void> verified = Ruda::VM::ModuleVerifier::verify(
        m_module->imageBase(), m_module->imageSize(), {m_mainCode}, Ruda::VM::VerifierTables::current(), &types);
    // A rejection is only recorded. The module stays loaded and ok() stays true, so a test has to
    // look at verdict() as well.
    if (!verified)
        m_verdict = verified.error().message().toStdString();
    m_context = reinterpret_cast<Context*>(m_block.get());
    m_context->imageBase = m_module->imageBase();
    m_context->module = m_module;
    m_context->blockBytes = BlockWords * 8;
    m_self = new (reinterpret_cast<char*>(m_block.get()) + Context::HeaderSize) Object;
    // The object sits directly behind the context header, so the negative header size leads from
    // the object back to its context.
    m_self->contextOffset = -static_cast<int64_t>(Context::HeaderSize);
}

Loaded::~Loaded()
{
    // This runs before the members are destroyed, so the writer and the context block still exist
    // when the module is released.
    if (m_module)
        m_module->release();
}

const uint8_t* Loaded::code() const
{
    return reinterpret_cast<const uint8_t*>(m_writer.image().constData()) + m_result.codeOffset;
}

// The arguments are taken by value because the interpreter gets a raw pointer to them, and this
// copy lives until the run ends. If nothing writes the result cell, resultStart comes back, as it
// does without a module. The context and object are shared by successive runs.
uint64_t Loaded::run(std::vector<uint64_t> arguments, uint64_t resultStart)
{
    uint64_t result = resultStart;
    if (!m_module)
        return result;
    Ruda::VM::JSContext js(Ruda::VM::Runtime::instance());
    js.context = m_context;
    js.self = m_self;
    js.arguments = arguments.data();
    js.argumentCount = static_cast<uint32_t>(arguments.size());
    js.result = &result;
    Ruda::VM::VME::run(&js, reinterpret_cast<const uint8_t*>(m_module->imageBase() + m_mainCode));
    return result;
}

} // namespace IselTest
