/*
 * Pins the table of type descriptors by numeric id, so renumbering or reordering its records shows
 * up here. Names are resolved to ids and back, with 0 as the answer for a failed look-up. Cell
 * dispatchers are then checked as one gapless run of indexes across the table. The last test reads
 * frame sizes and operator indexes, which it does only after the runtime instance exists.
 */
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Ruda::VM::TypeDescriptor;

TEST(ValueTypeTable, NamesAndLookUp)
{
    EXPECT_EQ(TypeDescriptor::findByName(KString("Float")), 5u);
    // 0 is also the id of the first record, so a result of 0 cannot tell "undefined" from a name
    // that was not found.
    for (const char* unnamed : {"undefined", "Object", "Array", "Dictionary", "closure", "DebuggerVariant", "Date"})
        EXPECT_EQ(TypeDescriptor::findByName(KString(unnamed)), 0u) << unnamed;
    EXPECT_EQ(TypeDescriptor::findByName(KString("Task")), 11u);
    // A UTF-16 text finds what the 8-bit one does; an empty name, a name
    // differing only after its first unit, or one of another first unit
    // of the same bucket finds nothing.
    EXPECT_EQ(TypeDescriptor::findByName(KString::fromUtf16(u"Task")), 11u);
    // The extra unit 0x0100 has a zero low byte: cut to 8 bits it would end the text early and
    // wrongly match "Float".
    EXPECT_EQ(TypeDescriptor::findByName(KString::fromUtf16(u"Float\u0100")), 0u);
    // 'T' is 0x54 and 'D' is 0x44, so "Dask" differs from "Task" only above the low four bits of
    // its first unit.
    for (const char* other : {"", "Tasks", "Tusk", "Dask"})
        EXPECT_EQ(TypeDescriptor::findByName(KString(other)), 0u) << other;
    EXPECT_EQ(TypeDescriptor::findByName(KString("DateTime.Date")), 17u);
    EXPECT_EQ(TypeDescriptor::nestedTypes(16), (std::vector<uint32_t>{17, 18}));
    EXPECT_EQ(TypeDescriptor::nestedTypes(20), (std::vector<uint32_t>{21, 22}));
    for (uint32_t id = 0; id < TypeDescriptor::Count; ++id) {
        const TypeDescriptor& d = TypeDescriptor::at(id);
        EXPECT_EQ(d.id, id);
        // The length sits above two low bits that stay clear: "Float" has 5 characters, so its
        // word is 20.
        EXPECT_EQ(d.name.lengthWord >> 2, std::strlen(d.name.text));
        EXPECT_EQ(d.name.lengthWord & 3, 0u);
        if (id != 16 && id != 20) {
            EXPECT_TRUE(TypeDescriptor::nestedTypes(id).empty()) << id;
        }
    }
    // -1 marks a type that cannot be a dictionary key; other results are positions in the key
    // list, not ids, as 29 giving 13 shows.
    EXPECT_EQ(TypeDescriptor::keyIndex(15), -1);
    EXPECT_EQ(TypeDescriptor::keyIndex(19), -1);
    EXPECT_EQ(TypeDescriptor::keyIndex(30), -1);
    EXPECT_EQ(TypeDescriptor::keyIndex(29), 13);
    EXPECT_EQ(TypeDescriptor::keyIndex(23), 11);
}

TEST(ValueTypeTable, FourConsecutiveDispatchersPerStorableType)
{
    // 0 means no storable type has been seen yet, so the first one has no predecessor to be
    // compared with.
    uint32_t previous = 0;
    int storable = 0;
    for (uint32_t id = 0; id < TypeDescriptor::Count; ++id) {
        const TypeDescriptor& d = TypeDescriptor::at(id);
        const bool special = id == 0 || id == 9 || id == 12 || id == 39;
        EXPECT_EQ(d.accessible, special ? 0 : 1) << id;
        if (special) {
            EXPECT_EQ(d.cellSize, 0u);
            EXPECT_EQ(d.fullCellOps, 0u);
            EXPECT_EQ(d.listCellOps, 0u);
            continue;
        }
        ++storable;
        // With a full index of 10 the others are 11, 12 and 13, and the next storable type starts
        // at 14, even when a special id lies between.
        EXPECT_EQ(d.itemCellOps, d.fullCellOps + 1) << id;
        EXPECT_EQ(d.compactCellOps, d.fullCellOps + 2) << id;
        EXPECT_EQ(d.listCellOps, d.fullCellOps + 3) << id;
        if (previous) {
            EXPECT_EQ(d.fullCellOps, previous + 4) << id;
        }
        previous = d.fullCellOps;
        EXPECT_NE(HandleOps::dispatcher(d.fullCellOps), nullptr);
    }
    // With the four special ids this makes 49 records.
    EXPECT_EQ(storable, 45);
    // The built-in dispatchers come first.
    EXPECT_GE(TypeDescriptor::at(1).fullCellOps, 10u);
    EXPECT_EQ(TypeDescriptor::at(1).cellSize, 24u);
    EXPECT_EQ(TypeDescriptor::at(1).compactCellSize, 4u);
    EXPECT_EQ(TypeDescriptor::at(16).cellSize, 48u);
    EXPECT_NE(TypeDescriptor::at(7).fullCellOps, TypeDescriptor::at(6).fullCellOps);
}

TEST(ValueTypeTable, SetUpByTheRuntime)
{
    // Must come first: creating the instance runs the set-up that the checks below rely on.
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    EXPECT_EQ(Ruda::VM::Runtime::instance(), runtime);
    EXPECT_NE(runtime->pool.current(), nullptr);
    EXPECT_TRUE(TypeDescriptor::isSetUp());
    EXPECT_EQ(TypeDescriptor::at(0).newOp[0], 0u);
    EXPECT_EQ(TypeDescriptor::at(0).assignOp[0], 31u);
    for (uint32_t id : {9u, 39u}) {
        const TypeDescriptor& d = TypeDescriptor::at(id);
        EXPECT_EQ(d.setUp, nullptr);
        EXPECT_EQ(d.frameSize, 0u);
        EXPECT_EQ(d.arrayFrameSize, 0u);
        EXPECT_EQ(d.assignOp[0], TypeDescriptor::NoOperator);
        EXPECT_EQ(d.equalOp, TypeDescriptor::NoOperator);
    }
    // Id 12 has room in a frame although it has no property cells, unlike 9 and 39, which have
    // neither.
    EXPECT_EQ(TypeDescriptor::at(12).frameSize, 32u);
    EXPECT_EQ(TypeDescriptor::at(12).accessible, 0);
    EXPECT_EQ(TypeDescriptor::at(2).assignOp[0], 31u);
    EXPECT_EQ(TypeDescriptor::at(2).newOp[0], TypeDescriptor::NoOperator);
    EXPECT_EQ(TypeDescriptor::at(5).equalOp, 40u);
    EXPECT_EQ(TypeDescriptor::at(8).equalOp, 42u);
    EXPECT_EQ(TypeDescriptor::at(8).markOp, 0u);
    EXPECT_EQ(TypeDescriptor::at(40).frameSize, 104u);
    EXPECT_EQ(TypeDescriptor::at(13).arrayFrameSize, 8u);
}

} // namespace
