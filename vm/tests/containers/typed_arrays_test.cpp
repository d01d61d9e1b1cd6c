/*
 * Runs one typed test over a list of element types and then probes index edges on the int array.
 * Sample<T> supplies two values and three flags for a type, and the test body reads the flags to
 * choose the equality, order and JSON results it expects. Arrays are modified through the
 * reference that holds them, because a write may have to point that reference at a new array. The
 * tests therefore compare pointers and reference counts before and after a write. The empty array
 * of an element type is shared, so its count is measured against a baseline taken in the test, not
 * a fixed number.
 */
#include "vm/containers/container_ops.h"
#include "vm/containers/container_types.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using namespace Ruda::VM;

// Two values of each element type (each made once, so identity-compared
// types compare equal to themselves), the first ordered before the second
// where the type has a natural order; selfEqual is false for the types
// whose equality never holds (continuations, HTTP responses).
template <class T>
struct Sample {
    // The primary template serves listed types that have no KIVO_SAMPLE line: KeysEvent,
    // InputKeyboardEvent, NavigateEvent and FontInfo. A type can use it only if it can be
    // brace-initialised from a std::shared_ptr<int>; another type needs its own specialisation.
    static T first()
    {
        static const T value{std::make_shared<int>(1)};
        return value;
    }
    static T second()
    {
        static const T value{std::make_shared<int>(2)};
        return value;
    }
    // With these defaults the test expects copies of a value to compare equal, sort to keep the
    // insertion order, and toJson to give an empty array.
    static constexpr bool selfEqual = true;
    static constexpr bool ordered = false;
    static constexpr bool json = false;
};

// Specialises Sample for one type. A value with commas inside braces must be wrapped in
// parentheses, or the preprocessor splits it into several arguments. The const stands after Type
// so that Object* gives a constant pointer, not a pointer to a constant object. A specialisation
// has to appear before the typed suite first uses Sample for that type.
#define KIVO_SAMPLE(Type, a, b, isOrdered, hasJson, equalsItself)                                                      \
    template <>                                                                                                        \
    struct Sample<Type> {                                                                                              \
        static Type first()                                                                                            \
        {                                                                                                              \
            static Type const value = a;                                                                               \
            return value;                                                                                              \
        }                                                                                                              \
        static Type second()                                                                                           \
        {                                                                                                              \
            static Type const value = b;                                                                               \
            return value;                                                                                              \
        }                                                                                                              \
        static constexpr bool selfEqual = equalsItself;                                                                \
        static constexpr bool ordered = isOrdered;                                                                     \
        static constexpr bool json = hasJson;                                                                          \
    };

// Only the addresses matter. Both bytes belong to one array, so the first address orders before
// the second, as the Object* sample's ordered flag requires.
char g_objects[2];
// Starts from the shared empty array; append receives the reference itself, so it can point the
// local at a new array and leave the shared one empty.
ArrayVoid arrayOf(int32_t value)
{
    ArrayVoid array = ArrayInterfaceT<int32_t>::emptyReference();
    array->append(array, &value);
    return array;
}
DictionaryVoid dictionaryOf(int32_t key)
{
    DictionaryVoid dictionary =
        DictionaryVoid::adopt(DictionaryConcrete<int32_t, int32_t>::emptyInstance()->sharedEmpty());
    // Keys and values are passed as 64-bit cells. Going through uint32_t keeps the upper half
    // zero: key -1 would become 0xFFFFFFFF, not sixty-four set bits.
    uint64_t k = uint32_t(key), v = 7;
    dictionary.set(&k, &v);
    return dictionary;
}

KIVO_SAMPLE(
    Object*, reinterpret_cast<Object*>(&g_objects[0]), reinterpret_cast<Object*>(&g_objects[1]), true, false, true)
KIVO_SAMPLE(DebuggerVariant, DebuggerVariant(1), DebuggerVariant(2), false, false, true)
KIVO_SAMPLE(bool, false, true, true, true, true)
KIVO_SAMPLE(int32_t, -4, 9, true, true, true)
KIVO_SAMPLE(uint32_t, 3u, 0xFFFFFFF0u, true, true, true)
KIVO_SAMPLE(float, -1.5f, 2.25f, true, true, true)
KIVO_SAMPLE(double, -0.5, 1e300, true, true, true)
KIVO_SAMPLE(KString, KString("apple"), KString("banana"), true, true, true)
KIVO_SAMPLE(
    FunctionObject, (FunctionObject{nullptr, nullptr, 16}), (FunctionObject{nullptr, nullptr, 32}), false, false, true)
