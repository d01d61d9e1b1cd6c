// Native code reading, writing, calling and connecting script members by
// name: values cross with type checks, dotted names walk through objects,
// call sites cache their look-up, and every misuse prints its one line on
// standard error with a neutral result.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/connection_ref.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using namespace Kivo::I;
using Ruda::VM::JSContext;
using Ruda::VM::TypeDescriptor;

namespace {

// A script-side class as native code sees it.
struct Panel : Object {
    alignas(8) unsigned char flag[32] = {};
    alignas(8) unsigned char count[32] = {};
    alignas(8) unsigned char ratio[32] = {}; // float
    alignas(8) unsigned char scale[32] = {}; // double
    alignas(8) unsigned char title[48] = {};
    alignas(8) unsigned char fixed[32] = {}; // read-only Int
    alignas(8) unsigned char child[32] = {}; // an object
    uint64_t fired = 0; // an event
    int pokes = 0;

    MetaObject* classMetaObject() const override { return meta(); }
    void poke(JSContext* call)
    {
        ++pokes;
        if (call->result)
            *call->result = reinterpret_cast<uintptr_t>(this);
    }

    static MetaObject* meta()
    {
        static MetaObject* built = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("Panel"));
            auto cell = [&](const char* name, size_t offset, uint32_t type, uint32_t extra = 0) {
                MetaObject::PropertyData data;
                data.offset = offset;
                data.handleOps = TypeDescriptor::at(type).fullCellOps;
                data.typeWord = type * 16;
                data.flags = MetaObject::PropertyData::ValueProperty | extra;
                m->addProperty(KString(name), data);
            };
            cell("flag", offsetof(Panel, flag), 1);
            cell("count", offsetof(Panel, count), 2);
            cell("ratio", offsetof(Panel, ratio), 4);
            cell("scale", offsetof(Panel, scale), 5);
            cell("title", offsetof(Panel, title), 6);
            cell("fixed", offsetof(Panel, fixed), 2, MetaObject::PropertyData::ReadOnly);
            MetaObject::PropertyData child;
            child.offset = offsetof(Panel, child);
            child.handleOps = TypeDescriptor::at(8).fullCellOps;
            child.typeWord = 8;
            child.flags = MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::ObjectValue;
            m->addProperty(KString("child"), child);
            m->addMethod(KString("poke"), NativeMethod<&Panel::poke>::dispatcherId());
            MetaObject::PropertyData fired;
            fired.offset = offsetof(Panel, fired);
            fired.handleOps = NativeMembers::eventDispatcherId();
            fired.flags = MetaObject::PropertyData::Method | MetaObject::PropertyData::Event;
            m->addProperty(KString("fired"), fired);
            return m;
        }();
        return built;
    }
};

// A panel with a child panel of the same context.
struct PanelFixture {
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Panel), sizeof(Panel) + 8, 0, [](void* at) -> Object* { return new (at) Panel; });
    Panel* panel = static_cast<Panel*>(context->rootObject());
    Panel* inner = nullptr;
    GC::Root<Object> root{panel};

    PanelFixture()
    {
        char* spare = reinterpret_cast<char*>(panel) + sizeof(Panel);
        inner = new (spare) Panel;
        inner->contextOffset = -static_cast<int64_t>(Context::HeaderSize + sizeof(Panel));
    }
    ~PanelFixture()
    {
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }
    void setChild(Panel* of, Object* child)
    {
        const uint32_t flags = 0;
        HandleOps::WriteArgs args{&child, &flags};
        HandleOps::dispatch(HandleOps::Write, of,
            reinterpret_cast<const MemberReference*>(Panel::meta()->findProperty(KString("child"))), &args);
    }
};

// Runs f with standard error going into a pipe; answers what it wrote.
std::string capturedError(const std::function<void()>& f)
{
    std::fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const int saved = dup(2);
    dup2(fds[1], 2);
    close(fds[1]);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return text;
}

struct Receiver {
    std::vector<int> heard;
    int changes = 0;
    void onFired(int value, bool extra) { heard.push_back(extra ? -value : value); }
    void onChange() { ++changes; }
    void withObject(Object* object) { heard.push_back(object ? 1 : 0); }
    bool handles(int value) { return value > 0; }
};

} // namespace

