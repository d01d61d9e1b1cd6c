// Event connections made by script at run time: handlers hear every emission
// with its arguments, connection values collect ("add") and end
// ("disconnect") them, and the sender's cleanup ends them too.

#include "core/string/kstring.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/event_connection.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

#include <functional>
#include <new>
#include <string_view>
#include <vector>

using namespace Ruda::VM;
using TestBytecode::Assembler;
using TestBytecode::Program;

namespace {

constexpr uint64_t Copy = WordCopyOperator;
constexpr uint64_t AddI32 = 4; // binary operator table: "add.i32"

// A sender with one event.
struct Sender : Object {
    uint64_t fired = 0; // the event's dependents word

    MetaObject* classMetaObject() const override { return meta(); }
    static MetaObject* meta()
    {
        static MetaObject* built = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Sender"));
            MetaObject::PropertyData fired;
            fired.offset = offsetof(Sender, fired);
            fired.handleOps = NativeMembers::eventDispatcherId();
            fired.flags = MetaObject::PropertyData::Method | MetaObject::PropertyData::Event;
            m->addProperty(KString::fromLiteral("fired"), fired);
            return m;
        }();
        return built;
    }
    static const MemberReference* event()
    {
        return reinterpret_cast<const MemberReference*>(meta()->findProperty(KString::fromLiteral("fired")));
    }
    static uint64_t eventIndex()
    {
        for (int i = 0; i < meta()->propertyCount(); ++i) {
            if (meta()->property(i) == meta()->findProperty(KString::fromLiteral("fired")))
                return static_cast<uint64_t>(i);
        }
        return 0;
    }
};

struct SenderFixture {
    Runtime* runtime = Runtime::instance();
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Sender), 0, 0, [](void* at) -> Object* { return new (at) Sender; });
    Sender* sender = static_cast<Sender*>(context->rootObject());
    GC::Root<Object> root{sender};

    ~SenderFixture() { destroy(); }
    void destroy()
    {
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }
    // Emits the event with the arguments; answers the result slot.
    uint64_t emit(std::vector<uint64_t> arguments)
    {
        uint64_t result = 0;
        JSContext call(runtime);
        call.arguments = arguments.data();
        call.argumentCount = static_cast<uint32_t>(arguments.size());
        call.result = &result;
        HandleOps::dispatch(HandleOps::Call, sender, Sender::event(), &call);
        return result;
    }
};

// What the handlers heard, and the connection values script handed out.
struct Log {
    std::vector<std::vector<uint64_t>> heard;
    std::vector<EventConnection> kept;
    std::function<void()> during; // runs inside the handler
};
Log* g_log = nullptr;

uint32_t appendMember(std::string_view name, void (*implementation)(JSContext*))
{
    NativeMember member;
    member.owner = StdlibOwner::Math;
    member.name = name;
    member.implementation = implementation;
    return nativeMemberTable().append(member);
}

uint32_t connectionMember(std::string_view name)
{
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        if (table[i].receiverType == 35 && table[i].name == name)
            return i;
    }
    ADD_FAILURE() << "no member " << name;
    return 0;
}

// handler(a, b) notes its arguments and answers a + b; connect(sender)
// connects it and keeps the connection value; add(a, b) and disconnect(a)
// call the connection members on values kept outside.
struct Script {
    size_t connect = 0, add = 0, disconnect = 0, connectNull = 0;

    explicit Script(Assembler& a)
    {
        const uint32_t hear = appendMember("eventTestHear", [](JSContext* call) {
            g_log->heard.emplace_back(call->arguments, call->arguments + call->argumentCount);
            if (std::function<void()> during = std::move(g_log->during))
                during();
        });
        const uint32_t keep = appendMember("eventTestKeep", [](JSContext* call) {
            g_log->kept.push_back(*reinterpret_cast<const EventConnection*>(call->arguments[0]));
        });
        a.data({0});
        const size_t info = a.data({0});
        const size_t handler = a.beginFunction(4);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadArgument", {2, 1});
        a.emit("CallCallable", {0, 3, 0, hear, 2, 0, 0});
        a.emit("Binop", {3, 1, 2, AddI32});
        a.emit("Ret", {3, Copy});
        a.finishFunction(handler);
        a.write<uint64_t>(info, handler);

        connect = a.beginFunction(4);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadClosure", {2, info});
        a.emit("ConnectEventHandler", {3, 1, 2, Sender::eventIndex()});
        a.emit("CallCallable", {0, 4, 0, keep, 1, 2, 0});
        a.emit("Ret", {4, Copy});
        a.finishFunction(connect);

        connectNull = a.beginFunction(4);
        a.emit("LoadNull", {1});
        a.emit("LoadClosure", {2, info});
        a.emit("ConnectEventHandler", {3, 1, 2, Sender::eventIndex()});
        a.emit("CallCallable", {0, 4, 0, keep, 1, 2, 0});
        a.emit("Ret", {4, Copy});
        a.finishFunction(connectNull);

        add = a.beginFunction(4);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadArgument", {2, 1});
        a.emit("CallCallable", {0, 3, 1, connectionMember("add"), 1, 1, 0});
        a.emit("Ret", {3, Copy});
        a.finishFunction(add);

        disconnect = a.beginFunction(4);
        a.emit("LoadArgument", {1, 0});
        a.emit("CallCallable", {0, 3, 1, connectionMember("disconnect"), 0, 1, 0});
        a.emit("Ret", {3, Copy});
        a.finishFunction(disconnect);
    }
};

