// Objects, members and native calls, run on the interpreter from hand-made
// bytecode: member loads, stores and in-place operations through the cells'
// dispatchers, native methods and events of a native class, bound members as
// function values, standard library records, closures whose scope outlives
// the call, and receivers that are missing.

#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/regex/regex.h"
#include "core/string/kstring.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "support/test_module.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_call.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/saved_registers.h"
#include "vm/interpreter/system_component.h"
#include "vm/interpreter/vme.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/stdlib/theme_colors.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace Ruda::VM;
using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

constexpr uint64_t Copy = WordCopyOperator;
constexpr uint64_t AddI32 = 4; // binary operator table: "add.i32"
constexpr uint32_t ScaleName = 5; // the named argument of Host::add

// A native class: an Int cell, a String cell, a method add(a, b, scale: n)
// answering (a + b) * n (n = 1 when absent), and an event.
struct Host : Object {
    alignas(8) unsigned char count[32] = {};
    alignas(8) unsigned char name[48] = {};
    alignas(8) unsigned char ratio[32] = {}; // a 32-bit float cell
    uint64_t fired = 0; // the event's dependents word
    uint64_t links[2] = {}; // link words of a relative reference
    int calls = 0;

    MetaObject* classMetaObject() const override { return meta(); }

    void add(JSContext* call)
    {
        ++calls;
        const int32_t a = call->argumentCount > 0 ? static_cast<int32_t>(call->arguments[0]) : 0;
        const int32_t b = call->argumentCount > 1 ? static_cast<int32_t>(call->arguments[1]) : 0;
        const uint64_t* scale = call->namedArgument(ScaleName);
        const int32_t n = scale ? static_cast<int32_t>(*scale) : 1;
        *call->result = static_cast<uint32_t>((a + b) * n);
    }

    static uint64_t offsetOf(const void* field)
    {
        return static_cast<uint64_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(probe()));
    }
    static const Host* probe()
    {
        alignas(Host) static unsigned char memory[sizeof(Host)];
        return reinterpret_cast<const Host*>(memory);
    }
    static MetaObject* meta()
    {
        static MetaObject* built = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("CallHost"));
            MetaObject::PropertyData count;
            count.offset = offsetOf(probe()->count);
            count.handleOps = TypeDescriptor::at(2).fullCellOps;
            count.typeWord = 2 * 16;
            count.flags = MetaObject::PropertyData::ValueProperty;
            m->addProperty(KString::fromLiteral("count"), count);
            MetaObject::PropertyData name = count;
            name.offset = offsetOf(probe()->name);
            name.handleOps = TypeDescriptor::at(6).fullCellOps;
            name.typeWord = 6 * 16;
            m->addProperty(KString::fromLiteral("name"), name);
            MetaObject::PropertyData ratio = count;
            ratio.offset = offsetOf(probe()->ratio);
            ratio.handleOps = TypeDescriptor::at(4).fullCellOps;
            ratio.typeWord = 4 * 16;
            m->addProperty(KString::fromLiteral("ratio"), ratio);
            m->addMethod(KString::fromLiteral("add"), NativeMethod<&Host::add>::dispatcherId());
            MetaObject::PropertyData fired;
            fired.offset = offsetOf(&probe()->fired);
            fired.handleOps = NativeMembers::eventDispatcherId();
            fired.flags = MetaObject::PropertyData::Method | MetaObject::PropertyData::Event;
            m->addProperty(KString::fromLiteral("fired"), fired);
            return m;
        }();
        return built;
    }
    static const MetaObject::PropertyData* member(const char* name)
    {
        return meta()->findProperty(KString::fromLiteral(name));
    }
};

// A host in a context of its own.
struct HostFixture {
    Runtime* runtime = Runtime::instance(); // the value types' operators exist from here on
    Context* context =
        Context::createNative(nullptr, nullptr, sizeof(Host), 64, 0, [](void* at) -> Object* { return new (at) Host; });
    Host* host = static_cast<Host*>(context->rootObject());
    GC::Root<Object> root{host};
    ~HostFixture()
    {
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }

    uint64_t cell() const { return reinterpret_cast<uintptr_t>(host); }
    int32_t count()
    {
        int32_t out = 0;
        HandleOps::dispatch(
            HandleOps::Read, host, reinterpret_cast<const MemberReference*>(Host::member("count")), &out);
        return out;
    }
    void setCount(int32_t value)
    {
        const uint32_t flags = 0;
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(
            HandleOps::Write, host, reinterpret_cast<const MemberReference*>(Host::member("count")), &args);
    }
    KString name()
    {
        KString out;
        HandleOps::dispatch(
            HandleOps::Read, host, reinterpret_cast<const MemberReference*>(Host::member("name")), &out);
        return out;
    }
};

// The two operand words of a property reference.
uint64_t refOffset(const char* name)
{
    return Host::member(name)->offset;
}
uint64_t refDispatcher(const char* name)
{
    return Host::member(name)->handleOps;
}

uint64_t cellOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

Assembler startImage()
{
    Assembler a;
    a.data({0});
    return a;
}

} // namespace