KIVO_SAMPLE(Ruda::TaskVoid, Ruda::TaskVoid(), Ruda::TaskVoid::completed(), false, false, true)
const uint8_t g_resumePositions[2] = {};
// The two values differ only in the position pointer. The final false makes the test expect arrays
// holding the same continuations to compare unequal.
KIVO_SAMPLE(ContinuationObject, ContinuationObject(nullptr, nullptr, nullptr, &g_resumePositions[0]),
    ContinuationObject(nullptr, nullptr, nullptr, &g_resumePositions[1]), false, false, false)
KIVO_SAMPLE(ArrayVoid, arrayOf(1), arrayOf(2), false, true, true)
KIVO_SAMPLE(DictionaryVoid, dictionaryOf(1), dictionaryOf(2), false, false, true)
KIVO_SAMPLE(KDateTime, KDateTime(2020, 1, 1), KDateTime(2021, 6, 1), true, false, true)
KIVO_SAMPLE(KDateTime::Date, KDateTime::Date(2020, 1, 1), KDateTime::Date(2021, 6, 1), true, false, true)
KIVO_SAMPLE(
    KDateTime::TimeZone, KDateTime::TimeZone::utc(), KDateTime::TimeZone(KString("Europe/Paris")), false, false, true)
KIVO_SAMPLE(EventConnection, EventConnection::withOwnList(), EventConnection::withOwnList(), false, false, true)
KIVO_SAMPLE(ForEachExpression, ForEachExpression::range(1, 2), ForEachExpression::range(3, 4), false, false, true)
KIVO_SAMPLE(Ruda::Range, (Ruda::Range{1, 2}), (Ruda::Range{3, 9}), false, false, true)
KIVO_SAMPLE(JsonValue, JsonValue(1), JsonValue(KString("two")), false, true, true)
KIVO_SAMPLE(Color, Color(0x11223344u), Color(0x55667788u), false, false, true)
KIVO_SAMPLE(_Vector2<float>, (_Vector2<float>{1, 5}), (_Vector2<float>{2, 0}), true, false, true)
KIVO_SAMPLE(KRect, KRect(0, 0, 1, 1), KRect(1, 2, 3, 4), false, false, true)
KIVO_SAMPLE(HttpRequest, HttpRequest(KString("http://a.example/")), HttpRequest(KString("http://b.example/")), false,
    false, true)
KIVO_SAMPLE(HttpResponse, HttpResponse(), HttpResponse(), false, false, false)
KIVO_SAMPLE(OpaqueId, OpaqueId(5), OpaqueId(6), false, false, true)
KIVO_SAMPLE(FocusEvent, (FocusEvent{FocusEvent::FocusIn, reinterpret_cast<Object*>(&g_objects[0]), nullptr}),
    (FocusEvent{FocusEvent::FocusOut, nullptr, reinterpret_cast<Object*>(&g_objects[1])}), false, false, true)
KIVO_SAMPLE(TouchGestureEvent, TouchGestureEvent{std::make_shared<TouchGestureEvent::Record>()},
    (TouchGestureEvent{
        std::make_shared<TouchGestureEvent::Record>(TouchGestureEvent::Record{1, 2, {3, 4}, {1, 1}, {0, 0}})}),
    false, false, true)
KIVO_SAMPLE(MultiTouchGestureEvent, MultiTouchGestureEvent{std::make_shared<MultiTouchPayload>()},
    MultiTouchGestureEvent{std::make_shared<MultiTouchPayload>()}, false, false, true)
KIVO_SAMPLE(MultiTouchGesturePoint, (MultiTouchGesturePoint{std::make_shared<MultiTouchPayload>(), 0}),
    (MultiTouchGesturePoint{std::make_shared<MultiTouchPayload>(), 1}), false, false, true)
KIVO_SAMPLE(WheelGestureEvent, WheelGestureEvent{std::make_shared<WheelGestureEvent::Record>()},
    (WheelGestureEvent{
        std::make_shared<WheelGestureEvent::Record>(WheelGestureEvent::Record{2, 1, {3, 4}, {0, 1}, 1.1})}),
    false, false, true)
KIVO_SAMPLE(PanGestureEvent, (PanGestureEvent{PanGestureEvent::Start, {}, {}, {}}),
    (PanGestureEvent{PanGestureEvent::Pan, {1, 2}, {3, 4}, {0.5f, 0}}), false, false, true)
