/*
 * Covers a result type that holds either a value or an error, and the mapping from errno values to
 * error codes. The tests build results by returning or assigning a plain value or a KError, then
 * check that ok, value, error and valueOr agree on the state. They also cover move-only values,
 * assignment across the two states, the void form and the stop on a wrong access.
 */
#include "core/result/kresult.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace {

KResult<int> half(int n)
{
    // Both returns convert implicitly to the result type. So half(8) holds 4, and half(7) holds
    // the error with the text "odd".
    if (n % 2)
        return KError(KErrorCode::InvalidArgument, KString("odd"));
    return n / 2;
}

TEST(KResultTest, ValueOrError)
{
    const KResult<int> good = half(8);
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(bool(good));
    EXPECT_EQ(good.value(), 4);
    EXPECT_EQ(good.valueOr(-1), 4);

    const KResult<int> bad = half(7);
    ASSERT_FALSE(bad.ok());
    EXPECT_FALSE(bool(bad));
    EXPECT_EQ(bad.error().code(), KErrorCode::InvalidArgument);
    EXPECT_EQ(bad.error().message(), KString("odd"));
    EXPECT_EQ(bad.valueOr(-1), -1);
}

TEST(KResultTest, MovesValuesOutAndKeepsOwnership)
{
    KResult<std::unique_ptr<std::string>> made = std::make_unique<std::string>("moved");
    ASSERT_TRUE(made.ok());
    // Calling value on an rvalue moves the pointer out, which is the way to get at a type that
    // cannot be copied.
    std::unique_ptr<std::string> taken = std::move(made).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, "moved");

    // Copies and assignments between the two states leave no stale half.
    KResult<KString> a = KString("text");
    KResult<KString> b = KError(KErrorCode::Corrupt, KString("bad"));
    KResult<KString> c = a;
    // This turns a result that holds a string into one that holds an error, and the assignment
    // below turns it back. Each must destroy the old half and construct the new one.
    c = b;
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message(), KString("bad"));
    c = a;
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value(), KString("text"));
    EXPECT_EQ(std::move(b).valueOr(KString("fallback")), KString("fallback"));
}

TEST(KResultTest, VoidResult)
{
    // A default-constructed void result means success, as there is no value to supply.
    const KResult<void> done;
    EXPECT_TRUE(done.ok());
    const KResult<void> failed = KError(KErrorCode::Io, KString("disk"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), KErrorCode::Io);
    EXPECT_EQ(failed.error().message(), KString("disk"));
}

TEST(KResultTest, ErrnoKinds)
{
    const struct {
        int error;
        KErrorCode code;
    } cases[] = {
        {ENOENT, KErrorCode::NotFound},
        {ENOTDIR, KErrorCode::NotFound},
        {EACCES, KErrorCode::AccessDenied},
        {EPERM, KErrorCode::AccessDenied},
        {EFBIG, KErrorCode::TooLarge},
        {ENOMEM, KErrorCode::OutOfMemory},
        {EISDIR, KErrorCode::Io},
        {EIO, KErrorCode::Io},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KError::codeOfErrno(c.error), c.code) << c.error;
    const KError error = KError::fromErrno(ENOENT, "open: ");
    EXPECT_EQ(error.code(), KErrorCode::NotFound);
    // The prefix goes in front of the system's text unchanged, so the caller supplies the colon
    // and blank.
    EXPECT_EQ(error.message(), KString("open: ") + KString(std::strerror(ENOENT)));
}

TEST(KResultDeathTest, ValueOfAFailureStops)
{
    // Asking a failed result for its value ends the process. The statement therefore runs in a
    // child process, and callers must check ok first.
    EXPECT_DEATH((void)half(3).value(), "");
}

} // namespace