// count = count + 5 through the in-place form, then read back; the string
// member is stored from an argument and read into a pooled default.
TEST(ObjectInstructions, MemberLoadsStoresAndInPlaceOperations)
{
    HostFixture f;
    f.setCount(10);
    Assembler a = startImage();
    const uint64_t stringDefault = TypeDescriptor::at(6).newOp[0];
    const size_t counting = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadInt", {2, 5});
    a.emit("InplaceKivoMemberOp", {0, 2, 1, refOffset("count"), refDispatcher("count"), 0, AddI32});
    a.emit("LoadKivoMember", {0, 0, 3, 1, refOffset("count"), refDispatcher("count")});
    a.emit("BinopConstRight_Mul_i32", {3, 3, 2});
    a.emit("StoreKivoMember", {7, 3, 1, refOffset("count"), refDispatcher("count")});
    a.emit("Ret", {3, Copy});
    a.finishFunction(counting);
    // The string member is written from an argument and read back into a
    // pooled default, which Ret copies out with the string type's "=".
    const size_t naming = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("StoreKivoMember", {0, 2, 1, refOffset("name"), refDispatcher("name")});
    a.emit("LoadKivoMember", {0, stringDefault, 3, 1, refOffset("name"), refDispatcher("name")});
    a.emit("Ret", {3, TypeDescriptor::at(6).assignOp[0]});
    a.finishFunction(naming);
    Program program(a);

    EXPECT_EQ(program.call(counting, {f.cell()}), 30u);
    EXPECT_EQ(f.count(), 30);
    const KString text = KString::fromLiteral("Kivo");
    KString out;
    program.call(naming, {f.cell(), cellOf(&text)}, cellOf(&out));
    EXPECT_EQ(f.name(), text);
    EXPECT_EQ(out, text);
}

// Registers hold floats as doubles: a store narrows into the 32-bit cell, a
// load widens what the cell holds, and the f64 operators work on the result.
TEST(ObjectInstructions, FloatMembersTravelAsDoublesInRegisters)
{
    HostFixture f;
    Assembler a = startImage();
    const size_t scaling = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("StoreKivoMember", {0, 2, 1, refOffset("ratio"), refDispatcher("ratio")});
    a.emit("LoadKivoMember", {0, 0, 3, 1, refOffset("ratio"), refDispatcher("ratio")});
    a.emit("Binop", {3, 3, 2, 6}); // add.f64
    a.emit("Ret", {3, Copy});
    a.finishFunction(scaling);
    Program program(a);

    const uint64_t result = program.call(scaling, {f.cell(), std::bit_cast<uint64_t>(2.5)});
    EXPECT_EQ(std::bit_cast<double>(result), 5.0);
    float stored = 0;
    HandleOps::dispatch(
        HandleOps::Read, f.host, reinterpret_cast<const MemberReference*>(Host::member("ratio")), &stored);
    EXPECT_EQ(stored, 2.5f);
}

// A member read while a binding is evaluated records the binding's dependency
// on the read cell; a later write of the cell reaches the binding.
TEST(ObjectInstructions, TrackedMemberReadRecordsADependency)
{
    HostFixture f;
    Assembler a = startImage();
    const size_t read = a.beginFunction(2);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadKivoMember", {0, 0, 2, 1, refOffset("count"), refDispatcher("count")});
    a.emit("Ret", {2, Copy});
    a.finishFunction(read);
    Program program(a);

    const auto* handle = reinterpret_cast<const HandleState*>(f.host->count + 8);
    EXPECT_EQ(HandleState::dependentCount(handle->dependents, f.context), 0u);
    BindingInstance instance;
    CurrentBinding binding;
    binding.collector = &instance;
    binding.evaluated = &instance;
    binding.runContext = f.context;
    Runtime* runtime = Runtime::instance();
    runtime->binding = &binding;
    f.setCount(3);
    EXPECT_EQ(program.call(read, {f.cell()}), 3u);
    runtime->binding = nullptr;
    EXPECT_EQ(HandleState::dependentCount(handle->dependents, f.context), 1u);
    // Without a binding nothing more is recorded.
    EXPECT_EQ(program.call(read, {f.cell()}), 3u);
    EXPECT_EQ(HandleState::dependentCount(handle->dependents, f.context), 1u);
    EXPECT_EQ(BindingInstance::dependencyCount(&instance), 1u);
    BindingInstance::dropPlainDependencies(&instance);
}

// CallKivoMember on a native method: positional arguments, a named one, the
// result; the same method read as a value is a bound member that CallFunction
// calls; two bindings of the same pair are equal, of another object not.
TEST(ObjectInstructions, NativeMethodsAndBoundMembers)
{
    HostFixture f;
    HostFixture other;
    Assembler a = startImage();
    const size_t named = a.data32({1, ScaleName, 4});
    const size_t direct = a.beginFunction(5);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadInt", {2, 20});
    a.emit("LoadInt", {3, 22});
    a.emit("LoadInt", {4, 10});
    a.emit("CallKivoMember", {0, 5, 1, refOffset("add"), refDispatcher("add"), 0, 2, 1, named});
    a.emit("Ret", {5, Copy});
    a.finishFunction(direct);
    // The second argument left out, no named argument: (20 + 0) * 1.
    const size_t shorter = a.beginFunction(5);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadInt", {2, 20});
    a.emit("CallKivoMember", {0, 5, 1, refOffset("add"), refDispatcher("add"), 0, 1, 1, 0});
    a.emit("Ret", {5, Copy});
    a.finishFunction(shorter);
    const uint64_t closureDefault = TypeDescriptor::at(10).newOp[0];
    const size_t bound = a.beginFunction(5);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadKivoMember", {0, static_cast<uint32_t>(closureDefault), 2, 1, refOffset("add"), refDispatcher("add")});
    a.emit("LoadInt", {3, 2});
    a.emit("LoadInt", {4, 3});
    a.emit("CallFunction", {0, 5, 2, 0, 2, 2, 0});
    a.emit("Ret", {5, Copy});
    a.finishFunction(bound);
    Program program(a);

    EXPECT_EQ(program.call(direct, {f.cell()}), 420u); // (20 + 22) * 10
    EXPECT_EQ(program.call(shorter, {f.cell()}), 20u);
    EXPECT_EQ(program.call(bound, {f.cell()}), 5u);
    EXPECT_EQ(f.host->calls, 3);

    const void* add = Host::member("add");
    FunctionObject first, second, elsewhere;
    FunctionObject::bindMember(&first, f.host, add);
    FunctionObject::bindMember(&second, f.host, add);
    FunctionObject::bindMember(&elsewhere, other.host, add);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first != elsewhere);
    EXPECT_TRUE(first.isBoundMember());
    for (uint64_t target : {0u, 1u, 2u, 3u}) {
        FunctionObject null(nullptr, f.host, target);
        uint64_t result = 77;
        FunctionObject::call(&null, &result, nullptr, 0);
        EXPECT_EQ(result, 77u) << target;
        EXPECT_STREQ(null.text(), "null");
    }
}

