// Member records of native classes: numbers read through any numeric cell,
// type look-up limited to namespaces, signature records, and the write of a
// cell of an image the compiler is still building.

#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

using Ruda::VM::TypeDescriptor;

namespace {

// Each of the five slots is 32 bytes, zeroed and 8-aligned: the value sits at the start and a
// state word is read at byte 24, so a slot must stay larger than its widest value.
struct Cells : Object {
    alignas(8) unsigned char cell[5][32] = {};
};

// Members initialise in declaration order: object comes from context and root from object, so the
// three must keep this order.
struct CellsFixture {
    CellsFixture() { Ruda::VM::Runtime::instance(); }
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Cells), 0, 0, [](void* at) -> Object* { return new (at) Cells; });
    Cells* object = static_cast<Cells*>(context->rootObject());
    GC::Root<Object> root{object};
    ~CellsFixture()
    {
        // The root is cleared first, since a collection run while it is still set would find the
        // object held by this fixture.
        root = nullptr;
        GC::requestCollection();
        GC::collect();
    }
    // Builds a member record by hand for one slot, viewed as the given type. Neither argument is
    // checked here: index must be 0 to 4 and typeId a valid descriptor id.
    MetaObject::PropertyData member(int index, uint32_t typeId) const
    {
        MetaObject::PropertyData data;
        // The offset counts from the start of the object, not of the cell array, so whatever
        // precedes the array is included; member(1, ...) lies 32 bytes after member(0, ...).
        data.offset = static_cast<uint64_t>(
            reinterpret_cast<const char*>(object->cell[index]) - reinterpret_cast<const char*>(object));
        data.handleOps = TypeDescriptor::at(typeId).fullCellOps;
        // The id sits above four zero low bits: id 2 gives 32, id 6 gives 96.
        data.typeWord = typeId * 16;
        data.flags = MetaObject::PropertyData::ValueProperty;
        return data;
    }
    // T is deduced and only the value's address is passed on, so the argument must have exactly
    // the cell's type; hence the explicit int32_t and uint32_t at the calls.
    template <class T>
    void write(const MetaObject::PropertyData& data, T value)
    {
        const uint32_t flags = 0;
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, object, reinterpret_cast<const MemberReference*>(&data), &args);
    }
};

} // namespace

TEST(MemberRecords, ReadNumberConvertsEveryNumericCell)
{
    CellsFixture f;
    const auto b = f.member(0, 1), i = f.member(1, 2), u = f.member(2, 3), x = f.member(3, 4), d = f.member(4, 5);
    f.write(b, true);
    f.write(i, int32_t(-7));
    // Above the int32 range: read as signed, these bits would give -294967296 instead of 4e9.
    f.write(u, uint32_t(4000000000u));
    f.write(x, 2.5f);
    f.write(d, 0.1);
    struct Case {
        const MetaObject::PropertyData* data;
        float expected;
    };
    for (const Case& c : {Case{&b, 1.0f}, Case{&i, -7.0f}, Case{&u, 4e9f}, Case{&x, 2.5f}, Case{&d, 0.1f}}) {
        float out = -1;
        c.data->readNumber(f.object, &out);
        EXPECT_FLOAT_EQ(out, c.expected);
    }
    // A string cell is no number: out stays; a null out is allowed.
    MetaObject::PropertyData text = f.member(0, 6);
    // Slot 0 still holds the true written above, so a read that ignored the record's type could
    // change out from -1.
    float out = -1;
    text.readNumber(f.object, &out);
    EXPECT_EQ(out, -1.0f);
    i.readNumber(f.object, nullptr);
}

