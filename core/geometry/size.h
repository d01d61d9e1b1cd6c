/*
 * Plain width and height pairs, in float and in 32-bit integers, that default to zero and compare
 * member by member.
 */
#pragma once

#include <cstdint>
#include <iosfwd>

struct KSize {
    float width = 0;
    float height = 0;
    bool operator==(const KSize&) const = default;
};

struct KSizei {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const KSizei&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KSize& s);
std::ostream& operator<<(std::ostream& out, const KSizei& s);