// An event member emitted by a call: the connected handler hears of it with
// the call's context as its arguments.
TEST(ObjectInstructions, EventMembersNotifyTheirHandlers)
{
    struct Handler : CustomProgram {
        uint32_t seen = 0;
        void hook(Context*, void* arguments) override
        {
            auto* call = static_cast<JSContext*>(arguments);
            seen = call && call->argumentCount ? static_cast<uint32_t>(call->arguments[0]) : 999;
        }
    };
    HostFixture f;
    Handler handler;
    uint64_t word = handler.nodeWord();
    HandleOps::dispatch(
        HandleOps::AddDependent, f.host, reinterpret_cast<const MemberReference*>(Host::member("fired")), &word);
    Assembler a = startImage();
    const size_t emit = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadInt", {2, 64});
    a.emit("CallKivoMember", {0, 3, 1, refOffset("fired"), refDispatcher("fired"), 0, 1, 1, 0});
    a.emit("Ret", {3, Copy});
    a.finishFunction(emit);
    Program program(a);
    program.call(emit, {f.cell()});
    EXPECT_EQ(handler.seen, 64u);
}

// CallCallable reaches a native member record by index: the receiver as
// self, the arguments, a named argument (the first of two with one key).
TEST(ObjectInstructions, CallCallableRunsATableRecord)
{
    NativeMember record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = 2;
    record.name = "scaled";
    record.implementation = [](JSContext* call) {
        const uint64_t* offset = call->namedArgument(9);
        const uint64_t receiver = reinterpret_cast<uintptr_t>(call->self);
        *call->result = receiver * call->arguments[0] + (offset ? *offset : 0);
    };
    const uint32_t index = nativeMemberTable().append(record);
    Assembler a = startImage();
    const size_t named = a.data32({2, 9, 3, 9, 1});
    const size_t f = a.beginFunction(4);
    a.emit("LoadUInt", {1, 6});
    a.emit("LoadUInt", {2, 7});
    a.emit("LoadUInt", {3, 100});
    a.emit("CallCallable", {0, 4, 1, index, 1, 1, named});
    a.emit("Ret", {4, Copy});
    a.finishFunction(f);
    const size_t missing = a.beginFunction(2);
    a.emit("CallCallable", {0, 1, 1, index + 1000, 0, 0, 0});
    a.emit("Ret", {1, Copy});
    a.finishFunction(missing);
    Program program(a);
    EXPECT_EQ(program.call(f), 142u); // 6 * 7 + 100 (the first named entry)

    testing::internal::CaptureStdout();
    EXPECT_EQ(program.call(missing, {}, 5), 5u);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("no native member"), std::string::npos) << log;
}

// A member of a type whose values registers hold by address is not called
// with a word that cannot be one (a number, a misaligned address): the call
// is abandoned with one line and the member never runs.
TEST(ObjectInstructions, CallCallableRefusesAReceiverThatCannotBeOfItsType)
{
    static int runs = 0;
    NativeMember record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = Ruda::idOf(Ruda::ValueType::String);
    record.name = "probe";
    record.implementation = [](JSContext*) { ++runs; };
    const uint32_t index = nativeMemberTable().append(record);
    Assembler a = startImage();
    const size_t f = a.beginFunction(2);
    a.emit("LoadUInt", {1, 1});
    a.emit("CallCallable", {0, 0, 1, index, 0, 0, 0});
    a.emit("Ret", {0, Copy});
    a.finishFunction(f);
    const size_t g = a.beginFunction(2);
    a.emit("LoadUInt", {1, 0x10004});
    a.emit("CallCallable", {0, 0, 1, index, 0, 0, 0});
    a.emit("Ret", {0, Copy});
    a.finishFunction(g);
    Program program(a);
    for (size_t function : {f, g}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(program.call(function, {}, 5), 5u);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("no receiver of the native member's type"), std::string::npos) << log;
    }
    EXPECT_EQ(runs, 0);
}

// maker(x) keeps x in a heap scope block and returns a closure reading it;
// the caller keeps the closure (copied out by the closure type's "="), the
// maker's pool is rewound and reused, and the closure still reads x.
TEST(ObjectInstructions, ClosureKeepsItsScopeBlockAfterTheCall)
{
    Runtime::instance();
    const uint64_t closureDefault = TypeDescriptor::at(10).newOp[0];
    const uint64_t closureAssign = TypeDescriptor::at(10).assignOp[0];
    Assembler a = startImage();
    const size_t innerInfo = a.data({0});
    const size_t makerInfo = a.data({0});
    const size_t makerLayout = a.data32({8, 1, 0, uint32_t(-1), uint32_t(-1), uint32_t(-1)});
    const size_t innerLayout = a.data32({0, 0});
    const size_t inner = a.beginFunction(2, 0, innerLayout);
    a.emit("LoadLoc", {1, 1, 0});
    a.emit("LoadArgument", {2, 0});
    a.emit("Binop_Add_u32", {1, 1, 2});
    a.emit("Ret", {1, Copy});
    a.finishFunction(inner);
    a.write<uint64_t>(innerInfo, inner);
    const size_t maker = a.beginFunction(2, FrameFlags::HeapScope, makerLayout);
    a.emit("LoadArgument", {1, 0});
    a.emit("StoreLoc", {0, 0, 1});
    a.emit("LoadClosure", {2, innerInfo});
    a.emit("Ret", {2, closureAssign});
    a.finishFunction(maker);
    a.write<uint64_t>(makerInfo, maker);
    const size_t outer = a.beginFunction(6);
    a.emit("LoadClosure", {1, makerInfo});
    a.emit("LoadUInt", {2, 40});
    a.emit("CallFunction", {0, 3, 1, static_cast<uint32_t>(closureDefault), 1, 1, 0});
    // Other allocations reuse the maker's rewound pool space.
    a.emit("LoadUInt", {2, 1000});
    a.emit("CallFunction", {0, 4, 1, static_cast<uint32_t>(closureDefault), 1, 1, 0});
    a.emit("LoadUInt", {5, 2});
    a.emit("CallFunction", {0, 6, 3, 0, 1, 4, 0});
    a.emit("Ret", {6, Copy});
    a.finishFunction(outer);
    Program program(a);
    EXPECT_EQ(program.call(outer), 42u);
}

