// Global events (creation, unhandled keys, broadcast messages) reaching the
// handlers compiled into a component's image, and connection members that
// forward another object's event to the component's own handlers.

#include "core/json/json_value.h"
#include "core/string/kstring.h"
#include "support/binding_fixture.h"
#include "support/bytecode_assembler.h"
#include "support/test_module.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/connection_member.h"
#include "vm/interpreter/global_events.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using namespace Ruda::VM;
using namespace BindingFixture;
using TestBytecode::Assembler;

namespace {

constexpr uint64_t Copy = WordCopyOperator;

// What handlers heard: the tag of the host they ran on (its cell 0) and a
// text of their argument.
struct Heard {
    int32_t tag;
    std::string what;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard>& heard()
{
    static std::vector<Heard> log;
    return log;
}

uint32_t appendMember(std::string_view name, void (*implementation)(JSContext*))
{
    NativeMember member;
    member.owner = StdlibOwner::Math;
    member.name = name;
    member.implementation = implementation;
    return nativeMemberTable().append(member);
}

// The handlers' natives: (argument, tag) recorders; the key one answers
// whether the key was Return (13).
uint32_t messageRecorder()
{
    static const uint32_t index = appendMember("globalTestMessage", [](JSContext* call) {
        const auto* message = reinterpret_cast<const JsonValue*>(call->arguments[0]);
        heard().push_back({static_cast<int32_t>(call->arguments[1]), message ? message->toJson().toStdString() : ""});
    });
    return index;
}
uint32_t keyRecorder()
{
    static const uint32_t index = appendMember("globalTestKey", [](JSContext* call) {
        const auto* event = reinterpret_cast<const KeysEvent*>(call->arguments[0]);
        const KeysEventRecord* record = event ? keysEventRecord(*event) : nullptr;
        heard().push_back({static_cast<int32_t>(call->arguments[1]), record ? record->text.toStdString() : ""});
        *call->result = record && record->key == 13;
    });
    return index;
}

// A handler that passes its argument and the host's tag to a recorder and
// returns what it answers (when answer is set; else nothing).
size_t recordingHandler(Assembler& a, uint32_t recorder, bool answer)
{
    const size_t fn = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    emitLoad(a, 2, 0);
    a.emit("CallCallable", {0, 3, 0, recorder, 2, 0, 0});
    if (!answer)
        a.emit("LoadNull", {3});
    a.emit("Ret", {3, Copy});
    a.finishFunction(fn);
    return handlerNode(a, 0, fn);
}

// One component: a host whose spare room holds a global-event record of
// kind with its handlers.
struct Component {
    std::unique_ptr<Fixture> fixture;
    GlobalEventRecord* record = nullptr;

