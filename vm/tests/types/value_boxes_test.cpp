#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"
#include "core/json/json_value.h"
#include "core/string/kstring.h"
#include "core/time/kdatetime.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/memory_pool.h"
#include "vm/object/object.h"
#include "vm/object/value_run.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace {

using Ruda::VM::IntrinsicOperators;
using Ruda::VM::JSContext;
using Ruda::VM::Runtime;
using Ruda::VM::TypeDescriptor;

// A value of each boxed type that differs from its default, and how two
// values are compared when the type's own equality does not say "same" for
// two defaults (ids: a zero id equals nothing).
template <class T>
struct Sample;
template <>
struct Sample<KString> {
    static constexpr uint32_t id = 6;
    static KString value() { return KString("a text long enough to live on the heap, not inline"); }
};
template <>
struct Sample<KUrl> {
    static constexpr uint32_t id = 7;
    static KUrl value() { return KUrl(KString("https://example.org/a/path/long/enough/for/the/heap")); }
};
template <>
struct Sample<KDateTime> {
    static constexpr uint32_t id = 16;
    static KDateTime value() { return KDateTime::fromSeconds(1700000000); }
};
template <>
struct Sample<KDateTime::Date> {
    static constexpr uint32_t id = 17;
    static KDateTime::Date value() { return KDateTime::Date(2024, 2, 29); }
};
template <>
struct Sample<KDateTime::TimeZone> {
    static constexpr uint32_t id = 18;
    static KDateTime::TimeZone value() { return KDateTime::TimeZone(KString("Europe/Paris")); }
};
template <>
struct Sample<JsonValue> {
    static constexpr uint32_t id = 19;
    static JsonValue value() { return JsonValue(2.5); }
};
template <>
struct Sample<_Vector2<float>> {
    static constexpr uint32_t id = 24;
    static _Vector2<float> value()
    {
        _Vector2<float> v;
        v.x = 3;
        v.y = -1;
        return v;
    }
};
template <>
struct Sample<KRect> {
    static constexpr uint32_t id = 25;
    static KRect value()
    {
        KRect r;
        r.x0 = -5;
        r.x1 = 3;
        return r;
    }
};
template <>
struct Sample<OpaqueId> {
    static constexpr uint32_t id = 29;
    static OpaqueId value() { return OpaqueId(77); }
};

template <class T>
bool same(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, OpaqueId>)
        return a.value() == b.value();
    else
        return a == b;
}

uint64_t word(const void* address)
{
    return reinterpret_cast<uintptr_t>(address);
}

template <class T>
class ValueBoxes : public testing::Test {
protected:
    void SetUp() override
    {
        runtime = Runtime::instance();
        mark = runtime->pool.mark();
    }
    // Pool boxes made by a test go with the pool's rewind.
    void TearDown() override { runtime->pool.rewindTo(mark); }

    const TypeDescriptor& type() const { return TypeDescriptor::at(Sample<T>::id); }
    void nullary(uint32_t index, uint64_t* out)
    {
        ASSERT_LT(index, IntrinsicOperators::nullaryCount());
        IntrinsicOperators::nullary()[index].function(&js, out);
    }
    uint64_t binary(uint32_t index, const void* a, const void* b)
    {
        EXPECT_LT(index, IntrinsicOperators::binaryCount());
        uint64_t out = ~0ull;
        const uint64_t left = word(a), right = word(b);
        IntrinsicOperators::binary()[index].function(&js, &out, &left, &right);
        return out;
    }

    Runtime* runtime = nullptr;
    JSContext js{Runtime::instance()};
    MemoryPool::Mark mark;
};

using BoxedTypes = testing::Types<KString, KUrl, KDateTime, KDateTime::Date, KDateTime::TimeZone, JsonValue,
    _Vector2<float>, KRect, OpaqueId>;
TYPED_TEST_SUITE(ValueBoxes, BoxedTypes);