// Missing receivers: loads give their default, stores, in-place operations
// and calls are skipped, a ReferencePointer of 0 designates nothing; a string
// store whose cell holds no address writes nothing.
TEST(ObjectInstructions, NullReceiversGiveDefaultsOrAreSkipped)
{
    HostFixture f;
    f.setCount(7);
    struct Case {
        const char* what;
        std::function<void(Assembler&)> body; // leaves its answer in register 2
        uint64_t expected;
    };
    const uint64_t uintDefault = 0;
    const Case cases[] = {
        {"member load",
            [&](Assembler& a) {
                a.emit("LoadInt", {2, 9});
                a.emit("LoadKivoMember", {0, uintDefault, 2, 1, refOffset("count"), refDispatcher("count")});
            },
            0},
        {"member load through a null reference",
            [&](Assembler& a) {
                a.emit("LoadInt", {2, 9});
                a.emit("LoadKivoObjMember", {0, uintDefault, 2, 0, refOffset("count"), refDispatcher("count")});
            },
            0},
        {"member store",
            [&](Assembler& a) {
                a.emit("LoadInt", {2, 5});
                a.emit("StoreKivoMember", {0, 2, 1, refOffset("count"), refDispatcher("count")});
            },
            5},
        {"string store of a cell without an address",
            [&](Assembler& a) {
                a.emit("LoadArgument", {1, 0}); // the host itself
                a.emit("LoadNull", {2});
                a.emit("StoreKivoMember", {0, 2, 1, refOffset("name"), refDispatcher("name")});
            },
            0},
        {"in-place operation",
            [&](Assembler& a) {
                a.emit("LoadInt", {2, 5});
                a.emit("InplaceKivoMemberOp", {0, 2, 1, refOffset("count"), refDispatcher("count"), 0, AddI32});
            },
            5},
        {"member call",
            [&](Assembler& a) {
                a.emit("LoadInt", {2, 5});
                a.emit("CallKivoMember", {0, 2, 1, refOffset("add"), refDispatcher("add"), 0, 0, 0, 0});
            },
            0},
        {"attached object",
            [&](Assembler& a) {
                a.emit("LoadInt", {2, 5});
                a.emit("LoadKivoAttached", {2, 1, 0});
            },
            0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Assembler a = startImage();
        const size_t fn = a.beginFunction(3);
        a.emit("LoadNull", {1});
        c.body(a);
        a.emit("Ret", {2, Copy});
        a.finishFunction(fn);
        Program program(a);
        EXPECT_EQ(program.call(fn, {f.cell()}), c.expected);
        EXPECT_EQ(f.count(), 7);
        EXPECT_TRUE(f.name().isEmpty());
        EXPECT_EQ(f.host->calls, 0);
    }
}

// ReferencePointers: 1 is self; a relative one follows its link words to the
// target and rewrites them as plain offsets.
TEST(ObjectInstructions, ReferencePointersResolveFromSelf)
{
    HostFixture f;
    Host* host = f.host;
    // links[0] hops to links[1] (bit 1: a distance in the same context);
    // links[1] holds the plain offset from itself to the host.
    host->links[0] = 8 | 2;
    host->links[1] = static_cast<uint64_t>(reinterpret_cast<char*>(host) - reinterpret_cast<char*>(&host->links[1]));
    Assembler a = startImage();
    const size_t fn = a.beginFunction(3);
    a.emit("LoadKivo", {1, 1});
    a.emit("LoadKivo", {Host::offsetOf(&Host::probe()->links[0]), 2});
    a.emit("Binop_Eq_ptr", {3, 1, 2});
    a.emit("Ret", {3, Copy});
    a.finishFunction(fn);
    Program program(a);
    std::vector<uint64_t> none;
    uint64_t result = 0;
    JSContext js = program.contextFor(none, &result);
    js.self = host;
    js.context = f.context;
    f.context->imageBase = const_cast<char*>(program.image());
    VME::run(&js, program.code(fn));
    f.context->imageBase = nullptr;
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(host->links[0], host->links[1] + 8); // rewritten: one step to the host
    EXPECT_EQ(NativeCall::resolveReference(host, Host::offsetOf(&Host::probe()->links[0])), host);
    EXPECT_EQ(NativeCall::resolveReference(host, 0), nullptr);
}

// String and JSON subscripts: pooled results read inside the run.
TEST(ObjectInstructions, StringAndJsonSubscripts)
{
    struct Seen {
        KString letters[3];
        JsonValue member, element;
    };
    static Seen* seen = nullptr;
    Seen record;
    seen = &record;
    NativeMember recorder;
    recorder.owner = StdlibOwner::TypeMembers;
    recorder.receiverType = 6;
    recorder.name = "record";
    recorder.implementation = [](JSContext* call) {
        auto text = [&](int i) { return *reinterpret_cast<const KString*>(call->arguments[i]); };
        auto json = [&](int i) { return *reinterpret_cast<const JsonValue*>(call->arguments[i]); };
        seen->letters[0] = text(0);
        seen->letters[1] = text(1);
        seen->letters[2] = text(2);
        seen->member = json(3);
        seen->element = json(4);
    };
    const uint32_t index = nativeMemberTable().append(recorder);

    const KString abc = KString::fromLiteral("abc");
    const KString key = KString::fromLiteral("k");
    JsonValue object; // undefined: the store makes it an object
    const JsonValue array = JsonValue::parse("[10, 20, 30]");
    const JsonValue stored = JsonValue::parse("\"v\"");
    Assembler a = startImage();
    const size_t fn = a.beginFunction(12);
    a.emit("LoadArgument", {1, 0}); // "abc"
    a.emit("LoadArgument", {2, 1}); // the key
    a.emit("LoadArgument", {3, 2}); // object
    a.emit("LoadArgument", {4, 3}); // array
    a.emit("LoadArgument", {5, 4}); // stored
    a.emit("LoadInt", {6, uint32_t(-1)});
    a.emit("LoadSubscriptString", {0, 7, 1, 6});
    a.emit("LoadInt", {6, 0});
    a.emit("LoadSubscriptString", {0, 8, 1, 6});
    a.emit("LoadInt", {6, 3});
    a.emit("LoadSubscriptString", {0, 9, 1, 6});
    a.emit("StoreSubscriptJson", {0, 3, 2, 5});
    a.emit("LoadSubscriptJson", {0, 10, 3, 2});
    a.emit("LoadInt", {6, 1});
    a.emit("LoadSubscriptJsonArray", {0, 11, 4, 6});
    a.emit("CallCallable", {0, 12, 1, index, 5, 6, 0});
    a.emit("Ret", {12, Copy});
    a.finishFunction(fn);
    Program program(a);
    program.call(fn, {cellOf(&abc), cellOf(&key), cellOf(&object), cellOf(&array), cellOf(&stored)});
    // Registers 7-11 are the recorder's arguments.
    EXPECT_TRUE(record.letters[0].isEmpty());
    EXPECT_EQ(record.letters[1], KString::fromLiteral("a"));
    EXPECT_TRUE(record.letters[2].isEmpty());
    EXPECT_TRUE(object.isObject());
    EXPECT_EQ(record.member, stored);
    EXPECT_EQ(record.element, array[1u]);
    seen = nullptr;
}

// Enumerations by built-in index, the device test, a regular expression and
// a theme colour, each read inside the run by a recording native member.
TEST(ObjectInstructions, EnumerationsAndEnvironmentConstants)
{
    struct Seen {
        KString name;
        uint64_t fromName = 0;
        DebuggerVariant variant;
        uint64_t device = 0, noDevice = 0;
        KString pattern;
        uint64_t color = 0;
    };
    static Seen* seen = nullptr;
    Seen record;
    seen = &record;
    NativeMember recorder;
    recorder.owner = StdlibOwner::Math;
    recorder.name = "record";
    recorder.implementation = [](JSContext* call) {
        const uint64_t* a = call->arguments;
        seen->name = *reinterpret_cast<const KString*>(a[0]);
        seen->fromName = a[1];
        seen->variant = *reinterpret_cast<const DebuggerVariant*>(a[2]);
        seen->device = a[3];
        seen->noDevice = a[4];
        seen->pattern = reinterpret_cast<const Regex*>(a[5])->pattern();
        seen->color = a[6];
    };
    const uint32_t index = nativeMemberTable().append(recorder);
    static const int key = 0;
    EnumType* fruit = TypeRegistry::createEnum(&key, KString::fromLiteral("CallTest.Fruit"));
    fruit->addValue(KString::fromLiteral("Apple"), 0);
    fruit->addValue(KString::fromLiteral("Pear"), 1);
    const uint64_t enumRef = (uint64_t(fruit->index()) << 1) | 1;
    const Color base = Color::fromArgb(0xFF000000);
    const Color themed = Color::fromArgb(0xFFFFFFFF);
    ThemeColors::setTheme({{KString::fromLiteral("accent"), themed}}, 1.0f);

    Assembler a = startImage();
    auto frozen = [&](const char* text) {
        const KString value = KString::fromLiteral(text);
        const size_t at = a.here();
        a.bytes().resize(at + ((FrozenString::sizeFor(value) + 7) & ~size_t(7)), 0);
        FrozenString::write(reinterpret_cast<char*>(a.bytes().data() + at), value);
        return at;
    };
    const size_t pattern = frozen("a+b");
    const size_t accent = frozen("accent");
    const size_t pearName = frozen("Pear");
    const size_t fn = a.beginFunction(9);
    a.emit("LoadUInt", {1, 1});
    a.emit("EnumToString", {2, 1, enumRef});
    a.emit("LoadString", {9, pearName});
    a.emit("EnumFromString", {3, 9, enumRef});
    a.emit("EnumToDebuggerVariant", {4, 1, enumRef});
    a.emit("LoadDeviceTest", {5, ~0u});
    a.emit("LoadDeviceTest", {6, 0});
    a.emit("LoadRegex", {7, pattern, 0});
    a.emit("LoadDynamicColor", {8, base.value(), accent});
    a.emit("CallCallable", {0, 9, 1, index, 7, 1, 0});
    a.emit("Ret", {1, Copy});
    a.finishFunction(fn);
    Program program(a);
    program.call(fn);
    ThemeColors::setTheme({}, 0);

    EXPECT_EQ(record.name, KString::fromLiteral("Pear"));
    EXPECT_EQ(record.fromName, 1u);
    EXPECT_TRUE(record.variant.isEnum());
    EXPECT_EQ(record.variant.toUInt(), 1u);
    EXPECT_EQ(record.device, 1u);
    EXPECT_EQ(record.noDevice, 0u);
    EXPECT_EQ(record.pattern, KString::fromLiteral("a+b"));
    EXPECT_EQ(record.color, base.mix(themed, 1.0f).value());
    EXPECT_NE(record.color, base.value());
    seen = nullptr;
}

// A script function connected to an event runs on each emission, from script
// and from native code, until the sender's context goes.
TEST(ObjectInstructions, ConnectedFunctionsRunOnEachEmission)
{
    static std::vector<uint64_t>* heard = nullptr;
    std::vector<uint64_t> log;
    heard = &log;
    NativeMember recorder;
    recorder.owner = StdlibOwner::Math;
    recorder.name = "heard";
    recorder.implementation = [](JSContext* call) { heard->push_back(call->arguments[0]); };
    const uint32_t index = nativeMemberTable().append(recorder);
    int eventIndex = -1, countIndex = -1;
    for (int i = 0; i < Host::meta()->propertyCount(); ++i) {
        if (Host::meta()->property(i) == Host::member("fired"))
            eventIndex = i;
        if (Host::meta()->property(i) == Host::member("count"))
            countIndex = i;
    }
    ASSERT_GE(eventIndex, 0);

    Assembler a = startImage();
    const size_t info = a.data({0});
    const size_t handler = a.beginFunction(2);
    a.emit("LoadArgument", {1, 0});
    a.emit("CallCallable", {0, 2, 0, index, 1, 0, 0});
    a.emit("Ret", {2, Copy});
    a.finishFunction(handler);
    a.write<uint64_t>(info, handler);
    const size_t connect = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadClosure", {2, info});
    a.emit("ConnectEventHandler", {3, 1, 2, static_cast<uint64_t>(eventIndex)});
    a.emit("LoadInt", {4, 64});
    a.emit("CallKivoMember", {0, 4, 1, refOffset("fired"), refDispatcher("fired"), 0, 1, 3, 0});
    a.emit("Ret", {4, Copy});
    a.finishFunction(connect);
    // Connected to a property cell: a write runs it without arguments.
    const size_t onCount = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadClosure", {2, info});
    a.emit("ConnectEventHandler", {3, 1, 2, static_cast<uint64_t>(countIndex)});
    a.emit("LoadInt", {4, 9});
    a.emit("StoreKivoMember", {0, 4, 1, refOffset("count"), refDispatcher("count")});
    a.emit("Ret", {4, Copy});
    a.finishFunction(onCount);
    const size_t nothing = a.beginFunction(4);
    a.emit("LoadNull", {1});
    a.emit("LoadClosure", {2, info});
    a.emit("ConnectEventHandler", {3, 1, 2, static_cast<uint64_t>(eventIndex)});
    a.emit("Ret", {3, Copy});
    a.finishFunction(nothing);
    Program program(a);
    {
        HostFixture f;
        program.call(connect, {f.cell()});
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], 64u);
        // Emitted by native code: the handler still hangs in the event's list.
        uint64_t argument = 5;
        JSContext call(Runtime::instance());
        call.arguments = &argument;
        call.argumentCount = 1;
        HandleOps::dispatch(
            HandleOps::Call, f.host, reinterpret_cast<const MemberReference*>(Host::member("fired")), &call);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], 5u);
        program.call(onCount, {f.cell()});
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[2], 0u);
        EXPECT_EQ(f.count(), 9);
    } // the sender's context goes: its cleanup disconnects the handlers
    EXPECT_NE(program.call(nothing), 0u); // a null sender still gives a connection value
    EXPECT_EQ(log.size(), 3u);
    heard = nullptr;
}

