// Watched references: a listener follows the member that each written
// property reference names.

#include "support/binding_fixture.h"
#include "support/bytecode_assembler.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_call.h"
#include "vm/interpreter/reference_watcher.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <vector>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using namespace Ruda::VM;
using namespace BindingFixture;
using TestBytecode::Assembler;

namespace {

constexpr uint64_t Copy = WordCopyOperator;

// A watched object with two events.
struct Source : Object {
    // The two fields are the storage of the events. The test names an event by its field's offset,
    // which is what tells fired from other.
    uint64_t fired = 0;
    uint64_t other = 0;
    static MemberReference event(uint64_t Source::*field)
    {
        // offsetof needs a member's name, but field is a pointer to member, so the offset is
        // measured on a real object, built once in static storage.
        alignas(Source) static unsigned char buffer[sizeof(Source)];
        static Source* probe = new (buffer) Source;
        const auto offset = uint64_t(reinterpret_cast<char*>(&(probe->*field)) - reinterpret_cast<char*>(probe));
        return {offset, NativeMembers::eventDispatcherId(), 0};
    }
};

Context* sourceContext()
{
    return Context::createNative(
        nullptr, nullptr, sizeof(Source), 0, 0, [](void* at) -> Object* { return new (at) Source; });
}

// arguments is taken by value and stays alive through the dispatch, as call holds a pointer into
// it.
void emit(Object* source, uint64_t Source::*field, std::vector<uint64_t> arguments)
{
    JSContext call(Runtime::instance());
    call.arguments = arguments.data();
    call.argumentCount = static_cast<uint32_t>(arguments.size());
    const MemberReference event = Source::event(field);
    HandleOps::dispatch(HandleOps::Call, source, &event, &call);
}

} // namespace

// Writing a reference connects the listener to the member it names, as the
// holder's owner; the same reference twice keeps one connection; another
// moves it; a null reference, or the watched context dying, ends it.
TEST(ReferenceWatcher, TheListenerFollowsTheWrittenReference)
{
    Runtime::instance();
    size_t node = 0;
    // Building the fixture runs this code, which sets node, so the listener can be filled in only
    // afterwards.
    Fixture owner([&](Assembler& a) {
        const size_t fn = a.beginFunction(4);
        a.emit("LoadArgument", {1, 0});
        emitNote(a, 0, 1);
        a.emit("LoadNull", {3});
        a.emit("Ret", {3, Copy});
        a.finishFunction(fn);
        node = handlerNode(a, 0, fn);
    });
    // The holder sits in the host's spare storage, and reference names that same place by
    // offsetof(Host, spare). The two must agree, as the first EXPECT_EQ checks.
    auto* holder = new (owner.host()->spare) WatchedReferenceHolder;
    holder->listener = node;
    const MemberReference reference{offsetof(Host, spare), WatchedReferenceDispatcherId, 0};
    EXPECT_EQ(HandleOps::dispatch(HandleOps::CellAddress, owner.host(), &reference), holder);
    EXPECT_EQ(HandleOps::dispatch(HandleOps::BindingInstance, owner.host(), &reference), &holder->binding);
    auto watch = [&](Object* source, uint64_t Source::*field) {
        const MemberReference event = Source::event(field);
        PropertyReferenceValue value{source, event.offset, event.dispatcher, 0};
        // A null source is written as word 0, a null reference, not as the address of a value with
        // a null object in it.
        const uint64_t word = source ? reinterpret_cast<uintptr_t>(&value) : 0;
        const uint32_t flags = 0;
        HandleOps::WriteFullArgs args{&word, nullptr, &flags, nullptr, nullptr, nullptr};
        HandleOps::dispatch(HandleOps::WriteFull, owner.host(), &reference, &args);
    };
    Context* a = sourceContext();
    Context* b = sourceContext();
    GC::Root<Object> rootA(a->rootObject()), rootB(b->rootObject());
    Host::notes().clear();

    // The handler, a method call on the owner, notes the argument.
    watch(rootA.get(), &Source::fired);
    // The second identical write must not connect twice, or the one emit below would note 3 two
    // times.
    watch(rootA.get(), &Source::fired);
    emit(rootA.get(), &Source::fired, {3});
    EXPECT_EQ(Host::notes(), (std::vector<std::vector<int32_t>>{{3}}));
    watch(rootA.get(), &Source::other);
    // The listener has moved to other, so 4 goes unheard and 5 is noted.
    emit(rootA.get(), &Source::fired, {4});
    emit(rootA.get(), &Source::other, {5});
    watch(rootB.get(), &Source::fired);
    emit(rootA.get(), &Source::other, {6});
    emit(rootB.get(), &Source::fired, {7});
    EXPECT_EQ(Host::notes(), (std::vector<std::vector<int32_t>>{{3}, {5}, {7}}));
    watch(nullptr, &Source::fired);
    emit(rootB.get(), &Source::fired, {8});
    EXPECT_EQ(Host::notes().size(), 3u);
    // The watcher itself stays after a null reference; it just watches nothing.
    ASSERT_NE(ReferenceWatcher::of(owner.host(), &reference), nullptr);
    EXPECT_EQ(ReferenceWatcher::of(owner.host(), &reference)->watched(), nullptr);

    // Connects again, so that the death of a's context has a live connection to end.
    watch(rootA.get(), &Source::fired);
    rootA = nullptr;
    GC::requestCollection();
    GC::collect(); // a's context dies: the connection ends with it
    EXPECT_EQ(ReferenceWatcher::of(owner.host(), &reference)->watched(), nullptr);
    // The same watcher can follow a new reference after the watched context died: 9 is the fourth
    // note, after 3, 5 and 7.
    watch(rootB.get(), &Source::fired);
    emit(rootB.get(), &Source::fired, {9});
    EXPECT_EQ(Host::notes().size(), 4u);
}
