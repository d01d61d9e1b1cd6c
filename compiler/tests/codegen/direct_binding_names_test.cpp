#include "compiler/codegen/direct_binding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

KString wide(const char16_t* units)
{
    KString text = KString::fromUtf16(units);
    // Made wide so that the comparisons across widths are what is tested.
    text.widen();
    return text;
}

// The table answers a name by its units, whichever width the text holding
// it has: the names of one object's bindings come from one source, but a
// name asked from a text of the other width is the same name.
TEST(DirectBindingNames, ANameIsFoundInEitherWidthAndOnlyWithAllItsUnits)
{
    const KString narrowName("ab");
    const KString wideName = wide(u"cd\u00e9");
    ASSERT_FALSE(narrowName.isUtf16());
    ASSERT_TRUE(wideName.isUtf16());

    Ruda::DirectBindingNames names;
    int unit = 0;
    int object = 0;
    names.select(&unit, &object, 8);
    ASSERT_NE(names.add(KStringRef(narrowName)), nullptr);
    ASSERT_NE(names.add(KStringRef(wideName)), nullptr);
    // Entries may move as the table grows: found once both are in.
    const Ruda::DirectBindingNames::Entry* ab = names.find(KStringRef(narrowName));
    const Ruda::DirectBindingNames::Entry* cd = names.find(KStringRef(wideName));
    ASSERT_TRUE(ab && cd);
    ASSERT_NE(ab, cd);
    EXPECT_TRUE(!ab->wide && ab->length == 2 && cd->wide && cd->length == 3);

    struct Case {
        KString name;
        const Ruda::DirectBindingNames::Entry* found;
    };
    const Case cases[] = {
        {KString("ab"), ab},
        {wide(u"ab"), ab},
        {KString::fromLatin1("cd\xe9"), cd},
        {wide(u"cd\u00e9"), cd},
        {KString("a"), nullptr},
        {wide(u"a"), nullptr},
        {KString("abc"), nullptr},
        {KString("ba"), nullptr},
        {wide(u"ax"), nullptr},
        {KString("cde"), nullptr},
        {wide(u"cd\u0101"), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.find(KStringRef(c.name)), c.found) << c.name.toStdString() << (c.name.isUtf16() ? " wide" : "");

    // Another object's bindings start from an empty table.
    int other = 0;
    names.select(&unit, &other, 8);
    EXPECT_EQ(names.find(KStringRef(narrowName)), nullptr);
}

TEST(DirectBindingNames, AFullTableTakesNoMoreNames)
{
    Ruda::DirectBindingNames names;
    int unit = 0;
    names.select(&unit, &unit, 0);
    std::vector<KString> texts;
    for (int i = 0; i < 64; ++i)
        texts.push_back(KString("n") + KString::number(i));
    for (const KString& text : texts)
        ASSERT_NE(names.add(KStringRef(text)), nullptr);
    const KString more("more");
    EXPECT_EQ(names.add(KStringRef(more)), nullptr);
    EXPECT_NE(names.find(KStringRef(texts[63])), nullptr);
    EXPECT_EQ(names.find(KStringRef(more)), nullptr);
}

// A name noted by its number is found by it only in the numbering and the
// object it was noted for, and after its entry's table grew.
TEST(DirectBindingNames, ANumberedNameIsFoundByItsNumberOnlyWhereItWasNoted)
{
    Ruda::DirectBindingNames names;
    int unit = 0, object = 0, other = 0;
    names.select(&unit, &object, 0);
    const KString a("a"), c("c");
    Ruda::DirectBindingNames::Entry* entry = names.add(KStringRef(a));
    ASSERT_NE(entry, nullptr);
    entry->readable = true;
    entry->memberWord = 0x48;
    names.noteNumbered(7, 300, entry);
    for (int i = 0; i < 40; ++i) // the entries move
        ASSERT_NE(names.add(KStringRef(KString("n") + KString::number(i))), nullptr);
    const Ruda::DirectBindingNames::Entry* found = names.findNumbered(7, 300);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, names.find(KStringRef(a)));
    EXPECT_EQ(found->memberWord, 0x48u);
    EXPECT_EQ(names.findNumbered(7, 299), nullptr);
    EXPECT_EQ(names.findNumbered(8, 300), nullptr);
    // An entry of no table is not noted.
    Ruda::DirectBindingNames::Entry outside;
    names.noteNumbered(7, 2, &outside);
    EXPECT_EQ(names.findNumbered(7, 2), nullptr);
    // Another numbering forgets the first's numbers.
    names.noteNumbered(8, 1, names.add(KStringRef(c)));
    EXPECT_NE(names.findNumbered(8, 1), nullptr);
    EXPECT_EQ(names.findNumbered(7, 300), nullptr);
    // Another object forgets them all.
    names.select(&unit, &other, 0);
    EXPECT_EQ(names.findNumbered(8, 1), nullptr);
}

} // namespace