// An element closure is a SystemComponent of its own context carrying the
// element word; registered types make elements and attached objects.
TEST(ObjectInstructions, ElementClosuresAndRegisteredTypes)
{
    static HostFixture* attachedHost = nullptr;
    static ComponentType type;
    if (type.name.isEmpty()) {
        type.name = KString::fromLiteral("CallTestElement");
        type.metaObject = Host::meta();
        type.create = [](KivoModule* module, uint32_t, int) -> Object* {
            Context* context = Context::createNative(
                module, nullptr, sizeof(Host), 0, 0, [](void* at) -> Object* { return new (at) Host; });
            return context ? context->rootObject() : nullptr;
        };
        type.attachedObject = [](Object* target) -> Object* { return target ? attachedHost->host : nullptr; };
        ComponentTypeRegistry::instance()->add(&type);
    }
    // Keep register values: a native member records registers 1 to 4.
    static uint64_t registers[4];
    NativeMember recorder;
    recorder.owner = StdlibOwner::Math;
    recorder.name = "registers";
    recorder.implementation = [](JSContext* call) {
        const auto* caller = static_cast<const JSContext*>(call->registers);
        std::memcpy(registers, static_cast<const uint64_t*>(caller->registers) + 1, sizeof registers);
    };
    const uint32_t index = nativeMemberTable().append(recorder);
    HostFixture f;
    attachedHost = &f;
    Assembler a = startImage();
    const size_t fn = a.beginFunction(5);
    a.emit("LoadElementClosure", {1, 0x40});
    a.emit("NewKivoElement", {0, 2, type.index});
    a.emit("LoadArgument", {3, 0});
    a.emit("LoadKivoAttached", {4, 3, type.index});
    a.emit("CallCallable", {0, 5, 0, index, 0, 0, 0});
    a.emit("Ret", {1, Copy});
    a.finishFunction(fn);
    Program program(a);
    program.call(fn, {f.cell()});

    auto* component = reinterpret_cast<SystemComponent*>(registers[0]);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->metaObject(), SystemComponent::staticMetaObject());
    EXPECT_EQ(component->component, 0x41u);
    EXPECT_EQ(component->insertIndex, -1);
    auto* element = reinterpret_cast<Host*>(registers[1]);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->metaObject(), Host::meta());
    EXPECT_EQ(registers[3], f.cell());
    attachedHost = nullptr;
    GC::requestCollection();
    GC::collect();
}

