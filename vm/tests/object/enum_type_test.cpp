/*
 * Registers a plain enum and a flag enum and checks how values turn into text and names back into
 * values. The types are created once under the address of a static key and can be looked up by
 * that address or by index. Native type names are checked as encoded words that decode to their
 * text again.
 */
#include "vm/object/enum_type.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

namespace {

EnumType* transformOrigin()
{
    // Only the address matters: it identifies the type in the registry, and the value is never
    // read.
    static int key;
    static EnumType* type = [] {
        EnumType* t = TypeRegistry::createEnum(&key, KString("Item.TransformOrigin"));
        t->addValue(KString("Center"), 0);
        t->addValue(KString("TopLeft"), 1);
        t->addValue(KString("Top"), 2);
        // The leading "$" makes this value hidden, which the checks on keys() and stepping rely
        // on.
        t->addValue(KString("$Internal"), 3);
        return t;
    }();
    return type;
}

TEST(EnumType, TransformOriginExamples)
{
    EnumType* e = transformOrigin();
    EXPECT_EQ(TypeRegistry::findEnum(nullptr), nullptr);
    EXPECT_EQ(e->shortName(), KString("TransformOrigin"));
    EXPECT_EQ(e->format(1, KString("N.V")), KString("TransformOrigin.TopLeft"));
    EXPECT_EQ(e->format(1, KString("E.N.V")), KString("Item.TransformOrigin.TopLeft"));
    EXPECT_EQ(e->format(1, KString("e.V")), KString("Item.TopLeft"));
    // The qualifier "Item" has one component, so a second e adds nothing.
    EXPECT_EQ(e->format(1, KString("ee")), KString("Item"));
    // A quoted section is consumed without output.
    EXPECT_EQ(e->format(1, KString("V' it''s'!")), KString("TopLeft!"));
    EXPECT_EQ(e->format(1, KString("V'open")), KString("TopLeft"));

    bool found = false;
    EXPECT_EQ(e->valueForQualifiedName(KString("TransformOrigin.TopLeft"), &found), 1);
    EXPECT_TRUE(found);
    EXPECT_EQ(e->valueForQualifiedName(KString("Item.TransformOrigin.TopLeft"), &found), 1);
    EXPECT_TRUE(found);
    // The 0 returned here is also the value of Center, so only the found flag tells a failure from
    // a match.
    EXPECT_EQ(e->valueForQualifiedName(KString("m.TransformOrigin.TopLeft"), &found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(e->valueForQualifiedName(KString("Top"), &found), 2);
    EXPECT_TRUE(found);

    // Hidden values are found by name but not listed.
    EXPECT_EQ(e->valueForName(KString("$Internal"), &found), 3);
    EXPECT_TRUE(found);
    EXPECT_EQ(e->keys(), (std::vector<KString>{KString("Center"), KString("TopLeft"), KString("Top")}));

    EXPECT_EQ(e->valueName(2), KString("Top"));
    EXPECT_EQ(e->valueName(42), KString("Item.TransformOrigin"));
    EXPECT_EQ(e->qualifiedValueName(2), KString("Item.TransformOrigin.Top"));
    EXPECT_EQ(e->sourceValueName(2), KString(".Top"));
    // Steps stop at the ends of the listed values: from 1, ten up ends at 2 and not at the hidden
    // 3, and ten down ends at 0. An unknown start gives the first value.
    EXPECT_EQ(e->stepValue(1, 10).second, 2);
    EXPECT_EQ(e->stepValue(1, -10).second, 0);
    EXPECT_EQ(e->stepValue(77, 1).first, KString("Center"));
}

TEST(EnumType, FlagSetsAndQualifiers)
{
    static int key;
    EnumType* flags = TypeRegistry::createFlagEnum(&key, KString("A.B.Edges"));
    flags->addValue(KString("Left"), 1);
    flags->addValue(KString("Right"), 2);
    flags->addValue(KString("Top"), 4);
    EXPECT_EQ(TypeRegistry::findEnum(&key), flags);
    EXPECT_EQ(TypeRegistry::enumAt(flags->index()), flags);
    // 5 is 1 | 4, hence Left and Top. No flag covers 8, so its list is empty.
    EXPECT_EQ(flags->valueName(5), KString("A.B.Edges(Left|Top)"));
    EXPECT_EQ(flags->valueName(8), KString("A.B.Edges()"));
    EXPECT_EQ(flags->qualifiedValueName(1), KString("A.B.Edges(Left)"));
    // Three letters e over a two-component qualifier give both.
    EXPECT_EQ(flags->format(1, KString("eee")), KString("A.B"));
    // A single e takes the innermost component of the qualifier, B and not A.
    EXPECT_EQ(flags->format(1, KString("e")), KString("B"));
}

TEST(EnumType, NativeTypeNames)
{
    const uint64_t a = TypeRegistry::encodeNativeType("Item.Anchor");
    const uint64_t b = TypeRegistry::encodeNativeType("Item.Anchor");
    EXPECT_EQ(a & 1, 1u);
    // Encoding one name twice gives two different words, so encoded types must not be compared by
    // name through them.
    EXPECT_NE(a, b);
    EXPECT_EQ(TypeRegistry::decodeTypeName(a, nullptr), KString("Item.Anchor"));
    EXPECT_EQ(TypeRegistry::decodeNativeType(b, nullptr), KString("Item.Anchor"));
    EXPECT_EQ(TypeRegistry::decodeTypeName(0, nullptr), KString());
}

} // namespace