ScrollEvent scrollEventWithId(uint64_t id)
{
    // Both the id and the vertical offset come from the argument, so id 5 gives offset {0, 5} and
    // the two samples differ in both fields.
    ScrollEvent event;
    event.setId(OpaqueId(id));
    event.setOffset({0, float(id)});
    return event;
}
KIVO_SAMPLE(ScrollEvent, scrollEventWithId(5), scrollEventWithId(6), false, false, true)
KIVO_SAMPLE(
    ScrollToEvent, (ScrollToEvent{{1, 2}, {0, 0}, {3, 4}}), (ScrollToEvent{{5, 6}, {0, 0}, {3, 4}}), false, false, true)
MapViewFindPlaceResponse responseWith(const char* name)
{
    // Responses built from different names differ only inside this nested one-element array.
    Array<MapViewPlace> places = ArrayInterfaceT<MapViewPlace>::emptyReference();
    places.append(MapViewPlace{KString(name), KString(), 1, 2});
    return MapViewFindPlaceResponse{places};
}
KIVO_SAMPLE(MapViewPlace, (MapViewPlace{KString("a"), KString(), 1, 2}), (MapViewPlace{KString("b"), KString(), 1, 2}),
    false, false, true)
KIVO_SAMPLE(MapViewFindPlaceResponse, responseWith("a"), responseWith("b"), false, false, true)
KIVO_SAMPLE(MediaTimeRange, (MediaTimeRange{0, 2}), (MediaTimeRange{1.5f, 2}), false, false, true)
KIVO_SAMPLE(Regex, Regex(KString("a+")), Regex(KString("b+")), false, false, true)
KIVO_SAMPLE(RegexMatch, RegexMatch(), RegexMatch(), false, false, true)
KIVO_SAMPLE(RegexMatch::Group, RegexMatch::Group(), RegexMatch::Group(), false, false, true)
KIVO_SAMPLE(CanvasPainter, CanvasPainter{std::make_shared<CanvasPainterData>()},
    CanvasPainter{std::make_shared<CanvasPainterData>()}, false, false, true)
#undef KIVO_SAMPLE

// The 45 element types that have typed arrays and shared empty containers.
using ElementTypes = testing::Types<Object*, DebuggerVariant, bool, int32_t, uint32_t, float, double, KString,
    FunctionObject, Ruda::TaskVoid, ContinuationObject, ArrayVoid, DictionaryVoid, KDateTime, KDateTime::Date,
    KDateTime::TimeZone, Ruda::Range, ForEachExpression, TouchGestureEvent, MultiTouchGestureEvent,
    MultiTouchGesturePoint, EventConnection, KeysEvent, InputKeyboardEvent, MapViewPlace, MapViewFindPlaceResponse,
    JsonValue, WheelGestureEvent, PanGestureEvent, ScrollEvent, ScrollToEvent, NavigateEvent, FocusEvent, Color,
    CanvasPainter, _Vector2<float>, KRect, HttpRequest, HttpResponse, FontInfo, OpaqueId, Regex, RegexMatch,
    RegexMatch::Group, MediaTimeRange>;

template <class T>
class TypedArrays : public testing::Test {
protected:
    // Runs once per element type before its test body, which reads the type descriptors and the
    // operator table.
    static void SetUpTestSuite() { Runtime::instance(); }

    static ArrayVoid fresh() { return ArrayInterfaceT<T>::emptyReference(); }
    // The array is passed twice in effect: once to select the implementation, once as the
    // reference that implementation may replace. The value travels as an untyped pointer, so it
    // must really point to a T.
    static void append(ArrayVoid& array, const T& value) { array->append(array, &value); }
    // T must be default constructible, because at() writes the element into an existing object.
    // That pointer is untyped too, so the array has to hold elements of type T.
    static T element(ArrayVoid& array, int32_t index)
    {
        T out{};
        array->at(&out, index);
        return out;
    }
};
TYPED_TEST_SUITE(TypedArrays, ElementTypes);