// The operations run through the operator tables: a pooled default, a raw
// cell made a default, assigned, compared and destroyed.
TYPED_TEST(ValueBoxes, OperationsThroughTheTables)
{
    using T = TypeParam;
    const TypeDescriptor& d = this->type();
    for (uint32_t index : {d.newOp[0], d.initOp[0], d.destroyOp[0]})
        ASSERT_GE(index, IntrinsicOperators::NullaryIntrinsics);
    ASSERT_GE(d.assignOp[0], IntrinsicOperators::UnaryIntrinsics);
    ASSERT_GE(d.equalOp, IntrinsicOperators::BinaryIntrinsics);
    ASSERT_GE(d.notEqualOp, IntrinsicOperators::BinaryIntrinsics);
    // Arrays of these types are the containers'; their tasks are the typed tasks'.
    ASSERT_NE(d.newOp[1], TypeDescriptor::NoOperator);
    EXPECT_EQ(IntrinsicOperators::nullary()[d.newOp[1]].name.substr(0, 6), "Array<");
    EXPECT_NE(d.newOp[2], TypeDescriptor::NoOperator);
    EXPECT_EQ(d.assignOp[1], 32u);

    // A pooled default is the newest holder of the calling runtime's pool.
    const MemoryPool::Class* before = this->runtime->pool.objects();
    uint64_t pooled = 0;
    this->nullary(d.newOp[0], &pooled);
    ASSERT_NE(pooled, 0u);
    EXPECT_TRUE(same(*reinterpret_cast<T*>(pooled), T()));
    if constexpr (!std::is_base_of_v<MemoryPool::SimplePOD, T>) {
        ASSERT_NE(this->runtime->pool.objects(), before);
        EXPECT_EQ(this->runtime->pool.objects()->next, before);
        EXPECT_EQ(this->runtime->pool.objects()->pool, &this->runtime->pool);
    }

    // A raw cell: garbage, then a default, then the sample by assignment.
    alignas(T) unsigned char storage[sizeof(T)];
    std::memset(storage, 0xAB, sizeof storage);
    uint64_t cell = word(storage);
    this->nullary(d.initOp[0], &cell);
    T* value = std::launder(reinterpret_cast<T*>(storage));
    EXPECT_TRUE(same(*value, T()));

    const T sample = Sample<T>::value();
    const uint64_t from = word(&sample);
    IntrinsicOperators::unary()[d.assignOp[0]].function(&this->js, &cell, &from);
    EXPECT_TRUE(same(*value, sample));

    EXPECT_EQ(this->binary(d.equalOp, value, &sample), 1u);
    EXPECT_EQ(this->binary(d.notEqualOp, value, &sample), 0u);
    EXPECT_EQ(this->binary(d.equalOp, value, reinterpret_cast<T*>(pooled)), 0u);
    EXPECT_EQ(this->binary(d.notEqualOp, value, reinterpret_cast<T*>(pooled)), 1u);

    // The sanitizer build reports the heap text of a cell that is never destroyed.
    this->nullary(d.destroyOp[0], &cell);
}

