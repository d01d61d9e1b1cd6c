#include "vm/containers/container_ops.h"
#include "vm/containers/container_types.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/container_setup.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

using namespace Ruda::VM;

namespace {

using IntInt = DictionaryConcrete<int32_t, int32_t>;

class Dictionaries : public testing::Test {
protected:
    static void SetUpTestSuite() { Runtime::instance(); }
};

// The cell of a key or value: inline kinds by value (floats widened), the
// others by address.
template <class T>
uint64_t cellOf(const T& value)
{
    if constexpr (isInlineCell<T>)
        return inlineWord<T>(value);
    else
        return reinterpret_cast<uintptr_t>(&value);
}

template <class K, class V = int32_t>
DictionaryVoid emptyOf()
{
    return DictionaryVoid::adopt(DictionaryConcrete<K, V>::emptyInstance()->sharedEmpty());
}

template <class K>
void set(DictionaryVoid& d, const K& key, int32_t value)
{
    const uint64_t k = cellOf<K>(key), v = uint32_t(value);
    d.set(&k, &v);
}

template <class K>
bool contains(const DictionaryVoid& d, const K& key)
{
    const uint64_t k = cellOf<K>(key);
    return d.contains(&k);
}

// Keys that must be one entry, two entries, or never found: set each key of
// a case in turn and count the entries.
template <class K>
void expectKeys(const char* what, std::vector<K> keys, int32_t entries, bool found)
{
    DictionaryVoid d = emptyOf<K>();
    for (size_t i = 0; i < keys.size(); ++i)
        set<K>(d, keys[i], int32_t(i));
    EXPECT_EQ(d.count(), entries) << what;
    for (const K& key : keys)
        EXPECT_EQ(contains<K>(d, key), found) << what;
}

} // namespace

TEST_F(Dictionaries, KeyTypesHashAndCompareAsTheirKindsSay)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expectKeys<bool>("bools", {true, false, true}, 2, true);
    expectKeys<int32_t>("int -1 and 1", {-1, 1, -1}, 2, true);
    expectKeys<uint32_t>("uint", {0xFFFFFFFFu, 0u}, 2, true);
    expectKeys<float>("float zeros", {0.0f, -0.0f}, 1, true);
    expectKeys<double>("double zeros", {0.0, -0.0}, 1, true);
    expectKeys<float>("float NaN", {float(nan), float(nan)}, 2, false);
    expectKeys<double>("double NaN", {nan, nan}, 2, false);
    expectKeys<KString>("letter case", {KString("abc"), KString("ABC")}, 2, true);
    const KString wide = KString::fromUtf16(std::u16string_view(u"abc\u20ac")).left(3);
    expectKeys<KString>("8-bit and UTF-16", {KString("abc"), wide}, 1, true);
    expectKeys<KUrl>("urls by text", {KUrl(KString("a/b")), KUrl(KString("a/b")), KUrl(KString("a/c"))}, 2, true);
    char objects[2];
    expectKeys<Object*>("objects by identity",
        {reinterpret_cast<Object*>(&objects[0]), reinterpret_cast<Object*>(&objects[1])}, 2, true);
    expectKeys<KDateTime>("one instant in two zones",
        {KDateTime(2020, 1, 1, 12, 0, 0, KString("UTC")), KDateTime(2020, 1, 1, 13, 0, 0, KString("Europe/Paris"))}, 1,
        true);
    expectKeys<KDateTime::Date>("dates", {KDateTime::Date(2020, 1, 1), KDateTime::Date(2020, 1, 2)}, 2, true);
    expectKeys<KDateTime::TimeZone>(
        "zone without rules is UTC", {KDateTime::TimeZone(), KDateTime::TimeZone::utc()}, 1, true);
    expectKeys<Color>(
        "colour bytes beyond the word", {Color(0x0000000011223344u), Color(0x0000000111223344u)}, 2, true);
    expectKeys<_Vector2<float>>("vector zeros", {_Vector2<float>{0.0f, 1.0f}, _Vector2<float>{-0.0f, 1.0f}}, 1, true);
    expectKeys<_Vector2<float>>("swapped vector", {_Vector2<float>{1.0f, 2.0f}, _Vector2<float>{2.0f, 1.0f}}, 2, true);
    expectKeys<OpaqueId>("id 0", {OpaqueId(0), OpaqueId(0)}, 2, false);
    expectKeys<OpaqueId>("ids", {OpaqueId(3), OpaqueId(3), OpaqueId(4)}, 2, true);

    // A float-keyed dictionary narrows the double in the cell: 0.1 and the
    // nearest float to it are one key.
    DictionaryVoid f = emptyOf<float>();
    const uint64_t tenth = std::bit_cast<uint64_t>(0.1), narrowed = std::bit_cast<uint64_t>(double(0.1f)), one = 1;
    f.set(&tenth, &one);
    EXPECT_TRUE(f.contains(&narrowed));
    EXPECT_TRUE(wide.isUtf16());
}