TYPED_TEST(TypedArrays, CopyOnWriteSharedEmptyEqualityOrderAndJson)
{
    using T = TypeParam;
    using S = Sample<T>;
    ArrayInterfaceT<T>* empty = ArrayInterfaceT<T>::emptyInstance();
    // Other references to the shared empty array may already exist, so later checks use
    // differences from this count.
    const int32_t emptyCount = empty->refCount();

    // The first append through a reference to the shared empty array copies;
    // later appends through the only reference do not.
    ArrayVoid a = this->fresh();
    EXPECT_EQ(a.get(), empty);
    EXPECT_EQ(empty->refCount(), emptyCount + 1);
    // This write has to detach a from the shared array: a gets its own array, and the shared count
    // falls back to the baseline.
    this->append(a, S::first());
    ArrayInterface* own = a.get();
    EXPECT_NE(own, empty);
    EXPECT_EQ(empty->refCount(), emptyCount);
    EXPECT_EQ(empty->count(), 0);
    // Twenty appends on top of the first give 21 elements. The length of a stays 21 from here on,
    // and the sharing, JSON and text checks below depend on it.
    for (int i = 0; i < 20; ++i)
        this->append(a, S::second());
    EXPECT_EQ(a.get(), own);
    EXPECT_EQ(a.count(), 21);

    // A copy shares until one side changes; the other never sees it.
    ArrayVoid b = a;
    EXPECT_EQ(b.get(), own);
    this->append(b, S::first());
    EXPECT_NE(b.get(), own);
    EXPECT_EQ(a.count(), 21);
    EXPECT_EQ(b.count(), 22);
    // A count of one shows that b gave up its reference to the old array when it copied.
    EXPECT_EQ(static_cast<ArrayInterfaceT<T>*>(own)->refCount(), 1);
    b->removeAt(b, 0);
    EXPECT_EQ(a.count(), 21);

    // Equality by contents, and the null array on both sides.
    ArrayVoid c = this->fresh();
    // A null reference equals an empty typed array from either side, yet differs from one with
    // elements.
    ArrayVoid null;
    EXPECT_TRUE(c.equals(null));
    EXPECT_TRUE(null.equals(c));
    EXPECT_FALSE(a.equals(null));
    EXPECT_FALSE(null.equals(a));
    ArrayVoid d = this->fresh();
    for (int32_t i = 0; i < a.count(); ++i)
        this->append(d, this->element(a, i));
    // d was rebuilt element by element, so the two arrays are distinct objects and the result
    // rests on element equality alone.
    EXPECT_EQ(a.equals(d), S::selfEqual);
    EXPECT_EQ(d.equals(a), S::selfEqual);
    // Now 22 elements stand against 21, so the arrays differ even for types whose equality never
    // holds.
    this->append(d, S::first());
    EXPECT_FALSE(d.equals(a));

    // Natural order where the kind has one; otherwise sort changes nothing.
    ArrayVoid s = this->fresh();
    this->append(s, S::second());
    this->append(s, S::first());
    this->append(s, S::second());
    s->sort(s);
    if constexpr (S::selfEqual) {
        // The input is second, first, second. For int that is 9, -4, 9, which sorts to -4, 9, 9;
        // an unordered type such as Color keeps the input order. The last element is second in
        // both cases.
        const T expected[3] = {
            S::ordered ? S::first() : S::second(), S::ordered ? S::second() : S::first(), S::second()};
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(s->elementEquals(i, &expected[i])) << i;
    }
    ArrayVoid r = s->reversed();
    EXPECT_EQ(r.count(), 3);
    if constexpr (S::selfEqual) {
        const T last = this->element(s, 2);
        EXPECT_TRUE(r->elementEquals(0, &last));
    }

    // JSON: one element per element for kinds with a JSON form, else empty.
    const JsonValue json = a->toJson();
    EXPECT_TRUE(json.isArray());
    EXPECT_EQ(json.length(), S::json ? 21 : 0);

    // The printed form gives the element count, not the elements.
    std::ostringstream text;
    text << a;
    EXPECT_EQ(text.str(), "Array(21)");

    // Through the record: an initialised slot refers to the shared empty
    // array, which stays empty after the first write through the slot.
    const uint32_t id = [] {
        uint32_t found = 0;
        // Finds the type id by matching the address of its shared empty array. Should several ids
        // match, the last one wins; zero means none was found and stops the test below.
        for (uint32_t i = 1; i < TypeDescriptor::Count; ++i) {
            // The check for a missing function table must come before emptyInstance() is called
            // through it.
            if (i != 7 && ContainerTables::arrayFunctions(i) &&
                ContainerTables::arrayFunctions(i)->emptyInstance() == ArrayInterfaceT<T>::emptyInstance())
                found = i;
        }
        return found;
    }();
    ASSERT_NE(id, 0u);
    const TypeDescriptor& record = TypeDescriptor::at(id);
    // The operator number indexes the nullary table below, so the marker for no operator must be
    // ruled out first.
    ASSERT_NE(record.initOp[1], TypeDescriptor::NoOperator);
    // A new baseline is needed because c was never written to and still refers to the shared empty
    // array.
    const int32_t before = empty->refCount();
    // Raw zeroed bytes, so no ArrayVoid constructor or destructor runs on its own; the record's
    // init and destroy operators do that work.
    alignas(ArrayVoid) unsigned char storage[sizeof(ArrayVoid)] = {};
    // The operators receive a pointer to this cell, and the cell holds the address of the storage.
    uint64_t cell = reinterpret_cast<uintptr_t>(storage);
    JSContext js(Runtime::instance());
    IntrinsicOperators::nullary()[record.initOp[1]].function(&js, &cell);
    auto* slot = reinterpret_cast<ArrayVoid*>(storage);
    EXPECT_EQ(slot->get(), empty);
    EXPECT_EQ(empty->refCount(), before + 1);
    this->append(*slot, S::first());
    EXPECT_EQ(empty->count(), 0);
    EXPECT_EQ(empty->refCount(), before);
    // Releases the array the append gave the slot; leaving the scope would not, since the buffer
    // is plain bytes.
    IntrinsicOperators::nullary()[record.destroyOp[1]].function(&js, &cell);
}

} // namespace