TEST(ValueBoxesTable, WordKindsHaveNoBoxes)
{
    Runtime::instance();
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 8u, 23u}) {
        const TypeDescriptor& d = TypeDescriptor::at(id);
        if (id == 8) {
            // Objects have a default of their own, no object, named apart
            // from the null of numbers.
            ASSERT_NE(d.newOp[0], TypeDescriptor::NoOperator);
            uint64_t made = ~0ull;
            IntrinsicOperators::nullary()[d.newOp[0]].function(nullptr, &made);
            EXPECT_EQ(made, 0u);
        } else {
            EXPECT_EQ(d.newOp[0], TypeDescriptor::NoOperator) << id;
        }
        EXPECT_EQ(d.initOp[0], TypeDescriptor::NoOperator) << id;
        EXPECT_EQ(d.destroyOp[0], TypeDescriptor::NoOperator) << id;
        EXPECT_EQ(d.assignOp[0], 31u) << id;
    }
    // Color compares the value in the slot, palette reference included.
    const TypeDescriptor& colour = TypeDescriptor::at(23);
    ASSERT_GE(colour.equalOp, IntrinsicOperators::BinaryIntrinsics);
    ASSERT_GE(colour.notEqualOp, IntrinsicOperators::BinaryIntrinsics);
    const struct {
        uint64_t a, b;
        uint64_t equal;
    } colours[] = {{Color::fromArgb(0xFF102030).value(), Color::fromArgb(0xFF102030).value(), 1},
        {Color::fromArgb(0xFF102030).value(), Color::fromArgb(0xFF102031).value(), 0},
        {Color::fromArgb(0xFF102030).value(), Color::fromArgb(0xFF102030).value() | (7ull << 32), 0}};
    JSContext colourJs(Runtime::instance());
    for (const auto& c : colours) {
        uint64_t equal = ~0ull, differ = ~0ull;
        IntrinsicOperators::binary()[colour.equalOp].function(&colourJs, &equal, &c.a, &c.b);
        IntrinsicOperators::binary()[colour.notEqualOp].function(&colourJs, &differ, &c.a, &c.b);
        EXPECT_EQ(equal, c.equal);
        EXPECT_EQ(differ, 1 - c.equal);
    }
    // String keeps its text equality, where a null address is the empty text.
    const TypeDescriptor& text = TypeDescriptor::at(6);
    const KString empty;
    const uint64_t null = 0, address = word(&empty);
    uint64_t out = 0;
    JSContext js(Runtime::instance());
    IntrinsicOperators::binary()[text.equalOp].function(&js, &out, &null, &address);
    EXPECT_EQ(out, 1u);
}

// A pool box is three pointers of header, then the value; boxes go newest first.
TEST(ValueBoxesPool, LayoutAndReverseDestruction)
{
    MemoryPool pool;
    pool.ensureBlock();
    const char* top = pool.current()->top;
    KString* text = pool.make<KString>(KString("a text long enough to live on the heap, not inline"));
    EXPECT_EQ(pool.current()->top - top, 48);
    EXPECT_EQ(reinterpret_cast<const char*>(text) - top, 24);
    EXPECT_EQ(*text, KString("a text long enough to live on the heap, not inline"));

    static std::vector<int>* order;
    std::vector<int> seen;
    order = &seen;
    struct Probe {
        explicit Probe(int n) : n(n) { }
        ~Probe() { order->push_back(n); }
        int n;
    };
    pool.make<Probe>(1);
    pool.make<Probe>(2);
    pool.clear();
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
}

struct Plain : Object { };

Context* plainContext()
{
    return Context::createNative(
        nullptr, nullptr, sizeof(Plain), 0, 0, [](void* at) -> Object* { return new (at) Plain; });
}

// A run of values is one value of its context, and each of its values is
// found as a value of the run's type: at whole strides from its start only,
// not past its end, not in another context and not as another type.
TEST(ValueBoxesContext, RunsOwnEachValue)
{
    Context* context = plainContext();
    Context* other = plainContext();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(other, nullptr);
    const uintptr_t flagBits = context->values & 3;
    KString* texts = ContextValues::newRun<KString>(context, 3);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(context->values & 3, flagBits);
    auto* head = reinterpret_cast<Context::ValueCleanup*>(context->values & ~uintptr_t(3));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->valueAddress(), texts);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(context->ownsValueOf<KString>(&texts[i])) << i;
        EXPECT_TRUE(texts[i].isEmpty()) << i;
    }
    texts[1] = KString("a text of the run that outlives nothing");
    EXPECT_FALSE(context->ownsValueOf<KString>(reinterpret_cast<char*>(&texts[1]) + 8));
    EXPECT_FALSE(context->ownsValueOf<KString>(&texts[3]));
    EXPECT_FALSE(context->ownsValueOf<KUrl>(&texts[0]));
    EXPECT_FALSE(other->ownsValue(&texts[0]));
    EXPECT_TRUE(context->chainOwnsValue(&texts[2]));
    // A single value made after the run is found beside it.
    KString* single = Context::NewValueImpl<KString, false, false>::New(context, KString("single"));
    EXPECT_TRUE(context->ownsValueOf<KString>(single));
    EXPECT_TRUE(context->ownsValueOf<KString>(&texts[0]));

    EXPECT_EQ(ContextValues::newRun<KString>(context, 0), nullptr);
    context->flags |= Context::Dying;
    EXPECT_EQ(ContextValues::newRun<KString>(context, 2), nullptr);
    context->flags &= ~Context::Dying;
    // Freed with the context, the run's text with it (the sanitizer build
    // reports one left behind).
    const uint64_t freed = Context::freeCount();
    GC::requestCollection();
    GC::collect();
    EXPECT_GE(Context::freeCount(), freed + 2);
}

