/*
 * Checks string views and the hash table keyed by strings. A view is a string pointer with a
 * position and a length. The tests follow it through clipping, comparison and the ways back to a
 * string: a copy, shared data, or raw data that points into the source. The table tests cover
 * growth, lookup through a parent table, flattening on copy, and who owns the keys. Both parts
 * rely on one rule: equal text compares and hashes the same, whether it is held in 8-bit or UTF-16
 * units and whether it is a string or a view.
 */
#include "core/string/constant_data_registry.h"
#include "core/string/kstring_hash.h"
#include "core/string/kstring_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StringRef, ViewsClipAndShare)
{
    const KString s("hello world");
    EXPECT_TRUE(s.midRef(11).isNull());
    // Asked for 99 units, the view is clipped to the 5 that remain after position 6.
    const KStringRef tail = s.midRef(6, 99);
    EXPECT_EQ(tail.position(), 6);
    EXPECT_EQ(tail.length(), 5);
    EXPECT_TRUE(tail == KString("world"));
    EXPECT_TRUE(KString("world") == tail);
    EXPECT_TRUE(tail == "world");
    EXPECT_EQ(tail.at(1).ucs, 'o');
    // Positions refer to the underlying string and not to the view: 6 + 1 = 7.
    EXPECT_EQ(tail.mid(1, 2).position(), 7);
    EXPECT_TRUE(tail.mid(5).isNull());
    EXPECT_EQ(s.midRef(0).toString().constData(), s.constData()); // whole view: shared
    EXPECT_TRUE(KStringRef().toString().isNull());
    EXPECT_EQ(tail.toStdString(), "world");
    // A view has to hash like a string with the same text, or a lookup by one would miss what was
    // stored under the other.
    EXPECT_EQ(tail.hash(), KString("world").hash());
    EXPECT_TRUE(KStringRef() == KString());

    // No copy is made: the result points at unit 6 of s and is valid only while that data lives.
    // It still does not count as borrowed, which is a separate state.
    const KString raw = KString::fromRawData(tail);
    EXPECT_EQ(raw.constData(), s.constData() + 6);
    EXPECT_TRUE(raw == KString("world"));
    EXPECT_FALSE(raw.isBorrowed());
    EXPECT_TRUE(KString::fromRawData(KStringRef()).isNull());

    const KString w = KString::fromUtf16(u"x\u00E9\u0100");
    EXPECT_TRUE(w.midRef(1).isUtf16());
    EXPECT_TRUE(w.midRef(1, 1) == KString("\xE9"));
    // The question is put to the units of the view alone. U+0100 at 2 lies outside the first view
    // and inside the second.
    EXPECT_TRUE(w.midRef(0, 2).isLatin1());
    EXPECT_FALSE(w.midRef(0, 3).isLatin1());
    EXPECT_TRUE(w.midRef(0, 1).isAscii());
    EXPECT_FALSE(w.midRef(0, 1).toNarrowIfAscii().isUtf16());
    EXPECT_EQ(w.midRef(1, 1).toStdString(), "\xC3\xA9");
}