class EventConnections : public testing::Test {
protected:
    void SetUp() override { g_log = &log; }
    void TearDown() override { g_log = nullptr; }

    uint64_t address(EventConnection& value) { return reinterpret_cast<uintptr_t>(&value); }

    Runtime* runtime = Runtime::instance(); // the connection members exist from here on
    Log log;
    Assembler assembler;
    Script script{assembler};
};

using Heard = std::vector<std::vector<uint64_t>>;

// One function connected twice runs twice per emission, with the event's
// arguments in order, and its result reaches the event's result slot;
// disconnecting the first value leaves the second connected.
TEST_F(EventConnections, TwoConnectionsOfOneFunction)
{
    Program program(assembler);
    SenderFixture f;
    program.call(script.connect, {reinterpret_cast<uintptr_t>(f.sender)});
    program.call(script.connect, {reinterpret_cast<uintptr_t>(f.sender)});
    ASSERT_EQ(log.kept.size(), 2u);
    EXPECT_NE(log.kept[0], log.kept[1]);
    EXPECT_EQ(f.emit({3, 4}), 7u);
    EXPECT_EQ(log.heard, (Heard{{3, 4}, {3, 4}}));

    program.call(script.disconnect, {address(log.kept[0])});
    EXPECT_EQ(log.kept[0].size(), 0u);
    log.heard.clear();
    f.emit({5, 6});
    EXPECT_EQ(log.heard, (Heard{{5, 6}}));
}

// a.add(b) then b.disconnect(): b's handlers are gone for a too, and a's
// own disconnect afterwards only lets go of them. A copy made before add
// does not see what add brought in.
TEST_F(EventConnections, AddThenDisconnectTheAddedValue)
{
    Program program(assembler);
    SenderFixture f;
    program.call(script.connect, {reinterpret_cast<uintptr_t>(f.sender)}); // a
    program.call(script.connect, {reinterpret_cast<uintptr_t>(f.sender)}); // b
    EventConnection copy = log.kept[0];
    program.call(script.add, {address(log.kept[0]), address(log.kept[1])});
    EXPECT_EQ(log.kept[0].size(), 2u);
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_NE(copy, log.kept[0]);

    program.call(script.disconnect, {address(log.kept[1])});
    f.emit({1, 1});
    EXPECT_EQ(log.heard.size(), 1u); // only a's own handler is left
    program.call(script.disconnect, {address(log.kept[0])});
    f.emit({2, 2});
    EXPECT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(log.kept[0].size(), 0u);
    // The copy lists a's handler, already disconnected: harmless.
    program.call(script.disconnect, {address(copy)});
    program.call(script.disconnect, {address(copy)});
}

// The sender's cleanup disconnects its handlers; disconnecting the values
// afterwards does nothing. A null sender connects nothing.
TEST_F(EventConnections, SenderCleanupDisconnects)
{
    Program program(assembler);
    {
        SenderFixture f;
        program.call(script.connect, {reinterpret_cast<uintptr_t>(f.sender)});
        f.emit({1, 2});
        EXPECT_EQ(log.heard.size(), 1u);
    }
    ASSERT_EQ(log.kept.size(), 1u);
    EXPECT_EQ(log.kept[0].size(), 1u);
    program.call(script.disconnect, {address(log.kept[0])});
    EXPECT_EQ(log.kept[0].size(), 0u);

    program.call(script.connectNull);
    ASSERT_EQ(log.kept.size(), 2u);
    EXPECT_EQ(log.kept[1].size(), 0u);
    EXPECT_EQ(log.kept[1], EventConnection());
}

// A handler that disconnects connections while the event is being emitted:
// the handlers it disconnects do not run, and the one running (whose last
// reference goes meanwhile) finishes its call.
TEST_F(EventConnections, DisconnectDuringEmission)
{
    Program program(assembler);
    SenderFixture f;
    program.call(script.connect, {reinterpret_cast<uintptr_t>(f.sender)});
    program.call(script.connect, {reinterpret_cast<uintptr_t>(f.sender)});
    log.during = [&] {
        std::vector<EventConnection> kept = std::move(log.kept); // the values go with their handlers
        for (EventConnection& value : kept)
            value.disconnect();
    };
    EXPECT_EQ(f.emit({1, 2}), 3u);
    EXPECT_EQ(log.heard.size(), 1u);
    f.emit({1, 2});
    EXPECT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(f.sender->fired & ~HandleBits::HolderBit, 0u);
}

} // namespace
