#pragma once

#include "core/result/kresult.h"

#include <optional>

namespace KivoTest {

// The error kind of a failed result, none for a success: one expectation
// checks both that a call failed and why.
template <class T>
std::optional<KErrorCode> failureCode(const KResult<T>& result)
{
    if (result.ok())
        return std::nullopt;
    return result.error().code();
}

} // namespace KivoTest