// keys() and values() pair up entry by entry; empty gives the null array.
TEST_F(Dictionaries, KeysAndValuesPairUp)
{
    DictionaryVoid d = emptyOf<int32_t, KString>();
    EXPECT_TRUE(d.keys().isNull());
    EXPECT_TRUE(d.values().isNull());
    for (int32_t i = 0; i < 50; ++i) {
        const KString text = KString::number(double(i * 3), 'g', 16);
        const uint64_t k = uint32_t(i), v = cellOf(text);
        d.set(&k, &v);
    }
    ArrayVoid keys = d.keys(), values = d.values();
    ASSERT_EQ(keys.count(), 50);
    ASSERT_EQ(values.count(), 50);
    for (int32_t i = 0; i < 50; ++i) {
        int32_t key = 0;
        KString value;
        keys->at(&key, i);
        values->at(&value, i);
        EXPECT_EQ(value, KString::number(double(key * 3), 'g', 16));
    }
}

// Copy-on-write: set and remove through a shared reference copy it (remove
// even of an absent key); clear of an empty shared dictionary keeps it, of a
// shared one gives a new empty one, of an unshared one empties in place.
TEST_F(Dictionaries, SharedUnsharedAndEmptyClear)
{
    DictionaryVoid a = emptyOf<int32_t>();
    set(a, 1, 10);
    DictionaryVoid b = a;
    DictionaryInterface* shared = a.get();
    EXPECT_EQ(shared->refCount(), 2);
    set(b, 2, 20);
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(b.count(), 2);
    EXPECT_EQ(shared->refCount(), 1);

    DictionaryVoid c = a;
    const uint64_t absent = 99;
    EXPECT_FALSE(c.remove(&absent));
    EXPECT_NE(c.get(), a.get());

    DictionaryVoid e = emptyOf<int32_t>(), e2 = e;
    e.clear();
    EXPECT_EQ(e.get(), e2.get());
    DictionaryVoid s = a;
    s.clear();
    EXPECT_NE(s.get(), a.get());
    EXPECT_NE(s.get(), IntInt::emptyInstance());
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(a.count(), 1);
    DictionaryInterface* own = b.get();
    b.clear();
    EXPECT_EQ(b.get(), own);
    EXPECT_EQ(b.count(), 0);
}