// A context box belongs to its context: linked at the head of its values,
// found by ownsValue, destroyed with it; a dying context takes no new box.
TEST(ValueBoxesContext, OwnedByTheContext)
{
    Context* context = plainContext();
    ASSERT_NE(context, nullptr);
    const uintptr_t flagBits = context->values & 3;
    KString* first =
        Context::NewValueImpl<KString, false, false>::New(context, KString("first boxed text on the heap"));
    KString* second =
        Context::NewValueImpl<KString, false, false>::New(context, KString("second boxed text on the heap"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(context->ownsValue(first));
    EXPECT_TRUE(context->ownsValue(second));
    EXPECT_EQ(context->values & 3, flagBits);
    auto* head = reinterpret_cast<Context::ValueCleanup*>(context->values & ~uintptr_t(3));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->valueAddress(), second);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->valueAddress(), first);

    context->flags |= Context::Dying;
    using TextBox = Context::NewValueImpl<KString, false, false>;
    EXPECT_EQ(TextBox::New(context, KString("late")), nullptr);
    context->flags &= ~Context::Dying;
    // Unrooted, the context goes with the next collection, and its boxes with
    // it (the sanitizer build reports texts left behind).
    const uint64_t freed = Context::freeCount();
    GC::requestCollection();
    GC::collect();
    EXPECT_GT(Context::freeCount(), freed);
}

struct CellHolder : Object {
    alignas(8) unsigned char cell[48] = {};
};

size_t valueCount(const Context* context)
{
    size_t count = 0;
    for (auto* v = reinterpret_cast<Context::ValueCleanup*>(context->values & ~uintptr_t(3)); v; v = v->next)
        ++count;
    return count;
}

// A property cell of a boxed type gets its context box at the first write;
// the second write assigns into that box. The box answers to the type's
// equality operator like any other address of a T.
TEST(ValueBoxesContext, PropertyWrittenTwiceKeepsOneBox)
{
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(CellHolder), 0, 0, [](void* at) -> Object* { return new (at) CellHolder; });
    ASSERT_NE(context, nullptr);
    GC::Root<Object> root(context->rootObject());
    auto* holder = static_cast<CellHolder*>(context->rootObject());
    const TypeDescriptor& d = TypeDescriptor::at(6);
    const MemberReference ref{
        static_cast<uint64_t>(reinterpret_cast<char*>(holder->cell) - reinterpret_cast<char*>(holder)), d.fullCellOps,
        0};
    auto write = [&](const KString& value) {
        uint32_t flags = 0;
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, holder, &ref, &args);
    };
    const size_t before = valueCount(context);
    write(KString("the first text, long enough for the heap"));
    ASSERT_EQ(valueCount(context), before + 1);
    const void* box = reinterpret_cast<Context::ValueCleanup*>(context->values & ~uintptr_t(3))->valueAddress();
    write(KString("the second text, long enough for the heap"));
    EXPECT_EQ(valueCount(context), before + 1);
    EXPECT_EQ(reinterpret_cast<Context::ValueCleanup*>(context->values & ~uintptr_t(3))->valueAddress(), box);
    const KString expected("the second text, long enough for the heap");
    const uint64_t a = word(box), b = word(&expected);
    uint64_t out = 0;
    JSContext js(Runtime::instance());
    IntrinsicOperators::binary()[d.equalOp].function(&js, &out, &a, &b);
    EXPECT_EQ(out, 1u);
    root = nullptr;
    GC::requestCollection();
    GC::collect();
}

} // namespace