// Reads and writes by name, through a dotted name and through the cache.
TEST(NativeBridge, ReadsAndWritesByName)
{
    PanelFixture f;
    static CallSiteCache readTitle, writeTitle, writeCount, readCount, writeRatio, readRatio, writeScale, readScale,
        writeFlag, readFlag, readChild, writeInner, readInner;
    const std::string quiet = capturedError([&] {
        kivoWrite<KString>(writeTitle, f.panel, "title", KString("Hello"));
        EXPECT_EQ(kivoRead<KString>(readTitle, f.panel, "title"), KString("Hello"));
        kivoWrite<int32_t>(writeCount, f.panel, "count", 42);
        EXPECT_FLOAT_EQ(kivoRead<float>(readCount, f.panel, "count"), 42.0f); // any number reads as float
        kivoWrite<float>(writeRatio, f.panel, "ratio", 0.5f);
        EXPECT_FLOAT_EQ(kivoRead<float>(readRatio, f.panel, "ratio"), 0.5f);
        kivoWrite<float>(writeScale, f.panel, "scale", 2.25f); // a double cell takes a float
        EXPECT_FLOAT_EQ(kivoRead<float>(readScale, f.panel, "scale"), 2.25f);
        kivoWrite<bool>(writeFlag, f.panel, "flag", true);
        EXPECT_TRUE(kivoRead<bool>(readFlag, f.panel, "flag"));
        // The cache holds the member; a second read takes it from there.
        EXPECT_EQ(readFlag.member, Panel::meta()->findProperty(KString("flag")));
        EXPECT_TRUE(kivoRead<bool>(readFlag, f.panel, "flag"));

        f.setChild(f.panel, f.inner);
        kivoWrite<int32_t>(writeInner, f.panel, "child.count", 7);
        EXPECT_FLOAT_EQ(kivoRead<float>(readInner, f.panel, "child.count"), 7.0f);
        EXPECT_EQ(writeInner.member, nullptr); // dotted names are not cached
        GC::Root<Object> held(f.panel);
        EXPECT_EQ(kivoRead<KString>(readTitle, held, "title"), KString("Hello"));
        // Not an item: an item read gives null.
        EXPECT_EQ(kivoRead<Object*>(readChild, f.panel, "child"), nullptr);
    });
    EXPECT_EQ(quiet, "");
}

// Each misuse prints its line and leaves things as they were.
TEST(NativeBridge, MisusePrintsOneLineAndGivesTheNeutralResult)
{
    PanelFixture f;
    struct Case {
        std::function<void()> run;
        const char* line;
    };
    CallSiteCache c[16];
    int32_t fixedBefore = 0;
    const Case cases[] = {
        {[&] { EXPECT_FALSE(kivoRead<bool>(c[0], nullptr, "flag")); }, "Unknown:0: kivoRead(): null object\n"},
        {[&] { kivoWrite<int32_t>(c[1], nullptr, "count", 1); }, "Unknown:0: kivoWrite(): null object\n"},
        {[&] { kivoCall(c[2], nullptr, "poke"); }, "Unknown:0: kivoCall(): null object\n"},
        {[&] { EXPECT_EQ(kivoCallRV<Object*>(c[3], nullptr, "poke"), nullptr); },
            "Unknown:0: kivoCallRV(): null object\n"},
        {[&] {
             Receiver r;
             EXPECT_EQ(kivoConnect(c[4], nullptr, "fired", &r, &Receiver::onChange), nullptr);
         },
            "Unknown:0: kivoConnect(): null object\n"},
        {[&] {
             Receiver r;
             EXPECT_EQ(kivoConnectWithObject(c[5], nullptr, "fired", &r, &Receiver::withObject), nullptr);
         },
            "Unknown:0: kivoConnectWithObject(): null object\n"},
        {[&] { EXPECT_EQ(kivoRead<KString>(c[6], f.panel, "missing"), KString()); },
            "Unknown:0: kivoRead(): property 'missing' not found\n"},
        {[&] { EXPECT_EQ(kivoRead<KString>(c[7], f.panel, "count"), KString()); },
            "Unknown:0: kivoRead(): property 'count' of incompatible type\n"},
        {[&] { kivoWrite<KString>(c[8], f.panel, "count", KString("12")); },
            "Unknown:0: kivoWrite(): property 'count' of incompatible type\n"},
        {[&] { kivoWrite<int32_t>(c[9], f.panel, "fixed", 5); },
            "Unknown:0: kivoWrite(): property 'fixed' is readonly\n"},
        {[&] { kivoWrite<bool>(c[10], f.panel, "gone", true); }, "Unknown:0: kivoWrite(): property 'gone' not found\n"},
        {[&] { EXPECT_FALSE(kivoRead<bool>(c[11], f.panel, "child.flag")); }, // child is null
            "Unknown:0: kivoRead(): null object\n"},
        {[&] { EXPECT_FLOAT_EQ(kivoRead<float>(c[12], f.panel, "count.value"), 0.0f); },
            "Unknown:0: kivoRead(): property 'count.value' of incompatible type\n"},
        {[&] { kivoCall(c[13], f.panel, "vanish"); }, "Unknown:0: kivoCall(): method 'Panel.vanish' not found\n"},
        {[&] { EXPECT_EQ(kivoCallRV<Object*>(c[14], f.panel, "title"), nullptr); },
            "Unknown:0: kivoCall(): method 'Panel.title' not found\n"},
        {[&] {
             Receiver r;
             EXPECT_EQ(kivoConnect(c[15], f.panel, "nowhere", &r, &Receiver::onChange), nullptr);
         },
            "Unknown:0: kivoConnect(): property 'nowhere' not found\n"},
    };
    HandleOps::dispatch(HandleOps::Read, f.panel,
        reinterpret_cast<const MemberReference*>(Panel::meta()->findProperty(KString("fixed"))), &fixedBefore);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        EXPECT_EQ(capturedError(k.run), k.line);
    }
    int32_t count = -1, fixed = -1;
    HandleOps::dispatch(HandleOps::Read, f.panel,
        reinterpret_cast<const MemberReference*>(Panel::meta()->findProperty(KString("count"))), &count);
    HandleOps::dispatch(HandleOps::Read, f.panel,
        reinterpret_cast<const MemberReference*>(Panel::meta()->findProperty(KString("fixed"))), &fixed);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(fixed, fixedBefore);
    EXPECT_EQ(f.panel->pokes, 0);

    // A method is not connectable.
    Receiver r;
    CallSiteCache connectMethod;
    EXPECT_EQ(capturedError(
                  [&] { EXPECT_EQ(kivoConnect(connectMethod, f.panel, "poke", &r, &Receiver::onChange), nullptr); }),
        "Unknown:0: kivoConnect(): property 'poke' is not connectable\n");
}