// Constructions of nothing never fault: a null component value, and a
// component reference in code that runs outside any module, give null.
TEST(ObjectInstructions, ConstructionsOfNothingGiveNull)
{
    Runtime::instance();
    Assembler a = startImage();
    const size_t fromValue = a.beginFunction(4);
    a.emit("LoadNull", {2});
    a.emit("LoadArgument", {3, 0});
    a.emit("NewKivo", {0, 1, 2, 1, 2});
    a.emit("Ret", {1, Copy});
    a.finishFunction(fromValue);
    const size_t fromReference = a.beginFunction(4);
    a.emit("LoadArgument", {2, 0});
    a.emit("NewKivoComponent", {0, 1, 0x40, 1, 1});
    a.emit("Ret", {1, Copy});
    a.finishFunction(fromReference);
    Program program(a);
    EXPECT_EQ(program.call(fromValue, {7}, 0x5151), 0u);
    EXPECT_EQ(program.call(fromReference, {7}, 0x5151), 0u);
}

// Scope slots of a type with operators are constructed when the block is
// made and destroyed when it goes (stack and heap blocks alike): a long
// string copied into one is released again.
TEST(ObjectInstructions, ScopeSlotsWithOperators)
{
    Runtime::instance();
    const TypeDescriptor& text = TypeDescriptor::at(6);
    for (uint32_t flags : {0u, FrameFlags::HeapScope}) {
        Assembler a = startImage();
        const size_t layout = a.data32({24, 1, 0, text.initOp[0], text.destroyOp[0], uint32_t(-1)});
        const size_t f = a.beginFunction(2, flags, layout);
        a.emit("LoadArgument", {1, 0});
        a.emit("StoreLocPointer", {0, 0, 1, text.assignOp[0]});
        a.emit("LoadLocPointer", {2, 0, 0});
        a.emit("Ret", {2, text.assignOp[0]});
        a.finishFunction(f);
        Program program(a);
        const KString value = KString::fromUtf8(std::string(200, 'x'));
        KString out;
        program.call(f, {cellOf(&value)}, cellOf(&out));
        EXPECT_EQ(out, value) << flags;
    }
}