TEST(StringRef, PrefixesAndEquality)
{
    const KString s("Content-Type");
    const KStringRef all = s.midRef(0);
    // The view is empty, but its string goes on with 't' at position 3. A prefix test must go by
    // the view's length and not by what lies behind it.
    const KStringRef empty = s.midRef(3, 0);
    for (KString::CaseMode mode :
        {KString::CaseMode::Exact, KString::CaseMode::AsciiInsensitive, KString::CaseMode::Smart}) {
        EXPECT_FALSE(empty.startsWith(KString("C"), mode)) << int(mode);
        EXPECT_TRUE(all.startsWith(KString(), mode)) << int(mode);
        EXPECT_TRUE(empty.startsWith(KString(), mode)) << int(mode);
    }
    EXPECT_TRUE(all.startsWith(KString("Content")));
    EXPECT_FALSE(all.startsWith(KString("content")));
    EXPECT_TRUE(all.startsWith(KString("content"), KString::CaseMode::Smart));
    // The prefix has capitals, so smart case compares exactly and the lowercase 'c' fails.
    EXPECT_FALSE(all.startsWith(KString("cONTENT"), KString::CaseMode::Smart));
    EXPECT_TRUE(all.startsWith(KString::fromUtf16(u"CONTENT"), KString::CaseMode::AsciiInsensitive));
    EXPECT_TRUE(all.startsWith(s.midRef(0, 4), KString::CaseMode::Exact));
    // The string continues with "tent", but the view ends after "Con" and is too short for the
    // prefix.
    EXPECT_FALSE(s.midRef(0, 3).startsWith(KString("Content")));

    EXPECT_TRUE(empty.equals("", 0));
    EXPECT_FALSE(all.equals("", 0));
    EXPECT_TRUE(s.midRef(8).equals("Type", 4));
    // The length is part of the comparison, so matching the first 3 of 4 units is not enough.
    EXPECT_FALSE(s.midRef(8).equals("Typ", 3));
    EXPECT_TRUE(s.midRef(8).equalsLiteral("Type"));
    EXPECT_FALSE(s.midRef(8).equalsLiteral("Types"));

    const KString wide = KString::fromUtf16(u"Content-Type");
    EXPECT_TRUE(KString::startsWithMixed(wide, s.midRef(0, 7)));
    EXPECT_TRUE(KString::endsWithMixed(s, wide.midRef(8), KString::CaseMode::Exact));
    EXPECT_FALSE(KString::endsWithMixed(s, wide.midRef(0, 4), KString::CaseMode::Exact));
    EXPECT_TRUE(s.midRef(0, 7) == wide.midRef(0, 7));

    const std::vector<KStringRef> parts = KString("a;;b").midRef(0).split(KChar(';'));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(parts[1].isEmpty());
    EXPECT_EQ(parts[2].position(), 3);
}

TEST(StringRef, ViewsOfAMarkedNarrowTextGiveItsUtf16Form)
{
    KString code("let name = 1");
    // The mark changes what views of this string turn into, not how the string itself is stored:
    // toString on a view then gives a UTF-16 copy.
    code.setViewsTakeUtf16(true);
    const KString taken = KStringRef(&code, 4, 4).toString();
    EXPECT_TRUE(taken.isUtf16());
    EXPECT_EQ(taken, KString("name"));
    // An empty view stays the null text, as a view of a wide text gives.
    EXPECT_TRUE(KStringRef(&code, 4, 0).toString().isNull());
    // A raw view has the mark, and so does a string moved from it; a copy
    // does not, nor does a view of an unmarked text.
    KString raw = KString::fromRawData(KStringRef(&code, 4, 4));
    // The raw string still reads the 8-bit units of code; only strings taken from views of it are
    // widened.
    EXPECT_FALSE(raw.isUtf16());
    EXPECT_TRUE(raw.viewsTakeUtf16());
    const KString copy = raw;
    EXPECT_FALSE(copy.viewsTakeUtf16());
    const KString moved = std::move(raw);
    EXPECT_TRUE(moved.viewsTakeUtf16());
    EXPECT_TRUE(KStringRef(moved).toString().isUtf16());
    const KString plain("let name = 1");
    EXPECT_FALSE(KStringRef(&plain, 4, 4).toString().isUtf16());
    EXPECT_FALSE(KString::fromRawData(KStringRef(&plain, 4, 4)).viewsTakeUtf16());
    // An assignment keeps the target's own mark; what was taken before is a
    // copy of its own.
    code = KString("other");
    EXPECT_TRUE(code.viewsTakeUtf16());
    EXPECT_EQ(taken, KString("name"));
    EXPECT_FALSE(taken.viewsTakeUtf16());
    // The mark applies to the newly assigned text as well, since it belongs to the string object.
    EXPECT_TRUE(KStringRef(&code, 0, 5).toString().isUtf16());
    EXPECT_TRUE(KStringRef(&code, 5, 0).toString().isNull());
}