namespace {

using namespace Ruda::VM;

// Edges of the int array: growth with defaults, negative and out-of-range
// indices change nothing and never copy a shared array, and the modifying
// slots of the null array (a boxed temporary that holds it) do nothing.
TEST(TypedArrayEdges, IndicesOutOfRangeNeverModifyOrCopy)
{
    ArrayVoid a = ArrayVoid::adopt(new ArrayInterfaceT<int32_t>({1, 2}));
    // With a second holder, a write that takes effect has to copy, so an unchanged pointer below
    // proves that the calls did nothing.
    ArrayVoid shared = a;
    const uint64_t seven = 7;
    a->setCell(a, -1, &seven);
    a->insertCell(a, -1, &seven);
    // Index 2 equals the count, which makes it the first index past the end.
    a->removeAt(a, 2);
    a->removeAt(a, -1);
    EXPECT_EQ(a.get(), shared.get());
    // An insertion past the end lands at the end: index 10 on {1, 2} gives {1, 2, 7}. It also
    // detaches a from shared.
    a->insertCell(a, 10, &seven);
    EXPECT_EQ(static_cast<ArrayInterfaceT<int32_t>*>(a.get())->items(), (std::vector<int32_t>{1, 2, 7}));
    // Setting past the end grows the array: with three elements and index 5, positions 3 and 4 are
    // filled with 0 and position 5 takes the 7.
    a->setCell(a, 5, &seven);
    EXPECT_EQ(static_cast<ArrayInterfaceT<int32_t>*>(a.get())->items(), (std::vector<int32_t>{1, 2, 7, 0, 0, 7}));
    EXPECT_EQ(shared.count(), 2);
    ArrayVoid r = a->reversed();
    EXPECT_EQ(static_cast<ArrayInterfaceT<int32_t>*>(r.get())->items(), (std::vector<int32_t>{7, 0, 0, 7, 2, 1}));

    ArrayVoid temporary;
    // The unary plus turns these lambdas into plain function pointers. Each lambda has its own
    // type, and the braced list needs a single one.
    for (auto modify : {+[](ArrayVoid&t, const uint64_t*v) { t->appendCell(t, v); },
             +[](ArrayVoid&t, const uint64_t*v) { t->setCell(t, 0, v); },
             +[](ArrayVoid&t, const uint64_t*v) { t->insertCell(t, 0, v); },
             +[](ArrayVoid&t, const uint64_t*v) { t->prependCell(t, v); },
             +[](ArrayVoid&t, const uint64_t*) {
                 t->sort(t);
                 t->clear(t);
                 t->removeAt(t, 0);
             }}) {
        // The same reference goes through each round, and the null array's count is checked too,
        // since a write must neither replace the reference nor store into that instance.
        modify(temporary, &seven);
        EXPECT_TRUE(temporary.isNull());
        EXPECT_EQ(ArrayInterfaceNull::instance()->count(), 0);
    }
    // Reversing the null array gives null again, while its JSON form is still an array.
    EXPECT_TRUE(ArrayInterfaceNull::instance()->reversed().isNull());
    EXPECT_TRUE(ArrayInterfaceNull::instance()->toJson().isArray());
}

} // namespace
