/*
 * Tests reading a cell's debugger value and the write reporting that goes with it, through the
 * same dispatch calls for raw cells and for a native handle. Each test builds a context whose root
 * object is a Watched, addresses storage inside it by byte offset, writes through one operation
 * and reads back a record holding value, location and binding. Reading a record also switches on
 * reporting for that cell, so the order of reads and writes decides what the shared counter shows.
 */
#include "core/color/color.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/khandle.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"
#include "vm/types/debugger_values.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <new>

namespace {

using Ruda::VM::TypeDescriptor;

struct Watched : Object {
    // Raw storage for four cells of 32 bytes each, aligned to 8 and zeroed, so a cell starts out
    // empty before its first write.
    alignas(8) unsigned char cells[4][32] = {};
    KHandle<int32_t, HandleConfig<>> native;
};

// Lives outside the fixture because the notification lambda captures nothing; SetUp resets it so
// counts don't carry over between tests.
int g_reports = 0;

class CellDebuggerValues : public testing::Test {
protected:
    void SetUp() override
    {
        g_reports = 0;
        HandleNotification::setDebugNotify([](void*) { ++g_reports; });
        // The factory constructs a Watched in place, which is what makes the static_cast of the
        // root object below valid.
        context = Context::createNative(
            nullptr, nullptr, sizeof(Watched), 64, 0, [](void* at) -> Object* { return new (at) Watched; });
        root = GC::Root<Object>(context->rootObject());
        object = static_cast<Watched*>(context->rootObject());
    }
    void TearDown() override
    {
        HandleNotification::setDebugNotify(nullptr);
        // The root must be dropped before collecting, or it would still hold the object; the hook
        // is already cleared, so nothing during collection reaches the counter.
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }

    // Builds a reference from the cell's byte offset within the object and the full-cell
    // operations of the given type; index must be 0 to 3.
    MemberReference cell(int index, uint32_t typeId)
    {
        return {static_cast<uint64_t>(reinterpret_cast<char*>(object->cells[index]) - reinterpret_cast<char*>(object)),
            TypeDescriptor::at(typeId).fullCellOps, 0};
    }
    template <class T>
    void write(const MemberReference& r, T value, uint32_t location)
    {
        uint32_t flags = 0;
        // The arguments point at locals, so they are valid only during the dispatch.
        HandleOps::WriteFullArgs args{&value, nullptr, &flags, nullptr, nullptr, &location};
        HandleOps::dispatch(HandleOps::WriteFull, object, &r, &args);
    }
    // Has a side effect: later writes to the described cell are reported.
    HandleOps::DebuggerValueRecord describe(const MemberReference& r)
    {
        HandleOps::DebuggerValueRecord record;
        HandleOps::dispatch(HandleOps::DebuggerValue, object, &r, &record);
        return record;
    }

    Context* context = nullptr;
    GC::Root<Object> root;
    Watched* object = nullptr;
};

TEST_F(CellDebuggerValues, ValuesOfIntStringObjectAndColour)
{
    const MemberReference number = cell(0, 2), text = cell(1, 6), target = cell(2, 8), colour = cell(3, 23);
    write(number, int32_t(-12), 5);
    write(text, KString("label"), 6);
    write(target, static_cast<Object*>(object), 7);
    write(colour, Color::fromArgb(0x80FF0000u), 8);

    const auto n = describe(number);
    EXPECT_EQ(n.value, DebuggerVariant(-12));
    EXPECT_EQ(n.location, 5u);
    EXPECT_EQ(n.currentEntry, 0u);
    const auto t = describe(text);
    EXPECT_EQ(t.value, DebuggerVariant(KString("label")));
    EXPECT_EQ(t.value.text(), KString("label"));
    const auto o = describe(target);
    EXPECT_EQ(o.value, Ruda::VM::DebuggerValues::ofObject(object));
    EXPECT_EQ(o.value.text(), KString("Object"));
    const auto c = describe(colour);
    EXPECT_EQ(c.value.kind(), uint32_t(DebuggerVariant::Color));
    EXPECT_EQ(c.value.toColor(), Color::fromArgb(0x80FF0000u));
    EXPECT_EQ(c.location, 8u);

    // A null object reads as "null".
    write(target, static_cast<Object*>(nullptr), 9);
    EXPECT_EQ(describe(target).value.text(), KString("null"));
}

TEST_F(CellDebuggerValues, WatchedCellsReportTheirWrites)
{
    const MemberReference number = cell(0, 2);
    write(number, int32_t(1), 5);
    EXPECT_EQ(g_reports, 0);
    describe(number);
    write(number, int32_t(2), 5);
    EXPECT_EQ(g_reports, 1);
    // The same value from another location is reported; from the same one it is not.
    write(number, int32_t(2), 6);
    write(number, int32_t(2), 6);
    EXPECT_EQ(g_reports, 2);
    // A null record turns reporting off again, so the write of 3 leaves the count at 2.
    HandleOps::dispatch(HandleOps::DebuggerValue, object, &number, nullptr);
    write(number, int32_t(3), 6);
    EXPECT_EQ(g_reports, 2);
}

TEST_F(CellDebuggerValues, BindingAndNativeCells)
{
    // The attached binding instance comes with the record.
    const MemberReference number = cell(0, 2);
    write(number, int32_t(4), 3);
    // Cell 3 is unused in this test; its address serves as a recognisable instance pointer.
    void* instance = object->cells[3];
    HandleOps::dispatch(HandleOps::SetBinding, object, &number, instance);
    EXPECT_EQ(describe(number).binding, instance);
    HandleOps::dispatch(HandleOps::SetBinding, object, &number, nullptr);
    EXPECT_EQ(describe(number).binding, nullptr);

    // Native cells answer op 15 too.
    object->native.write(object, 11, 0, nullptr, nullptr, 4);
    const MemberReference native{
        static_cast<uint64_t>(reinterpret_cast<char*>(&object->native) - reinterpret_cast<char*>(object)),
        decltype(object->native)::dispatcherId(), 0};
    const auto record = describe(native);
    EXPECT_EQ(record.value, DebuggerVariant(11));
    EXPECT_EQ(record.location, 4u);
    EXPECT_EQ(record.binding, nullptr);
    EXPECT_TRUE(object->native.state & HandleState::Monitored);
}

} // namespace