// Calls, with and without a result, and connections to an event (with its
// arguments and result) and to a property change; the connections end with
// the script object's context.
TEST(NativeBridge, CallsAndConnections)
{
    Receiver r;
    {
        PanelFixture f;
        static CallSiteCache call, callRV, onFired, onChange, handles, withObject;
        kivoCall(call, f.panel, "poke");
        kivoCall(call, f.panel, "poke");
        EXPECT_EQ(f.panel->pokes, 2);
        EXPECT_EQ(kivoCallRV<Object*>(callRV, f.panel, "poke"), nullptr); // not an item
        f.panel->flags |= Object::IsItem;
        EXPECT_EQ(kivoCallRV<Object*>(callRV, f.panel, "poke"), f.panel);
        f.panel->flags &= ~Object::IsItem;

        ASSERT_NE(kivoConnect(onFired, f.panel, "fired", &r, &Receiver::onFired, 9), nullptr);
        ASSERT_NE(kivoConnect(handles, f.panel, "fired", &r, &Receiver::handles), nullptr);
        ASSERT_NE(kivoConnectWithObject(withObject, f.panel, "fired", &r, &Receiver::withObject), nullptr);
        ConnectionImpl* change = kivoConnect(onChange, f.panel, "count", &r, &Receiver::onChange);
        ASSERT_NE(change, nullptr);

        uint64_t arguments[2] = {5, 1};
        uint64_t result = 0;
        JSContext emission(f.runtime);
        emission.arguments = arguments;
        emission.argumentCount = 2;
        emission.result = &result;
        HandleOps::dispatch(HandleOps::Call, f.panel,
            reinterpret_cast<const MemberReference*>(Panel::meta()->findProperty(KString("fired"))), &emission);
        std::sort(r.heard.begin(), r.heard.end());
        EXPECT_EQ(r.heard, (std::vector<int>{-5, 1}));
        EXPECT_EQ(result, 1u); // handles(5)

        static CallSiteCache writeCount;
        kivoWrite<int32_t>(writeCount, f.panel, "count", 3);
        kivoWrite<int32_t>(writeCount, f.panel, "count", 3); // no change
        kivoWrite<int32_t>(writeCount, f.panel, "count", 4);
        EXPECT_EQ(r.changes, 2);
        change->disconnect();
        kivoWrite<int32_t>(writeCount, f.panel, "count", 5);
        EXPECT_EQ(r.changes, 2);
    }
    // The panel's context is gone and its connections with it.
    EXPECT_EQ(r.changes, 2);
}