// Saved registers: by-value entries keep their word, others are copied into
// the block and bound back as pointers into it; the last release destroys.
TEST(ObjectInstructions, SavedRegistersCaptureBindAndRelease)
{
    Runtime::instance();
    const TypeDescriptor& text = TypeDescriptor::at(6);
    struct Layout {
        SavedRegistersLayoutHeader header{32, 2};
        SavedRegistersLayoutEntry entries[2];
    } layout;
    layout.entries[0] = {0, 0, -1, WordCopyOperator, -1, -1};
    layout.entries[1] = {1, 8, int32_t(text.initOp[0]), int32_t(text.assignOp[0]), int32_t(text.destroyOp[0]), -1};
    const KString value = KString::fromUtf8(std::string(100, 'y'));
    uint64_t registers[3] = {0, 42, cellOf(&value)};
    JSContext js(Runtime::instance());
    js.registers = registers;
    SavedRegisters* block = SavedRegisters::capture(&layout.header, &js);
    ASSERT_NE(block, nullptr);
    uint64_t resumed[3] = {};
    js.registers = resumed;
    SavedRegisters::bind(block, &js);
    EXPECT_EQ(resumed[1], 42u);
    ASSERT_EQ(resumed[2], cellOf(block->storage() + 8));
    EXPECT_EQ(*reinterpret_cast<const KString*>(resumed[2]), value);
    SavedRegisters::retain(block);
    SavedRegisters::release(block);
    EXPECT_EQ(block->refCount.load(), 1u);
    SavedRegisters::release(block); // destroys the string copy and frees the block

    // No entries: a header only, and binding changes nothing.
    SavedRegistersLayoutHeader empty{0, 0};
    SavedRegisters* bare = SavedRegisters::capture(&empty, &js);
    uint64_t before[3] = {resumed[0], resumed[1], resumed[2]};
    SavedRegisters::bind(bare, &js);
    EXPECT_EQ(std::memcmp(before, resumed, sizeof before), 0);
    SavedRegisters::release(bare);
}

// NewModelDatum makes one datum in a block of its own, its header word the
// instruction's record; a size out of range gives null.
TEST(ObjectInstructions, NewModelDatum)
{
    Runtime::instance();
    Assembler a = startImage();
    const size_t fn = a.beginFunction(1);
    a.emit("NewModelDatum", {0, 1, 0x48, 16});
    a.emit("Ret", {1, Copy});
    a.finishFunction(fn);
    const size_t tooSmall = a.beginFunction(1);
    a.emit("NewModelDatum", {0, 1, 0x48, 4});
    a.emit("Ret", {1, Copy});
    a.finishFunction(tooSmall);
    Program program(a);
    EXPECT_EQ(program.call(tooSmall, {}, 1), 0u);
    auto* datum = reinterpret_cast<Object*>(program.call(fn));
    ASSERT_NE(datum, nullptr);
    EXPECT_TRUE(datum->flags & Object::Compiled);
    EXPECT_EQ(datum->frozenPointer(), 0x48u);
    EXPECT_NE(datum->context(), program.context());
    GC::requestCollection();
    GC::collect();
}

