#pragma once

#include "core/string/kstring.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// What went wrong, in kinds a caller can act on.
enum class KErrorCode : uint8_t {
    NotFound, // no such file, entry or item
    AccessDenied, // permissions
    Io, // the system call failed while reading or writing
    Corrupt, // malformed, truncated or inconsistent data
    TooLarge, // beyond a size limit
    Unsupported, // a format, charset or kind this build does not read
    Network, // the transfer failed
    InvalidArgument, // the caller passed something unusable (a null path, ...)
    OutOfMemory,
};

// A failure: its kind and the text a person reads (the line a caller logs).
class KError {
public:
    KError(KErrorCode code, KString message) : m_message(std::move(message)), m_code(code) { }

    KErrorCode code() const { return m_code; }
    const KString& message() const { return m_message; }

    // The kind of an errno value, with prefix followed by the system's text
    // for it as the message.
    static KError fromErrno(int error, const char* prefix)
    {
        return KError(codeOfErrno(error), KString(prefix) + KString(std::strerror(error)));
    }

    static KErrorCode codeOfErrno(int error)
    {
        switch (error) {
        case ENOENT:
        case ENOTDIR:
            return KErrorCode::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return KErrorCode::AccessDenied;
        case EFBIG:
        case EOVERFLOW:
            return KErrorCode::TooLarge;
        case ENOMEM:
            return KErrorCode::OutOfMemory;
        case EINVAL:
        case ENAMETOOLONG:
            return KErrorCode::InvalidArgument;
        default:
            return KErrorCode::Io;
        }
    }

    static const char* codeName(KErrorCode code)
    {
        switch (code) {
        case KErrorCode::NotFound:
            return "not found";
        case KErrorCode::AccessDenied:
            return "access denied";
        case KErrorCode::Io:
            return "I/O error";
        case KErrorCode::Corrupt:
            return "corrupt data";
        case KErrorCode::TooLarge:
            return "too large";
        case KErrorCode::Unsupported:
            return "unsupported";
        case KErrorCode::Network:
            return "network error";
        case KErrorCode::InvalidArgument:
            return "invalid argument";
        case KErrorCode::OutOfMemory:
            return "out of memory";
        }
        return "error";
    }

private:
    KString m_message;
    KErrorCode m_code;
};

namespace KResultDetail {
// Reading the value of a failed result is a bug in the caller.
[[noreturn]] inline void badAccess()
{
    std::abort();
}
} // namespace KResultDetail

// A value or the error that stopped it. Built implicitly from either, so a
// function returns `value` or `KError(...)`. Nothing is thrown.
template <class T>
class [[nodiscard]] KResult {
    static_assert(!std::is_reference_v<T>, "a result holds its value");
    static_assert(!std::is_same_v<std::remove_cv_t<T>, KError>, "a result of an error is ambiguous");

public:
    KResult(const T& value) : m_ok(true) { new (&m_value) T(value); }
    KResult(T&& value) : m_ok(true) { new (&m_value) T(std::move(value)); }
    KResult(KError error) : m_ok(false) { new (&m_error) KError(std::move(error)); }

    KResult(const KResult& other) : m_ok(other.m_ok)
    {
        if (m_ok)
            new (&m_value) T(other.m_value);
        else
            new (&m_error) KError(other.m_error);
    }
    KResult(KResult&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : m_ok(other.m_ok)
    {
        if (m_ok)
            new (&m_value) T(std::move(other.m_value));
        else
            new (&m_error) KError(std::move(other.m_error));
    }
    KResult& operator=(const KResult& other)
    {
        if (this != &other) {
            destroy();
            m_ok = other.m_ok;
            if (m_ok)
                new (&m_value) T(other.m_value);
            else
                new (&m_error) KError(other.m_error);
        }
        return *this;
    }
    KResult& operator=(KResult&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
    {
        if (this != &other) {
            destroy();
            m_ok = other.m_ok;
            if (m_ok)
                new (&m_value) T(std::move(other.m_value));
            else
                new (&m_error) KError(std::move(other.m_error));
        }
        return *this;
    }
    ~KResult() { destroy(); }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }

    // Only on success.
    T& value() &
    {
        if (!m_ok)
            KResultDetail::badAccess();
        return m_value;
    }
    const T& value() const&
    {
        if (!m_ok)
            KResultDetail::badAccess();
        return m_value;
    }
    // Moves the value out of a result that is going away.
    T value() &&
    {
        if (!m_ok)
            KResultDetail::badAccess();
        return std::move(m_value);
    }

    T valueOr(T fallback) const& { return m_ok ? m_value : std::move(fallback); }
    T valueOr(T fallback) && { return m_ok ? std::move(m_value) : std::move(fallback); }

    // Only on failure.
    const KError& error() const
    {
        if (m_ok)
            KResultDetail::badAccess();
        return m_error;
    }

private:
    void destroy()
    {
        if (m_ok)
            m_value.~T();
        else
            m_error.~KError();
    }

    union {
        T m_value;
        KError m_error;
    };
    bool m_ok;
};

// The result of an operation that gives nothing back but may fail.
template <>
class [[nodiscard]] KResult<void> {
public:
    KResult() = default;
    KResult(KError error) : m_failed(true), m_error(std::move(error)) { }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return !m_failed; }

    const KError& error() const
    {
        if (!m_failed)
            KResultDetail::badAccess();
        return m_error;
    }

private:
    bool m_failed = false;
    KError m_error{KErrorCode::Io, KString()};
};