// Equality, sameValue and assignment of null follow the reference rules; a
// null reference anywhere reads as an empty dictionary.
TEST_F(Dictionaries, NullReferencesReadAsEmpty)
{
    DictionaryVoid null, empty = emptyOf<int32_t>(), full = emptyOf<int32_t>();
    set(full, 1, 2);
    EXPECT_TRUE(null.sameValue(DictionaryVoid()));
    EXPECT_TRUE(null.sameValue(empty));
    EXPECT_FALSE(empty.sameValue(null));
    EXPECT_FALSE(empty->equals(null));
    EXPECT_TRUE(empty.equals(null));
    EXPECT_FALSE(full.equals(null));

    DictionaryVoid twice = emptyOf<int32_t>();
    set(twice, 2, 3);
    set(twice, 1, 2);
    set(full, 2, 3);
    EXPECT_TRUE(full.equals(twice));
    // Dictionaries of other key or value types are never equal, even empty
    // or with the same bytes.
    DictionaryVoid otherKeys = emptyOf<double>(), otherValues = emptyOf<int32_t, double>();
    EXPECT_FALSE(empty->equals(otherKeys));
    EXPECT_FALSE(empty->equals(otherValues));
    EXPECT_FALSE(otherValues->equals(empty));

    DictionaryVoid target = full;
    target = null;
    EXPECT_EQ(target.get(), IntInt::emptyInstance());
    std::ostringstream text;
    text << full << null;
    EXPECT_EQ(text.str(), "Dictionary(2)Dictionary(0)");

    // A dictionary whose values are dictionaries, one of them stored null.
    DictionaryVoid nested = emptyOf<int32_t, DictionaryVoid>();
    const uint64_t key = 1, value = cellOf(null);
    nested.set(&key, &value);
    EXPECT_EQ(nested.count(), 1);
    EXPECT_FALSE(nested.mark(nullptr));
    DictionaryVoid other = emptyOf<int32_t, DictionaryVoid>();
    const uint64_t emptyValue = cellOf(empty);
    other.set(&key, &emptyValue);
    EXPECT_TRUE(nested.equals(other));
    EXPECT_TRUE(other.equals(nested));
    ArrayVoid values = nested.values();
    EXPECT_EQ(values.count(), 1);
    EXPECT_TRUE(values.equals(other.values()));
}

// Every value type's operation table: 14 entries, assignment 33 in each, init
// giving the shared empty dictionary of its key and value types.
TEST_F(Dictionaries, OperationTablesOfTheValueTypes)
{
    JSContext js(Runtime::instance());
    for (uint32_t id = 1; id < TypeDescriptor::Count; ++id) {
        const TypeDescriptor& record = TypeDescriptor::at(id);
        if (!ContainerTables::dictionaryFunctions(id, 0))
            continue;
        ASSERT_NE(record.dictionaryOps, nullptr) << id;
        const auto* table = static_cast<const DictionaryPoolOps*>(record.dictionaryOps);
        for (int key = 0; key < ContainerTables::KeyTypes; ++key) {
            EXPECT_EQ(table[key].assignOp, 33u) << id;
            alignas(DictionaryVoid) unsigned char storage[8] = {};
            uint64_t cell = reinterpret_cast<uintptr_t>(storage);
            IntrinsicOperators::nullary()[table[key].initOp].function(&js, &cell);
            auto* reference = reinterpret_cast<DictionaryVoid*>(storage);
            EXPECT_EQ(reference->get(), ContainerTables::dictionaryFunctions(id, key)->emptyInstance()) << id;
            EXPECT_EQ(reference->get()->sharedEmpty(), reference->get());
            reference->get()->release();
            IntrinsicOperators::nullary()[table[key].destroyOp].function(&js, &cell);
        }
    }
    // A write through an initialised Int-keyed Int slot leaves the shared
    // empty dictionary empty.
    const auto* ints = static_cast<const DictionaryPoolOps*>(TypeDescriptor::at(2).dictionaryOps);
    alignas(DictionaryVoid) unsigned char storage[8] = {};
    uint64_t cell = reinterpret_cast<uintptr_t>(storage);
    IntrinsicOperators::nullary()[ints[1].initOp].function(&js, &cell);
    auto* slot = reinterpret_cast<DictionaryVoid*>(storage);
    const int32_t before = IntInt::emptyInstance()->refCount();
    set(*slot, 4, 5);
    EXPECT_EQ(slot->count(), 1);
    EXPECT_EQ(IntInt::emptyInstance()->count(), 0);
    EXPECT_EQ(IntInt::emptyInstance()->refCount(), before - 1);
    IntrinsicOperators::nullary()[ints[1].destroyOp].function(&js, &cell);

    // Url values are String's dictionaries.
    EXPECT_EQ(ContainerTables::dictionaryFunctions(7, 5), ContainerTables::dictionaryFunctions(6, 5));
}