    Component(uint32_t kind, int32_t tag, bool answer = false)
    {
        size_t node = 0;
        const uint32_t recorder = kind == GlobalEventRecord::UnhandledKey ? keyRecorder() : messageRecorder();
        fixture = std::make_unique<Fixture>([&](Assembler& a) { node = recordingHandler(a, recorder, answer); });
        fixture->write(0, tag);
        record = new (fixture->host()->spare) GlobalEventRecord;
        record->kind = kind;
        record->ownerOffset = -static_cast<int64_t>(offsetof(Host, spare));
        record->handlers = node;
    }
    void connect() { connectGlobalEvent(record, fixture->context()); }
};

class GlobalEvents : public testing::Test {
protected:
    void SetUp() override
    {
        Runtime::instance();
        heard().clear();
    }
    void TearDown() override { EXPECT_EQ(UnhandledKeyEventNotifier::count(), 0u); }
};

} // namespace

// The creation event runs its handlers once, at set-up, without arguments.
TEST_F(GlobalEvents, CreatedFiresOnce)
{
    Component c(GlobalEventRecord::Created, 4);
    EXPECT_TRUE(heard().empty());
    c.connect();
    EXPECT_EQ(heard(), (std::vector<Heard>{{4, ""}}));
    GC::collect();
    EXPECT_EQ(heard().size(), 1u);
}

// A broadcast reaches every live component once, with its message; a
// component whose context is gone hears nothing more.
TEST_F(GlobalEvents, BroadcastReachesEveryLiveContextOnce)
{
    auto first = std::make_unique<Component>(GlobalEventRecord::Message, 1);
    Component second(GlobalEventRecord::Message, 2);
    first->connect();
    second.connect();
    Runtime::instance()->messageListeners.emit(JsonValue::parse("{\"a\":1}"));
    std::sort(heard().begin(), heard().end(), [](const Heard& x, const Heard& y) { return x.tag < y.tag; });
    EXPECT_EQ(heard(), (std::vector<Heard>{{1, "{\"a\":1}"}, {2, "{\"a\":1}"}}));

    heard().clear();
    first.reset(); // its context is collected with the fixture
    Runtime::instance()->messageListeners.emit(JsonValue("hi"));
    EXPECT_EQ(heard(), (std::vector<Heard>{{2, "\"hi\""}}));
}

// A key no item accepted is handled only when a handler says so.
TEST_F(GlobalEvents, UnhandledKeyIsHandledOnlyWhenAHandlerSetsTheResult)
{
    KeysEventRecord key;
    key.key = 13;
    key.text = KString("\r");
    const KeysEvent enter = makeKeysEvent(key);
    key.key = 65;
    key.text = KString("a");
    const KeysEvent letter = makeKeysEvent(key);

    EXPECT_FALSE(UnhandledKeyEventNotifier::notifyAll(enter)); // nobody listens
    {
        Component silent(GlobalEventRecord::UnhandledKey, 1, false);
        silent.connect();
        EXPECT_EQ(UnhandledKeyEventNotifier::count(), 1u);
        EXPECT_FALSE(UnhandledKeyEventNotifier::notifyAll(enter));
        Component answering(GlobalEventRecord::UnhandledKey, 2, true);
        answering.connect();
        EXPECT_FALSE(UnhandledKeyEventNotifier::notifyAll(letter));
        EXPECT_TRUE(UnhandledKeyEventNotifier::notifyAll(enter));
        EXPECT_EQ(heard(), (std::vector<Heard>{{1, "\r"}, {2, "a"}, {1, "a"}, {2, "\r"}}));
    } // the contexts' cleanups unregister them
    EXPECT_FALSE(UnhandledKeyEventNotifier::notifyAll(enter));
}

// Records outside the context's block are refused.
TEST_F(GlobalEvents, RecordsOutsideTheBlockAreRefused)
{
    Component c(GlobalEventRecord::Created, 3);
    GlobalEventRecord outside = *c.record;
    connectGlobalEvent(&outside, c.fixture->context());
    c.record->ownerOffset = int64_t(1) << 40;
    c.connect();
    EXPECT_TRUE(heard().empty());
}

// Creating a compiled context connects its records of kind 7: the creation
// event runs once, the message handler lives as long as the context.
TEST_F(GlobalEvents, ContextCreationConnectsItsRecords)
{
    FrozenImageWriter writer;
    writer.setModuleName(KString("/projects/test/Events.kivo"));
    const uint64_t derived = TestModule::writeDerivedClass(writer);
    // The handler first, so that the records can name its node: it passes
    // its argument and the tag 77 to the recorder.
    Assembler a;
    const size_t base = writer.size();
    a.startAt(base);
    const size_t fn = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadInt", {2, 77});
    a.emit("CallCallable", {0, 3, 0, messageRecorder(), 2, 0, 0});
    a.emit("LoadNull", {3});
    a.emit("Ret", {3, Copy});
    a.finishFunction(fn);
    const size_t node = handlerNode(a, 0, fn);
    const std::vector<uint8_t> code = a.bytesFrom(base);
    writer.appendRaw(code.data(), code.size());

    ContextImageWriter context(&writer);
    const uint32_t root = TestModule::placeObject(context, derived, 1);
    uint32_t records[2];
    for (uint32_t kind : {GlobalEventRecord::Created, GlobalEventRecord::Message}) {
        const uint32_t at = static_cast<uint32_t>(context.size());
        GlobalEventRecord record;
        record.kind = kind;
        record.ownerOffset = int64_t(root) - int64_t(at);
        record.handlers = node;
        std::memcpy(context.allocate(sizeof record), &record, sizeof record);
        records[kind == GlobalEventRecord::Created ? 0 : 1] = at;
    }
    const int64_t rootOffset = root;
    std::memcpy(context.data() + 16, &rootOffset, 8);
    for (uint32_t at : records)
        context.addGlobalEvent(at);
    const CompiledContextRecord record = context.finish(false);
    std::memcpy(writer.dataPointer() + FrozenImageWriter::RootRecordOffset, &record, sizeof record);
    KivoModule* module = KivoModule::create(writer.image());
    ASSERT_NE(module, nullptr);

    Context* created = Context::create(module, &record);
    ASSERT_NE(created, nullptr);
    GC::Root<Object> held(created->rootObject());
    EXPECT_EQ(heard(), (std::vector<Heard>{{77, ""}}));
    Runtime::instance()->messageListeners.emit(JsonValue(3));
    EXPECT_EQ(heard(), (std::vector<Heard>{{77, ""}, {77, "3"}}));

    held = nullptr;
    GC::requestCollection();
    GC::collect();
    Runtime::instance()->messageListeners.emit(JsonValue(4));
    EXPECT_EQ(heard().size(), 2u);
    module->release();
}

namespace {

// An owner with a connection member whose handlers note the event's
// arguments, and a target with an event.
struct Target : Object {
    uint64_t fired = 0;
    static MemberReference event() { return {offsetof(Target, fired), NativeMembers::eventDispatcherId(), 0}; }
};

Context* targetContext()
{
    return Context::createNative(
        nullptr, nullptr, sizeof(Target), 0, 0, [](void* at) -> Object* { return new (at) Target; });
}

void emit(Object* target, std::vector<uint64_t> arguments)
{
    JSContext call(Runtime::instance());
    call.arguments = arguments.data();
    call.argumentCount = static_cast<uint32_t>(arguments.size());
    const MemberReference event = Target::event();
    HandleOps::dispatch(HandleOps::Call, target, &event, &call);
}

} // namespace

// Assigning a target connects the member's handlers to the target's event;
// the same target twice keeps one connection; another target moves it; no
// target, or the target's context dying, ends it without an error.
TEST_F(GlobalEvents, ConnectionMemberForwardsTheTargetsEvent)
{
    size_t node = 0;
    Fixture owner([&](Assembler& a) {
        const size_t fn = a.beginFunction(4);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadArgument", {2, 1});
        emitNote(a, 0, 2);
        a.emit("LoadNull", {3});
        a.emit("Ret", {3, Copy});
        a.finishFunction(fn);
        node = handlerNode(a, 0, fn);
    });
    auto* member = new (owner.host()->spare) ConnectionMemberStorage;
    member->target = Target::event();
    member->handlers = node;
    const MemberReference reference{offsetof(Host, spare), ConnectionHandle::dispatcherId(), 0};
    auto assign = [&](Object* target) {
        const uint64_t word = reinterpret_cast<uintptr_t>(target);
        const uint32_t flags = 0;
        HandleOps::WriteFullArgs args{&word, nullptr, &flags, nullptr, nullptr, nullptr};
        HandleOps::dispatch(HandleOps::WriteFull, owner.host(), &reference, &args);
    };
    Context* a = targetContext();
    Context* b = targetContext();
    GC::Root<Object> rootA(a->rootObject()), rootB(b->rootObject());
    Host::notes().clear();

    assign(rootA.get());
    assign(rootA.get());
    emit(rootA.get(), {3, 4});
    EXPECT_EQ(Host::notes(), (std::vector<std::vector<int32_t>>{{3, 4}}));
    assign(rootB.get());
    emit(rootA.get(), {5, 5});
    emit(rootB.get(), {6, 7});
    EXPECT_EQ(Host::notes(), (std::vector<std::vector<int32_t>>{{3, 4}, {6, 7}}));
    assign(nullptr);
    emit(rootB.get(), {8, 8});
    EXPECT_EQ(Host::notes().size(), 2u);
    EXPECT_EQ(ConnectionHandle::of(owner.host(), &reference)->target(), nullptr);

    assign(rootA.get());
    rootA = nullptr;
    GC::requestCollection();
    GC::collect(); // a's context dies: the connection ends with it
    EXPECT_EQ(ConnectionHandle::of(owner.host(), &reference)->target(), nullptr);
    emit(rootB.get(), {9, 9});
    EXPECT_EQ(Host::notes().size(), 2u);
    assign(rootB.get());
    emit(rootB.get(), {1, 2});
    EXPECT_EQ(Host::notes().size(), 3u);

    // A handle word this process did not make (an image can hold any word
    // there) is never followed: the write is refused and nothing connects.
    const uint64_t made = member->handle;
    alignas(8) unsigned char forged[64] = {};
    member->handle = reinterpret_cast<uintptr_t>(forged);
    EXPECT_EQ(ConnectionHandle::of(owner.host(), &reference), nullptr);
    assign(rootB.get());
    EXPECT_EQ(forged[0], 0);
    member->handle = made;
    emit(rootB.get(), {4, 4});
    EXPECT_EQ(Host::notes().size(), 4u);
}