// Code in a loaded module reaches the module's static object: the verifier
// takes the member instructions, the static object's cell is stored, changed
// in place and read back, and the root object's own cell is left alone. A
// function whose property reference names no dispatcher never runs.
TEST(ObjectInstructions, StaticMembersInALoadedModule)
{
    Runtime::instance();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const uint64_t countOffset = offsetof(TestNative, countCell);
#pragma GCC diagnostic pop
    const uint64_t intCells = TypeDescriptor::at(2).fullCellOps;
    size_t good = 0, broken = 0;
    CompiledContextRecord root{};
    const KString image = TestModule::buildImage(false, &root, [&](FrozenImageWriter& writer) {
        // The static context is made from the same record as the root.
        std::memcpy(writer.dataPointer() + FrozenImageWriter::StaticRecordOffset,
            writer.dataPointer() + FrozenImageWriter::RootRecordOffset, sizeof(CompiledContextRecord));
        const size_t base = writer.size();
        Assembler a;
        a.startAt(base);
        good = a.beginFunction(6);
        a.emit("LoadInt", {1, 5});
        a.emit("StoreKivoStatic", {0, 1, countOffset, intCells});
        a.emit("LoadInt", {2, 3});
        a.emit("InplaceKivoStaticOp", {0, 2, countOffset, intCells, 0, AddI32});
        a.emit("LoadKivoStatic", {0, 0, 3, countOffset, intCells});
        a.emit("LoadKivo", {1, 4});
        a.emit("LoadKivoMember", {0, 0, 5, 4, countOffset, intCells});
        a.emit("Binop_Add_i32", {3, 3, 5});
        a.emit("Ret", {3, Copy});
        a.finishFunction(good);
        broken = a.beginFunction(2);
        a.emit("LoadKivoStatic", {0, 0, 1, countOffset, HandleOps::dispatcherCount() + 100});
        a.emit("Ret", {1, Copy});
        a.finishFunction(broken);
        const std::vector<uint8_t> code = a.bytesFrom(base);
        writer.appendRaw(code.data(), code.size());
    });
    KivoModule* module = KivoModule::create(image);
    ASSERT_NE(module, nullptr);
    Context* context = Context::create(module, &root);
    ASSERT_NE(context, nullptr);
    GC::Root<Object> keep(context->rootObject());

    auto run = [&](size_t entry) {
        uint64_t result = 77;
        JSContext js(Runtime::instance());
        js.context = context;
        js.self = context->rootObject();
        js.result = &result;
        VME::run(&js, reinterpret_cast<const uint8_t*>(module->imageBase() + entry));
        return result;
    };
    EXPECT_EQ(run(good), 8u); // 5 + 3 in the static object, 0 in the root
    Object* statics = module->staticObject();
    ASSERT_NE(statics, nullptr);
    EXPECT_NE(statics, context->rootObject());
    int32_t count = -1;
    const MemberReference reference{countOffset, static_cast<uint32_t>(intCells), 0};
    HandleOps::dispatch(HandleOps::Read, statics, &reference, &count);
    EXPECT_EQ(count, 8);

    testing::internal::CaptureStdout();
    EXPECT_EQ(run(broken), 77u);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("dispatcher index"), std::string::npos) << log;
    keep = nullptr;
    GC::requestCollection();
    GC::collect();
}

// LoadKivoAttachedComponent: the first request makes the component's context
// (a child of the object's) and links its root as the object's extension;
// the second finds it; a null object gives null.
TEST(ObjectInstructions, AttachedComponentIsMadeOnceAndFound)
{
    Runtime::instance();
    size_t fn = 0;
    std::vector<size_t> metaFields;
    CompiledContextRecord root{};
    const KString image = TestModule::buildImage(false, &root, [&](FrozenImageWriter& writer) {
        const size_t base = writer.size();
        Assembler a;
        a.startAt(base);
        fn = a.beginFunction(4);
        a.emit("LoadKivo", {1, 1});
        metaFields.push_back(
            a.emit("LoadKivoAttachedComponent", {0, 2, 1, FrozenImageWriter::RootRecordOffset, 0}) + 32);
        metaFields.push_back(
            a.emit("LoadKivoAttachedComponent", {0, 3, 1, FrozenImageWriter::RootRecordOffset, 0}) + 32);
        a.emit("Binop_Eq_ptr", {3, 2, 3});
        a.emit("LoadNull", {4});
        metaFields.push_back(
            a.emit("LoadKivoAttachedComponent", {0, 4, 4, FrozenImageWriter::RootRecordOffset, 0}) + 32);
        a.emit("Binop_Or_u32", {3, 3, 4}); // still 1 when the null object gave null
        a.emit("Ret", {3, Copy});
        a.finishFunction(fn);
        const std::vector<uint8_t> code = a.bytesFrom(base);
        writer.appendRaw(code.data(), code.size());
    });
    KivoModule* module = KivoModule::create(image);
    ASSERT_NE(module, nullptr);
    Context* context = Context::create(module, &root);
    ASSERT_NE(context, nullptr);
    GC::Root<Object> keep(context->rootObject());
    // The component's class is the frozen class of the module's objects.
    const uint64_t classWord = context->rootObject()->frozenPointer();
    for (size_t field : metaFields)
        std::memcpy(module->imageBase() + field, &classWord, 8);

    uint64_t result = 77;
    JSContext js(Runtime::instance());
    js.context = context;
    js.self = context->rootObject();
    js.result = &result;
    VME::run(&js, reinterpret_cast<const uint8_t*>(module->imageBase() + fn));
    EXPECT_EQ(result, 1u);
    Object* host = context->rootObject();
    ASSERT_NE(host->extension, 0);
    auto* attached = reinterpret_cast<Object*>(reinterpret_cast<char*>(host) + host->extension);
    EXPECT_EQ(attached->context()->parent, context);
    EXPECT_EQ(attached->metaObject(), host->metaObject());
    keep = nullptr;
    GC::requestCollection();
    GC::collect();
}