TEST(StringHashTable, GrowsBySizeClass)
{
    // The argument is a size class, a power of two, and not an entry count. In these cases the
    // result is the next prime above it: 16 gives 17, 32 gives 37 and 512 gives 521.
    EXPECT_EQ(KStringHash::bucketCountFor(4), 17);
    EXPECT_EQ(KStringHash::bucketCountFor(5), 37);
    EXPECT_EQ(KStringHash::bucketCountFor(9), 521);
    KStringHash table;
    EXPECT_EQ(table.find(KString("x")), nullptr);
    std::vector<KString> names;
    for (int i = 0; i < 18; ++i)
        names.push_back(KString("name") + KString(1, static_cast<char>('a' + i)));
    table.insert(names[0], 0);
    EXPECT_EQ(table.bucketCount(), 17);
    // The table grows when entries would outnumber buckets: 17 entries still fit in 17 buckets,
    // and the 18th moves it to 37.
    for (int i = 1; i < 17; ++i)
        table.insert(names[i], i);
    EXPECT_EQ(table.bucketCount(), 17);
    table.insert(names[17], 17);
    EXPECT_EQ(table.bucketCount(), 37);
    EXPECT_EQ(table.count(), 18);
    // Growing puts the nodes into new buckets, so all the earlier keys have to be found again with
    // their values.
    for (int i = 0; i < 18; ++i) {
        const int32_t* value = table.find(KHashedString(names[i]));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, i);
    }
    table.insert(names[3], 99); // no parent: an equal key gets the new value
    EXPECT_EQ(table.count(), 18);
    // The key was stored as 8-bit text and is looked up as UTF-16.
    EXPECT_EQ(*table.find(names[3].toUtf16()), 99);
    table.insert("literal", 5);
    EXPECT_EQ(*table.find(KString("literal")), 5);

    KStringHash reserved;
    // Here the argument is an entry count: 100 is rounded up to 128, and the next prime is 131.
    reserved.reserve(100);
    EXPECT_EQ(reserved.bucketCount(), 131);
}

TEST(StringHashTable, CopyOfADerivedTableIsFlatAndDerivedWins)
{
    // Declared before derived, which holds a pointer to it, and so destroyed after it.
    KStringHash base;
    base.insert("width", 1);
    base.insert("height", 2);
    KStringHash derived;
    derived.setParent(&base);
    derived.insert("width", 10);
    derived.insert("depth", 3);
    // The count covers the table's own entries, not those of its parent.
    EXPECT_EQ(derived.count(), 2);

    std::vector<std::string> visited;
    derived.forEach([&](const KStringHash::Node& node) { visited.push_back(node.key.toStdString()); });
    // The table's own nodes come first, then the parent's, each group here with the latest
    // insertion first. The parent's "width" is visited although derived hides it, so a visitor
    // that wants the effective value has to keep the first one it sees.
    EXPECT_EQ(visited, (std::vector<std::string>{"depth", "width", "height", "width"}));

    KStringHash flat;
    // Assignment merges the chain into one table without a parent. Four nodes become 3 entries,
    // because the base value 1 for "width" must not overwrite the 10.
    flat = derived;
    EXPECT_EQ(flat.parent(), nullptr);
    EXPECT_EQ(flat.count(), 3);
    EXPECT_EQ(*flat.find(KString("width")), 10);
    EXPECT_EQ(*flat.find(KString("height")), 2);
    EXPECT_EQ(*flat.find(KString("depth")), 3);
    KStringHash copy(flat);
    EXPECT_EQ(copy.count(), 3);
    copy.insert("more", 4); // past the pool: allocated alone
    EXPECT_EQ(*copy.find(KString("more")), 4);
    EXPECT_EQ(*copy.find(KString("width")), 10);
}

TEST(StringHashTable, BorrowedKeysAreCopiedIntoNodes)
{
    KStringHash table;
    {
        const KString record = KString("transient").toStatic();
        KConstantDataRegistry::registerBlock(KContextHandle(&table), record, false);
        // The static record begins with a string object, which is read here in place. Its text
        // stays in the record, and that makes it a borrowed string.
        const KString borrowed = *reinterpret_cast<const KString*>(record.constData());
        // Without a borrowed key the rest of the test would prove nothing, so it stops here if
        // this fails.
        ASSERT_TRUE(borrowed.isBorrowed());
        table.insert(borrowed, 7);
        // Unregistered while record is still alive; the block's memory goes away with it at the
        // closing brace.
        KConstantDataRegistry::unregisterBlock(KContextHandle(&table));
    }
    // The context's data is gone; the table still holds its own copy.
    int32_t* value = table.find(KString("transient"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 7);
    table.forEach([](const KStringHash::Node& node) { EXPECT_FALSE(node.key.isBorrowed()); });
}

TEST(StringHashTable, HashedStringCachesItsHash)
{
    const KHashedString a(KString("key"));
    const KHashedString b(KString::fromUtf16(u"key"));
    // The cached hash has to equal the plain string's own, so that both kinds of key lead to the
    // same bucket.
    EXPECT_EQ(a.hash(), KString("key").hash());
    EXPECT_TRUE(a == b);
    // The keys have equal length and differ in the last unit only, so the comparison has to reach
    // the end of the text.
    EXPECT_FALSE(a == KHashedString(KString("kez")));
}
