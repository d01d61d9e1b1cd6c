/*
 * Checks strings whose units lie in a context's constant data. The fixture packs two static
 * records into one block and registers it under a context; copying a record out gives a borrowed
 * string that points into the block without holding it. ensureOwned and makeOwned then either
 * share the registered buffer or copy the units, depending on the context given, memory debugging
 * and the keep flag. The registry is shared by all tests, so the fixture undoes its registration
 * and settings.
 */
#include "core/string/constant_data_registry.h"
#include "core/string/kstring.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A context's constant data as the compiler lays it out: static records
// placed at 8-byte aligned offsets of one block.
class StringConstantData : public ::testing::Test {
protected:
    void SetUp() override
    {
        const KString first = KString("hello").toStatic();
        const KString second = KString::fromUtf16(u"w\u00F6rld").toStatic();
        // Rounds up to the next multiple of 8, as the second record is read in place as a KString:
        // a 29-byte record puts it at offset 32.
        m_secondOffset = (first.length() + 7) & ~7;
        KString block(m_secondOffset + second.length() + 8, '\0');
        std::memcpy(block.data(), first.constData(), first.length());
        std::memcpy(block.data() + m_secondOffset, second.constData(), second.length());
        m_block = block;
        KConstantDataRegistry::registerBlock(context(), m_block, false);
    }
    void TearDown() override
    {
        KConstantDataRegistry::unregisterBlock(context());
        KConstantDataRegistry::setMemoryDebugging(false);
    }

    KContextHandle context() const { return KContextHandle(this); }
    // Returns a reference on purpose: a record finds its units right behind itself, so it is read
    // in place, and copying it is what makes a borrowed string.
    const KString& record(int offset) const { return *reinterpret_cast<const KString*>(m_block.constData() + offset); }

    KString m_block;
    int m_secondOffset = 0;
};

} // namespace

TEST(StringStatic, RecordLayout)
{
    const KString record = KString::fromUtf16(u"ab").toStatic();
    ASSERT_EQ(record.length(), 24 + 4);
    EXPECT_FALSE(record.isUtf16());
    const char* bytes = record.constData();
    uint64_t buffer;
    uint32_t lengthWord;
    uint64_t data;
    std::memcpy(&buffer, bytes, 8);
    std::memcpy(&lengthWord, bytes + 8, 4);
    std::memcpy(&data, bytes + 16, 8);
    EXPECT_EQ(buffer, 0u);
    // The length sits above two flag bits, both set here: 2 * 4 + 1 + 2 = 11.
    EXPECT_EQ(lengthWord, (2u << 2) | 1u | 2u);
    EXPECT_EQ(data, ~uint64_t(0));
    EXPECT_EQ(std::memcmp(bytes + 24, u"ab", 4), 0);
}

TEST_F(StringConstantData, CopyOfARecordIsBorrowed)
{
    const KString& inPlace = record(0);
    EXPECT_TRUE(inPlace == KString("hello"));
    KString copy = inPlace;
    EXPECT_TRUE(copy.isBorrowed());
    EXPECT_EQ(copy.constData(), m_block.constData() + 24); // the resolved address, not -1
    EXPECT_TRUE(copy == KString("hello"));
    const KString wideCopy = record(m_secondOffset);
    EXPECT_TRUE(wideCopy.isUtf16());
    EXPECT_TRUE(wideCopy == KString::fromUtf16(u"w\u00F6rld"));
}

TEST_F(StringConstantData, EnsureOwnedSharesTheContextBuffer)
{
    KString s = record(0);
    const char* units = s.constData();
    s.ensureOwned(context());
    EXPECT_FALSE(s.isBorrowed());
    EXPECT_EQ(s.constData(), units); // no copy
    // Drops the fixture's reference, and the next line the registry's, so that s alone keeps the
    // buffer alive.
    m_block = KString();
    KConstantDataRegistry::unregisterBlock(context());
    EXPECT_TRUE(s == KString("hello")); // our reference keeps the data alive
    s.append('!');
    EXPECT_TRUE(s == KString("hello!"));
}

TEST_F(StringConstantData, EnsureOwnedCopiesOtherwise)
{
    // No context given.
    KString a = record(0);
    a.ensureOwned();
    EXPECT_FALSE(a.isBorrowed());
    EXPECT_NE(a.constData(), record(0).constData());

    // Memory debugging on.
    KConstantDataRegistry::setMemoryDebugging(true);
    KString b = record(0);
    b.ensureOwned(context());
    EXPECT_NE(b.constData(), record(0).constData());
    KConstantDataRegistry::setMemoryDebugging(false);

    // Units outside the context's block.
    KString other = KString("elsewhere").toStatic();
    // This record lies in a buffer that was never registered, so there is nothing to share for the
    // context and the units are copied.
    KString c = *reinterpret_cast<const KString*>(other.constData());
    ASSERT_TRUE(c.isBorrowed());
    c.ensureOwned(context());
    EXPECT_FALSE(c.isBorrowed());
    EXPECT_NE(c.constData(), other.constData() + 24);
    EXPECT_TRUE(c == KString("elsewhere"));

    // Writing into a borrowed string copies first.
    KString d = record(0);
    d.setAt(0, KChar('J'));
    EXPECT_TRUE(d == "Jello");
    EXPECT_TRUE(record(0) == KString("hello"));
}

TEST_F(StringConstantData, KeepFlagLetsStringsStayBorrowed)
{
    KString s = record(0);
    EXPECT_TRUE(s.isBorrowedFor(context()));
    EXPECT_FALSE(s.canStayBorrowed());
    KConstantDataRegistry::setKeep(context(), true);
    // With keep set, the string no longer counts as borrowed for this context, although it still
    // is one when no context is named.
    EXPECT_FALSE(s.isBorrowedFor(context()));
    EXPECT_TRUE(s.isBorrowedFor());
    EXPECT_TRUE(s.canStayBorrowed());
    // makeOwned leaves s as it was and returns the result; with the keeping context that result
    // may stay borrowed, without one it is a copy.
    KString kept = s.makeOwned(context());
    EXPECT_TRUE(kept.isBorrowed());
    EXPECT_TRUE(s.isBorrowed());
    KString owned = s.makeOwned();
    EXPECT_FALSE(owned.isBorrowed());
    EXPECT_TRUE(owned.canStayBorrowed());

    KConstantDataRegistry::unregisterBlock(context());
    EXPECT_FALSE(s.canStayBorrowed()); // no context holds it any more
}