TEST(MemberRecords, TypeLookUpWithinNamespaces)
{
    // Static because the registry hands back these very addresses, which must outlive the test
    // body.
    static ComponentType outer, inner;
    static MetaObject* outerMeta = MetaObject::createNative(nullptr, KString::fromLiteral("RecordsOuter"));
    static MetaObject* innerMeta = MetaObject::createNative(nullptr, KString::fromLiteral("RecordsInner"));
    // Keeps a repeated run in the same process from registering the types twice.
    if (!outer.metaObject) {
        outer.name = KString::fromLiteral("RecordsOuter");
        outer.metaObject = outerMeta;
        inner.name = KString::fromLiteral("RecordsInner");
        inner.metaObject = innerMeta;
        ComponentTypeRegistry::instance()->add(&outer);
        ComponentTypeRegistry::instance()->add(&inner, &outer.ownNames);
    }
    EXPECT_EQ(TypeRegistry::infoForMetaObject(outerMeta, {}), &outer);
    // An empty list differs from no list: {} finds outer but not inner, which was added under
    // outer.ownNames, while omitting the argument finds inner too.
    EXPECT_EQ(TypeRegistry::infoForMetaObject(innerMeta, {}), nullptr);
    EXPECT_EQ(TypeRegistry::infoForMetaObject(innerMeta, {&outer.ownNames}), &inner);
    EXPECT_EQ(TypeRegistry::infoForMetaObject(innerMeta), &inner);
}

TEST(MemberRecords, SignatureRecordCountsAndFormals)
{
    const uint64_t name = TypeRegistry::encodeNativeType("gallery");
    MetaObject::MethodData* data = MetaObject::MethodData::createSignature(96, 0, {{name, 96}, {name, 32}});
    // The pointer-typed field carries the type word itself here, so it is compared as an integer
    // and must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data->returnType), 96u);
    EXPECT_EQ(data->requiredCount, 0u);
    EXPECT_EQ(data->parameterCount, 2u);
    EXPECT_EQ(data->parameters()[1].typeWord, 32u);
    EXPECT_EQ(data->parameters()[0].name, name);
    // A required count above the parameters is cut to them.
    MetaObject::MethodData* cut = MetaObject::MethodData::createSignature(0, 5, {{name, 16}});
    EXPECT_EQ(cut->requiredCount, 1u);
    MetaObject::MethodData* plain = MetaObject::MethodData::create(&name);
    EXPECT_EQ(plain->parameterCount, 0u);
    // Compares addresses: the record keeps the pointer it was given, so name has to outlive it.
    EXPECT_EQ(plain->extra, &name);
    for (MetaObject::MethodData* record : {data, cut, plain})
        MetaObject::MethodData::destroy(record);
}

// Op 9 on an image that the compiler is still building (parent word -1)
// only stores a scalar: no notification, the state word unchanged; a wrong
// location still writes nothing.
TEST(MemberRecords, WriteIfLocationOnAnImageBeingBuilt)
{
    struct Counter : CustomProgram {
        int runs = 0;
        void hook(Context*, void*) override { ++runs; }
    };
    CellsFixture f;
    const auto i = f.member(1, 2);
    const auto* reference = reinterpret_cast<const MemberReference*>(&i);
    Counter counter;
    uint64_t word = counter.nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, f.object, reference, &word);
    const uint32_t* state = reinterpret_cast<const uint32_t*>(f.object->cell[1] + 24);
    // Sampled after AddDependent, so any change subscribing makes to the state word is already
    // included.
    const uint32_t before = *state;

    Context* parent = f.context->parent;
    // The real parent is saved above and put back before the notifying write and the fixture's
    // collection, which need a proper context.
    f.context->parent = reinterpret_cast<Context*>(~uintptr_t(0));
    int32_t value = 12;
    // Location 3 does not match this cell, whose location is still 0, so the stored value stays 0.
    HandleOps::WriteIfLocationArgs other{&value, 3};
    HandleOps::dispatch(HandleOps::WriteIfLocation, f.object, reference, &other);
    int32_t stored = 0;
    std::memcpy(&stored, f.object->cell[1], 4);
    EXPECT_EQ(stored, 0);
    HandleOps::WriteIfLocationArgs same{&value, 0};
    HandleOps::dispatch(HandleOps::WriteIfLocation, f.object, reference, &same);
    f.context->parent = parent;
    std::memcpy(&stored, f.object->cell[1], 4);
    EXPECT_EQ(stored, 12);
    EXPECT_EQ(*state, before);
    EXPECT_EQ(counter.runs, 0);

    // On a living context the same write notifies.
    value = 13;
    // same holds the address of value, so this call writes 13 without new arguments. A count of
    // exactly 1 also shows that the earlier write of 12 left no notification behind.
    HandleOps::dispatch(HandleOps::WriteIfLocation, f.object, reference, &same);
    EXPECT_EQ(counter.runs, 1);
}