namespace {

// A connection that counts its calls and its deletion.
struct Probe final : ConnectionImpl {
    int* calls;
    int* deleted;
    Probe(int* calls, int* deleted) : calls(calls), deleted(deleted) { }
    ~Probe() override { ++*deleted; }
    void invoke(JSContext*) override { ++*calls; }
};

ConnectionImpl* probe(Object* target, int* calls, int* deleted)
{
    static CallSiteCache cache;
    const MetaObject::PropertyData* member = kivoFindConnectable(cache, target, "fired", "kivoConnect");
    return member ? attachConnection(new Probe(calls, deleted), target, member) : nullptr;
}

void fire(Panel* panel)
{
    JSContext emission(Ruda::VM::Runtime::instance());
    HandleOps::dispatch(HandleOps::Call, panel,
        reinterpret_cast<const MemberReference*>(Panel::meta()->findProperty(KString("fired"))), &emission);
}

struct Listener : DelegateReceiver {
    int heard = 0;
    void hear() { ++heard; }
};

} // namespace

// Holders own one reference each and disconnect before they let go: a clear
// deletes a connection held once; one whose target's context went first is
// only released, never touched through the dead target.
TEST(NativeConnections, HoldersCountAndDisconnect)
{
    int calls = 0, deleted = 0;
    {
        PanelFixture f;
        ConnectionList list;
        ConnectionImpl* held = probe(f.panel, &calls, &deleted);
        ASSERT_NE(held, nullptr);
        list.add(held);
        list.add(static_cast<ConnectionImpl*>(nullptr));
        EXPECT_EQ(list.size(), 1u);
        EXPECT_EQ(held->referenceCount(), 2);
        fire(f.panel);
        EXPECT_EQ(calls, 1);
        list.clear();
        EXPECT_EQ(deleted, 1);
        fire(f.panel);
        EXPECT_EQ(calls, 1);
        list.clear(); // empty: nothing
    }

    calls = deleted = 0;
    ConnectionList outliving;
    ConnectionRef slot;
    {
        PanelFixture f;
        outliving.add(probe(f.panel, &calls, &deleted));
        slot = probe(f.panel, &calls, &deleted);
        fire(f.panel);
        EXPECT_EQ(calls, 2);
    }
    // The panel's context is gone: the registrations were dropped, the
    // holders' references remain.
    EXPECT_EQ(deleted, 0);
    ASSERT_NE(slot.connection(), nullptr);
    EXPECT_EQ(slot.connection()->target(), nullptr);
    EXPECT_EQ(slot.connection()->referenceCount(), 1);
    outliving.clear();
    slot.release();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(slot.isEmpty());
    slot.release();
}

// Reassigning a slot disconnects the old connection before holding the new
// one, and keeps the holder's bit; a delegate connection and a script one in
// the same list both end with one clear.
TEST(NativeConnections, SlotsAndMixedLists)
{
    PanelFixture f;
    int firstCalls = 0, firstDeleted = 0, secondCalls = 0, secondDeleted = 0;
    ConnectionRef slot;
    slot.setHolderBit(true);
    slot = probe(f.panel, &firstCalls, &firstDeleted);
    ConnectionImpl* second = probe(f.panel, &secondCalls, &secondDeleted);
    slot = second;
    EXPECT_EQ(firstDeleted, 1);
    EXPECT_TRUE(slot.holderBit());
    EXPECT_EQ(slot.connection(), second);
    fire(f.panel);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
    slot = second; // the same connection: kept
    EXPECT_EQ(second->referenceCount(), 2);

    delegate<void()> changed;
    Listener listener;
    ConnectionList list;
    {
        const DelegateReceiver::Handle handle = changed.connect(&listener, &Listener::hear);
        list.add(handle);
        slot = handle.connection();
    }
    EXPECT_EQ(secondDeleted, 1);
    EXPECT_NE(slot.delegateConnection(), nullptr);
    int calls = 0, deleted = 0;
    list.add(probe(f.panel, &calls, &deleted));
    changed();
    fire(f.panel);
    EXPECT_EQ(listener.heard, 1);
    EXPECT_EQ(calls, 1);
    list.clear();
    changed();
    fire(f.panel);
    EXPECT_EQ(listener.heard, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(deleted, 1);
    slot.release();
    EXPECT_TRUE(slot.holderBit());
}
